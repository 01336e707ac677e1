#pragma once
// The alert pop-up: a small frameless window at the bottom right of the
// screen, always on top, that shows one message for a few seconds.

#include <QWidget>

class QLabel;
class QTimer;

class TAdvAlertWindow : public QWidget {
    Q_OBJECT
public:
    explicit TAdvAlertWindow(QWidget *parent = nullptr);
    // Replaces the message with plain text (shown as text, never as markup)
    // and shows the window for the display time.
    void ShowMessage(const QString &text);
    QString messageText() const;
    int displayTimeMs = 5000;

private:
    QLabel *label_;
    QTimer *hideTimer_;
};
