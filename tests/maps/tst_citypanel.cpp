// The "地图定位" page: centring on a selected place, the keyword search by
// name or pinyin initials with search-next, and the collected points.

#include "common/gbk.h"
#include "maps/citylist.h"
#include "maps/citypanel.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

namespace {

// Two provinces with two cities each and no initials column, so the initials matched below are not
// in this text. In tree order the cities run Guangzhou, Shantou, Zhengzhou, Kaifeng.
const char *const kCities = "0,1,中国,0,0,0\r\n"
                            "1,6,广东省,0,0,1\r\n"
                            "6,7,广州市,40775184,8326476,6\r\n"
                            "6,13,汕头市,42005592,8407260,6\r\n"
                            "1,10,河南省,0,0,1\r\n"
                            "10,11,郑州市,40905144,12508776,10\r\n"
                            "10,12,开封市,41228280,12473640,10\r\n";

// The bytes are written as given, with no encoding step; this is how the raw UTF-8 and
// half-character cases are produced.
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
    void searchShowsSelection();
    void searchFindsDistrict_data();
    void searchFindsDistrict();
    void collectedPoints();
    void poiText_data();
    void poiText();

private:
    // Loaded again by init before every test function. LoadCityList clears the previous contents,
    // so no test sees another's changes.
    TCityTree tree_;
};

void TstCityPanel::init()
{
    // The fixture is encoded to GBK, as the shipped file is, before it is parsed.
    LoadCityList(tree_, gbk::encode(QString::fromUtf8(kCities)));
}

void TstCityPanel::selectingCentres()
{
    QList<QPointF> centred;
    // The callback receives degrees: Guangzhou's 40775184 and 8326476 divided by 360000 give about
    // 113.26 and 23.13.
    TCityPanel panel(&tree_, [&](double lon, double lat) { centred.append({lon, lat}); });
    // The root has no point: its first child with one (through a province).
    panel.cityviewlist1->setCurrentIndex(panel.cityviewlist1->model()->index(0, 0));
    // Changing the current index alone centres once. A double click centres again and is not
    // ignored for the same place.
    QCOMPARE(centred.size(), 1);
    QCOMPARE(centred.at(0), QPointF(40775184 / 360000.0, 8326476 / 360000.0));
    panel.cityviewlist1DblClick();
    QCOMPARE(centred.size(), 2);
}

void TstCityPanel::search_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("found");   // empty: nothing

    // The character is in two names; the first in tree order, Guangzhou, is chosen.
    QTest::newRow("name part") << "州" << "广州市";
    QTest::newRow("initials") << "kf" << "开封市";
    // Matching ignores case, and blanks around the key are trimmed before matching.
    QTest::newRow("initials, upper case") << "ZZ" << "郑州市";
    QTest::newRow("blanks around") << "  汕头 " << "汕头市";
    // The fixture has no Beijing.
    QTest::newRow("no match") << "北京" << "";
    // An empty key finds nothing: no selection, no centring and no stored search position.
    QTest::newRow("empty") << "" << "";
}

void TstCityPanel::search()
{
    QFETCH(QString, key);
    QFETCH(QString, found);
    QList<QPointF> centred;
    TCityPanel panel(&tree_, [&](double lon, double lat) { centred.append({lon, lat}); });
    panel.citykey->setText(key);
    // Each click runs one search step, and the result shows as the tree view's current index.
    panel.bsSkinXFormButton2->click();
    const QModelIndex at = panel.cityviewlist1->currentIndex();
    if (found.isEmpty()) {
        QVERIFY(!at.isValid());
        QVERIFY(centred.isEmpty());
        // CitySearchNode holds where the next step resumes; null means the next click starts from
        // the top.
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
    // Return in the key field runs the same step as the button.
    QTest::keyClick(panel.citykey, Qt::Key_Return);
    QCOMPARE(panel.cityviewlist1->currentIndex().data().toString(), QStringLiteral("广州市"));
    panel.bsSkinXFormButton2->click();
    QCOMPARE(panel.cityviewlist1->currentIndex().data().toString(), QStringLiteral("郑州市"));
    // The match's parent row is expanded, so the selected city is visible.
    QVERIFY(panel.cityviewlist1->isExpanded(panel.cityviewlist1->currentIndex().parent()));
    // Past the last match the selection stays and the next search starts over.
    panel.bsSkinXFormButton2->click();
    QCOMPARE(panel.cityviewlist1->currentIndex().data().toString(), QStringLiteral("郑州市"));
    QVERIFY(!panel.CitySearchNode);
    // Starting over finds Guangzhou again; Shantou is passed over because its name lacks the
    // character.
    panel.bsSkinXFormButton2->click();
    QCOMPARE(panel.cityviewlist1->currentIndex().data().toString(), QStringLiteral("广州市"));
}

void TstCityPanel::searchShowsSelection()
{
    TCityPanel panel(&tree_, [](double, double) {});
    QItemSelectionModel *sel = panel.cityviewlist1->selectionModel();
    panel.citykey->setText(QStringLiteral("州"));
    panel.bsSkinXFormButton2->click();
    const QModelIndex first = panel.cityviewlist1->currentIndex();
    QCOMPARE(first.data().toString(), QStringLiteral("广州市"));

    // The view draws the highlight from the selection model's signals: they
    // must reach it, and the previous place is no longer selected.
    QSignalSpy selected(sel, &QItemSelectionModel::selectionChanged);
    QSignalSpy current(sel, &QItemSelectionModel::currentChanged);
    panel.bsSkinXFormButton2->click();
    const QModelIndex at = panel.cityviewlist1->currentIndex();
    QCOMPARE(at.data().toString(), QStringLiteral("郑州市"));
    QVERIFY(sel->isSelected(at));
    QCOMPARE(sel->selectedIndexes(), QModelIndexList{at});
    // Each step emits exactly one currentChanged and one selectionChanged, new index first and old
    // one second, so a view redraws both rows once.
    QCOMPARE(current.size(), 1);
    QCOMPARE(current.at(0).at(0).value<QModelIndex>(), at);
    QCOMPARE(current.at(0).at(1).value<QModelIndex>(), first);
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.at(0).at(0).value<QItemSelection>().indexes(), QModelIndexList{at});
    QCOMPARE(selected.at(0).at(1).value<QItemSelection>().indexes(), QModelIndexList{first});
}

void TstCityPanel::searchFindsDistrict_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QPointF>("centre");

    QTest::newRow("name") << "海淀" << "海淀区" << "北京市" << QPointF(116.31, 39.96);
    // Upper-case initials, one letter for each character of the district name.
    QTest::newRow("initials") << "HDQ" << "海淀区" << "北京市" << QPointF(116.31, 39.96);
    QTest::newRow("county") << "庐江" << "庐江县" << "合肥市" << QPointF(117.29, 31.26);
}

void TstCityPanel::searchFindsDistrict()
{
    QFETCH(QString, key);
    QFETCH(QString, found);
    QFETCH(QString, parent);
    QFETCH(QPointF, centre);
    // The districts exist only in the shipped list, so it is loaded here in place of the fixture.
    // Search reaches places that the maps never name.
    TCityTree shipped;
    QVERIFY(LoadCityList(shipped) > 3000);
    QList<QPointF> centred;
    TCityPanel panel(&shipped, [&](double lon, double lat) { centred.append({lon, lat}); });
    panel.citykey->setText(key);
    panel.bsSkinXFormButton2->click();
    const QModelIndex at = panel.cityviewlist1->currentIndex();
    QCOMPARE(at.data().toString(), found);
    QCOMPARE(at.parent().data().toString(), parent);
    QVERIFY(panel.cityviewlist1->isExpanded(at.parent()));
    QCOMPARE(centred.size(), 1);
    QVERIFY2(std::abs(centred.at(0).x() - centre.x()) < 0.05 && std::abs(centred.at(0).y() - centre.y()) < 0.05,
             qPrintable(QStringLiteral("%1,%2").arg(centred.at(0).x()).arg(centred.at(0).y())));
}

void TstCityPanel::collectedPoints()
{
    // QTemporaryDir removes the folder and everything in it when the test ends.
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("采点信息"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/区县")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/.old")));
    // Blanks around fields are trimmed. The fourth field is latitude and the fifth longitude, so
    // the callback gets 113.62, then 34.75. The two-field line and the line with north as latitude
    // are skipped.
    writeFile(root + QStringLiteral("/a.txt"), gbk::encode(QStringLiteral("1, 加油站 ,x, 34.75 ,113.62\r\n"
                                                                          "short,line\r\n"
                                                                          "2,坏点,x,north,113\r\n")));
    // Subfolders are read too.
    writeFile(root + QStringLiteral("/区县/b.txt"), gbk::encode(QStringLiteral("3,仓库,x,35,114\n")));
    // Names starting with a dot are skipped, both for files and for folders.
    writeFile(root + QStringLiteral("/.hidden.txt"), "4,hidden,x,35,114\n");
    writeFile(root + QStringLiteral("/.old/c.txt"), "5,old,x,35,114\n");

    QStringList points;
    const int n = LoadPoiFolder(root, [&](const QString &lon, const QString &lat, const QString &title) {
        points << lon + QLatin1Char(',') + lat + QLatin1Char(',') + title;
    });
    // Only the points passed to the callback are counted: two out of six lines.
    QCOMPARE(n, 2);
    // Sorted, so the check does not depend on the order in which files are listed.
    points.sort();
    QCOMPARE(points, (QStringList{QStringLiteral("113.62,34.75,加油站"), QStringLiteral("114,35,仓库")}));
    // A missing folder is not an error: it returns 0 and makes no calls.
    QCOMPARE(LoadPoiFolder(dir.filePath(QStringLiteral("missing")), [](auto &&...) {}), 0);
}

void TstCityPanel::poiText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("points");

    // Every row must give the same points, whatever the encoding or the line endings.
    const QString two = QStringLiteral("1,学校,x,34.75,113.62\r\n2,医院,x,35,114\r\n");
    const QStringList both{QStringLiteral("113.62,34.75,学校"), QStringLiteral("114,35,医院")};
    // GBK written by the collecting tool; these names' GBK bytes happen to
    // form valid UTF-8 as well, and are still GBK.
    QTest::newRow("GBK") << gbk::encode(two) << both;
    // UTF-8 preceded by a byte order mark must decode to the same points as GBK.
    QTest::newRow("UTF-8 with byte order mark") << QByteArray("\xEF\xBB\xBF") + two.toUtf8() << both;
    QTest::newRow("GBK, no line end at the end")
        << gbk::encode(QStringLiteral("1,学校,x,34.75,113.62\n2,医院,x,35,114")) << both;
    // A trailing byte that starts an incomplete character does not cost the complete line before
    // it.
    QTest::newRow("a half character at the end")
        << gbk::encode(QStringLiteral("1,学校,x,34.75,113.62\n")) + "\xD1" << QStringList{both.at(0)};
}

void TstCityPanel::poiText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, points);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("points.txt"));
    writeFile(path, bytes);
    QStringList got;
    const int n = LoadPoiFile(path, [&](const QString &lon, const QString &lat, const QString &title) {
        got << lon + QLatin1Char(',') + lat + QLatin1Char(',') + title;
    });
    QCOMPARE(got, points);
    // The return value is the number of points delivered.
    QCOMPARE(n, points.size());
}

QTEST_MAIN(TstCityPanel)
#include "tst_citypanel.moc"
