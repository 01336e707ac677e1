#pragma once
// A picture of a window as the operator sees it, for the end-to-end runs that
// save pictures (VELMORA_SCREENSHOT_DIR): brought to the front and given
// time to paint, then taken from the screen where there is one (so web pages
// show), else drawn by the window itself.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

inline QPixmap WindowPicture(QWidget *w, int settleMs = 1500)
{
    w = w->window();
    w->raise();
    w->activateWindow();
    QTest::qWait(settleMs);
    QPixmap pic;
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        const QRect r = w->frameGeometry();
        pic = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    }
    return pic.isNull() ? w->grab() : pic;
}
