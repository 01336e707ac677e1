#pragma once
// The list model of the area windows: a fixed set of columns over rows kept
// by the window, each row with an optional check box. The window owns the
// rows and says how many there are (Reset); cell texts are asked of it when
// shown, so a long list costs nothing until it is seen.
//
// Event loop's thread only.

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <vector>

class TAreaListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using CellText = std::function<QString(int row, int column)>;

    TAreaListModel(const QStringList &headers, CellText text, bool checkable, QObject *parent = nullptr);

    // The rows changed: `rows` of them now, every check box set to `checked`.
    void Reset(int rows, bool checked);
    // Rows appended at the end (ticked as given).
    void Append(int count, bool checked);
    // One row removed; the window has removed it from its own rows.
    void RemoveRow(int row);
    // One row's texts changed.
    void RowChanged(int row);

    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    void SetAlignment(int column, Qt::Alignment alignment);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList headers_;
    CellText text_;
    bool checkable_;
    std::vector<char> checks_;
    std::vector<Qt::Alignment> align_;
};
