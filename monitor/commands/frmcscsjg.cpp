#include "monitor/commands/frmcscsjg.h"
#include "widgets/escapeclose.h"
#include "widgets/windowplace.h"

#include <QHeaderView>
#include <QShortcut>
#include <algorithm>
#include <QTableWidget>
#include <QVBoxLayout>

QPointer<Tfrmcscsjg> frmcscsjg;

// A dialog window: the window manager keeps it above the windows of this
// program (above its owner, or above all of them when it has none), never
// above other programs' windows.
Tfrmcscsjg::Tfrmcscsjg(QWidget *parent) : QWidget(parent, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmcscsjg"));
    setWindowTitle(QStringLiteral("终端参数查询结果"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    strngrd1 = new QTableWidget(0, 2, this);
    strngrd1->setObjectName(QStringLiteral("strngrd1"));
    strngrd1->setHorizontalHeaderLabels({QStringLiteral("参数"), QStringLiteral("值")});
    strngrd1->verticalHeader()->hide();
    strngrd1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    strngrd1->setColumnWidth(0, 196);
    strngrd1->setColumnWidth(1, 263);
    lay->addWidget(strngrd1);
    resize(196 + 263 + 24, 320);
    PlaceOnFirstShow(this, TPlace::ScreenCentre);
    // Esc closes the window as its close button does.
    CloseOnEscapeKey(this);
}

const QString &Tfrmcscsjg::ParamLabels()
{
    static const QString labels = QStringLiteral(
        "0001=终端心跳;0029=位置汇报策略s;0028=紧急报警时汇报时间间隔s;0055=超速速度km/h;"
        "0056=超速持续时间s;0057=连续驾驶时间s;0058=当天累计驾驶时间s;0059=最小休息时间s;;"
        "005C=疲劳驾驶预警差值s");
    return labels;
}

QStringList Tfrmcscsjg::SplitItems(const QString &text)
{
    // Delimited text: items separated by ";", control characters and blanks
    // around them skipped, an item opening with a double quote runs to its
    // closing quote (";" and blanks included, "" standing for one quote), a
    // ";" at the very end adds an empty item. A blank inside an unquoted
    // item belongs to the item: a value such as "粤B 12345" stays whole
    // instead of losing its rest.
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto isSpace = [&](qsizetype at) { return at < n && text.at(at).unicode() <= u' '; };
    while (isSpace(i))
        ++i;
    while (i < n) {
        QString item;
        if (text.at(i) == u'"') {
            for (++i; i < n; ++i) {
                if (text.at(i) == u'"') {
                    if (i + 1 < n && text.at(i + 1) == u'"') {
                        item += u'"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i);
            }
        } else {
            const qsizetype from = i;
            while (i < n && text.at(i) != u';' && text.at(i).unicode() >= u' ')
                ++i;
            item = text.mid(from, i - from).trimmed();
        }
        items << item;
        while (isSpace(i))
            ++i;
        if (i < n && text.at(i) == u';') {
            if (i + 1 == n)
                items << QString();
            ++i;
            while (isSpace(i))
                ++i;
        }
    }
    return items;
}

QString Tfrmcscsjg::LabelOf(const QString &id)
{
    if (id.isEmpty())
        return {};
    for (const QString &item : SplitItems(ParamLabels())) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq > 0 && QStringView(item).left(eq).compare(id, Qt::CaseInsensitive) == 0)
            return item.mid(eq + 1);
    }
    return {};
}

QList<std::pair<QString, QString>> Tfrmcscsjg::ParamRows(const QString &answer)
{
    QList<std::pair<QString, QString>> rows;
    qsizetype height = 0; // rows the grid holds
    for (const QString &item : SplitItems(answer)) {
        height = std::max(height, rows.size() + 1);
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString label = LabelOf(item.left(eq));
        if (label.isEmpty())
            continue;
        rows.append({label, item.mid(eq + 1)});
    }
    while (rows.size() < height)
        rows.append(std::pair<QString, QString>());
    return rows;
}

void Tfrmcscsjg::ShowParams(const QString &Text)
{
    const auto rows = ParamRows(Text);
    strngrd1->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        strngrd1->setItem(r, 0, new QTableWidgetItem(rows[r].first));
        strngrd1->setItem(r, 1, new QTableWidgetItem(rows[r].second));
    }
}
