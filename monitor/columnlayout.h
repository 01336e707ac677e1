#pragma once
// The vehicle list's saved column layout: "HeaderColumns" (visibility flags
// by column index), "gpsgridwidth" and "gpsgridpos" (widths and display
// positions by column index).

#include <QPair>
#include <QString>

class QHeaderView;

// Puts every column at its initial position, width and visibility.
void ApplyInitialColumnLayout(QHeaderView *header);

// Restores the layout. Columns 0 to 3 are never hidden, shown, resized or
// moved from here. A flag other than "0"/"1" leaves its column alone; a
// width or position entry that is empty or not an integer is skipped (the
// column keeps that value, its other entry still applies).
void RestoreColumnLayout(QHeaderView *header, const QString &headerColumns,
                         const QString &widths, const QString &positions);

// Widths and positions of every column in index order, each followed by ",".
QPair<QString, QString> SaveColumnLayout(const QHeaderView *header);
