/*
 * Shows plain text with web addresses marked as links and opens a link when it is clicked.
 * LinkHighlighter colours and underlines each block's spans as FindLinks finds them. When the
 * mouse moves or is pressed, viewportEvent maps the pointer to a character with characterAt. It
 * then asks linkAt for the address there, and linkAt runs FindLinks again on that block and passes
 * the span through OpenableUrl. The underlined text and the clickable text therefore come from the
 * same rule, and setURLDetect turns both off together.
 */
#include "widgets/richediturl.h"

#include "common/services.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>

namespace {

const QRegularExpression &linkPattern()
{
    static const QRegularExpression re(QStringLiteral("(?:https?://|mailto:|www\\.)[^\\s<>\"'，。；、）】]+"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

class LinkHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;
    // When this is false, highlightBlock applies no format. setURLDetect reruns the highlighter
    // after changing it, so links already shown lose their marking.
    bool enabled = true;

protected:
    void highlightBlock(const QString &text) override
    {
        if (!enabled)
            return;
        QTextCharFormat f;
        f.setForeground(QColor(0, 0, 238));
        f.setFontUnderline(true);
        for (const auto &link : TRichEditUrl::FindLinks(text))
            setFormat(link.first, link.second, f);
    }
};

TRichEditUrl::TRichEditUrl(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    highlighter_ = new LinkHighlighter(document());
    viewport()->setMouseTracking(true);
}

void TRichEditUrl::setURLDetect(bool on)
{
    urlDetect_ = on;
    highlighter_->enabled = on;
    highlighter_->rehighlight();
}

QList<QPair<int, int>> TRichEditUrl::FindLinks(const QString &text)
{
    QList<QPair<int, int>> out;
    auto it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        QString s = m.captured(0);
        // Closing punctuation is not part of an address.
        int len = int(s.size());
        while (len > 0 && QStringLiteral(".,;:!?)]").contains(s.at(len - 1)))
            --len;
        // Only spans that OpenableUrl accepts are kept, so an underlined span is always one a
        // click can open.
        if (!OpenableUrl(s.left(len)).isEmpty())
            out.append({int(m.capturedStart(0)), len});
    }
    return out;
}

QString TRichEditUrl::OpenableUrl(const QString &linkText)
{
    QString text = linkText.trimmed();
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        text.prepend(QLatin1String("http://"));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")
                           && scheme != QLatin1String("mailto")))
        return {};
    // http and https addresses need a host. mailto addresses have none, so they skip this check.
    if (scheme != QLatin1String("mailto") && url.host().isEmpty())
        return {};
    return url.toString(QUrl::FullyEncoded);
}

QString TRichEditUrl::linkAt(int position) const
{
    if (!urlDetect_)
        return {};
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return {};
    // FindLinks gives offsets from the start of the block, so the document position is made
    // relative to the block first.
    const int inBlock = position - block.position();
    const QString text = block.text();
    for (const auto &link : FindLinks(text))
        if (inBlock >= link.first && inBlock < link.first + link.second)
            return OpenableUrl(text.mid(link.first, link.second));
    return {};
}

int TRichEditUrl::characterAt(const QPoint &viewportPos) const
{
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    // hitTest works in document coordinates, so the scroll offsets are added to the viewport
    // point.
    const QPointF p(viewportPos.x() + horizontalScrollBar()->value(), viewportPos.y() + verticalScrollBar()->value());
    // FuzzyHit returns the nearest position even for a point beside the text, so the line boxes
    // below decide whether a character is really there.
    const int near = layout->hitTest(p, Qt::FuzzyHit);
    if (near < 0)
        return -1;
    const QTextBlock block = document()->findBlock(near);
    const QTextLayout *text = block.layout();
    if (!block.isValid() || !text)
        return -1;
    const QPointF in = p - layout->blockBoundingRect(block).topLeft();
    for (int i = 0; i < text->lineCount(); ++i) {
        const QTextLine line = text->lineAt(i);
        // Only the line's own text counts, not the room right of its end.
        const QRectF box(line.x(), line.y(), line.naturalTextWidth(), line.height());
        if (!box.contains(in))
            continue;
        const int at = line.xToCursor(in.x(), QTextLine::CursorOnCharacter);
        if (at < line.textStart() || at >= line.textStart() + line.textLength())
            return -1;
        return block.position() + at;
    }
    return -1;
}

bool TRichEditUrl::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        // The character under the pointer; beside the text there is none.
        const int at = characterAt(me->position().toPoint());
        const QString link = at >= 0 ? linkAt(at) : QString();
        if (event->type() == QEvent::MouseMove) {
            viewport()->setCursor(link.isEmpty() ? (isReadOnly() ? Qt::ArrowCursor : Qt::IBeamCursor)
                                                 : Qt::PointingHandCursor);
        } else if (me->button() == Qt::LeftButton && !link.isEmpty()) {
            // Returning true keeps the press away from QTextEdit::viewportEvent, so the base class
            // does not handle it.
            svc::shell().open(link);
            return true;
        }
    }
    return QTextEdit::viewportEvent(event);
}
