/*
 * Holds a fixed table of ten cities, built once on first use and addressed by index, together with
 * the spherical maths the fleet simulation runs on. Distances use the haversine formula on a 6371
 * km sphere and bearings the initial great-circle course, while moveTowards and both route
 * builders step in plain degree space. addressOf picks the nearest city centre and derives a
 * district and a road from the position. The route builders turn a city index and the caller's
 * random generator into waypoint lists, and the intercity one follows each city's neighbour index.
 */
#include "standin/geo.h"

#include <QRandomGenerator>

#include <cmath>

namespace geo {

namespace {

// Mean Earth radius of the sphere that distanceKm measures on.
constexpr double kEarthRadiusKm = 6371.0;
constexpr double kPi = 3.14159265358979323846;

// Degrees to radians; every trigonometric call below takes its angles through this.
double rad(double deg) { return deg * kPi / 180.0; }

// Each city's districts and roads come from one '|'-separated literal each. neighbour is an index
// into this same list: entries 0 and 1, 2 and 3, and 5 and 6 point at each other. Reordering or
// inserting cities therefore means renumbering those values.
QList<City> makeCities()
{
    auto city = [](const char *name, const char *province, const char *prefix, const char *letters,
                   double lon, double lat, const char *districts, const char *roads, int neighbour) {
        City c;
        c.name = QString::fromUtf8(name);
        c.province = QString::fromUtf8(province);
        c.platePrefix = QString::fromUtf8(prefix);
        c.plateLetters = QString::fromUtf8(letters);
        c.centre = {lon, lat};
        c.districts = QString::fromUtf8(districts).split(QLatin1Char('|'));
        c.roads = QString::fromUtf8(roads).split(QLatin1Char('|'));
        c.neighbour = neighbour;
        return c;
    };
    return {
        city("北京市", "北京市", "京", "ABCEFHJKLMNPQ", 116.397, 39.909,
             "东城区|西城区|朝阳区|海淀区|丰台区|石景山区",
             "长安街|建国路|中关村大街|东三环中路|西四环北路|学院路|京藏高速|阜成路", 1),
        city("天津市", "天津市", "津", "ABCDEFGHJKLMN", 117.200, 39.085,
             "和平区|河西区|南开区|河东区|河北区|红桥区",
             "南京路|卫津路|友谊路|解放南路|黄河道|津塘公路", 0),
        city("上海市", "上海市", "沪", "ABCDEFGHJKLMN", 121.473, 31.230,
             "黄浦区|徐汇区|浦东新区|静安区|长宁区|普陀区",
             "南京东路|延安高架路|世纪大道|淮海中路|中山北路|沪闵路", 3),
        city("杭州市", "浙江省", "浙", "A", 120.155, 30.274,
             "西湖区|上城区|拱墅区|滨江区|萧山区",
             "延安路|文三路|解放路|江南大道|天目山路|秋涛路", 2),
        city("南京市", "江苏省", "苏", "A", 118.796, 32.060,
             "玄武区|秦淮区|鼓楼区|建邺区|栖霞区",
             "中山路|汉中路|北京东路|江东中路|龙蟠路|应天大街", -1),
        city("广州市", "广东省", "粤", "A", 113.264, 23.129,
             "越秀区|天河区|海珠区|白云区|番禺区",
             "环市东路|天河路|中山大道|广州大道|黄埔大道|解放北路", 6),
        city("深圳市", "广东省", "粤", "B", 114.057, 22.543,
             "福田区|罗湖区|南山区|宝安区|龙岗区",
             "深南大道|北环大道|滨海大道|宝安大道|红荔路|布吉路", 5),
        city("成都市", "四川省", "川", "A", 104.066, 30.573,
             "锦江区|青羊区|武侯区|成华区|金牛区",
             "人民南路|蜀都大道|天府大道|一环路|二环路|羊西线", -1),
        city("武汉市", "湖北省", "鄂", "A", 114.305, 30.593,
             "江岸区|武昌区|洪山区|汉阳区|江汉区",
             "解放大道|中山大道|武珞路|珞喻路|建设大道|江汉路", -1),
        city("西安市", "陕西省", "陕", "A", 108.940, 34.341,
             "雁塔区|碑林区|新城区|未央区|莲湖区",
             "长安路|东大街|南二环路|未央路|太白路|含光路", -1),
    };
}

} // namespace

const QList<City> &cities()
{
    // A function-local static is initialised once, on the first call, and that initialisation is
    // thread-safe in C++11. The returned reference stays valid for the rest of the program.
    static const QList<City> list = makeCities();
    return list;
}

// Linear scan with exact, case-sensitive comparison; the first matching entry wins.
int cityIndexByName(const QString &name)
{
    const auto &list = cities();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return i;
    return -1;
}

double distanceKm(const Point &a, const Point &b)
{
    const double dLat = rad(b.lat - a.lat);
    const double dLon = rad(b.lon - a.lon);
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2)
        + std::cos(rad(a.lat)) * std::cos(rad(b.lat)) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Clamping to 1 keeps asin defined when rounding pushes sqrt(h) slightly above 1 for
    // near-antipodal points. A single degree of latitude gives 2 * 6371 * asin(sin(0.5°)), about
    // 111.2 km.
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(h)));
}

double bearing(const Point &a, const Point &b)
{
    const double y = std::sin(rad(b.lon - a.lon)) * std::cos(rad(b.lat));
    const double x = std::cos(rad(a.lat)) * std::sin(rad(b.lat))
        - std::sin(rad(a.lat)) * std::cos(rad(b.lat)) * std::cos(rad(b.lon - a.lon));
    // atan2 yields (-180, 180]. For example, due west gives -90, which the next step turns into
    // 270; due north gives 0 and due east gives 90.
    double deg = std::atan2(y, x) * 180.0 / kPi;
    if (deg < 0)
        deg += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360.0, and this step folds it back to 0.
    if (deg >= 360.0)
        deg -= 360.0;
    return deg;
}

Point moveTowards(const Point &from, const Point &to, double km)
{
    const double total = distanceKm(from, to);
    // Overshooting the target stops at it, and a zero total also avoids dividing by zero in the
    // next line.
    if (total <= 0 || km >= total)
        return to;
    // The fraction of the great-circle distance is applied linearly to both coordinates. For
    // example, total 10 km and km 4 give f = 0.4.
    const double f = km / total;
    return {from.lon + (to.lon - from.lon) * f, from.lat + (to.lat - from.lat) * f};
}

QString addressOf(const Point &p)
{
    const auto &list = cities();
    int best = 0;
    // Larger than any distance on the sphere, so the first city always becomes the current best.
    double bestKm = 1e18;
    for (int i = 0; i < list.size(); ++i) {
        const double d = distanceKm(p, list[i].centre);
        if (d < bestKm) {
            bestKm = d;
            best = i;
        }
    }
    const City &c = list[best];
    // Farther than 40 km from every centre, the text names only the province (or the city, for a
    // municipality) and the rounded distance to the nearest city.
    if (bestKm > 40.0) {
        return (c.province == c.name ? c.name : c.province) + QStringLiteral("境内距")
            + c.name + QStringLiteral("约") + QString::number(qRound(bestKm)) + QStringLiteral("公里");
    }
    // District by quadrant and ring, road by a coarse grid cell: neighbouring
    // positions share an address, a vehicle crossing town changes it.
    const int quadrant = (p.lon >= c.centre.lon ? 1 : 0) + (p.lat >= c.centre.lat ? 2 : 0);
    // quadrant is 0..3: east adds 1 and north adds 2. With ring 0 inside 8 km, a north-east point
    // 12 km out picks district index 3 * 2 + 1 = 7, which is 2 for a five-district city.
    const int ring = bestKm < 8.0 ? 0 : 1;
    const QString &district = c.districts[(quadrant * 2 + ring) % c.districts.size()];
    // Cells are 1/50 degree wide. For example, longitude 116.397 gives floor(5819.85) = 5819, so
    // every point in the same cell gets the same road.
    const qint64 cellX = qint64(std::floor(p.lon * 50));
    const qint64 cellY = qint64(std::floor(p.lat * 50));
    // Multiplying and XOR-ing the two cell indices spreads neighbouring cells over different
    // roads; the modulo then picks one of the city's roads.
    const quint64 h = quint64(cellX * 73856093LL) ^ quint64(cellY * 19349663LL);
    const QString &road = c.roads[int(h % quint64(c.roads.size()))];
    return c.name + district + road + QStringLiteral("附近");
}

QList<Point> urbanRoute(int city, QRandomGenerator &rng)
{
    const City &c = cities().at(city);
    // bounded(4) yields 0..3, so a loop has 4 to 7 waypoints.
    const int count = 4 + int(rng.bounded(4));
    const double startAngle = rng.generateDouble() * 2 * kPi;
    QList<Point> route;
    for (int i = 0; i < count; ++i) {
        // Points around the centre at 3-18 km, in angle order, so the loop
        // does not cross itself much.
        const double angle = startAngle + 2 * kPi * i / count + (rng.generateDouble() - 0.5) * 0.6;
        const double km = 3.0 + rng.generateDouble() * 15.0;
        // 111 km per degree of latitude; longitude degrees shrink by cos(latitude). Angle 0 points
        // north. For example, 10 km due east of a centre at latitude 39.9 moves about 10 / (111 *
        // 0.767) = 0.117 degrees.
        const double dLat = km * std::cos(angle) / 111.0;
        const double dLon = km * std::sin(angle) / (111.0 * std::cos(rad(c.centre.lat)));
        route.append({c.centre.lon + dLon, c.centre.lat + dLat});
    }
    return route;
}

QList<Point> intercityRoute(int city, QRandomGenerator &rng)
{
    const City &from = cities().at(city);
    // A city without a neighbour gets an urban loop instead.
    if (from.neighbour < 0)
        return urbanRoute(city, rng);
    const City &to = cities().at(from.neighbour);
    // Shifts a point by exactly `km` in a random direction, using the same degree conversion as
    // urbanRoute.
    auto jitter = [&rng](const Point &p, double km) {
        const double a = rng.generateDouble() * 2 * kPi;
        return Point{p.lon + km * std::sin(a) / (111.0 * std::cos(rad(p.lat))),
                     p.lat + km * std::cos(a) / 111.0};
    };
    // Depot, a few points along the highway with a little sideways offset,
    // the other city's depot, and back the same way.
    QList<Point> out;
    out.append(jitter(from.centre, 6.0));
    const int legs = 4;
    for (int i = 1; i < legs; ++i) {
        // f takes the values 0.25, 0.5 and 0.75, so the three highway points split the straight
        // line into four legs.
        const double f = double(i) / legs;
        const Point mid{from.centre.lon + (to.centre.lon - from.centre.lon) * f,
                        from.centre.lat + (to.centre.lat - from.centre.lat) * f};
        out.append(jitter(mid, 4.0));
    }
    out.append(jitter(to.centre, 6.0));
    // Before this loop `out` holds five points: depot, three highway points and the far depot.
    // Appending indices 3, 2 and 1 gives eight points, and a walker that wraps its index returns
    // to index 0, the first depot.
    for (int i = out.size() - 2; i >= 1; --i)
        out.append(out[i]);
    return out;
}

} // namespace geo
