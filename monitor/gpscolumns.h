/*
 * Holds the fixed description of every vehicle-list column in one table, indexed by the model's
 * column number. gpsColumns builds the table once and hands out a reference to it.
 * GpsColumnHeaderData reads that table to answer a header's requests for caption, tooltip, size
 * and alignment. The model and its delegate read the same table for cell alignment, so a column's
 * entries must stay at the index the model uses for that column.
 */
#pragma once
// The 27 columns of the vehicle list: caption, initial display position,
// width, alignment, header hint and whether it is shown at first.

#include <QSize>
#include <QString>
#include <QVariant>
#include <Qt>
#include <array>

// One column. position is where the header shows it at first, which can differ from its index:
// index 4 opens at place 6 and index 5 at place 5.
struct GpsColumn {
    const char16_t *caption;
    int position;
    // Initial width in pixels, also given back as the header's size hint.
    int width;
    bool centred;
    const char16_t *hint; // header hint, nullptr for none
    bool shown;
    // Whether the user may drag the column elsewhere; only the row-number column (index 11,
    // position 0) is fixed.
    bool draggable;
};

// Must equal the number of entries in gpsColumns(); the std::array size enforces it at compile
// time.
inline constexpr int GpsColumnCount = 27;
// Height of the header and of every row, in pixels.
inline constexpr int GpsHeaderHeight = 20;
inline constexpr int GpsRowHeight = 20;

inline const std::array<GpsColumn, GpsColumnCount> &gpsColumns()
{
    // Shared tooltip for the draggable columns 4 to 10.
    static constexpr const char16_t *H = u"拖动可改变位置";
    // Function-local static, so the table is built on the first call only and the reference
    // returned stays valid for the whole program.
    static const std::array<GpsColumn, GpsColumnCount> cols = {{
        {u"车牌", 1, 120, false, nullptr, true, true},
        {u"更新时间", 2, 130, true, nullptr, true, true},
        {u"状态", 3, 50, false, nullptr, true, true},
        {u"警情", 4, 80, false, nullptr, true, true},
        {u"车辆状态", 6, 100, false, H, true, true},
        {u"位置", 5, 200, false, H, true, true},
        {u"公司", 10, 50, false, H, true, true},
        {u"随车电话", 11, 100, true, H, true, true},
        {u"摄像头", 12, 50, false, H, true, true},
        {u"速度", 7, 60, false, H, true, true},
        {u"方向", 8, 50, false, H, true, true},
        {u"序号", 0, 50, false, u"绿行、红停、黄报警、灰离线", true, false},
        {u"里程", 9, 50, false, nullptr, true, true},
        {u"卡号", 13, 50, false, nullptr, false, true},
        {u"设备号", 14, 50, false, nullptr, false, true},
        {u"车主姓名", 15, 80, false, nullptr, true, true},
        {u"车主电话", 16, 80, false, nullptr, true, true},
        {u"东经", 17, 50, false, nullptr, false, true},
        {u"北纬", 18, 50, false, nullptr, false, true},
        {u"查车密码", 19, 50, false, nullptr, false, true},
        {u"限速", 20, 50, false, nullptr, false, true},
        {u"线路", 21, 50, false, nullptr, false, true},
        {u"当前驾驶员信息", 22, 150, false, nullptr, true, true},
        {u"安装日期", 23, 50, false, nullptr, true, true},
        {u"视频编号", 24, 50, false, nullptr, true, true},
        {u"当前油量(升)", 25, 50, false, nullptr, true, true},
        {u"备注", 26, 200, false, nullptr, true, true},
    }};
    return cols;
}

// Header data of a column (caption, hint, alignment) for the list's models.
inline QVariant GpsColumnHeaderData(int section, Qt::Orientation o, int role)
{
    // Vertical headers and sections outside 0..26 get an empty QVariant for every role.
    if (o != Qt::Horizontal || section < 0 || section >= GpsColumnCount)
        return {};
    const GpsColumn &c = gpsColumns()[size_t(section)];
    if (role == Qt::DisplayRole)
        return QString::fromUtf16(c.caption);
    if (role == Qt::ToolTipRole)
        return c.hint ? QVariant(QString::fromUtf16(c.hint)) : QVariant();
    // For example, section 5 asks for 200 by 20 pixels.
    if (role == Qt::SizeHintRole)
        return QSize(c.width, GpsHeaderHeight);
    // Centred columns such as index 1 get AlignCenter; all others are left-aligned and vertically
    // centred.
    if (role == Qt::TextAlignmentRole)
        return int(c.centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}
