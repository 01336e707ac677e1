// The vehicle and company editors against the stand-in service: loads,
// saves, deletes, the tree upkeep they call, the server's refusals, the
// envelopes byte for byte and the reply handling of the shared save flow.

#include "records/editors/frmcarinfo.h"
#include "records/editors/frmcompanyinfo.h"
#include "records/editors/frmuseredit.h"
#include "records/editors/frmuserlist.h"
#include "records/editors/recordshooks.h"
#include "common/loginsession.h"
#include "connection/rgps.h"
#include "recordsfixture.h"
#include "widgets/windowopeners.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QToolBar>

// A vehicle or a company editor, as a row's "window" column names it. The
// caller owns the widget (or lets its close free it).
struct RecordEditor {
    // Chooses once, at construction, which of the two editors this wraps. `load`, `save` and
    // `remove` branch on it, so they always reach the pointer that matched the cast.
    const bool car;
    // Guarded pointer to the editor. It turns null once the editor is freed, for example after a
    // delete closes it. The struct never owns the widget: the caller takes ownership or lets the
    // close free it.
    QPointer<QWidget> widget;
    // Non-null only when `car` is true, because the `qobject_cast` of a company editor to
    // `Tfrmcarinfo` yields null.
    QPointer<Tfrmcarinfo> vehicle;
    // Non-null only when `car` is false. Exactly one of `vehicle` and `company` is set.
    QPointer<Tfrmcompanyinfo> company;

    // Members are initialised in declaration order: `car`, then `widget`, then the two casts. The
    // casts therefore read a widget that already exists. Moving `widget` below them in the struct
    // would make both casts see null.
    explicit RecordEditor(bool car)
        : car(car)
        , widget(car ? static_cast<QWidget *>(new Tfrmcarinfo) : new Tfrmcompanyinfo)
        , vehicle(qobject_cast<Tfrmcarinfo *>(widget.data()))
        , company(qobject_cast<Tfrmcompanyinfo *>(widget.data()))
    {
    }
    // Starts an asynchronous load of record `id` into whichever editor this is. The caller waits
    // on its `loaded` signal. The widget must still exist when this is called.
    void load(const QString &id) const { car ? vehicle->LoadCarInfo(id) : company->LoadCompanyInfo(id); }
    // Presses the tool bar's plain save (`tbxtm1`) of either editor. Unlike "保存并关闭" or "保存并新增", it
    // neither closes nor clears the form.
    void save() const { car ? vehicle->tbxtm1Click() : company->tbxtm1Click(); } // "保存"
    // Presses the delete button (`tbxtm6`). After a successful delete the editor closes and is
    // freed, which nulls `widget`.
    void remove() const { car ? vehicle->tbxtm6Click() : company->tbxtm6Click(); }
};

// Drives the record editors against the fixture's service or a scripted peer. It checks prompts,
// the tree upkeep calls in `fx_.calls` and what the service stores afterwards.
class TestEditors : public QObject {
    Q_OBJECT
    RecordsFixture fx_;

    // A signal emitted synchronously is already in the spy before `wait` starts, and `wait` would
    // miss it. The count check catches that case; otherwise it waits up to 15 seconds for one
    // emission.
    static bool waitFor(QSignalSpy &spy) { return spy.count() > 0 || spy.wait(15000); }
    // Finds a drop-down by object name. The result is null when no child has that name.
    static QComboBox *combo(QWidget *w, const char *name) { return w->findChild<QComboBox *>(QLatin1String(name)); }

    // A vehicle saved from a fresh editor; returns its id.
    int addVehicle(const QString &plate, const QString &terminal, int companyIndex)
    {
        // A stack editor freed when the helper returns. Only the id read from it survives.
        Tfrmcarinfo w;
        w.edit("edt1")->setText(plate);
        w.edit("edt2")->setText(QStringLiteral("14811112222"));
        w.edit("edt3")->setText(terminal);
        // Picks the parent company in `carksq1`. With index 1 the first test sees the upkeep
        // receive "2" and "华运集团北京分公司".
        combo(&w, "carksq1")->setCurrentIndex(companyIndex);
        QSignalSpy saved(&w, &Tfrmcarinfo::saveFinished);
        // Calls the save directly rather than a tool bar button, so the form is neither cleared
        // nor closed afterwards.
        w.SaveCarInfo();
        // The first argument of the first `saveFinished` emission is the success flag. A timeout
        // or a refusal both give -1, which callers test with `> 0`.
        if (!waitFor(saved) || !saved.first().first().toBool())
            return -1;
        // After a successful save of a new vehicle, `CarId` holds the id the service assigned.
        return w.CarId;
    }

    // A thin forward so test rows can post a record of a given update type directly. It returns
    // the new record's id, or an empty string when posting fails.
    static QString postRecord(const QString &type, const QList<QPair<QString, QString>> &fields)
    {
        return RecordsFixture::postRecord(type, fields);
    }
    // Reads a box whether it is a line edit or a memo. A null or other widget gives "<no box>", so
    // a wrong element name fails the comparison instead of matching an empty value.
    static QString boxText(QWidget *box)
    {
        if (auto *e = qobject_cast<QLineEdit *>(box))
            return e->text();
        if (auto *m = qobject_cast<QPlainTextEdit *>(box))
            return m->toPlainText();
        return QStringLiteral("<no box>");
    }
    // The main window's opener table with the record windows; `row` is the
    // vehicle list's focused row.
    static std::unique_ptr<TWindowOpeners> recordOpeners(RGps *row)
    {
        // The host tells the openers which vehicle-list row is focused. The lambda keeps the raw
        // `row` pointer, so the row must outlive the returned table.
        TWindowOpeners::Host host;
        host.focusedRow = [row] { return row; };
        auto openers = std::make_unique<TWindowOpeners>(host);
        // Registers the record windows (vehicle, company and so on) in the opener table, using the
        // records module's own host.
        records::ProvideRecordsWindows(*openers, records::RecordsHost(records::host()));
        return openers;
    }
    // Shows the window, makes it the active one and presses Ctrl+S in it.
    static bool pressCtrlS(QWidget *w)
    {
        // Key events go to the active window, so the window is shown and activated first. A window
        // that never becomes active makes the caller's `QVERIFY` fail rather than press Ctrl+S
        // somewhere else.
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            return false;
        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
        return true;
    }

private Q_SLOTS:
    // The fixture starts once for the whole run. Every row below relies on its service and login.
    void initTestCase() { QVERIFY(fx_.start()); }
    // Each test starts from the same state: no prompts shown or queued, no upkeep calls recorded,
    // the client pointed back at the service's HTTP port, and the administrator (level 1) logged
    // in.
    void init()
    {
        // Earlier tests repoint the client at scripted peers and queue answers. Clearing here
        // keeps `texts()` and `calls` limited to this test's own work.
        fx_.prompts->shown.clear();
        fx_.prompts->answers.clear();
        fx_.calls.clear();
        fx_.pointAt(fx_.standin.httpPort);
        fx_.loginAs("admin", "123456", 1);
    }

    // Follows one vehicle through add, reload, change and delete, checking each tree upkeep call
    // the editor makes.
    void vehicleAddChangeDeleteFollowsTheTree()
    {
        // Company index 1. The vehicle's id comes back from the service and is used below in every
        // upkeep comparison.
        const int id = addVehicle(QStringLiteral("京A12345"), QStringLiteral("13912345678"), 1);
        QVERIFY(id > 0);
        QCOMPARE(fx_.prompts->texts(), QStringList{QStringLiteral("信息保存成功")});
        QCOMPARE(fx_.calls.size(), 1);
        QCOMPARE(fx_.calls[0].op, QStringLiteral("UpdateCarNode"));
        // `UpdateCarNode` arguments in order: id, the company id, plate, the old terminal, the new
        // terminal, the company name, then the trailing fields. The old terminal is empty because
        // a new vehicle has none.
        QCOMPARE(fx_.calls[0].args, (QStringList{QString::number(id), "2", "京A12345", "", "13912345678",
                                                  "华运集团北京分公司", "", "-1", "0"}));

        // Reused for a vehicle with a full record, then for the new one:
        // nothing of the first one stays. (Deleting closes and frees it.)
        Tfrmcarinfo &w = *new Tfrmcarinfo;
        // The delete at the end closes and frees the heap editor. The guard shows that the editor
        // is freed.
        QPointer<Tfrmcarinfo> guard(&w);
        QSignalSpy loaded(&w, &Tfrmcarinfo::loaded);
        // Record "1" has a non-empty `edt4`. Loading it first shows that the second load clears
        // fields the new vehicle lacks rather than leaving record 1's value behind.
        w.LoadCarInfo(QStringLiteral("1"));
        QVERIFY(waitFor(loaded));
        QVERIFY(!w.edit("edt4")->text().isEmpty());
        loaded.clear();
        w.LoadCarInfo(QString::number(id));
        QVERIFY(waitFor(loaded));
        QCOMPARE(w.CarId, id);
        QCOMPARE(w.edit("edt1")->text(), QStringLiteral("京A12345"));
        QCOMPARE(w.edit("edt4")->text(), QString());
        // The terminal held at load time. A later save sends it as the old terminal so the tree
        // can move the node from the old key to the new one.
        QCOMPARE(w.OldTerminalId, QStringLiteral("13912345678"));
        QCOMPARE(combo(&w, "carksq1")->currentIndex(), 1);

        // Changed: the terminal moves, the vehicle keeps its id.
        w.edit("edt3")->setText(QStringLiteral("13912345679"));
        w.edit("edt8")->setText(QStringLiteral("ENG-1"));
        w.edit("edt9")->setText(QStringLiteral("FRM-1"));
        // Colour index 4 is stored as code "91", as the read-back below checks. The drop-down's
        // index is never sent itself.
        combo(&w, "carksq2")->setCurrentIndex(4);
        QSignalSpy saved(&w, &Tfrmcarinfo::saveFinished);
        // Only this save's upkeep call should be in `calls[0]`.
        fx_.calls.clear();
        w.SaveCarInfo();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        // The terminal changed from ...678 to ...679. Both appear, old before new, while the id
        // stays the same.
        QCOMPARE(fx_.calls[0].args.mid(0, 5),
                 (QStringList{QString::number(id), "2", "京A12345", "13912345678", "13912345679"}));
        // Reads the record straight from the service with query Q004, to confirm the save reached
        // it and not only the tree.
        const QueryReply r = fx_.query(query::Q004, {QString::number(id)});
        const XmlElement *info = r.list(u"CarInfo");
        QVERIFY(info);
        QCOMPARE(info->childText(u"gpsno"), QStringLiteral("13912345679"));
        QCOMPARE(info->childText(u"engineno"), QStringLiteral("ENG-1"));
        QCOMPARE(info->childText(u"frameno"), QStringLiteral("FRM-1"));
        // The colour travels as its code, not as the displayed name.
        QCOMPARE(info->childText(u"carcolor"), QStringLiteral("91"));

        // Deleted: gone from the tree and from the service.
        QSignalSpy deleted(&w, &Tfrmcarinfo::deleteFinished);
        fx_.calls.clear();
        // Delete button. The editor posts the delete and, on success, removes the tree nodes and
        // closes itself.
        w.tbxtm6Click();
        QVERIFY(waitFor(deleted));
        QVERIFY(deleted.first().first().toBool());
        QCOMPARE(fx_.calls[0].op, QStringLiteral("RemoveCarNodes"));
        // `RemoveCarNodes` receives the id and the terminal the vehicle had at the time: the
        // changed one, ...679.
        QCOMPARE(fx_.calls[0].args, (QStringList{QString::number(id), "13912345679"}));
        // For a deleted id, Q004 answers with result code "0".
        QCOMPARE(fx_.query(query::Q004, {QString::number(id)}).resultCode(), QStringLiteral("0"));
        // `QTRY` because the editor is freed after `deleteFinished` is emitted, not inside it.
        QTRY_VERIFY(guard.isNull());
    }

    // Rows give the raw colour code and camera value the service sends, the text the colour box
    // should show and the camera box index expected.
    void vehicleLoadReadsCodesAndIndexes_data()
    {
        QTest::addColumn<QString>("carcolor");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("colourText");
        QTest::addColumn<int>("videoIndex");
        QTest::newRow("known code") << "91" << "2" << "农黄色" << 2;
        // Code "95" has no entry in the colour list, so the box shows the code itself. Camera "7"
        // is past the last item, so the box gets index -1.
        QTest::newRow("unknown code shown raw, camera out of range") << "95" << "7" << "95" << -1;
    }
    void vehicleLoadReadsCodesAndIndexes()
    {
        QFETCH(QString, carcolor);
        QFETCH(QString, video);
        QFETCH(QString, colourText);
        QFETCH(int, videoIndex);
        // A peer that answers the next request with the canned XML below.
        ScriptedPeer peer;
        peer.responses << ScriptedPeer::xml(QStringLiteral("<root><CarInfo><fid>9</fid><carno>A1</carno><carcolor>%1"
                                                           "</carcolor><video>%2</video></CarInfo></root>")
                                                .arg(carcolor, video));
        // All requests, the load included, now go to the peer.
        fx_.pointAt(peer.port());
        Tfrmcarinfo w;
        QSignalSpy loaded(&w, &Tfrmcarinfo::loaded);
        w.LoadCarInfo(QStringLiteral("9"));
        QVERIFY(waitFor(loaded));
        QCOMPARE(combo(&w, "carksq2")->currentText(), colourText);
        QCOMPARE(combo(&w, "carksq4")->currentIndex(), videoIndex);
        // The colour travels back as its code.
        QVERIFY(w.BuildEnvelope().contains(QStringLiteral("<carcolor>%1</carcolor>").arg(carcolor)));
    }

    // Pins the exact text of a new vehicle's U002 envelope, then the bytes and request address the
    // peer receives.
    void vehicleEnvelopeByteForByte()
    {
        Tfrmcarinfo w;
        w.edit("edt1")->setText(QStringLiteral("粤B1"));
        w.edit("edt2")->setText(QStringLiteral("1"));
        w.edit("edt3")->setText(QStringLiteral("2"));
        // `edt10` is the escort field (`fsupercargo`). These five characters must appear as XML
        // entities in the envelope, as the expected text shows.
        w.edit("edt10")->setText(QStringLiteral("a<b>&\"c'"));
        // The two date boxes come out as yyyy-MM-dd in `insertdate` and `simdate`.
        w.findChild<QDateEdit *>("dtp1")->setDate(QDate(2026, 1, 2));
        w.findChild<QDateEdit *>("dtp2")->setDate(QDate(2026, 3, 4));
        // Every field appears, empty ones as empty elements, in a fixed order. Drop-downs with
        // nothing chosen send -1 (`bxlx`, `jyqy`, `video`) and `voice` sends 0. There is no `fid`,
        // because the editor holds no record yet.
        const QString expected = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"GBK\"?><Root><head><type>U002</type></head><body><pid></pid>"
            "<carno>粤B1</carno><sim>1</sim><gpsno>2</gpsno><manname></manname><mantel></mantel><drivername>"
            "</drivername><drivertel></drivertel><engineno></engineno><frameno></frameno><cartype></cartype>"
            "<qpsd></qpsd><carsort></carsort><bxlx>-1</bxlx><yszh></yszh><xkzh></xkzh><jyqy>-1</jyqy><cjd></cjd>"
            "<zcrs></zcrs><fsupercargo>a&lt;b&gt;&amp;&quot;c&apos;</fsupercargo><fsupercargotel></fsupercargotel>"
            "<f3gno></f3gno><video>-1</video><voice>0</voice><remark></remark><xl></xl><az></az><hddw></hddw>"
            "<fbjptid></fbjptid><insertdate>2026-01-02</insertdate><simdate>2026-03-04</simdate></body></Root>");
        QCOMPARE(w.BuildEnvelope(), expected);

        // What reaches the peer: the GBK form of exactly that text, posted to
        // the "updata" address with the operator's credentials.
        ScriptedPeer peer;
        // The success reply assigns id 3, which the editor stores in `CarId`.
        peer.responses << ScriptedPeer::xml(QStringLiteral("<root><resultCode>1</resultCode><fid>3</fid></root>"));
        fx_.pointAt(peer.port());
        QSignalSpy saved(&w, &Tfrmcarinfo::saveFinished);
        w.SaveCarInfo();
        QVERIFY(waitFor(saved));
        // Decoding the posted body must give back exactly the envelope text. The next line
        // compares the raw bytes as well.
        QCOMPARE(ScriptedPeer::envelope(peer.bodies.value(0)), expected);
        // The body is the `HttpFormEncode` form of the envelope, so both the escaping and the
        // encoding are pinned.
        QCOMPARE(peer.bodies.value(0), HttpFormEncode(expected));
        // Credentials travel in the query string, each passed through `EncryptHex`, on the
        // dbserver "updata" path.
        QCOMPARE(QString::fromLatin1(peer.targets.value(0)),
                 QStringLiteral("/dbserver/updata?UserName=%1&PassWord=%2")
                     .arg(EncryptHex("admin"), EncryptHex("123456")));
        // The `fid` from the reply becomes the editor's id, so a second save updates this record.
        QCOMPARE(w.CarId, 3);
    }

    // Each row gives the server reply, which button was pressed, the answer queued for any
    // question, the prompts expected, the success flag and whether the form moved on.
    void saveFlowReplies_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<bool>("andNew"); // "保存并新增", else "保存并关闭"
        QTest::addColumn<int>("answer");  // svc::Answer to the question
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("saved");
        // For "保存并关闭", moving on means the window closed. For "保存并新增" it means the form was
        // emptied for a new vehicle.
        QTest::addColumn<bool>("goesOn"); // closed, or the form emptied
        // Success reply: new id 7 under parent 2.
        const QByteArray ok = ScriptedPeer::xml("<root><resultCode>1</resultCode><fid>7</fid><pid>2</pid></root>");
        // A refusal carrying the server's message. The editor asks with that message followed by
        // ",是否重新填写？".
        const QByteArray code0 = ScriptedPeer::xml("<root><resultCode>0</resultCode><msg>无权修改</msg></root>");
        const QByteArray code2 = ScriptedPeer::xml("<root><resultCode>2</resultCode><msg>终端号重复</msg></root>");
        // Stored as `int` because the column type is `int`. The test casts back to `svc::Answer`.
        const int yes = int(svc::Answer::Yes), no = int(svc::Answer::No);
        QTest::newRow("success, close") << ok << false << yes << QStringList{"信息保存成功"} << true << true;
        QTest::newRow("success, new") << ok << true << yes << QStringList{"信息保存成功"} << true << true;
        // Every refusal asks; No goes on as after a save, Yes keeps the form.
        QTest::newRow("code 0, No, close")
            << code0 << false << no << QStringList{"无权修改,是否重新填写？"} << false << true;
        QTest::newRow("code 0, No, new")
            << code0 << true << no << QStringList{"无权修改,是否重新填写？"} << false << true;
        QTest::newRow("code 0, Yes, close")
            << code0 << false << yes << QStringList{"无权修改,是否重新填写？"} << false << false;
        QTest::newRow("other code, No, close")
            << code2 << false << no << QStringList{"终端号重复,是否重新填写？"} << false << true;
        QTest::newRow("other code, Yes, new")
            << code2 << true << yes << QStringList{"终端号重复,是否重新填写？"} << false << false;
        // A reply that is not XML at all has no message, so the question starts with "保存失败"
        // instead.
        QTest::newRow("not XML, Yes, close")
            << QByteArray("oops") << false << yes << QStringList{"保存失败,是否重新填写？"} << false << false;
        QTest::newRow("not XML, No, new")
            << QByteArray("oops") << true << no << QStringList{"保存失败,是否重新填写？"} << false << true;
    }
    void saveFlowReplies()
    {
        QFETCH(QByteArray, response);
        QFETCH(bool, andNew);
        QFETCH(int, answer);
        QFETCH(QStringList, texts);
        QFETCH(bool, saved);
        QFETCH(bool, goesOn);
        ScriptedPeer peer;
        peer.responses << response;
        fx_.pointAt(peer.port());
        // The answer is used by the first question the editor asks, if it asks one.
        fx_.prompts->answers.push_back(svc::Answer(answer));
        // Heap editor because "保存并关闭" may free it. The guard records whether it was freed.
        auto *w = new Tfrmcarinfo;
        QPointer<Tfrmcarinfo> guard(w);
        w->show();
        // Plate, SIM and terminal are the three boxes the save checks before posting. Filling them
        // lets the post go out.
        w->edit("edt1")->setText("A");
        w->edit("edt2")->setText("1");
        w->edit("edt3")->setText("2");
        QSignalSpy done(w, &Tfrmcarinfo::saveFinished);
        if (andNew)
            w->tbxtm3Click(); // "保存并新增"
        else
            w->tbxtm2Click(); // "保存并关闭"
        QVERIFY(waitFor(done));
        QCOMPARE(done.first().first().toBool(), saved);
        QCOMPARE(fx_.prompts->texts(), texts);
        // "保存并新增" never closes the editor. A success, or a refusal answered No, empties the plate
        // and resets `CarId` to -1. Answering Yes keeps the typed "A".
        if (andNew) {
            QVERIFY(guard);
            QCOMPARE(w->edit("edt1")->text(), goesOn ? QString() : QStringLiteral("A"));
            QCOMPARE(w->CarId, goesOn ? -1 : w->CarId);
            delete w;
            return;
        }
        // `QTRY` because the close takes effect after `saveFinished`. A refusal answered Yes
        // leaves the window open with its text, and the test frees it itself.
        QTRY_COMPARE(guard.isNull(), goesOn);
        if (guard) {
            QCOMPARE(w->edit("edt1")->text(), QStringLiteral("A"));
            delete w;
        }
    }

    // A post that gets no reply at all counts as a failed save and shows one error prompt.
    void saveWithoutAnswerShowsTheFailure()
    {
        // This peer has no queued response, so the connection ends unanswered.
        ScriptedPeer peer; // closes without answering
        fx_.pointAt(peer.port());
        Tfrmcarinfo w;
        w.edit("edt1")->setText("A");
        w.edit("edt2")->setText("1");
        w.edit("edt3")->setText("2");
        QSignalSpy done(&w, &Tfrmcarinfo::saveFinished);
        w.SaveCarInfo();
        QVERIFY(waitFor(done));
        QVERIFY(!done.first().first().toBool());
        QCOMPARE(fx_.prompts->shown.size(), 1);
        QCOMPARE(fx_.prompts->shown[0].caption, QStringLiteral("错误"));
        // The error text must leave out the encrypted password that the request address carries.
        QVERIFY(!fx_.prompts->shown[0].text.contains(EncryptHex("123456")));
    }

    // Each row leaves one required box empty or blank and expects its message.
    void vehicleChecks_data()
    {
        QTest::addColumn<QStringList>("boxes"); // plate, sim, terminal
        QTest::addColumn<QString>("message");
        // A plate of only spaces counts as empty, so the text is checked after trimming.
        QTest::newRow("blank plate") << QStringList{"   ", "1", "2"} << "车牌号不能为空";
        QTest::newRow("no sim") << QStringList{"A", "", "2"} << "卡号不能为空";
        QTest::newRow("no terminal") << QStringList{"A", "1", ""} << "终端号不能为空";
    }
    void vehicleChecks()
    {
        QFETCH(QStringList, boxes);
        QFETCH(QString, message);
        ScriptedPeer peer;
        fx_.pointAt(peer.port());
        Tfrmcarinfo w;
        w.edit("edt1")->setText(boxes[0]);
        w.edit("edt2")->setText(boxes[1]);
        w.edit("edt3")->setText(boxes[2]);
        QSignalSpy done(&w, &Tfrmcarinfo::saveFinished);
        w.SaveCarInfo();
        // The checks fail synchronously, so `saveFinished` has already been emitted once without
        // any waiting.
        QCOMPARE(done.count(), 1);
        QCOMPARE(fx_.prompts->texts(), QStringList{message});
        // Nothing reached the peer: a failed check stops the save before any post.
        QVERIFY(peer.bodies.isEmpty());
    }

    // With no server settings the editor cannot build the updata address. It reports that at once
    // and emits `saveFinished` without posting.
    void noUpdataAddressIsReported()
    {
        // Emptying `ServerSettings` removes the address every post is built from. `init` repoints
        // the client before the next test.
        g::ServerSettings.clear();
        Tfrmcompanyinfo w;
        w.edt1->setText("X");
        QSignalSpy done(&w, &Tfrmcompanyinfo::saveFinished);
        w.SaveCompanyInfo();
        QCOMPARE(done.count(), 1);
        QCOMPARE(fx_.prompts->texts(), QStringList{"无法访问服务器，更新地址错误"});
    }

    // Rows give a box, the characters entered and what the box must keep.
    void keyFiltersCoverTypingAndPasting_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("kept");
        // The plate box drops angle brackets and spaces, and the next row shows it also drops `&`,
        // comma, slash and quotes.
        QTest::newRow("plate drops < and blanks") << "edt1" << "A <12>" << "A12";
        QTest::newRow("plate drops & , / quotes") << "edt1" << "a&b,c/d\"e'f" << "abcdef";
        // The SIM box keeps digits only.
        QTest::newRow("sim keeps digits") << "edt2" << "13a9-8" << "1398";
        // The escort box applies no filter, which is why the envelope test can put markup
        // characters into it.
        QTest::newRow("escort is free text") << "edt10" << "a <b>" << "a <b>";
    }
    void keyFiltersCoverTypingAndPasting()
    {
        QFETCH(QString, box);
        QFETCH(QString, input);
        QFETCH(QString, kept);
        Tfrmcarinfo w;
        QLineEdit *e = w.findChild<QLineEdit *>(box);
        // Typing goes key by key.
        QTest::keyClicks(e, input);
        QCOMPARE(e->text(), kept);
        e->clear();
        // `insert` is the same path a paste takes, and the filter must keep exactly the same
        // characters.
        e->insert(input); // a paste goes the same way
        QCOMPARE(e->text(), kept);
    }

    // Checks which label sits beside the engine and frame boxes, and that the "engineno" element
    // maps to `edt8`.
    void frameAndEngineBoxesAreLabelledAfterWhatTheyHold()
    {
        Tfrmcarinfo w;
        // The grid holding a box is taken as item 1 of its parent's layout. The box's label is the
        // widget one column to the left in the same row.
        auto labelOf = [&w](const char *box) {
            QWidget *b = w.findChild<QWidget *>(box);
            auto *grid = qobject_cast<QGridLayout *>(b->parentWidget()->layout()->itemAt(1)->layout());
            int row, col, rs, cs;
            grid->getItemPosition(grid->indexOf(b), &row, &col, &rs, &cs);
            return qobject_cast<QLabel *>(grid->itemAtPosition(row, col - 1)->widget())->text();
        };
        // `boxOf` maps a service element name to the box that shows it. Here "engineno" must map
        // to `edt8`.
        QCOMPARE(w.boxOf("engineno"), w.findChild<QWidget *>("edt8"));
        QCOMPARE(labelOf("edt8"), QStringLiteral("发动机号："));
        QCOMPARE(labelOf("edt9"), QStringLiteral("车架号："));
    }

    // "保存并新增" after a successful save leaves a form for a new vehicle under the same company.
    void saveAndNewStartsAFreshVehicle()
    {
        Tfrmcarinfo w;
        w.edit("edt1")->setText(QStringLiteral("京N10001"));
        w.edit("edt2")->setText(QStringLiteral("1"));
        w.edit("edt3")->setText(QStringLiteral("13955550001"));
        combo(&w, "carksq1")->setCurrentIndex(2);
        QSignalSpy done(&w, &Tfrmcarinfo::saveFinished);
        // `tbxtm3` is "保存并新增".
        w.tbxtm3Click();
        QVERIFY(waitFor(done));
        QVERIFY(done.first().first().toBool());
        // The id and the old terminal are reset, so the next save creates a vehicle instead of
        // updating the previous one.
        QCOMPARE(w.CarId, -1);
        QCOMPARE(w.OldTerminalId, QString());
        QCOMPARE(w.edit("edt1")->text(), QString());
        // The company choice stays so the next vehicle can go under the same parent.
        QCOMPARE(combo(&w, "carksq1")->currentIndex(), 2); // the company stays
        // With no `fid` in the envelope, the service treats the next save as a new record.
        QVERIFY(!w.BuildEnvelope().contains(QStringLiteral("<fid>")));
    }

    // A level-3 login sees no tool bar. A save called directly anyway is refused by the service.
    void levelThreeUserIsRefusedByTheService()
    {
        fx_.loginAs("viewer", "viewer", 3);
        Tfrmcarinfo w;
        // `isVisibleTo` checks the tool bar's own visibility relative to the editor, which itself
        // has not been shown.
        QVERIFY(!w.toolbar->isVisibleTo(&w));
        w.edit("edt1")->setText("A");
        w.edit("edt2")->setText("1");
        w.edit("edt3")->setText("2");
        combo(&w, "carksq1")->setCurrentIndex(4);
        QSignalSpy done(&w, &Tfrmcarinfo::saveFinished);
        w.SaveCarInfo(); // what a hidden tool bar would not offer, the service refuses too
        QVERIFY(waitFor(done));
        QVERIFY(!done.first().first().toBool());
        // The refusal text followed by the re-edit question.
        QCOMPARE(fx_.prompts->texts(), QStringList{"无权修改车辆信息,是否重新填写？"});
        // No upkeep call: a refused save leaves the tree untouched.
        QVERIFY(fx_.calls.isEmpty());
    }

    // A value the service holds goes back as it came, whatever the typing
    // rules of its box: they filter what the operator types, not a load.
    void loadedValuesSaveBackUnchanged_data()
    {
        QTest::addColumn<QString>("window"); // "car" or "company"
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("value");
        // 35 characters: two 17-character frame numbers joined by a slash. That is over the 30 the
        // frame box takes from typing.
        const QString long35 = QStringLiteral("LSVAA4180E2000001/LSVAA4180E2000002");
        // Each value carries something the box's typing rules would drop, such as spaces, commas,
        // slashes or extra length, or, for the names, plain text of the kind the typing test
        // passes.
        const struct { const char *window, *element, *value; } rows[] = {
            {"car", "carno", "京A 12345"},
            {"car", "sim", "1391234567890123456789"},   // over 20
            {"car", "gpsno", "013912345678"},           // over 11
            {"car", "manname", "Li Wei"},
            {"car", "mantel", "010-8888,9999"},
            {"car", "drivername", "Li Wei"},
            {"car", "drivertel", "139 1234 5678"},
            {"car", "engineno", "ENG/2024 0001"},
            {"car", "cartype", "中型 货车"},
            {"car", "qpsd", "a b/c"},
            {"car", "yszh", "浙交运管 330100"},
            {"car", "xkzh", "330100/2024"},
            {"car", "cjd", "杭州/萧山"},
            {"car", "zcrs", "45,含司机"},
            {"car", "xl", "杭州-上海 G60"},
            {"car", "az", "张 三"},
            {"car", "hddw", "10,5吨"},
            {"car", "remark", "已安装,待检/复查"},
            {"company", "companyname", "顺达物流 南区/一队"},
            {"company", "manager", "Li Wei"},
            {"company", "address", "建国路88号 A座"},
            {"company", "tel", "010-8888 9999"},
            {"company", "mobile", "139 1234 5678,139 8765 4321"}, // over 20
            {"company", "remark", "已安装,待检/复查"},
        };
        // The row name is "window element", for example "car carno". The values are read as UTF-8
        // because most hold Chinese text.
        for (const auto &r : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(r.window), QLatin1String(r.element))))
                << QString::fromLatin1(r.window) << QString::fromLatin1(r.element) << QString::fromUtf8(r.value);
        QTest::newRow("car frameno over 30") << "car" << "frameno" << long35;
        // 130 characters, over the 120 a remark box takes from typing.
        QTest::newRow("car remark over 120") << "car" << "remark" << QString(130, QLatin1Char('x'));
        // 105 copies of one CJK character, over the 100 the company name takes from typing.
        QTest::newRow("company name over 100") << "company" << "companyname" << QString(105, QChar(0x5355));
    }
    void loadedValuesSaveBackUnchanged()
    {
        QFETCH(QString, window);
        QFETCH(QString, element);
        QFETCH(QString, value);
        // Counts rows across the run, so each row posts a record with its own plate, SIM and
        // terminal.
        static int serial = 0;
        ++serial;
        // Replaces the field named by `element` if it is already in the base list, or appends it.
        // For example, "carno" overrides the generated "京R<n>".
        auto withValue = [&](QList<QPair<QString, QString>> fields) {
            for (auto &f : fields)
                if (f.first == element) {
                    f.second = value;
                    return fields;
                }
            fields.append({element, value});
            return fields;
        };
        if (window == QLatin1String("car")) {
            // Posts a vehicle directly as U002 under company 2. SIM and terminal are padded to
            // four digits from the serial, so serial 7 gives "14810000007" and "13710000007".
            const QString id = postRecord(
                "U002", withValue({{"pid", "2"}, {"carno", QStringLiteral("京R%1").arg(serial)},
                                   {"sim", QStringLiteral("1481000%1").arg(serial, 4, 10, QLatin1Char('0'))},
                                   {"gpsno", QStringLiteral("1371000%1").arg(serial, 4, 10, QLatin1Char('0'))}}));
            QVERIFY(!id.isEmpty());
            // The terminal as the service stored it. It may be the row's value when the element is
            // gpsno.
            const QString terminal =
                fx_.query(query::Q004, {id}).list(u"CarInfo")->childText(u"gpsno");
            Tfrmcarinfo w;
            QSignalSpy loaded(&w, &Tfrmcarinfo::loaded);
            w.LoadCarInfo(id);
            QVERIFY(waitFor(loaded));
            // The box shows the stored value verbatim, which proves a load bypasses the typing
            // filters.
            QCOMPARE(boxText(w.boxOf(element)), value);
            QSignalSpy saved(&w, &Tfrmcarinfo::saveFinished);
            fx_.calls.clear();
            w.SaveCarInfo();
            QVERIFY(waitFor(saved));
            QVERIFY(saved.first().first().toBool());
            // After saving, the service holds exactly the value it sent.
            QCOMPARE(fx_.query(query::Q004, {id}).list(u"CarInfo")->childText(element), value);
            // The terminal number did not change: the tree keeps the key.
            QCOMPARE(fx_.calls.value(0).args.mid(3, 2), (QStringList{terminal, terminal}));
        } else {
            // A company under parent 1, posted as U001 with a unique name.
            const QString id = postRecord(
                "U001", withValue({{"pid", "1"}, {"companyname", QStringLiteral("测试单位%1").arg(serial)}}));
            QVERIFY(!id.isEmpty());
            Tfrmcompanyinfo w;
            // The company editor exposes its boxes as members. This maps each element to the
            // member box.
            const QHash<QString, QWidget *> boxes = {{"companyname", w.edt1}, {"manager", w.edt2},
                                                     {"address", w.edt3},     {"tel", w.edt4},
                                                     {"mobile", w.edt5},      {"remark", w.mmo1}};
            QSignalSpy loaded(&w, &Tfrmcompanyinfo::loaded);
            w.LoadCompanyInfo(id);
            QVERIFY(waitFor(loaded));
            QCOMPARE(boxText(boxes.value(element)), value);
            QSignalSpy saved(&w, &Tfrmcompanyinfo::saveFinished);
            w.SaveCompanyInfo();
            QVERIFY(waitFor(saved));
            QVERIFY(saved.first().first().toBool());
            // Company records are read back with Q003 rather than Q004.
            QCOMPARE(fx_.query(query::Q003, {id}).list(u"CompanyInfo")->childText(element), value);
        }
    }

    // The typing rules still hold for what is typed next to a loaded value.
    void typingNextToALoadedValueIsFiltered()
    {
        // Typing rules act on key strokes even when the box already holds a loaded value past its
        // limits.
        Tfrmcarinfo w;
        QLineEdit *terminal = w.edit("edt3");
        terminal->setText(QStringLiteral("013912345678")); // as a load puts it
        // Cursor at the end of the 12-character value.
        terminal->setCursorPosition(12);
        QTest::keyClicks(terminal, QStringLiteral("9"));
        // The box is already longer than typing allows, so the extra digit is refused and nothing
        // is truncated.
        QCOMPARE(terminal->text(), QStringLiteral("013912345678")); // over the limit: nothing more
        terminal->setCursorPosition(0);
        // Deleting is still allowed, bringing the text down to 11 digits.
        QTest::keyClick(terminal, Qt::Key_Delete);
        QCOMPARE(terminal->text(), QStringLiteral("13912345678"));
        QLineEdit *driver = w.edit("edt6");
        driver->setText(QStringLiteral("Li Wei"));
        // `end(false)` moves the cursor to the end without selecting, so the typed text is
        // appended.
        driver->end(false);
        QTest::keyClicks(driver, QStringLiteral(" Jr/"));
        // The space and the slash are dropped and the letters kept.
        QCOMPARE(driver->text(), QStringLiteral("Li WeiJr"));
        auto *memo = w.findChild<QPlainTextEdit *>("mmo1");
        // `FillMemo` is the load path: the 121 characters, space and comma included, go in
        // unfiltered.
        records::FillMemo(memo, QString(119, QLatin1Char('x')) + QStringLiteral(" ,"));
        QCOMPARE(memo->toPlainText().size(), 121);
        memo->moveCursor(QTextCursor::End);
        // The memo is over its limit, so typed text adds nothing.
        QTest::keyClicks(memo, QStringLiteral("a b"));
        QCOMPARE(memo->toPlainText(), QString(119, QLatin1Char('x')) + QStringLiteral(" ,"));
        memo->clear();
        // After clearing, typing drops spaces, commas and slashes.
        QTest::keyClicks(memo, QStringLiteral("a b,c/d"));
        QCOMPARE(memo->toPlainText(), QStringLiteral("abcd"));
        // `insertPlainText` stands for a paste and is filtered like typing.
        memo->insertPlainText(QStringLiteral("<e f>")); // a paste
        QCOMPARE(memo->toPlainText(), QStringLiteral("abcdef"));
    }

    // Ctrl+S saves only where the tool bar would: never from a view only,
    // never for a level the editor is not meant for.
    void ctrlSSavesOnlyWhereTheToolBarWould_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("viewOnly");
        QTest::addColumn<bool>("posts");
        // Level 1 administrator, 2 company operator, 0 monitoring operator, 3 viewer, as the row
        // names read.
        QTest::newRow("vehicle, administrator") << "car" << 1 << false << true;
        QTest::newRow("vehicle from the list, administrator") << "car" << 1 << true << false;
        QTest::newRow("vehicle, company operator") << "car" << 2 << false << false;
        QTest::newRow("vehicle, monitoring operator") << "car" << 0 << false << false;
        QTest::newRow("company, company operator") << "company" << 2 << false << true;
        QTest::newRow("company, monitoring operator") << "company" << 0 << false << false;
        QTest::newRow("company, viewer") << "company" << 3 << false << false;
        QTest::newRow("user, administrator") << "user" << 1 << false << true;
        QTest::newRow("user, monitoring operator") << "user" << 0 << false << false;
    }
    void ctrlSSavesOnlyWhereTheToolBarWould()
    {
        QFETCH(QString, window);
        QFETCH(int, level);
        QFETCH(bool, viewOnly);
        QFETCH(bool, posts);
        // The peer accepts any save, so a missing post can only come from the editor refusing to
        // save.
        ScriptedPeer peer; // would take any save
        peer.responses << ScriptedPeer::xml("<root><resultCode>1</resultCode><fid>7</fid><pid>2</pid></root>");
        fx_.pointAt(peer.port());
        fx_.loginAs("someone", "pw", level);
        // Only the user editor needs a model. It lives on the stack for the whole test.
        UserListModel users;
        QPointer<QWidget> w;
        if (window == QLatin1String("car")) {
            auto *car = new Tfrmcarinfo;
            car->edit("edt1")->setText("A");
            car->edit("edt2")->setText("1");
            car->edit("edt3")->setText("2");
            // `setEditable(false)` is how the vehicle list opens a view-only editor.
            if (viewOnly)
                car->setEditable(false);
            w = car;
        } else if (window == QLatin1String("company")) {
            auto *company = new Tfrmcompanyinfo;
            company->edt1->setText(QStringLiteral("单位"));
            w = company;
        } else {
            auto *user = new Tfrmuseredit(&users);
            user->edt1->setText("u");
            user->edt2->setText("p");
            w = user;
        }
        // Fails the row if the window never became active, since the key would otherwise go
        // elsewhere.
        QVERIFY(pressCtrlS(w));
        if (posts) {
            // Ctrl+S acts as "保存并关闭": one post, then the window closes and is freed.
            QTRY_COMPARE(peer.bodies.size(), 1);
            QTRY_VERIFY(w.isNull()); // "保存并关闭"
            return;
        }
        // Gives any post time to go out, then checks that none did, no prompt was shown and the
        // window is still open.
        QTest::qWait(300);
        QVERIFY(peer.bodies.isEmpty());
        QVERIFY(fx_.prompts->shown.isEmpty());
        QVERIFY(w);
        delete w;
    }

    // The service keeps vehicles to administrators and companies to
    // administrators and company operators, whatever a client sends.
    void serviceRefusesWhatTheLevelDoesNotOwn_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("fedit");
        QTest::addColumn<QString>("window");
        // An empty refusal means the save is expected to succeed.
        QTest::addColumn<QString>("refusal"); // "" when saved
        QTest::newRow("company operator, vehicle") << 2 << true << "car" << "无权修改车辆信息";
        QTest::newRow("operator with base data, vehicle") << 0 << true << "car" << "无权修改车辆信息";
        QTest::newRow("operator with base data, company") << 0 << true << "company" << "无权修改单位信息";
        QTest::newRow("company operator, company") << 2 << false << "company" << "";
        // "delete car" posts a U005 delete directly instead of pressing a button.
        QTest::newRow("company operator, vehicle deleted") << 2 << false << "delete car" << "无权删除车辆";
    }
    void serviceRefusesWhatTheLevelDoesNotOwn()
    {
        QFETCH(int, level);
        QFETCH(bool, fedit);
        QFETCH(QString, window);
        QFETCH(QString, refusal);
        static int serial = 0;
        // A fresh login per row. The static counter keeps logins and plates unique across rows.
        const QString login = QStringLiteral("ops%1").arg(++serial);
        // A vehicle under company 6, created by the administrator before the login changes.
        const QString vehicle = postRecord("U002", {{"pid", "6"}, {"carno", QStringLiteral("沪L%1").arg(serial)},
                                                    {"sim", "1"}, {"gpsno", QStringLiteral("1382000%1").arg(serial)}});
        QVERIFY(!vehicle.isEmpty());
        // A monitoring operator reads the vehicles assigned to it.
        QVERIFY(!postRecord("U003", {{"dw", "5"}, {"nm", login}, {"mm", "pw"}, {"lv", QString::number(level)},
                                     {"fedit", fedit ? "1" : "0"}, {"cids", "," + vehicle}})
                     .isEmpty());
        // Grants code "2005", the company editor, so a refusal comes from ownership and not from a
        // missing right.
        QVERIFY(RecordsFixture::grantCodes(login, "pw", "2005")); // "属性": the company editor
        fx_.loginAs(login, "pw", level);
        bool done = false;
        QString said; // the service's answer as the operator saw it
        if (window == QLatin1String("company")) {
            Tfrmcompanyinfo w;
            w.edt1->setText(QStringLiteral("顺达新车队%1").arg(serial));
            // Chooses company 5 as the parent. If "5" were missing, `indexOf` would give -1 and
            // leave no parent chosen.
            w.carksq1->setCurrentIndex(w.CompanyIds.indexOf("5"));
            QSignalSpy saved(&w, &Tfrmcompanyinfo::saveFinished);
            w.SaveCompanyInfo();
            QVERIFY(waitFor(saved));
            done = saved.first().first().toBool();
            // The last prompt shown, which for a refusal carries the service's message.
            said = fx_.prompts->texts().value(fx_.prompts->texts().size() - 1);
        } else {
            Tfrmcarinfo w;
            QSignalSpy loaded(&w, &Tfrmcarinfo::loaded);
            w.LoadCarInfo(vehicle);
            QVERIFY(waitFor(loaded));
            // The login may read the vehicle, so a later refusal concerns changing it, not seeing
            // it.
            QCOMPARE(w.edit("edt1")->text(), QStringLiteral("沪L%1").arg(serial)); // the level may read it
            // `edt4` is saved as manname, as the check after a refusal reads back.
            w.edit("edt4")->setText(QStringLiteral("改"));
            if (window == QLatin1String("car")) {
                QSignalSpy saved(&w, &Tfrmcarinfo::saveFinished);
                w.SaveCarInfo();
                QVERIFY(waitFor(saved));
                done = saved.first().first().toBool();
                said = fx_.prompts->texts().value(fx_.prompts->texts().size() - 1);
            } else {
                // The client's own tool bar offers no deleting: post it as
                // another client might.
                UpdateEnvelope env(QStringLiteral("U005"));
                env.field(QStringLiteral("fid"), vehicle);
                const QStringList c = records::Credentials();
                // Posted to the Pelq form of the updata address with the session's credentials.
                // The parsed reply gives success and message.
                const UpdateReply r = UpdateReply::parse(
                    HttpPostText(UpdataUrl(UpdataForm::Pelq, c.at(0), c.at(1)), env.text()).body);
                done = r.succeeded();
                said = r.msg;
            }
        }
        // The administrator logs back in before the checks, so the query below runs with full
        // rights.
        fx_.loginAs("admin", "123456", 1);
        QCOMPARE(done, refusal.isEmpty());
        if (!refusal.isEmpty()) {
            // On a mismatch the operator's text is printed with the failure.
            QVERIFY2(said.startsWith(refusal), qPrintable(said));
            const XmlElement *info = fx_.query(query::Q004, {vehicle}).list(u"CarInfo");
            QVERIFY(info); // still there
            // manname is still empty, so the refused change never reached the record.
            QCOMPARE(info->childText(u"manname"), QString());
        }
    }

    // A company operator saves the companies he sees, his own top company
    // included, whose parent (none, or one above his companies) he cannot
    // choose: a parent kept is no move. Moving one is still checked.
    void companyOperatorSavesHisTopCompany_data()
    {
        QTest::addColumn<QString>("operatorCompany");
        // The company ids kept in the fixture's company list while the operator is logged in.
        QTest::addColumn<QStringList>("tree");    // the companies his main tree shows
        QTest::addColumn<QString>("company");
        // "=" keeps the parent as loaded. Any other value is looked up in `CompanyIds` and chosen.
        QTest::addColumn<QString>("parent");      // "=": as loaded
        QTest::addColumn<QString>("refusal");     // "" when saved
        // The parent the service holds after the save. An empty string means none.
        QTest::addColumn<QString>("parentAfter"); // as the service has it then
        // 华运集团 ("1") with its branches, as the administrator's tree shows them.
        const QStringList huayun{"1", "2", "3", "4"};
        QTest::newRow("华运集团 by its operator") << "1" << huayun << "1" << "=" << "" << "";
        QTest::newRow("a branch by the operator of 华运集团") << "1" << huayun << "2" << "=" << "" << "1";
        QTest::newRow("a branch by its operator, the parent above him")
            << "2" << QStringList{"2"} << "2" << "=" << "" << "1";
        QTest::newRow("a branch moved to the top by the operator of 华运集团")
            << "1" << huayun << "2" << "" << "无权在该上级单位下保存" << "1";
        QTest::newRow("华运集团 moved below its branch by its operator")
            << "1" << huayun << "1" << "2" << "上级单位不能是本单位或其下级单位" << "";
    }
    void companyOperatorSavesHisTopCompany()
    {
        QFETCH(QString, operatorCompany);
        QFETCH(QStringList, tree);
        QFETCH(QString, company);
        QFETCH(QString, parent);
        QFETCH(QString, refusal);
        QFETCH(QString, parentAfter);
        static int serial = 0;
        const QString login = QStringLiteral("topop%1").arg(++serial);
        // An operator at level 2 attached to the row's company.
        QVERIFY(!postRecord("U003", {{"dw", operatorCompany}, {"nm", login}, {"mm", "pw"}, {"lv", "2"}}).isEmpty());
        QVERIFY(RecordsFixture::grantCodes(login, "pw", "2005")); // "属性": the company editor
        // The full list is kept so it can be restored after the operator's part.
        const QList<records::CompanyEntry> allCompanies = fx_.companies;
        QList<records::CompanyEntry> shown;
        // Keeps only the row's tree. The first id becomes level 0, the operator's top, while the
        // rest keep their levels.
        for (const records::CompanyEntry &c : allCompanies)
            if (tree.contains(c.id))
                shown.append({c.id, c.name, c.id == tree.first() ? 0 : c.level});
        fx_.companies = shown;
        fx_.loginAs(login, "pw", 2);
        bool done = false;
        {
            Tfrmcompanyinfo w;
            QSignalSpy loaded(&w, &Tfrmcompanyinfo::loaded);
            w.LoadCompanyInfo(company);
            if (waitFor(loaded)) {
                // An empty parent is looked up the same way. Finding nothing gives -1, which
                // leaves the drop-down with no selection.
                if (parent != QLatin1String("="))
                    w.carksq1->setCurrentIndex(w.CompanyIds.indexOf(parent));
                // A refusal asks to re-edit. No lets the save end so `saveFinished` arrives.
                fx_.prompts->answers.push_back(svc::Answer::No);
                QSignalSpy saved(&w, &Tfrmcompanyinfo::saveFinished);
                w.SaveCompanyInfo();
                // `done` stays false if the load or the save times out, so the comparison below
                // catches a hang as a refusal.
                if (waitFor(saved))
                    done = saved.first().first().toBool();
            }
        }
        // Restored before any check can fail, so later tests see the full company list.
        fx_.companies = allCompanies;
        fx_.loginAs("admin", "123456", 1);
        const QStringList said = fx_.prompts->texts();
        QCOMPARE(done, refusal.isEmpty());
        QVERIFY(!said.isEmpty());
        // On success the last prompt is "信息保存成功". On a refusal it starts with the expected
        // message.
        QVERIFY2(said.last().startsWith(refusal.isEmpty() ? QStringLiteral("信息保存成功") : refusal),
                 qPrintable(said.last()));
        // Shows the parent either kept or, after a refused move, unchanged.
        QCOMPARE(fx_.query(query::Q003, {company}).list(u"CompanyInfo")->childText(u"pid"), parentAfter);
    }

    // Text typed into a drop-down and confirmed with Enter is what the save
    // sends: a code or company typed by hand is never lost.
    void typedDropDownTextIsSaved_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("stored");
        QTest::newRow("colour code not in the list") << "carksq2" << "95" << "carcolor" << "95";
        // A colour typed by name is stored as its code, here "2". A code not in the list is stored
        // as typed.
        QTest::newRow("colour named") << "carksq2" << "黄色" << "carcolor" << "2";
        QTest::newRow("trade code not in the list") << "carksq3" << "099" << "traffi" << "099";
        // A company typed by name is saved as its id in `pid`.
        QTest::newRow("company named") << "carksq1" << "华运集团天津分公司" << "pid" << "3";
        // `ComboBox3` sends its text as typed.
        QTest::newRow("kind of business") << "ComboBox3" << "冷链" << "carsort" << "冷链";
    }
    void typedDropDownTextIsSaved()
    {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, element);
        QFETCH(QString, stored);
        static int serial = 0;
        ++serial;
        Tfrmcarinfo w;
        w.show();
        w.edit("edt1")->setText(QStringLiteral("浙D%1").arg(serial));
        w.edit("edt2")->setText(QStringLiteral("1"));
        // The serial keeps each row's plate and terminal unique, since these vehicles stay in the
        // service.
        w.edit("edt3")->setText(QStringLiteral("1383000%1").arg(serial, 4, 10, QLatin1Char('0')));
        // Each box gets a chosen item first, so the typed text has to replace a real selection.
        combo(&w, "carksq1")->setCurrentIndex(1);
        combo(&w, "carksq2")->setCurrentIndex(0);
        combo(&w, "carksq3")->setCurrentIndex(0);
        QComboBox *c = combo(&w, qPrintable(box));
        // Selecting all and inserting replaces the whole edit text, as typing over it would.
        c->lineEdit()->selectAll();
        c->lineEdit()->insert(typed); // as typed (or put in by an input method)
        // Return commits the typed text to the drop-down before the save reads it.
        QTest::keyClick(c->lineEdit(), Qt::Key_Return);
        QSignalSpy saved(&w, &Tfrmcarinfo::saveFinished);
        w.SaveCarInfo();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        // Reads back the new vehicle's element, using the id from the save.
        QCOMPARE(fx_.query(query::Q004, {QString::number(w.CarId)}).list(u"CarInfo")->childText(element), stored);
    }

    // A reused editor whose load fails holds no record: it saves nothing,
    // and says why.
    void failedLoadLeavesTheFormUnbound_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QByteArray>("answer"); // to the load; "" none
        QTest::addColumn<QStringList>("texts");
        const QByteArray refused = ScriptedPeer::xml("<root><resultCode>0</resultCode><msg>无权查看</msg></root>");
        QTest::newRow("vehicle, no answer") << "car" << QByteArray() << QStringList{"车辆信息没有读取成功，不能保存"};
        // A refused load shows the service's message, then the save's refusal.
        QTest::newRow("vehicle, refused")
            << "car" << refused << QStringList{"无权查看", "车辆信息没有读取成功，不能保存"};
        // A reply with no `CarInfo` element counts as a failed load, even though it is XML.
        QTest::newRow("vehicle, no record") << "car" << ScriptedPeer::xml("<root></root>")
                                            << QStringList{"车辆信息没有读取成功，不能保存"};
        QTest::newRow("company, no answer") << "company" << QByteArray()
                                            << QStringList{"单位信息没有读取成功，不能保存"};
        QTest::newRow("company, refused")
            << "company" << refused << QStringList{"无权查看", "单位信息没有读取成功，不能保存"};
    }
    void failedLoadLeavesTheFormUnbound()
    {
        QFETCH(QString, window);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, texts);
        const bool car = window == QLatin1String("car");
        // `unique_ptr` frees the editor at the end, whichever kind it is.
        std::unique_ptr<QWidget> w(car ? static_cast<QWidget *>(new Tfrmcarinfo) : new Tfrmcompanyinfo);
        auto *vehicle = qobject_cast<Tfrmcarinfo *>(w.get());
        auto *company = qobject_cast<Tfrmcompanyinfo *>(w.get());
        // First bound to a record of the service.
        QSignalSpy loaded(w.get(), SIGNAL(loaded()));
        // The first load comes from the fixture's service, binding the editor to record 1 or 3.
        if (car)
            vehicle->LoadCarInfo("1");
        else
            company->LoadCompanyInfo("3");
        QVERIFY(waitFor(loaded));
        QVERIFY(car ? vehicle->CarId == 1 : company->CompanyId == 3);

        // Then reused for another whose load fails.
        ScriptedPeer peer;
        // The first response answers the load. The second would accept a save, so only the editor
        // itself can stop one.
        peer.responses << answer << ScriptedPeer::xml("<root><resultCode>1</resultCode></root>");
        fx_.pointAt(peer.port());
        loaded.clear();
        if (car)
            vehicle->LoadCarInfo("2");
        else
            company->LoadCompanyInfo("4");
        QVERIFY(waitFor(loaded));
        // A failed load unbinds the form: the id is -1 and not the previous record's.
        QCOMPARE(car ? vehicle->CarId : company->CompanyId, -1);
        if (car) {
            vehicle->edit("edt1")->setText("A");
            vehicle->edit("edt2")->setText("1");
            vehicle->edit("edt3")->setText("2");
        } else {
            company->edt1->setText(QStringLiteral("单位"));
        }
        QSignalSpy saved(w.get(), SIGNAL(saveFinished(bool)));
        if (car)
            vehicle->tbxtm1Click();
        else
            company->tbxtm1Click();
        QVERIFY(waitFor(saved));
        QVERIFY(!saved.first().first().toBool());
        QCOMPARE(fx_.prompts->texts(), texts);
        // No request reached the updata address, so nothing was posted.
        for (const QByteArray &t : peer.targets)
            QVERIFY2(!t.contains("updata"), t.constData());
    }

    // A reused editor asked for another record while a save waits for its
    // answer: the answer is the posted record's (the tree upkeep names it,
    // the form keeps its id), and the other record is loaded after it.
    void saveAnswerBelongsToThePostedRecord_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("vehicle") << "car";
        QTest::newRow("company") << "company";
    }
    void saveAnswerBelongsToThePostedRecord()
    {
        QFETCH(QString, window);
        static int serial = 0;
        ++serial;
        const bool car = window == QLatin1String("car");
        const QString plateA = QStringLiteral("京F%1A").arg(serial), plateB = QStringLiteral("京J%1B").arg(serial);
        // Two distinct terminals per row: serial 1 gives ...0002 for A and ...0003 for B.
        const QString terminalA = QStringLiteral("1384000%1").arg(serial * 2, 4, 10, QLatin1Char('0'));
        const QString terminalB = QStringLiteral("1384000%1").arg(serial * 2 + 1, 4, 10, QLatin1Char('0'));
        const QString nameA = QStringLiteral("保存单位%1甲").arg(serial), nameB = QStringLiteral("保存单位%1乙").arg(serial);
        // Vehicles are added through an editor, companies are posted directly. Either way the id
        // is a string.
        const QString a = car ? QString::number(addVehicle(plateA, terminalA, 1))
                              : postRecord("U001", {{"pid", "1"}, {"companyname", nameA}});
        const QString b = car ? QString::number(addVehicle(plateB, terminalB, 1))
                              : postRecord("U001", {{"pid", "1"}, {"companyname", nameB}});
        QVERIFY(a.toInt() > 0 && b.toInt() > 0);
        // Clears what creating A and B produced, so only the held save's upkeep and prompt are
        // counted.
        fx_.prompts->shown.clear();
        fx_.calls.clear();

        // `PostProxy` stands between the editors and the service. Setting its fault to Hold keeps
        // a post until `letGo`.
        PostProxy proxy(fx_);
        const RecordEditor editor(car);
        // The test takes ownership of the editor. The `RecordEditor` pointers are still used to
        // reach it.
        std::unique_ptr<QWidget> w(editor.widget.data());
        Tfrmcarinfo *vehicle = editor.vehicle;
        Tfrmcompanyinfo *company = editor.company;
        QSignalSpy loaded(w.get(), SIGNAL(loaded()));
        QSignalSpy saved(w.get(), SIGNAL(saveFinished(bool)));
        editor.load(a);
        QVERIFY(waitFor(loaded));

        // Saved with the answer held; meanwhile the tree asks for B.
        if (car)
            vehicle->edit("edt12")->setText(QStringLiteral("厢式货车"));
        else
            company->edt2->setText(QStringLiteral("李四"));
        proxy.fault = FaultyProxy::Fault::Hold;
        editor.save();
        // The save is under way and its post is held, waiting for a reply.
        QTRY_COMPARE(proxy.held(), 1);
        // Typed while the save runs: not what was saved.
        (car ? vehicle->edit("edt1") : company->edt1)->setText(QStringLiteral("未保存"));
        loaded.clear();
        // Asked for B while A's save waits. B must load only after A's answer.
        editor.load(b);
        proxy.letGo();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        QCOMPARE(fx_.prompts->texts(), QStringList{QStringLiteral("信息保存成功")});
        QCOMPARE(fx_.calls.size(), 1);
        if (car)
            QCOMPARE(fx_.calls[0].args.mid(0, 5), (QStringList{a, "2", plateA, terminalA, terminalA}));
        else
            QCOMPARE(fx_.calls[0].args, (QStringList{a, "1", nameA}));

        // Then B, and a save of B is B's.
        QVERIFY(waitFor(loaded));
        // B loaded after the answer, and a second save posts B's own values.
        QCOMPARE(car ? vehicle->CarId : company->CompanyId, b.toInt());
        QCOMPARE(car ? vehicle->edit("edt1")->text() : company->edt1->text(), car ? plateB : nameB);
        saved.clear();
        fx_.calls.clear();
        editor.save();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        QCOMPARE(fx_.calls[0].args.mid(0, 3),
                 car ? (QStringList{b, "2", plateB}) : (QStringList{b, "1", nameB}));

        // Queries go straight to the service port again.
        fx_.pointAt(fx_.standin.httpPort);
        if (car) {
            const QueryReply replyA = fx_.query(query::Q004, {a}), replyB = fx_.query(query::Q004, {b});
            const XmlElement *infoA = replyA.list(u"CarInfo");
            const XmlElement *infoB = replyB.list(u"CarInfo");
            QVERIFY(infoA && infoB);
            QCOMPARE(infoA->childText(u"carno"), plateA);
            QCOMPARE(infoA->childText(u"cartype"), QStringLiteral("厢式货车"));
            QCOMPARE(infoB->childText(u"carno"), plateB);
            QCOMPARE(infoB->childText(u"gpsno"), terminalB);
            // B has no cartype, so A's change did not spill onto B.
            QCOMPARE(infoB->childText(u"cartype"), QString());
        } else {
            const QueryReply replyA = fx_.query(query::Q003, {a}), replyB = fx_.query(query::Q003, {b});
            const XmlElement *infoA = replyA.list(u"CompanyInfo");
            const XmlElement *infoB = replyB.list(u"CompanyInfo");
            QVERIFY(infoA && infoB);
            QCOMPARE(infoA->childText(u"companyname"), nameA);
            QCOMPARE(infoA->childText(u"manager"), QStringLiteral("李四"));
            QCOMPARE(infoB->childText(u"companyname"), nameB);
            QCOMPARE(infoB->childText(u"manager"), QString());
        }
    }

    // A posted save or delete is the session's: its answer acts on the record
    // that was posted, whatever was typed meanwhile, and reaches the main
    // window's rows when the editor was closed before it came; its outcome,
    // success or refusal, is then told over the main window, naming the
    // record.
    void postedAnswerActsOnThePostedRecord_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("remove"); // the delete, else a save
        QTest::addColumn<bool>("closed"); // the editor closed, else text typed
        QTest::addColumn<bool>("refused");
        QTest::newRow("vehicle delete, terminal typed") << "car" << true << false << false;
        QTest::newRow("vehicle delete, editor closed") << "car" << true << true << false;
        QTest::newRow("vehicle save, editor closed") << "car" << false << true << false;
        QTest::newRow("vehicle save refused, editor closed") << "car" << false << true << true;
        QTest::newRow("company save, editor closed") << "company" << false << true << false;
        QTest::newRow("company delete, editor closed") << "company" << true << true << false;
    }
    void postedAnswerActsOnThePostedRecord()
    {
        QFETCH(QString, window);
        QFETCH(bool, remove);
        QFETCH(bool, closed);
        QFETCH(bool, refused);
        static int serial = 0;
        ++serial;
        const bool car = window == QLatin1String("car");
        // A plate unique per row. The delete expects this plate and the save the plate followed by
        // "X".
        const QString plate = QStringLiteral("京Q%1").arg(25490 + serial);
        // `terminal` belongs to the vehicle itself; `other` goes to a second vehicle added below.
        const QString terminal = QStringLiteral("1385000%1").arg(serial * 2, 4, 10, QLatin1Char('0'));
        const QString other = QStringLiteral("1385000%1").arg(serial * 2 + 1, 4, 10, QLatin1Char('0'));
        const QString name = QStringLiteral("关闭单位%1").arg(serial);
        const QString id = car ? QString::number(addVehicle(plate, terminal, 1))
                               : postRecord("U001", {{"pid", "1"}, {"companyname", name}});
        QVERIFY(id.toInt() > 0);
        // Another vehicle holds the terminal typed after the post.
        if (car)
            QVERIFY(addVehicle(plate + QStringLiteral("Y"), other, 1) > 0);
        QWidget mainWindow;
        // Prompts given once the editor is gone are parented to this window.
        fx_.setMainWindow(&mainWindow);
        PostProxy proxy(fx_);

        const RecordEditor editor(car);
        QPointer<QWidget> w = editor.widget;
        Tfrmcarinfo *vehicle = editor.vehicle;
        Tfrmcompanyinfo *company = editor.company;
        QSignalSpy loaded(w.data(), SIGNAL(loaded()));
        editor.load(id);
        QVERIFY(waitFor(loaded));
        if (!remove) {
            if (car) {
                // The save carries a changed plate and a changed manname. The refused row also
                // moves the terminal onto `other`.
                vehicle->edit("edt1")->setText(plate + QStringLiteral("X"));
                vehicle->edit("edt4")->setText(QStringLiteral("Closed1"));
                if (refused)
                    vehicle->edit("edt3")->setText(other);
            } else {
                company->edt2->setText(QStringLiteral("Closed1"));
            }
        }
        fx_.prompts->shown.clear();
        fx_.calls.clear();
        proxy.fault = FaultyProxy::Fault::Hold;
        // Either post is held by the proxy before its answer can arrive.
        remove ? editor.remove() : editor.save();
        QTRY_COMPARE(proxy.held(), 1);
        if (closed) {
            // Closing while the post waits. The answer must still be handled without the editor.
            w->close();
            QTRY_VERIFY(w.isNull());
        } else {
            // Only reached for the car delete row that types into `edt3` while the editor stays
            // open. The delete must still use the posted terminal.
            vehicle->edit("edt3")->setText(other);
        }
        proxy.letGo();

        if (refused) {
            // A refusal after close is told once, over the main window, naming the plate that was
            // posted, and changes no tree node.
            QTRY_COMPARE(fx_.prompts->shown.size(), 1);
            QCOMPARE(fx_.prompts->shown[0].text,
                     QStringLiteral("车辆“%1X”：终端号已被其他车辆使用").arg(plate));
            QCOMPARE(fx_.prompts->shown[0].parent, &mainWindow);
            QVERIFY(fx_.calls.isEmpty());
        } else {
            QTRY_COMPARE(fx_.calls.size(), 1);
            const UpkeepCall &c = fx_.calls[0];
            if (car && remove)
                QCOMPARE(c.args, (QStringList{id, terminal}));
            else if (car)
                QCOMPARE(c.args.mid(0, 5), (QStringList{id, "2", plate + QStringLiteral("X"), terminal, terminal}));
            else if (remove)
                QCOMPARE(c.args, QStringList{id});
            else
                QCOMPARE(c.args, (QStringList{id, "1", name}));
            QCOMPARE(c.op, QString::fromLatin1(remove ? (car ? "RemoveCarNodes" : "RemoveCompanyNode")
                                                      : (car ? "UpdateCarNode" : "UpdateCompanyNode")));
            // The success is told as a refusal is: over the main window,
            // naming the record once its editor has gone.
            const QString said = remove ? QStringLiteral("信息删除成功") : QStringLiteral("信息保存成功");
            // "单位“name”" or "车辆“plate”", with "X" after the plate for a save, since that plate was
            // posted.
            const QString record = !car ? QStringLiteral("单位“%1”").arg(name)
                                        : QStringLiteral("车辆“%1%2”").arg(plate, remove ? "" : "X");
            // With the editor gone the message is prefixed by the record and a full-width colon.
            // An open editor shows the plain text.
            QTRY_COMPARE(fx_.prompts->texts(), QStringList{closed ? record + QStringLiteral("：") + said : said});
            if (closed)
                QCOMPARE(fx_.prompts->shown[0].parent, &mainWindow);
        }
        fx_.pointAt(fx_.standin.httpPort);
        // A successful save reached the service with the value posted before the close.
        if (!remove && !refused) {
            const QueryReply r = fx_.query(car ? query::Q004 : query::Q003, {id});
            const XmlElement *info = r.list(car ? u"CarInfo" : u"CompanyInfo");
            QVERIFY(info);
            QCOMPARE(info->childText(car ? u"manname" : u"manager"), QStringLiteral("Closed1"));
        }
        // `w` is null if the editor closed, and deleting null does nothing.
        delete w.data();
    }

    // A double click in the tree while a save runs is taken and said so. A
    // refusal the operator corrects keeps his form, and the vehicle asked
    // for is not opened over it; "保存并关闭" that saved opens it instead
    // of closing.
    void treeLoadWaitingForASave_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("refused, corrected") << true;
        QTest::newRow("saved with 保存并关闭") << false;
    }
    void treeLoadWaitingForASave()
    {
        QFETCH(bool, refused);
        static int serial = 0;
        ++serial;
        const QString terminalA = QStringLiteral("1386000%1").arg(serial * 2, 4, 10, QLatin1Char('0'));
        const QString terminalB = QStringLiteral("1386000%1").arg(serial * 2 + 1, 4, 10, QLatin1Char('0'));
        const int a = addVehicle(QStringLiteral("京W%1A").arg(serial), terminalA, 1);
        const int b = addVehicle(QStringLiteral("京W%1B").arg(serial), terminalB, 1);
        QVERIFY(a > 0 && b > 0);
        PostProxy proxy(fx_);
        auto *w = new Tfrmcarinfo;
        QPointer<Tfrmcarinfo> guard(w);
        QSignalSpy loaded(w, &Tfrmcarinfo::loaded);
        w->LoadCarInfo(QString::number(a));
        QVERIFY(waitFor(loaded));
        const QString typed = QStringLiteral("京W%1C").arg(serial);
        w->edit("edt1")->setText(typed);
        if (refused)
            w->edit("edt3")->setText(terminalB); // the service refuses it
        fx_.prompts->shown.clear();
        // Yes to the re-edit question keeps the form with what was typed.
        fx_.prompts->answers.push_back(svc::Answer::Yes); // correct it
        proxy.fault = FaultyProxy::Fault::Hold;
        // The refused row uses plain save and the other uses "保存并关闭".
        refused ? w->tbxtm1Click() : w->tbxtm2Click();
        QTRY_COMPARE(proxy.held(), 1);
        loaded.clear();
        // Arrives while the post is held, as a tree double click would.
        w->LoadCarInfo(QString::number(b)); // the tree's double click
        auto *note = w->findChild<QLabel *>(QStringLiteral("pendingNote"));
        // The note is read before release, while the save is still waiting.
        const QString waiting = note ? note->text() : QString();
        proxy.letGo();
        if (refused) {
            // Only the question is shown. The typed plate and terminal stay, the id is still A's
            // and B is never loaded.
            QTRY_COMPARE(fx_.prompts->texts(), QStringList{QStringLiteral("终端号已被其他车辆使用,是否重新填写？")});
            QCOMPARE(w->edit("edt1")->text(), typed);
            QCOMPARE(w->edit("edt3")->text(), terminalB);
            QCOMPARE(w->CarId, a);
            QVERIFY(loaded.isEmpty());
        } else {
            // After the successful save the editor loads B instead of closing.
            QVERIFY(waitFor(loaded));
            QVERIFY(guard);
            QCOMPARE(w->CarId, b);
            QCOMPARE(w->edit("edt1")->text(), QStringLiteral("京W%1B").arg(serial));
        }
        QVERIFY(note);
        QCOMPARE(waiting, QStringLiteral("正在保存，完成后打开……"));
        // After a refusal the note tells that B was not opened. After the save it is empty.
        QCOMPARE(note->text(), refused ? QStringLiteral("保存没有完成，所选车辆没有打开") : QString());
        fx_.pointAt(fx_.standin.httpPort);
        delete guard.data();
    }

    // A delete that waits while the tree asks for another record: the asked
    // record opens in the window once the delete has been answered, also
    // when the delete failed (nothing needs correcting).
    void treeLoadWaitingForADelete_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("fails");
        QTest::newRow("vehicle deleted") << "car" << false;
        QTest::newRow("vehicle delete failed") << "car" << true;
        QTest::newRow("company deleted") << "company" << false;
    }
    void treeLoadWaitingForADelete()
    {
        QFETCH(QString, window);
        QFETCH(bool, fails);
        static int serial = 0;
        ++serial;
        const bool car = window == QLatin1String("car");
        const QString a = car ? QString::number(addVehicle(QStringLiteral("京V%1A").arg(serial),
                                                           QStringLiteral("1387000%1").arg(serial, 4, 10, QLatin1Char('0')), 1))
                              : postRecord("U001", {{"pid", "1"}, {"companyname", QStringLiteral("删除单位%1").arg(serial)}});
        // Records 1 and 3 already exist in the service and are opened after the delete.
        const QString b = car ? QStringLiteral("1") : QStringLiteral("3");
        QVERIFY(a.toInt() > 0);
        PostProxy proxy(fx_);
        const RecordEditor editor(car);
        QPointer<QWidget> w = editor.widget;
        QSignalSpy loaded(w.data(), SIGNAL(loaded()));
        editor.load(a);
        QVERIFY(waitFor(loaded));
        fx_.prompts->shown.clear();
        fx_.calls.clear();
        proxy.fault = FaultyProxy::Fault::Hold;
        editor.remove();
        QTRY_COMPARE(proxy.held(), 1);
        loaded.clear();
        editor.load(b); // the tree's double click
        auto *note = w->findChild<QLabel *>(QStringLiteral("pendingNote"));
        QVERIFY(note);
        QCOMPARE(note->text(), QStringLiteral("正在删除，完成后打开……"));
        // A server error on release makes the delete fail. Without a fault it succeeds.
        proxy.letGo(fails ? FaultyProxy::Fault::ServerError : FaultyProxy::Fault::None);
        QVERIFY(waitFor(loaded));
        QVERIFY(w);
        QCOMPARE(car ? editor.vehicle->CarId : editor.company->CompanyId, b.toInt());
        QCOMPARE(note->text(), QString());
        // Exactly one prompt either way: the failure, or "信息删除成功".
        QCOMPARE(fx_.prompts->shown.size(), 1);
        if (fails) {
            // A failed delete makes no upkeep call.
            QVERIFY(fx_.calls.isEmpty());
        } else {
            QCOMPARE(fx_.prompts->texts(), QStringList{QStringLiteral("信息删除成功")});
            QCOMPARE(fx_.calls.size(), 1);
        }
        fx_.pointAt(fx_.standin.httpPort);
        delete w.data();
    }

    // A post belongs to the login session that made it: answered after the
    // session has ended it changes no row or node and tells nothing; an
    // editor still open only stops waiting.
    void answerAfterTheSessionEndedActsOnNothing_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("remove");
        QTest::newRow("vehicle save") << "car" << false;
        QTest::newRow("vehicle delete") << "car" << true;
        QTest::newRow("company save") << "company" << false;
        QTest::newRow("user save") << "user" << false;
    }
    void answerAfterTheSessionEndedActsOnNothing()
    {
        QFETCH(QString, window);
        QFETCH(bool, remove);
        static int serial = 0;
        ++serial;
        // Four-digit serial suffix. The user row builds no vehicle, so its terminal goes unused.
        const QString terminal = QStringLiteral("1388000%1").arg(serial, 4, 10, QLatin1Char('0'));
        // For the user row no record is created, so the id is empty.
        const QString id = window == QLatin1String("car") ? QString::number(addVehicle(QStringLiteral("京S%1").arg(serial), terminal, 1))
            : window == QLatin1String("company")
            ? postRecord("U001", {{"pid", "1"}, {"companyname", QStringLiteral("会话单位%1").arg(serial)}})
            : QString();
        PostProxy proxy(fx_);
        UserListModel users;
        std::unique_ptr<QWidget> w;
        // Points at the spy for the finishing signal the row waits on.
        QSignalSpy *finished = nullptr;
        if (window == QLatin1String("car")) {
            auto *e = new Tfrmcarinfo;
            w.reset(e);
            QSignalSpy loaded(e, &Tfrmcarinfo::loaded);
            e->LoadCarInfo(id);
            QVERIFY(waitFor(loaded));
            e->edit("edt1")->setText(QStringLiteral("京S%1X").arg(serial));
        } else if (window == QLatin1String("company")) {
            auto *e = new Tfrmcompanyinfo;
            w.reset(e);
            QSignalSpy loaded(e, &Tfrmcompanyinfo::loaded);
            e->LoadCompanyInfo(id);
            QVERIFY(waitFor(loaded));
            e->edt2->setText(QStringLiteral("会话%1").arg(serial));
        } else {
            auto *e = new Tfrmuseredit(&users);
            w.reset(e);
            e->edt1->setText(QStringLiteral("session%1").arg(serial));
            e->edt2->setText(QStringLiteral("pw"));
            e->carksq2->setCurrentIndex(1);
        }
        QSignalSpy saved(w.get(), SIGNAL(saveFinished(bool)));
        // For a save both spies watch `saveFinished`, so `finished` works the same either way.
        QSignalSpy deleted(w.get(), remove ? SIGNAL(deleteFinished(bool)) : SIGNAL(saveFinished(bool)));
        finished = remove ? &deleted : &saved;
        fx_.prompts->shown.clear();
        fx_.calls.clear();
        proxy.fault = FaultyProxy::Fault::Hold;
        // Vehicle delete or save, company save, or user save, each by its tool bar button.
        if (auto *e = qobject_cast<Tfrmcarinfo *>(w.get()))
            remove ? e->tbxtm6Click() : e->tbxtm1Click();
        else if (auto *c = qobject_cast<Tfrmcompanyinfo *>(w.get()))
            c->tbxtm1Click();
        else
            static_cast<Tfrmuseredit *>(w.get())->tbxtm1Click();
        QTRY_COMPARE(proxy.held(), 1);
        // One post is waiting. Ending the session drops it from the count at once.
        QCOMPARE(session::WaitingPosts(), 1);
        session::End();
        QCOMPARE(session::WaitingPosts(), 0);
        // The answer arrives after the session has ended.
        proxy.letGo();
        QVERIFY(waitFor(*finished));
        // The editor only stops waiting and reports failure.
        QVERIFY(!finished->first().first().toBool());
        QVERIFY(!records::Posting(w.get()));
        // No tree node changed, no user row was added and no prompt was shown.
        QVERIFY(fx_.calls.isEmpty());
        QCOMPARE(users.rowCount(), 0);
        QCOMPARE(fx_.prompts->texts(), QStringList());
        fx_.pointAt(fx_.standin.httpPort);
    }

    // A top company, and a branch, saved twice with nothing changed the
    // second time: the company is never its own parent.
    void companySavedTwiceKeepsItsParent_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("company");
        // The tree level of the node focused while the editor loads. -1 resets it afterwards.
        QTest::addColumn<int>("focusedLevel");
        QTest::addColumn<QString>("parent");
        QTest::newRow("top company, administrator") << 1 << "7" << 0 << "";
        QTest::newRow("top company, company operator") << 2 << "7" << 0 << "";
        QTest::newRow("branch, administrator") << 1 << "3" << 1 << "1";
    }
    void companySavedTwiceKeepsItsParent()
    {
        QFETCH(int, level);
        QFETCH(QString, company);
        QFETCH(int, focusedLevel);
        QFETCH(QString, parent);
        static int serial = 0;
        // Only the company operator row needs a new login attached to the company.
        if (level == 2) {
            const QString login = QStringLiteral("twiceop%1").arg(++serial);
            QVERIFY(!postRecord("U003", {{"dw", company}, {"nm", login}, {"mm", "pw"}, {"lv", "2"}}).isEmpty());
            QVERIFY(RecordsFixture::grantCodes(login, "pw", "2005")); // "属性": the company editor
            fx_.loginAs(login, "pw", 2);
        }
        // Set only for the load, which builds the parent list. It is reset before saving.
        fx_.focusedLevel = focusedLevel;
        Tfrmcompanyinfo w;
        QSignalSpy loaded(&w, &Tfrmcompanyinfo::loaded);
        w.LoadCompanyInfo(company);
        QVERIFY(waitFor(loaded));
        fx_.focusedLevel = -1;
        QSignalSpy saved(&w, &Tfrmcompanyinfo::saveFinished);
        for (int round = 0; round < 2; ++round) {
            if (round == 0)
                w.mmo1->setPlainText(QStringLiteral("备注%1").arg(level));
            saved.clear();
            w.tbxtm1Click();
            QVERIFY(waitFor(saved));
            QVERIFY2(saved.first().first().toBool(), qPrintable(fx_.prompts->texts().join('|')));
            // The company's own id is never offered as a parent.
            QVERIFY(!w.CompanyIds.contains(company));
            // The chosen parent's id, or an empty string when nothing is chosen (a top company).
            QCOMPARE(w.carksq1->currentIndex() >= 0 ? w.CompanyIds.value(w.carksq1->currentIndex()) : QString(),
                     parent);
        }
        // Both rounds succeed and nothing else is shown.
        QCOMPARE(fx_.prompts->texts(), (QStringList{QStringLiteral("信息保存成功"), QStringLiteral("信息保存成功")}));
    }

    // An editor that only shows says so and takes no typing.
    void viewOnlyEditorsTakeNoTyping_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("viewOnly"); // opened from the vehicle list
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("vehicle, administrator") << "car" << 1 << false << false;
        QTest::newRow("vehicle from the list") << "car" << 1 << true << true;
        QTest::newRow("vehicle, company operator") << "car" << 2 << false << true;
        QTest::newRow("vehicle, viewer") << "car" << 3 << false << true;
        QTest::newRow("company, company operator") << "company" << 2 << false << false;
        QTest::newRow("company, viewer") << "company" << 3 << false << true;
    }
    void viewOnlyEditorsTakeNoTyping()
    {
        QFETCH(QString, window);
        QFETCH(int, level);
        QFETCH(bool, viewOnly);
        QFETCH(bool, readOnly);
        fx_.loginAs("someone", "pw", level);
        std::unique_ptr<QWidget> w;
        if (window == QLatin1String("car")) {
            auto *car = new Tfrmcarinfo;
            // A view-only opening calls `setEditable(false)`.
            car->setEditable(!viewOnly);
            w.reset(car);
        } else {
            w.reset(new Tfrmcompanyinfo);
        }
        w->show();
        // Waits until the window is on screen, so the note's `isVisible` is meaningful.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto *name = w->findChild<QLineEdit *>(QStringLiteral("edt1"));
        QVERIFY(name);
        QCOMPARE(name->isReadOnly(), readOnly);
        QCOMPARE(w->findChild<QPlainTextEdit *>(QStringLiteral("mmo1"))->isReadOnly(), readOnly);
        QCOMPARE(combo(w.get(), "carksq1")->isEnabled(), !readOnly);
        QCOMPARE(w->windowTitle().contains(QStringLiteral("只读")), readOnly);
        auto *note = w->findChild<QLabel *>(QStringLiteral("readOnlyNote"));
        // A missing note counts as not shown.
        QCOMPARE(note && note->isVisible(), readOnly);
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("AB"));
        // A read-only box keeps its text empty after typing.
        QCOMPARE(name->text().isEmpty(), readOnly);
    }

    // Esc closes an open drop-down list first; an editor with changes asks
    // before it closes (No keeps it, Yes closes it), one without closes.
    void escapeClosesTheDropDownThenAsks_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("vehicle") << "car";
        QTest::newRow("company") << "company";
        QTest::newRow("user") << "user";
    }
    void escapeClosesTheDropDownThenAsks()
    {
        QFETCH(QString, window);
        UserListModel users;
        QPointer<QWidget> w;
        if (window == QLatin1String("car"))
            w = new Tfrmcarinfo;
        else if (window == QLatin1String("company"))
            w = new Tfrmcompanyinfo;
        else
            w = new Tfrmuseredit(&users);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Nothing typed: Esc closes at once.
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(w.isNull());
        QVERIFY(fx_.prompts->shown.isEmpty());

        if (window == QLatin1String("car"))
            w = new Tfrmcarinfo;
        else if (window == QLatin1String("company"))
            w = new Tfrmcompanyinfo;
        else
            w = new Tfrmuseredit(&users);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto *name = w->findChild<QLineEdit *>(QStringLiteral("edt1"));
        name->setFocus();
        // Typing marks the editor as changed.
        QTest::keyClicks(name, QStringLiteral("ABC"));
        QComboBox *parent = combo(w, "carksq1");
        parent->setFocus();
        parent->showPopup();
        QTRY_VERIFY(parent->view()->isVisible());
        // Esc goes to whatever has focus while the popup is open, or to the list view if nothing
        // has.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : parent->view(), Qt::Key_Escape);
        QTRY_VERIFY(!parent->view()->isVisible());
        QVERIFY(w);
        QVERIFY(w->isVisible());
        // That Esc only closed the popup: the editor is still open and no question was asked.
        QVERIFY(fx_.prompts->shown.isEmpty());

        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // No to "放弃修改并关闭" keeps the editor and the typed text.
        fx_.prompts->answers.push_back(svc::Answer::No);
        QTest::keyClick(w, Qt::Key_Escape);
        QCOMPARE(fx_.prompts->texts(), QStringList{QStringLiteral("信息已修改，尚未保存，确定要放弃修改并关闭吗？")});
        QVERIFY(w && w->isVisible());
        QCOMPARE(name->text(), QStringLiteral("ABC"));
        // Yes closes and frees it.
        fx_.prompts->answers.push_back(svc::Answer::Yes);
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(w.isNull());
    }

    // Every opening says what it allows: an editor the vehicle list opened
    // as a view only, reused by the tree's double click, is editable again
    // (for the levels that may change vehicles).
    void treeOpeningSetsWhatItAllows_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("editable");
        QTest::newRow("administrator") << 1 << true;
        QTest::newRow("company operator") << 2 << false;
    }
    void treeOpeningSetsWhatItAllows()
    {
        QFETCH(int, level);
        QFETCH(bool, editable);
        fx_.loginAs("admin", "123456", level);
        // The focused vehicle-list row, pointing at vehicle 1.
        RGps row;
        row.VehicleId = QStringLiteral("1");
        const auto openers = recordOpeners(&row);

        // The list's "车辆信息" opens view-only with the tool bar hidden, and becomes `frmcarinfo`.
        QPointer<Tfrmcarinfo> listed = qobject_cast<Tfrmcarinfo *>(openers->Open("DO_ShowCarinfo"));
        QVERIFY(listed);
        QCOMPARE(frmcarinfo.data(), listed.data());
        QVERIFY(listed->toolbar->isHidden());

        // The tree reuses the open editor, and that opening sets what the level allows.
        Tfrmcarinfo *tree = records::OpenCarInfo(QStringLiteral("1"));
        QCOMPARE(tree, listed.data()); // reused
        QSignalSpy loaded(tree, &Tfrmcarinfo::loaded);
        QVERIFY(waitFor(loaded));
        QCOMPARE(!tree->toolbar->isHidden(), editable);
        QCOMPARE(tree->tbxtm2->isEnabled(), editable);
        QSignalSpy saved(tree, &Tfrmcarinfo::saveFinished);
        // Ctrl+S acts as "保存并关闭". It saves only where the tool bar is offered.
        QVERIFY(pressCtrlS(tree)); // "保存并关闭"
        if (editable) {
            QVERIFY(waitFor(saved));
            QVERIFY(saved.first().first().toBool());
            // A successful save closes and frees the reused editor.
            QTRY_VERIFY(listed.isNull());
        } else {
            QTest::qWait(300);
            QVERIFY(saved.isEmpty());
            // The editor that was not saved stays open and is freed here.
            delete tree;
        }

        // The list's opening is a view only again, in a window of its own.
        QPointer<Tfrmcarinfo> again = qobject_cast<Tfrmcarinfo *>(openers->Open("DO_ShowCarinfo"));
        QVERIFY(again);
        QVERIFY(again->toolbar->isHidden());
        delete again;
    }

    // "添加单位" and "添加车辆" open a form for a new record: an open editor
    // showing a company or a vehicle stays as it is, and their own open
    // form for a new record comes forward with what was typed into it.
    void addingOpensAnEmptyForm()
    {
        RGps row; // focused in the vehicle list
        row.VehicleId = QStringLiteral("1");
        const auto openers = recordOpeners(&row);
        // The opener row for "属性", used to open a company by id.
        const TOpenRow *properties = FindOpenRow(QStringLiteral("opencommpaninfoClick"));
        QVERIFY(properties);

        // "属性" on 华运集团, then "添加单位".
        QPointer<Tfrmcompanyinfo> shown =
            qobject_cast<Tfrmcompanyinfo *>(openers->OpenAs(*properties, TWindowKind::CompanyInfo, "1"));
        QVERIFY(shown);
        QSignalSpy loaded(shown.data(), &Tfrmcompanyinfo::loaded);
        QVERIFY(waitFor(loaded));
        QCOMPARE(shown->edt1->text(), QStringLiteral("华运集团"));
        // "添加单位" gets its own editor with no fields and no `fid`.
        QPointer<Tfrmcompanyinfo> added = qobject_cast<Tfrmcompanyinfo *>(openers->Open("updateitem7Click"));
        QVERIFY(added);
        QVERIFY(added != shown);
        QCOMPARE(added->edt1->text(), QString());
        QVERIFY(!added->BuildEnvelope().contains(QStringLiteral("<fid>")));
        QCOMPARE(shown->edt1->text(), QStringLiteral("华运集团"));
        added->edt1->setText(QStringLiteral("新单位"));
        // Opening "添加单位" again brings the same form forward with the typed text.
        QCOMPARE(openers->Open("updateitem7Click"), static_cast<QWidget *>(added.data())); // brought forward as it is
        QCOMPARE(added->edt1->text(), QStringLiteral("新单位"));

        // The tree's double click loads a company into the newest editor:
        // that one is no form for a new company any more.
        Tfrmcompanyinfo *tree = records::OpenCompanyInfo(QStringLiteral("3"));
        QCOMPARE(tree, added.data());
        QSignalSpy treeLoaded(tree, &Tfrmcompanyinfo::loaded);
        QVERIFY(waitFor(treeLoaded));
        // The next "添加单位" therefore opens a new empty editor, and `OpenNewCompany` returns it.
        QPointer<Tfrmcompanyinfo> addedAgain = qobject_cast<Tfrmcompanyinfo *>(openers->Open("updateitem7Click"));
        QVERIFY(addedAgain && addedAgain != tree);
        QCOMPARE(addedAgain->edt1->text(), QString());
        QCOMPARE(records::OpenNewCompany(), addedAgain.data());

        // "添加车辆" after the list's "车辆信息": a new, editable, empty editor.
        QPointer<Tfrmcarinfo> listed = qobject_cast<Tfrmcarinfo *>(openers->Open("DO_ShowCarinfo"));
        QVERIFY(listed);
        QSignalSpy carLoaded(listed.data(), &Tfrmcarinfo::loaded);
        QVERIFY(waitFor(carLoaded));
        // "添加车辆" opens a separate editable editor with no id and no text.
        QPointer<Tfrmcarinfo> newCar = qobject_cast<Tfrmcarinfo *>(openers->Open("updateitem8Click"));
        QVERIFY(newCar && newCar != listed);
        QVERIFY(!newCar->toolbar->isHidden());
        QCOMPARE(newCar->CarId, -1);
        QCOMPARE(newCar->edit("edt1")->text(), QString());

        // Some pointers may share a widget or be null. Deleting a null pointer does nothing.
        for (QPointer<QWidget> p : {QPointer<QWidget>(shown), QPointer<QWidget>(added), QPointer<QWidget>(addedAgain),
                                    QPointer<QWidget>(listed), QPointer<QWidget>(newCar)})
            delete p.data();
    }

    // A new company saved, updated, then deleted in one editor.
    void companySavedTwiceThenDeleted()
    {
        // Heap editor because the delete closes and frees it.
        Tfrmcompanyinfo &w = *new Tfrmcompanyinfo; // deleting closes and frees it
        QPointer<Tfrmcompanyinfo> guard(&w);
        w.edt1->setText(QStringLiteral("新单位"));
        // Index 0 gives parent "1", as the upkeep arguments show.
        w.carksq1->setCurrentIndex(0);
        QSignalSpy saved(&w, &Tfrmcompanyinfo::saveFinished);
        QVERIFY(!w.BuildEnvelope().contains(QStringLiteral("<fid>")));
        w.SaveCompanyInfo();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        const int id = w.CompanyId;
        // The service assigns an id above 8, the highest company id the other tests use.
        QVERIFY(id > 8);
        // `UpdateCompanyNode` arguments: id, parent and name.
        QCOMPARE(fx_.calls.last().args, (QStringList{QString::number(id), "1", "新单位"}));
        // The new company can be chosen as a parent at once.
        QCOMPARE(w.CompanyIds.last(), QString::number(id));

        w.edt2->setText(QStringLiteral("张三"));
        // The second envelope carries the new `fid` and its parent, so it updates the record.
        QVERIFY(w.BuildEnvelope().contains(QStringLiteral("<fid>%1</fid><pid>1</pid>").arg(id)));
        saved.clear();
        w.SaveCompanyInfo();
        QVERIFY(waitFor(saved));
        QCOMPARE(fx_.query(query::Q003, {QString::number(id)}).list(u"CompanyInfo")->childText(u"manager"),
                 QStringLiteral("张三"));

        QSignalSpy deleted(&w, &Tfrmcompanyinfo::deleteFinished);
        w.tbxtm6Click();
        QVERIFY(waitFor(deleted));
        QVERIFY(deleted.first().first().toBool());
        // A successful delete removes the tree node.
        QCOMPARE(fx_.calls.last().op, QStringLiteral("RemoveCompanyNode"));
        // For a deleted company id, Q003 answers with result code "0".
        QCOMPARE(fx_.query(query::Q003, {QString::number(id)}).resultCode(), QStringLiteral("0"));
        QTRY_VERIFY(guard.isNull());
    }

    // Company 2 holds vehicles here, since index 1 in `carksq1` saves vehicles under "2".
    void companyWithVehiclesIsNotDeleted()
    {
        Tfrmcompanyinfo w;
        QSignalSpy loaded(&w, &Tfrmcompanyinfo::loaded);
        w.LoadCompanyInfo("2");
        QVERIFY(waitFor(loaded));
        QSignalSpy deleted(&w, &Tfrmcompanyinfo::deleteFinished);
        w.tbxtm6Click();
        QVERIFY(waitFor(deleted));
        QVERIFY(!deleted.first().first().toBool());
        // The refusal says "不能删除" and no upkeep is called.
        QVERIFY(fx_.prompts->texts().last().contains(QStringLiteral("不能删除")));
        QVERIFY(fx_.calls.isEmpty());
    }

    // Showing an editor loaded while hidden keeps the parent the load chose.
    void companyLoadedBeforeShownKeepsItsParent()
    {
        auto *w = new Tfrmcompanyinfo; // not shown
        QSignalSpy loaded(w, &Tfrmcompanyinfo::loaded);
        w->LoadCompanyInfo("3");
        QVERIFY(waitFor(loaded));
        QCOMPARE(w->edt1->text(), QStringLiteral("华运集团天津分公司"));
        QVERIFY(w->BuildEnvelope().contains(QStringLiteral("<fid>3</fid><pid>1</pid>")));
        w->show();
        // `pid` stays 1 after showing.
        QVERIFY(w->BuildEnvelope().contains(QStringLiteral("<pid>1</pid>")));
        delete w;
    }

    // With level 1 focused, the parent list for company 3 is exactly ids 1, 5, 7 and 8.
    void companyParentsLeaveOutLevelsOfTheFocusedNode()
    {
        fx_.focusedLevel = 1;
        Tfrmcompanyinfo w;
        QSignalSpy loaded(&w, &Tfrmcompanyinfo::loaded);
        w.LoadCompanyInfo("3");
        QVERIFY(waitFor(loaded));
        QCOMPARE(w.CompanyIds, (QStringList{"1", "5", "7", "8"}));
        // Reset so later tests build their parent lists unfiltered.
        fx_.focusedLevel = -1;
    }
};

// Creates the application and runs each private slot in declaration order, calling `init` before
// each test.
QTEST_MAIN(TestEditors)
#include "tst_editors.moc"
