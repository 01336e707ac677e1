/*
 * Checks the city list loader and the centring helpers against small inline fixtures and against
 * the shipped list. LoadCityList parses comma-separated lines into a TCityTree, clearing what the
 * tree held, and returns how many places it kept. First and Next walk the tree depth first with
 * children in file order, and Find looks a place up by id. CityCenterPlace and CityCenterPoint
 * pick the place and the degrees a view centres on, while IsNamedOnMaps and IsNamedAtEveryZoom
 * decide the map labels. Each shipped-list test loads its own tree instead of sharing one.
 */
#include "maps/citylist.h"

#include "common/gbk.h"

#include <QFile>
#include <QStringDecoder>
#include <QtTest>

// Linear walk in tree order: of several places with one name, the one met first depth first is
// returned; null when no place has the name.
static const TCityNode *findByName(const TCityTree &tree, const QString &name)
{
    for (const TCityNode *n = tree.First(); n; n = tree.Next(n))
        if (n->Name == name)
            return n;
    return nullptr;
}

// Names in the order First and Next visit them, so one comparison checks both the parent links and
// the sibling order.
static QStringList treeOrder(const TCityTree &tree)
{
    QStringList names;
    for (const TCityNode *n = tree.First(); n; n = tree.Next(n))
        names << n->Name;
    return names;
}

class TstCityList : public QObject {
    Q_OBJECT

private slots:
    void fixtureBuildsTree();
    void reloadReplaces();
    void centring_data();
    void centring();
    void shippedList();
    void shippedCities_data();
    void shippedCities();
    void shippedNaming_data();
    void shippedNaming();
    void shippedFileIsGbk();
};

void TstCityList::fixtureBuildsTree()
{
    // The lines go through GBK as the shipped file does. Of the fourteen lines, the blank line,
    // the three- and four-item lines and the garbage line are dropped, which leaves ten places.
    // The repeated id 2 still counts and is placed in the tree, the seventh item of the Beijing
    // line does not become its initials, and the quotes keep a blank inside a name.
    const QByteArray text = gbk::encode(QStringLiteral(
        "0,1,中国,0,0,0\r\n"
        "1,2,北京市,41902021,14373340,1,bejing\r\n"
        "1,6,广东省,0,0,1\r\n"
        "6,7,广州市,40775184,8326476,6\r\n"
        "\r\n"
        "6,8,深圳市\r\n"                 // too few items
        "6,9,珠海市,1\r\n"               // four items: still too few
        "garbage\r\n"
        "1,10,河南省,0,0,1\n"            // LF only
        "10,11,郑州市,40905144,12508776,10\r"  // lone CR
        "99,12,无名地,1,1,99\r\n"        // unknown parent: top level
        "6,13,汕头市,42005592,8407260,6\r\n"   // later child of an earlier parent
        "1,2,重复,1,1,1\r\n"             // repeated id: the first place keeps it
        "\"6\",14,\"佛 山市\",1,1,6"       // quotes group, no final line end
    ));
    TCityTree tree;
    QCOMPARE(LoadCityList(tree, text), 10);

    // The unknown parent id 99 leaves that place at top level, after the country in file order.
    QCOMPARE(tree.TopLevel().size(), 2);
    QCOMPARE(tree.TopLevel().at(0)->Name, QStringLiteral("中国"));
    QCOMPARE(tree.TopLevel().at(1)->Name, QStringLiteral("无名地"));
    // Shantou's line comes after Henan's, yet it sits under Guangdong behind Guangzhou: a child
    // joins its parent wherever the parent's line was. The lone CR and the LF-only line end lines
    // just as CRLF does.
    QCOMPARE(treeOrder(tree),
             QStringList({"中国", "北京市", "广东省", "广州市", "汕头市", "佛 山市", "河南省",
                          "郑州市", "重复", "无名地"}));

    // Find keeps the first place with id 2, so the later place with that id is reachable only by
    // walking the tree.
    const TCityNode *beijing = tree.Find(QStringLiteral("2"));
    QVERIFY(beijing);
    QCOMPARE(beijing->Name, QStringLiteral("北京市"));
    QCOMPARE(beijing->Id, QStringLiteral("2"));
    QCOMPARE(beijing->ParentId, QStringLiteral("1"));
    QCOMPARE(beijing->X, QStringLiteral("41902021"));
    QCOMPARE(beijing->Y, QStringLiteral("14373340"));
    QVERIFY(beijing->Initials.isEmpty());
    QCOMPARE(beijing->Parent, tree.TopLevel().at(0));

    const TCityNode *shantou = tree.Find(QStringLiteral("13"));
    QVERIFY(shantou);
    QCOMPARE(shantou->Parent, tree.Find(QStringLiteral("6")));
    // Row is the index among the parent's children: Guangzhou is 0 and Shantou is 1.
    QCOMPARE(shantou->Row, 1);
    // Lines with too few items create no place, so their ids are unknown to Find.
    QCOMPARE(tree.Find(QStringLiteral("8")), nullptr);
    QCOMPARE(tree.Find(QStringLiteral("9")), nullptr);
}

void TstCityList::reloadReplaces()
{
    TCityTree tree;
    LoadCityList(tree, gbk::encode(QStringLiteral("0,1,中国,0,0,0\r\n1,2,甲,1,1,1\r\n")));
    // A second load replaces everything: the earlier child with id 2 is gone, not merged with the
    // new place.
    QCOMPARE(LoadCityList(tree, QByteArray("0,1,X,0,0,0\r\n")), 1);
    QCOMPARE(treeOrder(tree), QStringList({"X"}));
    QCOMPARE(tree.Find(QStringLiteral("2")), nullptr);
    // Empty input is not an error: it gives 0 places and an empty tree whose walk starts at null.
    QCOMPARE(LoadCityList(tree, QByteArray()), 0);
    QVERIFY(tree.IsEmpty());
    QCOMPARE(tree.First(), nullptr);
}

void TstCityList::centring_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("placeId");  // empty: nothing to centre on
    QTest::addColumn<bool>("hasPoint");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");
    // Coordinates are stored in units of 1/360000 degree: G's 360000,720000 give 1.0,2.0, and I's
    // 1080000,1440000 give 3.0,4.0.
    QTest::newRow("own point") << "7" << "7" << true << 1.0 << 2.0;
    QTest::newRow("first child") << "8" << "9" << true << 3.0 << 4.0;
    // A, B and C have zero coordinates and no point, so the search goes down the first children to
    // D. D is returned without a check of its own point and reads as 0,0.
    QTest::newRow("great-grandchild taken unchecked") << "1" << "4" << true << 0.0 << 0.0;
    // E's first child F has no point and no children, so the search ends with no place and no
    // point.
    QTest::newRow("path ends") << "5" << "" << false << 0.0 << 0.0;
    // A zero coordinate counts as no point: K has 360000,0 and no children, so nothing is found.
    QTest::newRow("only one coordinate") << "11" << "" << false << 0.0 << 0.0;
    // The place with id 12 splits at the blank into New and York, so its X is York. It still
    // counts as its own centre, but it gives no numbers.
    QTest::newRow("coordinates not numbers") << "12" << "12" << false << 0.0 << 0.0;
}

void TstCityList::centring()
{
    QFETCH(QString, id);
    QFETCH(QString, placeId);
    QFETCH(bool, hasPoint);
    QFETCH(double, lon);
    QFETCH(double, lat);
    TCityTree tree;
    LoadCityList(tree, QByteArray(
        "0,1,A,0,0,0\r\n"
        "1,2,B,0,0,1\r\n"
        "2,3,C,0,0,2\r\n"
        "3,4,D,0,0,3\r\n"
        "1,5,E,0,0,1\r\n"
        "5,6,F,0,0,5\r\n"
        "1,7,G,360000,720000,1\r\n"
        "1,8,H,0,0,1\r\n"
        "8,9,I,1080000,1440000,8\r\n"
        "8,10,J,5,5,8\r\n"
        "1,11,K,360000,0,1\r\n"
        "1,12,New York,1,1\r\n"));  // the blank splits the name: X becomes "York"
    const TCityNode *node = tree.Find(id);
    QVERIFY(node);
    const TCityNode *place = CityCenterPlace(node);
    if (placeId.isEmpty())
        QCOMPARE(place, nullptr);
    else
        QCOMPARE(place, tree.Find(placeId));
    double glon = -1, glat = -1;
    // CityCenterPoint is false where no place is found or the coordinates fail to parse; glon and
    // glat are checked only when it is true.
    QCOMPARE(CityCenterPoint(node, glon, glat), hasPoint);
    if (hasPoint) {
        QCOMPARE(glon, lon);
        QCOMPARE(glat, lat);
    }
}

void TstCityList::shippedList()
{
    TCityTree tree;
    // Without text, the shipped list is loaded. Only a lower bound is checked, so the exact count
    // is not fixed.
    const int count = LoadCityList(tree);
    // Country, province-level places, prefecture-level places and their
    // districts and counties.
    QVERIFY2(count > 3000, qPrintable(QString::number(count)));

    QCOMPARE(tree.TopLevel().size(), 1);
    const TCityNode *china = tree.TopLevel().first();
    QCOMPARE(china->Name, QStringLiteral("中国"));
    QCOMPARE(china->Id, QStringLiteral("1"));
    QVERIFY(!china->HasPoint());
    // The single top-level place has 33 province-level children.
    QCOMPARE(china->Children.size(), 33);

    // The country centres on its first province-level place with a point.
    QCOMPARE(CityCenterPlace(china), tree.Find(QStringLiteral("2")));
    QCOMPARE(tree.Find(QStringLiteral("2"))->Name, QStringLiteral("北京市"));
    // A province without a point centres on its first city.
    const TCityNode *guangdong = tree.Find(QStringLiteral("6"));
    QCOMPARE(guangdong->Name, QStringLiteral("广东省"));
    QVERIFY(!guangdong->HasPoint());
    QCOMPARE(CityCenterPlace(guangdong)->Name, QStringLiteral("广州市"));

    // Every province has a point or cities; every place with a point lies in
    // China, and every id is used once.
    QSet<QString> ids;
    for (const TCityNode *n = tree.First(); n; n = tree.Next(n)) {
        // The set checks that ids are unique. Its final size equalling the count also shows that
        // the walk reaches every loaded place.
        QVERIFY2(!ids.contains(n->Id), qPrintable(n->Id));
        ids.insert(n->Id);
        if (n->Parent == china)
            QVERIFY2(n->HasPoint() || !n->Children.isEmpty(), qPrintable(n->Name));
        if (n == china || !n->HasPoint())
            continue;
        double lon = 0, lat = 0;
        QVERIFY2(CityCenterPoint(n, lon, lat), qPrintable(n->Name));
        // A box around China in degrees. A place whose coordinates were misread, for example left
        // undivided by 360000, would fall outside it.
        QVERIFY2(lon > 73 && lon < 136 && lat > 15 && lat < 54, qPrintable(n->Name));
    }
    QCOMPARE(ids.size(), count);

    // The maps name the places down to the prefecture level only: a country
    // view naming three thousand districts is unreadable.
    int named = 0;
    for (const TCityNode *n = tree.First(); n; n = tree.Next(n))
        named += n->IsNamedOnMaps() ? 1 : 0;
    // Between 350 and 600 named places out of more than 3000: the prefecture level and above,
    // without the districts and counties.
    QVERIFY2(named > 350 && named < 600, qPrintable(QString::number(named)));
    QVERIFY(findByName(tree, QStringLiteral("合肥市"))->IsNamedOnMaps());
    QVERIFY(!findByName(tree, QStringLiteral("庐江县"))->IsNamedOnMaps());
}

// Over the country view the maps name the country, the province-level
// places and the first city of each province; closer in, the other
// prefecture-level places. The districts of the municipalities and of Hong
// Kong and Macao are districts, not prefectures: named nowhere on the maps.
void TstCityList::shippedNaming_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("everyZoom");
    QTest::newRow("country") << "中国" << true << true;
    QTest::newRow("municipality") << "北京市" << true << true;
    QTest::newRow("special administrative region") << "香港特别行政区" << true << true;
    QTest::newRow("first city of a province") << "广州市" << true << true;
    QTest::newRow("other city of a province") << "韶关市" << true << false;
    QTest::newRow("Beijing's first district") << "东城区" << false << false;
    QTest::newRow("Beijing's other district") << "海淀区" << false << false;
    QTest::newRow("Tianjin's first district") << "和平区" << false << false;
    QTest::newRow("Shanghai's first district") << "黄浦区" << false << false;
    QTest::newRow("Chongqing's first district") << "万州区" << false << false;
    QTest::newRow("Chongqing's county") << "城口县" << false << false;
    QTest::newRow("Hong Kong's first district") << "中西区" << false << false;
    QTest::newRow("Macao's first parish") << "花地玛堂区" << false << false;
    QTest::newRow("county of a city") << "庐江县" << false << false;
}

void TstCityList::shippedNaming()
{
    QFETCH(QString, name);
    QFETCH(bool, named);
    QFETCH(bool, everyZoom);
    TCityTree tree;
    // Each data row loads the whole list again.
    QVERIFY(LoadCityList(tree) > 0);
    const TCityNode *n = findByName(tree, name);
    QVERIFY(n);
    QCOMPARE(n->IsNamedOnMaps(), named);
    QCOMPARE(n->IsNamedAtEveryZoom(), everyZoom);

    // Named at every zoom: the country, the province-level places and, of
    // the provinces without a point of their own, the first city.
    for (const TCityNode *p = tree.First(); p; p = tree.Next(p)) {
        // Depth is counted by Parent links. The country has no parent, and a province-level place
        // has a parent with no parent. A city qualifies only when its grandparent is the root, its
        // province has no point and its Row is 0. Guangzhou passes; Shaoguan has a later Row;
        // Beijing's districts fail because Beijing has a point.
        const bool expected = !p->Parent || !p->Parent->Parent
            || (!p->Parent->Parent->Parent && !p->Parent->HasPoint() && p->Row == 0);
        QVERIFY2(p->IsNamedAtEveryZoom() == expected, qPrintable(p->Name));
    }
}

void TstCityList::shippedCities_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");
    QTest::newRow("Guangzhou") << "广州市" << "广东省" << 113.26 << 23.13;
    QTest::newRow("Zhengzhou") << "郑州市" << "河南省" << 113.63 << 34.75;
    QTest::newRow("Harbin") << "哈尔滨市" << "黑龙江省" << 126.53 << 45.80;
    QTest::newRow("Lhasa") << "拉萨市" << "西藏自治区" << 91.14 << 29.65;
    QTest::newRow("Urumqi") << "乌鲁木齐市" << "新疆维吾尔自治区" << 87.62 << 43.83;
    QTest::newRow("Shanghai") << "上海市" << "中国" << 121.47 << 31.23;
    QTest::newRow("district of a municipality") << "海淀区" << "北京市" << 116.31 << 39.96;
    QTest::newRow("district of a city") << "天河区" << "广州市" << 113.36 << 23.12;
    QTest::newRow("county") << "庐江县" << "合肥市" << 117.29 << 31.26;
    QTest::newRow("district of a merged city") << "钢城区" << "济南市" << 117.81 << 36.06;
    QTest::newRow("special administrative region") << "湾仔区" << "香港特别行政区" << 114.18 << 22.28;
}

void TstCityList::shippedCities()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(double, lon);
    QFETCH(double, lat);
    TCityTree tree;
    LoadCityList(tree);
    const TCityNode *n = findByName(tree, name);
    QVERIFY(n);
    QVERIFY(n->Parent);
    QCOMPARE(n->Parent->Name, parent);
    double glon = 0, glat = 0;
    // The tolerance is 0.2 degree on each axis around the expected coordinates.
    QVERIFY(CityCenterPoint(n, glon, glat));
    QVERIFY2(std::abs(glon - lon) < 0.2 && std::abs(glat - lat) < 0.2,
             qPrintable(QStringLiteral("%1,%2").arg(glon).arg(glat)));
}

void TstCityList::shippedFileIsGbk()
{
    // The raw bytes are read from the Qt resource, so these checks cover the file itself, not the
    // parsed tree.
    QFile f(QStringLiteral(":/MYDB/CITY"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.endsWith("\r\n"));
    // The two counts are equal only if every LF belongs to a CRLF, so no line ends in a bare LF.
    QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));

    // Chinese names in GBK: no UTF-8, and GBK reads without a fault.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString asUtf8 = utf8.decode(bytes);
    // The bytes must not be valid UTF-8: a decode error with replacement characters shows that the
    // names are stored in another encoding.
    QVERIFY(utf8.hasError() && asUtf8.contains(QChar::ReplacementCharacter));
    QStringDecoder gbkDecoder("GBK");
    // isValid is checked first, so a Qt without a GBK decoder fails here and not in the decode
    // checks below.
    QVERIFY(gbkDecoder.isValid());
    const QString text = gbkDecoder.decode(bytes);
    QVERIFY(!gbkDecoder.hasError());
    QVERIFY(!text.contains(QChar::ReplacementCharacter));
    QVERIFY(text.startsWith(QStringLiteral("0,1,中国,0,0,0\r\n")));
    // The project's own gbk::decode must agree with Qt's decoder over the whole file.
    QCOMPARE(gbk::decode(bytes), text);
}

QTEST_GUILESS_MAIN(TstCityList)
#include "tst_citylist.moc"
