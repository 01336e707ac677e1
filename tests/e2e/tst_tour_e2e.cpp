// The whole product as a new dispatcher meets it, against the stand-in
// service: log in; watch the fleet on the list, the tree and the map; send a
// command and see its answer; raise and release an alarm; search a track and
// play it; draw a geofence and bind it to vehicles; add a vehicle; order a
// picture; open a video; switch the map kind; switch the user. Each step
// goes through the main window's own items.
//
// With VELMORA_SCREENSHOT_DIR set to a folder, a picture of each step is
// saved there. Run under xvfb-run with the xcb platform to see the map pages
// (the picture is then taken from the screen); offscreen, windows are drawn
// by themselves and the web pages stay blank.

#include "app/frmlogin.h"
#include "app/startup.h"
#include "common/config.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "maps/areas/areahost.h"
#include "maps/areas/arealistmodel.h"
#include "maps/areas/frmarea.h"
#include "maps/areas/frmareaform.h"
#include "maps/frmwyditu.h"
#include "maps/webmapview.h"
#include "maps/track/frmhistorlocus.h"
#include "monitor/frmalarminfo.h"
#include "monitor/pictures/frmflow.h"
#include "shell/frmmain.h"
#include "shell/mapcoordinator.h"
#include "monitor/pictures/picturehooks.h"
#include "monitor/pictures/picturelist.h"
#include "widgets/qmzautodropcombobox.h"
#include "widgets/windowopeners.h"
#include "records/editors/frmcarinfo.h"
#include "support/pageeval.h"
#include "support/standinclient.h"
#include "support/windowpicture.h"
#include "video/frmvideo.h"
#include "video/streampane.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeView>
#include <QWebEngineView>
#include <QtTest>

class TestTourE2E : public QObject {
    Q_OBJECT
    StandInClient client_;
    StandInProcess &standin_ = client_.standin;
    int step_ = 0;

    VehicleStore *store() const { return frmmain->Store; }
    QString log() const { return frmmain->mmoinfo->toPlainText(); }
    TWebMapView *webMap() const { return qobject_cast<TWebMapView *>(frmmain->Map->CurrentMap); }
    RGps *rowOf(const QString &tid) const { return store()->Row(store()->RowOfTerminal(tid)); }
    RGps *firstRow(const std::function<bool(const RGps &)> &fits) const
    {
        for (int i = 0; i < store()->RowCount(); ++i)
            if (RGps *r = store()->Row(i); fits(*r))
                return r;
        return nullptr;
    }
    // The row the list's tools and context menu act on, focused in the list.
    void focus(RGps *row)
    {
        const QString tid = row->TerminalId;
        frmmain->focusedRow = [this, tid] { return rowOf(tid); };
        for (int i = 0; i < frmmain->gpslistview->model()->rowCount(); ++i)
            if (frmmain->gpslistview->model()->index(i, 0).data().toString() == row->PlateNo) {
                frmmain->gpslistview->setCurrentIndex(frmmain->gpslistview->model()->index(i, 0));
                frmmain->gpslistview->scrollTo(frmmain->gpslistview->currentIndex());
            }
    }
    void trigger(const char *item)
    {
        QAction *a = frmmain->action(QLatin1String(item));
        QVERIFY2(a && a->isVisible(), item);
        a->trigger();
    }
    // A picture of the window (from the screen under a display, where the
    // map pages are drawn), numbered in the order of the tour.
    void shot(QWidget *w, const char *name)
    {
        const QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        w = w->window();
        if (w == frmmain) {
            // The window as the dispatcher left it at login, on the screen.
            frmmain->setGeometry(0, 0, 1580, 960);
            if (frmmain->width() > 1580)
                qInfo() << "main window wider than asked:" << frmmain->width() << frmmain->minimumSizeHint();
        }
        const QPixmap pic = WindowPicture(w);
        const QString file = QStringLiteral("%1/%2-%3.png").arg(dir).arg(++step_, 2, 10, QLatin1Char('0')).arg(name);
        QVERIFY2(pic.save(file), qPrintable(file));
    }
    void place(QWidget *w, int x, int y)
    {
        w->move(x, y);
        w->show();
        w->raise();
    }
    bool loginThroughTheWindow(const QString &user, const QString &password, const char *shotName)
    {
        if (!frmlogin)
            return false;
        place(frmlogin, 560, 320);
        frmlogin->usernameedit->setText(user);
        frmlogin->passwordedit->setText(password);
        shot(frmlogin, shotName);
        QSignalSpy ok(frmmain, &Tfrmmain::loggedIn);
        QSignalSpy rights(frmmain, &Tfrmmain::rightsApplied);
        frmlogin->loginbut->click();
        return QTest::qWaitFor([&] { return ok.count() > 0 && rights.count() > 0; }, 40000)
            && QTest::qWaitFor([this] { return store()->RowCount() > 0; }, 15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The 51 map page; the alarm window keeps one row per alarm report.
        QVERIFY2(client_.start({}, [] {
            WriteConfig("mapType", "0");
            WriteConfig("alarminfoadd", "0");
        }), qPrintable(client_.error));
    }
    void cleanupTestCase() { client_.stop(); }

    // The login window, filled in, and the main window behind it.
    void logIn()
    {
        QVERIFY(loginThroughTheWindow(QStringLiteral("admin"), QStringLiteral("123456"), "login"));
        QTRY_VERIFY_WITH_TIMEOUT(store()->RowCount() > 10, 15000);
        QVERIFY(frmmain->isVisible());
        QVERIFY(!frmlogin || !frmlogin->isVisible());
        frmmain->setGeometry(0, 0, 1580, 960);
    }

    // The fleet on the list, the tree and the map page.
    void watchTheFleet()
    {
        QTRY_VERIFY_WITH_TIMEOUT(webMap() && webMap()->PageLoaded == 1, 60000);
        frmmain->groupcarlist->expandToDepth(0);
        // Every vehicle reports at least once, so each has its place.
        for (int i = 0; i < store()->RowCount(); ++i)
            standin_.control(QStringLiteral("op=report&tid=") + store()->Row(i)->TerminalId);
        QTRY_VERIFY_WITH_TIMEOUT(firstRow([](const RGps &r) { return r.GpsTime.isEmpty(); }) == nullptr, 20000);
        QVERIFY(frmmain->gpslistview->model()->rowCount() > 10);
        QVERIFY(frmmain->groupcarlist->model()->rowCount() > 0);
        shot(frmmain, "fleet");
    }

    // "车辆点名" on a vehicle of the list: the line goes out and the
    // vehicle's answer comes back in the operator log.
    void sendACommand()
    {
        RGps *row = firstRow([](const RGps &r) { return r.OnlineState == QStringLiteral("在线"); });
        QVERIFY(row);
        focus(row);
        const qint64 since = standin_.lastReceivedId();
        const int before = log().size();
        trigger("bsSkinSpeedButton5");
        QTRY_VERIFY_WITH_TIMEOUT(standin_.receivedSince(since).contains(QStringLiteral("CS_GETDISTANCE ") + row->TerminalId),
                                 10000);
        // The sent line is logged, then the answer.
        QTRY_VERIFY_WITH_TIMEOUT(log().mid(before).count(row->PlateNo) >= 2, 10000);
        frmmain->bsSkinPageControl2->setCurrentWidget(frmmain->bsSkinTabSheet6);
        shot(frmmain, "command-answered");
    }

    // An alarm raised by a vehicle shows in the alarm window; releasing it
    // there clears it at the service.
    void raiseAndReleaseAnAlarm()
    {
        RGps *row = firstRow([](const RGps &r) { return r.OnlineState == QStringLiteral("在线"); });
        QVERIFY(row);
        const QString tid = row->TerminalId;
        QCOMPARE(standin_.control(QStringLiteral("op=alarm&tid=") + tid), QStringLiteral("ok"));
        auto alarmRow = [tid]() -> RGps * {
            if (!frmalarminfo)
                return nullptr;
            for (int i = 0; i < frmalarminfo->Model()->rowCount(); ++i)
                if (RGps *r = frmalarminfo->Model()->Row(i); r->TerminalId == tid)
                    return r;
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(alarmRow() != nullptr, 15000);
        frmmain->bsSkinPageControl2->setCurrentWidget(frmmain->bsSkinTabSheet5);
        shot(frmmain, "alarm-raised");
        if (frmalarminfo->isWindow() && frmalarminfo->isVisible())
            shot(frmalarminfo, "alarm-window");

        frmalarminfo->SetFocusedRow(alarmRow());
        frmalarminfo->sptbxtm33Click(); // "单车解除"
        QTRY_VERIFY_WITH_TIMEOUT(!standin_.control(QStringLiteral("op=alarms")).contains(tid + QLatin1Char(',')), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral(";报警已解除")), 10000);
        shot(frmmain, "alarm-released");
    }

    // "轨迹回放": yesterday morning's track of a vehicle, found and played.
    void searchAndPlayATrack()
    {
        trigger("N28");
        QPointer<TfrmhistorLocus> w = frmhistorLocus;
        QVERIFY(w);
        place(w, 40, 40);
        auto *view = qobject_cast<Tfrmwyditu *>(w->TrackMap);
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(view->PageLoaded == 1, 60000);
        const QDate yesterday = QDate::currentDate().addDays(-1);
        QString plate;
        for (int i = 0; i < store()->RowCount() && plate.isEmpty(); ++i) {
            QSignalSpy done(w.data(), &TfrmhistorLocus::searchFinished);
            w->cbb1->setCurrentText(store()->Row(i)->PlateNo);
            w->SetPeriod(QDateTime(yesterday, QTime(8, 0)), QDateTime(yesterday, QTime(11, 0)));
            w->query1->click();
            QVERIFY(done.wait(30000) || done.count() > 0);
            if (w->Rows().size() > 20)
                plate = store()->Row(i)->PlateNo;
        }
        QVERIFY2(!plate.isEmpty(), "no recorded track yesterday morning");
        shot(w, "track-found");
        QSignalSpy ended(w.data(), &TfrmhistorLocus::playbackEnded);
        w->edt1->setText(QStringLiteral("0"));
        w->btn1->click();
        w->tmr1->setInterval(100); // slow enough to be seen on the way
        QTest::qWait(3000);
        QVERIFY(w->PlayNode() > 0);
        shot(w, "track-playing");
        w->tmr1->setInterval(10);
        QVERIFY(ended.wait(120000) || ended.count() > 0);
        w->close();
    }

    // "围栏管理   (部标)": a rectangle drawn on the map page, named and
    // saved, then bound to two ticked vehicles.
    void drawAndBindAGeofence()
    {
        trigger("btn5");
        QVERIFY(frmarea && frmarea->isVisible());
        frmarea->tbxtm1Click(); // "添加矩形区域": the page's drawing tool
        QVERIFY(QTest::qWaitFor([this] { return EvalInPage(webMap()->mapview, QStringLiteral("!!(tool && tool.name === 'shape0')")).toBool(); }, 20000));
        EvalInPage(webMap()->mapview,
                   QStringLiteral("var c = map.getCenter();"
                                  "map.fire('click', {latlng: L.latLng(c.lat + 0.6, c.lng - 0.8)});"
                                  "map.fire('click', {latlng: L.latLng(c.lat - 0.6, c.lng + 0.8)}); 1"));
        shot(frmmain, "geofence-drawn");
        EvalInPage(webMap()->mapview, QStringLiteral("document.getElementById('fence-submit').click(); 1"));
        QTRY_VERIFY_WITH_TIMEOUT(frmareaForm && frmareaForm->isVisible(), 20000);
        TfrmareaForm *f = frmareaForm;
        f->Edit1->setText(QStringLiteral("市区围栏"));
        f->RadioButton[3]->setChecked(true); // "进区域报给平台"
        shot(f, "geofence-form");
        QSignalSpy saved(f, &TfrmareaForm::saveDone);
        f->Button1->click();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 15000);
        QVERIFY2(saved.at(0).at(0).toBool(), qPrintable(client_.prompts->texts().join(QLatin1Char('|'))));
        const int id = f->AreaId;
        int row = -1;
        QTRY_VERIFY_WITH_TIMEOUT(frmarea->isVisible() && [&] {
            for (int i = 0; i < frmarea->Rows().size(); ++i)
                if (frmarea->Rows().at(i).AreaId == id)
                    row = i;
            return row >= 0;
        }(), 15000);

        QList<RGps *> two{store()->Row(0), store()->Row(1)};
        frmmain->tickedVehicles = [two] { return two; };
        auto restore = qScopeGuard([] { frmmain->tickedVehicles = nullptr; });
        const qint64 since = standin_.lastReceivedId();
        frmarea->Model()->SetChecked(row, true);
        frmarea->TBXItem13Click(); // "配置围栏到车辆"
        QTRY_COMPARE_WITH_TIMEOUT(standin_.commandsSince(since).size(), 2, 15000);
        QVERIFY(standin_.commandsSince(since).at(0).startsWith(QStringLiteral("CS_SETAREAS ") + two.at(0)->TerminalId));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(two.at(1)->PlateNo), 10000);
        place(frmarea, 300, 200);
        shot(frmarea, "geofence-bound");
        frmarea->close();
    }

    // "添加车辆" over the company tree: an empty editor, filled and saved;
    // the vehicle appears under its company.
    void addAVehicle()
    {
        frmmain->groupcarlist->setCurrentIndex(frmmain->groupcarlist->model()->index(0, 0));
        Q_EMIT frmmain->groupcarlist->customContextMenuRequested(QPoint(5, 5));
        frmmain->bsSkinPopupMenu3->hide();
        trigger("edit_car");
        QPointer<Tfrmcarinfo> w = qobject_cast<Tfrmcarinfo *>(frmmain->Windows->Newest(TWindowKind::VehicleInfo));
        QVERIFY(w && w->isVisible());
        place(w, 420, 160);
        auto *company = w->findChild<QComboBox *>(QStringLiteral("carksq1"));
        const int at = w->CompanyIds.indexOf(QStringLiteral("2"));
        QVERIFY(at >= 0);
        company->setCurrentIndex(at);
        w->edit("edt1")->setText(QStringLiteral("京T00001"));
        w->edit("edt2")->setText(QStringLiteral("14877770001"));
        w->edit("edt3")->setText(QStringLiteral("13977770001"));
        w->edit("edt6")->setText(QStringLiteral("李师傅"));
        shot(w, "vehicle-editor");
        QSignalSpy saved(w.data(), &Tfrmcarinfo::saveFinished);
        w->tbxtm2Click(); // "保存并关闭"
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 15000);
        QVERIFY(saved.first().first().toBool());
        QTRY_VERIFY(w.isNull() || !w->isVisible());
        QVERIFY(store()->TerminalNode(u"13977770001"));
        frmmain->groupcarlist->expandAll();
        frmmain->groupcarlist->keyboardSearch(QStringLiteral("京T00001"));
        frmmain->groupcarlist->scrollTo(frmmain->groupcarlist->currentIndex());
        frmmain->bsSkinPageControl1->setCurrentIndex(0);
        shot(frmmain, "vehicle-added");
        frmmain->groupcarlist->collapseAll();
        frmmain->groupcarlist->expandToDepth(0);
    }

    // "抓拍图像" on a vehicle with cameras: the picture comes back in the
    // capture window and on the picture tab.
    void orderAPicture()
    {
        RGps *row = firstRow([](const RGps &r) { return r.CameraCount >= 1 && r.OnlineState == QStringLiteral("在线"); });
        QVERIFY(row);
        focus(row);
        trigger("bsSkinSpeedButton7");
        QTRY_VERIFY_WITH_TIMEOUT(frmFlow && frmFlow->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(frmFlow->Model()->index(0, 3).data().toString(), QStringLiteral("完成"), 20000);
        place(frmFlow, 200, 120);
        shot(frmFlow, "picture-captured");
        frmFlow->close();
        frmmain->bsSkinPageControl2->setCurrentWidget(frmmain->bsSkinTabSheet8);
        TPictureTab *tab = PictureTab(*frmmain);
        QVERIFY(tab && tab->Model()->rowCount() > 0);
        tab->gpspiclist->setCurrentIndex(tab->Model()->index(0, 0));
        shot(frmmain, "picture-tab");
    }

    // "视频播放" on a vehicle with a video number: the video window plays
    // the vehicle's cameras.
    void openAVideo()
    {
        RGps *row = firstRow([](const RGps &r) { return !r.VideoNo.isEmpty() && r.VideoNo != r.SimNo && !r.VideoNo.startsWith(QLatin1String("YD")); });
        QVERIFY2(row, "no vehicle with a video number");
        focus(row);
        frmmain->bsSkinPageControl2->setCurrentIndex(0);
        auto *button = frmmain->bsSkinToolBar1->findChild<QPushButton *>(QStringLiteral("btn6"));
        QVERIFY(button && button->isVisibleTo(frmmain));
        button->click();
        QPointer<Tfrmvideo> w = frmvideo;
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->edt1->text(), row->VideoNo);
        place(w, 160, 80);
        w->btn1Click(); // "打开"
        for (INetVideoControl *p : w->ntvd)
            QTRY_VERIFY_WITH_TIMEOUT(static_cast<TStreamVideoPane *>(p)->framesShown() >= 3, 20000);
        shot(w, "video");
        w->close();
    }

    // "切换地图": the 高德 page in place of the 51 one, with the fleet.
    void switchTheMapKind()
    {
        Tfrmmap *before = frmmain->Map->CurrentMap;
        trigger("N61");
        QTRY_VERIFY_WITH_TIMEOUT(frmmain->Map->CurrentMap && frmmain->Map->CurrentMap != before, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(webMap() && webMap()->PageLoaded == 1, 60000);
        QTest::qWait(2000);
        shot(frmmain, "map-switched");
    }

    // "切换用户": the login window again; the viewer sees fewer tools.
    void switchTheUser()
    {
        trigger("bsSkinSpeedButton20");
        QTRY_VERIFY_WITH_TIMEOUT(frmlogin && frmlogin->isVisible(), 10000);
        QVERIFY(!frmmain->isVisible());
        QVERIFY(loginThroughTheWindow(QStringLiteral("viewer"), QStringLiteral("viewer"), "switch-user"));
        frmmain->setGeometry(0, 0, 1580, 960);
        QVERIFY(!frmmain->action(QStringLiteral("bsSkinSpeedButton19"))->isVisible()); // "系统设置"
        QTest::qWait(2000);
        shot(frmmain, "viewer");
    }
};

int main(int argc, char **argv)
{
    RegisterPageSchemes(); // the map pages' callbacks
    QApplication app(argc, argv);
    TestTourE2E t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_tour_e2e.moc"
