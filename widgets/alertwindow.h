#pragma once
// The alert pop-up: a small frameless window at the bottom right of the
// screen, always on top, that shows one message for a few seconds.
//
// The message is plain text. It is broken into lines that fit the window's
// width, between words where it can and anywhere else where it must (a
// command answer such as "13900000020,0001=30;0028=10;..." has no blank to
// break at), and the window grows in height to show every line, up to
// half the screen.

#include <QString>
#include <QStringList>
#include <QWidget>

class QFont;
class QLabel;
class QTimer;

class TAdvAlertWindow : public QWidget {
    Q_OBJECT
public:
    explicit TAdvAlertWindow(QWidget *parent = nullptr);
    // Replaces the message with plain text (shown as text, never as markup)
    // and shows the window for the display time.
    void ShowMessage(const QString &text);
    // The message as given.
    QString messageText() const;
    int displayTimeMs = 5000;

    // The lines `text` is broken into for a width in pixels of `font`.
    static QStringList WrapLines(const QString &text, const QFont &font, int width);

private:
    QLabel *label_;
    QTimer *hideTimer_;
    QString text_;
};
