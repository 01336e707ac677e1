/*
 * Keeps one check flag per row in checks_, whose size is the row count, while texts come from the
 * window's callback and alignment is kept per column. Every change of rows goes through the
 * model's begin/end calls or dataChanged, so attached views stay in step with the window's own
 * rows.
 */
#include "maps/areas/arealistmodel.h"

// One alignment per header, each starting left-aligned and vertically centred.
TAreaListModel::TAreaListModel(const QStringList &headers, CellText text, bool checkable, QObject *parent)
    : QAbstractTableModel(parent), headers_(headers), text_(std::move(text)), checkable_(checkable),
      align_(size_t(headers.size()), Qt::AlignLeft | Qt::AlignVCenter)
{
}

void TAreaListModel::Reset(int rows, bool checked)
{
    beginResetModel();
    // A negative count gives an empty model.
    checks_.assign(size_t(std::max(rows, 0)), checked ? 1 : 0);
    endResetModel();
}

void TAreaListModel::Append(int count, bool checked)
{
    if (count <= 0)
        return;
    const int first = int(checks_.size());
    // With 3 rows, Append(2, …) announces and adds rows 3 and 4.
    beginInsertRows({}, first, first + count - 1);
    checks_.insert(checks_.end(), size_t(count), checked ? 1 : 0);
    endInsertRows();
}

void TAreaListModel::RemoveRow(int row)
{
    // A row out of range is ignored and no signal is sent.
    if (row < 0 || row >= int(checks_.size()))
        return;
    beginRemoveRows({}, row, row);
    checks_.erase(checks_.begin() + row);
    endRemoveRows();
}

void TAreaListModel::RowChanged(int row)
{
    // Covers every column, 0 to columnCount()-1, since any cell's text may have changed.
    if (row >= 0 && row < int(checks_.size()))
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

bool TAreaListModel::IsChecked(int row) const
{
    return row >= 0 && row < int(checks_.size()) && checks_[size_t(row)];
}

void TAreaListModel::SetChecked(int row, bool checked)
{
    if (row < 0 || row >= int(checks_.size()))
        return;
    checks_[size_t(row)] = checked ? 1 : 0;
    const QModelIndex i = index(row, 0);
    // Only the check-state role is named, so views redraw just the box.
    Q_EMIT dataChanged(i, i, {Qt::CheckStateRole});
}

void TAreaListModel::SetAlignment(int column, Qt::Alignment alignment)
{
    if (column >= 0 && column < int(align_.size()))
        align_[size_t(column)] = alignment;
}

int TAreaListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(checks_.size());
}

int TAreaListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(headers_.size());
}

QVariant TAreaListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(checks_.size()))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Asked of the window each time a cell is shown; nothing is cached here.
        return text_(index.row(), index.column());
    case Qt::CheckStateRole:
        if (checkable_ && index.column() == 0)
            return checks_[size_t(index.row())] ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(align_[size_t(index.column())]);
    default:
        return {};
    }
}

bool TAreaListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkable_ || role != Qt::CheckStateRole || !index.isValid() || index.column() != 0)
        return false;
    // Any state but Unchecked, PartiallyChecked included, counts as ticked.
    SetChecked(index.row(), value.value<Qt::CheckState>() != Qt::Unchecked);
    return true;
}

Qt::ItemFlags TAreaListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Only the first column carries a check box, and only in a checkable model.
    if (checkable_ && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TAreaListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size())
        return headers_.at(section);
    // Vertical headers and other roles fall back to the base class, such as row numbers.
    return QAbstractTableModel::headerData(section, orientation, role);
}
