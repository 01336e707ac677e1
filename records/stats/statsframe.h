#pragma once
// What the log and statistics windows do alike on the shared query frame:
// their columns (left-aligned, the first one carrying the row colour hint),
// their service addresses by setting name, dates without times, and the
// report item they leave out. Each window (frm….h) is a TQueryWindow that
// uses these while it sets itself up.

#include "records/queries/queryframe.h"

#include <QList>
#include <QPair>
#include <QString>

namespace stats {

// Columns from (caption, width), left-aligned and shown; with `rowHint` the
// first carries "绿行、红停、黄报警、灰离线" as its tip.
QList<QueryColumn> columnsOf(const QList<QPair<QString, int>> &captions, bool rowHint = true);

// A service URL by setting name, or "" with the window's message.
QString serviceOr(TQueryWindow &w, const char *name, QString *message);

// Every label of the panel that reads `from` reads `to`.
void relabel(QWidget *panel, const QString &from, const QString &to);

// Dates only: the time boxes are not shown (their values, the moment of
// opening, stay in the period).
void datesOnly(TQueryWindow &w, const QString &startLabel, const QString &endLabel);

// "报表预览" is not offered.
void hideReport(TQueryWindow &w);

} // namespace stats
