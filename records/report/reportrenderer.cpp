/*
 * Reads report templates from JSON into Template, Band and Memo values, then paints them on a
 * QPrinter through Renderer. parseTemplate starts from the member defaults of Template and rejects
 * unknown or repeated band kinds, bands without a positive height, and templates without a data
 * band. Renderer::print sets the printer's page layout from the template and asks rowsPerPage how
 * many data rows go on each page. It then paints the bands top to bottom through paintBand, which
 * fills memo fields through fillText and the Source. showPreview drives print from a preview
 * dialog whose title action changes the renderer's title_ and redraws.
 */
#include "records/report/reportrenderer.h"

#include "common/services.h"
#include "widgets/dialogonce.h"
#include "widgets/windowplace.h"

#include <QAction>
#include <QFile>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRegularExpression>
#include <QScreen>
#include <QToolBar>

#include <cmath>

namespace report {

// Returns the first band of that kind, or null when the template has none; parseTemplate refuses a
// kind given twice, so there is at most one.
const Band *Template::band(BandKind kind) const
{
    for (const Band &b : bands)
        if (b.kind == kind)
            return &b;
    return nullptr;
}

namespace {

// Names are matched with case; nullopt makes parseTemplate fail with "unknown band kind".
std::optional<BandKind> bandKind(const QString &name)
{
    if (name == QLatin1String("title"))
        return BandKind::Title;
    if (name == QLatin1String("pageHeader"))
        return BandKind::PageHeader;
    if (name == QLatin1String("data"))
        return BandKind::Data;
    if (name == QLatin1String("pageFooter"))
        return BandKind::PageFooter;
    return std::nullopt;
}

// Any other name, including a missing one or "left", aligns left; every case centres vertically.
Qt::Alignment alignment(const QString &name)
{
    if (name == QLatin1String("center"))
        return Qt::AlignHCenter | Qt::AlignVCenter;
    if (name == QLatin1String("right"))
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// Case is ignored; any other size name, such as "Letter", silently becomes A4.
QPageSize pageSizeOf(const Template &t)
{
    if (t.pageSize.compare(QLatin1String("A3"), Qt::CaseInsensitive) == 0)
        return QPageSize(QPageSize::A3);
    if (t.pageSize.compare(QLatin1String("A5"), Qt::CaseInsensitive) == 0)
        return QPageSize(QPageSize::A5);
    return QPageSize(QPageSize::A4);
}

// Makes the painter's font (`f`) smaller until `text` fits `width` on one
// line; a text that fits keeps the font.
void fitOneLine(QPainter &p, QFont &f, const QString &text, double width)
{
    // Runs at most eight rounds, and a width of zero or less leaves the font untouched.
    for (int tries = 0; tries < 8 && width > 0; ++tries) {
        const double advance = QFontMetricsF(f, p.device()).horizontalAdvance(text);
        if (advance <= width || f.pointSizeF() <= 1)
            return;
        // Scales by the ratio of widths with 2% slack, then measures again on the next round. For
        // example, 10 pt text 120 dots wide in a 100 dot memo becomes 10 × 100 / 120 × 0.98 ≈ 8.17
        // pt. The size never goes below 1 pt.
        f.setPointSizeF(qMax(1.0, f.pointSizeF() * width / advance * 0.98));
        p.setFont(f);
    }
}

// A missing band counts as zero millimetres, so the page arithmetic works without optional bands.
double bandHeight(const Template &t, BandKind kind)
{
    const Band *b = t.band(kind);
    return b ? b->heightMm : 0;
}

} // namespace

std::optional<Template> parseTemplate(const QByteArray &json, QString *error)
{
    // Writes the reason only when the caller passed an error string.
    auto fail = [error](const QString &why) -> std::optional<Template> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    // Valid JSON that is not an object, such as an array, has no parse error and is reported as
    // "not an object".
    if (!doc.isObject())
        return fail(pe.error != QJsonParseError::NoError ? pe.errorString() : QStringLiteral("not an object"));
    const QJsonObject o = doc.object();
    Template t;
    t.title = o.value(QStringLiteral("title")).toString();
    t.font = o.value(QStringLiteral("font")).toString(t.font);
    t.fontSize = o.value(QStringLiteral("fontSize")).toDouble(t.fontSize);
    const QJsonObject page = o.value(QStringLiteral("page")).toObject();
    t.pageSize = page.value(QStringLiteral("size")).toString(t.pageSize);
    // Any orientation other than exactly "landscape" gives portrait.
    t.landscape = page.value(QStringLiteral("orientation")).toString() == QLatin1String("landscape");
    const QJsonArray margins = page.value(QStringLiteral("margins")).toArray();
    // Missing or empty margins keep the default of 10 mm on each side; otherwise exactly four
    // values are required.
    if (!margins.isEmpty() && margins.size() != 4)
        return fail(QStringLiteral("margins need four values"));
    for (int i = 0; i < margins.size(); ++i)
        t.margins[i] = margins.at(i).toDouble();
    for (const QJsonValue &bv : o.value(QStringLiteral("bands")).toArray()) {
        const QJsonObject bo = bv.toObject();
        const auto kind = bandKind(bo.value(QStringLiteral("kind")).toString());
        if (!kind)
            return fail(QStringLiteral("unknown band kind %1").arg(bo.value(QStringLiteral("kind")).toString()));
        // Checks against the bands already appended, so a repeated kind fails.
        if (t.band(*kind))
            return fail(QStringLiteral("band given twice"));
        Band b;
        b.kind = *kind;
        b.heightMm = bo.value(QStringLiteral("height")).toDouble();
        // A missing height reads as 0, so this also rejects bands without the key.
        if (!(b.heightMm > 0))
            return fail(QStringLiteral("band without height"));
        for (const QJsonValue &mv : bo.value(QStringLiteral("memos")).toArray()) {
            const QJsonObject mo = mv.toObject();
            Memo m;
            // x, y and w default to 0, and h defaults to the band's height, so a memo without "h"
            // fills its band vertically.
            m.mm = QRectF(mo.value(QStringLiteral("x")).toDouble(), mo.value(QStringLiteral("y")).toDouble(),
                          mo.value(QStringLiteral("w")).toDouble(), mo.value(QStringLiteral("h")).toDouble(b.heightMm));
            m.text = mo.value(QStringLiteral("text")).toString();
            m.align = alignment(mo.value(QStringLiteral("align")).toString());
            m.bold = mo.value(QStringLiteral("bold")).toBool();
            m.fontSize = mo.value(QStringLiteral("fontSize")).toDouble();
            // Only a present key sets the colour; an absent key, or a name QColor cannot parse,
            // leaves it invalid, and paintBand then draws nothing.
            if (mo.contains(QStringLiteral("frame")))
                m.frame = QColor(mo.value(QStringLiteral("frame")).toString());
            if (mo.contains(QStringLiteral("fill")))
                m.fill = QColor(mo.value(QStringLiteral("fill")).toString());
            m.oneLine = mo.value(QStringLiteral("oneLine")).toBool();
            m.titleMemo = mo.value(QStringLiteral("titleMemo")).toBool();
            b.memos.append(m);
        }
        t.bands.append(b);
    }
    // print paints the data band without a null check, and rowsPerPage divides by its height.
    if (!t.band(BandKind::Data))
        return fail(QStringLiteral("no data band"));
    return t;
}

std::optional<Template> loadTemplate(const QString &path, QString *error)
{
    QFile f(path);
    // When the file cannot be opened, the error is QFile's message; otherwise any error comes from
    // parseTemplate.
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return std::nullopt;
    }
    return parseTemplate(f.readAll(), error);
}

QString valueText(const QVariant &v)
{
    // Doubles and floats use up to 15 significant digits in 'g' form, so 120.0 prints "120" and
    // 0.1 prints "0.1". An invalid variant converts to an empty string.
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

QString fillText(const QString &text, const std::function<QString(const QString &)> &field)
{
    // A field is the text between a "[" and the next "]" with no bracket inside. In "[a[b]", only
    // "[b]" is a field and "[a" stays literal.
    static const QRegularExpression re(QStringLiteral("\\[([^\\[\\]]*)\\]"));
    QString out;
    qsizetype at = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        // The name is trimmed, so "[ speed ]" asks for "speed". For example, "车速[speed]km/h" with
        // 60 gives "车速60km/h".
        out += field(m.captured(1).trimmed());
        at = m.capturedEnd();
    }
    // Appends the text after the last field, or the whole text when there is none.
    out += text.mid(at);
    return out;
}

// title_ starts as the template's title; setTitle changes only the copy, not the template.
Renderer::Renderer(const Template &tpl, const Source &source)
    : tpl_(tpl), source_(source), title_(tpl.title)
{
}

// Example: A4 portrait is 297 mm, with top and bottom margins of 10 and an 8 mm footer, leaving
// 269 mm usable. With a 20 mm title, 10 mm header and 7 mm data band, the first page holds
// floor(239/7) = 34 rows and later pages floor(259/7) = 37. The 1e-9 keeps an exact quotient from
// rounding down, and qMax keeps one row per page even when the bands overflow.
QList<int> Renderer::rowsPerPage() const
{
    QSizeF page = pageSizeOf(tpl_).size(QPageSize::Millimeter);
    if (tpl_.landscape)
        page.transpose();
    const double usable = page.height() - tpl_.margins[1] - tpl_.margins[3] - bandHeight(tpl_, BandKind::PageFooter);
    const double header = bandHeight(tpl_, BandKind::PageHeader);
    const double data = bandHeight(tpl_, BandKind::Data);
    const int first = qMax(1, int(std::floor((usable - bandHeight(tpl_, BandKind::Title) - header) / data + 1e-9)));
    const int later = qMax(1, int(std::floor((usable - header) / data + 1e-9)));
    QList<int> pages;
    // With no rows, the list is {0}: one page with the title, header and footer but no data.
    int left = source_.rowCount();
    pages.append(qMin(left, first));
    left -= pages.last();
    while (left > 0) {
        pages.append(qMin(left, later));
        left -= pages.last();
    }
    return pages;
}

void Renderer::paintBand(QPainter &p, const Band &band, double topMm, int row, int page, int pages,
                         double dotsPerMm) const
{
    // title, page and pages are checked first, ignoring case, so they hide source fields with the
    // same names. Bands painted with row -1 get empty text for every other field. page is
    // zero-based and printed plus one.
    auto field = [&](const QString &name) -> QString {
        if (name.compare(QLatin1String("title"), Qt::CaseInsensitive) == 0)
            return title_;
        if (name.compare(QLatin1String("page"), Qt::CaseInsensitive) == 0)
            return QString::number(page + 1);
        if (name.compare(QLatin1String("pages"), Qt::CaseInsensitive) == 0)
            return QString::number(pages);
        return row >= 0 && row < source_.rowCount() ? valueText(source_.value(row, name)) : QString();
    };
    for (const Memo &m : band.memos) {
        // Converts millimetres to device dots. y is offset by the band's top; both are relative to
        // the margin origin.
        const QRectF r((m.mm.x()) * dotsPerMm, (topMm + m.mm.y()) * dotsPerMm, m.mm.width() * dotsPerMm,
                       m.mm.height() * dotsPerMm);
        if (m.fill.isValid())
            p.fillRect(r, m.fill);
        if (m.frame.isValid()) {
            QPen pen(m.frame);
            pen.setWidthF(0.2 * dotsPerMm);
            p.setPen(pen);
            p.drawRect(r);
        }
        // A fresh font for each memo keeps a size shrunk by fitOneLine from carrying over to the
        // next memo.
        QFont f(tpl_.font);
        f.setPointSizeF(m.fontSize > 0 ? m.fontSize : tpl_.fontSize);
        f.setBold(m.bold);
        p.setFont(f);
        // Resets the pen after a frame pen, so text is always black.
        p.setPen(Qt::black);
        // Text is inset 0.8 mm on each side, but it is clipped to the full rectangle.
        const QRectF inner = r.adjusted(0.8 * dotsPerMm, 0, -0.8 * dotsPerMm, 0);
        const QString text = fillText(m.text, field);
        int flags = int(m.align) | Qt::TextWordWrap;
        if (m.oneLine) {
            // Replaces the word-wrap flag rather than adding to it.
            flags = int(m.align) | Qt::TextSingleLine;
            fitOneLine(p, f, text, inner.width());
        }
        // save and restore keep the clip from limiting the next memo.
        p.save();
        p.setClipRect(r);
        p.drawText(inner, flags, text);
        p.restore();
    }
}

bool Renderer::print(QPrinter *printer) const
{
    // The template's page, orientation and margins override whatever the printer had, on every
    // call.
    QPageLayout layout(pageSizeOf(tpl_), tpl_.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(tpl_.margins[0], tpl_.margins[1], tpl_.margins[2], tpl_.margins[3]),
                       QPageLayout::Millimeter);
    printer->setPageLayout(layout);
    QPainter p;
    if (!p.begin(printer))
        return false;
    // The painter's origin is the top left corner inside the margins.
    const double dotsPerMm = printer->resolution() / 25.4;
    // The height inside the margins, used to put the footer at the bottom of every page whatever
    // the number of rows.
    const double pageMm = printer->pageLayout().paintRect(QPageLayout::Millimeter).height();
    const Band *title = tpl_.band(BandKind::Title);
    const Band *header = tpl_.band(BandKind::PageHeader);
    const Band *data = tpl_.band(BandKind::Data);
    const Band *footer = tpl_.band(BandKind::PageFooter);
    // Comes from the same template size as the layout just set. row runs on across pages, so each
    // source row is painted once.
    const QList<int> pages = rowsPerPage();
    int row = 0;
    for (int page = 0; page < pages.size(); ++page) {
        if (page > 0)
            printer->newPage();
        double y = 0;
        // The title goes only on the first page, matching the smaller first count in rowsPerPage.
        if (page == 0 && title) {
            paintBand(p, *title, y, -1, page, int(pages.size()), dotsPerMm);
            y += title->heightMm;
        }
        if (header) {
            paintBand(p, *header, y, -1, page, int(pages.size()), dotsPerMm);
            y += header->heightMm;
        }
        for (int i = 0; i < pages.at(page); ++i, ++row) {
            paintBand(p, *data, y, row, page, int(pages.size()), dotsPerMm);
            y += data->heightMm;
        }
        if (footer)
            paintBand(p, *footer, pageMm - footer->heightMm, -1, page, int(pages.size()), dotsPerMm);
    }
    // The result of end is returned, so a failure while finishing the output also gives false.
    return p.end();
}

namespace {

void FitToolBar(QWidget *window, QToolBar *bar)
{
    // The minimum width is the tool bar's size hint plus the layout's side margins, capped at the
    // screen's available width. It is only ever raised, never lowered.
    const QMargins m = window->layout() ? window->layout()->contentsMargins() : QMargins();
    int wanted = bar->sizeHint().width() + m.left() + m.right();
    if (const QScreen *screen = window->screen())
        wanted = qMin(wanted, screen->availableGeometry().width());
    if (window->minimumWidth() < wanted)
        window->setMinimumWidth(wanted);
    PlaceOnFirstShow(window, TPlace::OverOwner);
}

} // namespace

void showPreview(QWidget *parent, Renderer &renderer)
{
    // The printer lives on this stack frame and is passed to the dialog by address.
    QPrinter printer(QPrinter::HighResolution);
    RunDialogOnce(new QPrintPreviewDialog(&printer, parent), dialogonce::Nothing,
                  [&renderer](QPrintPreviewDialog &dialog) {
                      dialog.setWindowTitle(QStringLiteral("报表预览"));
                      // paintRequested comes each time the preview redraws, and each time print
                      // sets the layout again and repaints every page.
                      QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                                       [&renderer](QPrinter *p) { renderer.print(p); });
                      // Without a tool bar, the title action and the width fit are both skipped.
                      QToolBar *bar = dialog.findChild<QToolBar *>();
                      if (!bar)
                          return;
                      QAction *edit = bar->addAction(QStringLiteral("修改标题"));
                      edit->setObjectName(QStringLiteral("editTitle"));
                      QObject::connect(edit, &QAction::triggered, &dialog, [&dialog, &renderer] {
                          QString title = renderer.title();
                          // Trailing line breaks are removed from the text offered for editing.
                          while (title.endsWith(QLatin1Char('\n')) || title.endsWith(QLatin1Char('\r')))
                              title.chop(1);
                          // Returning when input reports false leaves the title unchanged.
                          if (!svc::prompts().input(&dialog, QStringLiteral("修改"), QStringLiteral("报表标题:"),
                                                    title, false))
                              return;
                          renderer.setTitle(title);
                          // Redrawing runs print again, so "[title]" fields show the new title.
                          if (auto *w = dialog.findChild<QPrintPreviewWidget *>())
                              w->updatePreview();
                      });
                      // Wide enough for every item of its tool bar ("打印" and
                      // "修改标题" are at its end), within the screen.
                      FitToolBar(&dialog, bar);
                  });
}

} // namespace report
