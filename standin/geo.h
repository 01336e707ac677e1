#pragma once
// Geography of the simulated fleet: a handful of cities with districts and
// roads, distances and bearings on the sphere, address texts for a position
// and the routes the vehicles drive.

#include <QList>
#include <QString>
#include <QStringList>

class QRandomGenerator;

namespace geo {

struct Point {
    double lon = 0;
    double lat = 0;
};

struct City {
    QString name;      // "北京市"
    QString province;  // "北京市" or "广东省"
    QString platePrefix; // "京", "粤"
    QString plateLetters; // second plate characters used in that city
    Point centre;
    QStringList districts;
    QStringList roads;
    int neighbour = -1; // city reached by the intercity routes, -1 for none
};

const QList<City> &cities();
int cityIndexByName(const QString &name); // -1 when unknown

// Great-circle distance in kilometres.
double distanceKm(const Point &a, const Point &b);
// Bearing from a to b in degrees, 0 = north, clockwise, in [0, 360).
double bearing(const Point &a, const Point &b);
// The point reached from `from` after `km` kilometres towards `to` (along the
// straight line in degree space, which is close enough over city distances).
Point moveTowards(const Point &from, const Point &to, double km);

// An address text for a position: city, district and road near it, without
// blanks or commas (the text travels inside a comma-separated line).
QString addressOf(const Point &p);

// A closed loop of waypoints around a city (urban routes) or a there-and-back
// run to the neighbouring city (intercity routes).
QList<Point> urbanRoute(int city, QRandomGenerator &rng);
QList<Point> intercityRoute(int city, QRandomGenerator &rng);

} // namespace geo
