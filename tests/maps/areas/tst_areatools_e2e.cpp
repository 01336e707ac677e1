// The area tools of the whole client against the stand-in service, on the
// real 51 map page offscreen: a geofence drawn on the page, saved, listed
// again after the client is restarted, bound to two ticked vehicles and
// deleted; a label added, listed and deleted; an area search over a past
// period that returns the vehicles the service recorded there.

#include "app/startup.h"
#include "common/config.h"
#include "connection/dataconnection.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "maps/areas/areahost.h"
#include "maps/areas/arealistmodel.h"
#include "maps/areas/frmarea.h"
#include "maps/areas/frmareaform.h"
#include "maps/areas/frmmappoint.h"
#include "maps/areas/frmsearch.h"
#include "maps/frmwyditu.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "shell/mapcoordinator.h"
#include "widgets/dialogonce.h"
#include "support/pageeval.h"
#include "support/standinclient.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimeEdit>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

// All slots share one running client and one logged-in session, in declaration order. The first
// test restarts the client, so later tests use the session made by its second login.
class TestAreaToolsE2E : public QObject {
    Q_OBJECT
    StandInClient client_;
    StandInProcess &standin_ = client_.standin;

    // The cast gives null when the current map is not a Tfrmwyditu. eval then returns an invalid
    // QVariant, and pageHas reads that as false until the page is there.
    Tfrmwyditu *view() const { return qobject_cast<Tfrmwyditu *>(frmmain->Map->CurrentMap); }
    QVariant eval(const QString &script)
    {
        return view() ? EvalInPage(view()->mapview, script, 20000) : QVariant();
    }
    bool pageHas(const QString &condition)
    {
        // The condition is wrapped in "!!()", so any truthy script value becomes a bool. It is
        // polled for up to 20 s.
        return QTest::qWaitFor([&] { return eval(u"!!("_qs + condition + u')').toBool(); }, 20000);
    }
    bool login()
    {
        // The spy is made before Login, so a loggedIn emitted at once is still counted.
        QSignalSpy ok(frmmain, &Tfrmmain::loggedIn);
        frmmain->Session->Login(u"admin"_qs, u"123456"_qs);
        if (!QTest::qWaitFor([&] { return ok.count() > 0; }, 40000))
            return false;
        frmmain->resize(1400, 900);
        // Login counts as done only when the store holds more than ten vehicles, the page has
        // loaded, and the page defines createRect, so its drawing tools can be used.
        return QTest::qWaitFor([] { return frmmain->Store->RowCount() > 10; }, 15000)
               && QTest::qWaitFor([this] { return view() && view()->PageLoaded == 1; }, 60000)
               && pageHas(u"typeof createRect === 'function'"_qs);
    }
    int rowNamed(const QString &name) const
    {
        // Returns the first row with that exact name, or -1, which the tests use to check that a
        // row is gone.
        for (int i = 0; i < frmarea->Rows().size(); ++i)
            if (frmarea->Rows().at(i).AreaName == name)
                return i;
        return -1;
    }
    bool reloadList()
    {
        // The spy is made before the click, so a reply that loads at once is not missed.
        QSignalSpy loaded(frmarea.data(), &Tfrmarea::loaded);
        frmarea->TBXItem2Click();
        return QTest::qWaitFor([&] { return loaded.count() > 0; }, 15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The callback given to start writes mapType 0 into the config. If start fails,
        // client_.error becomes the failure message.
        QVERIFY2(client_.start({}, [] { WriteConfig("mapType", "0"); }), qPrintable(client_.error));
        QVERIFY(login());
    }
    void cleanupTestCase() { client_.stop(); }

    void geofenceDrawnSavedBoundDeleted()
    {
        frmmain->action(u"btn5"_qs)->trigger();
        QVERIFY(frmarea && frmarea->isVisible());
        // This hides the list window and arms the page's shape0 tool, which the next step waits
        // for.
        frmarea->tbxtm1Click();
        QVERIFY(!frmarea->isVisible());
        QVERIFY(pageHas(u"tool && tool.name === 'shape0'"_qs));
        // Two clicks 0.05 degrees to either side of the centre give the two corners of a
        // rectangle. The submit button hands the shape to the client, which opens the form. The
        // final "1" gives the script a return value.
        eval(u"var c = map.getCenter();"
             "map.fire('click', {latlng: L.latLng(c.lat + 0.05, c.lng - 0.05)});"
             "map.fire('click', {latlng: L.latLng(c.lat - 0.05, c.lng + 0.05)});"
             "document.getElementById('fence-submit').click(); 1"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(frmareaForm && frmareaForm->isVisible(), 20000);
        TfrmareaForm *f = frmareaForm;
        // Type 0 is the rectangle drawn; id 0 marks an area not yet saved.
        QCOMPARE(f->AreaType, 0);
        QCOMPARE(f->AreaId, 0);
        QVERIFY(areas::CheckShapePoints(0, f->Points));
        // The name holds & and <, so the save and the later list reading must carry it through
        // escaping unchanged.
        const QString name = u"测试围栏 & <一>"_qs;
        f->Edit1->setText(name);
        f->RadioButton[2]->setChecked(true);
        QSignalSpy saved(f, &TfrmareaForm::saveDone);
        f->Button1->click();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 15000);
        QVERIFY(saved.at(0).at(0).toBool());
        // After a successful save, AreaId holds the id the service assigned, which must be above
        // 0.
        const int id = f->AreaId;
        QVERIFY(id > 0);
        QTRY_VERIFY_WITH_TIMEOUT(frmarea->isVisible() && rowNamed(name) >= 0, 15000);

        // The client restarts: the geofence comes back from the service,
        // on the page and in the list.
        client_.stop();
        // Stopping the client destroys its windows, so the frmarea guard becomes null.
        // CreateStartupWindows builds them again for the second login.
        QVERIFY(!frmarea);
        CreateStartupWindows();
        frmmain->Session->loginWaitMs = 10000;
        // The spy is made before login, so areas drawn during login are counted.
        QSignalSpy areasDrawn(frmmain, &Tfrmmain::mapAreasLoaded);
        QVERIFY(login());
        QTRY_VERIFY_WITH_TIMEOUT(areasDrawn.count() > 0, 20000);
        QVERIFY(pageHas(u"!!areaInfo(%1)"_qs.arg(id)));
        // stopAutoFit keeps the map from moving again. The view is then centred on the geofence at
        // zoom 10, so areasDrawn can count it.
        eval(u"stopAutoFit(); map.setView([areaInfo(%1).y, areaInfo(%1).x], 10, {animate: false}); 1"_qs.arg(id));
        QVERIFY(pageHas(u"areasDrawn() > 0"_qs));
        SaveScreenshot(frmmain, "geofence-after-login");
        frmmain->action(u"N67"_qs)->trigger();
        QVERIFY(reloadList());
        const int row = rowNamed(name);
        QVERIFY(row >= 0);
        QCOMPARE(frmarea->Rows().at(row).AreaId, id);

        // Bound to two ticked vehicles: the service receives the lines and
        // lists the vehicles for the geofence.
        QList<RGps *> two;
        // The first two store rows become the ticked vehicles. tickedVehicles is reset to nullptr
        // at the end of the test.
        for (int i = 0; i < frmmain->Store->RowCount() && two.size() < 2; ++i)
            two << frmmain->Store->Row(i);
        frmmain->tickedVehicles = [two] { return two; };
        // Only commands the service receives after this id are counted, so commands from earlier
        // steps do not enter the comparison.
        const qint64 since = standin_.lastReceivedId();
        frmarea->Model()->SetChecked(row, true);
        frmarea->TBXItem13Click();
        // One "CS_SETAREAS terminal,0,id;" line per vehicle, in the order of the two rows.
        const QStringList expected{u"CS_SETAREAS %1,0,%2;"_qs.arg(two.at(0)->TerminalId).arg(id),
                                   u"CS_SETAREAS %1,0,%2;"_qs.arg(two.at(1)->TerminalId).arg(id)};
        QTRY_COMPARE_WITH_TIMEOUT(standin_.commandsSince(since), expected, 15000);
        QVERIFY(reloadList());
        QCOMPARE(frmarea->Rows().at(rowNamed(name)).Cars.split(u',').size(), 2);

        // Deleted: gone from the service and off the two vehicles.
        frmarea->show();
        frmarea->gpsalarmlistview->setCurrentIndex(frmarea->Model()->index(rowNamed(name), 0));
        QSignalSpy deleted(frmarea.data(), &Tfrmarea::deleteDone);
        frmarea->tbxtm6Click();
        QTRY_COMPARE_WITH_TIMEOUT(deleted.size(), 1, 15000);
        QVERIFY(deleted.at(0).at(0).toBool());
        // The delete sends two more commands, four in all since the mark. The third ends with
        // ",3,id".
        QTRY_COMPARE_WITH_TIMEOUT(standin_.commandsSince(since).size(), 4, 15000);
        QVERIFY(standin_.commandsSince(since).at(2).endsWith(u",3,%1"_qs.arg(id)));
        QVERIFY(reloadList());
        QCOMPARE(rowNamed(name), -1);
        frmmain->tickedVehicles = nullptr;
    }

    void labelAddedListedDeleted()
    {
        {
            // The runner handles the modal point dialog that the map event opens. It types a name,
            // clicks btn1, waits up to 15 s for the dialog to close and returns its result. The
            // block ends the runner before the checks below.
            TScopedModalRunner runner([](QDialog *d) {
                d->open();
                auto *p = qobject_cast<Tfrmmappoint *>(d);
                if (p) {
                    p->edt1->setText(u"调度站"_qs);
                    p->btn1->click();
                }
                (void)QTest::qWaitFor([d] { return !d->isVisible(); }, 15000);
                return d->result();
            });
            // An event of kind 0 with a point text opens the point dialog that the runner fills
            // in.
            frmmain->Map->MapEventHandler(0, u"113.65,34.76"_qs);
        }
        QVERIFY(!frmmappoint);
        frmmain->action(u"N84"_qs)->trigger();
        QVERIFY(frmlablelist);
        QSignalSpy loaded(frmlablelist.data(), &Tfrmlablelist::loaded);
        // btn3 loads the list. Exactly one label must come back, with the typed name and the same
        // point text.
        frmlablelist->btn3Click();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 15000);
        QCOMPARE(frmlablelist->Rows().size(), 1);
        QCOMPARE(frmlablelist->Rows().at(0).FName, u"调度站"_qs);
        QCOMPARE(frmlablelist->Rows().at(0).FPoint, u"113.65,34.76"_qs);
        frmlablelist->virmaplable->setCurrentIndex(frmlablelist->Model()->index(0, 0));
        QSignalSpy deleted(frmlablelist.data(), &Tfrmlablelist::deleteDone);
        frmlablelist->btn1Click();
        QTRY_COMPARE_WITH_TIMEOUT(deleted.size(), 1, 15000);
        QVERIFY(deleted.at(0).at(0).toBool());
        frmlablelist->btn3Click();
        // The spy is still counting, so the reload after the delete is its second signal.
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 15000);
        QVERIFY(frmlablelist->Rows().isEmpty());
    }

    // "矩形区域查车" right after login: the rectangle serves no search and
    // no dialog; the status bar says why nothing opens.
    void rectangleToolBeforeAnySearchSaysWhyNothingOpens()
    {
        // DrawPurpose 0 means no search has been made yet, so the drawn rectangle has nothing to
        // serve.
        frmmain->Map->DrawPurpose = 0; // as after login
        frmmain->StatusPanel0->clear();
        frmmain->action(u"N43"_qs)->trigger();
        QVERIFY(pageHas(u"tool && tool.name === 'drawrect'"_qs));
        // A drag made of mousedown, mousemove and mouseup 0.3 degrees to either side of the centre
        // draws the rectangle.
        eval(u"var c = map.getCenter();"
             "map.fire('mousedown', {latlng: L.latLng(c.lat + 0.3, c.lng - 0.3)});"
             "map.fire('mousemove', {latlng: L.latLng(c.lat - 0.3, c.lng + 0.3)});"
             "map.fire('mouseup', {latlng: L.latLng(c.lat - 0.3, c.lng + 0.3)}); 1"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(frmmain->StatusPanel0->text().contains(u"区域查车"_qs), 20000);
        QVERIFY(!frmsearch || !frmsearch->isVisible());
    }

    void areaSearchNowFromTheMap()
    {
        // "区域查车", then a rectangle dragged on the page around a vehicle:
        // the search window lists the vehicles inside it.
        frmmain->action(u"bsSkinSpeedButton9"_qs)->trigger();
        QVERIFY(pageHas(u"tool && tool.name === 'drawrect'"_qs));
        const RGps *row = nullptr;
        // The first vehicle whose longitude is above 3 is used as the one the rectangle must
        // contain.
        for (int i = 0; i < frmmain->Store->RowCount() && !row; ++i)
            if (frmmain->Store->Row(i)->Lon.toDouble() > 3)
                row = frmmain->Store->Row(i);
        QVERIFY(row);
        const QString tid = row->TerminalId;
        QVERIFY(pageHas(u"!!markerInfo('%1')"_qs.arg(tid)));
        eval(u"var v = markerInfo('%1'); stopAutoFit(); map.setView([v.y, v.x], 9, {animate: false});"
             "map.fire('mousedown', {latlng: L.latLng(v.y + 0.3, v.x - 0.3)});"
             "map.fire('mousemove', {latlng: L.latLng(v.y - 0.3, v.x + 0.3)}); 1"_qs.arg(tid));
        // The screenshot is taken between the move and the mouseup, so it shows the rectangle
        // still being dragged.
        SaveScreenshot(frmmain, "areasearch-drag");
        eval(u"var v = markerInfo('%1'); map.fire('mouseup', {latlng: L.latLng(v.y - 0.3, v.x + 0.3)}); 1"_qs.arg(tid));
        QTRY_VERIFY_WITH_TIMEOUT(frmsearch && frmsearch->isVisible() && !frmsearch->FoundRows().empty(), 20000);
        const areas::TRect r = frmsearch->Area();
        QSet<QString> found;
        for (const auto &f : frmsearch->FoundRows())
            found.insert(f.TerminalId);
        QVERIFY(found.contains(tid));
        // Every vehicle well inside is listed, none well outside (they move
        // a little meanwhile).
        for (int i = 0; i < frmmain->Store->RowCount(); ++i) {
            const RGps *v = frmmain->Store->Row(i);
            const double lon = v->Lon.toDouble(), lat = v->Lat.toDouble();
            // A margin of 0.02 degrees on each side allows for vehicles that move during the
            // search. Vehicles inside that margin band are not checked either way.
            const bool wellInside = r.minLon + 0.02 < lon && lon < r.maxLon - 0.02 && r.minLat + 0.02 < lat
                                    && lat < r.maxLat - 0.02;
            const bool wellOutside = lon < r.minLon - 0.02 || lon > r.maxLon + 0.02 || lat < r.minLat - 0.02
                                     || lat > r.maxLat + 0.02;
            if (wellInside)
                QVERIFY2(found.contains(v->TerminalId), qPrintable(v->TerminalId));
            if (wellOutside)
                QVERIFY2(!found.contains(v->TerminalId), qPrintable(v->TerminalId));
        }
        SaveScreenshot(frmsearch, "areasearch-now");
        frmsearch->close();
    }

    void areaSearchOverPastPeriod()
    {
        // Positions the service recorded: read back from its database, the
        // plates seen inside a box around one recorded position.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"e2e-history"_qs);
        db.setDatabaseName(client_.dir->filePath(u"standin.sqlite"_qs));
        QVERIFY(db.open());
        // A whole-minute period that ends before the newest recorded minute,
        // so positions recorded while the test runs stay out of it, with the
        // last position recorded before that minute at its end (at night the
        // recorded shifts may have ended hours ago).
        double lon = 0, lat = 0;
        QDateTime to;
        // The query is polled for up to 120 s until the history has a usable row. The bound is the
        // newest whole minute minus 60 s. The chosen position is the latest one at or before the
        // bound. to is the earlier of the bound and that position's minute plus 60 s. For example,
        // newest 10:07:40 gives bound 10:06:00. A position at 10:02:30 then gives 10:03:00, which
        // becomes to.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
            QSqlQuery q(db);
            if (!q.exec(u"SELECT substr(MAX(gps_time), 1, 16) || ':00' FROM history"_qs) || !q.next())
                return false;
            const QDateTime bound = QDateTime::fromString(q.value(0).toString(), u"yyyy-MM-dd HH:mm:ss"_qs).addSecs(-60);
            if (!bound.isValid())
                return false;
            q.prepare(u"SELECT lon, lat, substr(gps_time, 1, 16) || ':00' FROM history WHERE gps_time <= ?"
                      " ORDER BY gps_time DESC LIMIT 1"_qs);
            q.addBindValue(bound.toString(u"yyyy-MM-dd HH:mm:ss"_qs));
            if (!q.exec() || !q.next())
                return false;
            lon = q.value(0).toDouble();
            lat = q.value(1).toDouble();
            to = std::min(bound, QDateTime::fromString(q.value(2).toString(), u"yyyy-MM-dd HH:mm:ss"_qs).addSecs(60));
            return to.isValid();
        }()), 120000);
        // The period is one hour long and ends at to. The chosen position lies after to minus 60
        // s, so it falls inside the period.
        const QDateTime from = to.addSecs(-3600);
        frmmain->action(u"bsSkinSpeedButton9"_qs)->trigger();
        // The corners lie 0.2 degrees to either side of the chosen position, so it sits at the
        // centre of the box.
        frmmain->Map->MapSelectionHandler(lon - 0.2, lat + 0.2, lon + 0.2, lat - 0.2);
        QVERIFY(frmsearch && frmsearch->isVisible());
        frmsearch->dtp1->setDate(from.date());
        // Only hours and minutes are set; from and to are already whole minutes.
        frmsearch->dtp2->setTime(QTime(from.time().hour(), from.time().minute()));
        frmsearch->dtp3->setDate(to.date());
        frmsearch->dtp4->setTime(QTime(to.time().hour(), to.time().minute()));
        QSignalSpy done(frmsearch.data(), &Tfrmsearch::pastSearchDone);
        frmsearch->btn3->click();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 15000);
        QSet<QString> expected;
        {
            QSqlQuery q(db);
            // The times are inclusive and the box is strict, as Inside treats edges. Because the
            // chosen position lies in both, the result cannot be empty.
            q.prepare(u"SELECT DISTINCT plate FROM history WHERE gps_time >= ? AND gps_time <= ? AND lon > ? AND "
                      "lon < ? AND lat > ? AND lat < ?"_qs);
            q.addBindValue(from.toString(u"yyyy-MM-dd HH:mm:ss"_qs));
            q.addBindValue(to.toString(u"yyyy-MM-dd HH:mm:ss"_qs));
            q.addBindValue(lon - 0.2);
            q.addBindValue(lon + 0.2);
            q.addBindValue(lat - 0.2);
            q.addBindValue(lat + 0.2);
            QVERIFY(q.exec());
            while (q.next())
                expected.insert(q.value(0).toString());
        }
        QVERIFY(!expected.isEmpty());

        QSet<QString> got;
        for (const auto &r : frmsearch->PastRows()) {
            got.insert(r.plate);
            // Each returned row must carry a positive point count and a company.
            QVERIFY(r.points.toInt() > 0);
            QVERIFY(!r.company.isEmpty());
        }
        QCOMPARE(got, expected);
        db.close();
        // The handle is released before removeDatabase, so no copy of the connection is still in
        // use when it is removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"e2e-history"_qs);
    }
};

int main(int argc, char **argv)
{
    // Runs before the QApplication is constructed.
    RegisterPageSchemes();
    QApplication app(argc, argv);
    TestAreaToolsE2E t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_areatools_e2e.moc"
