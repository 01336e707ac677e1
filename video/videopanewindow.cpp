/*
 * Builds the shared four-pane video frame and its recording list. The constructor creates every
 * control, panel and menu. The panels inside pnlvdopnl have no layout, so LayoutPanes places them
 * by hand; it runs on each show and, through the event filter, on each resize of pnlvdopnl.
 * placePane puts a pane widget into a panel and ties the pane's context menu to select, which sets
 * CurrentIndex and recolours the panels. ParseRecordList turns a record-list text into rows, and
 * TVideoRecordModel appends them one by one for the tree view.
 */
#include "video/videopanewindow.h"

#include "common/queryreply.h"
#include "common/filehelpers.h"
#include "common/services.h"
#include "widgets/windowplace.h"

#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

int TVideoRecordModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows, and any valid parent has none, so the tree
    // view draws no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int TVideoRecordModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TVideoRecordModel::data(const QModelIndex &index, int role) const
{
    // A row past the end gives an empty value instead of reading outside rows_.
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    // Only the time-span column is centred; this check comes before the display-role filter, which
    // would otherwise drop it.
    if (role == Qt::TextAlignmentRole && index.column() == 1)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    const TVideoRecordRow &r = rows_.at(index.row());
    // The column order differs from the field order of TVideoRecordRow: channel first, then time
    // span, then file name.
    switch (index.column()) {
    case 0: return r.Channel;
    case 1: return r.TimeSpan;
    case 2: return r.FileName;
    }
    return {};
}

QVariant TVideoRecordModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList names{QStringLiteral("通道号"), QStringLiteral("时间段"), QStringLiteral("文件名")};
    // value() gives an empty string for a section outside 0 to 2.
    return names.value(section);
}

void TVideoRecordModel::append(const TVideoRecordRow &row)
{
    // The one new row is announced at index size(), so attached views add it without a full reset.
    beginInsertRows({}, int(rows_.size()), int(rows_.size()));
    rows_.append(row);
    endInsertRows();
}

namespace videorecords {

bool ParseRecordList(const QString &text, QList<TVideoRecordRow> &rows)
{
    QStringList entries;
    QString current;
    // Splits by hand on ';'. For example, "a;b;" gives entries a and b with no empty trailing
    // entry, while "a;;b" keeps an empty middle entry, which then goes through the field check.
    for (QChar c : text) {
        if (c == QLatin1Char(';')) {
            entries << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        entries << current;
    for (const QString &entry : std::as_const(entries)) {
        const QStringList f = SplitDelimited(entry);
        // An entry with fewer than four fields stops the parse with false; rows appended before it
        // stay in `rows`.
        if (f.size() < 4)
            return false;
        // Fields 0, 1 and 3 fill FileName, Channel and TimeSpan in that member order; field 2 is
        // skipped.
        rows.append({f.at(0), f.at(1), f.at(3)});
    }
    return true;
}

} // namespace videorecords

// A dialog window: the window manager keeps it above the windows of this
// program (above its owner, or above all of them when it has none), never
// above other programs' windows.
TVideoPaneWindow::TVideoPaneWindow(const QString &caption, bool deviceKindBox, int channels, QSize clientSize,
                                   QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(caption);
    resize(clientSize);
    PlaceOnFirstShow(this, TPlace::ScreenCentre);

    auto *top = new QWidget;
    top->setObjectName(QStringLiteral("pnlT1"));
    top->setFixedHeight(40);
    auto *tl = new QHBoxLayout(top);
    tl->setContentsMargins(6, 2, 6, 2);
    edt2 = new QLineEdit;
    edt2->setObjectName(QStringLiteral("edt2"));
    edt2->setReadOnly(true);
    edt2->setMaximumWidth(120);
    edt1 = new QLineEdit;
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setVisible(false);
    tl->addWidget(new QLabel(QStringLiteral("车牌号：")));
    tl->addWidget(edt2);
    tl->addWidget(edt1);
    // Without the box, cbb3 stays nullptr, so a caller must check it before use.
    if (deviceKindBox) {
        cbb3 = new QComboBox;
        cbb3->setObjectName(QStringLiteral("cbb3"));
        cbb3->addItems({QStringLiteral("mdvr"), QStringLiteral("n9m")});
        tl->addWidget(cbb3);
    }
    cbb1 = new QComboBox;
    cbb1->setObjectName(QStringLiteral("cbb1"));
    static const QStringList names{QStringLiteral("第一路摄像头"), QStringLiteral("第二路摄像头"),
                                   QStringLiteral("第三路摄像头"), QStringLiteral("第四路摄像头"),
                                   QStringLiteral("第五路摄像头"), QStringLiteral("第六路摄像头")};
    cbb1->addItem(QStringLiteral("全部摄像头"));
    // Item 0 is "all cameras", so item i is channel i. mid stops at the six names: channels 4
    // gives items 0 to 4, and channels 9 still gives six cameras.
    cbb1->addItems(names.mid(0, channels));
    tl->addWidget(new QLabel(QStringLiteral("视频通道号：")));
    tl->addWidget(cbb1);
    btn1 = new QPushButton(QStringLiteral("打开视频"));
    btn1->setObjectName(QStringLiteral("btn1"));
    btn2 = new QPushButton(QStringLiteral("全部关闭视频"));
    btn2->setObjectName(QStringLiteral("btn2"));
    tl->addWidget(btn1);
    tl->addWidget(btn2);
    se1 = new QSpinBox;
    se1->setObjectName(QStringLiteral("se1"));
    se1->setRange(1, 5);
    se1->setValue(1);
    tl->addWidget(new QLabel(QStringLiteral("默认播放时长（分）：")));
    tl->addWidget(se1);
    tl->addStretch();

    pnlvdopnl = new QWidget;
    pnlvdopnl->setObjectName(QStringLiteral("pnlvdopnl"));
    // The panels below are children of pnlvdopnl with no layout; this filter lets LayoutPanes run
    // again whenever pnlvdopnl is resized.
    pnlvdopnl->installEventFilter(this);
    for (int k = 0; k < 4; ++k) {
        pnl[k] = new QFrame(pnlvdopnl);
        pnl[k]->setObjectName(QStringLiteral("pnl%1").arg(k + 1));
        // Auto-fill makes the Window colour visible. Every panel starts red until select gives all
        // but the chosen one the window's button colour.
        pnl[k]->setAutoFillBackground(true);
        QPalette pal = pnl[k]->palette();
        pal.setColor(QPalette::Window, Qt::red);
        pnl[k]->setPalette(pal);
    }

    auto *history = new QWidget;
    auto *hl = new QVBoxLayout(history);
    auto *hq = new QHBoxLayout;
    dtp1 = new QDateEdit(svc::now().date());
    dtp1->setObjectName(QStringLiteral("dtp1"));
    dtp1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The default search covers the whole day, 00:00:00 to 23:59:59.
    dtp2 = new QTimeEdit(QTime(0, 0));
    dtp2->setObjectName(QStringLiteral("dtp2"));
    dtp2->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    dtp3 = new QTimeEdit(QTime(23, 59, 59));
    dtp3->setObjectName(QStringLiteral("dtp3"));
    dtp3->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    btn7 = new QPushButton(QStringLiteral("查询"));
    btn7->setObjectName(QStringLiteral("btn7"));
    hq->addWidget(new QLabel(QStringLiteral("查询日期：")));
    hq->addWidget(dtp1);
    hq->addWidget(new QLabel(QStringLiteral("开始时间：")));
    hq->addWidget(dtp2);
    hq->addWidget(new QLabel(QStringLiteral("结束时间：")));
    hq->addWidget(dtp3);
    hq->addWidget(btn7);
    hq->addStretch();
    RecordModel = new TVideoRecordModel(this);
    vrtlstrngtrvdolist = new QTreeView;
    vrtlstrngtrvdolist->setObjectName(QStringLiteral("vrtlstrngtrvdolist"));
    vrtlstrngtrvdolist->setRootIsDecorated(false);
    vrtlstrngtrvdolist->setUniformRowHeights(true);
    vrtlstrngtrvdolist->setModel(RecordModel);
    vrtlstrngtrvdolist->header()->resizeSection(0, 60);
    vrtlstrngtrvdolist->header()->resizeSection(1, 130);
    vrtlstrngtrvdolist->header()->resizeSection(2, 300);
    vrtlstrngtrvdolist->setContextMenuPolicy(Qt::CustomContextMenu);
    hl->addLayout(hq);
    hl->addWidget(vrtlstrngtrvdolist, 1);
    HistoryTabs = new QTabWidget;
    HistoryTabs->setObjectName(QStringLiteral("HistoryTabs"));
    HistoryTabs->addTab(history, QStringLiteral("历史视频查询"));

    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(pnlvdopnl);
    split->addWidget(HistoryTabs);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(top);
    lay->addWidget(split, 1);

    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    // A "-" entry becomes a separator and every other entry becomes an action; menuItem finds
    // these actions by their exact text.
    for (const char *t : {"回放本地文件", "声音开", "声音关", "暂停回放", "恢复播放", "停止回放", "-", "抓图", "录像",
                          "停止", "-", "对讲", "停止对讲", "-", "关闭", "全部关闭"}) {
        if (QLatin1String(t) == QLatin1String("-"))
            pm1->addSeparator();
        else
            pm1->addAction(QString::fromUtf8(t));
    }
    pm2 = new QMenu(this);
    pm2->setObjectName(QStringLiteral("pm2"));
    for (const char *t : {"下载", "停止下载", "历史回放", "暂停回放", "停止回放", "-", "抓图"}) {
        if (QLatin1String(t) == QLatin1String("-"))
            pm2->addSeparator();
        else
            pm2->addAction(QString::fromUtf8(t));
    }
    // The view reports the click in viewport coordinates, so the point is mapped through the
    // viewport for the menu to open at the click.
    connect(vrtlstrngtrvdolist, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { pm2->popup(vrtlstrngtrvdolist->viewport()->mapToGlobal(p)); });

    tmr1 = new QTimer(this);
    tmr1->setInterval(1000);

    // Centres the window on the primary screen's available area at once; with no primary screen
    // the window keeps its position.
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

QAction *TVideoPaneWindow::menuItem(const QString &text, QMenu *menu) const
{
    // When a menu is given, only that menu is searched. Without one, pm1 is searched before pm2,
    // so a text in both, such as "暂停回放", gives pm1's action.
    for (QMenu *m : {menu ? menu : pm1, menu ? menu : pm2})
        for (QAction *a : m->actions())
            if (a->text() == text)
                return a;
    return nullptr;
}

void TVideoPaneWindow::placePane(int k, QWidget *pane)
{
    // The pane becomes a direct child of panel k, which is how LayoutPanes finds it and sizes it.
    pane->setParent(pnl[k]);
    pane->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right click first makes the clicked pane's panel current, so the menu's actions apply to
    // that pane.
    connect(pane, &QWidget::customContextMenuRequested, this, [this, k, pane](const QPoint &p) {
        select(k);
        pm1->popup(pane->mapToGlobal(p));
    });
}

void TVideoPaneWindow::LayoutPanes()
{
    // Integer halves round down: an area of 801 by 601 gives quarters of 400 by 300, and the last
    // pixel column and row stay uncovered.
    const int W = pnlvdopnl->width() / 2;
    const int H = pnlvdopnl->height() / 2;
    // Single mode hides all four panels, then shows only CurrentPanel stretched over the whole
    // area.
    if (SinglePane) {
        for (QFrame *p : pnl)
            p->hide();
        CurrentPanel()->setGeometry(0, 0, pnlvdopnl->width(), pnlvdopnl->height());
        CurrentPanel()->show();
    } else {
        pnl[0]->setGeometry(0, 0, W, H);
        pnl[1]->setGeometry(W, 0, W, H);
        pnl[2]->setGeometry(0, H, W, H);
        pnl[3]->setGeometry(W, H, W, H);
        for (QFrame *p : pnl)
            p->show();
    }
    // Each direct child is inset 3 pixels per side. A 400 by 300 panel holds a 394 by 294 pane,
    // and the 3-pixel rim of panel colour marks the current pane.
    for (QFrame *p : pnl)
        for (QWidget *pane : p->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            pane->setGeometry(3, 3, p->width() - 6, p->height() - 6);
}

void TVideoPaneWindow::select(int k)
{
    // An index outside 0 to 3 is ignored, which keeps CurrentPanel within pnl.
    if (k < 0 || k > 3)
        return;
    CurrentIndex = k;
    for (int i = 0; i < 4; ++i) {
        QPalette pal = pnl[i]->palette();
        // The other panels take the window's Button colour, so only the selected panel's rim shows
        // red.
        pal.setColor(QPalette::Window, i == k ? QColor(Qt::red) : palette().color(QPalette::Button));
        pnl[i]->setPalette(pal);
    }
}

int TVideoPaneWindow::focusedRecord() const
{
    const QModelIndex i = vrtlstrngtrvdolist->currentIndex();
    // With no current index, as on an empty list, the result is -1.
    return i.isValid() ? i.row() : -1;
}

void TVideoPaneWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Layout runs after the base show handler, so it uses the panes area's size at showing. The
    // date also resets to today each time the window is shown.
    LayoutPanes();
    dtp1->setDate(svc::now().date());
}

bool TVideoPaneWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pnlvdopnl && event->type() == QEvent::Resize)
        LayoutPanes();
    return QWidget::eventFilter(watched, event);
}

void TVideoPaneWindow::TakePicture(const std::function<void(const QString &fileName)> &capture)
{
    // A cancelled dialog gives an empty name, and the method ends here without capturing.
    QString f = svc::prompts().saveFileName(this, QString(), QString(), QStringLiteral("图片 (*.bmp)"));
    if (f.isEmpty())
        return;
    if (GetFileExtLower(f) != QLatin1String("bmp"))
        f += QStringLiteral(".bmp");
    // A picture already there is moved aside first: whatever is under the
    // name afterwards was written by this capture. A pane that shows nothing
    // writes nothing, and the earlier picture comes back.
    QString aside;
    if (QFileInfo::exists(f)) {
        // The temporary file only reserves a free name next to the target. It is removed so that
        // the old picture can be renamed to that name. If the reservation or the rename fails,
        // nothing is captured.
        QTemporaryFile reserve(f + QStringLiteral(".XXXXXX"));
        if (!reserve.open())
            return;
        aside = reserve.fileName();
        reserve.close();
        reserve.remove();
        if (!QFile::rename(f, aside))
            return;
    }
    capture(f);
    // Success is judged only by the file existing after the capture. If it exists, the old copy is
    // deleted and the new picture is opened; if not, the old copy is renamed back.
    if (QFileInfo::exists(f)) {
        if (!aside.isEmpty())
            QFile::remove(aside);
        OpenWithShell(f);
    } else if (!aside.isEmpty()) {
        QFile::rename(aside, f);
    }
}
