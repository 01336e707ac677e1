// The whole client against the stand-in: an administrator adds, changes and
// deletes a vehicle and a company and the company tree follows; a vehicle
// saved here is there after the next login; the main window's tree opens the
// editors; the vehicle card opens with the vehicle's values.

#include "common/globals.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "records/editors/frmcarallinfo.h"
#include "records/editors/frmcarinfo.h"
#include "records/editors/frmcompanyinfo.h"
#include "records/editors/recordshooks.h"
#include "monitor/gpslistmodel.h"
#include "video/frmydvideo.h"
#include "support/standinclient.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTimer>
#include "widgets/qmzautodropcombobox.h"
#include <QSignalSpy>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

class TestRecordsE2E : public QObject {
    Q_OBJECT
    StandInClient client_;

    bool login(const QString &user, const QString &password) { return client_.login(user, password); }
    // Checks the count first, because the signal may already have been emitted before the wait
    // began. Otherwise it waits up to 15 seconds for one emission and returns false if none comes.
    static bool waitFor(QSignalSpy &spy) { return spy.count() > 0 || spy.wait(15000); }
    VehicleStore *store() const { return frmmain->Store; }
    // With VELMORA_SHOT_DIR set, pictures of the windows as the operator sees them.
    static void shot(QWidget *w, const char *name)
    {
        const QString dir = qEnvironmentVariable("VELMORA_SHOT_DIR");
        // With no directory set, or a null widget, no picture is taken, so ordinary runs write no
        // files.
        if (!dir.isEmpty() && w)
            w->grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // client_.error holds the reason that is printed when start fails.
        QVERIFY2(client_.start(), qPrintable(client_.error));
        QVERIFY(login("admin", "123456"));
        // The tree arrives after the login, so this waits for company "2", which the vehicle cases
        // below add to.
        QTRY_VERIFY_WITH_TIMEOUT(store()->CompanyNode("2") != nullptr, 15000);
    }
    void cleanupTestCase() { client_.stop(); }
    // Clears the recorded prompts before each case, so checks such as texts().last() and
    // contains() only see prompts from the current case.
    void init() { client_.prompts->shown.clear(); }

    void vehicleAddedChangedAndDeletedFollowsTheTree()
    {
        // "添加车辆": an empty editor.
        Tfrmcarinfo *w = records::OpenNewCar();
        // The QPointer becomes null when the editor is deleted; that is how "save and close" is
        // seen to have closed it.
        QPointer<Tfrmcarinfo> guard(w);
        QVERIFY(w->toolbar->isVisible());
        // An index into CompanyIds is also a row of the carksq1 combo. It is -1 if company "2" is
        // missing, which the next check catches.
        const int beijing = w->CompanyIds.indexOf("2");
        QVERIFY(beijing >= 0);
        w->findChild<QComboBox *>("carksq1")->setCurrentIndex(beijing);
        // The chosen company's entry is shown indented by two spaces.
        QVERIFY(w->findChild<QComboBox *>("carksq1")->currentText().startsWith("  "));
        w->edit("edt1")->setText(QStringLiteral("京E2E001"));
        w->edit("edt2")->setText(QStringLiteral("14899990001"));
        w->edit("edt3")->setText(QStringLiteral("13999990001"));
        w->edit("edt6")->setText(QStringLiteral("王师傅"));
        QSignalSpy saved(w, &Tfrmcarinfo::saveFinished);
        w->tbxtm2Click();
        QVERIFY(waitFor(saved));
        // The first argument of the first emission is the save's success flag.
        QVERIFY(saved.first().first().toBool());
        QTRY_VERIFY(guard.isNull()); // "保存并关闭"

        TGroupNode *company = store()->CompanyNode("2");
        TGroupNode *node = nullptr;
        // Finds the new vehicle among company "2"'s children by its plate text; if several match,
        // the last one wins.
        for (TGroupNode *c : company->Children)
            if (c->Data.NodeText == QStringLiteral("京E2E001"))
                node = c;
        QVERIFY(node);
        const QString vehicleId = node->Data.NodeId;
        frmmain->resize(1400, 900);
        frmmain->groupcarlist->expandAll();
        shot(frmmain, "records-tree-after-add");
        // The row is looked up by the terminal id typed into edt3, and its PlateNo must be the
        // plate typed into edt1.
        QVERIFY(store()->TerminalNode(u"13999990001"));
        QCOMPARE(store()->TerminalNode(u"13999990001")->PlateNo, QStringLiteral("京E2E001"));

        // The tree's double click opens the editor on it (the hook).
        frmmain->OpenVehicleInfo(vehicleId);
        QVERIFY(frmcarinfo);
        // The spy is attached after the editor is opened, so this relies on loaded being emitted
        // later from the event loop.
        QSignalSpy loaded(frmcarinfo.data(), &Tfrmcarinfo::loaded);
        QVERIFY(waitFor(loaded));
        QCOMPARE(frmcarinfo->edit("edt6")->text(), QStringLiteral("王师傅"));
        shot(frmcarinfo, "records-vehicle-editor");
        frmcarinfo->edit("edt1")->setText(QStringLiteral("京E2E002"));
        QSignalSpy changed(frmcarinfo.data(), &Tfrmcarinfo::saveFinished);
        frmcarinfo->SaveCarInfo();
        QVERIFY(waitFor(changed));
        // The tree node's text follows the saved plate without a reload.
        QCOMPARE(store()->VehicleNode(vehicleId)->Data.NodeText, QStringLiteral("京E2E002"));

        // After the next login the service sends it with its new plate.
        frmmain->Session->sptbxtm22Click();
        QVERIFY(login("admin", "123456"));
        QTRY_VERIFY_WITH_TIMEOUT(store()->TerminalNode(u"13999990001") != nullptr, 15000);
        QCOMPARE(store()->TerminalNode(u"13999990001")->PlateNo, QStringLiteral("京E2E002"));
        // The same vehicle id must still hang under company "2"'s node after the rebuild.
        QCOMPARE(store()->VehicleNode(vehicleId)->Parent, store()->CompanyNode("2"));

        // Deleted: gone from the tree and the list.
        Tfrmcarinfo *del = records::OpenCarInfo(vehicleId);
        QSignalSpy reloaded(del, &Tfrmcarinfo::loaded);
        QVERIFY(waitFor(reloaded));
        QSignalSpy deleted(del, &Tfrmcarinfo::deleteFinished);
        del->tbxtm6Click();
        QVERIFY(waitFor(deleted));
        QVERIFY(deleted.first().first().toBool());
        // After the delete, both lookups (by vehicle id and by terminal id) must come back empty.
        QVERIFY(!store()->VehicleNode(vehicleId));
        QVERIFY(!store()->TerminalNode(u"13999990001"));
    }

    // A vehicle saved in its editor: its row holds, field by field, what the
    // next login gives for it, so "视频播放" finds the video number saved a
    // moment ago; a vehicle added without a camera shows none, as a login
    // shows it.
    void savedVehicleRowIsTheNextLoginsRow()
    {
        // This case's own terminal id; it is used to find the row in the store and among the
        // quick-search items.
        const QString tid = QStringLiteral("13999990101");
        Tfrmcarinfo *w = records::OpenNewCar();
        QPointer<Tfrmcarinfo> guard(w);
        w->findChild<QComboBox *>("carksq1")->setCurrentIndex(w->CompanyIds.indexOf("2"));
        w->edit("edt1")->setText(QStringLiteral("京E2E101"));
        w->edit("edt2")->setText(QStringLiteral("14899990101"));
        w->edit("edt3")->setText(tid);
        QSignalSpy saved(w, &Tfrmcarinfo::saveFinished);
        // A plain save keeps the editor open, so the second save below reuses the same window and
        // the same spy.
        w->tbxtm1Click(); // "保存": the camera picker left without a choice
        QVERIFY(waitFor(saved));
        // takeFirst removes the emission, so the next waitFor finds a count of 0 and really waits
        // for the second save.
        QVERIFY(saved.takeFirst().first().toBool());
        QVERIFY(store()->TerminalNode(tid));
        QCOMPARE(store()->TerminalNode(tid)->CameraCount, 0);
        // Column 8 of the list row shows the camera count as text.
        QCOMPARE(gpslist::CellText(*store()->TerminalNode(tid), 8), QStringLiteral("0"));

        // Every value of the record that the row carries, changed; the video
        // number a 3G one.
        w->edit("edt4")->setText(QStringLiteral("张车主"));
        w->edit("edt5")->setText(QStringLiteral("13800000101"));
        w->edit("edt6")->setText(QStringLiteral("王师傅"));
        w->edit("edt7")->setText(QStringLiteral("13700000101"));
        w->edit("SpinEdit1")->setText(QStringLiteral("8路"));
        w->edit("edt14")->setText(QStringLiteral("YD001"));
        w->findChild<QPlainTextEdit *>("mmo1")->setPlainText(QStringLiteral("夜班车"));
        w->findChild<QDateEdit *>("dtp1")->setDate(QDate(2025, 6, 1));
        // After this save the row's CameraCount is expected to be 2.
        w->findChild<QComboBox *>("carksq4")->setCurrentIndex(2);
        w->edit("edt1")->setText(QStringLiteral("京E2E102"));
        w->edit("edt2")->setText(QStringLiteral("14899990202"));
        w->tbxtm1Click();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.takeFirst().first().toBool());
        // A copy by value, because the next login replaces the store's rows while this snapshot
        // must stay valid for the comparison.
        const RGps before = *store()->TerminalNode(tid);
        // The quick search finds the vehicle by what was saved.
        auto quickItems = [&tid] {
            QStringList items;
            for (const QString &item : frmmain->carksq->FullItems())
                if (item.section(QLatin1Char(','), -1) == tid)
                    items << item;
            return items;
        };
        const QStringList itemsBefore = quickItems();
        // There must be exactly one item, carrying the new plate and SIM, so the old plate's item
        // was replaced rather than kept alongside.
        QCOMPARE(itemsBefore, QStringList{QStringLiteral("京E2E102,14899990202,") + tid});
        QCOMPARE(before.VideoNo, QStringLiteral("YD001"));
        w->close();
        QTRY_VERIFY(guard.isNull());

        // "视频播放" on its row opens the 3G video window, not the notice.
        const QModelIndexList found = frmmain->gpslistview->model()->match(
            frmmain->gpslistview->model()->index(0, 0), Qt::DisplayRole, before.PlateNo, 1, Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        frmmain->gpslistview->setCurrentIndex(found.first());
        // The focused row must be this vehicle's row, so that btn6 ("视频播放") acts on it.
        QCOMPARE(frmmain->focusedRow(), store()->TerminalNode(tid));
        frmmain->bsSkinToolBar1->findChild<QPushButton *>(QStringLiteral("btn6"))->click();
        // On failure, the message lists every prompt shown, joined by '|'.
        QVERIFY2(!client_.prompts->texts().contains(QStringLiteral("该车辆不支持3G视频播放，请添加“3G视频号”！")),
                 qPrintable(client_.prompts->texts().join('|')));
        QVERIFY(frmydvideo && frmydvideo->isVisible());
        frmydvideo->close();

        // The next login brings the same row.
        frmmain->Session->sptbxtm22Click();
        QVERIFY(login("admin", "123456"));
        QTRY_VERIFY_WITH_TIMEOUT(store()->TerminalNode(tid) != nullptr, 15000);
        const RGps &after = *store()->TerminalNode(tid);
        // Pairs each field's name with a pointer to the QString member of RGps, so one loop
        // compares every text field and names the one that differs.
        const struct {
            const char *name;
            QString RGps::*field;
        } texts[] = {{"VehicleId", &RGps::VehicleId},     {"PlateNo", &RGps::PlateNo},
                     {"SimNo", &RGps::SimNo},             {"TerminalId", &RGps::TerminalId},
                     {"CompanyName", &RGps::CompanyName}, {"VehiclePhone", &RGps::VehiclePhone},
                     {"OwnerName", &RGps::OwnerName},     {"OwnerPhone", &RGps::OwnerPhone},
                     {"SpeedLimit", &RGps::SpeedLimit},   {"RouteName", &RGps::RouteName},
                     {"InfoText", &RGps::InfoText},       {"DriverInfo", &RGps::DriverInfo},
                     {"VideoNo", &RGps::VideoNo},         {"InstallDate", &RGps::InstallDate},
                     {"Remark", &RGps::Remark}};
        // before.*t.field reads the member through the pointer; the saved value and the next
        // login's value must be equal.
        for (const auto &t : texts)
            QVERIFY2(before.*t.field == after.*t.field,
                     qPrintable(QStringLiteral("%1: saved \"%2\", next login \"%3\"")
                                    .arg(QLatin1String(t.name), before.*t.field, after.*t.field)));
        QCOMPARE(before.CameraCount, 2);
        QCOMPARE(after.CameraCount, before.CameraCount);
        QCOMPARE(after.VoiceInstalled, before.VoiceInstalled);
        // The quick search is refilled after the login; within 15 s it must hold the same single
        // item as before.
        QTRY_COMPARE_WITH_TIMEOUT(quickItems(), itemsBefore, 15000);

        Tfrmcarinfo *del = records::OpenCarInfo(after.VehicleId);
        QSignalSpy reloaded(del, &Tfrmcarinfo::loaded);
        QVERIFY(waitFor(reloaded));
        QSignalSpy deleted(del, &Tfrmcarinfo::deleteFinished);
        del->tbxtm6Click();
        QVERIFY(waitFor(deleted));
    }

    void companyAddedRenamedAndDeletedFollowsTheTree()
    {
        Tfrmcompanyinfo *w = records::OpenNewCompany();
        // Chooses company "5" as the parent; the CompanyIds index is also the combo row.
        w->carksq1->setCurrentIndex(w->CompanyIds.indexOf("5"));
        w->edt1->setText(QStringLiteral("顺达物流南区车队"));
        QSignalSpy saved(w, &Tfrmcompanyinfo::saveFinished);
        w->SaveCompanyInfo();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        // CompanyId is read from the editor after the successful save and is used as the tree key.
        const QString id = QString::number(w->CompanyId);
        QVERIFY(store()->CompanyNode(id));
        QCOMPARE(store()->CompanyNode(id)->Parent, store()->CompanyNode("5"));

        w->edt1->setText(QStringLiteral("顺达物流南区一队"));
        // Cleared so that waitFor waits for the rename's answer instead of returning at once on
        // the first save's emission.
        saved.clear();
        w->SaveCompanyInfo();
        QVERIFY(waitFor(saved));
        // The rename keeps the same id; the node's text changes in place.
        QCOMPARE(store()->CompanyNode(id)->Data.NodeText, QStringLiteral("顺达物流南区一队"));

        QSignalSpy deleted(w, &Tfrmcompanyinfo::deleteFinished);
        // Deletes the company the editor holds; its node must then be gone from the store.
        w->tbxtm6Click();
        QVERIFY(waitFor(deleted));
        QVERIFY(!store()->CompanyNode(id));
    }

    void companyDoubleClickHookOpensTheEditor()
    {
        // Opens an existing company through the main window's hook and checks its loaded name and
        // parent.
        frmmain->OpenCompanyInfo("3");
        QVERIFY(frmcompanyinfo);
        QSignalSpy loaded(frmcompanyinfo.data(), &Tfrmcompanyinfo::loaded);
        QVERIFY(waitFor(loaded));
        QCOMPARE(frmcompanyinfo->edt1->text(), QStringLiteral("华运集团天津分公司"));
        // Trimmed because the combo's entries are indented.
        QCOMPARE(frmcompanyinfo->carksq1->currentText().trimmed(), QStringLiteral("华运集团"));
        frmcompanyinfo->close();
    }

    void levelThreeUserIsRefused()
    {
        // Ends the admin's session and logs in as "viewer", who must get user level 3.
        frmmain->Session->sptbxtm22Click();
        QVERIFY(login("viewer", "viewer"));
        QCOMPARE(g::UserLevel, 3);
        QTRY_VERIFY_WITH_TIMEOUT(store()->CompanyNode("5") != nullptr, 15000);
        Tfrmcompanyinfo *w = records::OpenCompanyInfo("5", false);
        QSignalSpy loaded(w, &Tfrmcompanyinfo::loaded);
        QVERIFY(waitFor(loaded));
        // The editing toolbar is hidden for this level, yet calling SaveCompanyInfo directly still
        // asks the service.
        QVERIFY(!w->toolbar->isVisible());
        w->edt2->setText(QStringLiteral("改"));
        QSignalSpy saved(w, &Tfrmcompanyinfo::saveFinished);
        w->SaveCompanyInfo();
        QVERIFY(waitFor(saved));
        // The save reports failure, and the last prompt shown is the refusal question.
        QVERIFY(!saved.first().first().toBool());
        QCOMPARE(client_.prompts->texts().last(), QStringLiteral("无权修改单位信息,是否重新填写？"));
        w->close();
        // Logs the admin back in for the next case.
        frmmain->Session->sptbxtm22Click();
        QVERIFY(login("admin", "123456"));
    }

    void cardOpensWithTheVehicleRow()
    {
        // Waits until the store holds more than 3 rows; the card is then opened on the first row.
        QTRY_VERIFY_WITH_TIMEOUT(store()->RowCount() > 3, 15000);
        const RGps *row = store()->Row(0);
        // VehicleId is converted with toInt, which gives 0 if the text is not a number.
        Tfrmcarallinfo *card = records::OpenCarAllInfo(row->VehicleId.toInt(), row->PlateNo, row->CompanyName,
                                                       row->Address, row->GpsTime);
        QSignalSpy read(card, &Tfrmcarallinfo::readerFinished);
        QVERIFY(waitFor(read));
        QCOMPARE(card->text("FCarSign"), row->PlateNo);
        QCOMPARE(card->text("edt3"), row->TerminalId);
        shot(card, "records-vehicle-card");
        // "打印预览" opens the print preview of its report.
        // Closed once it shows, however long it takes to come up.
        bool previewed = false;
        // Polls every 100 ms for a visible print preview. The test relies on trigger() not
        // returning until the dialog closes, so the timer fires inside the dialog's own event
        // loop.
        QTimer poll;
        poll.setInterval(100);
        connect(&poll, &QTimer::timeout, card, [&previewed, &poll] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QPrintPreviewDialog *>(w); d && d->isVisible()) {
                    // Stopped first, so a timeout during the qWait below cannot handle the same
                    // dialog again.
                    poll.stop();
                    previewed = true;
                    d->resize(900, 1000);
                    // Gives the resized dialog time to lay out before the picture is taken.
                    QTest::qWait(300);
                    shot(d, "records-card-preview");
                    // Rejecting the dialog ends its loop, which lets trigger() return.
                    d->reject();
                }
        });
        poll.start();
        card->SpTBXItem1->trigger();
        // Also stops the timer when no dialog ever appeared, before previewed is checked.
        poll.stop();
        QVERIFY(previewed);
        card->close();
    }
};

// QTEST_MAIN creates the application object and runs every private slot of the class in order.
QTEST_MAIN(TestRecordsE2E)
#include "tst_records_e2e.moc"
