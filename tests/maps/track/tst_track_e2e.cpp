// The track window against the stand-in service: a recorded track is
// fetched, listed, drawn on the real map page and played back to its end.

#include "app/startup.h"
#include "common/config.h"
#include "common/globals.h"
#include "common/serversettings.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "maps/frmwyditu.h"
#include "maps/track/frmhistorlocus.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "widgets/windowopeners.h"
#include "widgets/qmzautodropcombobox.h"
#include "support/standinclient.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEngineView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

class TstTrackE2E : public QObject {
    Q_OBJECT
    StandInClient client_;

    QVariant eval(Tfrmwyditu *view, const QString &script)
    {
        auto result = std::make_shared<QVariant>();
        auto done = std::make_shared<bool>(false);
        view->mapview->page()->runJavaScript(script, [result, done](const QVariant &v) {
            *result = v;
            *done = true;
        });
        if (!QTest::qWaitFor([&] { return *done; }, 20000))
            return {};
        return *result;
    }
    // With VELMORA_SHOTS set to a folder, a picture of the screen is saved
    // there (run under xvfb with the xcb platform to see the map).
    void shot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("VELMORA_SHOTS");
        if (dir.isEmpty())
            return;
        QTest::qWait(1500);
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // Searches the plate over the period; true when the search ended.
    bool search(TfrmhistorLocus *w, const QString &plate, const QDateTime &from, const QDateTime &to)
    {
        QSignalSpy done(w, &TfrmhistorLocus::searchFinished);
        w->cbb1->setCurrentText(plate);
        w->SetPeriod(from, to);
        w->query1->click();
        return done.wait(30000) || done.count() > 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(client_.start({}, [] { WriteConfig("mapType", "0"); }), qPrintable(client_.error));
        QVERIFY(client_.loginAsAdmin());
        QTRY_VERIFY_WITH_TIMEOUT(frmmain->Store->RowCount() > 5, 15000);
    }
    void cleanupTestCase() { client_.stop(); }

    void playsYesterdaysTrackToItsEnd()
    {
        frmmain->action(QStringLiteral("N28"))->trigger();
        QPointer<TfrmhistorLocus> w = frmhistorLocus;
        QVERIFY(w);
        QVERIFY(w->cbb1->count() > 5);   // every plate offered
        auto *view = qobject_cast<Tfrmwyditu *>(w->TrackMap);
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(view->PageLoaded == 1, 60000);

        // Yesterday morning of the first vehicle that drove then.
        const QDate yesterday = svc::now().date().addDays(-1);
        const QDateTime from(yesterday, QTime(8, 0)), to(yesterday, QTime(11, 0));
        QString plate;
        for (int i = 0; i < frmmain->Store->RowCount() && plate.isEmpty(); ++i) {
            const QString p = frmmain->Store->Row(i)->PlateNo;
            QVERIFY(search(w, p, from, to));
            if (w->Rows().size() > 20)
                plate = p;
        }
        QVERIFY2(!plate.isEmpty(), "no vehicle has a recorded track yesterday morning");
        const auto &rows = w->Rows();
        QCOMPARE(rows.front()->PlateNo, plate);
        QVERIFY(rows.front()->GpsTime.startsWith(yesterday.toString(QStringLiteral("yyyy-MM-dd"))));
        QVERIFY(rows.front()->VehicleState.startsWith(QStringLiteral("ACC")));
        QVERIFY(w->btn1->isEnabled());
        QVERIFY(client_.prompts->shown.isEmpty());

        // The whole route is drawn as one line through every point.
        QTRY_VERIFY_WITH_TIMEOUT(eval(view, QStringLiteral("overlayCount()")).toInt() >= 1, 20000);
        const int afterRoute = eval(view, QStringLiteral("overlayCount()")).toInt();
        QCOMPARE(eval(view, QStringLiteral("overlays.getLayers().filter(function (l) { return l instanceof TrackLine; })"
                                           ".map(function (l) { return l.count(); })"))
                     .toList(),
                 QVariantList{double(rows.size())});
        shot(QStringLiteral("track-before-playback"));
        // At a street zoom the map has to follow the vehicle.
        eval(view, QStringLiteral("map.setZoom(12, { animate: false }); trackStats.pans = 0; trackStats.steps = 0"));

        // Play at the smallest interval to the end.
        QSignalSpy ended(w.data(), &TfrmhistorLocus::playbackEnded);
        w->edt1->setText(QStringLiteral("0"));
        w->btn1->click();
        QCOMPARE(w->tmr1->interval(), 10);
        if (!qEnvironmentVariableIsEmpty("VELMORA_SHOTS")) {
            // Slow enough to be seen half way.
            w->tmr1->setInterval(200);
            QTest::qWait(4000);
            shot(QStringLiteral("track-during-playback"));
            w->tmr1->setInterval(10);
        }
        QVERIFY(!w->btn1->isEnabled());
        QVERIFY(w->btn2->isEnabled() && w->btn3->isEnabled());
        QVERIFY(ended.wait(120000) || ended.count() > 0);
        QVERIFY(!w->tmr1->isActive());
        QVERIFY(w->btn4->isEnabled());
        QVERIFY(w->PlayNode() >= 0);
        // Segments and vehicle symbols were added to the page: the played
        // line grew by a point a step, and the map moved only now and then
        // yet keeps the vehicle in sight.
        QTRY_VERIFY_WITH_TIMEOUT(eval(view, QStringLiteral("overlayCount()")).toInt() > afterRoute + 2, 20000);
        const int steps = eval(view, QStringLiteral("trackStats.steps")).toInt();
        const int pans = eval(view, QStringLiteral("trackStats.pans")).toInt();
        QVERIFY2(steps > 20, qPrintable(QString::number(steps)));
        QVERIFY2(pans > 0 && pans < steps / 2, qPrintable(QStringLiteral("%1 pans in %2 steps").arg(pans).arg(steps)));
        QVERIFY(eval(view, QStringLiteral("played.line.count() >= trackStats.steps + 1")).toBool());
        QVERIFY(eval(view, QStringLiteral("map.getBounds().contains(played.last)")).toBool());
        if (ended.first().at(0).toBool())
            QCOMPARE(client_.prompts->shown.last().text, QStringLiteral("轨迹播放完成！"));

        // Pause and continue during a replay; clearing leaves no cursor.
        w->btn4->click();
        QVERIFY(w->tmr1->isActive());
        w->btn2->click();
        QVERIFY(!w->tmr1->isActive());
        w->btn3->click();
        QVERIFY(w->tmr1->isActive());
        w->btn5->click();
        QVERIFY(!w->tmr1->isActive());
        QCOMPARE(w->PlayNode(), -1);
        QVERIFY(w->Rows().empty());
        QVERIFY(!w->btn1->isEnabled() && !w->btn4->isEnabled());
        w->close();
        // A closed playback window is freed with its map view.
        QTRY_VERIFY(!w);
    }

    void contextMenuFillsThePlate()
    {
        // "轨迹回放" of the vehicle list opens a window for the focused row.
        RGps *row = frmmain->Store->Row(0);
        const auto saved = frmmain->focusedRow;
        frmmain->focusedRow = [row] { return row; };
        frmmain->action(QStringLiteral("N59"))->trigger();
        frmmain->focusedRow = saved;
        QPointer<TfrmhistorLocus> w = frmhistorLocus;
        QVERIFY(w);
        QTRY_COMPARE(w->cbb1->currentText(), row->PlateNo);
        QVERIFY(w->cbb1->count() > 5);
        w->close();
    }

    void emptyTrackAndFailedDownload()
    {
        frmmain->action(QStringLiteral("item13"))->trigger();
        QPointer<TfrmhistorLocus> w = frmhistorLocus;
        QVERIFY(w);
        client_.prompts->shown.clear();
        const QDateTime now = svc::now();
        // A plate without a track: an empty list and no message.
        QVERIFY(search(w, QStringLiteral("无此车"), now.addSecs(-3600), now));
        QVERIFY(w->Rows().empty());
        QVERIFY(!w->btn1->isEnabled());
        QVERIFY(client_.prompts->shown.isEmpty());

        // A track service that cannot be reached says so.
        const ServerSettingsList saved = g::ServerSettings;
        g::ServerSettings.clear();
        g::ServerSettings.add(QStringLiteral("historyurltext"), QStringLiteral("http://127.0.0.1:1/t?c=%s&s=%s&e=%s"));
        QVERIFY(search(w, QStringLiteral("x"), now.addSecs(-3600), now));
        g::ServerSettings = saved;
        QCOMPARE(client_.prompts->shown.size(), 1);
        QCOMPARE(client_.prompts->shown.first().text, QStringLiteral("抱歉！轨迹数据下载失败！"));
        QCOMPARE(w->query1->text(), QStringLiteral("检索"));
        QVERIFY(w->query1->isEnabled());

        // A period over 30 days is refused before anything is fetched.
        client_.prompts->shown.clear();
        w->SetPeriod(now.addDays(-31), now);
        w->query1->click();
        QCOMPARE(client_.prompts->shown.size(), 1);
        QCOMPARE(client_.prompts->shown.first().text, QStringLiteral("抱歉！最多可查询30天数据！"));
        w->close();
        QTRY_VERIFY(!w);
    }

    // Closing the window while its track downloads frees it; the download
    // ends with it and tells nothing.
    void closedDuringADownload()
    {
        QTcpServer silent;   // takes the request and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = silent.nextPendingConnection())
                held << s;
        });
        frmmain->action(QStringLiteral("item13"))->trigger();
        QPointer<TfrmhistorLocus> w = frmhistorLocus;
        QVERIFY(w);
        client_.prompts->shown.clear();
        const ServerSettingsList saved = g::ServerSettings;
        g::ServerSettings.clear();
        g::ServerSettings.add(QStringLiteral("historyurltext"),
                              QStringLiteral("http://127.0.0.1:%1/t?c=%s&s=%s&e=%s").arg(silent.serverPort()));
        const QDateTime now = svc::now();
        w->cbb1->setCurrentText(QStringLiteral("x"));
        w->SetPeriod(now.addSecs(-3600), now);
        w->query1->click();
        g::ServerSettings = saved;
        QTRY_VERIFY(!held.isEmpty());
        w->close();
        QTRY_VERIFY(!w);
        QTest::qWait(200);
        QVERIFY(client_.prompts->shown.isEmpty());
    }
};

int main(int argc, char **argv)
{
    RegisterPageSchemes();
    QApplication app(argc, argv);
    TstTrackE2E t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_track_e2e.moc"
