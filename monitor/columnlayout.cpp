/*
 * Lays out the vehicle list's header through QHeaderView in three ways: from the initial table of
 * gpsColumns(), from saved comma lists, and back into such lists. Restore and save index every
 * list by logical column, so entry i belongs to column i whatever its place on screen. Every move
 * looks the column up with visualIndex first, so it finds the column where the earlier moves left
 * it.
 */
#include "monitor/columnlayout.h"

#include "monitor/gpscolumns.h"

#include <QHeaderView>
#include <QList>
#include <QPair>
#include <QStringList>

#include <algorithm>

void ApplyInitialColumnLayout(QHeaderView *header)
{
    const auto &cols = gpsColumns();
    // Only columns that both the header and the table have are touched, so neither is indexed past
    // its end.
    const int n = std::min<int>(header->count(), GpsColumnCount);
    // Place columns by ascending initial position.
    for (int pos = 0; pos < n; ++pos) {
        for (int c = 0; c < n; ++c) {
            if (cols[c].position == pos) {
                header->moveSection(header->visualIndex(c), pos);
                break;
            }
        }
    }
    for (int c = 0; c < n; ++c) {
        header->resizeSection(c, cols[c].width);
        header->setSectionHidden(c, !cols[c].shown);
    }
}

void RestoreColumnLayout(QHeaderView *header, const QString &headerColumns,
                         const QString &widths, const QString &positions)
{
    const int count = header->count();
    if (!headerColumns.isEmpty()) {
        const QStringList flags = headerColumns.split(QLatin1Char(','));
        // Flags beyond the header's count are ignored, and a shorter list leaves the later columns
        // as they are.
        for (int i = 4; i < flags.size() && i < count; ++i) {
            const QString f = flags.at(i).trimmed();
            if (f == QLatin1String("0"))
                header->setSectionHidden(i, true);
            else if (f == QLatin1String("1"))
                header->setSectionHidden(i, false);
        }
    }
    // With no saved widths or positions the flags alone are applied.
    if (widths.isEmpty() && positions.isEmpty())
        return;
    const QStringList w = widths.split(QLatin1Char(','));
    const QStringList p = positions.split(QLatin1Char(','));
    QList<QPair<int, int>> moves; // (position, column)
    // An entry's index in each list is its column's index; a list shorter than the header leaves
    // the remaining columns untouched.
    for (int c = 4; c < count; ++c) {
        // Width and position are separate entries: a bad one skips only itself.
        bool ok = false;
        const int width = c < w.size() ? w.at(c).trimmed().toInt(&ok) : 0;
        if (ok && width >= 0)
            header->resizeSection(c, width);
        ok = false;
        const int pos = c < p.size() ? p.at(c).trimmed().toInt(&ok) : 0;
        // A position outside the header, such as 12 on a ten-column header, is dropped rather than
        // clamped.
        if (ok && pos >= 0 && pos < count)
            moves.append({pos, c});
    }
    // Placed from the first position on: a move then never shifts a column
    // already placed before it.
    std::stable_sort(moves.begin(), moves.end(),
                     [](const QPair<int, int> &a, const QPair<int, int> &b) { return a.first < b.first; });
    for (const auto &[pos, c] : moves)
        header->moveSection(header->visualIndex(c), pos);
}

QPair<QString, QString> SaveColumnLayout(const QHeaderView *header)
{
    QString widths, positions;
    // The header is changed only for a moment: a hidden section is shown to read its width and
    // hidden again before the next column.
    auto *h = const_cast<QHeaderView *>(header);
    for (int c = 0; c < header->count(); ++c) {
        int size = header->sectionSize(c);
        if (header->isSectionHidden(c)) {
            // A hidden section reports 0; its own width is kept for showing it again.
            h->setSectionHidden(c, false);
            size = header->sectionSize(c);
            h->setSectionHidden(c, true);
        }
        widths += QString::number(size) + QLatin1Char(',');
        // The visual index of each logical column, e.g. column 5 shown first writes "0" as its
        // sixth entry.
        positions += QString::number(header->visualIndex(c)) + QLatin1Char(',');
    }
    return {widths, positions};
}
