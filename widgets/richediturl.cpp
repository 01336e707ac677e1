#include "widgets/richediturl.h"

#include "common/services.h"

#include <QMouseEvent>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextBlock>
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
    const int inBlock = position - block.position();
    const QString text = block.text();
    for (const auto &link : FindLinks(text))
        if (inBlock >= link.first && inBlock < link.first + link.second)
            return OpenableUrl(text.mid(link.first, link.second));
    return {};
}

bool TRichEditUrl::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        const QTextCursor c = cursorForPosition(me->position().toPoint());
        // The character under the pointer: the cursor sits before or after it.
        QString link = linkAt(c.position());
        if (link.isEmpty() && c.position() > 0)
            link = linkAt(c.position() - 1);
        if (event->type() == QEvent::MouseMove) {
            viewport()->setCursor(link.isEmpty() ? (isReadOnly() ? Qt::ArrowCursor : Qt::IBeamCursor)
                                                 : Qt::PointingHandCursor);
        } else if (me->button() == Qt::LeftButton && !link.isEmpty()) {
            svc::shell().open(link);
            return true;
        }
    }
    return QTextEdit::viewportEvent(event);
}
