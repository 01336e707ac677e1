#pragma once
// Widths of list columns that show dates and times. A list's widths are
// made for one type; a time column is widened to the width its longest
// text needs in the type the view really uses, so "2026-12-15 10:45:30"
// is never cut to "2026-12-15 10:4…". Called by the lists when they are
// built, on the GUI thread.

#include <QString>

class QAbstractItemView;
class QFont;
class QTreeView;

namespace timecols {

// The date-and-time form the lists show.
inline constexpr const char *DateTimeForm = "yyyy-MM-dd hh:mm:ss";

// The widest text a value in `form` can give in `font` (each digit the
// widest digit of the type).
int TextAdvance(const QFont &font, const QString &form = QString::fromLatin1(DateTimeForm));

// The width a cell of `view` needs to show a value in `form` whole: the
// text in the view's type plus the cell's margins and grid line.
int CellWidth(const QAbstractItemView *view, const QString &form = QString::fromLatin1(DateTimeForm));

// Widens the column of `view` to CellWidth; a wider column keeps its
// width, a hidden one is left alone.
void Fit(QTreeView *view, int column, const QString &form = QString::fromLatin1(DateTimeForm));

// Widens the column of `view` to show `sample` (the longest text it
// usually holds: a plate, a phone number, a company's name, a mileage)
// whole in the view's type; a wider column keeps its width, a hidden one
// is left alone.
void FitText(QTreeView *view, int column, const QString &sample);

// Texts as long as the longest that such a column usually holds.
inline QString PlateSample() { return QStringLiteral("粤B12345挂"); }
inline QString PhoneSample() { return QStringLiteral("0371-12345678"); }
inline QString CompanySample() { return QStringLiteral("郑州市公共交通集团有限公司"); }
inline QString MileageSample() { return QStringLiteral("1234567.8"); }

} // namespace timecols
