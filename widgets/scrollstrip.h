#pragma once
// A row of controls (a tool strip) that scrolls sideways when its window is
// narrower than the row, so the row never holds the window wider than the
// screen. It is as high as the row, plus a scroll bar while one is needed,
// and it hides and shows with the row it holds.
//
// Owned by its parent widget; event loop's thread only.

#include <QScrollArea>

class TScrollStrip final : public QScrollArea {
public:
    // Takes `row` over (it becomes the strip's widget).
    explicit TScrollStrip(QWidget *row, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void fitHeight();
};
