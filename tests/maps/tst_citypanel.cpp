// The "地图定位" page: centring on a selected place, the keyword search by
// name or pinyin initials with search-next, and the collected points.

#include "common/gbk.h"
#include "maps/citylist.h"
#include "maps/citypanel.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

namespace {

const char *const kCities = "0,1,中国,0,0,0\r\n"
                            "1,6,广东省,0,0,1\r\n"
                            "6,7,广州市,40775184,8326476,6\r\n"
                            "6,13,汕头市,42005592,8407260,6\r\n"
                            "1,10,河南省,0,0,1\r\n"
                            "10,11,郑州市,40905144,12508776,10\r\n"
                            "10,12,开封市,41228280,12473640,10\r\n";

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class TstCityPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void selectingCentres();
    void search_data();
    void search();
    void searchNextAndRestart();
    void collectedPoints();

private:
    TCityTree tree_;
};

void TstCityPanel::init()
{
    LoadCityList(tree_, gbk::encode(QString::fromUtf8(kCities)));
}

void TstCityPanel::selectingCentres()
{
    QList<QPointF> centred;
    TCityPanel panel(&tree_, [&](double lon, double lat) { centred.append({lon, lat}); });
    // The root has no point: its first child with one (through a province).
    panel.cityviewlist1->setCurrentIndex(panel.cityviewlist1->model()->index(0, 0));
    QCOMPARE(centred.size(), 1);
    QCOMPARE(centred.at(0), QPointF(40775184 / 360000.0, 8326476 / 360000.0));
    panel.cityviewlist1DblClick();
    QCOMPARE(centred.size(), 2);
}

void TstCityPanel::search_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("found");   // empty: nothing

    QTest::newRow("name part") << "州" << "广州市";
    QTest::newRow("initials") << "kf" << "开封市";
    QTest::newRow("initials, upper case") << "ZZ" << "郑州市";
    QTest::newRow("blanks around") << "  汕头 " << "汕头市";
    QTest::newRow("no match") << "北京" << "";
    QTest::newRow("empty") << "" << "";
}

void TstCityPanel::search()
{
    QFETCH(QString, key);
    QFETCH(QString, found);
    QList<QPointF> centred;
    TCityPanel panel(&tree_, [&](double lon, double lat) { centred.append({lon, lat}); });
    panel.citykey->setText(key);
    panel.bsSkinXFormButton2->click();
    const QModelIndex at = panel.cityviewlist1->currentIndex();
    if (found.isEmpty()) {
        QVERIFY(!at.isValid());
        QVERIFY(centred.isEmpty());
        QVERIFY(!panel.CitySearchNode);
        return;
    }
    QCOMPARE(at.data().toString(), found);
    QCOMPARE(centred.size(), 1);   // centred once, by the search
}

void TstCityPanel::searchNextAndRestart()
{
    TCityPanel panel(&tree_, [](double, double) {});
    panel.citykey->setText(QStringLiteral("州"));
    QTest::keyClick(panel.citykey, Qt::Key_Return);
    QCOMPARE(panel.cityviewlist1->currentIndex().data().toString(), QStringLiteral("广州市"));
    panel.bsSkinXFormButton2->click();
    QCOMPARE(panel.cityviewlist1->currentIndex().data().toString(), QStringLiteral("郑州市"));
    QVERIFY(panel.cityviewlist1->isExpanded(panel.cityviewlist1->currentIndex().parent()));
    // Past the last match the selection stays and the next search starts over.
    panel.bsSkinXFormButton2->click();
    QCOMPARE(panel.cityviewlist1->currentIndex().data().toString(), QStringLiteral("郑州市"));
    QVERIFY(!panel.CitySearchNode);
    panel.bsSkinXFormButton2->click();
    QCOMPARE(panel.cityviewlist1->currentIndex().data().toString(), QStringLiteral("广州市"));
}

void TstCityPanel::collectedPoints()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("采点信息"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/区县")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/.old")));
    writeFile(root + QStringLiteral("/a.txt"), gbk::encode(QStringLiteral("1, 加油站 ,x, 34.75 ,113.62\r\n"
                                                                          "short,line\r\n"
                                                                          "2,坏点,x,north,113\r\n")));
    writeFile(root + QStringLiteral("/区县/b.txt"), QStringLiteral("3,仓库,x,35,114\n").toUtf8());
    writeFile(root + QStringLiteral("/.hidden.txt"), "4,hidden,x,35,114\n");
    writeFile(root + QStringLiteral("/.old/c.txt"), "5,old,x,35,114\n");

    QStringList points;
    const int n = LoadPoiFolder(root, [&](const QString &lon, const QString &lat, const QString &title) {
        points << lon + QLatin1Char(',') + lat + QLatin1Char(',') + title;
    });
    QCOMPARE(n, 2);
    points.sort();
    QCOMPARE(points, (QStringList{QStringLiteral("113.62,34.75,加油站"), QStringLiteral("114,35,仓库")}));
    QCOMPARE(LoadPoiFolder(dir.filePath(QStringLiteral("missing")), [](auto &&...) {}), 0);
}

QTEST_MAIN(TstCityPanel)
#include "tst_citypanel.moc"
