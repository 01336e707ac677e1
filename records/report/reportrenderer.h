#pragma once
// Printed reports: small templates of bands and memos, filled from a row
// source and painted with QPainter on a QPrinter (a printer, a PDF file or
// the print preview).
//
// A template is a JSON resource (resources/reports/*.json, under
// ":/reports/"):
//   { "title": "默认标题", "font": "宋体", "fontSize": 9,
//     "page": { "size": "A4", "orientation": "portrait", "margins": [l, t, r, b] },
//     "bands": [ { "kind": "title" | "pageHeader" | "data" | "pageFooter",
//                  "height": mm,
//                  "memos": [ { "x": mm, "y": mm, "w": mm, "h": mm, "text": "[carno]",
//                               "align": "left" | "center" | "right", "bold": false,
//                               "fontSize": 9, "frame": "#c0c0c0", "fill": "#f0f0f0",
//                               "oneLine": false, "titleMemo": false } ] } ] }
// Positions are millimetres inside the page margins, a memo's relative to its
// band. A memo's text holds literal text and fields in square brackets; a
// field is answered per row by the source (names compared without case),
// "[title]" by the report's title, "[page]" and "[pages]" by the page
// numbers. The title band is printed once, at the top of the first page; the
// page header at the top of every page (below the title on the first); data
// rows follow, one band per row, as many per page as fit above the page
// footer; the page footer at the foot of every page. Memo texts wrap inside
// their rectangle and are clipped to it; a "oneLine" memo (a time, a
// duration, a plate: a value that must not break) prints its text on one
// line, in a smaller font when the text is wider than the memo.
//
// Everything runs on the event loop's thread. The renderer keeps references
// to its template and source: both must outlive it.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QPainter;
class QPrinter;
class QWidget;

namespace report {

struct Memo {
    QRectF mm;             // inside the band
    QString text;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    bool bold = false;
    double fontSize = 0;   // 0: the template's
    QColor frame;          // invalid: no frame
    QColor fill;           // invalid: no fill
    bool oneLine = false;  // never wrapped: made smaller to fit the width
    bool titleMemo = false; // the memo the operator edits as the report title
};

enum class BandKind { Title, PageHeader, Data, PageFooter };

struct Band {
    BandKind kind = BandKind::Data;
    double heightMm = 10;
    QList<Memo> memos;
};

struct Template {
    QString title;
    QString font = QStringLiteral("宋体");
    double fontSize = 9;
    QString pageSize = QStringLiteral("A4");
    bool landscape = false;
    double margins[4] = {10, 10, 10, 10}; // left, top, right, bottom, mm
    QList<Band> bands;

    const Band *band(BandKind kind) const;
};

// Reads a template; nullopt with `error` set when the text is not one.
std::optional<Template> parseTemplate(const QByteArray &json, QString *error = nullptr);
// Reads a template from a file or a resource (":/reports/speedalarm.json").
std::optional<Template> loadTemplate(const QString &path, QString *error = nullptr);

// The rows of a report.
class Source {
public:
    virtual ~Source() = default;
    virtual int rowCount() const = 0;
    // The value of a field for a row; an invalid QVariant for a name the
    // source does not know (printed as an empty text).
    virtual QVariant value(int row, const QString &name) const = 0;
};

// A source over a row count and one function per call.
class FunctionSource final : public Source {
public:
    FunctionSource(int rows, std::function<QVariant(int, const QString &)> value)
        : rows_(rows), value_(std::move(value)) {}
    int rowCount() const override { return rows_; }
    QVariant value(int row, const QString &name) const override { return value_(row, name); }

private:
    int rows_;
    std::function<QVariant(int, const QString &)> value_;
};

// The text of a memo for a row ("[carno] 号" → "京A12345 号").
QString fillText(const QString &text, const std::function<QString(const QString &)> &field);
// How a value prints: numbers in the shortest form, everything else as text.
QString valueText(const QVariant &v);

class Renderer {
public:
    Renderer(const Template &tpl, const Source &source);

    QString title() const { return title_; }
    void setTitle(const QString &title) { title_ = title; }

    // Rows printed on each page, for a page of the template's size.
    QList<int> rowsPerPage() const;
    int pageCount() const { return int(rowsPerPage().size()); }
    // Sets the printer's page size, orientation and margins from the
    // template and paints every page. False when the painter cannot start
    // (a file that cannot be written, for example).
    bool print(QPrinter *printer) const;

private:
    void paintBand(QPainter &p, const Band &band, double topMm, int row, int page, int pages, double dotsPerMm) const;

    const Template &tpl_;
    const Source &source_;
    QString title_;
};

// Shows the print preview of `renderer` (modal), from which the operator
// prints or saves a PDF. Its tool bar has "修改标题", which asks for the title
// (caption "修改", prompt "报表标题:") through the prompt service and redraws.
void showPreview(QWidget *parent, Renderer &renderer);

} // namespace report
