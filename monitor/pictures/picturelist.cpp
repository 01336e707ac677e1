/*
 * Holds the task and picture naming helpers and a flat table model over a vector of TPictureRow,
 * with two layouts: Tasks, with four columns, and Pictures, with three. Rows are appended, edited
 * in place through rowForChange followed by rowChanged, or all cleared. dropped_ counts every row
 * removed, whether trimmed from the front by the limit or cleared.
 */
#include "monitor/pictures/picturelist.h"

namespace piclist {

// The channel is zero-based, e.g. "T1" with 0 gives "T1_0", matching the lookup in
// TfrmFlow::CompleteCaptureTask.
QString TaskKey(const QString &terminalId, int channelIndex)
{
    return terminalId + QLatin1Char('_') + QString::number(channelIndex);
}

// The title is one-based, e.g. "ABC" with 0 gives "ABC_1路".
QString TaskTitle(const QString &plate, int channelIndex)
{
    return plate + QLatin1Char('_') + QString::number(channelIndex + 1) + QStringLiteral("路");
}

QString PictureTitle(const QString &plate, int channelIndex)
{
    return plate + QLatin1Char('_') + QString::number(channelIndex + 1);
}

} // namespace piclist

TPictureListModel::TPictureListModel(Layout layout, QObject *parent) : QAbstractTableModel(parent), layout_(layout) {}

int TPictureListModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int TPictureListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : (layout_ == Layout::Tasks ? 4 : 3);
}

QVariant TPictureListModel::data(const QModelIndex &index, int role) const
{
    // Only display text is served; a row index past the end gives an empty value.
    if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= rows_.size())
        return {};
    const TPictureRow &r = rows_.at(size_t(index.row()));
    const auto time = [](const QDateTime &t, const char *format) {
        // An unset time shows as an empty cell, as for a task that is not yet done.
        return t.isValid() ? t.toString(QLatin1String(format)) : QString();
    };
    if (layout_ == Layout::Tasks) {
        switch (index.column()) {
        case 0: return r.Title;
        case 1: return r.TimeText;
        case 2: return time(r.DoneTime, "hh:mm:ss");
        case 3: return r.StateText;
        }
    } else {
        switch (index.column()) {
        case 0: return r.Title;
        case 1: return r.StateText;
        case 2: return time(r.DoneTime, "yyyy-MM-dd hh:mm:ss");
        }
    }
    return {};
}

QVariant TPictureListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList tasks{QStringLiteral("车牌"), QStringLiteral("开始时间"), QStringLiteral("完成时间"),
                                   QStringLiteral("状态")};
    static const QStringList pictures{QStringLiteral("车牌"), QStringLiteral("单位"), QStringLiteral("时间")};
    // A section beyond the list yields an empty value.
    return (layout_ == Layout::Tasks ? tasks : pictures).value(section);
}

QList<int> TPictureListModel::widths() const
{
    return layout_ == Layout::Tasks ? QList<int>{70, 80, 80, 80} : QList<int>{100, 150, 180};
}

void TPictureListModel::append(const TPictureRow &row, int limit)
{
    // A limit of 0 or less means no limit. With limit 500 and 500 rows, 1 row is dropped before
    // the append, leaving 500. With limit 400 and 500 rows, 101 rows are dropped.
    if (limit > 0 && int(rows_.size()) >= limit) {
        const int drop = int(rows_.size()) - limit + 1;
        beginRemoveRows({}, 0, drop - 1);
        rows_.erase(rows_.begin(), rows_.begin() + drop);
        dropped_ += drop;
        endRemoveRows();
    }
    beginInsertRows({}, int(rows_.size()), int(rows_.size()));
    rows_.push_back(row);
    endInsertRows();
}

void TPictureListModel::clear()
{
    beginResetModel();
    // Clearing counts every row as dropped.
    dropped_ += qint64(rows_.size());
    rows_.clear();
    endResetModel();
}

void TPictureListModel::rowChanged(int i)
{
    // Covers the whole row, from column 0 to the layout's last column.
    Q_EMIT dataChanged(index(i, 0), index(i, columnCount() - 1));
}
