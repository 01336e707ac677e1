// The user list and editor, the rights editor, the waybill editor, the
// vehicle card and the options window against the stand-in service.

#include "common/config.h"
#include "records/editors/frmcarallinfo.h"
#include "records/editors/frmcarinfo.h"
#include "records/editors/frmcompanyinfo.h"
#include "records/editors/frmcarstatus.h"
#include "records/editors/frmoptions.h"
#include "records/editors/frmuseredit.h"
#include "records/editors/frmuserlist.h"
#include "records/editors/frmuserright.h"
#include "recordsfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPrinter>
#include <QTemporaryDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>
#include <QHeaderView>
#include <QLabel>

#include <algorithm>

class TestAdmin : public QObject {
    Q_OBJECT
    RecordsFixture fx_;

    // Checks the count first because QSignalSpy::wait only counts emissions made while it waits. A
    // signal sent synchronously, before the call, would otherwise look like a 15-second timeout.
    static bool waitFor(QSignalSpy &spy) { return spy.count() > 0 || spy.wait(15000); }

    // The caller owns the returned list. It is null when the list's loaded signal does not arrive
    // within the wait.
    Tfrmuserlist *loadedList()
    {
        // LoadUsers answers asynchronously, so the spy must exist before the call.
        auto *list = new Tfrmuserlist;
        QSignalSpy loaded(list, &Tfrmuserlist::loaded);
        list->LoadUsers();
        return waitFor(loaded) ? list : nullptr;
    }
    // Scans the model rows in their current order and returns the first row whose login matches,
    // or -1. Callers pass -1 on to row(), which the tests then check for null.
    int rowOf(Tfrmuserlist *list, const QString &login)
    {
        for (int i = 0; i < list->model()->rowCount(); ++i)
            if (list->model()->row(i)->LoginName == login)
                return i;
        return -1;
    }
    // The logins in displayed row order, so sorting can be checked by comparing whole lists.
    static QStringList loginsOf(Tfrmuserlist *list)
    {
        QStringList out;
        for (int i = 0; i < list->model()->rowCount(); ++i)
            out << list->model()->row(i)->LoginName;
        return out;
    }
    // A rights editor shown for the user, its codes loaded; null when they
    // did not load.
    Tfrmuserright *loadedRightsEditor(const QString &login, const QString &password)
    {
        // Showing the editor is what starts the load of the edited user's codes; the login and
        // password must be set before show().
        auto *w = new Tfrmuserright;
        w->EditedLogin = login;
        w->EditedPassword = password;
        QSignalSpy loaded(w, &Tfrmuserright::loaded);
        w->show();
        // A loaded signal alone is not enough: RightsLoaded tells a real answer from a failed
        // read.
        if (waitFor(loaded) && w->RightsLoaded)
            return w;
        delete w;
        return nullptr;
    }
    QString rightsOf(const QString &login, const QString &password)
    {
        return HttpGetText(query::QueryUrlFor(g::DefaultQueryUrl, QLatin1String(query::Q020),
                                              {EncryptHex(login), EncryptHex(password)}));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(fx_.start()); }
    // Undoes what any test may change: prompts and their scripted answers, the address (tests
    // point at proxies and peers), the logged-in operator, the host callbacks (treeCopy,
    // mainWindow, alarm setters) and the config files.
    void init()
    {
        fx_.prompts->shown.clear();
        fx_.prompts->answers.clear();
        fx_.pointAt(fx_.standin.httpPort);
        fx_.loginAs("admin", "123456", 1);
        fx_.installHost();
        ResetConfigFiles();
    }

    void userListShowsUsersWithoutPasswords()
    {
        std::unique_ptr<Tfrmuserlist> list(loadedList());
        QVERIFY(list);
        const int viewer = rowOf(list.get(), "viewer");
        QVERIFY(viewer >= 0);
        const RUser *u = list->model()->row(viewer);
        // The row keeps the real password even though the view masks it.
        QCOMPARE(u->Password, QStringLiteral("viewer")); // kept for the rights editor
        QCOMPARE(u->CompanyName, QStringLiteral("顺达物流有限公司"));
        const QModelIndex pw = list->model()->index(viewer, UserListModel::Password);
        QCOMPARE(pw.data().toString(), QStringLiteral("******"));
        // The number column is one-based: row 0 shows "1".
        QCOMPARE(list->model()->index(viewer, UserListModel::No).data().toString(), QString::number(viewer + 1));
        // Header clicks: ascending, then descending, over every row.
        QStringList logins = loginsOf(list.get());
        QVERIFY(logins.size() >= 2);
        // The expected ascending order is computed from the loaded logins themselves, not
        // hard-coded.
        std::sort(logins.begin(), logins.end());
        list->model()->headerClicked(UserListModel::Login);
        QCOMPARE(loginsOf(list.get()), logins);
        // A second click on the same header reverses the order.
        list->model()->headerClicked(UserListModel::Login);
        std::reverse(logins.begin(), logins.end());
        QCOMPARE(loginsOf(list.get()), logins);
        // With only seeded users, "viewer" sorts last ascending, so it heads the descending order.
        QCOMPARE(list->model()->row(0)->LoginName, QStringLiteral("viewer"));
    }

    // A header click keeps the cursor on its user: "修改" and "权限管理"
    // then open the user the operator had chosen.
    void sortingKeepsTheCursorOnItsUser()
    {
        // Fills the model directly, so no service reply is involved.
        Tfrmuserlist list;
        std::vector<RUser> rows(3);
        const char *names[] = {"bob", "carl", "anna"};
        // Rows are given out of order (bob, carl, anna), with ids 900 to 902 and passwords derived
        // from the names, so each can be told apart after sorting.
        for (int i = 0; i < 3; ++i) {
            rows[i].UserId = QString::number(900 + i);
            rows[i].LoginName = QLatin1String(names[i]);
            rows[i].Password = QStringLiteral("pw-") + QLatin1String(names[i]);
            rows[i].Level = QStringLiteral("1");
        }
        list.model()->setRows(rows);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // The cursor starts on row 0, which is bob before the sort.
        list.userlist->setCurrentIndex(list.model()->index(0, UserListModel::Login)); // bob
        QHeaderView *header = list.userlist->header();
        // Clicks 10 pixels into the Login section of the header viewport: a real mouse click
        // rather than a call to headerClicked.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(UserListModel::Login) + 10, header->height() / 2));
        // After the click, bob sits at row 1, yet focusedRow must still name him.
        QCOMPARE(loginsOf(&list), (QStringList{"anna", "bob", "carl"}));
        QCOMPARE(list.model()->row(list.focusedRow())->LoginName, QStringLiteral("bob"));
        QCOMPARE(header->sortIndicatorSection(), int(UserListModel::Login));

        // The editor opened is reached through the global guarded pointer, which the test deletes
        // before opening the rights editor.
        list.updateitem2Click(); // "修改"
        QVERIFY(frmuseredit);
        QCOMPARE(frmuseredit->edt1->text(), QStringLiteral("bob"));
        // EditedUser carries the user id (900), not the row number.
        QCOMPARE(frmuseredit->EditedUser, QStringLiteral("900"));
        delete frmuseredit.data();
        list.tbtm1Click(); // "权限管理"
        QVERIFY(frmuserright);
        QCOMPARE(frmuserright->EditedLogin, QStringLiteral("bob"));
        QCOMPARE(frmuserright->EditedPassword, QStringLiteral("pw-bob"));
        delete frmuserright.data();
    }

    // A user's values as the service holds them go back unchanged when any
    // of the user's fields is saved: the typing rules are for typing.
    void loadedUserSavesBackUnchanged_data()
    {
        // Each value holds blanks, commas, slashes or an at sign that the editor's typing rules
        // might reject; the stored value must still survive a save untouched.
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("value");
        QTest::newRow("login") << "nm" << "wang wei";
        QTest::newRow("password") << "mm" << "p@ss word/1";
        QTest::newRow("name") << "xm" << "Li Wei";
        QTest::newRow("phone") << "dh" << "010-8888,9999";
        QTest::newRow("mail") << "ml" << "li wei@example.com/x";
        QTest::newRow("remark") << "mo" << "已安装,待检/复查";
    }
    void loadedUserSavesBackUnchanged()
    {
        QFETCH(QString, element);
        QFETCH(QString, value);
        static int serial = 0;
        // For the login row the value itself is the login; other rows get a fresh "plainN" login
        // so the data rows never collide in the shared service.
        const QString login = element == QLatin1String("nm") ? value : QStringLiteral("plain%1").arg(++serial);
        QList<QPair<QString, QString>> fields = {{"dw", "2"}, {"nm", login}, {"mm", "pw"}, {"lv", "2"}};
        bool replaced = false;
        // Overrides a default field when the element is one of them, otherwise appends the element
        // as an extra field.
        for (auto &f : fields)
            if (f.first == element) {
                f.second = value;
                replaced = true;
            }
        if (!replaced)
            fields.append({element, value});
        // Posted as another client would, so the value never passed the editor's typing rules.
        QVERIFY(!RecordsFixture::postRecord("U003", fields).isEmpty());

        std::unique_ptr<Tfrmuserlist> list(loadedList());
        QVERIFY(list);
        Tfrmuseredit e(list->model());
        e.LoadUserInfo(rowOf(list.get(), login));
        e.edt6->setText(QStringLiteral("另一个字段")); // what the operator changed
        QSignalSpy saved(&e, &Tfrmuseredit::saveFinished);
        e.SaveUserInfo();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());

        // A fresh list reads the user back from the service rather than from the editor's model.
        std::unique_ptr<Tfrmuserlist> back(loadedList());
        const RUser *u = back->model()->row(rowOf(back.get(), login));
        QVERIFY(u);
        // Maps each posted tag to the field it is read back into, so one lookup checks whichever
        // element this row set.
        const QHash<QString, QString> stored = {{"nm", u->LoginName}, {"mm", u->Password}, {"xm", u->FullName},
                                                {"dh", u->Phone},     {"ml", u->Mail},     {"mo", u->Remark}};
        QCOMPARE(stored.value(element), value);
        QCOMPARE(u->SystemName, QStringLiteral("另一个字段"));
    }

    // A level the list does not offer (the watcher's) is shown as it is and
    // saved back; picking another item saves that one.
    void levelTheListDoesNotOfferIsKept()
    {
        // Level 3 is not among the items the level box offers.
        const QString login = QStringLiteral("watcher3");
        QVERIFY(!RecordsFixture::postRecord("U003", {{"dw", "2"}, {"nm", login}, {"mm", "pw"}, {"lv", "3"}}).isEmpty());
        auto storedLevel = [&] {
            std::unique_ptr<Tfrmuserlist> back(loadedList());
            const int row = back ? rowOf(back.get(), login) : -1;
            return row >= 0 ? back->model()->row(row)->Level : QStringLiteral("(not listed)");
        };
        std::unique_ptr<Tfrmuserlist> list(loadedList());
        QVERIFY(list);
        Tfrmuseredit e(list->model());
        e.LoadUserInfo(rowOf(list.get(), login));
        // The unknown level is shown with its number instead of falling back to an offered item.
        QCOMPARE(e.carksq2->currentText(), QStringLiteral("其他级别（3）"));
        QVERIFY(!e.tabs->isTabVisible(1)); // no vehicles to pick for it

        e.edt4->setText(QStringLiteral("13800000001"));
        QSignalSpy saved(&e, &Tfrmuseredit::saveFinished);
        e.SaveUserInfo();
        QVERIFY(waitFor(saved));
        // takeFirst empties the spy, so the next waitFor waits for the second save rather than
        // returning at once.
        QVERIFY(saved.takeFirst().first().toBool());
        QCOMPARE(storedLevel(), QStringLiteral("3"));

        // Item 2 stands for level 2, as the read-back below confirms.
        e.carksq2->setCurrentIndex(2); // "单位监控员"
        e.SaveUserInfo();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.takeFirst().first().toBool());
        QCOMPARE(storedLevel(), QStringLiteral("2"));
    }

    // A save asked for before "Q006" has answered waits for the ticks: the
    // user keeps the vehicles it had.
    void saveBeforeTheVehiclesAreInKeepsThem()
    {
        const QString login = QStringLiteral("watch1");
        // Stored vehicle ids use the leading-comma form ",12,15".
        const QString id = RecordsFixture::postRecord(
            "U003", {{"dw", "2"}, {"nm", login}, {"mm", "pw"}, {"lv", "0"}, {"cids", ",12,15"}});
        QVERIFY(!id.isEmpty());
        std::unique_ptr<Tfrmuserlist> list(loadedList());
        QVERIFY(list);
        Tfrmuseredit e(list->model());
        e.LoadUserInfo(rowOf(list.get(), login));
        e.edt4->setText(QStringLiteral("13800000000"));
        QSignalSpy saved(&e, &Tfrmuseredit::saveFinished);
        // The save is asked for straight after the load, while the vehicles query is still
        // pending.
        e.SaveUserInfo(); // "Q006" has not answered yet
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        QCOMPARE(e.TickedVehicles(), (QStringList{"12", "15"}));
        const QString vehicles = HttpGetText(records::QueryUrl(query::Q006, {id}));
        // SkipEmptyParts drops the empty piece before the leading comma.
        QCOMPARE(vehicles.split(QLatin1Char(','), Qt::SkipEmptyParts), (QStringList{"12", "15"}));
    }

    // The user's vehicles that the operator's tree does not hold (added
    // since the login, or of companies a company operator does not see)
    // stay the user's after a save; the editor says how many it keeps.
    void userKeepsVehiclesTheTreeCannotShow_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("administrator, vehicle added after the login") << 1;
        QTest::newRow("company operator, vehicle of another company") << 2;
    }
    void userKeepsVehiclesTheTreeCannotShow()
    {
        QFETCH(int, level);
        // The counter keeps plates, terminals and logins unique across both data rows.
        static int serial = 0;
        ++serial;
        auto addVehicle = [](const QString &plate, const QString &terminal, const QString &company) {
            return RecordsFixture::postRecord("U002", {{"pid", company}, {"carno", plate}, {"sim", "1"},
                                                       {"gpsno", terminal}});
        };
        // The terminal number is built as the serial doubled, padded to four digits: serial 1
        // gives "13870000002" here and "13870000003" for the unseen vehicle, so no two rows share
        // a terminal.
        const QString seen = addVehicle(QStringLiteral("京K%1A").arg(serial),
                                        QStringLiteral("1387000%1").arg(serial * 2, 4, 10, QLatin1Char('0')), "2");
        // This vehicle belongs to company 5, which the tree set below never lists.
        const QString unseen = addVehicle(QStringLiteral("京K%1B").arg(serial),
                                          QStringLiteral("1387000%1").arg(serial * 2 + 1, 4, 10, QLatin1Char('0')),
                                          "5");
        QVERIFY(!seen.isEmpty() && !unseen.isEmpty());
        const QString login = QStringLiteral("keep%1").arg(serial);
        const QString userId = RecordsFixture::postRecord(
            "U003", {{"dw", "2"}, {"nm", login}, {"mm", "pw"}, {"lv", "0"}, {"cids", "," + seen + "," + unseen}});
        QVERIFY(!userId.isEmpty());
        // The company-operator row logs in as a new level-2 user of company 2 holding right code
        // 2004. The administrator row stays logged in as admin.
        if (level == 2) {
            const QString boss = QStringLiteral("keepboss%1").arg(serial);
            QVERIFY(!RecordsFixture::postRecord("U003", {{"dw", "2"}, {"nm", boss}, {"mm", "pw"}, {"lv", "2"}})
                         .isEmpty());
            QVERIFY(RecordsFixture::grantCodes(boss, "pw", "2004")); // "用户管理"
            fx_.loginAs(boss, "pw", 2);
        }
        // The operator's tree: company 2 with the vehicle it holds.
        records::RecordsHost h = records::host();
        // Replaces the tree with company 2 and the one seen vehicle, so the unseen one cannot be
        // ticked whatever the operator's level.
        h.treeCopy = [seen] {
            return QList<records::TreeCopyNode>{{"2", "华运集团北京分公司", {}, true, 0},
                                                {seen, "京K", "13870000000", false, 1}};
        };
        records::setHost(h);

        std::unique_ptr<Tfrmuserlist> list(loadedList());
        QVERIFY(list);
        Tfrmuseredit e(list->model());
        QSignalSpy loaded(&e, &Tfrmuseredit::loaded);
        e.LoadUserInfo(rowOf(list.get(), login));
        QVERIFY(waitFor(loaded));
        // Only the vehicle the tree holds is ticked; the other is held aside.
        QCOMPARE(e.TickedVehicles(), QStringList{seen});
        e.edt4->setText(QStringLiteral("13800000001"));
        QSignalSpy saved(&e, &Tfrmuseredit::saveFinished);
        e.SaveUserInfo();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        // Reads as the administrator, since an operator who does not manage the user gets an empty
        // answer (see userVehiclesReadOnlyByAnOperatorOfTheUser).
        fx_.loginAs("admin", "123456", 1);
        QCOMPARE(HttpGetText(records::QueryUrl(query::Q006, {userId})).split(QLatin1Char(','), Qt::SkipEmptyParts),
                 (QStringList{seen, unseen}));
        auto *note = e.findChild<QLabel *>(QStringLiteral("unseenNote"));
        QVERIFY(note);
        // The note must be shown and carry the count of vehicles kept out of view: here 1.
        QVERIFY2(!note->isHidden() && note->text().contains(QLatin1Char('1')), qPrintable(note->text()));

        // Unticking what the tree shows takes that one away, and only it.
        e.VehicleIndex.value(seen)->setCheckState(Qt::Unchecked);
        // With the seen vehicle unticked, only the unseen id remains, still in the leading-comma
        // form.
        QVERIFY(e.BuildEnvelope().contains(QStringLiteral("<cids>,%1</cids>").arg(unseen)));
    }

    // The list row takes the user as posted: neither text typed while the
    // save ran nor a closed editor changes what it gets.
    void userRowTakesWhatWasPosted_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("typed after the save") << false;
        QTest::newRow("editor closed") << true;
    }
    void userRowTakesWhatWasPosted()
    {
        QFETCH(bool, closed);
        static int serial = 0;
        ++serial;
        std::unique_ptr<Tfrmuserlist> list(loadedList());
        QVERIFY(list);
        // From here on the client posts through the proxy, which passes queries and can hold
        // posts.
        PostProxy proxy(fx_);
        // Parented to the list and watched by a QPointer, so the test can tell when closing
        // destroyed the editor.
        QPointer<Tfrmuseredit> e = new Tfrmuseredit(list->model(), list.get());
        const QString login = QStringLiteral("duty%1x").arg(serial);
        e->edt1->setText(login);
        e->edt2->setText(QStringLiteral("pw"));
        // Company item 1 and level item 1 are read back below as company "2" and level "1".
        e->carksq1->setCurrentIndex(1);
        e->carksq2->setCurrentIndex(1); // 管理员
        proxy.fault = FaultyProxy::Fault::Hold;
        // The save button's handler, as the operator would press it, not SaveUserInfo directly.
        e->tbxtm1Click();
        // Waits until the post is held at the proxy, so everything after it happens while the save
        // is in flight.
        QTRY_COMPARE(proxy.held(), 1);
        if (closed) {
            // Closing destroys the editor; QTRY waits for the event loop to delete it.
            e->close();
            QTRY_VERIFY(e.isNull());
        } else {
            // Edits made after the post was sent must not leak into the row added when the answer
            // comes.
            e->edt1->setText(QStringLiteral("typed-after-save"));
            e->carksq2->setCurrentIndex(0);
        }
        // Lets the held post through unharmed, with Fault::None.
        proxy.letGo();
        QTRY_VERIFY(rowOf(list.get(), login) >= 0);
        const RUser *row = list->model()->row(rowOf(list.get(), login));
        QCOMPARE(row->Level, QStringLiteral("1"));
        QCOMPARE(row->CompanyIdText, QStringLiteral("2"));
        QVERIFY(!row->UserId.isEmpty());
        QCOMPARE(rowOf(list.get(), QStringLiteral("typed-after-save")), -1);
        // The success is told, naming the user once the editor has gone.
        QTRY_VERIFY(fx_.prompts->texts().contains(closed ? QStringLiteral("用户“%1”：信息保存成功").arg(login)
                                                         : QStringLiteral("信息保存成功")));
        // Harmless when the editor is already gone: data() is then null.
        delete e.data();
    }

    // A load that failed is not an empty answer: the operator is told, and
    // nothing is posted that would replace what could not be read (the
    // user's vehicles, the user's rights, the vehicle, the company).
    void failedLoadPostsNothing_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("failure");
        // Each row expects one or two messages, matched by prefix because the full texts may carry
        // more detail.
        QTest::addColumn<QStringList>("told"); // the starts of the texts shown, in order
        const QString noVehicles = QStringLiteral("未能读取该用户的监控车辆，不能保存，请关闭后重试");
        const QString noRights = QStringLiteral("未能读取该用户的权限，不能保存，请关闭后重试");
        QTest::newRow("user's vehicles, HTTP 500")
            << "user" << "500" << QStringList{"未能读取该用户的监控车辆：服务器返回错误", noVehicles};
        QTest::newRow("user's vehicles, closed without an answer")
            << "user" << "closed" << QStringList{"未能读取该用户的监控车辆：无法连接到服务器", noVehicles};
        QTest::newRow("user's vehicles, connection refused")
            << "user" << "refused" << QStringList{"未能读取该用户的监控车辆：无法连接到服务器", noVehicles};
        QTest::newRow("user's vehicles, slow, then HTTP 500 while a save waits")
            << "user" << "slow" << QStringList{"未能读取该用户的监控车辆：服务器返回错误", noVehicles};
        QTest::newRow("rights, HTTP 500") << "rights" << "500" << QStringList{noRights};
        QTest::newRow("rights, closed without an answer") << "rights" << "closed" << QStringList{noRights};
        QTest::newRow("rights, connection refused") << "rights" << "refused" << QStringList{noRights};
        QTest::newRow("vehicle, HTTP 500") << "car" << "500" << QStringList{"车辆信息没有读取成功，不能保存"};
        QTest::newRow("company, HTTP 500") << "company" << "500" << QStringList{"单位信息没有读取成功，不能保存"};
    }
    void failedLoadPostsNothing()
    {
        QFETCH(QString, window);
        QFETCH(QString, failure);
        QFETCH(QStringList, told);
        static int serial = 0;
        // A fresh monitoring user with three vehicles per row, so its stored vehicles can be
        // compared afterwards.
        const QString login = QStringLiteral("watchfail%1").arg(++serial);
        const QString userId = RecordsFixture::postRecord(
            "U003", {{"dw", "2"}, {"nm", login}, {"mm", "pw"}, {"lv", "0"}, {"cids", ",1,12,15"}});
        QVERIFY(!userId.isEmpty());
        // Snapshots of what the service holds before the window runs; the test ends by requiring
        // both unchanged.
        const QString rightsBefore = rightsOf("viewer", "viewer");
        const QString vehiclesBefore = HttpGetText(records::QueryUrl(query::Q006, {userId}));
        QCOMPARE(vehiclesBefore.split(QLatin1Char(','), Qt::SkipEmptyParts), (QStringList{"1", "12", "15"}));

        // The service behind a proxy that fails the load; saves would pass.
        const char *load = window == QLatin1String("user")     ? "QueryNum=Q006"
                         : window == QLatin1String("rights")   ? "QueryNum=Q020"
                         : window == QLatin1String("car")      ? "QueryNum=Q004"
                                                               : "QueryNum=Q003";
        FaultyProxy proxy(fx_.standin.httpPort);
        proxy.match = load;
        // "refused" maps to no fault at the proxy: its failure comes from the unused port set
        // below.
        proxy.fault = failure == QLatin1String("500")    ? FaultyProxy::Fault::ServerError
                    : failure == QLatin1String("closed") ? FaultyProxy::Fault::Close
                    : failure == QLatin1String("slow")   ? FaultyProxy::Fault::Hold
                                                         : FaultyProxy::Fault::None;
        fx_.pointAt(proxy.port());
        // The user list loads through the proxy before any query URL changes, since its query is
        // not the matched one.
        std::unique_ptr<Tfrmuserlist> list(window == QLatin1String("user") ? loadedList() : nullptr);
        if (failure == QLatin1String("refused")) {
            // Listening and closing at once yields a local port with no listener, so the next
            // connect is refused.
            QTcpServer gone; // a port nobody listens on any more
            QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
            const quint16 port = gone.serverPort();
            gone.close();
            // Only the query addresses move; the "updata" address still leads to the proxy, where
            // any post would be recorded.
            g::QueryUrl = QStringLiteral("http://127.0.0.1:%1/dbserver/QueryServer").arg(port);
            g::DefaultQueryUrl = g::QueryUrl;
        }

        std::unique_ptr<QWidget> w;
        std::unique_ptr<QSignalSpy> saved;
        if (window == QLatin1String("user")) {
            QVERIFY(list);
            auto *e = new Tfrmuseredit(list->model());
            w.reset(e);
            saved = std::make_unique<QSignalSpy>(e, &Tfrmuseredit::saveFinished);
            QSignalSpy loaded(e, &Tfrmuseredit::loaded);
            e->LoadUserInfo(rowOf(list.get(), login));
            e->edt4->setText(QStringLiteral("13800000001")); // 联系电话
            // The slow row holds the vehicles reply, clicks save while it is held, and only then
            // fails it with a server error.
            if (failure == QLatin1String("slow")) {
                QTRY_COMPARE(proxy.held(), 1);
                e->tbxtm1Click(); // waits for the vehicles, and says so
                QVERIFY(!e->vehicleState->isHidden());
                QCOMPARE(e->vehicleState->text(), QStringLiteral("正在读取监控车辆，读取完成后保存……"));
                // No saveFinished yet: the save waits for the vehicles instead of posting without
                // them.
                QVERIFY(saved->isEmpty());
                proxy.release(FaultyProxy::Fault::ServerError);
                QVERIFY(waitFor(loaded));
            } else {
                QVERIFY(waitFor(loaded));
                e->tbxtm1Click();
            }
            // After the failed read the vehicle tree is disabled and ticks nothing, so no empty
            // vehicle list could be posted.
            QVERIFY(!e->groupcarlist->isEnabled()); // the tree holds no ticks of the user's
            QVERIFY(e->TickedVehicles().isEmpty());
            QVERIFY(e->vehicleState->text().startsWith(QStringLiteral("未能读取该用户的监控车辆：")));
        } else if (window == QLatin1String("rights")) {
            auto *r = new Tfrmuserright;
            w.reset(r);
            saved = std::make_unique<QSignalSpy>(r, &Tfrmuserright::saveFinished);
            r->EditedLogin = "viewer";
            r->EditedPassword = "viewer";
            QSignalSpy loaded(r, &Tfrmuserright::loaded);
            r->show();
            QVERIFY(waitFor(loaded));
            // Save is asked for after the failed load; the rights editor must refuse it.
            r->Save();
        } else if (window == QLatin1String("car")) {
            auto *c = new Tfrmcarinfo;
            w.reset(c);
            saved = std::make_unique<QSignalSpy>(c, &Tfrmcarinfo::saveFinished);
            QSignalSpy loaded(c, &Tfrmcarinfo::loaded);
            c->LoadCarInfo("1");
            QVERIFY(waitFor(loaded));
            // Filling three boxes on the vehicle editor, and a name on the company editor below,
            // leaves the failed load as the only reason to refuse.
            c->edit("edt1")->setText("A");
            c->edit("edt2")->setText("1");
            c->edit("edt3")->setText("2");
            c->tbxtm1Click();
        } else {
            auto *c = new Tfrmcompanyinfo;
            w.reset(c);
            saved = std::make_unique<QSignalSpy>(c, &Tfrmcompanyinfo::saveFinished);
            QSignalSpy loaded(c, &Tfrmcompanyinfo::loaded);
            c->LoadCompanyInfo("3");
            QVERIFY(waitFor(loaded));
            c->edt1->setText(QStringLiteral("单位"));
            c->tbxtm1Click();
        }
        // Each window ends its save with saveFinished(false).
        QVERIFY(waitFor(*saved));
        QVERIFY(!saved->first().first().toBool());
        const QStringList texts = fx_.prompts->texts();
        // An exact count, so no extra success or error message was shown.
        QCOMPARE(texts.size(), told.size());
        for (int i = 0; i < told.size(); ++i)
            QVERIFY2(texts.at(i).startsWith(told.at(i)), qPrintable(texts.at(i)));
        // The proxy records every request it forwarded; none may be a post to "updata".
        for (const QByteArray &t : proxy.targets)
            QVERIFY2(!t.contains("updata"), t.constData());

        fx_.pointAt(fx_.standin.httpPort);
        QCOMPARE(HttpGetText(records::QueryUrl(query::Q006, {userId})), vehiclesBefore);
        QCOMPARE(rightsOf("viewer", "viewer"), rightsBefore);
    }

    // The list loaded anew while a user added from it is still open: the
    // editor keeps that user, wherever its row went.
    void listLoadedAnewKeepsTheEditedUser()
    {
        std::unique_ptr<Tfrmuserlist> list(loadedList());
        QVERIFY(list);
        // Sorting by login first means a user appended at the end sits out of order until the list
        // loads again.
        list->model()->headerClicked(UserListModel::Login); // sorted by login
        Tfrmuseredit e(list->model());
        e.edt1->setText(QStringLiteral("bb_added"));
        e.edt2->setText(QStringLiteral("pw"));
        e.carksq1->setCurrentIndex(1);
        e.carksq2->setCurrentIndex(2);
        QSignalSpy saved(&e, &Tfrmuseredit::saveFinished);
        e.SaveUserInfo();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        const QString id = e.EditedUser;
        QVERIFY(!id.isEmpty());
        // A user added from the editor is appended as the last row, not put in sorted place.
        QCOMPARE(list->model()->row(list->model()->rowCount() - 1)->LoginName, QStringLiteral("bb_added"));

        QSignalSpy loaded(list.get(), &Tfrmuserlist::loaded);
        // The reload rebuilds the rows in sorted order, so the row index the editor would have is
        // stale.
        list->LoadUsers(); // the rows come anew, sorted: "bb_added" moves
        QVERIFY(waitFor(loaded));
        QVERIFY(list->model()->row(list->model()->rowCount() - 1)->LoginName != QStringLiteral("bb_added"));
        const QStringList before = loginsOf(list.get());

        e.edt4->setText(QStringLiteral("13911112222"));
        saved.clear();
        e.SaveUserInfo();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        // The second save updates the same user id rather than adding another user.
        QCOMPARE(e.EditedUser, id);
        // Same logins in the same order: the save did not write into whichever row now holds the
        // old index.
        QCOMPARE(loginsOf(list.get()), before); // no other user renamed
        // rowOfUser finds the row by user id, whatever its position.
        const RUser *u = list->model()->row(list->model()->rowOfUser(id));
        QCOMPARE(u->LoginName, QStringLiteral("bb_added"));
        QCOMPARE(u->Phone, QStringLiteral("13911112222"));
        std::unique_ptr<Tfrmuserlist> back(loadedList());
        // Exactly one "bb_added" stored, so the second save did not post a new user.
        QCOMPARE(loginsOf(back.get()).count(QStringLiteral("bb_added")), 1);
        QCOMPARE(back->model()->row(rowOf(back.get(), "bb_added"))->Phone, QStringLiteral("13911112222"));
        QCOMPARE(back->model()->rowOfUser(id), rowOf(back.get(), "bb_added"));
    }

    void unknownCompanyGivesEmptyName()
    {
        // Company 99 and level 5 match nothing offered; the name lookup returns an empty string
        // for every id.
        const QueryReply r = QueryReply::Parse(QStringLiteral(
            "<root><UserList><u><nm>a</nm><dw>99</dw><lv>5</lv></u></UserList></root>"));
        const auto rows = ReadUserList(r, [](const QString &) { return QString(); });
        // ReadUserList returns a std::vector, hence the size_t comparison.
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].CompanyName, QString());
        UserListModel m;
        m.setRows(rows);
        Tfrmuseredit e(&m);
        // An editor works from a bare model with no list window; row 0 is the one parsed user.
        e.LoadUserInfo(0);
        QCOMPARE(e.carksq2->currentText(), QStringLiteral("其他级别（5）"));
    }

    void monitoringUserWithVehiclesSavedAndReadBack()
    {
        std::unique_ptr<Tfrmuserlist> list(loadedList());
        QVERIFY(list);
        const int before = list->model()->rowCount();
        Tfrmuseredit e(list->model());
        // The password box hides what is typed.
        QVERIFY(e.edt2->echoMode() == QLineEdit::Password);
        e.edt1->setText(QStringLiteral("duty1"));
        e.edt2->setText(QStringLiteral("pw1"));
        e.carksq1->setCurrentIndex(1);
        // Level item 0 is the monitoring level, the only one shown here with a vehicle tab.
        e.carksq2->setCurrentIndex(0);
        QVERIFY(e.tabs->isTabVisible(1));
        e.VehicleIndex.value("12")->setCheckState(Qt::Checked);
        e.VehicleIndex.value("15")->setCheckState(Qt::Checked);
        // Ticked vehicles go out in the leading-comma form, directly before the "fedit" field.
        QVERIFY(e.BuildEnvelope().contains(QStringLiteral("<cids>,12,15</cids><fedit>0</fedit>")));
        QSignalSpy saved(&e, &Tfrmuseredit::saveFinished);
        e.SaveUserInfo();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        // One new row, found by the id the save gave the editor.
        QCOMPARE(list->model()->rowCount(), before + 1);
        const RUser *row = list->model()->row(list->model()->rowOfUser(e.EditedUser));
        QVERIFY(row);
        QCOMPARE(row->LoginName, QStringLiteral("duty1"));
        // Company item 1 is stored as company id "2".
        QCOMPARE(row->CompanyIdText, QStringLiteral("2"));

        // Opened again: "Q006" ticks the same vehicles.
        Tfrmuseredit again(list->model());
        QSignalSpy loaded(&again, &Tfrmuseredit::loaded);
        again.LoadUserInfo(list->model()->rowOfUser(e.EditedUser));
        QVERIFY(waitFor(loaded));
        QCOMPARE(again.TickedVehicles(), (QStringList{"12", "15"}));

        // An administrator: no vehicle tab, no "cids".
        again.carksq2->setCurrentIndex(1);
        QVERIFY(!again.tabs->isTabVisible(1));
        QVERIFY(!again.BuildEnvelope().contains(QStringLiteral("<cids>")));
    }

    void userEditorTicksAndChecks()
    {
        UserListModel m;
        Tfrmuseredit e(&m);
        // Empty pieces between commas are skipped.
        e.TickVehicles(QStringLiteral("12,,15"));
        QCOMPARE(e.TickedVehicles(), (QStringList{"12", "15"}));
        e.VehicleIndex.value("12")->setCheckState(Qt::Unchecked);
        e.VehicleIndex.value("15")->setCheckState(Qt::Unchecked);
        // With nothing ticked the tag is empty, without a leading comma.
        QVERIFY(e.BuildEnvelope().contains(QStringLiteral("<cids></cids>")));
        // Vehicles the tree does not hold are kept as they came.
        e.TickVehicles(QStringLiteral(",10,99999"));
        // Ids absent from the tree come back as given, leading comma included.
        QVERIFY(e.BuildEnvelope().contains(QStringLiteral("<cids>,10,99999</cids>")));
        QSignalSpy saved(&e, &Tfrmuseredit::saveFinished);
        e.edt1->setText("x");
        e.SaveUserInfo();
        // The empty password is refused with one message, before anything is posted.
        QCOMPARE(fx_.prompts->texts(), QStringList{"密码不能为空"});
    }

    void levelTwoMakesNoAdministrators()
    {
        fx_.loginAs("admin", "123456", 1);
        std::unique_ptr<Tfrmuserlist> list(loadedList());
        Tfrmuseredit e(list->model());
        e.edt1->setText("boss2");
        e.edt2->setText("pw");
        // Company item 4, level item 2: a company operator.
        e.carksq1->setCurrentIndex(4);
        e.carksq2->setCurrentIndex(2);
        QSignalSpy saved(&e, &Tfrmuseredit::saveFinished);
        e.SaveUserInfo();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());

        // Right code 2004 lets boss2 manage users, so what is refused next is only the
        // administrator level.
        QVERIFY(RecordsFixture::grantCodes("boss2", "pw", "2004")); // "用户管理"
        fx_.loginAs("boss2", "pw", 2);
        Tfrmuseredit admin(list->model());
        admin.edt1->setText("admin2");
        admin.edt2->setText("pw");
        admin.carksq1->setCurrentIndex(4);
        admin.carksq2->setCurrentIndex(1);
        // Answers "No" to the question of whether to fill the form in again, so the save ends
        // refused instead of returning to the form.
        fx_.prompts->answers.push_back(svc::Answer::No);
        QSignalSpy refused(&admin, &Tfrmuseredit::saveFinished);
        admin.SaveUserInfo();
        QVERIFY(waitFor(refused));
        QVERIFY(!refused.first().first().toBool());
        QCOMPARE(fx_.prompts->texts().last(), QStringLiteral("无权设置管理员,是否重新填写？"));
    }

    void rightsLoadedEachNodeByItselfAndSaved()
    {
        // "viewer" is seeded with codes that include group 1000 but not 1003.
        Tfrmuserright *w = loadedRightsEditor("viewer", "viewer");
        QVERIFY(w);
        QPointer<Tfrmuserright> guard(w);
        // The group's tick is read from its own stored code, not derived from its entries.
        QCOMPARE(w->node(1000)->checkState(), Qt::Checked); // stored group code, not derived
        QCOMPARE(w->node(1003)->checkState(), Qt::Unchecked);

        w->ApplyCodes("1000,1001,2004");
        // TickedCodes ends with a trailing comma after the last code.
        QCOMPARE(w->TickedCodes(), QStringLiteral("1000,1001,2004,"));
        w->ApplyCodes("");
        // Ticking one entry by hand leaves its group partially checked, and the group's code is
        // still counted as ticked.
        w->node(2101)->setCheckState(Qt::Checked); // "复制" by hand: its group shows mixed
        QCOMPARE(w->node(2000)->checkState(), Qt::PartiallyChecked);
        QCOMPARE(w->TickedCodes(), QStringLiteral("2000,2101,"));
        w->node(3000)->setCheckState(Qt::Checked); // a group ticks its entries
        // Ticking a group ticks all its entries, listed in the tree's order (3006 before 3004),
        // not in number order.
        QCOMPARE(w->TickedCodes(), QStringLiteral("3000,3001,3002,3003,3006,3004,3007,3005,2000,2101,"));

        QSignalSpy saved(w, &Tfrmuserright::saveFinished);
        w->Save();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        // The same codes read back from the service in ascending order.
        QCOMPARE(rightsOf("viewer", "viewer"),
                 QStringLiteral("2000,2101,3000,3001,3002,3003,3004,3005,3006,3007"));
        // A successful save closes and destroys the editor.
        QTRY_VERIFY(guard.isNull());
    }

    // One entry of a group granted by hand: the group is granted with it, so
    // the tool bar that holds the entry shows. A group code loaded with some
    // of its entries ticks exactly those; touching one keeps the group.
    void rightsPartlyTickedGroupKeepsItsCode_data()
    {
        QTest::addColumn<QString>("stored"); // the user's codes before
        QTest::addColumn<int>("ticked");     // the entry ticked by hand
        QTest::addColumn<QString>("saved");  // "Q020" afterwards
        QTest::newRow("语音调度 alone") << "" << 1004 << "1000,1004";
        QTest::newRow("快速查询 alone") << "" << 3001 << "3000,3001";
        QTest::newRow("tool bar with 车辆点名, 语音调度 added")
            << "1000,1001,4002" << 1004 << "1000,1001,1004,4002";
    }
    void rightsPartlyTickedGroupKeepsItsCode()
    {
        QFETCH(QString, stored);
        QFETCH(int, ticked);
        QFETCH(QString, saved);
        static int serial = 0;
        const QString login = QStringLiteral("toolbar%1").arg(++serial);
        QVERIFY(!RecordsFixture::postRecord("U003", {{"dw", "5"}, {"nm", login}, {"mm", "pw"}, {"lv", "0"}})
                     .isEmpty());
        if (!stored.isEmpty()) { // the codes as they are set in one go
            // For rows with stored codes, one editor applies and saves them first, so the editor
            // under test loads them.
            Tfrmuserright *first = loadedRightsEditor(login, "pw");
            QVERIFY(first);
            first->ApplyCodes(stored);
            QSignalSpy saved(first, &Tfrmuserright::saveFinished);
            first->Save();
            QVERIFY(waitFor(saved));
            QVERIFY(saved.first().first().toBool());
        }
        Tfrmuserright *w = loadedRightsEditor(login, "pw");
        QVERIFY(w);
        QPointer<Tfrmuserright> guard(w);
        // Loaded each node by itself: only the stored entries are ticked.
        const QStringList codes = stored.split(QLatin1Char(','), Qt::SkipEmptyParts);
        // Checks every known entry: ticked exactly when its code was stored, with nothing derived
        // from a group.
        for (const rights::Entry &e : rights::Entries())
            QCOMPARE(w->node(e.code)->checkState() == Qt::Checked, codes.contains(QString::number(e.code)));

        w->node(ticked)->setCheckState(Qt::Checked);
        // The group code is the entry code rounded down to the thousand: 1004 gives 1000 and 3001
        // gives 3000.
        QCOMPARE(w->node(ticked / 1000 * 1000)->checkState(), Qt::PartiallyChecked);
        QSignalSpy done(w, &Tfrmuserright::saveFinished);
        w->Save();
        QVERIFY(waitFor(done));
        QVERIFY(done.first().first().toBool());
        // The saved codes include the group along with the entry ticked by hand.
        QCOMPARE(rightsOf(login, "pw"), saved);
        QTRY_VERIFY(guard.isNull());
    }

    // The service changes a user's rights only for an operator who manages
    // that user, never his own; the operator sees its refusal as it stands.
    void rightsChangedOnlyByAnOperatorOfTheUser_data()
    {
        QTest::addColumn<QString>("operatorCompany"); // "": the administrator
        QTest::addColumn<int>("operatorLevel");       // 3: the seeded watcher
        QTest::addColumn<QString>("editedCompany");   // "": the operator himself
        QTest::addColumn<int>("editedLevel");
        QTest::addColumn<QString>("refusal");         // "" when saved
        QTest::newRow("administrator, a user") << "" << 1 << "5" << 0 << "";
        QTest::newRow("company operator, a user of his company") << "2" << 2 << "2" << 0 << "";
        QTest::newRow("company operator, a user of a company below") << "1" << 2 << "3" << 0 << "";
        QTest::newRow("watcher, himself") << "5" << 3 << "" << 0 << "不能修改自己的权限";
        QTest::newRow("company operator, himself") << "2" << 2 << "" << 0 << "不能修改自己的权限";
        QTest::newRow("administrator, himself") << "" << 1 << "" << 0 << "不能修改自己的权限";
        QTest::newRow("company operator, a user of another company")
            << "2" << 2 << "5" << 0 << "无权设置该用户的权限";
        QTest::newRow("company operator, an administrator") << "1" << 2 << "1" << 1 << "无权设置该用户的权限";
        QTest::newRow("operator without management, a user of his company")
            << "2" << 0 << "2" << 0 << "无权设置该用户的权限";
    }
    void rightsChangedOnlyByAnOperatorOfTheUser()
    {
        QFETCH(QString, operatorCompany);
        QFETCH(int, operatorLevel);
        QFETCH(QString, editedCompany);
        QFETCH(int, editedLevel);
        QFETCH(QString, refusal);
        static int serial = 0;
        ++serial;
        auto addUser = [](const QString &login, const QString &company, int level) {
            return !RecordsFixture::postRecord("U003", {{"dw", company}, {"nm", login}, {"mm", "pw"},
                                                        {"lv", QString::number(level)}})
                        .isEmpty();
        };
        // By default the administrator operates; two rows switch to the seeded watcher or to a new
        // company operator.
        QString op = QStringLiteral("admin"), opPassword = QStringLiteral("123456");
        if (operatorLevel == 3) { // the seeded watcher
            op = QStringLiteral("viewer");
            opPassword = QStringLiteral("viewer");
        } else if (!operatorCompany.isEmpty()) {
            op = QStringLiteral("rightsop%1").arg(serial);
            opPassword = QStringLiteral("pw");
            // The operator is a new user of the row's company at the row's level.
            QVERIFY(addUser(op, operatorCompany, operatorLevel));
            // An operator grants only codes it holds: the administrator
            // gives them first.
            Tfrmuserright *g = loadedRightsEditor(op, opPassword);
            QVERIFY(g);
            // Granted by the administrator, who is still logged in, before the operator saves
            // codes of his own.
            g->ApplyCodes("2004,2008,2010,2012,2025");
            QSignalSpy granted(g, &Tfrmuserright::saveFinished);
            g->Save();
            QVERIFY(waitFor(granted));
            QVERIFY(granted.first().first().toBool());
            // Clears the grant's success message, so only the tested save's message is counted.
            fx_.prompts->shown.clear();
        }
        // With no edited company, the operator edits himself.
        QString edited = op, editedPassword = opPassword;
        if (!editedCompany.isEmpty()) {
            edited = QStringLiteral("rightsed%1").arg(serial);
            editedPassword = QStringLiteral("pw");
            QVERIFY(addUser(edited, editedCompany, editedLevel));
        }
        const QString before = rightsOf(edited, editedPassword);

        // The session switches to the operator only now, after users and grants were set up as
        // admin.
        fx_.loginAs(op, opPassword, operatorLevel);
        Tfrmuserright *w = loadedRightsEditor(edited, editedPassword);
        QVERIFY(w);
        QPointer<Tfrmuserright> guard(w);
        w->ApplyCodes("2008,2010,2012,2025");
        QSignalSpy saved(w, &Tfrmuserright::saveFinished);
        w->Save();
        QVERIFY(waitFor(saved));
        QCOMPARE(saved.first().first().toBool(), refusal.isEmpty());
        // Exactly one message: the success text, or the refusal as the service gave it.
        QCOMPARE(fx_.prompts->texts(), QStringList{refusal.isEmpty() ? QStringLiteral("用户权限设置成功") : refusal});
        if (refusal.isEmpty()) {
            QCOMPARE(rightsOf(edited, editedPassword), QStringLiteral("2008,2010,2012,2025"));
            QTRY_VERIFY(guard.isNull());
            return;
        }
        // A refused save leaves the editor open; the test deletes it itself.
        QVERIFY(w->isVisible()); // the operator may correct or cancel
        delete w;
        QCOMPARE(rightsOf(edited, editedPassword), before);

        // Nor does a post without the operator's credentials change them,
        // as an older client would send it.
        UpdateEnvelope env(QStringLiteral("U019"));
        env.field(QStringLiteral("fcodes"), QStringLiteral("2008,2010,2012,2025,"));
        const HttpResult r = HttpPostText(
            UpdataUrl(UpdataForm::Plain, EncryptHex(edited), EncryptHex(editedPassword)), env.text());
        QVERIFY(r.ok);
        // The transport succeeds but the reply reports failure.
        QVERIFY(!UpdateReply::parse(r.body).succeeded());
        QCOMPARE(rightsOf(edited, editedPassword), before);
    }

    // The vehicles of a user are read only by an operator who manages him.
    void userVehiclesReadOnlyByAnOperatorOfTheUser()
    {
        static int serial = 0;
        ++serial;
        // A user of company 5 with one vehicle, read next by an operator of company 2.
        const QString user = RecordsFixture::postRecord(
            "U003", {{"dw", "5"}, {"nm", QStringLiteral("fleetuser%1").arg(serial)}, {"mm", "pw"}, {"lv", "0"},
                     {"cids", ",1"}});
        QVERIFY(!user.isEmpty());
        const QString op = QStringLiteral("fleetop%1").arg(serial);
        QVERIFY(!RecordsFixture::postRecord("U003", {{"dw", "2"}, {"nm", op}, {"mm", "pw"}, {"lv", "2"}}).isEmpty());
        QVERIFY(RecordsFixture::grantCodes(op, "pw", "2004")); // "用户管理"
        // The administrator reads the vehicles; the empty answer below must then come from the
        // operator's rights, not from a missing record.
        const QString held = HttpGetText(records::QueryUrl(query::Q006, {user}));
        QVERIFY(!held.isEmpty());
        fx_.loginAs(op, "pw", 2);
        // The operator who does not manage the user gets an empty text.
        QCOMPARE(HttpGetText(records::QueryUrl(query::Q006, {user})), QString());
    }

    void rightsNotPostedWhenTheyCouldNotBeRead()
    {
        // With no scripted responses, every request is closed without an answer.
        ScriptedPeer peer; // closes without answering
        fx_.pointAt(peer.port());
        auto *w = new Tfrmuserright;
        w->EditedLogin = "viewer";
        w->EditedPassword = "viewer";
        QSignalSpy loaded(w, &Tfrmuserright::loaded);
        w->show();
        QVERIFY(waitFor(loaded));
        // The failed load leaves RightsLoaded false and ticks nothing.
        QVERIFY(!w->RightsLoaded);
        QCOMPARE(w->TickedCodes(), QString());
        // Counts the requests so far, so any post from Save would show as an extra body.
        const int requests = peer.bodies.size();
        QSignalSpy saved(w, &Tfrmuserright::saveFinished);
        w->Save();
        // Counted without waiting: the refusal is signalled synchronously.
        QCOMPARE(saved.count(), 1);
        QVERIFY(!saved.first().first().toBool());
        QCOMPARE(peer.bodies.size(), requests);
        // One message: the refusal to save.
        QCOMPARE(fx_.prompts->shown.size(), 1);
        delete w;
    }

    // "确定" waits for its answer with the ticks as posted (the tree takes
    // none meanwhile); the operator closing the editor still learns the
    // outcome, over the main window and naming the user.
    void rightsAnswerToldAfterTheEditorClosed_data()
    {
        QTest::addColumn<bool>("himself");
        QTest::addColumn<QString>("told");
        QTest::newRow("refused: his own rights") << true << "用户“admin”：不能修改自己的权限";
        QTest::newRow("saved: a user") << false << "用户“%1”：用户权限设置成功";
    }
    void rightsAnswerToldAfterTheEditorClosed()
    {
        QFETCH(bool, himself);
        QFETCH(QString, told);
        static int serial = 0;
        // The refused row edits the admin's own rights; the other row creates a user whose name
        // goes into the expected message.
        QString login = QStringLiteral("admin"), password = QStringLiteral("123456");
        if (!himself) {
            login = QStringLiteral("heldrights%1").arg(++serial);
            password = QStringLiteral("pw");
            QVERIFY(!RecordsFixture::postRecord("U003", {{"dw", "5"}, {"nm", login}, {"mm", password}, {"lv", "0"}})
                         .isEmpty());
            told = told.arg(login);
        }
        const QString before = rightsOf(login, password);
        QWidget mainWindow;
        // Messages that come after the editor is gone should be shown over this window.
        fx_.setMainWindow(&mainWindow);
        PostProxy proxy(fx_);
        // Loaded after the proxy is in place, which passes queries and holds only posts.
        Tfrmuserright *w = loadedRightsEditor(login, password);
        QVERIFY(w);
        QPointer<Tfrmuserright> guard(w);
        w->ApplyCodes("1000,1004,2008");
        proxy.fault = FaultyProxy::Fault::Hold;
        // The confirm button, then waits until its post is held.
        w->bsSkinButton1->click();
        QTRY_COMPARE(proxy.held(), 1);
        // While the answer is pending, the tree and the confirm button are disabled, so the ticks
        // stay as posted.
        QVERIFY(!w->rightlist->isEnabled());
        QVERIFY(!w->bsSkinButton1->isEnabled());
        // Cancel destroys the editor while its post is still held.
        w->bsSkinButton2->click(); // "取消"
        QTRY_VERIFY(guard.isNull());
        proxy.letGo();
        QTRY_COMPARE(fx_.prompts->texts(), QStringList{told});
        // The message's parent is the main window given to the host, since the editor no longer
        // exists.
        QCOMPARE(fx_.prompts->shown.first().parent, &mainWindow);
        fx_.pointAt(fx_.standin.httpPort);
        // The admin's own rights stay unchanged; the other user holds the posted codes.
        QCOMPARE(rightsOf(login, password), himself ? before : QStringLiteral("1000,1004,2008"));
    }

    // The waybill editor closed while its save waits: the answer is still
    // told, and touches no freed window.
    void waybillClosedDuringItsSave()
    {
        QWidget mainWindow;
        fx_.setMainWindow(&mainWindow);
        PostProxy proxy(fx_);
        auto *w = new Tfrmcarstatus;
        QPointer<Tfrmcarstatus> guard(w);
        // Vehicle 4, a plate and the goods are enough to save.
        w->CarId = 4;
        w->setText("FCarSign", QStringLiteral("京A00004"));
        w->setText("FGoods", QStringLiteral("关闭时保存"));
        w->show();
        proxy.fault = FaultyProxy::Fault::Hold;
        // The same save handler that inserts a waybill in the test below.
        w->TBXItem1Click();
        QTRY_COMPARE(proxy.held(), 1);
        // Escape closes the window, and QTRY waits for its deletion.
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(guard.isNull());
        proxy.letGo();
        // The message names the vehicle by plate because the window is gone.
        QTRY_COMPARE(fx_.prompts->texts(), QStringList{QStringLiteral("车辆“京A00004”的电子路单：信息保存成功")});
        QCOMPARE(fx_.prompts->shown.first().parent, &mainWindow);
        fx_.pointAt(fx_.standin.httpPort);
        Tfrmcarstatus back;
        back.CarId = 4;
        QSignalSpy loaded(&back, &Tfrmcarstatus::loaded);
        back.LoadCarStatus();
        QVERIFY(waitFor(loaded));
        QCOMPARE(back.text("FGoods"), QStringLiteral("关闭时保存"));
    }

    void waybillInsertThenUpdateAndShownInTheCard()
    {
        Tfrmcarstatus w;
        w.CarId = 3;
        w.setText("FCarSign", QStringLiteral("京A00003"));
        w.setText("FGoods", QStringLiteral("液化气"));
        w.setText("FRemark", QStringLiteral("远离火源，疏散人员"));
        // Item 6 of the goods classes, compared again in the card's memos below.
        w.setText("FgoodsType", waybill::GoodsClasses().value(6));
        w.FStartTime->setDate(QDate(2026, 12, 1));
        w.dtp2->setTime(QTime(8, 30, 0));
        QSignalSpy saved(&w, &Tfrmcarstatus::saveFinished);
        // The first save inserts; afterwards the editor holds the new id and switches to update.
        w.TBXItem1Click();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        QVERIFY(w.WaybillId > 0);
        QCOMPARE(w.EditType, QStringLiteral("update"));
        const QString env = w.BuildEnvelope();
        // The envelope starts with the GBK declaration, type U010 and the id, edit type, vehicle
        // id and plate, in that order.
        QVERIFY(env.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?><Root><head><type>U010</type>"
                                              "</head><body><fid>%1</fid><edittype>update</edittype><fcarinfoid>3"
                                              "</fcarinfoid><fcarsign>京A00003</fcarsign><company></company>")
                                   .arg(w.WaybillId)));
        // Start date and time, though set in two widgets, are posted as one "yyyy-MM-dd hh:mm:ss"
        // value.
        QVERIFY(env.contains(QStringLiteral("<fstarttime>2026-12-01 08:30:00</fstarttime>")));
        w.setText("FGoods", QStringLiteral("柴油"));
        saved.clear();
        // The second save goes through the update handler and posts the changed goods.
        w.tbxtm1Click();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());

        // A new editor reads it back, names matched without regard to case.
        Tfrmcarstatus back;
        back.CarId = 3;
        QSignalSpy loaded(&back, &Tfrmcarstatus::loaded);
        back.LoadCarStatus();
        QVERIFY(waitFor(loaded));
        QCOMPARE(back.WaybillId, w.WaybillId);
        // A lower-case name finds the same box as "FGoods".
        QCOMPARE(back.text("fgoods"), QStringLiteral("柴油"));
        // The car holds one waybill after an insert and an update.
        QCOMPARE(back.text("count"), QStringLiteral("1"));
        QCOMPARE(back.dtp2->time(), QTime(8, 30, 0));

        // The card shows it together with the vehicle record.
        Tfrmcarallinfo card;
        card.setText("FCarSign", QStringLiteral("京A00003"));
        QSignalSpy read(&card, &Tfrmcarallinfo::readerFinished);
        card.LoadCarAllInfo(3);
        QVERIFY(waitFor(read));
        QCOMPARE(card.text("FGoods"), QStringLiteral("柴油"));
        QCOMPARE(card.text("FRemark"), QStringLiteral("远离火源，疏散人员"));
        // Filled from the vehicle record, not from the waybill.
        QCOMPARE(card.text("edt3"), QStringLiteral("13900000003"));
        QCOMPARE(card.CarId, 3);
        // The date is passed in, so the report date is fixed at the value checked next.
        const auto memos = card.ReportMemos(QDate(2026, 12, 14));
        QCOMPARE(memos.value("curdate"), QStringLiteral("2026年12月14日"));
        QCOMPARE(memos.value("FCarSign"), QStringLiteral("京A00003"));
        QCOMPARE(memos.value("FgoodsType"), waybill::GoodsClasses().value(6));

        // Its report: one A4 page with the values at their places.
        QTemporaryDir out;
        // Prints to a PDF file so the page can be read back as text.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.filePath("card.pdf"));
        QVERIFY(card.PrintReport(&printer));
        QPdfDocument pdf;
        QCOMPARE(pdf.load(out.filePath("card.pdf")), QPdfDocument::Error::None);
        QCOMPARE(pdf.pageCount(), 1);
        // 595 by 842 points is A4.
        QCOMPARE(pdf.pagePointSize(0).toSize(), QSize(595, 842));
        const QString text = pdf.getAllText(0).text();
        // The owner is whatever the card loaded, checked only for being non-empty and for its
        // place on the page.
        const QString owner = card.text("edt4");
        QVERIFY(!owner.isEmpty());
        for (const QString &expected : {QStringLiteral("Dalvenor省营运车辆运政信息"), QStringLiteral("京A00003"), owner,
                                        QStringLiteral("柴油"), QStringLiteral("远离火源"), QStringLiteral("发动机号："),
                                        QStringLiteral("应急救援措施：")})
            QVERIFY2(text.contains(expected), qPrintable(expected));
        // In the order of the page: header, vehicle, waybill, measures.
        QVERIFY(text.indexOf(QStringLiteral("京A00003")) < text.indexOf(owner));
        QVERIFY(text.indexOf(owner) < text.indexOf(QStringLiteral("柴油")));
        QVERIFY(text.indexOf(QStringLiteral("柴油")) < text.indexOf(QStringLiteral("远离火源")));
    }

    // A waybill as the service holds it goes back unchanged: the boxes'
    // typing rules are for typing.
    void loadedWaybillSavesBackUnchanged_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("value");
        QTest::newRow("goods") << "FGoods" << "液化 石油气,丙烷";
        QTest::newRow("line") << "FChannel" << "杭州/萧山 - 宁波";
        QTest::newRow("driver") << "FDriverName" << "Li Wei";
        QTest::newRow("licence") << "FDriverCode" << "330 1/02";
        QTest::newRow("driver phone") << "FDriverTel" << "139 1234 5678";
        QTest::newRow("from") << "FStartAddress" << "建国路88号 A座";
        QTest::newRow("via") << "FViaAddress" << "杭州/萧山";
        QTest::newRow("to") << "FEndAddress" << "宁波,北仑港";
        QTest::newRow("entered by") << "FInputMan" << "Zhang San";
        QTest::newRow("escort") << "FSupercargo" << "已安装,待检/复查";
        QTest::newRow("escort phone") << "FSupercargotel" << "0571-8888 9999";
    }
    void loadedWaybillSavesBackUnchanged()
    {
        QFETCH(QString, box);
        QFETCH(QString, value);
        static int serial = 0;
        ++serial;
        // A vehicle of its own, so the waybill read is the one stored here.
        const QString car = RecordsFixture::postRecord(
            "U002", {{"pid", "2"}, {"carno", QStringLiteral("苏W%1").arg(serial)}, {"sim", "1"},
                     {"gpsno", QStringLiteral("1384000%1").arg(serial, 4, 10, QLatin1Char('0'))}});
        QVERIFY(!car.isEmpty());
        UpdateEnvelope env(QStringLiteral("U010"));
        // The box name lowered gives the field tag: "FGoods" is posted as "fgoods".
        env.field(QStringLiteral("edittype"), QStringLiteral("insert"))
            .field(QStringLiteral("fcarinfoid"), car)
            .field(box.toLower(), value);
        const QStringList c = records::Credentials();
        // Posted through the waybill form of the update address, with the client's credentials.
        QVERIFY(UpdateReply::parse(HttpPostText(UpdataUrl(UpdataForm::Wrmo, c.at(0), c.at(1)), env.text()).body)
                    .succeeded());

        Tfrmcarstatus w;
        w.CarId = car.toInt();
        QSignalSpy loaded(&w, &Tfrmcarstatus::loaded);
        w.LoadCarStatus();
        QVERIFY(waitFor(loaded));
        // The value is shown exactly as stored.
        QCOMPARE(w.text(box), value);
        QSignalSpy saved(&w, &Tfrmcarstatus::saveFinished);
        // Saves without touching any box, so what goes back is only what was loaded.
        w.tbxtm1Click(); // "修改保存"
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());

        Tfrmcarstatus back;
        back.CarId = car.toInt();
        QSignalSpy again(&back, &Tfrmcarstatus::loaded);
        back.LoadCarStatus();
        QVERIFY(waitFor(again));
        QCOMPARE(back.text(box), value);
    }

    void waybillSaveUsesTheFilledUpdateAddress()
    {
        ScriptedPeer peer;
        // One scripted success reply with a waybill id.
        peer.responses << ScriptedPeer::xml("<root><resultCode>1</resultCode><fid>4</fid></root>");
        // pointAt gives the "updata" setting a "%addr" placeholder; the request target checked
        // below shows it was filled in.
        fx_.pointAt(peer.port()); // "updata" holds "%addr"
        Tfrmcarstatus w;
        QSignalSpy saved(&w, &Tfrmcarstatus::saveFinished);
        w.TBXItem1Click();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        // The path must be the waybill variant of the update address, followed by the user name.
        QVERIFY(peer.targets.value(0).startsWith("/dbserver/updata_wrmo?UserName="));
    }

    void cardKeepsOpenerValuesWhenTheWaybillQueryFails()
    {
        // With no responses, every query is closed unanswered.
        ScriptedPeer peer; // no answer
        fx_.pointAt(peer.port());
        Tfrmcarallinfo card;
        card.setText("edt3", QStringLiteral("opener"));
        QSignalSpy read(&card, &Tfrmcarallinfo::readerFinished);
        card.LoadCarAllInfo(3);
        QVERIFY(waitFor(read));
        QVERIFY(!peer.targets.isEmpty());
        // Each request must be the waybill query for vehicle 3; the vehicle query is never sent
        // after it fails.
        for (const QByteArray &t : peer.targets) // no "Q004" after the failure
            QVERIFY(t.startsWith("/dbserver/QueryServer?QueryNum=Q010&fcarid=3&"));
        // Values set by the opener stay when nothing was read.
        QCOMPARE(card.text("edt3"), QStringLiteral("opener"));
    }

    void cardClosedBeforeTheReaderEndsGetsNothing()
    {
        // A peer that holds the waybill query until told to answer.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> held;
        QList<QByteArray> requests;
        // Captures by reference the locals of this test, which outlive the sockets it collects.
        connect(&server, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                held << s;
                connect(s, &QTcpSocket::readyRead, s, [s, &requests] { requests << s->readAll(); });
            }
        });
        fx_.pointAt(server.serverPort());
        auto *card = new Tfrmcarallinfo;
        card->setText("edt3", QStringLiteral("opener"));
        QSignalSpy finished(card, &Tfrmcarallinfo::readerFinished);
        card->LoadCarAllInfo(3);
        QTRY_COMPARE(requests.size(), 1);
        QVERIFY(requests[0].startsWith("GET /dbserver/QueryServer?QueryNum=Q010&fcarid=3&"));
        bool dropped = false;
        // Watching the held socket shows whether the client dropped the connection.
        connect(held.value(0), &QTcpSocket::disconnected, this, [&dropped] { dropped = true; });
        delete card; // the pending request is dropped with it
        // The client gives the connection up, and the reader goes on to no
        // vehicle query.
        QTRY_VERIFY(dropped);
        // A short wait for any late request before counting.
        QTest::qWait(300);
        QCOMPARE(requests.size(), 1); // no "Q004" after it
        // No finished signal and no message after the card was deleted.
        QCOMPARE(finished.count(), 0);
        QVERIFY(fx_.prompts->shown.isEmpty());
    }

    void alarmTicking_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ticked");
        // Matching is by whole comma-separated item, with blanks trimmed: a part of an item does
        // not count, and an empty stored text or line never ticks.
        QTest::newRow("whole item") << "超速报警,盗警," << "盗警" << true;
        QTest::newRow("part of another item") << "GPS天线短路报警," << "天线短路" << false;
        QTest::newRow("empty stored") << "" << "盗警" << false;
        QTest::newRow("empty line") << "盗警," << "" << false;
        QTest::newRow("blanks around") << " 盗警 ,x" << "盗警" << true;
    }
    void alarmTicking()
    {
        QFETCH(QString, stored);
        QFETCH(QString, line);
        QFETCH(bool, ticked);
        QCOMPARE(options::IsTicked(stored, line), ticked);
    }

    void alarmLines()
    {
        // Lines come from the first text, split on CRLF; the online and offline lines are added
        // only where missing.
        QCOMPARE(options::AlarmLines("盗警\r\n在线\r\n", ""), (QStringList{"盗警", "在线", "离线"}));
        // Otherwise from the second text, read as comma-separated values with quotes, as in "b c".
        QCOMPARE(options::AlarmLines("", "a,\"b c\""), (QStringList{"a", "b c", "在线", "离线"}));
        QCOMPARE(options::AlarmLines("", ""), (QStringList{"在线", "离线"}));
        // The type text ends with a comma; an empty list gives an empty text.
        QCOMPARE(options::AlarmTypeText({"a", "b"}), QStringLiteral("a,b,"));
        QCOMPARE(options::AlarmTypeText({}), QString());
        // Unlisted types are trimmed, with empty pieces, repeats and listed lines dropped.
        QCOMPARE(options::UnlistedTypes(" 盗警,在线,,盗警,超速报警", {"在线", "离线"}), (QStringList{"盗警", "超速报警"}));
    }

    void optionsLoadApplyAndKeepMapKind()
    {
        // Stored before the window opens: two ticked types, map type 3, and alarm replay off.
        WriteConfig("alarmtype", "手动报警,GPS天线短路报警,");
        WriteConfig("mapType", "3");
        WriteConfig("alarmreplay", "0");
        QString alarmTypes = "unset";
        bool sound = true;
        // Starts from the fixture's host, then adds setters that record into these locals.
        fx_.installHost();
        records::RecordsHost h = records::host();
        h.setAlarmTypes = [&](const QString &t) { alarmTypes = t; };
        h.setPlayAlarmSound = [&](bool p) { sound = p; };
        records::setHost(h);

        auto *w = new Tfrmoptions;
        QPointer<Tfrmoptions> guard(w);
        QSignalSpy loaded(w, &Tfrmoptions::loaded);
        w->show();
        // Apply stays disabled until the alarm list has loaded.
        QVERIFY(!w->bsSkinButton2->isEnabled()); // until the list is in
        QVERIFY(waitFor(loaded));
        QCOMPARE(w->bsSkinNotebook1->currentIndex(), 3);
        QStringList lines, ticked;
        for (int i = 0; i < w->chklst1->count(); ++i) {
            lines << w->chklst1->item(i)->text();
            if (w->chklst1->item(i)->checkState() == Qt::Checked)
                ticked << w->chklst1->item(i)->text();
        }
        // The online line appears once, even if the service also lists it.
        QCOMPARE(lines.count("在线"), 1);
        QVERIFY(lines.contains("疲劳驾驶报警")); // from "Q013"
        QCOMPARE(ticked, (QStringList{"手动报警", "GPS天线短路报警"}));
        // Map type 3 checks none of the three map boxes.
        QVERIFY(!w->mapckbox1->isChecked() && !w->mapckbox2->isChecked() && !w->mapckbox3->isChecked());
        QVERIFY(!w->bsSkinCheckRadioBox1->isChecked());

        w->chklst1->item(0)->setCheckState(Qt::Checked);
        w->mapfile->setText("/maps/city.gst");
        w->bsSkinButton2->click(); // "应用"
        QCOMPARE(ReadConfig("maptype"), QStringLiteral("3"));
        // Apply saves the newly ticked first line ahead of the stored types, in list order, with a
        // trailing comma.
        QCOMPARE(ReadConfig("alarmtype"), lines.value(0) + QStringLiteral(",手动报警,GPS天线短路报警,"));
        // The same text is handed to the host's setter.
        QCOMPARE(alarmTypes, ReadConfig("alarmtype"));
        QCOMPARE(sound, false);
        w->mapckbox3->setChecked(true);
        // Cancel after Apply closes the window without undoing what Apply wrote, and the map box
        // checked afterwards is not saved.
        w->bsSkinXFormButton1->click(); // "取消" keeps what "应用" saved
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(ReadConfig("maptype"), QStringLiteral("3"));
        QCOMPARE(ReadConfig("MapFilename"), QStringLiteral("/maps/city.gst"));
    }

    void optionsWithoutServerUseStoredAlarmNames()
    {
        // A peer with no responses, so the alarm query fails and the window falls back to stored
        // names.
        ScriptedPeer peer;
        fx_.pointAt(peer.port());
        WriteConfig("alarmstatus", "超速报警,盗警");
        WriteConfig("alarmtype", "");
        WriteConfig("maptype", "1");
        Tfrmoptions w;
        QSignalSpy loaded(&w, &Tfrmoptions::loaded);
        w.show();
        QVERIFY(waitFor(loaded));
        // Four lines: the two stored names plus online and offline.
        QCOMPARE(w.chklst1->count(), 4);
        // Map type 1 checks the second map box.
        QVERIFY(w.mapckbox2->isChecked());
        for (int i = 0; i < w.chklst1->count(); ++i)
            QCOMPARE(w.chklst1->item(i)->checkState(), Qt::Unchecked);
        w.SaveAlarmOptions();
        // With nothing ticked, the type text is saved empty.
        QCOMPARE(ReadConfig("alarmtype"), QString());
        QCOMPARE(ReadConfig("maptype"), QStringLiteral("1"));

        // Alarm types the fallback list cannot show are kept, not wiped;
        // the lines it shows are saved as ticked.
        WriteConfig("alarmstatus", "");
        WriteConfig("alarmtype", "超速报警,在线,盗警,");
        Tfrmoptions again;
        QSignalSpy loadedAgain(&again, &Tfrmoptions::loaded);
        again.show();
        QVERIFY(waitFor(loadedAgain));
        QCOMPARE(again.chklst1->count(), 2);
        QCOMPARE(again.chklst1->item(0)->checkState(), Qt::Checked);
        again.chklst1->item(0)->setCheckState(Qt::Unchecked);
        again.chklst1->item(1)->setCheckState(Qt::Checked);
        again.SaveAlarmOptions();
        // The ticked shown line comes first, then the stored types the list cannot show; the
        // unticked online line is dropped.
        QCOMPARE(ReadConfig("alarmtype"), QStringLiteral("离线,超速报警,盗警,"));
    }
};

// Creates the application object the widgets and sockets need and runs every test slot.
QTEST_MAIN(TestAdmin)
#include "tst_admin.moc"
