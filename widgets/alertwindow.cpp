#include "widgets/alertwindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

TAdvAlertWindow::TAdvAlertWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("AdvAlertWindow1"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(300, 150);
    setStyleSheet(QStringLiteral("TAdvAlertWindow{background:#fff8dc;border:1px solid #b8860b;}"));
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(12, 24, 12, 12);
    l->addWidget(label_);
    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    connect(hideTimer_, &QTimer::timeout, this, &QWidget::hide);
}

void TAdvAlertWindow::ShowMessage(const QString &text)
{
    label_->setText(text);
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        move(r.right() - width() - 8, r.bottom() - height() - 8);
    }
    show();
    raise();
    hideTimer_->start(displayTimeMs);
}

QString TAdvAlertWindow::messageText() const
{
    return label_->text();
}
