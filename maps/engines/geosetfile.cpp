/*
 * Decodes the geoset bytes with gbk::decodeFile, then scans each line for a "\TABLE\n\FILE" entry.
 * For each entry it keeps the number and the file, with backslashes turned into slashes. The
 * result is sorted by number.
 */
#include "maps/engines/geosetfile.h"

#include "common/gbk.h"

#include <QRegularExpression>

#include <algorithm>

namespace geoset {

QList<TGeosetTable> ReadGeosetTables(const QByteArray &bytes)
{
    // "\TABLE\1\FILE" = "roads.tab"
    static const QRegularExpression entry(QStringLiteral(R"re("\\TABLE\\(\d+)\\FILE"\s*=\s*"([^"]+)")re"),
                                          QRegularExpression::CaseInsensitiveOption);
    QList<TGeosetTable> tables;
    const QString text = gbk::decodeFile(bytes);
    // Splitting on "\n" and chopping a trailing "\r" lets CRLF files match too. The pattern is not
    // anchored, so an entry anywhere on a line counts.
    for (QString &line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const auto m = entry.match(line);
        // Forward slashes let QDir::absoluteFilePath join the name to the geoset's folder.
        if (m.hasMatch())
            tables.append({m.capturedView(1).toInt(), m.captured(2).replace(QLatin1Char('\\'), QLatin1Char('/'))});
    }
    // Ties on the number fall back to the file name, and duplicates are kept. For example, (2,
    // "b.tab") and (1, "a.tab") come out as 1 then 2.
    std::sort(tables.begin(), tables.end(), [](const TGeosetTable &a, const TGeosetTable &b) {
        return a.Number != b.Number ? a.Number < b.Number : a.File < b.File;
    });
    return tables;
}

} // namespace geoset
