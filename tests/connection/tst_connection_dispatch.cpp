// The line dispatcher: names, payloads, session values, the hooks it calls,
// and lines that are malformed.

#include <QtTest>

#include "common/des.h"
#include "common/globals.h"
#include "connection/dispatcher.h"
#include "connection/servertext.h"
#include "connection/vehiclestore.h"
#include "conntestutil.h"

// Each slot runs against a fresh VehicleStore, SessionState and ServerLineDispatcher built in
// init, feeds whole server lines through dispatch(), and checks the store, the session and what
// rec_ recorded from the dispatcher's hooks.
class TestDispatch : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeClock> clock_;
    // The dispatcher is built over *store_ and *session_ by reference, so tests can read and
    // change both directly between lines.
    std::unique_ptr<VehicleStore> store_;
    std::unique_ptr<SessionState> session_;
    std::unique_ptr<ServerLineDispatcher> disp_;
    // Wired to disp_->Hooks() by attach(); each hook call becomes an entry in one of its lists or
    // counters, which the tests compare as strings.
    HookRecorder rec_;

    // The terminal id that a default InfoFields line carries, as the quick-item entry in
    // infoNeedsLogin shows; populate() puts it in company 10 as vehicle 501 with plate 粤B12345.
    const QString tid_ = QStringLiteral("013800000001");
    // The second vehicle's terminal; malformed() checks that its row never changes.
    const QString otherTid_ = QStringLiteral("013800000002");

    void dispatch(const QString &line) { disp_->DispatchServerLine(line); }
    // Returns the row for a terminal, or a null pointer when the store has none; tests dereference
    // it only for terminals that populate() added.
    RGps *row(const QString &tid) { return store_->TerminalNode(tid); }

    // Logged in, one company with two vehicles.
    void populate()
    {
        // CS_INFO lines are ignored until the session is logged in, as infoNeedsLogin shows, so
        // this must come before the two dispatches.
        session_->LoggedIn = true;
        InfoFields a;
        dispatch(a.line());
        InfoFields b;
        // Only the vehicle id, plate and terminal differ from the default, so both vehicles land
        // under the same company.
        b.vehicleId = QStringLiteral("502");
        b.plate = QStringLiteral("粤B67890");
        b.terminalId = otherTid_;
        dispatch(b.line());
        // The two CS_INFO lines already produced hook calls such as quick items; a new recorder
        // starts every test from empty lists, and it must be attached again because the new object
        // has no hooks wired to it.
        rec_ = HookRecorder();
        rec_.attach(disp_->Hooks());
    }

private slots:
    void init()
    {
        // Clears globals such as g::UserLevel, g::AutoPosition and g::LoginUser, which the
        // dispatcher reads and writes and which would otherwise leak between slots.
        g::resetAll();
        // Times in the expected texts come from this fake clock, not from the wall clock, so they
        // stay fixed.
        clock_ = installFakeClock();
        store_ = std::make_unique<VehicleStore>();
        session_ = std::make_unique<SessionState>();
        disp_ = std::make_unique<ServerLineDispatcher>(*store_, *session_);
        rec_ = HookRecorder();
        rec_.attach(disp_->Hooks());
    }

    // Rows give a CS_LOGINREPLAY line and the LoggedIn flag, LoginState and g::UserLevel that
    // follow it; -1 is the state left untouched and 0 the level left at its reset value.
    void loginReply_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("level");
        // Payload "state,level,x": state 2 with three fields sets both the state and the level.
        QTest::newRow("accepted") << "CS_LOGINREPLAY 2,5,abc" << true << 2 << 5;
        // With state 2 but only two fields, neither the state nor the level is taken.
        QTest::newRow("two fields set nothing but LoggedIn") << "CS_LOGINREPLAY 2,3" << true << -1 << 0;
        // State 3 is taken whatever the number of fields, and the level is never read for it.
        QTest::newRow("log in once more") << "CS_LOGINREPLAY 3" << true << 3 << 0;
        QTest::newRow("once more, any count") << "CS_LOGINREPLAY 3,1,1,1" << true << 3 << 0;
        // The state is still taken while the unparsable level leaves g::UserLevel at 0.
        QTest::newRow("level not a number") << "CS_LOGINREPLAY 2,x,abc" << true << 2 << 0;
        // A refused reply still sets LoggedIn and fires loginReplied; only LoginState stays at -1.
        QTest::newRow("refused") << "CS_LOGINREPLAY 1,0,0" << true << -1 << 0;
        QTest::newRow("no payload") << "CS_LOGINREPLAY" << true << -1 << 0;
        // Names are matched case-sensitively, so this line is not recognised and changes nothing.
        QTest::newRow("name in lower case") << "cs_loginreplay 2,5,abc" << false << -1 << 0;
    }
    void loginReply()
    {
        QFETCH(QString, line);
        dispatch(line);
        QTEST(session_->LoggedIn, "loggedIn");
        QTEST(session_->LoginState, "state");
        QTEST(g::UserLevel, "level");
        // The loginReplied hook fires exactly once for every recognised reply, including a refusal
        // or one with no payload, and never for an unrecognised name.
        QCOMPARE(rec_.loginReplies, session_->LoggedIn ? 1 : 0);
    }

    void scOk()
    {
        int replied = 0;
        // Assigning the hook after attach() replaces the recorder's handler, so rec_.loginReplies
        // is not counted here.
        disp_->Hooks().loginReplied = [&] { ++replied; };
        // Lower case is not recognised: nothing is set and no status is posted.
        dispatch(QStringLiteral("sc_ok"));
        QVERIFY(!session_->LoggedIn);
        QVERIFY(rec_.status.isEmpty());
        dispatch(QStringLiteral("SC_OK"));
        QVERIFY(session_->LoggedIn);
        QCOMPARE(rec_.status, QStringList{QStringLiteral("状态：正常")});
        QCOMPARE(replied, 1); // a login waiting for its answer sees it
    }

    // Texts that reach the operator log, for known and unknown terminals.
    void messages_data()
    {
        // Each entry of "infos" is "title|text" from the info-message hook; "logs" holds the
        // operator-log lines.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("infos");
        QTest::addColumn<QStringList>("logs");
        const QString t = tid_;
        // Payload "terminal,hex": the text is decrypted and, for a known terminal, prefixed with
        // the vehicle's plate.
        QTest::newRow("SC_MSG decoded") << "SC_MSG " + t + "," + EncryptHex(QStringLiteral("请回电话"))
                                        << QStringList{"提示|车辆：粤B12345;请回电话"} << QStringList();
        // An SC_MSG for a terminal without a row is dropped, not shown without a plate.
        QTest::newRow("SC_MSG unknown terminal") << "SC_MSG 999," + EncryptHex(QStringLiteral("x"))
                                                 << QStringList() << QStringList();
        QTest::newRow("SC_MSG one field") << "SC_MSG " + t << QStringList() << QStringList();
        // The whole payload is shown as is, blanks inside it included.
        QTest::newRow("SC_INSTATIONRES keeps blanks") << QString("SC_INSTATIONRES 已 到 站")
                                                      << QStringList{"提示|已 到 站"} << QStringList();
        // Fields are user, encrypted unit and encrypted content; the reply time is the fake
        // clock's hours and minutes.
        QTest::newRow("SC_CHECKSTATIONRES")
            << "SC_CHECKSTATIONRES u1," + EncryptHex(QStringLiteral("一队")) + "," + EncryptHex(QStringLiteral("在岗"))
            << QStringList{"提示|查岗应答信息：应答时间：12:00\n用户：u1\n单位：一队\n内容：在岗"}
            << QStringList();
        // Fewer than three fields shows nothing.
        QTest::newRow("SC_CHECKSTATIONRES two fields") << QString("SC_CHECKSTATIONRES u1,AB")
                                                       << QStringList() << QStringList();
        // The text after the terminal is shown with the plate prefix; the blank inside it stays.
        QTest::newRow("SC_DRIVERINFO known") << "SC_DRIVERINFO " + t + ",王五 A1"
                                             << QStringList{"提示|车辆：粤B12345;王五 A1"} << QStringList();
        // With a single field there is no terminal to look up, and the field is shown as the whole
        // text.
        QTest::newRow("SC_DRIVERINFO one field") << QString("SC_DRIVERINFO 王五")
                                                 << QStringList{"提示|王五"} << QStringList();
        // With two fields and an unknown terminal, nothing is shown; compare the one-field row
        // above.
        QTest::newRow("SC_DRIVERINFO unknown") << QString("SC_DRIVERINFO 999,王五") << QStringList()
                                               << QStringList();
        // The info always repeats the whole line under the offline title. Only a known terminal
        // also gets an operator-log line with the clock's time and its plate.
        QTest::newRow("CS_DOFFLINE unknown") << QString("CS_DOFFLINE 999")
                                             << QStringList{"离线|CS_DOFFLINE 999"} << QStringList();
        QTest::newRow("CS_DOFFLINE known") << "CS_DOFFLINE " + t << QStringList{"离线|CS_DOFFLINE " + t}
                                           << QStringList{"2024-05-01 12:00:00 粤B12345:离线"};
        // The error info is a fixed text; the payload only feeds the picture-error hook.
        QTest::newRow("SC_GETPIC_ERROR") << "SC_GETPIC_ERROR " + t + ",x" << QStringList{"提示|图片回传错误"}
                                         << QStringList();
        // SC_REPLAY follows the SC_DRIVERINFO rules: plate prefix for a known terminal, the field
        // as is when there is only one.
        QTest::newRow("SC_REPLAY known") << "SC_REPLAY " + t + ",设置成功" << QStringList{"提示|车辆：粤B12345;设置成功"}
                                         << QStringList();
        QTest::newRow("SC_REPLAY one field") << QString("SC_REPLAY 设置成功") << QStringList{"提示|设置成功"}
                                             << QStringList();
        QTest::newRow("SS_INVALID_CMD") << QString("SS_INVALID_CMD bad command 7") << QStringList{"提示|bad command 7"}
                                        << QStringList();
        // Without ParamQueryPending the reply is dropped silently; parameterValues covers the
        // pending case.
        QTest::newRow("SC_PARVALUE not pending") << "SC_PARVALUE " + t + ",0001|4=30" << QStringList() << QStringList();
        QTest::newRow("unknown name") << QString("XX_UNKNOWN a,b") << QStringList() << QStringList();
        // Accepted names whose handling shows no info and writes no log line, even with a known
        // terminal.
        for (const char *name : {"CS_AREA", "CS_COMP", "SC_DATAFILE", "SC_GPSPOSITION", "SC_GPSALARM", "SS_CUTOFF",
                                 "SS_RECVPOWER"})
            QTest::newRow(name) << QString::fromLatin1(name) + " " + t + ",1,2,3" << QStringList() << QStringList();
    }
    void messages()
    {
        // populate() runs first so that tid_ is a known terminal with plate 粤B12345.
        populate();
        QFETCH(QString, line);
        dispatch(line);
        QTEST(rec_.infos, "infos");
        QTEST(rec_.logs, "logs");
    }

    void offlineNotice()
    {
        populate();
        // The offline notice both sets the row's OnlineState and reports one status change as
        // "terminal|state".
        dispatch("CS_DOFFLINE " + tid_);
        QCOMPARE(row(tid_)->OnlineState, QStringLiteral("离线"));
        QCOMPARE(rec_.statusChanges, QStringList{tid_ + "|离线"});
        // The next position brings it back online, once.
        dispatch("SS_GPSPOS " + positionPayload(tid_));
        // The second position finds the row already online, so it reports no second change.
        dispatch("SS_GPSPOS " + positionPayload(tid_));
        QCOMPARE(row(tid_)->OnlineState, QStringLiteral("在线"));
        QCOMPARE(rec_.statusChanges, (QStringList{tid_ + "|离线", tid_ + "|在线"}));
    }

    void driverInfo()
    {
        populate();
        dispatch("SC_DRIVERINFO " + tid_ + ",王五");
        // The stored driver info is the fake clock's time, a semicolon, and the text after the
        // terminal.
        QCOMPARE(row(tid_)->DriverInfo, QStringLiteral("12:00:00;王五"));
    }

    void parameterValues()
    {
        populate();
        // The reply is only acted on while a parameter query is pending.
        session_->ParamQueryPending = true;
        dispatch("SC_PARVALUE " + tid_ + ",0001|4=30;0013|0=1.2.3.4");
        // Handling the reply clears the pending flag, which is why the second reply below is
        // ignored.
        QVERIFY(!session_->ParamQueryPending);
        // The info shows the whole payload, terminal included, without the plate prefix used
        // elsewhere.
        QCOMPARE(rec_.infos, QStringList{"提示|" + tid_ + ",0001|4=30;0013|0=1.2.3.4"});
        // The parameters hook gets "terminal|plate|values", with values being everything after the
        // first comma.
        QCOMPARE(rec_.parameters, QStringList{tid_ + "|粤B12345|0001|4=30;0013|0=1.2.3.4"});
        dispatch("SC_PARVALUE " + tid_ + ",0001|4=60");
        QCOMPARE(rec_.parameters.size(), 1);
        // Pending, but for a terminal without a row: logged, no window.
        session_->ParamQueryPending = true;
        dispatch(QStringLiteral("SC_PARVALUE 999,0001|4=30"));
        QCOMPARE(rec_.parameters.size(), 1);
        // The unknown terminal's reply still adds an info, its second, but no parameters entry
        // because no row gives a plate.
        QCOMPARE(rec_.infos.size(), 2);
    }

    void checkStation()
    {
        // Payload "id,encrypted unit,encrypted content"; each recorded entry is
        // "flag|id|unit|content".
        dispatch("SC_CHECKSTATION 17," + EncryptHex(QStringLiteral("值班室")) + "," + EncryptHex(QStringLiteral("请报到")));
        // A non-numeric id is recorded as flag 0 and id 0, whereas "17" above gives flag 1 and id
        // 17.
        dispatch("SC_CHECKSTATION x1," + EncryptHex(QStringLiteral("甲")) + "," + EncryptHex(QStringLiteral("乙")));
        // A line with fewer than three fields records nothing.
        dispatch(QStringLiteral("SC_CHECKSTATION 18,AB"));
        QCOMPARE(rec_.checkStations, (QStringList{"1|17|值班室|请报到", "0|0|甲|乙"}));
    }

    void pictures()
    {
        // Payload "terminal,x,channel,path"; each entry is "terminal|path|channel|time" with the
        // fake clock's date and time.
        dispatch(QStringLiteral("SC_GETPIC 0138,x,1,http://h/p/1.jpg"));
        // A non-numeric channel is recorded as 0.
        dispatch(QStringLiteral("SC_GETPIC 0138,x,ch,p2.jpg"));
        // Without the fourth field there is no path and nothing is recorded.
        dispatch(QStringLiteral("SC_GETPIC 0138,x,1"));
        QCOMPARE(rec_.pictures, (QStringList{"0138|http://h/p/1.jpg|1|2024-05-01 12:00:00",
                                             "0138|p2.jpg|0|2024-05-01 12:00:00"}));
        // A numeric second field is joined as "terminal_channel", so "0138,1" gives "0138_1".
        dispatch(QStringLiteral("SC_GETPIC_ERROR 0138,1"));
        dispatch(QStringLiteral("SC_GETPIC_ERROR 0139"));
        // The first field is kept as it is, underscore included, and the non-numeric second field
        // adds nothing.
        dispatch(QStringLiteral("SC_GETPIC_ERROR 0140_2,x"));
        dispatch(QStringLiteral("SC_GETPIC_ERROR 0141,ch"));
        QCOMPARE(rec_.pictureErrors, (QStringList{"0138_1", "0139", "0140_2", "0141"}));
    }

    // "%1" is replaced by tid_ in refresh(); the line is applied only with exactly three fields
    // (terminal, date, time), a valid date and a known terminal.
    void refresh_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("applied");
        QTest::newRow("valid") << "%1,2024-05-01,11:58:00" << true;
        QTest::newRow("bad date") << "%1,2024-13-45,11:58:00" << false;
        QTest::newRow("two fields") << "%1,2024-05-01 11:58:00" << false;
        QTest::newRow("four fields") << "%1,2024-05-01,11:58:00,x" << false;
        QTest::newRow("unknown terminal") << "999,2024-05-01,11:58:00" << false;
    }
    void refresh()
    {
        populate();
        QFETCH(QString, payload);
        QFETCH(bool, applied);
        // Values are taken before the line so that a rejected line can be shown to leave them
        // unchanged.
        const QDateTime before = row(tid_)->LastUpdate;
        const QString nodeTime = store_->VehicleNode("501")->Data.NodeTime;
        dispatch("SC_REFRCE " + payload.arg(tid_));
        if (applied) {
            // An applied refresh sets both the row's LastUpdate and the vehicle node's NodeTime
            // text, built from the same date and time.
            QCOMPARE(row(tid_)->LastUpdate, QDateTime(QDate(2024, 5, 1), QTime(11, 58)));
            QCOMPARE(store_->VehicleNode("501")->Data.NodeTime, QStringLiteral("2024-05-01 11:58:00"));
        } else {
            QCOMPARE(row(tid_)->LastUpdate, before);
            QCOMPARE(store_->VehicleNode("501")->Data.NodeTime, nodeTime);
        }
    }

    void contactTimes()
    {
        // The session is not logged in and no terminal is known, yet the keep-alive echo still
        // updates LastContact.
        dispatch(QStringLiteral("CS_CONTEST"));
        QCOMPARE(session_->LastContact, clock_->t);
        clock_->advance(30);
        // A CS_GPSPOS line counts as contact too, for a terminal the store does not hold.
        dispatch("CS_GPSPOS " + positionPayload(tid_));
        QCOMPARE(session_->LastContact, clock_->t);
        clock_->advance(30);
        dispatch("SS_OILPOS " + tid_ + ",2024-05-01_12:00:00,113.9,22.5,40,0,东,");
        // SS_OILPOS does not count as contact: LastContact stays at the time 30 s earlier.
        QCOMPARE(session_->LastContact, clock_->t.addSecs(-30));
    }

    // The payload is everything after the first blank.
    void payloadKeepsBlanks()
    {
        populate();
        // Only the first blank separates the name from the payload, so the blanks inside the
        // address reach the row.
        dispatch("SS_GPSPOS " + positionPayload(tid_, "113.9", "22.5", "0", QStringLiteral("广东省 深圳市 南山区 科技园")));
        QCOMPARE(row(tid_)->Address, QStringLiteral("广东省 深圳市 南山区 科技园"));
        // A company name with a blank keeps its vehicle.
        InfoFields f;
        // Company 20 is new, so the line must create the company and the vehicle under it despite
        // the blank in the name.
        f.companyId = QStringLiteral("20");
        f.companyName = QStringLiteral("Blue Sky 物流");
        f.vehicleId = QStringLiteral("601");
        f.terminalId = QStringLiteral("0777");
        dispatch(f.line());
        QVERIFY(row(QStringLiteral("0777")));
        QCOMPARE(row(QStringLiteral("0777"))->CompanyName, QStringLiteral("Blue Sky 物流"));
    }

    void infoNeedsLogin()
    {
        dispatch(InfoFields().line());
        // Before login the line adds neither a row nor a tree node.
        QCOMPARE(store_->RowCount(), 0);
        QCOMPARE(store_->NodeCount(), 0);
        session_->LoggedIn = true;
        dispatch(InfoFields().line());
        QCOMPARE(store_->RowCount(), 1);
        // The quick-item hook gets one comma-joined entry for the row just added: the plate, then
        // the line's sixth field, then the terminal.
        QCOMPARE(rec_.quickItems, QStringList{"粤B12345,13900000001,013800000001"});
    }

    void loginEnd()
    {
        // CS_LOGINEND sends CS_GETLOGINUSER with this name.
        g::LoginUser = QStringLiteral("operator1");
        // At level 3 a company without vehicles is removed at login end; reconnectKeepsLevel shows
        // that level 2 keeps it.
        g::UserLevel = 3;
        populate();
        // populate() has already set this; the end of login does not depend on it being set again.
        session_->LoggedIn = true;
        // Company 30 has a parent of 0 and no vehicles.
        dispatch(QStringLiteral("CS_INFO 30,0,空公司"));
        dispatch(QStringLiteral("CS_LOGINEND"));
        QCOMPARE(rec_.loginEnds, 1);
        QCOMPARE(rec_.sent, QStringList{"CS_GETLOGINUSER operator1"});
        QCOMPARE(rec_.status, QStringList{"状态：正常"});
        QVERIFY(!store_->CompanyNode("30"));
        // Company 10 holds the two vehicles from populate(), so it stays.
        QVERIFY(store_->CompanyNode("10"));
    }

    // What a position hands on: alarm, address request, map.
    void positionHooks_data()
    {
        QTest::addColumn<bool>("autoPosition");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("lon");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("requested");
        QTest::addColumn<QString>("addressAfter");
        QTest::addColumn<QString>("mapCall");
        // The row stands at 113.900000,22.500000 with the address "旧地址".
        QTest::newRow("moved 90 units") << true << false << "113.900900" << "" << false << "旧地址" << "1";
        // An address request also clears the row's old address, so it reads empty until the answer
        // arrives.
        QTest::newRow("moved 102 units") << true << false << "113.901020" << "" << true << "" << "1";
        // An address in the line is used directly and no request is made.
        QTest::newRow("moved, address in the line") << true << false << "113.901020" << "新地址" << false << "新地址" << "1";
        QTest::newRow("auto off") << false << false << "113.901020" << "" << false << "旧地址" << "1";
        // A row that the map side reports as hidden gets no request, though it moved.
        QTest::newRow("hidden row") << true << true << "113.901020" << "" << false << "旧地址" << "1";
        // With no movement the map hook still runs, but with "0", and nothing is requested.
        QTest::newRow("not moved") << true << false << "113.900000" << "" << false << "旧地址" << "0";
    }
    void positionHooks()
    {
        populate();
        QFETCH(bool, autoPosition);
        QFETCH(bool, hidden);
        QFETCH(QString, lon);
        QFETCH(QString, address);
        row(tid_)->Address = QStringLiteral("旧地址");
        g::AutoPosition = autoPosition;
        // The recorder answers the dispatcher's hidden-row question from this set.
        if (hidden)
            rec_.hiddenTerminals.insert(tid_);
        // A line of eleven fields carries no address; one of twelve does.
        QString payload = positionPayload(tid_, lon, "22.500000");
        if (address.isEmpty())
            payload.truncate(payload.lastIndexOf(u','));
        else
            payload = positionPayload(tid_, lon, "22.500000", "0", address);
        dispatch("SS_GPSPOS " + payload);
        QFETCH(bool, requested);
        QFETCH(QString, mapCall);
        QCOMPARE(rec_.addressRequests, requested ? QStringList{tid_} : QStringList());
        QTEST(row(tid_)->Address, "addressAfter");
        // The map hook is called exactly once per position, whether or not an address was
        // requested.
        QCOMPARE(rec_.positions, QStringList{tid_ + "|" + mapCall});
        // positionPayload's default alarm field is "0", which means no alarm.
        QVERIFY(rec_.alarms.isEmpty());
    }

    void emptyAddressRequested()
    {
        populate();
        g::AutoPosition = true;
        // An address of blanks only counts as empty, so it is requested.
        dispatch("SS_GPSPOS " + positionPayload(tid_, "113.9", "22.5", "0", QStringLiteral("   ")));
        QCOMPARE(rec_.addressRequests, QStringList{tid_});
        g::AutoPosition = false;
        // With AutoPosition off an empty address is not requested, so the count stays at 1.
        dispatch("SS_GPSPOS " + positionPayload(tid_, "113.9", "22.5", "0", QString()));
        QCOMPARE(rec_.addressRequests.size(), 1);
    }

    void alarms()
    {
        populate();
        // A non-"0" alarm field sets the row's alarm text and calls the alarm hook with the
        // terminal.
        dispatch("SS_GPSPOS " + positionPayload(tid_, "113.9", "22.5", QStringLiteral("超速报警")));
        QCOMPARE(rec_.alarms, QStringList{tid_});
        // A short line re-raises the alarm the row already holds...
        dispatch("SS_GPSPOS 粤B12345," + tid_ + ",x,y");
        QCOMPARE(rec_.alarms.size(), 2);
        // ...and touches neither the address nor the map.
        QCOMPARE(rec_.positions.size(), 1);
        // "0" means no alarm.
        dispatch("SS_GPSPOS " + positionPayload(tid_));
        // "0" turns the row's alarm text into the normal text and raises nothing.
        QCOMPARE(row(tid_)->AlarmText, QStringLiteral("正常"));
        QCOMPARE(rec_.alarms.size(), 2);
    }

    void oilAlarm()
    {
        populate();
        // The eighth field is the oil alarm; left empty, it raises nothing.
        dispatch("SS_OILPOS " + tid_ + ",2024-05-01_12:00:00,113.9,22.5,40,10,东,");
        QVERIFY(rec_.oilAlarms.isEmpty());
        dispatch("SS_OILPOS " + tid_ + ",2024-05-01_12:00:00,113.9,22.5,40,10,东,油量异常");
        // Any text there raises the oil alarm for the terminal.
        QCOMPARE(rec_.oilAlarms, QStringList{tid_});
    }

    // Lines that are malformed cost at most their own line: the other
    // vehicle is untouched and the next good line is applied.
    void malformed_data()
    {
        // One malformed line per row; malformed() then checks the other vehicle and that a good
        // line still applies.
        QTest::addColumn<QString>("line");
        const QString t = tid_;
        QTest::newRow("empty") << QString();
        QTest::newRow("blank only") << QString(" ");
        QTest::newRow("name only, position") << QString("SS_GPSPOS");
        QTest::newRow("position, commas only") << QString("SS_GPSPOS ,,,,,,,,,,,,,,,");
        QTest::newRow("position, three fields") << "SS_GPSPOS a," + t + ",c";
        QTest::newRow("position, bad numbers") << "SS_GPSPOS a," + t + ",notatime,abc,def,ghi,东,m,7,0,x,y";
        // Values that overflow a double, in both directions.
        QTest::newRow("position, huge numbers") << "SS_GPSPOS a," + t + ",2024-05-01_11:00:00,1e999,-1e999,1e400,d,m,1,0,x,y";
        // Not-a-number and infinity, spelled as text, where coordinates and speed are expected.
        QTest::newRow("position, nan") << "SS_GPSPOS a," + t + ",2024-05-01_11:00:00,nan,inf,nan,d,m,1,0,x,y";
        QTest::newRow("info, too few") << QString("CS_INFO 1,2");
        QTest::newRow("info, seven fields") << "CS_INFO 10,0,c,501,p,s," + t;
        QTest::newRow("info, bad time") << "CS_INFO 10,0,c,501,p,s," + t + ",2024-02-30_25:61:00,x,d,m,2";
        QTest::newRow("info, bad speed") << "CS_INFO 10,0,c,501,p,s," + t + ",2024-05-01_11:00:00,fast,d,m,x,y";
        QTest::newRow("info, bad counts") << "CS_INFO 10,0,c,501,p,s," + t + ",2024-05-01_11:00:00,1,d,m,two,p,1,2,drv,yes";
        // A company that names itself as its own parent.
        QTest::newRow("info, self parent") << QString("CS_INFO 99,99,loop");
        QTest::newRow("oil, unknown terminal") << QString("SS_OILPOS 999,t,1,2,3,4,5,6");
        QTest::newRow("oil, short") << "SS_OILPOS " + t + ",t,1";
        QTest::newRow("oil, bad speed") << "SS_OILPOS " + t + ",t,1,2,3,fast,5,6";
        QTest::newRow("refresh, garbage") << "SC_REFRCE " + t + ",,";
        QTest::newRow("login reply, commas") << QString("CS_LOGINREPLAY ,,,,,,");
        // A level that does not fit in an int.
        QTest::newRow("level overflow") << QString("CS_LOGINREPLAY 2,99999999999999999999,x");
        QTest::newRow("message, bad hex") << "SC_MSG " + t + ",ZZZZ-not-hex";
        QTest::newRow("check station, bad hex") << QString("SC_CHECKSTATION 1,G,Z");
        QTest::newRow("picture, short") << QString("SC_GETPIC a");
        // U+FFFD replacement characters, as a failed GBK decode could yield.
        QTest::newRow("replacement characters") << QString::fromUtf8("SS_GPSPOS \xEF\xBF\xBD\xEF\xBF\xBD,\xEF\xBF\xBD");
        // Unpaired high and low surrogates in the message text.
        QTest::newRow("lone surrogate") << QString("SC_MSG ") + QChar(0xD800) + "," + QChar(0xDC00);
        QTest::newRow("control characters") << QString("SS_GPSPOS a,\t\r\n\x01,b,c,d,e,f,g,h,i");
        // 65536 commas give 65537 empty fields in one payload.
        QTest::newRow("64 KB of commas") << "SS_GPSPOS " + QString(65536, u',');
        // 70000 characters exceed the framer's line limit; here the line reaches the dispatcher
        // directly, skipping the framer.
        QTest::newRow("64 KB field") << "SC_INSTATIONRES " + QString(70000, u'字');
    }
    void malformed()
    {
        populate();
        // A copy, so later changes to the live row cannot alter what it is compared with.
        const RGps before = *row(otherTid_);
        QFETCH(QString, line);
        dispatch(line);
        const RGps &after = *row(otherTid_);
        QCOMPARE(after.GpsTime, before.GpsTime);
        QCOMPARE(after.Lon, before.Lon);
        QCOMPARE(after.Address, before.Address);
        QCOMPARE(after.OnlineState, before.OnlineState);
        QCOMPARE(after.LastUpdate, before.LastUpdate);
        // The next line is applied as usual.
        dispatch("SS_GPSPOS " + positionPayload(otherTid_, "114.000000", "22.600000", "0", "下一行", "粤B67890"));
        QCOMPARE(row(otherTid_)->Address, QStringLiteral("下一行"));
        // The longitude is stored as the text received, not as a reformatted number.
        QCOMPARE(row(otherTid_)->Lon, QStringLiteral("114.000000"));
    }

    // A hook that throws costs its line only.
    void throwingHook()
    {
        populate();
        // Both hooks throw on the position line below, and the dispatcher must catch both.
        disp_->Hooks().showPosition = [](RGps &, bool) { throw std::runtime_error("map failed"); };
        disp_->Hooks().showAlarm = [](RGps &) { throw std::runtime_error("alarm failed"); };
        dispatch("SS_GPSPOS " + positionPayload(tid_, "113.9", "22.5", QStringLiteral("盗警")));
        // The row was updated before the throwing hooks ran, and the update stays.
        QCOMPARE(row(tid_)->AlarmText, QStringLiteral("盗警"));
        // The next line is handled as usual, so the exception ended only its own line.
        dispatch(QStringLiteral("SC_OK"));
        QVERIFY(session_->LoggedIn);
    }
};

// A QCoreApplication event loop without a GUI is enough for the dispatcher.
QTEST_GUILESS_MAIN(TestDispatch)
#include "tst_connection_dispatch.moc"
