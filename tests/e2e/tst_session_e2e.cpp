// The whole client against the stand-in: what one user's session leaves
// behind. A vehicle deleted in its editor leaves every view of the main
// window (tree, list, map, alarm rows, quick search); a switch of user leaves
// nothing of the last user's fleet on the maps, in the quick-search box or
// in the log, and the next user's geofences are drawn on the kept map page.

#include "common/globals.h"
#include "common/services.h"
#include "connection/dataconnection.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "maps/engines/frmmapx.h"
#include "maps/engines/giscontrol.h"
#include "maps/webmapview.h"
#include "monitor/frmalarminfo.h"
#include "records/editors/frmcarinfo.h"
#include "records/editors/recordshooks.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "shell/mapcoordinator.h"
#include "support/pageeval.h"
#include "support/standinclient.h"
#include "widgets/qmzautodropcombobox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QtTest>

namespace {

const QString NewPlate = QStringLiteral("京E2E101");
const QString NewTerminal = QStringLiteral("13999990101");

} // namespace

class TestSessionE2E : public QObject {
    Q_OBJECT
    StandInClient client_;

    bool login(const QString &user, const QString &password) { return client_.login(user, password); }
    static bool waitFor(QSignalSpy &spy) { return spy.count() > 0 || spy.wait(15000); }
    VehicleStore *store() const { return frmmain->Store; }

    // The map view of a kind, chosen through the map menu.
    Tfrmmap *showMap(int kind) const
    {
        for (QAction *a : frmmain->mapmenu->actions())
            if (a->data().isValid() && a->data().toInt() == kind) {
                a->trigger();
                return frmmain->Map->CurrentMap;
            }
        return nullptr;
    }
    static QVariant page(TWebMapView *view, const QString &script) { return EvalInPage(view->mapview, script); }
    // The terminal ids of the markers on a page, or of the symbols of the
    // MapX view's vehicle layer.
    static QStringList markedTerminals(TWebMapView *view)
    {
        return page(view, QStringLiteral("Object.keys(vehicleMarkers).concat(trailVehicles.map(function (v) {"
                                         " return v.id; })).join(',')"))
            .toString()
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    static QStringList markedTerminals(Tfrmmapx *view)
    {
        QStringList ids;
        if (view->VehicleLayer)
            for (const auto &f : view->VehicleLayer->Features())
                if (!f->Key.isEmpty())
                    ids << f->Key;
        return ids;
    }
    static QStringList quickSearchTerminals()
    {
        QStringList ids;
        for (const QString &item : frmmain->carksq->FullItems())
            ids << item.section(QLatin1Char(','), -1);
        return ids;
    }
    static int alarmRowsOf(const QString &terminalId)
    {
        int n = 0;
        if (frmalarminfo)
            for (int r = 0; r < frmalarminfo->Model()->rowCount(); ++r)
                n += frmalarminfo->Model()->Row(r)->TerminalId == terminalId ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(client_.start(), qPrintable(client_.error));
        frmmain->resize(1400, 900);
        QVERIFY(login("admin", "123456"));
        QTRY_VERIFY_WITH_TIMEOUT(store()->RowCount() > 3, 20000);
    }
    void cleanupTestCase() { client_.stop(); }

    void deletedVehicleLeavesEveryView()
    {
        auto *web = qobject_cast<TWebMapView *>(showMap(0));
        QVERIFY(web);
        QTRY_VERIFY_WITH_TIMEOUT(web->PageLoaded == 1, 60000);

        // "添加车辆", then "更新全部信息": the service sends it with the fleet.
        Tfrmcarinfo *w = records::OpenNewCar();
        QPointer<Tfrmcarinfo> guard(w);
        w->findChild<QComboBox *>("carksq1")->setCurrentIndex(w->CompanyIds.indexOf("2"));
        w->edit("edt1")->setText(NewPlate);
        w->edit("edt2")->setText(QStringLiteral("14899990101"));
        w->edit("edt3")->setText(NewTerminal);
        QSignalSpy saved(w, &Tfrmcarinfo::saveFinished);
        w->tbxtm2Click();
        QVERIFY(waitFor(saved));
        QVERIFY(saved.first().first().toBool());
        QTRY_VERIFY(guard.isNull());
        frmmain->Session->updateitem2Click();
        QTRY_VERIFY_WITH_TIMEOUT(quickSearchTerminals().contains(NewTerminal), 20000);
        const RGps *row = store()->TerminalNode(NewTerminal);
        QVERIFY(row);
        const QString vehicleId = row->VehicleId;

        // It reports an alarm: a row in the alarm window, a marker on the map.
        const QString time = svc::now().toString(QStringLiteral("yyyy-MM-dd_HH:mm:ss"));
        frmmain->Connection->QueueReceivedLine(QStringLiteral("SS_GPSPOS %1,%2,%3,116.40000,39.90000,50.0,90,100,1,"
                                                              "超速报警,,")
                                                   .arg(NewPlate, NewTerminal, time));
        QTRY_VERIFY_WITH_TIMEOUT(alarmRowsOf(NewTerminal) > 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(markedTerminals(web).contains(NewTerminal), 20000);
        // And a marker of the rest of the fleet, drawn as its reports come.
        QString other;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (const QString &id : markedTerminals(web))
                if (id != NewTerminal)
                    other = id;
            return !other.isEmpty();
        }(), 30000);

        // Deleted in its editor.
        Tfrmcarinfo *del = records::OpenCarInfo(vehicleId);
        QSignalSpy loaded(del, &Tfrmcarinfo::loaded);
        QVERIFY(waitFor(loaded));
        QSignalSpy deleted(del, &Tfrmcarinfo::deleteFinished);
        del->tbxtm6Click();
        QVERIFY(waitFor(deleted));
        QVERIFY(deleted.first().first().toBool());

        QVERIFY(!store()->VehicleNode(vehicleId));
        QVERIFY(!store()->TerminalNode(NewTerminal));
        QCOMPARE(alarmRowsOf(NewTerminal), 0);
        QVERIFY(!quickSearchTerminals().contains(NewTerminal));
        QTRY_VERIFY_WITH_TIMEOUT(!markedTerminals(web).contains(NewTerminal), 20000);
        // The rest of the fleet stays.
        QVERIFY(markedTerminals(web).contains(other));
    }

    void switchOfUserLeavesNothingOfTheLastFleet()
    {
        // Both kept views show the administrator's fleet, the web page his
        // geofences too.
        auto *mapx = qobject_cast<Tfrmmapx *>(showMap(2));
        QVERIFY(mapx);
        QTRY_VERIFY_WITH_TIMEOUT(markedTerminals(mapx).size() >= 3, 30000);
        auto *web = qobject_cast<TWebMapView *>(showMap(0));
        QVERIFY(web);
        QTRY_VERIFY_WITH_TIMEOUT(markedTerminals(web).size() >= 3, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!page(web, QStringLiteral("areaIds()")).toString().isEmpty(), 20000);
        const QStringList adminTerminals = markedTerminals(web);

        // A vehicle found by the quick search and followed on the map.
        const RGps *row = store()->Row(0);
        QVERIFY(row);
        frmmain->carksq->setEditText(row->PlateNo + u',' + row->SimNo + u',' + row->TerminalId);
        frmmain->sptbxtm20Click();
        frmmain->Map->AdvToolBarButton9Click();
        QVERIFY(!frmmain->Map->TrackedIds.isEmpty());
        QVERIFY(!frmmain->mmoinfo->toPlainText().isEmpty());

        frmmain->Session->sptbxtm22Click();
        QCOMPARE(frmmain->carksq->currentText(), QString());
        QCOMPARE(frmmain->carksq->FullItemCount(), 0);
        QVERIFY(frmmain->mmoinfo->toPlainText().isEmpty());
        QVERIFY(frmmain->Map->TrackedIds.isEmpty());
        QVERIFY(markedTerminals(mapx).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(markedTerminals(web).isEmpty(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(page(web, QStringLiteral("areaIds()")).toString(), QString(), 20000);

        // The next user sees his own fleet only, on both views.
        QSignalSpy areas(frmmain, &Tfrmmain::mapAreasLoaded);
        QVERIFY(login("viewer", "viewer"));
        QTRY_VERIFY_WITH_TIMEOUT(store()->RowCount() > 0, 20000);
        QCOMPARE(frmmain->Map->CurrentMap, web);
        QTRY_VERIFY_WITH_TIMEOUT(!markedTerminals(web).isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(areas.count() > 0, 20000);
        QCOMPARE(page(web, QStringLiteral("areaIds()")).toString(), QString());
        for (const QString &id : markedTerminals(web))
            QVERIFY2(store()->TerminalNode(id), qPrintable(id));
        for (const QString &id : markedTerminals(mapx))
            QVERIFY2(store()->TerminalNode(id), qPrintable(id));
        QVERIFY(!adminTerminals.isEmpty());
        for (const QString &id : quickSearchTerminals())
            QVERIFY2(store()->TerminalNode(id), qPrintable(id));

        // Back to the administrator: his geofences come back on the kept page.
        frmmain->Session->sptbxtm22Click();
        QVERIFY(login("admin", "123456"));
        QTRY_VERIFY_WITH_TIMEOUT(!page(web, QStringLiteral("areaIds()")).toString().isEmpty(), 20000);
    }
};

int main(int argc, char **argv)
{
    RegisterPageSchemes();
    QApplication app(argc, argv);
    TestSessionE2E t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_session_e2e.moc"
