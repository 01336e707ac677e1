/*
 * Shows a passing message in a frameless tool window. ShowMessage breaks the text with WrapLines
 * to the label's width and sizes the window to the line count. It then places the window at the
 * bottom right of the available screen area and restarts a single-shot timer that hides it.
 */
#include "widgets/alertwindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kWidth = 300;
constexpr int kMinHeight = 150;

} // namespace

TAdvAlertWindow::TAdvAlertWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("AdvAlertWindow1"));
    // Showing the pop-up does not take focus from the window the operator is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kWidth, kMinHeight);
    // The pop-up keeps its own colours under every skin.
    setStyleSheet(QStringLiteral("TAdvAlertWindow{background:#fff8dc;border:1px solid #b8860b;}"
                                 "TAdvAlertWindow QLabel{color:#000000;background:transparent;}"));
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("AdvAlertText"));
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(12, 24, 12, 12);
    l->addWidget(label_);
    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    connect(hideTimer_, &QTimer::timeout, this, &QWidget::hide);
}

QStringList TAdvAlertWindow::WrapLines(const QString &text, const QFont &font, int width)
{
    QStringList out;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        if (paragraph.isEmpty()) {
            // An empty paragraph, such as the one between two newlines, keeps a blank line so that
            // the height counts it.
            out << QString();
            continue;
        }
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // The blank a line was broken at is not shown at its end.
            QString shown = paragraph.mid(line.textStart(), line.textLength());
            while (shown.endsWith(QLatin1Char(' ')))
                shown.chop(1);
            out << shown;
        }
        layout.endLayout();
    }
    return out;
}

void TAdvAlertWindow::ShowMessage(const QString &text)
{
    text_ = text;
    const QMargins m = layout()->contentsMargins();
    // 300 minus the two 12-pixel side margins leaves 276 pixels of text width.
    const int textWidth = kWidth - m.left() - m.right();
    const QStringList lines = WrapLines(text, label_->font(), textWidth);
    label_->setText(lines.join(QLatin1Char('\n')));
    QRect avail(0, 0, 1600, 1000);
    if (QScreen *s = QGuiApplication::primaryScreen())
        avail = s->availableGeometry();
    const int textHeight = int(lines.size()) * label_->fontMetrics().lineSpacing();
    // Three lines at 17-pixel spacing plus 36 pixels of margins give 87, which is raised to the
    // 150 minimum. The upper bound is half the screen but never below 150, so clamp's limits stay
    // in order.
    const int h = std::clamp(textHeight + m.top() + m.bottom(), kMinHeight, std::max(kMinHeight, avail.height() / 2));
    setFixedSize(kWidth, h);
    move(avail.right() - width() - 8, avail.bottom() - height() - 8);
    show();
    raise();
    // start() restarts a running timer, so each new message gets its full display time.
    hideTimer_->start(displayTimeMs);
}

QString TAdvAlertWindow::messageText() const
{
    return text_;
}
