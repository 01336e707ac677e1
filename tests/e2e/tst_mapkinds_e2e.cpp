// The whole client against the stand-in, as a new operator tries the maps:
// after logging in the map kind is switched through the map menu to every
// web engine and to the MapInfo view over the sample geoset, and each shows
// the fleet. With VELMORA_SCREENSHOT_DIR set, a picture of the main window
// per map kind (under xvfb the screen itself, so the web pages are in it).

#include "app/startup.h"
#include "common/config.h"
#include "connection/vehiclestore.h"
#include "maps/engines/frmmapx.h"
#include "maps/engines/giscontrol.h"
#include "maps/webmapview.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "shell/mapcoordinator.h"
#include "support/pageeval.h"
#include "support/standinclient.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

class TestMapKindsE2E : public QObject {
    Q_OBJECT
    StandInClient client_;

    QAction *mapMenuItem(int kind) const
    {
        for (QAction *a : frmmain->mapmenu->actions())
            if (a->data().isValid() && a->data().toInt() == kind)
                return a;
        return nullptr;
    }
    static void picture(const QString &name)
    {
        const QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(1500);   // the page's next drawing pass and the compositor
        const QString file = dir + QStringLiteral("/mapkind-") + name + QStringLiteral(".png");
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QGuiApplication::primaryScreen()->grabWindow(0).save(file);
        else
            frmmain->grab().save(file);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(client_.start({}, [] { WriteConfig(QStringLiteral("MapFilename"), QStringLiteral(SAMPLE_GEOSET)); }),
                 qPrintable(client_.error));
        frmmain->resize(1500, 950);
        QSignalSpy ok(frmmain, &Tfrmmain::loggedIn);
        frmmain->Session->Login(QStringLiteral("admin"), QStringLiteral("123456"));
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() > 0, 40000);
        frmmain->showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(frmmain->Store->RowCount() > 0, 20000);
    }
    void cleanupTestCase() { client_.stop(); }

    void eachWebEngineShowsTheFleet_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("51") << 0;
        QTest::newRow("baidu") << 1;
        QTest::newRow("amap") << 3;
        QTest::newRow("mapabc") << 4;
    }
    void eachWebEngineShowsTheFleet()
    {
        QFETCH(int, kind);
        QAction *item = mapMenuItem(kind);
        QVERIFY(item);
        item->trigger();
        QCOMPARE(ReadConfig(QStringLiteral("maptype")), QString::number(kind));
        auto *view = qobject_cast<TWebMapView *>(frmmain->Map->CurrentMap);
        QVERIFY(view);
        QVERIFY(view->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(view->PageLoaded == 1, 60000);
        // The simulated fleet reports within seconds; every vehicle that
        // moves is drawn on the page's canvas.
        QTRY_VERIFY_WITH_TIMEOUT(EvalInPage(view->mapview, QStringLiteral("vehicleCount()")).toInt() >= 3, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(EvalInPage(view->mapview, QStringLiteral("mapStats.lastDrawn")).toInt() >= 1, 20000);
        // No page error reached the operator.
        QVERIFY(client_.prompts->shown.isEmpty());
        picture(QString::fromLatin1(QTest::currentDataTag()));
    }

    void mapInfoViewShowsTheGeosetAndTheFleet()
    {
        if (!QFileInfo::exists(QStringLiteral(SAMPLE_GEOSET)))
            QSKIP("no sample geoset (ogr2ogr missing at build time)");
        QAction *item = mapMenuItem(2);
        QVERIFY(item);
        item->trigger();
        auto *view = qobject_cast<Tfrmmapx *>(frmmain->Map->CurrentMap);
        QVERIFY(view);
        QVERIFY(view->isVisible());
        QCOMPARE(view->mp1->LayerNames().mid(0, 2), (QStringList{QStringLiteral("roads"), QStringLiteral("places")}));
        QTRY_VERIFY_WITH_TIMEOUT(view->VehicleLayer && view->VehicleLayer->Count() >= 3, 30000);
        picture(QStringLiteral("mapinfo"));
    }
};

int main(int argc, char **argv)
{
    RegisterPageSchemes();
    QApplication app(argc, argv);
    TestMapKindsE2E t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_mapkinds_e2e.moc"
