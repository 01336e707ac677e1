/*
 * Reads collected-point files. The bytes are decoded by gbk::decodeFile and split into lines, and
 * each line with a readable position goes to the TAddPoi callback as trimmed text. LoadPoiFolder
 * walks a folder and its sub-folders in name order and adds up the points of every file.
 */
#include "maps/collectedpoints.h"

#include "common/gbk.h"
#include "common/queryreply.h"
#include "connection/servertext.h"

#include <QDir>
#include <QFile>
#include <QStringList>

int ReadPoiText(const QByteArray &bytes, const TAddPoi &addPoi)
{
    int added = 0;
    // Lines are split at '\n' only; a '\r' before it is removed by trimmed().
    for (const QString &line : gbk::decodeFile(bytes).split(QLatin1Char('\n'))) {
        const QStringList items = SplitDelimited(line.trimmed(), QLatin1Char(','));
        if (items.size() < 5)
            continue;
        double lon = 0, lat = 0;
        // The numbers are parsed only as a check; the callback gets the text. For example,
        // "a,Gate,b,31.2,121.5" gives addPoi("121.5", "31.2", "Gate").
        if (!ParseNumber(items.at(4).trimmed(), lon) || !ParseNumber(items.at(3).trimmed(), lat))
            continue;
        // With a null callback the points are still counted.
        if (addPoi)
            addPoi(items.at(4).trimmed(), items.at(3).trimmed(), items.at(1).trimmed());
        ++added;
    }
    return added;
}

int LoadPoiFile(const QString &file, const TAddPoi &addPoi)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return ReadPoiText(f.readAll(), addPoi);
}

int LoadPoiFolder(const QString &folder, const TAddPoi &addPoi)
{
    const QDir dir(folder);
    int added = 0;
    // Symbolic links are left out, so they are not followed. Hidden entries are listed here but
    // dropped by the name test below.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot
                                                        | QDir::NoSymLinks,
                                                    QDir::Name);
    for (const QFileInfo &e : entries) {
        if (e.fileName().startsWith(QLatin1Char('.')))
            continue;
        if (e.isDir())
            added += LoadPoiFolder(e.filePath(), addPoi);
        else
            added += LoadPoiFile(e.filePath(), addPoi);
    }
    return added;
}
