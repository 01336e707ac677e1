// Address lookup against the stand-in service: after a login the address
// template comes from the login reply and a vehicle row without an address
// gets a readable one, shown in the vehicle list.

#include "app/startup.h"
#include "common/config.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/services.h"
#include "connection/dataconnection.h"
#include "connection/vehiclestore.h"
#include "maps/positiontext.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "monitor/gpslistmodel.h"
#include "monitor/vehiclelist.h"
#include "support/fakeservices.h"
#include "support/standinclient.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestAddressStandin : public QObject {
    Q_OBJECT
    StandInClient client_;
    StandInProcess &standin_ = client_.standin;

private Q_SLOTS:
    void initTestCase()
    {
        // Rare reports: rows keep the positions given here.
        QVERIFY2(client_.start({"--rate", "0.001"}), qPrintable(client_.error));
    }
    void cleanupTestCase() { client_.stop(); }

    void rowWithoutAddressGetsOne()
    {
        QVERIFY(client_.loginAsAdmin());
        VehicleStore *store = frmmain->Store;
        QTRY_VERIFY_WITH_TIMEOUT(store->RowCount() > 3, 15000);

        // The login reply's templates are offered; the chosen one is in use.
        QVERIFY(frmmain->cbb2->count() > 0);
        const QString tmpl = frmmain->AddressTemplate();
        QVERIFY(tmpl.startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(standin_.httpPort)));

        // A row with a position and no address.
        const QString tid = store->Row(0)->TerminalId;
        RGps *row = store->Row(0);
        row->Lon = QStringLiteral("116.40");
        row->Lat = QStringLiteral("39.92");
        row->Address.clear();
        frmmain->RequestPositionText(tid, row);
        QTRY_VERIFY_WITH_TIMEOUT(!store->Row(store->RowOfTerminal(tid))->Address.isEmpty(), 15000);
        row = store->Row(store->RowOfTerminal(tid));
        const QString address = row->Address;
        // The stand-in names the nearest place of its city list.
        QVERIFY2(address.contains(QStringLiteral("北京")), qPrintable(address));
        QVERIFY(!address.contains(QLatin1Char('<')));
        QCOMPARE(row->PositionTime, row->GpsTime);
        GpsListModel *model = frmmain->VehicleList->listModel();
        const QModelIndex cell = model->indexOfStoreRow(store->RowOfTerminal(tid), 5);
        if (cell.isValid()) // the row may be filtered out of the list
            QCOMPARE(model->data(cell, Qt::DisplayRole).toString(), address);

        // Far from any city the text names the province and the distance.
        const QString far = postext::FillTemplate(tmpl, QStringLiteral("90.0"), QStringLiteral("35.0"));
        const QString text = HttpGetText(far, 5000);
        QVERIFY2(text.contains(QStringLiteral("公里")), qPrintable(text));
        // A position that is not a number gives nothing.
        QCOMPARE(HttpGetText(postext::FillTemplate(tmpl, QStringLiteral("x"), QStringLiteral("1")), 5000),
                 QString());
    }
};

QTEST_MAIN(TestAddressStandin)
#include "tst_address_standin.moc"
