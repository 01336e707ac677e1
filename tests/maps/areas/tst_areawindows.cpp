// The area windows on the main window against the stand-in service: the
// area search over the live rows and its dispatch text, the area-alarm and
// run-limit dialogs reached from drawn rectangles, the drawing purpose
// cleared when a dialog goes or another tool is chosen and kept by the
// search window and the point tool, memo lines sent with CR LF, page points
// checked before they reach a window, the geofence list, editor, route
// table and bindings, and the label editor and list.

#include "common/des.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/loginsession.h"
#include "common/querytemplates.h"
#include "common/serversettings.h"
#include "common/serviceurls.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "maps/areas/areahost.h"
#include "app/wiring.h"
#include "maps/areas/areatools.h"
#include "maps/areas/arealistmodel.h"
#include "maps/areas/frmarea.h"
#include "maps/areas/frmareaalarm.h"
#include "maps/areas/frmareaform.h"
#include "maps/areas/frmmappoint.h"
#include "maps/areas/frmsearch.h"
#include "maps/frmmap.h"
#include "maps/maproute.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "shell/mapcoordinator.h"
#include "widgets/dialogonce.h"
#include "support/columnfit.h"
#include "support/commandfixture.h"
#include "support/fakeservices.h"
#include "support/faultyproxy.h"
#include "support/programfolder.h"
#include "support/standinprocess.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeView>
#include <QTextBrowser>
#include <QDateEdit>
#include <QTimeEdit>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

namespace {

// A map view that records what it is asked to do.
class RecordingMap : public Tfrmmap {
public:
    // Each override appends exactly one string, in call order; tests compare the whole list or
    // only its last entry, so an override that adds two entries or none would shift what those
    // checks see.
    QStringList calls;
    void RectSelectTool() override { calls << u"rect"_qs; }
    void DrawRect() override { calls << u"drawrect"_qs; }
    void DrawCircle() override { calls << u"drawcircle"_qs; }
    void PickPointTool() override { calls << u"pick"_qs; }
    void ShowArea(int type, const QString &points, int id) override
    {
        // Gives "area <type> <points> <id>", e.g. type 2, points
        // "113.1,34.1;113.2,34.3;113.3,34.1;" and id 7 give "area 2
        // 113.1,34.1;113.2,34.3;113.3,34.1; 7".
        calls << u"area %1 %2 %3"_qs.arg(type).arg(points).arg(id);
    }
    void AddLabel(const QString &name, const QString &oldName, double x, double y) override
    {
        // The two-string arg fills %1 and %2 in one pass, so a "%" inside a name is not expanded
        // again; x and y then fill %3 and %4. A new label has an empty old name, which gives
        // "label 三站||113.61|34.71".
        calls << u"label %1|%2|%3|%4"_qs.arg(name, oldName).arg(x).arg(y);
    }
    void DeleteLabel(const QString &name) override { calls << u"unlabel "_qs + name; }
    // shownAreas treats everything recorded after the latest of these entries as what the map
    // currently shows.
    void ClearAreas() override { calls << u"clearareas"_qs; }
};

// A small HTTP server on 127.0.0.1 that records each request's target and
// answers with an empty body.
class CaptureHttp : public QObject {
public:
    // Holds the request target, the second space-separated word of each request line, still
    // percent-encoded; a line with fewer words adds an empty string.
    QStringList targets;

    CaptureHttp()
    {
        // No port is given, so any free port is taken; base() reads back the port that was chosen.
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the loop drains
            // all of them.
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // peek leaves the bytes in the socket, so a header that arrives in several
                    // pieces builds up until the blank line that ends it is present.
                    const QByteArray head = s->peek(s->bytesAvailable());
                    if (!head.contains("\r\n\r\n"))
                        return;
                    s->readAll();
                    targets << QString::fromLatin1(head.left(head.indexOf("\r\n")).split(' ').value(1));
                    // A zero-length body with Connection: close lets the client treat the reply as
                    // complete once the socket closes.
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString base() const { return u"http://127.0.0.1:%1"_qs.arg(server_.serverPort()); }

private:
    QTcpServer server_;
};


// A proxy on 127.0.0.1 in front of the stand-in: it passes each request on
// at once but holds the answers until released, as a server slow to answer
// would. `answered` counts the answers the stand-in has given.
class SlowAnswerProxy : public QObject {
public:
    // Counts upstream answers whose headers and full Content-Length body have arrived, at most
    // once per link, whether or not they have been released to the client yet.
    int answered = 0;

    explicit SlowAnswerProxy(quint16 upstreamPort) : upstreamPort_(upstreamPort)
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = server_.nextPendingConnection())
                pass(client);
        });
    }
    // Links are plain heap structs with no Qt parent, so they are freed here; the sockets they
    // point at are freed through their own parents.
    ~SlowAnswerProxy() override { qDeleteAll(links_); }
    quint16 port() const { return server_.serverPort(); }
    // Every link reads this flag through its pointer, so one call frees all held answers; flush
    // sends what is buffered now, and later answers pass straight through because the flag stays
    // set.
    void release()
    {
        released_ = true;
        for (Link *l : std::as_const(links_))
            l->flush();
    }

private:
    // One client connection and its upstream socket. The two buffers keep bytes not yet written in
    // each direction, and the QPointers turn null when a socket is deleted, so flush skips sockets
    // that are gone.
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> up;
        QByteArray toServer, toClient;
        bool counted = false;
        const bool *released = nullptr;
        void flush()
        {
            // Requests wait in toServer until the upstream socket is connected; the connected
            // handler then flushes whatever the client sent early.
            if (up && up->state() == QAbstractSocket::ConnectedState && !toServer.isEmpty())
                up->write(std::exchange(toServer, {}));
            // Answers to the client are held only by the shared release flag; requests are never
            // held.
            if (*released && client && !toClient.isEmpty())
                client->write(std::exchange(toClient, {}));
        }
    };
    void pass(QTcpSocket *client)
    {
        auto *l = new Link;
        links_.append(l);
        l->client = client;
        l->released = &released_;
        // Parenting the upstream socket to the client means it is deleted together with the client
        // when the client disconnects.
        auto *up = new QTcpSocket(client);
        l->up = up;
        connect(up, &QTcpSocket::connected, this, [l] { l->flush(); });
        connect(client, &QTcpSocket::readyRead, this, [l] {
            l->toServer += l->client->readAll();
            l->flush();
        });
        connect(up, &QTcpSocket::readyRead, this, [this, l] {
            l->toClient += l->up->readAll();
            // An answer is counted only after the whole header block, ending in the blank line, is
            // buffered.
            const qsizetype head = l->toClient.indexOf("\r\n\r\n");
            if (!l->counted && head >= 0) {
                const QByteArray headers = l->toClient.left(head).toLower();
                const qsizetype at = headers.indexOf("content-length:");
                // Headers are lowercased first. For "content-length: 12\r\n", skipping the 15
                // characters of "content-length:" leaves " 12", cut at '\r' and trimmed to 12;
                // with no such header the length is 0.
                const int length = at < 0 ? 0 : headers.mid(at + 15).split('\r').value(0).trimmed().toInt();
                // The header block, the 4 bytes of the blank line and the body must all be
                // present: a header ending at offset 100 with length 12 needs at least 116 bytes.
                if (l->toClient.size() >= head + 4 + length) {
                    // Because of this flag, later bytes on the same link, or a second answer on
                    // it, are never counted.
                    l->counted = true;
                    ++answered;
                }
            }
            l->flush();
        });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        up->connectToHost(QHostAddress::LocalHost, upstreamPort_);
    }

    QTcpServer server_;
    quint16 upstreamPort_;
    bool released_ = false;
    QList<Link *> links_;
};
} // namespace

// One main window serves every test function, and the functions run in declaration order; several
// of them reuse windows an earlier one left open, such as frmsearch, frmarea and frmlablelist, so
// moving or skipping a test can change what the next one finds.
class TestAreaWindows : public QObject {
    Q_OBJECT
    StandInProcess standin_;
    // Kept for the whole run because the service's database file is created inside it.
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<FakePrompts> prompts_;
    std::unique_ptr<Tfrmmain> w_;
    // Owned by the test, not the window; deleted in cleanupTestCase only after the window is gone.
    RecordingMap *map_ = nullptr;
    // Each command line handed to the window's command sink, in the order it was sent.
    QStringList lines_;
    // Terminal ids for which the sink reports failure, so the window behaves as if writing that
    // line failed.
    QSet<QString> failing_;
    // What the window takes as the ticked vehicles. Tests fill it with pointers to local RGps
    // objects and clear it before those objects go out of scope.
    QList<RGps *> ticked_;
    // Runs on each modal dialog right after it opens; it has to close the dialog, or the modal
    // runner waits up to ten seconds for it.
    std::function<void(QDialog *)> dialogScript_;

    // Every row gets speed 12.345, which the search list shows rounded to "12.35".
    RGps *addRow(const QString &tid, const QString &plate, const QString &lon, const QString &lat)
    {
        RGps *r = w_->Store->Row(w_->Store->AppendRow(tid));
        r->PlateNo = plate;
        r->Lon = lon;
        r->Lat = lat;
        r->Speed = 12.345;
        return r;
    }
    // The command lines sent from index `from` onward.
    QStringList sentSince(int from) const { return lines_.mid(from); }
    // Looks the action up on the main window by object name; the tests trigger it at once, so a
    // renamed action makes them fail.
    QAction *action(const char *name) const { return w_->action(QLatin1String(name)); }

private Q_SLOTS:
    void initTestCase()
    {
        prompts_ = std::make_shared<FakePrompts>();
        dir_ = FreshProgramFolder(prompts_);
        QVERIFY(dir_);
        QVERIFY(standin_.start(dir_->filePath(u"standin.sqlite"_qs)));
        w_ = std::make_unique<Tfrmmain>();
        // A user who may run every command.
        w_->ApplyRightCodes(cmdtest::everyCommandCode());
        // The query URL, host and port all point at the local service's HTTP port, so the settings
        // request below and every later query go to it.
        g::QueryUrl = u"http://127.0.0.1:%1/dbserver/QueryServer"_qs.arg(standin_.httpPort);
        g::ServerHost = u"127.0.0.1"_qs;
        g::QueryPort = standin_.httpPort;
        g::LoginUser = u"admin"_qs;
        g::LoginPassword = u"123456"_qs;
        // The user and password go out encrypted as query parameters; a reply that
        // ReadSettingsReply accepts fills the service URLs, which the check on "areasearch"
        // confirms.
        const QString settings = HttpGetText(query::QueryUrlFor(
            g::QueryUrl, QLatin1String(query::Q001), {EncryptHex(g::LoginUser), EncryptHex(g::LoginPassword)}));
        QVERIFY(w_->Session->ReadSettingsReply(settings, false));
        QVERIFY(!GetServerUrl(u"areasearch"_qs).isEmpty());
        WireMainWindow(*w_);
        map_ = new RecordingMap;
        // Putting the recording view in place lets each test see the map calls the windows make.
        w_->Map->CurrentMap = map_;
        // The terminal id is the text between the first space and the first comma: "CS_GPRSMSG
        // T5,abcd" gives "T5,abcd" and then "T5"; the sink reports false for ids in failing_.
        w_->commandSink = [this](const QString &line) {
            lines_ << line;
            return !failing_.contains(line.section(u' ', 1).section(u',', 0, 0));
        };
        w_->tickedVehicles = [this] { return ticked_; };
        // Dialogs are opened without blocking so the script can act on them; the runner then waits
        // until the dialog is hidden, up to ten seconds, and returns its result.
        SetModalRunner([this](QDialog *d) {
            d->open();
            if (dialogScript_)
                dialogScript_(d);
            (void)QTest::qWaitFor([d] { return !d->isVisible(); }, 10000);
            return d->result();
        });
        // Rows: three inside 113.2..113.8 / 34.5..34.7, one on the edge, one
        // without a position.
        addRow(u"T1"_qs, u"豫A00001"_qs, u"113.5"_qs, u"34.6"_qs);
        addRow(u"T2"_qs, u"豫A00002"_qs, u"113.3"_qs, u"34.55"_qs);
        // Longitude 113.2 lies exactly on the west edge of the searched rectangle, and the
        // searches leave this row out.
        addRow(u"T3"_qs, u"豫A00003"_qs, u"113.2"_qs, u"34.6"_qs);
        // An empty longitude keeps this row out of every area search.
        addRow(u"T4"_qs, u"豫A00004"_qs, u""_qs, u"34.6"_qs);
        addRow(u"T5"_qs, u"豫A00005"_qs, u"113.79"_qs, u"34.69"_qs);
    }
    void cleanupTestCase()
    {
        // The window is reset before the map is deleted, so it never holds a pointer to a freed
        // map view while it is torn down.
        SetModalRunner(nullptr);
        w_.reset();
        delete map_;
        svc::setPrompts(nullptr);
    }
    // Clears what each test records and asserts on; the draw purpose goes back to 0 so a purpose
    // left by one test cannot route the next test's rectangles.
    void init()
    {
        prompts_->shown.clear();
        prompts_->answers.clear();
        lines_.clear();
        failing_.clear();
        dialogScript_ = nullptr;
        map_->calls.clear();
        w_->Map->DrawPurpose = 0;
    }

    // The first search test; it creates frmsearch, which later tests call directly.
    void searchNow()
    {
        action("bsSkinSpeedButton9")->trigger();
        QCOMPARE(w_->Map->DrawPurpose, int(maproute::dpAreaSearch));
        QCOMPARE(map_->calls, QStringList{u"rect"_qs});
        // The corners come as east/south then west/north; the search still finds the rows inside.
        w_->Map->MapSelectionHandler(113.8, 34.5, 113.2, 34.7);
        QVERIFY(frmsearch && frmsearch->isVisible());
        QStringList plates;
        for (const auto &r : frmsearch->FoundRows())
            plates << r.PlateNo;
        QCOMPARE(plates, (QStringList{u"豫A00001"_qs, u"豫A00002"_qs, u"豫A00005"_qs}));
        // Row 0, column 4 is T1's speed 12.345 at two decimals; row 2, column 0 is "3", the row's
        // position counted from 1.
        QCOMPARE(frmsearch->CurrentModel()->index(0, 4).data().toString(), u"12.35"_qs);
        QCOMPARE(frmsearch->CurrentModel()->index(2, 0).data().toString(), u"3"_qs);
        // A Baidu rectangle with swapped corners gives the same list; three
        // numbers search the previous rectangle again; a word empties it.
        w_->Map->MapEventHandler(2, u"113.2,34.7;113.8,34.5"_qs);
        QCOMPARE(frmsearch->FoundRows().size(), size_t(3));
        // Only three numbers: the previous rectangle is searched again, so the count stays 3.
        frmsearch->SearchByPoints(u"113.4,34.7;113.9"_qs);
        QCOMPARE(frmsearch->FoundRows().size(), size_t(3));
        // A word where a number should be leaves the list empty.
        frmsearch->SearchByPoints(u"113.4,x;113.9,34.5"_qs);
        QCOMPARE(frmsearch->FoundRows().size(), size_t(0));
        frmsearch->close();
    }

    // Neither closing the search window nor the point tool of "添加标注"
    // changes the purpose: "矩形区域查车" searches the area again.
    void searchPurposeKept_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("search window closed") << u"close"_qs;
        QTest::newRow("添加标注") << u"label"_qs;
    }
    void searchPurposeKept()
    {
        QFETCH(QString, step);
        // Any editor left from earlier is deleted, so the final check that no editor exists means
        // this test opened none.
        delete frmareaForm.data();
        action("bsSkinSpeedButton9")->trigger();
        w_->Map->MapSelectionHandler(113.2, 34.7, 113.8, 34.5);
        QVERIFY(frmsearch && frmsearch->isVisible());
        QCOMPARE(frmsearch->FoundRows().size(), size_t(3));
        if (step == u"close"_qs) {
            frmsearch->btn2Click();
            QVERIFY(!frmsearch->isVisible());
        } else {
            // The point tool; the map records "pick" and the search purpose stays as it was.
            action("btn8")->trigger();
            QCOMPARE(map_->calls.last(), u"pick"_qs);
        }
        QCOMPARE(w_->Map->DrawPurpose, int(maproute::dpAreaSearch));

        action("N43")->trigger();
        QCOMPARE(map_->calls.last(), u"rect"_qs);
        // The new rectangle spans 113.4 to 113.6, which holds only T1.
        w_->Map->MapEventHandler(2, u"113.4,34.7;113.6,34.5"_qs);
        QVERIFY(frmsearch->isVisible());
        QCOMPARE(frmsearch->FoundRows().size(), size_t(1));
        QCOMPARE(frmsearch->FoundRows().front().PlateNo, u"豫A00001"_qs);
        QVERIFY(!frmareaForm);
        frmsearch->close();
    }

    void dispatchText()
    {
        // Reuses the search window from earlier tests; the rectangle finds T1, T2 and T5.
        frmsearch->SearchByRect(113.2, 34.7, 113.8, 34.5);
        frmsearch->show();
        frmsearch->btn1Click();
        // An empty memo is refused with a prompt: nothing is sent and the window stays open.
        QCOMPARE(prompts_->texts(), QStringList{u"请输入短信内容！"_qs});
        QVERIFY(lines_.isEmpty());
        QVERIFY(frmsearch->isVisible());

        // The surrounding spaces are trimmed before encryption, as the expected lines show.
        frmsearch->mmo1->setPlainText(u"  请回队  "_qs);
        // Unticking row 1 (T2) leaves T1 and T5 to be sent.
        frmsearch->CurrentModel()->SetChecked(1, false);
        // T5's line is still sent but reported as failed, so only T1's success reaches the log.
        failing_ = {u"T5"_qs};
        const int logBefore = w_->mmoinfo->toPlainText().count(u"调度短信发送成功"_qs);
        frmsearch->btn1Click();
        const QString hex = EncryptHex(u"请回队"_qs);
        QCOMPARE(lines_, (QStringList{u"CS_GPRSMSG T1,"_qs + hex, u"CS_GPRSMSG T5,"_qs + hex}));
        // Only the written line is logged.
        QCOMPARE(w_->mmoinfo->toPlainText().count(u"调度短信发送成功"_qs), logBefore + 1);
        QVERIFY(!frmsearch->isVisible());
    }

    void pastPeriod()
    {
        // A wide rectangle, so the past search has rows to look through.
        frmsearch->SearchByRect(100, 20, 130, 45);
        const QDateTime now = QDateTime::currentDateTime();
        // A start eleven days back is refused with a prompt.
        frmsearch->dtp1->setDate(now.date().addDays(-11));
        frmsearch->dtp3->setDate(now.date());
        frmsearch->btn3Click();
        QCOMPARE(prompts_->texts(), QStringList{u"抱歉！最多可查询十天数据！"_qs});
        frmsearch->dtp1->setDate(now.date().addDays(-1));
        frmsearch->dtp2->setTime(QTime(0, 0));
        frmsearch->dtp4->setTime(QTime(23, 59));
        // Recording starts before the click so a quick answer is not missed.
        QSignalSpy done(frmsearch.data(), &Tfrmsearch::pastSearchDone);
        frmsearch->btn3Click();
        // While the past search runs the button reads "请等待" and is disabled; both come back once
        // pastSearchDone fires.
        QCOMPARE(frmsearch->btn3->text(), u"请等待"_qs);
        QVERIFY(!frmsearch->btn3->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 15000);
        QCOMPARE(frmsearch->btn3->text(), u"查询"_qs);
        QVERIFY(frmsearch->btn3->isEnabled());
    }

    // The end time sent is the moment the window was made, to the second;
    // the start is that day at midnight.
    void pastPeriodFromCreation()
    {
        auto clock = std::make_shared<FakeClock>();
        clock->t = QDateTime(QDate(2026, 12, 14), QTime(9, 41, 37, 250));
        // The fake clock is set only while the window is built and is removed right after, so the
        // end time must come from construction; the 250 ms are dropped from it.
        svc::setClock(clock);
        CaptureHttp http;
        const ServerSettingsList settings = g::ServerSettings;
        // The "%s" slots of the areasearch URL point at the capture server; the saved settings are
        // put back once the answer has come.
        g::ServerSettings.add(u"areasearch"_qs,
                              http.base() + u"/areasearch?u=%s&p=%s&st=%s&et=%s&a=%s&b=%s&c=%s&d=%s"_qs);
        Tfrmsearch w;
        svc::setClock(nullptr);
        QSignalSpy done(&w, &Tfrmsearch::pastSearchDone);
        w.btn3Click();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 15000);
        g::ServerSettings = settings;
        QCOMPARE(http.targets.size(), 1);
        // Percent-decoding turns the spaces in the sent times back into the literal text the check
        // expects.
        const QString target = QUrl::fromPercentEncoding(http.targets.at(0).toLatin1());
        QVERIFY2(target.contains(u"&st=2026-12-14 00:00:00&et=2026-12-14 09:41:37&"_qs), qPrintable(target));
    }

    // The search's lists show a plate and a company's full name whole,
    // whatever the type.
    void searchListsShowVehiclesWhole_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::addColumn<bool>("past");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        // Each case runs at 9 and 16 points. The company column is 3 in the current-rows list and
        // 2 in the past list.
        for (const qreal points : {9.0, 16.0}) {
            QTest::addRow("now plate %g pt", points) << points << false << 1 << u"粤B12345挂"_qs;
            QTest::addRow("now company %g pt", points) << points << false << 3 << u"西部运输有限公司第三分公司"_qs;
            QTest::addRow("past plate %g pt", points) << points << true << 1 << u"粤B12345挂"_qs;
            QTest::addRow("past company %g pt", points) << points << true << 2 << u"西部运输有限公司第三分公司"_qs;
        }
    }
    void searchListsShowVehiclesWhole()
    {
        QFETCH(qreal, points);
        QFETCH(bool, past);
        QFETCH(int, column);
        QFETCH(QString, text);
        // ScopedAppFontSize applies the font size for this scope. ColumnCuts gives empty text when
        // the column shows the text whole, and otherwise its text becomes the failure message.
        const ScopedAppFontSize font(points);
        Tfrmsearch w;
        const QString cut = ColumnCuts(past ? w.carlist2 : w.carlist1, column, text);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
    }

    // Lines of a memo go out joined by CR LF.
    void memoLinesSentWithCrLf_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("dispatch text") << u"search"_qs;
        QTest::newRow("run-limit reminders") << u"runlimit"_qs;
    }
    void memoLinesSentWithCrLf()
    {
        QFETCH(QString, window);
        // On the search path the lines go to the found rows; the ticked vehicle serves the
        // run-limit path.
        RGps a;
        a.TerminalId = u"T1"_qs;
        ticked_ = {&a};
        QString expected;
        if (window == u"search"_qs) {
            frmsearch->SearchByRect(113.4, 34.7, 113.6, 34.5);
            // The trailing newline is dropped and the inner newline becomes CR LF before
            // encryption.
            frmsearch->mmo1->setPlainText(u"请回队\n注意安全\n"_qs);
            frmsearch->btn1Click();
            expected = u"CS_GPRSMSG T1,"_qs + EncryptHex(u"请回队\r\n注意安全"_qs);
        } else {
            action("norunMenu")->trigger();
            QVERIFY(frmsetruncar);
            // The rectangle is typed in instead of drawn; both reminder memos keep their own
            // texts, which contain line breaks, and the expected line shows each of them sent with
            // CR LF.
            frmsetruncar->Edit1->setText(u"113.5,34.75,113.75,34.5"_qs);
            frmsetruncar->BitBtn1Click();
            expected = u"CS_SETRUNLIMIT T1,113.5,34.75,113.75,34.5,"_qs
                       + EncryptHex(u"根据交通部关于行驶400公里以上的客运车辆需\r\n进驿站休息停运"_qs)
                       + u",02:00,05:00,"_qs
                       + EncryptHex(u"根据交通部关于行驶400公里以上的客运车辆需\r\n"
                                    "进驿站休息停运和凌晨两点至五点客运车辆不\r\n准营运。"_qs);
        }
        // Cleared before `a` goes out of scope.
        ticked_.clear();
        QCOMPARE(lines_, QStringList{expected});
    }

    void areaAlarmDialog()
    {
        action("bsSkinSpeedButton14")->trigger();
        QVERIFY(frmareaalarm && frmareaalarm->isVisible());
        // Outside cancel mode a rectangle is needed.
        frmareaalarm->Button1Click();
        QCOMPARE(prompts_->texts(), QStringList{u"请在地图上绘制区域！"_qs});
        QVERIFY(lines_.isEmpty());

        // Hides the dialog, starts the rectangle tool and sets the alarm purpose; the drawn
        // rectangle brings the dialog back with its corners in Edit2 in the order they were given.
        frmareaalarm->Button3Click();
        QCOMPARE(w_->Map->DrawPurpose, int(maproute::dpAreaAlarm));
        QCOMPARE(map_->calls, QStringList{u"rect"_qs});
        QVERIFY(!frmareaalarm->isVisible());
        w_->Map->MapSelectionHandler(113.5, 34.75, 113.75, 34.5);
        QVERIFY(frmareaalarm->isVisible());
        QCOMPARE(frmareaalarm->Edit2->text(), u"113.5,34.75,113.75,34.5"_qs);
        RGps a, b;
        a.TerminalId = u"T1"_qs;
        b.TerminalId = u"T2"_qs;
        ticked_ = {&a, &b};
        // The expected lines take 5, "I", the rectangle and 45 from these fields, one line for
        // each ticked vehicle, ending in ",sp".
        frmareaalarm->SpinEdit1->setValue(5);
        frmareaalarm->RadioButton3->setChecked(true);
        frmareaalarm->Edit1->setText(u"45"_qs);
        QPointer<Tfrmareaalarm> dlg = frmareaalarm.data();
        dlg->Button1Click();
        QCOMPARE(lines_, (QStringList{u"CS_SETAREA T1,5,I,113.5,34.75,113.75,34.5,45,sp"_qs,
                                      u"CS_SETAREA T2,5,I,113.5,34.75,113.75,34.5,45,sp"_qs}));
        // After sending, the dialog frees itself later, which clears the QPointer.
        QTRY_VERIFY(!dlg);   // freed

        // A new dialog starts empty; cancel mode sends zeros; a bad trigger is 30.
        lines_.clear();
        ticked_ = {&a};
        // setareamenu opens a fresh dialog with Edit2 empty.
        action("setareamenu")->trigger();
        QCOMPARE(frmareaalarm->Edit2->text(), QString());
        // In cancel mode the rectangle is not needed: the line carries "D", zero corners and a
        // zero count, and the trigger "abc" falls back to 30.
        frmareaalarm->RadioButton1->setChecked(true);
        frmareaalarm->Edit1->setText(u"abc"_qs);
        frmareaalarm->Button1Click();
        QCOMPARE(lines_, QStringList{u"CS_SETAREA T1,0,D,0,0,0,0,30,sp"_qs});
        ticked_.clear();
    }

    void drawPurposeCleared()
    {
        // Closing the dialog that waits for a rectangle: a later rectangle
        // opens nothing.
        action("bsSkinSpeedButton14")->trigger();
        QPointer<Tfrmareaalarm> dlg = frmareaalarm.data();
        dlg->Button3Click();
        QCOMPARE(w_->Map->DrawPurpose, int(maproute::dpAreaAlarm));
        // Shown and then closed, so the close happens from the visible state; closing clears the
        // purpose and the dialog frees itself.
        dlg->show();
        dlg->close();
        QCOMPARE(w_->Map->DrawPurpose, 0);
        QTRY_VERIFY(!dlg);
        w_->Map->MapSelectionHandler(113.5, 34.75, 113.75, 34.5);
        // With the purpose cleared, a rectangle opens no alarm dialog.
        QVERIFY(!frmareaalarm);

        // Another tool chosen: the geofence list's drawing replaces the purpose,
        // so a rectangle shape goes to the geofence editor, not the dialog.
        action("bsSkinSpeedButton14")->trigger();
        frmareaalarm->Button3Click();
        action("btn5")->trigger();
        // tbxtm1 starts rectangle drawing for the geofence editor, replacing the alarm purpose.
        frmarea->tbxtm1Click();
        QCOMPARE(w_->Map->DrawPurpose, int(maproute::dpAreaEditor2));
        QVERIFY(map_->calls.contains(u"drawrect"_qs));
        // The shape goes to a new geofence editor with the point string as it arrived.
        w_->Map->MapEventHandler(2, u"113.2,34.7;113.8,34.5"_qs);
        QVERIFY(frmareaForm && frmareaForm->isVisible());
        QCOMPARE(frmareaForm->Points, u"113.2,34.7;113.8,34.5"_qs);
        // The alarm dialog still exists, hidden, untouched by the drawing.
        QVERIFY(frmareaalarm && !frmareaalarm->isVisible());
        frmareaalarm->close();
        frmareaForm->close();
        // Closing the editor also sets the purpose back to 0.
        QCOMPARE(w_->Map->DrawPurpose, 0);
    }

    void runLimitDialog()
    {
        QAction *open = action("norunMenu");
        QVERIFY(open);
        open->trigger();
        QVERIFY(frmsetruncar && frmsetruncar->isVisible());
        // Starts the rectangle tool with the run-limit purpose and hides the dialog until a
        // rectangle is drawn.
        frmsetruncar->Button1Click();
        QCOMPARE(w_->Map->DrawPurpose, int(maproute::dpRunLimit));
        QVERIFY(!frmsetruncar->isVisible());
        w_->Map->MapSelectionHandler(113.5, 34.75, 113.75, 34.5);
        QVERIFY(frmsetruncar->isVisible());
        QCOMPARE(frmsetruncar->Edit1->text(), u"113.5,34.75,113.75,34.5"_qs);
        RGps a;
        a.TerminalId = u"T1"_qs;
        ticked_ = {&a};
        frmsetruncar->BitBtn1Click();
        QCOMPARE(lines_.size(), 1);
        QVERIFY(lines_.at(0).startsWith(u"CS_SETRUNLIMIT T1,113.5,34.75,113.75,34.5,"_qs));
        QVERIFY(lines_.at(0).contains(u",02:00,05:00,"_qs));
        // Hidden and kept with its texts; its purpose ended with it.
        QVERIFY(frmsetruncar && !frmsetruncar->isVisible());
        QCOMPARE(w_->Map->DrawPurpose, 0);
        ticked_.clear();
    }

    void malformedPagePoints_data()
    {
        QTest::addColumn<quint8>("kind");
        QTest::addColumn<QString>("data");
        // Kind 7 is a polygon, 8 a route, 9 a circle given as "radius;lon,lat", and 0 a point.
        QTest::newRow("polygon with a word") << quint8(7) << u"113.1,34.1;113.2,x;113.3,34.2;"_qs;
        // A longitude of 413.2 is out of range.
        QTest::newRow("route out of range") << quint8(8) << u"113.1,34.1;413.2,34.2;"_qs;
        QTest::newRow("circle, negative radius") << quint8(9) << u"-5;113.1,34.1"_qs;
        QTest::newRow("point, one number") << quint8(0) << u"113.1"_qs;
    }
    void malformedPagePoints()
    {
        QFETCH(quint8, kind);
        QFETCH(QString, data);
        // Deleted first, so the check after the event shows that this event opened no editor.
        delete frmareaForm.data();
        w_->Map->MapEventHandler(kind, data);
        QVERIFY(!frmareaForm);
        QVERIFY(!frmmappoint);
        // Rejected points are reported in the status panel and no window opens.
        QVERIFY(w_->StatusPanel0->text().contains(u"坐标无效"_qs));
    }

    void geofenceSaveListBind()
    {
        // A polygon drawn on the map opens a new editor.
        delete frmareaForm.data();
        w_->Map->MapEventHandler(7, u"113.1,34.1;113.2,34.3;113.3,34.1;"_qs);
        QVERIFY(frmareaForm);
        TfrmareaForm *f = frmareaForm;
        // A polygon gives type 2; an id of 0 means the geofence has not been stored yet.
        QCOMPARE(f->AreaType, 2);
        QCOMPARE(f->AreaId, 0);
        f->Button1Click();
        QCOMPARE(prompts_->texts(), QStringList{u"请输入区域名称！"_qs});
        // The spaces and angle brackets are kept in the editor, while the listed row has the name
        // trimmed.
        f->Edit1->setText(u" 北区<货场> "_qs);
        f->RadioButton[3]->setChecked(true);
        // The times are stored as six zeros followed by hhmmss: 8:00 gives "000000080000" and
        // 18:00 gives "000000180000".
        f->cxTimeEdit1->setTime(QTime(8, 0));
        f->cxTimeEdit2->setTime(QTime(18, 0));
        QSignalSpy saved(f, &TfrmareaForm::saveDone);
        // The list is opened before saving so the reload that follows the save fills it.
        action("btn5")->trigger();   // the list reloads after a save
        f->Button1Click();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 15000);
        QCOMPARE(saved.at(0).at(0).toBool(), true);
        // The save gives the editor the server's id; a second save from the same editor has to
        // keep it.
        const int id = f->AreaId;
        QVERIFY(id > 100);
        // Saved again from the same window: the same geofence.
        f->Edit4->setText(u"备注"_qs);
        f->Button1Click();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 2, 15000);
        QCOMPARE(f->AreaId, id);

        // Three rows from before plus the new geofence, which comes last.
        QTRY_VERIFY_WITH_TIMEOUT(frmarea->Rows().size() == 4, 15000);
        const areas::RArea &row = frmarea->Rows().last();
        QCOMPARE(row.AreaName, u"北区<货场>"_qs);
        QCOMPARE(row.StartTime, u"000000080000"_qs);
        QCOMPARE(row.EndTime, u"000000180000"_qs);
        QCOMPARE(row.Remark, u"备注"_qs);
        // Column 2 shows the type as text; type 2 shows as "多边形区域".
        QCOMPARE(frmarea->Model()->index(3, 2).data().toString(), u"多边形区域"_qs);

        // A refused save says the server's reason and keeps what was typed.
        f->Points = u"1,1;"_qs;
        f->Button1Click();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 3, 15000);
        QCOMPARE(saved.at(2).at(0).toBool(), false);
        QCOMPARE(prompts_->texts().last(), u"区域坐标错误"_qs);
        QVERIFY(f->isVisible());
        QCOMPARE(f->Edit1->text(), u" 北区<货场> "_qs);

        // Editing the row fills the editor back.
        frmarea->gpsalarmlistview->setCurrentIndex(frmarea->Model()->index(3, 0));
        frmarea->TBXItem1Click();
        QVERIFY(frmareaForm->cxDateEdit1->isEmpty());
        QCOMPARE(frmareaForm->cxTimeEdit1->time(), QTime(8, 0));
        QCOMPARE(frmareaForm->AlarmSwitches(), int(areas::AlarmInPlatform));
        // Button3 draws the geofence on the map with its type, points and id.
        frmareaForm->Button3Click();
        QCOMPARE(map_->calls.last(), u"area 2 113.1,34.1;113.2,34.3;113.3,34.1; %1"_qs.arg(id));

        // Bindings: the ticked geofences to the ticked vehicles.
        RGps a, b;
        a.TerminalId = u"T1"_qs;
        b.TerminalId = u"T2"_qs;
        ticked_ = {&a, &b};
        lines_.clear();
        // With no geofence ticked the question is still asked, but nothing is sent.
        frmarea->TBXItem13Click();   // nothing ticked: asked, nothing sent
        QVERIFY(lines_.isEmpty());
        QCOMPARE(prompts_->texts().last(), u"你是否确认对车辆列表选中车辆并且设置为你选择区域吗？"_qs);
        frmarea->Model()->SetChecked(0, true);
        frmarea->Model()->SetChecked(3, true);
        // Each id is followed by ";", e.g. "5;123;".
        const QString ids = u"%1;%2;"_qs.arg(frmarea->Rows().at(0).AreaId).arg(id);
        // TBXItem13 sends mode 0 and TBXItem5 mode 3, each with the ticked ids, one line per
        // ticked vehicle.
        frmarea->TBXItem13Click();
        frmarea->TBXItem5Click();
        // This No answers one of the two TBXItem4 calls, which then sends nothing; the other sends
        // mode 3 with no ids.
        prompts_->answers = {svc::Answer::No};
        frmarea->TBXItem4Click();
        frmarea->TBXItem4Click();
        QCOMPARE(lines_, (QStringList{u"CS_SETAREAS T1,0,"_qs + ids, u"CS_SETAREAS T2,0,"_qs + ids,
                                      u"CS_SETAREAS T1,3,"_qs + ids, u"CS_SETAREAS T2,3,"_qs + ids,
                                      u"CS_SETAREAS T1,3"_qs, u"CS_SETAREAS T2,3"_qs}));

        // Deleting asks, removes the row, takes it off the ticked vehicles.
        lines_.clear();
        frmarea->show();
        frmarea->gpsalarmlistview->setCurrentIndex(frmarea->Model()->index(3, 0));
        QSignalSpy deleted(frmarea.data(), &Tfrmarea::deleteDone);
        // The delete asks first, drops the row, sends each ticked vehicle a mode-3 line with the
        // deleted id, and leaves the list hidden.
        frmarea->tbxtm6Click();
        QTRY_COMPARE_WITH_TIMEOUT(deleted.size(), 1, 15000);
        QVERIFY(deleted.at(0).at(0).toBool());
        QCOMPARE(frmarea->Rows().size(), 3);
        QCOMPARE(lines_, (QStringList{u"CS_SETAREAS T1,3,%1"_qs.arg(id), u"CS_SETAREAS T2,3,%1"_qs.arg(id)}));
        QVERIFY(!frmarea->isVisible());
        ticked_.clear();
    }

    // A geofence save waiting for its answer is the login session's, as a
    // record save is: 切换用户 and quitting ask first, and an answer that
    // comes once the session has ended is written to the log and only lets
    // the editor go on.
    void geofenceSaveWaitsWithTheSession()
    {
        delete frmareaForm.data();
        w_->Map->MapEventHandler(7, u"113.4,34.4;113.5,34.6;113.6,34.4;"_qs);
        QPointer<TfrmareaForm> f = frmareaForm.data();
        QVERIFY(f);
        f->Edit1->setText(u"等待区"_qs);
        f->RadioButton[3]->setChecked(true);
        // Hold keeps requests that match "/updata" unanswered until release, so the save stays
        // waiting.
        FaultyProxy proxy(quint16(standin_.httpPort));
        proxy.match = "/updata";
        proxy.fault = FaultyProxy::Fault::Hold;
        const ServerSettingsList settings = g::ServerSettings;
        QUrl updata(GetServerUrl(u"updata"_qs));
        updata.setPort(proxy.port());
        // Only the update service goes through the proxy. The settings are put back right after
        // the click, since the request already went out to the proxy's port.
        g::ServerSettings.add(u"updata"_qs, updata.toString());
        f->Button1Click();
        g::ServerSettings = settings;
        QCOMPARE(prompts_->texts(), QStringList());
        QTRY_COMPARE(proxy.held(), 1);
        // The save counts as a waiting post of the session while its answer is held.
        QCOMPARE(session::WaitingPosts(), 1);

        // No refuses switching user and Cancel refuses quitting, so close() returns false; each
        // question names the unanswered save.
        prompts_->answers = {svc::Answer::No, svc::Answer::Cancel};
        w_->Session->sptbxtm22Click();
        QVERIFY(!w_->close());
        QCOMPARE(prompts_->texts(), (QStringList{u"还有信息正在保存，尚未得到服务器的答复，确定要切换用户吗？"_qs,
                                                 u"还有信息正在保存，尚未得到服务器的答复，确定退出系统吗？"_qs}));

        prompts_->shown.clear();
        // The session ends before the held answer comes; that answer is only logged at info level
        // and re-enables Button1, with no prompt and no post left waiting.
        session::End();
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"登录会话已结束，不再处理的答复：围栏“等待区”"_qs));
        proxy.release();
        QTRY_VERIFY_WITH_TIMEOUT(f->Button1->isEnabled(), 15000);
        QCOMPARE(prompts_->texts(), QStringList());
        QCOMPARE(session::WaitingPosts(), 0);
        f->close();
    }

    // What the map shows after its latest "clearareas".
    QStringList shownAreas() const
    {
        // With no "clearareas" recorded yet, lastIndexOf gives -1 and the result is empty.
        const qsizetype from = map_->calls.lastIndexOf(u"clearareas"_qs);
        return from < 0 ? QStringList() : map_->calls.mid(from + 1);
    }
    // A polygon geofence saved from the editor; its drawing on the map.
    QString saveArea(const QString &name, int *id)
    {
        delete frmareaForm.data();
        w_->Map->MapEventHandler(7, u"113.4,34.4;113.5,34.6;113.6,34.4;"_qs);
        TfrmareaForm *f = frmareaForm;
        if (!f)
            return {};
        f->Edit1->setText(name);
        f->RadioButton[3]->setChecked(true);
        QSignalSpy saved(f, &TfrmareaForm::saveDone);
        f->Button1Click();
        if (!QTest::qWaitFor([&] { return saved.size() == 1; }, 15000) || !saved.at(0).at(0).toBool())
            return {};
        *id = f->AreaId;
        return u"area 2 113.4,34.4;113.5,34.6;113.6,34.4; %1"_qs.arg(f->AreaId);
    }
    // Deletes the geofence from the list window; true when the server took
    // it. `listed` runs once the list shows it, before the delete is sent.
    bool deleteArea(int id, const std::function<void()> &listed = {})
    {
        action("btn5")->trigger();
        // Waits until the list's last row is this id, so it relies on the geofence being listed
        // last.
        if (!QTest::qWaitFor([&] { return frmarea && !frmarea->Rows().isEmpty() && frmarea->Rows().last().AreaId == id; },
                             15000))
            return false;
        // Runs before the delete, so a fault set here reaches only the requests that follow it,
        // such as the list reload after the delete.
        if (listed)
            listed();
        frmarea->gpsalarmlistview->setCurrentIndex(frmarea->Model()->index(frmarea->Rows().size() - 1, 0));
        QSignalSpy deleted(frmarea.data(), &Tfrmarea::deleteDone);
        frmarea->tbxtm6Click();
        return QTest::qWaitFor([&] { return deleted.size() == 1; }, 15000) && deleted.at(0).at(0).toBool();
    }

    void storedAreasRedrawnAfterSaveAndDelete()
    {
        // A map that shows the stored geofences draws the list again after
        // a save and after a delete, as a page loaded afterwards would.
        QSignalSpy loaded(w_.get(), &Tfrmmain::mapAreasLoaded);
        map_->calls.clear();
        // The first load draws without a "clearareas" entry.
        w_->Map->LoadAreasToMap();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 15000);
        QVERIFY(!map_->calls.contains(u"clearareas"_qs));

        int id = 0;
        const QString drawn = saveArea(u"重画区"_qs, &id);
        QVERIFY(!drawn.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 15000);
        // After the save the list is read again and drawn after a "clearareas", and it includes
        // the new polygon.
        QVERIFY2(shownAreas().contains(drawn), qPrintable(map_->calls.join(u'\n')));
        const qsizetype before = shownAreas().size();

        QVERIFY(deleteArea(id));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 3, 15000);
        QVERIFY(!shownAreas().contains(drawn));
        QCOMPARE(shownAreas().size(), before - 1);
    }

    // The list after a delete answers with nothing: the map is emptied. The
    // list request fails: the operator is told and the map stays as it was.
    void storedAreasAfterAnEmptyOrFailedList()
    {
        FaultyProxy proxy(standin_.httpPort);
        const QString queryUrl = g::QueryUrl;
        // Queries go through the proxy; the scope guard puts the URL back on every way out, a
        // failed check included.
        g::QueryUrl = u"http://127.0.0.1:%1/dbserver/QueryServer"_qs.arg(proxy.port());
        const auto restore = qScopeGuard([queryUrl] { g::QueryUrl = queryUrl; });
        QSignalSpy loaded(w_.get(), &Tfrmmain::mapAreasLoaded);
        w_->Map->LoadAreasToMap();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 15000);

        int id = 0;
        QString drawn = saveArea(u"空表区"_qs, &id);
        QTRY_VERIFY_WITH_TIMEOUT(!drawn.isEmpty() && shownAreas().contains(drawn), 15000);
        // Only requests whose URL contains this text are faulted.
        proxy.match = "QueryNum=Q022";
        QVERIFY(deleteArea(id, [&] {
            proxy.fault = FaultyProxy::Fault::EmptyAnswer;
            map_->calls.clear();
        }));
        // An empty list answer clears the map and draws nothing.
        QTRY_VERIFY_WITH_TIMEOUT(map_->calls.contains(u"clearareas"_qs), 15000);
        QCOMPARE(shownAreas(), QStringList());

        proxy.fault = FaultyProxy::Fault::None;
        drawn = saveArea(u"失败区"_qs, &id);
        QTRY_VERIFY_WITH_TIMEOUT(!drawn.isEmpty() && shownAreas().contains(drawn), 15000);
        QStringList before;
        QVERIFY(deleteArea(id, [&] {
            // A failed list request leaves the map calls as they were and writes the failure to
            // the log.
            proxy.fault = FaultyProxy::Fault::ServerError;
            before = map_->calls;
        }));
        QTRY_VERIFY_WITH_TIMEOUT(w_->mmoinfo->toPlainText().contains(u"读取围栏列表失败，地图上的围栏未更新"_qs), 15000);
        QCOMPARE(map_->calls, before);
        QVERIFY(shownAreas().contains(drawn));
    }

    void routeSegments()
    {
        // Reuses an editor if one is open; otherwise one is created just for the route table.
        if (!frmareaForm)
            frmareaForm = new TfrmareaForm;
        frmareaForm->AreaType = 3;
        // Three points with a final ";" give four table rows, the last of them empty.
        frmareaForm->Points = u"113.1,34.1;113.2,34.2;113.3,34.3;"_qs;
        frmareaForm->GdSpeed = QString();
        frmareaForm->Button4Click();
        QVERIFY(frmptspeed);
        QTableWidget *grid = frmptspeed->AdvStringGrid1;
        QCOMPARE(grid->rowCount(), 4);
        QVERIFY(!grid->item(3, 0));   // the empty entry after the final ";"
        grid->setCurrentCell(1, 0);
        // Tfrmpline is the dialog the table opens for the current row; the script fills it and
        // accepts it.
        dialogScript_ = [](QDialog *d) {
            auto *p = static_cast<Tfrmpline *>(d);
            p->CheckBox1->setChecked(true);
            p->CheckBox2->setChecked(true);
            p->Edit3->setText(u"600"_qs);
            p->Edit4->setText(u"60"_qs);
            p->Edit5->setText(u"80"_qs);
            p->Edit6->setText(u"10"_qs);
            p->BitBtn1->click();
        };
        frmptspeed->Button1Click();
        // The summary of row 1, built from the two checkboxes and the four numbers.
        QCOMPARE(grid->item(1, 1)->text(), u"行驶:开;限速:开;过长:600秒;不足:60秒;限速:80;持续时间:10秒"_qs);
        QPointer<Tfrmptspeed> table = frmptspeed.data();
        table->BitBtn1Click();
        // One entry per table row, each followed by ";": only row 1 has "3,600,60,80,10", so the
        // text is ";3,600,60,80,10;;;".
        QCOMPARE(frmareaForm->GdSpeed, u";3,600,60,80,10;;;"_qs);
        // The table frees itself after BitBtn1.
        QTRY_VERIFY(!table);
        // Reopened: the segment reads back.
        frmareaForm->Button4Click();
        // Column 2 holds the stored entry that the summary was built from.
        QCOMPARE(frmptspeed->AdvStringGrid1->item(1, 2)->text(), u"3,600,60,80,10"_qs);
        frmptspeed->close();
    }

    void labels()
    {
        // A point picked on the map opens the editor; a name of blanks is refused.
        action("btn8")->trigger();
        QCOMPARE(map_->calls, QStringList{u"pick"_qs});
        QStringList seen;
        // The script records the point the editor shows and whether it stays open after a blank
        // name, then saves the name with its spaces.
        dialogScript_ = [&seen](QDialog *d) {
            auto *p = static_cast<Tfrmmappoint *>(d);
            seen << p->edt2->text();
            p->edt1->setText(u"   "_qs);
            p->btn1->click();
            seen << (p->isVisible() ? u"open"_qs : u"closed"_qs);
            p->edt1->setText(u" 站<一> "_qs);
            p->btn1->click();
        };
        w_->Map->MapEventHandler(0, u"113.65,34.76"_qs);
        QCOMPARE(seen, (QStringList{u"113.65,34.76"_qs, u"open"_qs}));
        QVERIFY(prompts_->texts().contains(u"标注名称不能为空"_qs));
        QVERIFY(prompts_->texts().contains(u"信息保存成功"_qs));
        // The name is stored as typed, spaces included, and a new label has an empty old name.
        QCOMPARE(map_->calls.last(), u"label  站<一> ||113.65|34.76"_qs);
        // The editor frees itself after a successful save.
        QVERIFY(!frmmappoint);

        action("N84")->trigger();
        QVERIFY(frmlablelist && frmlablelist->isVisible());
        QSignalSpy loaded(frmlablelist.data(), &Tfrmlablelist::loaded);
        // btn3 loads the server's label list; the name comes back untrimmed.
        frmlablelist->btn3Click();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 15000);
        QCOMPARE(frmlablelist->Rows().size(), 1);
        QCOMPARE(frmlablelist->Rows().at(0).FName, u" 站<一> "_qs);

        // Renamed from the list: the old marker goes, the row follows.
        frmlablelist->virmaplable->setCurrentIndex(frmlablelist->Model()->index(0, 0));
        dialogScript_ = [](QDialog *d) {
            auto *p = static_cast<Tfrmmappoint *>(d);
            p->edt1->setText(u"二站"_qs);
            p->btn1->click();
        };
        // btn2 opens the editor for the selected row; the map gets the new name together with the
        // old one so the old marker is replaced.
        frmlablelist->btn2Click();
        QCOMPARE(frmlablelist->Rows().at(0).FName, u"二站"_qs);
        QCOMPARE(map_->calls.last(), u"label 二站| 站<一> |113.65|34.76"_qs);

        QSignalSpy deleted(frmlablelist.data(), &Tfrmlablelist::deleteDone);
        // btn1 deletes the selected label; its row goes and its marker leaves the map.
        frmlablelist->btn1Click();
        QTRY_COMPARE_WITH_TIMEOUT(deleted.size(), 1, 15000);
        QVERIFY(frmlablelist->Rows().isEmpty());
        QCOMPARE(map_->calls.last(), u"unlabel 二站"_qs);
    }

    // The label list reloaded: a label the server no longer lists leaves the
    // map; a failed load is told and takes nothing off the map.
    void labelListAfterAnEmptyOrFailedList()
    {
        dialogScript_ = [](QDialog *d) {
            auto *p = static_cast<Tfrmmappoint *>(d);
            p->edt1->setText(u"三站"_qs);
            p->btn1->click();
        };
        action("btn8")->trigger();
        w_->Map->MapEventHandler(0, u"113.61,34.71"_qs);
        QCOMPARE(map_->calls.last(), u"label 三站||113.61|34.71"_qs);
        FaultyProxy proxy(standin_.httpPort);
        const QString queryUrl = g::QueryUrl;
        g::QueryUrl = u"http://127.0.0.1:%1/dbserver/QueryServer"_qs.arg(proxy.port());
        const auto restore = qScopeGuard([queryUrl] { g::QueryUrl = queryUrl; });
        action("N84")->trigger();
        QVERIFY(frmlablelist);
        QSignalSpy loaded(frmlablelist.data(), &Tfrmlablelist::loaded);
        // The first load goes through the proxy with no fault and lists the label just added.
        frmlablelist->btn3Click();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 15000);
        QCOMPARE(frmlablelist->Rows().size(), 1);

        // Faults only the label list query from here on.
        proxy.match = "QueryNum=Q027";
        proxy.fault = FaultyProxy::Fault::ServerError;
        map_->calls.clear();
        prompts_->shown.clear();
        frmlablelist->btn3Click();
        // A failed load is told in a prompt that begins with the message checked below, and the
        // map is left alone.
        QTRY_VERIFY_WITH_TIMEOUT(!prompts_->texts().isEmpty(), 15000);
        QVERIFY2(prompts_->texts().at(0).startsWith(u"读取标注列表失败："_qs), qPrintable(prompts_->texts().at(0)));
        QCOMPARE(map_->calls, QStringList());

        proxy.fault = FaultyProxy::Fault::EmptyAnswer;
        frmlablelist->btn3Click();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 15000);
        QVERIFY(frmlablelist->Rows().isEmpty());
        // An empty list takes off the map the label it no longer holds.
        QCOMPARE(map_->calls, QStringList{u"unlabel 三站"_qs});

        // Stored still: taken off the server for the tests after this one.
        proxy.fault = FaultyProxy::Fault::None;
        frmlablelist->btn3Click();
        QTRY_COMPARE_WITH_TIMEOUT(frmlablelist->Rows().size(), 1, 15000);
        frmlablelist->virmaplable->setCurrentIndex(frmlablelist->Model()->index(0, 0));
        QSignalSpy deleted(frmlablelist.data(), &Tfrmlablelist::deleteDone);
        frmlablelist->btn1Click();
        QTRY_COMPARE_WITH_TIMEOUT(deleted.size(), 1, 15000);
        frmlablelist->close();
    }

    // A label renamed from the list, its editor closed with 取消 while a slow
    // server was still storing the new name: the row and the map follow
    // what the server stored.
    void labelSavedWhileItsEditorWasCancelled()
    {
        dialogScript_ = [](QDialog *d) {
            auto *p = static_cast<Tfrmmappoint *>(d);
            p->edt1->setText(u"丙站"_qs);
            p->btn1->click();
        };
        w_->Map->MapEventHandler(0, u"104.06,30.67"_qs);
        // A point event opens the label editor here without the point tool being chosen first.
        QVERIFY(prompts_->texts().contains(u"信息保存成功"_qs));
        action("N84")->trigger();
        QVERIFY(frmlablelist);
        QSignalSpy loaded(frmlablelist.data(), &Tfrmlablelist::loaded);
        frmlablelist->btn3Click();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 15000);
        int row = -1;
        // Found by name, since other labels may already be stored.
        for (int i = 0; i < frmlablelist->Rows().size(); ++i)
            if (frmlablelist->Rows().at(i).FName == u"丙站"_qs)
                row = i;
        QVERIFY(row >= 0);
        frmlablelist->virmaplable->setCurrentIndex(frmlablelist->Model()->index(row, 0));

        // The update service behind a server slow to answer.
        SlowAnswerProxy slow(quint16(standin_.httpPort));
        const ServerSettingsList settings = g::ServerSettings;
        QUrl updata(GetServerUrl(u"updata"_qs));
        updata.setPort(slow.port());
        g::ServerSettings.add(u"updata"_qs, updata.toString());
        prompts_->shown.clear();
        map_->calls.clear();
        bool answeredBeforeCancel = false;
        // Saves the new name, waits until the service has answered the held request, then cancels;
        // answeredBeforeCancel records whether the answer came within 15 s.
        dialogScript_ = [&slow, &answeredBeforeCancel](QDialog *d) {
            auto *p = static_cast<Tfrmmappoint *>(d);
            p->edt1->setText(u"slow站"_qs);
            p->btn1->click();
            answeredBeforeCancel = QTest::qWaitFor([&slow] { return slow.answered == 1; }, 15000);
            p->btn2->click();
        };
        frmlablelist->btn2Click();
        g::ServerSettings = settings;
        QVERIFY(answeredBeforeCancel);   // the server had stored the name
        QVERIFY(!frmmappoint);
        // The answer reaches the client only after the editor has gone, and the row, the map and
        // the prompt still follow it.
        slow.release();
        QTRY_COMPARE_WITH_TIMEOUT(frmlablelist->Rows().at(row).FName, u"slow站"_qs, 15000);
        QCOMPARE(frmlablelist->Model()->index(row, 1).data().toString(), u"slow站"_qs);
        // The map gets the new name with the old one, so the old marker goes.
        QCOMPARE(map_->calls, QStringList{u"label slow站|丙站|104.06|30.67"_qs});
        QVERIFY(prompts_->texts().contains(u"信息保存成功"_qs));

        // The server's label list as it was.
        QSignalSpy deleted(frmlablelist.data(), &Tfrmlablelist::deleteDone);
        frmlablelist->virmaplable->setCurrentIndex(frmlablelist->Model()->index(row, 0));
        frmlablelist->btn1Click();
        QTRY_COMPARE_WITH_TIMEOUT(deleted.size(), 1, 15000);
        QVERIFY(deleted.at(0).at(0).toBool());
    }

    // Rows that share an id (labels without "fid" all have id 0, or a list
    // that names one record twice) are each their own row: a rename or a
    // delete acts on the row it was started from.
    void rowsSharingAnId()
    {
        action("N84")->trigger();
        QVERIFY(frmlablelist);
        // Neither item has a "fid", so both rows get id 0.
        frmlablelist->ShowLabels(u"<Root><list><item><fname>甲</fname><fpoint>113.1,34.1</fpoint></item>"
                                 "<item><fname>乙</fname><fpoint>113.2,34.2</fpoint></item></list></Root>"_qs);
        QCOMPARE(frmlablelist->Rows().size(), 2);
        QCOMPARE(frmlablelist->Rows().at(1).Fid, 0);
        frmlablelist->virmaplable->setCurrentIndex(frmlablelist->Model()->index(1, 0));
        dialogScript_ = [](QDialog *d) {
            auto *p = static_cast<Tfrmmappoint *>(d);
            p->edt1->setText(u"丙"_qs);
            p->btn1->click();
        };
        // The rename changes only row 1, the row it started from, not row 0, which has the same
        // id.
        frmlablelist->btn2Click();
        QVERIFY(prompts_->texts().contains(u"信息保存成功"_qs));
        QCOMPARE(frmlablelist->Rows().at(0).FName, u"甲"_qs);
        QCOMPARE(frmlablelist->Rows().at(1).FName, u"丙"_qs);

        // The label the rename stored, listed twice: the second row goes.
        QSignalSpy loaded(frmlablelist.data(), &Tfrmlablelist::loaded);
        // Reloaded from the server, the list holds one row, the label the rename stored, with a
        // real id.
        frmlablelist->btn3Click();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 15000);
        QCOMPARE(frmlablelist->Rows().size(), 1);
        const int fid = frmlablelist->Rows().at(0).Fid;
        QVERIFY(fid > 0);
        const QString item = u"<item><fid>%1</fid><fname>%2</fname><fpoint>113.2,34.2</fpoint></item>"_qs;
        // The same id listed twice under two names; deleting row 1 leaves the row named "一".
        frmlablelist->ShowLabels(u"<Root><list>"_qs + item.arg(fid).arg(u"一"_qs) + item.arg(fid).arg(u"二"_qs)
                                 + u"</list></Root>"_qs);
        frmlablelist->virmaplable->setCurrentIndex(frmlablelist->Model()->index(1, 0));
        QSignalSpy labelDeleted(frmlablelist.data(), &Tfrmlablelist::deleteDone);
        frmlablelist->btn1Click();
        QTRY_COMPARE_WITH_TIMEOUT(labelDeleted.size(), 1, 15000);
        QVERIFY(labelDeleted.at(0).at(0).toBool());
        QCOMPARE(frmlablelist->Rows().size(), 1);
        QCOMPARE(frmlablelist->Rows().at(0).FName, u"一"_qs);

        // A stored geofence listed twice: the second row goes.
        action("btn5")->trigger();
        QVERIFY(frmarea);
        QSignalSpy areasLoaded(frmarea.data(), &Tfrmarea::loaded);
        frmarea->TBXItem2Click();
        QTRY_COMPARE_WITH_TIMEOUT(areasLoaded.size(), 1, 15000);
        QVERIFY(!frmarea->Rows().isEmpty());
        const int areaId = frmarea->Rows().last().AreaId;
        const QString row = u"<row><areaid>%1</areaid><areatype>0</areatype><areaname>%2</areaname>"
                            "<points>113.1,34.1;113.2,34.2;</points></row>"_qs;
        // Two rows with the same stored id; deleting row 1 leaves "东区".
        frmarea->ShowAreas(u"<Root><body>"_qs + row.arg(areaId).arg(u"东区"_qs) + row.arg(areaId).arg(u"西区"_qs)
                           + u"</body></Root>"_qs);
        QCOMPARE(frmarea->Rows().size(), 2);
        frmarea->show();
        frmarea->gpsalarmlistview->setCurrentIndex(frmarea->Model()->index(1, 0));
        QSignalSpy areaDeleted(frmarea.data(), &Tfrmarea::deleteDone);
        frmarea->tbxtm6Click();
        QTRY_COMPARE_WITH_TIMEOUT(areaDeleted.size(), 1, 15000);
        QVERIFY(areaDeleted.at(0).at(0).toBool());
        QCOMPARE(frmarea->Rows().size(), 1);
        QCOMPARE(frmarea->Rows().at(0).AreaName, u"东区"_qs);
    }
};

// Creates the application and runs the private slots in declaration order, with init before each
// test function.
QTEST_MAIN(TestAreaWindows)
#include "tst_areawindows.moc"
