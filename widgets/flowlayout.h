#pragma once
// A layout that sets its items in a row, left to right, and goes on in a
// new row when the next one does not fit the width it has: a row of search
// inputs wraps onto a second line on a narrow screen instead of widening
// its window past the screen's edge.
//
// A label stays on the line of the item that follows it (its box), so a
// wrap never parts a caption from what it names. Items keep their size
// hints; the rows are as tall as their tallest item and centred in it.
//
// Event loop's thread only, as every layout.

#include <QLayout>
#include <QList>

class TFlowLayout final : public QLayout {
public:
    explicit TFlowLayout(QWidget *parent = nullptr, int hSpacing = 6, int vSpacing = 4);
    ~TFlowLayout() override;

    // Inserts the item before `index` (at the end when out of range).
    void insertItem(int index, QLayoutItem *item);
    void insertWidget(int index, QWidget *w);
    void insertLayout(int index, QLayout *layout);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Lays the items out in `rect` (only measures when `apply` is false);
    // the height used.
    int doLayout(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> items_;
    int hSpacing_;
    int vSpacing_;
};
