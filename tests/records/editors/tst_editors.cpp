// The vehicle and company editors against the stand-in service: loads,
// saves, deletes, the tree upkeep they call, the server's refusals, the
// envelopes byte for byte and the reply handling of the shared save flow.

#include "records/editors/frmcarinfo.h"
#include "records/editors/frmcompanyinfo.h"
#include "recordsfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QToolBar>

class TestEditors : public QObject {
    Q_OBJECT
    RecordsFixture fx_;

    static bool waitFor(QSignalSpy &spy) { return spy.count() > 0 || spy.wait(15000); }
    static QComboBox *combo(QWidget *w, const char *name) { return w->findChild<QComboBox *>(QLatin1String(name)); }

    // A vehicle saved from a fresh editor; returns its id.
    int addVehicle(const QString &plate, const QString &terminal, int companyIndex)
    {
        Tfrmcarinfo w;
        w.edit("edt1")->setText(plate);
        w.edit("edt2")->setText(QStringLiteral("14811112222"));
        w.edit("edt3")->setText(terminal);
        combo(&w, "carksq1")->setCurrentIndex(companyIndex);
        QSignalSpy saved(&w, &Tfrmcarinfo::saveFinished);
        w.SaveCarInfo();
        if (!waitFor(saved) || !saved.first().first().toBool())
            return -1;
        return w.CarId;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(fx_.start()); }
    void init()
    {
        fx_.prompts->shown.clear();
        fx_.prompts->answers.clear();
        fx_.calls.clear();
        fx_.pointAt(fx_.standin.httpPort);
        fx_.loginAs("admin", "123456", 1);
    }

    void vehicleAddChangeDeleteFollowsTheTree()
    {
        const int id = addVehicle(QStringLiteral("京A12345"), QStringLiteral("13912345678"), 1);
        QVERIFY(id > 0);
        QCOMPARE(fx_.prompts->texts(), QStringList{QStringLiteral("信息保存成功")});
        QCOMPARE(fx_.calls.size(), 1);
        QCOMPARE(fx_.calls[0].op, QStringLiteral("UpdateCarNode"));
        QCOMPARE(fx_.calls[0].args, (QStringList{QString::number(id), "2", "京A12345", "", "13912345678",
                                                  "华运集团北京分公司", "", "-1", "0"}));

        // Reused for a vehicle with a full record, then for the new one:
        // nothing of the first one stays. (Deleting closes and frees it.)
        Tfrmcarinfo &w = *new Tfrmcarinfo;
        QPointer<Tfrmcarinfo> guard(&w);
        QSignalSpy loaded(&w, &Tfrmcarinfo::loaded);
        w.LoadCarInfo(QStringLiteral("1"));
        QVERIFY(waitFor(loaded));
        QVERIFY(!w.edit("edt4")->text().isEmpty());
        loaded.clear();
        w.LoadCarInfo(QString::number(id));
        QVERIFY(waitFor(loaded));
        QCOMPARE(w.CarId, id);
        QCOMPARE(w.edit("edt1")->text(), QStringLiteral("京A12345"));
        QCOMPARE(w.edit("edt4")->text(), QString());
        QCOMPARE(w.OldTerminalId, QStringLiteral("13912345678"));
        QCOMPARE(combo(&w, "carksq1")->currentIndex(), 1);

        // Changed: the terminal moves, the vehicle keeps its id.
        w.edit("edt3")->setText(QStringLiteral("13912345679"));
        w.edit("edt8")->setText(QStringLiteral("ENG-1"));
        w.edit("edt9")->setText(QStringLiteral("FRM-1"));
        combo(&w, "carksq2")->setCurrentIndex(4);
        QSignalSpy saved(&w, &Tfrmcarinfo::saveFinished);
        fx_.calls.clear();
        w.SaveCarInfo();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        QCOMPARE(fx_.calls[0].args.mid(0, 5),
                 (QStringList{QString::number(id), "2", "京A12345", "13912345678", "13912345679"}));
        const QueryReply r = fx_.query(query::Q004, {QString::number(id)});
        const XmlElement *info = r.list(u"CarInfo");
        QVERIFY(info);
        QCOMPARE(info->childText(u"gpsno"), QStringLiteral("13912345679"));
        QCOMPARE(info->childText(u"engineno"), QStringLiteral("ENG-1"));
        QCOMPARE(info->childText(u"frameno"), QStringLiteral("FRM-1"));
        QCOMPARE(info->childText(u"carcolor"), QStringLiteral("91"));

        // Deleted: gone from the tree and from the service.
        QSignalSpy deleted(&w, &Tfrmcarinfo::deleteFinished);
        fx_.calls.clear();
        w.tbxtm6Click();
        QVERIFY(waitFor(deleted));
        QVERIFY(deleted.first().first().toBool());
        QCOMPARE(fx_.calls[0].op, QStringLiteral("RemoveCarNodes"));
        QCOMPARE(fx_.calls[0].args, (QStringList{QString::number(id), "13912345679"}));
        QCOMPARE(fx_.query(query::Q004, {QString::number(id)}).resultCode(), QStringLiteral("0"));
        QTRY_VERIFY(guard.isNull());
    }

    void vehicleLoadReadsCodesAndIndexes_data()
    {
        QTest::addColumn<QString>("carcolor");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("colourText");
        QTest::addColumn<int>("videoIndex");
        QTest::newRow("known code") << "91" << "2" << "农黄色" << 2;
        QTest::newRow("unknown code shown raw, camera out of range") << "95" << "7" << "95" << -1;
    }
    void vehicleLoadReadsCodesAndIndexes()
    {
        QFETCH(QString, carcolor);
        QFETCH(QString, video);
        QFETCH(QString, colourText);
        QFETCH(int, videoIndex);
        ScriptedPeer peer;
        peer.responses << ScriptedPeer::xml(QStringLiteral("<root><CarInfo><fid>9</fid><carno>A1</carno><carcolor>%1"
                                                           "</carcolor><video>%2</video></CarInfo></root>")
                                                .arg(carcolor, video));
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

    void vehicleEnvelopeByteForByte()
    {
        Tfrmcarinfo w;
        w.edit("edt1")->setText(QStringLiteral("粤B1"));
        w.edit("edt2")->setText(QStringLiteral("1"));
        w.edit("edt3")->setText(QStringLiteral("2"));
        w.edit("edt10")->setText(QStringLiteral("a<b>&\"c'"));
        w.findChild<QDateEdit *>("dtp1")->setDate(QDate(2026, 1, 2));
        w.findChild<QDateEdit *>("dtp2")->setDate(QDate(2026, 3, 4));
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
        peer.responses << ScriptedPeer::xml(QStringLiteral("<root><resultCode>1</resultCode><fid>3</fid></root>"));
        fx_.pointAt(peer.port());
        QSignalSpy saved(&w, &Tfrmcarinfo::saveFinished);
        w.SaveCarInfo();
        QVERIFY(waitFor(saved));
        QCOMPARE(ScriptedPeer::envelope(peer.bodies.value(0)), expected);
        QCOMPARE(peer.bodies.value(0), HttpFormEncode(expected));
        QCOMPARE(QString::fromLatin1(peer.targets.value(0)),
                 QStringLiteral("/dbserver/updata?UserName=%1&PassWord=%2")
                     .arg(EncryptHex("admin"), EncryptHex("123456")));
        QCOMPARE(w.CarId, 3);
    }

    void saveFlowReplies_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<int>("answer"); // svc::Answer to the question
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("saved");
        const QByteArray ok = ScriptedPeer::xml("<root><resultCode>1</resultCode><fid>7</fid><pid>2</pid></root>");
        QTest::newRow("success") << ok << int(svc::Answer::Yes) << QStringList{"信息保存成功"} << true;
        QTest::newRow("code 0: msg alone")
            << ScriptedPeer::xml("<root><resultCode>0</resultCode><msg>无权修改</msg></root>") << int(svc::Answer::Yes)
            << QStringList{"无权修改"} << false;
        QTest::newRow("other code: question, No")
            << ScriptedPeer::xml("<root><resultCode>2</resultCode><msg>终端号重复</msg></root>") << int(svc::Answer::No)
            << QStringList{"终端号重复,是否重新填写？"} << false;
        QTest::newRow("not XML") << QByteArray("oops") << int(svc::Answer::Yes)
                                 << QStringList{"保存失败,是否重新填写？"} << false;
    }
    void saveFlowReplies()
    {
        QFETCH(QByteArray, response);
        QFETCH(int, answer);
        QFETCH(QStringList, texts);
        QFETCH(bool, saved);
        ScriptedPeer peer;
        peer.responses << response;
        fx_.pointAt(peer.port());
        fx_.prompts->answers.push_back(svc::Answer(answer));
        auto *w = new Tfrmcarinfo;
        QPointer<Tfrmcarinfo> guard(w);
        w->show();
        w->edit("edt1")->setText("A");
        w->edit("edt2")->setText("1");
        w->edit("edt3")->setText("2");
        QSignalSpy done(w, &Tfrmcarinfo::saveFinished);
        w->tbxtm2Click(); // "保存并关闭"
        QVERIFY(waitFor(done));
        QCOMPARE(done.first().first().toBool(), saved);
        QCOMPARE(fx_.prompts->texts(), texts);
        // Closed only when saved; a refusal keeps the window and its form.
        QTRY_COMPARE(guard.isNull(), saved);
        if (guard) {
            QCOMPARE(w->edit("edt1")->text(), QStringLiteral("A"));
            delete w;
        }
    }

    void saveWithoutAnswerShowsTheFailure()
    {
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
        QVERIFY(!fx_.prompts->shown[0].text.contains(EncryptHex("123456")));
    }

    void vehicleChecks_data()
    {
        QTest::addColumn<QStringList>("boxes"); // plate, sim, terminal
        QTest::addColumn<QString>("message");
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
        QCOMPARE(done.count(), 1);
        QCOMPARE(fx_.prompts->texts(), QStringList{message});
        QVERIFY(peer.bodies.isEmpty());
    }

    void noUpdataAddressIsReported()
    {
        g::ServerSettings.clear();
        Tfrmcompanyinfo w;
        w.edt1->setText("X");
        QSignalSpy done(&w, &Tfrmcompanyinfo::saveFinished);
        w.SaveCompanyInfo();
        QCOMPARE(done.count(), 1);
        QCOMPARE(fx_.prompts->texts(), QStringList{"无法访问服务器，更新地址错误"});
    }

    void keyFiltersCoverTypingAndPasting_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("kept");
        QTest::newRow("plate drops < and blanks") << "edt1" << "A <12>" << "A12";
        QTest::newRow("plate drops & , / quotes") << "edt1" << "a&b,c/d\"e'f" << "abcdef";
        QTest::newRow("sim keeps digits") << "edt2" << "13a9-8" << "1398";
        QTest::newRow("escort is free text") << "edt10" << "a <b>" << "a <b>";
    }
    void keyFiltersCoverTypingAndPasting()
    {
        QFETCH(QString, box);
        QFETCH(QString, input);
        QFETCH(QString, kept);
        Tfrmcarinfo w;
        QLineEdit *e = w.findChild<QLineEdit *>(box);
        QTest::keyClicks(e, input);
        QCOMPARE(e->text(), kept);
        e->clear();
        e->insert(input); // a paste goes the same way
        QCOMPARE(e->text(), kept);
    }

    void frameAndEngineBoxesAreLabelledAfterWhatTheyHold()
    {
        Tfrmcarinfo w;
        auto labelOf = [&w](const char *box) {
            QWidget *b = w.findChild<QWidget *>(box);
            auto *grid = qobject_cast<QGridLayout *>(b->parentWidget()->layout()->itemAt(1)->layout());
            int row, col, rs, cs;
            grid->getItemPosition(grid->indexOf(b), &row, &col, &rs, &cs);
            return qobject_cast<QLabel *>(grid->itemAtPosition(row, col - 1)->widget())->text();
        };
        QCOMPARE(w.boxOf("engineno"), w.findChild<QWidget *>("edt8"));
        QCOMPARE(labelOf("edt8"), QStringLiteral("发动机号："));
        QCOMPARE(labelOf("edt9"), QStringLiteral("车架号："));
    }

    void saveAndNewStartsAFreshVehicle()
    {
        Tfrmcarinfo w;
        w.edit("edt1")->setText(QStringLiteral("京N10001"));
        w.edit("edt2")->setText(QStringLiteral("1"));
        w.edit("edt3")->setText(QStringLiteral("13955550001"));
        combo(&w, "carksq1")->setCurrentIndex(2);
        QSignalSpy done(&w, &Tfrmcarinfo::saveFinished);
        w.tbxtm3Click();
        QVERIFY(waitFor(done));
        QVERIFY(done.first().first().toBool());
        QCOMPARE(w.CarId, -1);
        QCOMPARE(w.OldTerminalId, QString());
        QCOMPARE(w.edit("edt1")->text(), QString());
        QCOMPARE(combo(&w, "carksq1")->currentIndex(), 2); // the company stays
        QVERIFY(!w.BuildEnvelope().contains(QStringLiteral("<fid>")));
    }

    void levelThreeUserIsRefusedByTheService()
    {
        fx_.loginAs("viewer", "viewer", 3);
        Tfrmcarinfo w;
        QVERIFY(!w.toolbar->isVisibleTo(&w));
        w.edit("edt1")->setText("A");
        w.edit("edt2")->setText("1");
        w.edit("edt3")->setText("2");
        combo(&w, "carksq1")->setCurrentIndex(4);
        QSignalSpy done(&w, &Tfrmcarinfo::saveFinished);
        w.SaveCarInfo(); // what a hidden tool bar would not offer, the service refuses too
        QVERIFY(waitFor(done));
        QVERIFY(!done.first().first().toBool());
        QCOMPARE(fx_.prompts->texts(), QStringList{"无权修改车辆信息"});
        QVERIFY(fx_.calls.isEmpty());
    }

    void companySavedTwiceThenDeleted()
    {
        Tfrmcompanyinfo &w = *new Tfrmcompanyinfo; // deleting closes and frees it
        QPointer<Tfrmcompanyinfo> guard(&w);
        w.edt1->setText(QStringLiteral("新单位"));
        w.carksq1->setCurrentIndex(0);
        QSignalSpy saved(&w, &Tfrmcompanyinfo::saveFinished);
        QVERIFY(!w.BuildEnvelope().contains(QStringLiteral("<fid>")));
        w.SaveCompanyInfo();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        const int id = w.CompanyId;
        QVERIFY(id > 8);
        QCOMPARE(fx_.calls.last().args, (QStringList{QString::number(id), "1", "新单位"}));
        // The new company can be chosen as a parent at once.
        QCOMPARE(w.CompanyIds.last(), QString::number(id));

        w.edt2->setText(QStringLiteral("张三"));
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
        QCOMPARE(fx_.calls.last().op, QStringLiteral("RemoveCompanyNode"));
        QCOMPARE(fx_.query(query::Q003, {QString::number(id)}).resultCode(), QStringLiteral("0"));
        QTRY_VERIFY(guard.isNull());
    }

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
        QVERIFY(fx_.prompts->texts().last().contains(QStringLiteral("不能删除")));
        QVERIFY(fx_.calls.isEmpty());
    }

    void companyLoadedBeforeShownKeepsItsParent()
    {
        auto *w = new Tfrmcompanyinfo; // not shown
        QSignalSpy loaded(w, &Tfrmcompanyinfo::loaded);
        w->LoadCompanyInfo("3");
        QVERIFY(waitFor(loaded));
        QCOMPARE(w->edt1->text(), QStringLiteral("华运集团天津分公司"));
        QVERIFY(w->BuildEnvelope().contains(QStringLiteral("<fid>3</fid><pid>1</pid>")));
        w->show();
        QVERIFY(w->BuildEnvelope().contains(QStringLiteral("<pid>1</pid>")));
        delete w;
    }

    void companyParentsLeaveOutLevelsOfTheFocusedNode()
    {
        fx_.focusedLevel = 1;
        Tfrmcompanyinfo w;
        QSignalSpy loaded(&w, &Tfrmcompanyinfo::loaded);
        w.LoadCompanyInfo("3");
        QVERIFY(waitFor(loaded));
        QCOMPARE(w.CompanyIds, (QStringList{"1", "5", "7", "8"}));
        fx_.focusedLevel = -1;
    }
};

QTEST_MAIN(TestEditors)
#include "tst_editors.moc"
