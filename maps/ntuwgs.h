#pragma once
// Conversion between WGS-84 positions and the shifted coordinates of the map
// tiles some web engines draw on. The shift varies across the country; it is
// held as a grid of 0.1-degree cells loaded from the embedded MAPOFFSET file.
//
// The file is a flat array of 24-byte records, six signed 32-bit
// little-endian integers each: cell longitude key (degrees x 10), cell
// latitude key, sample longitude, sample latitude (1e-5 degree, unused here),
// longitude offset and latitude offset (map minus WGS-84, 1e-5 degree). A
// trailing partial record is ignored.
//
// No widget or GUI code here: the class only needs Qt Core.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QVector>
#include <QtGlobal>

struct TMapOffsetRecord {
    qint32 KeyX = 0;     // cell longitude key, degrees x 10
    qint32 KeyY = 0;     // cell latitude key, degrees x 10
    qint32 SampleX = 0;  // where the offset was measured, 1e-5 degree
    qint32 SampleY = 0;
    qint32 OffsetX = 0;  // map longitude minus WGS-84 longitude, 1e-5 degree
    qint32 OffsetY = 0;  // map latitude minus WGS-84 latitude, 1e-5 degree

    friend bool operator==(const TMapOffsetRecord &, const TMapOffsetRecord &) = default;
};

class TNtuWGS {
public:
    static constexpr int RecordSize = 24;

    // Loads the embedded table (:/MYDB/MAPOFFSET). A missing resource gives an
    // empty table, which converts without any offset.
    TNtuWGS();
    // Loads a table from the bytes of a MAPOFFSET file.
    explicit TNtuWGS(const QByteArray &table);

    static TNtuWGS fromBytes(const QByteArray &table) { return TNtuWGS(table); }
    static TNtuWGS fromFile(const QString &fileName);

    int Count() const { return int(Records.size()); }
    const TMapOffsetRecord &Record(int index) const { return Records.at(index); }

    // The cell used for the keys kx, ky: the record with exactly these keys,
    // or else the nearest one (by longitude key first, then by latitude key
    // among equally near longitudes; the earlier record wins a full tie).
    // nullptr only when the table is empty. The nearest cell found for keys
    // without a cell of their own is remembered, so the walk over the table
    // happens once per such key; safe to call from several threads.
    const TMapOffsetRecord *FindCell(int kx, int ky) const;

    // WGS-84 degrees to map coordinates in 1e-5 degree.
    void WGSToMapInt(double Lon, double Lat, int &X, int &Y) const;
    // The same in degrees; input and output may be the same variables.
    void WGSToMap(double Lon, double Lat, double &X, double &Y) const;
    // Map coordinates in 1e-5 degree to WGS-84 degrees.
    void MapToWGSInt(int X, int Y, double &Lon, double &Lat) const;
    // Map coordinates in degrees (truncated to 1e-5 degree) to WGS-84 degrees;
    // input and output may be the same variables.
    void MapToWGS(double X, double Y, double &Lon, double &Lat) const;

private:
    void Load(const QByteArray &table);
    static quint64 CellKey(qint32 kx, qint32 ky)
    {
        return (quint64(quint32(kx)) << 32) | quint32(ky);
    }

    QVector<TMapOffsetRecord> Records;  // in file order; the nearest-cell walk relies on it
    QHash<quint64, int> Index;          // cell keys -> first record with them

    // Keys without a cell of their own -> index of their nearest record.
    // Belongs to the loaded table: a copy starts with an empty one.
    struct TNearestCache {
        TNearestCache() = default;
        TNearestCache(const TNearestCache &) {}
        TNearestCache &operator=(const TNearestCache &)
        {
            clear();
            return *this;
        }
        void clear()
        {
            const QMutexLocker lock(&Mutex);
            Nearest.clear();
        }
        QMutex Mutex;
        QHash<quint64, int> Nearest;
    };
    mutable TNearestCache Missed;
};

// The program's single instance, made while the main window is created.
extern TNtuWGS *NtuWGS;
