/*
 * Reads the offset table into records plus a hash from cell key to the first record with that key,
 * and converts positions in both directions by adding or subtracting the offset of a cell. Every
 * lookup goes through FindCell: an exact key hits Index, and any other key walks all records for
 * the nearest one, whose index is remembered in the mutex-guarded Missed cache. The forward
 * direction keys cells by WGS-84 degrees times ten, and the reverse direction by the shifted 1e-5
 * units divided by 10000. Load clears all three containers before filling them.
 */
#include "maps/ntuwgs.h"

#include "common/filehelpers.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <limits>

TNtuWGS *NtuWGS = nullptr;

namespace {

constexpr double kScale = 100000.0;  // degrees -> 1e-5 degree

// A coordinate plus an offset can leave the int range, so the 64-bit sum is clamped rather than
// narrowed.
int saturate(qint64 v)
{
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(v);
}

// Truncation toward zero; NaN gives 0 and values beyond the int range are
// clamped, so garbage coordinates never reach an undefined conversion.
int truncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(std::trunc(v));
}

// Rounds to the nearest integer, exact halves to the even neighbour.
int roundHalfEvenToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // 2.5 gives floor 2, which is even, so 2; 3.5 gives floor 3, which is odd, so 4; -2.5 gives
    // floor -3, and fmod(-3, 2) is -1, so -2.
    double f = std::floor(v);
    const double frac = v - f;
    if (frac > 0.5 || (frac == 0.5 && std::fmod(f, 2.0) != 0.0))
        f += 1.0;
    return int(f);
}

} // namespace

TNtuWGS::TNtuWGS()
{
    // A missing resource yields no bytes and so an empty table.
    Load(LoadResource(QStringLiteral("MAPOFFSET"), QStringLiteral("MYDB")));
}

TNtuWGS::TNtuWGS(const QByteArray &table)
{
    Load(table);
}

TNtuWGS TNtuWGS::fromFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return TNtuWGS(QByteArray());
    return TNtuWGS(f.readAll());
}

void TNtuWGS::Load(const QByteArray &table)
{
    Records.clear();
    Index.clear();
    Missed.clear();
    // Integer division drops a trailing partial record: 50 bytes give 2 records.
    const qsizetype count = table.size() / RecordSize;
    Records.reserve(count);
    Index.reserve(count);
    const uchar *p = reinterpret_cast<const uchar *>(table.constData());
    for (qsizetype i = 0; i < count; ++i, p += RecordSize) {
        TMapOffsetRecord r;
        r.KeyX = qFromLittleEndian<qint32>(p);
        r.KeyY = qFromLittleEndian<qint32>(p + 4);
        r.SampleX = qFromLittleEndian<qint32>(p + 8);
        r.SampleY = qFromLittleEndian<qint32>(p + 12);
        r.OffsetX = qFromLittleEndian<qint32>(p + 16);
        r.OffsetY = qFromLittleEndian<qint32>(p + 20);
        // A later record with the same keys is still appended, but it is never returned: Index
        // points at the first one, and an exact hit never reaches the walk.
        const quint64 key = CellKey(r.KeyX, r.KeyY);
        if (!Index.contains(key))
            Index.insert(key, int(Records.size()));
        Records.append(r);
    }
}

const TMapOffsetRecord *TNtuWGS::FindCell(int kx, int ky) const
{
    const quint64 key = CellKey(kx, ky);
    const auto hit = Index.constFind(key);
    if (hit != Index.constEnd())
        return &Records.at(hit.value());
    // With an empty table the callers fall back to a zero offset.
    if (Records.isEmpty())
        return nullptr;

    {
        const QMutexLocker lock(&Missed.Mutex);
        // The lock is released during the walk, so two threads may walk for the same key; both
        // store the same index because the walk is deterministic.
        const auto seen = Missed.Nearest.constFind(key);
        if (seen != Missed.Nearest.constEnd())
            return &Records.at(seen.value());
    }

    // No cell with these keys: the nearest longitude key wins, then the
    // nearest latitude key; on a full tie the earlier record stays.
    qsizetype best = -1;
    qint64 bestDx = 0, bestDy = 0;
    for (qsizetype i = 0; i < Records.size(); ++i) {
        const TMapOffsetRecord &r = Records.at(i);
        // The keys are widened before subtracting so that extreme keys such as INT_MAX minus
        // INT_MIN cannot overflow.
        const qint64 dx = std::llabs(qint64(r.KeyX) - kx);
        const qint64 dy = std::llabs(qint64(r.KeyY) - ky);
        // For keys (1200,300), the records (1201,310) and (1199,301) both have dx 1, and the
        // second wins on dy 1; a record (1200,500) would beat both with dx 0.
        if (best < 0 || dx < bestDx || (dx == bestDx && dy < bestDy)) {
            best = i;
            bestDx = dx;
            bestDy = dy;
        }
    }
    {
        const QMutexLocker lock(&Missed.Mutex);
        Missed.Nearest.insert(key, int(best));
    }
    return &Records.at(best);
}

void TNtuWGS::WGSToMapInt(double Lon, double Lat, int &X, int &Y) const
{
    // The keys truncate toward zero, so Lon 116.38 gives key 1163 and -0.05 gives 0. With an
    // offset of 600, X becomes 11638000 + 600 = 11638600.
    const TMapOffsetRecord *cell = FindCell(truncToInt(Lon * 10), truncToInt(Lat * 10));
    const qint64 dx = cell ? cell->OffsetX : 0;
    const qint64 dy = cell ? cell->OffsetY : 0;
    X = saturate(qint64(roundHalfEvenToInt(Lon * kScale)) + dx);
    Y = saturate(qint64(roundHalfEvenToInt(Lat * kScale)) + dy);
}

void TNtuWGS::WGSToMap(double Lon, double Lat, double &X, double &Y) const
{
    int ix = 0, iy = 0;
    WGSToMapInt(Lon, Lat, ix, iy);
    // 11638600 / 1e5 gives 116.386 degrees.
    X = ix / kScale;
    Y = iy / kScale;
}

void TNtuWGS::MapToWGSInt(int X, int Y, double &Lon, double &Lat) const
{
    // The cell is looked up with the shifted coordinates themselves.
    const TMapOffsetRecord *cell = FindCell(X / 10000, Y / 10000);
    const qint64 dx = cell ? cell->OffsetX : 0;
    const qint64 dy = cell ? cell->OffsetY : 0;
    // The cell comes from the shifted value, 11638600 / 10000 = 1163 here. Near a cell edge the
    // shifted point can fall into the neighbouring cell and have that cell's offset subtracted.
    Lon = double(qint64(X) - dx) / kScale;
    Lat = double(qint64(Y) - dy) / kScale;
}

void TNtuWGS::MapToWGS(double X, double Y, double &Lon, double &Lat) const
{
    // Truncation toward zero here, unlike the rounding used by the forward direction.
    MapToWGSInt(truncToInt(X * kScale), truncToInt(Y * kScale), Lon, Lat);
}
