// Makes a small sample geoset for the GIS view: the places of the city list
// (points named in Chinese) and the stand-in's road network (its cities'
// urban loops and the intercity runs), each written as a MapInfo table by
// ogr2ogr, and "sample.gst" naming both tables, in GBK as the operators'
// geosets are.
//
// usage: samplegeoset OUTPUT_DIR [ogr2ogr]

#include "common/gbk.h"
#include "maps/citylist.h"
#include "standin/geo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>

#include <cstdio>

namespace {

// Opens with Truncate, so an earlier file at path is replaced.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(bytes);
    return true;
}

bool writeText(const QString &path, const QString &text)
{
    // The CSV is UTF-8; the GBK tables come from the ENCODING option passed to ogr2ogr.
    return writeBytes(path, text.toUtf8());
}

// Quotes the field and doubles inner quotes, so a"b becomes "a""b".
QString csvText(QString s)
{
    return QLatin1Char('"') + s.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

bool toMapInfo(const QString &ogr2ogr, const QString &csv, const QString &tab)
{
    // Deletes any earlier table at tab before ogr2ogr writes it.
    QFile::remove(tab);
    QProcess p;
    // Reads the geometry from the wkt column without keeping it as an attribute, marks the data as
    // EPSG:4326 and writes the table's text as CP936.
    p.start(ogr2ogr, {QStringLiteral("-f"), QStringLiteral("MapInfo File"), tab, csv,
                      QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326"), QStringLiteral("-lco"),
                      QStringLiteral("ENCODING=CP936"), QStringLiteral("-oo"), QStringLiteral("GEOM_POSSIBLE_NAMES=wkt"),
                      QStringLiteral("-oo"), QStringLiteral("KEEP_GEOM_COLUMNS=NO")});
    // Waits at most 120 seconds; a timeout, a crash or a nonzero exit code prints ogr2ogr's error
    // output and returns false.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "samplegeoset: %s failed: %s\n", qPrintable(ogr2ogr),
                     p.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: samplegeoset OUTPUT_DIR [ogr2ogr]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Without a second argument the program is started by the name ogr2ogr alone.
    const QString ogr2ogr = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("ogr2ogr");
    if (!QDir().mkpath(out.path()))
        return 1;

    // Places: every place of the city list with a point, down to the
    // prefecture level.
    QString places = QStringLiteral("wkt,name\n");
    TCityTree tree;
    LoadCityList(tree);
    for (const TCityNode *n = tree.First(); n; n = tree.Next(n)) {
        double lon = 0, lat = 0;
        // Keeps a place only when all three checks pass; Degrees fills lon and lat, written with
        // six decimals.
        if (n->HasPoint() && n->IsNamedOnMaps() && n->Degrees(lon, lat))
            places += QStringLiteral("\"POINT (%1 %2)\",%3\n").arg(lon, 0, 'f', 6).arg(lat, 0, 'f', 6).arg(csvText(n->Name));
    }

    // Roads: each city's loop and the run to its neighbour.
    QString roads = QStringLiteral("wkt,name\n");
    // A fixed seed makes urbanRoute give the same roads, and so the same tables, on every run.
    QRandomGenerator rng(15);
    const QList<geo::City> &cities = geo::cities();
    auto lineOf = [](const QList<geo::Point> &pts) {
        QStringList xy;
        for (const geo::Point &p : pts)
            xy << QStringLiteral("%1 %2").arg(p.lon, 0, 'f', 6).arg(p.lat, 0, 'f', 6);
        return QStringLiteral("\"LINESTRING (") + xy.join(QStringLiteral(", ")) + QStringLiteral(")\"");
    };
    for (int i = 0; i < cities.size(); ++i) {
        QList<geo::Point> loop = geo::urbanRoute(i, rng);
        // Repeats the first point at the end to close the loop; an empty route stays empty.
        if (!loop.isEmpty())
            loop.append(loop.first());
        // The loop is named after the city's first road, or an empty name if the city has no
        // roads.
        roads += lineOf(loop) + QLatin1Char(',') + csvText(cities.at(i).roads.value(0)) + QLatin1Char('\n');
        const int next = cities.at(i).neighbour;
        // A run is written only from the lower index, so two cities naming each other give one
        // line; a neighbour at or below i gives no run from this city.
        if (next > i)
            roads += lineOf({cities.at(i).centre, cities.at(next).centre}) + QLatin1Char(',')
                + csvText(cities.at(i).name + QStringLiteral("—") + cities.at(next).name) + QLatin1Char('\n');
    }

    // Stops at the first failure: both CSVs are written before either conversion runs.
    if (!writeText(out.filePath(QStringLiteral("places.csv")), places)
        || !writeText(out.filePath(QStringLiteral("roads.csv")), roads)
        || !toMapInfo(ogr2ogr, out.filePath(QStringLiteral("places.csv")), out.filePath(QStringLiteral("places.tab")))
        || !toMapInfo(ogr2ogr, out.filePath(QStringLiteral("roads.csv")), out.filePath(QStringLiteral("roads.tab"))))
        return 1;
    // Lists roads.tab as table 1 and places.tab as table 2, both visible.
    const QString gst = QStringLiteral("!GEOSET\nversion 100\nbegin_metadata\n"
                                       "\"\\GEOSET\" = \"\"\n"
                                       "\"\\GEOSET\\NAME\" = \"示例地图\"\n"
                                       "\"\\TABLE\" = \"\"\n"
                                       "\"\\TABLE\\1\" = \"\"\n"
                                       "\"\\TABLE\\1\\FILE\" = \"roads.tab\"\n"
                                       "\"\\TABLE\\1\\ISVISIBLE\" = \"TRUE\"\n"
                                       "\"\\TABLE\\2\" = \"\"\n"
                                       "\"\\TABLE\\2\\FILE\" = \"places.tab\"\n"
                                       "\"\\TABLE\\2\\ISVISIBLE\" = \"TRUE\"\n"
                                       "end_metadata\n");
    // The geoset text is encoded to GBK before writing; exit code 0 only if the write succeeds.
    return writeBytes(out.filePath(QStringLiteral("sample.gst")), gbk::encode(gst)) ? 0 : 1;
}
