/*
 * Builds a read-only card for one vehicle with two tabs, fills it from two queries and turns it
 * into a printable report. makeTab creates one read-only widget per descriptor in kVehicle or
 * kWaybill. It files each widget in a per-tab hash under its lower-cased name and keeps the names
 * in table order. LoadCarAllInfo asks for "Q010" and, only once that answer has arrived, asks for
 * "Q004": the waybill tab is filled first, then the vehicle tab. Both callbacks check a QPointer,
 * so a card that has closed is never touched. ReportMemos reduces the boxes to name/text pairs,
 * and cardSource serves these to the report renderer without regard to case, for both the preview
 * and the print.
 */
#include "records/editors/frmcarallinfo.h"

#include "common/http.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"
#include "common/services.h"
#include "records/editors/frmcarinfo.h"
#include "records/editors/frmcarstatus.h"
#include "records/editors/recordflow.h"
#include "records/report/reportrenderer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

// Becomes null by itself once the card, which deletes itself on close, is freed.
QPointer<Tfrmcarallinfo> frmcarallinfo;

// Parallel to the "carksq2" items of cardItems: a code's position is the item index, so a reply
// carcolor of "3" selects index 2 ("黑色") and "9" selects index 4 ("其他").
const QStringList Tfrmcarallinfo::ColorCodes = {"1", "2", "3", "4", "9"};

namespace {

// Chooses the widget makeTab creates: line edit, plain-text memo, combo box or check box.
enum class Box { Text, Memo, List, Check };

// One card box: `name` is both its object name and, lower-cased, its lookup key; `label` is the
// text shown beside it, or on it for a check box.
struct CardBox {
    const char *name;
    const char *label;
    Box kind;
    const char *element; // of "Q004"; nullptr: not read from it
};

// The vehicle tab; "engineno" and "frameno" are labelled after what they hold.
const CardBox kVehicle[] = {
    {"FCarSign", "车    牌：", Box::Text, nullptr},   {"company", "所属单位：", Box::Text, nullptr},
    {"edt2", "卡  号：", Box::Text, "sim"},            {"edt3", "终端号：", Box::Text, "gpsno"},
    {"edt12", "车型：", Box::Text, "cartype"},          {"edt4", "车主：", Box::Text, "manname"},
    {"edt5", "车主电话：", Box::Text, "mantel"},        {"edt6", "司机：", Box::Text, "drivername"},
    {"edt7", "司机电话：", Box::Text, "drivertel"},     {"carksq4", "安装摄像头：", Box::List, "video"},
    {"edt11", "查车密码：", Box::Text, "qpsd"},         {"carksq2", "车牌颜色：", Box::List, "carcolor"},
    {"carksq3", "所属行业：", Box::List, "traffi"},     {"edt8", "发动机号：", Box::Text, "engineno"},
    {"edt9", "车架号：", Box::Text, "frameno"},         {"Edit1", "运输证号：", Box::Text, "yszh"},
    {"Edit2", "许可证号：", Box::Text, "xkzh"},         {"ComboBox1", "经营区域：", Box::List, "jyqy"},
    {"Edit4", "车籍地：", Box::Text, "cjd"},            {"ComboBox2", "班线类型：", Box::List, "bxlx"},
    {"SpinEdit1", "运营线路：", Box::Text, "xl"},       {"Edit5", "准乘人数：", Box::Text, "zcrs"},
    {"Edit6", "核定吨位：", Box::Text, "hddw"},         {"updatetime", "在线时间：", Box::Text, nullptr},
    {"dtp1", "安装日期：", Box::Text, "insertdate"},    {"SpinEdit2", "安装人：", Box::Text, "az"},
    {"mmo1", "备注：", Box::Memo, "remark"},            {"chk1", "是否安装语音播报", Box::Check, "voice"},
};

// No entry names an element: fillWaybill fills these boxes by matching the reply's field names to
// the lower-cased box names instead.
const CardBox kWaybill[] = {
    {"FGoods", "货物名称：", Box::Text, nullptr},       {"FChannel", "线路名称：", Box::Text, nullptr},
    {"count", "本月路单次数：", Box::Text, nullptr},    {"FDriverName", "驾 驶 员：", Box::Text, nullptr},
    {"FDriverCode", "驾驶证号：", Box::Text, nullptr},  {"FDriverTel", "联系电话：", Box::Text, nullptr},
    {"FStartAddress", "出发地点：", Box::Text, nullptr}, {"FViaAddress", "途经地点：", Box::Text, nullptr},
    {"FEndAddress", "目 的 地：", Box::Text, nullptr},  {"FStartTime", "发车时间：", Box::Text, nullptr},
    {"FEndTime", "到达时间：", Box::Text, nullptr},     {"fdate", "录入日期：", Box::Text, nullptr},
    {"FInputMan", "录 入 人：", Box::Text, nullptr},    {"FSupercargo", "押 运 员：", Box::Text, nullptr},
    {"FgoodsType", "危货种类：", Box::List, nullptr},   {"carposition", "当前车辆位置：", Box::Text, nullptr},
    {"FRemark", "应急救援措施：", Box::Memo, nullptr},
};

// The item list of a List box, found by its name; other names get none. fillVehicle selects by
// position, so the order must be kept. The leading empty item of "ComboBox1" and "ComboBox2" makes
// a value of 0 select a blank entry.
QStringList cardItems(const QString &name)
{
    if (name == QLatin1String("carksq4"))
        return {"无", "1路", "2路", "3路", "4路"};
    if (name == QLatin1String("carksq2"))
        return {"蓝色", "黄色", "黑色", "白色", "其他"};
    if (name == QLatin1String("carksq3"))
        return {"道路旅客运输", "班车客运", "包车客运", "定线旅游", "道路货物运输", "道路普通货物运输",
                "货物专用运输", "大型物件运输", "道路危险货物运输", "营运性危险货物运输", "非经营性危险货物运输"};
    if (name == QLatin1String("ComboBox1"))
        return {QString(), "县内", "县际", "市际", "省际", "国际"};
    if (name == QLatin1String("ComboBox2"))
        return {QString(), "一类客运班线", "二类客运班线", "三类客运班线", "四类客运班线"};
    if (name == QLatin1String("FgoodsType"))
        return waybill::GoodsClasses();
    return {};
}

// Lays the boxes out two per grid row, each using a label column and a box column (columns 0–1 or
// 2–3). For example, a memo reached at slot 3 is moved to slot 4, goes to row 2 with its box
// spanning columns 1–3, and leaves slot at 6.
QWidget *makeTab(QWidget *parent, const CardBox *boxes, size_t count, QHash<QString, QWidget *> &index,
                 QStringList &order)
{
    auto *page = new QWidget(parent);
    auto *grid = new QGridLayout(page);
    int slot = 0;
    for (size_t i = 0; i < count; ++i) {
        const CardBox &b = boxes[i];
        const QString name = QLatin1String(b.name);
        QWidget *w = nullptr;
        switch (b.kind) {
        case Box::Text: {
            auto *e = new QLineEdit(page);
            e->setReadOnly(true);
            w = e;
            break;
        }
        case Box::Memo: {
            auto *m = new QPlainTextEdit(page);
            m->setReadOnly(true);
            m->setFixedHeight(60);
            w = m;
            break;
        }
        case Box::List: {
            auto *c = new QComboBox(page);
            c->setEditable(true);
            // The combo stays editable so that setBoxText can show a value that matches no item;
            // its read-only line edit keeps the operator from typing.
            c->lineEdit()->setReadOnly(true);
            c->addItems(cardItems(name));
            // No item is chosen until the record arrives.
            c->setCurrentIndex(-1);
            w = c;
            break;
        }
        case Box::Check: {
            auto *k = new QCheckBox(QString::fromUtf8(b.label), page);
            k->setEnabled(false);
            // Registered and named like any other box, but never laid out or shown. ReportMemos
            // leaves check boxes out.
            k->hide();
            w = k;
            break;
        }
        }
        w->setObjectName(name);
        // Lower-casing the key makes text(), setText() and fillWaybill find a box whatever the
        // case of the name they are given.
        index.insert(name.toLower(), w);
        order << name;
        if (b.kind == Box::Check)
            continue;
        // A memo or "carposition" always starts a new grid row and takes the whole width of that
        // row.
        const bool wide = b.kind == Box::Memo || name == QLatin1String("carposition");
        if (wide && slot % 2)
            ++slot;
        const int row = slot / 2, col = (slot % 2) * 2;
        grid->addWidget(new QLabel(QString::fromUtf8(b.label), page), row, col);
        grid->addWidget(w, row, col + 1, 1, wide ? 3 : 1);
        slot += wide ? 2 : 1;
    }
    // The stretch on the row after the last box keeps the boxes packed at the top of the tab.
    grid->setRowStretch(slot / 2 + 1, 1);
    return page;
}

// Null, a check box or any other widget gives "".
QString boxText(QWidget *w)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        return m->toPlainText();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    return {};
}

void setBoxText(QWidget *w, const QString &value)
{
    if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(value);
    else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        m->setPlainText(value);
    else if (auto *c = qobject_cast<QComboBox *>(w)) {
        // Clearing the selection first makes the edit text show the value itself, even when it
        // equals or matches no item.
        c->setCurrentIndex(-1);
        c->setEditText(value);
    }
}

} // namespace

Tfrmcarallinfo::Tfrmcarallinfo(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmcarallinfo"));
    setWindowTitle(QStringLiteral("车辆信息"));
    setAttribute(Qt::WA_DeleteOnClose);
    // While the card is shown, the rest of the application takes no input.
    setWindowModality(Qt::ApplicationModal);
    auto *outer = new QVBoxLayout(this);
    toolbar = new QToolBar(this);
    SpTBXItem1 = toolbar->addAction(QStringLiteral("打印预览"));
    SpTBXItem1->setObjectName(QStringLiteral("SpTBXItem1"));
    tbxtm7 = toolbar->addAction(QStringLiteral("退出"));
    tbxtm7->setObjectName(QStringLiteral("tbxtm7"));
    outer->addWidget(toolbar);
    connect(SpTBXItem1, &QAction::triggered, this, &Tfrmcarallinfo::SpTBXItem1Click);
    connect(tbxtm7, &QAction::triggered, this, &QWidget::close);
    records::CloseOnEscape(this);

    tabs = new QTabWidget(this);
    tabs->addTab(makeTab(tabs, kVehicle, std::size(kVehicle), vehicleBoxes_, vehicleOrder_),
                 QStringLiteral("车辆属性"));
    tabs->addTab(makeTab(tabs, kWaybill, std::size(kWaybill), waybillBoxes_, waybillOrder_),
                 QStringLiteral("电子路单"));
    outer->addWidget(tabs);
    resize(720, 560);
}

QString Tfrmcarallinfo::text(const QString &name) const
{
    const QString key = name.toLower();
    // The vehicle tab is searched first; the waybill tab only when the vehicle tab has no box of
    // that name. With neither, the null widget yields "".
    QWidget *w = vehicleBoxes_.value(key, waybillBoxes_.value(key));
    return boxText(w);
}

void Tfrmcarallinfo::setText(const QString &name, const QString &value)
{
    const QString key = name.toLower();
    setBoxText(vehicleBoxes_.value(key, waybillBoxes_.value(key)), value);
}

void Tfrmcarallinfo::LoadCarAllInfo(int vehicleId)
{
    VehicleId = vehicleId;
    const QString id = QString::number(vehicleId);
    // The callbacks can run after the card is closed and freed; each one checks `self` before
    // using it.
    QPointer<Tfrmcarallinfo> self(this);
    HttpGetResultAsync(records::QueryUrl(query::Q010, {id}), this, [self, id](const HttpResult &r) {
        if (!self)
            return;
        if (!r.ok) {
            // A failed waybill request ends the reading at once: "Q004" is never asked for.
            emit self->readerFinished();
            return;
        }
        self->fillWaybill(QueryReply::Parse(r.body));
        // The record request starts only inside the waybill callback, so readerFinished fires
        // after both tabs are filled.
        records::LoadXml(self, records::QueryUrl(query::Q004, {id}), [self](const QueryReply &reply) {
            if (!self)
                return;
            self->fillVehicle(reply);
            emit self->readerFinished();
        });
    });
}

void Tfrmcarallinfo::fillWaybill(const QueryReply &reply)
{
    // A reply that is not ok, or that lacks a "carstatus" list, leaves the tab untouched. When
    // there are several "item" elements, later ones overwrite the boxes filled by earlier ones.
    const XmlElement *list = reply.isOk() ? reply.list(u"carstatus") : nullptr;
    if (!list)
        return;
    for (const XmlElement &item : list->children) {
        if (item.name != QLatin1String("item"))
            continue;
        for (const XmlElement &f : item.children) {
            const QString name = f.name.toLower();
            // A numeric "fid" becomes CarId; fillVehicle may overwrite it later.
            if (name == QLatin1String("fid")) {
                bool ok = false;
                const int id = f.text.trimmed().toInt(&ok);
                if (ok)
                    CarId = id;
            } else if (QWidget *w = waybillBoxes_.value(name)) {
                setBoxText(w, f.text);
            }
        }
    }
}

void Tfrmcarallinfo::fillVehicle(const QueryReply &reply)
{
    if (!reply.isOk())
        return;
    const XmlElement *info = reply.list(u"CarInfo");
    if (!info)
        return;
    for (const CardBox &b : kVehicle) {
        // Boxes without an element ("FCarSign", "company", "updatetime") are left as the opener
        // set them. So is any box whose element the reply lacks.
        if (!b.element)
            continue;
        const XmlElement *el = info->child(QString::fromLatin1(b.element));
        if (!el)
            continue;
        QWidget *w = vehicleBoxes_.value(QString::fromLatin1(b.name).toLower());
        const QString v = el->text;
        bool ok = false;
        if (auto *c = qobject_cast<QComboBox *>(w)) {
            const QString element = QLatin1String(b.element);
            // The plate colour and the trade arrive as codes that are looked up in their code
            // lists. For example, traffi "020" is index 4 of Tfrmcarinfo::TradeCodes and selects
            // "道路货物运输". A code that is not listed is shown as raw text.
            if (element == QLatin1String("carcolor") || element == QLatin1String("traffi")) {
                const int i = (element == QLatin1String("carcolor") ? ColorCodes : Tfrmcarinfo::TradeCodes)
                                  .indexOf(v.trimmed());
                if (i >= 0)
                    c->setCurrentIndex(i);
                else
                    setBoxText(c, v);
            } else {
                // The other lists store the item index: jyqy "2" selects "县际". A non-number or an
                // index out of range leaves the box unchanged.
                const int i = v.trimmed().toInt(&ok);
                if (ok && i >= 0 && i < c->count())
                    c->setCurrentIndex(i);
            }
        } else if (auto *k = qobject_cast<QCheckBox *>(w)) {
            const int i = v.trimmed().toInt(&ok);
            if (ok)
                k->setChecked(i != 0);
        } else {
            setBoxText(w, v);
        }
    }
    bool ok = false;
    // The record's "fid", when numeric, takes precedence over the one from the waybill.
    const int fid = info->childText(u"fid").trimmed().toInt(&ok);
    if (ok)
        CarId = fid;
}

// Keys keep the case of the component names; the renderer's lookup lowers them itself. Check boxes
// give no memo. The vehicle names are inserted first, the waybill names after them.
QHash<QString, QString> Tfrmcarallinfo::ReportMemos(const QDate &today) const
{
    QHash<QString, QString> memos;
    memos.insert(QStringLiteral("curdate"), today.toString(QStringLiteral("yyyy年MM月dd日")));
    for (const QString &n : vehicleOrder_)
        if (!qobject_cast<QCheckBox *>(vehicleBoxes_.value(n.toLower())))
            memos.insert(n, text(n));
    for (const QString &n : waybillOrder_)
        memos.insert(n, text(n));
    return memos;
}

namespace {

const report::Template *cardTemplate()
{
    // Loaded once per process from the resource. A failed load is also kept, so every later call
    // returns nullptr.
    static const std::optional<report::Template> tpl = report::loadTemplate(QStringLiteral(":/reports/carallinfo.json"));
    return tpl ? &*tpl : nullptr;
}

// One row: the memo texts by name (the renderer asks without regard to case).
report::FunctionSource cardSource(const QHash<QString, QString> &memos)
{
    QHash<QString, QString> byName;
    for (auto it = memos.cbegin(); it != memos.cend(); ++it)
        byName.insert(it.key().toLower(), it.value());
    // The row argument is ignored. A name without a box gives an invalid QVariant.
    return report::FunctionSource(1, [byName](int, const QString &name) -> QVariant {
        const auto it = byName.constFind(name.toLower());
        return it == byName.cend() ? QVariant() : QVariant(*it);
    });
}

} // namespace

bool Tfrmcarallinfo::PrintReport(QPrinter *printer) const
{
    const report::Template *tpl = cardTemplate();
    // A template that is missing or broken means nothing is printed.
    if (!tpl)
        return false;
    const report::FunctionSource source = cardSource(ReportMemos(svc::now().date()));
    return report::Renderer(*tpl, source).print(printer);
}

void Tfrmcarallinfo::SpTBXItem1Click()
{
    const report::Template *tpl = cardTemplate();
    // Without a template the button does nothing.
    if (!tpl)
        return;
    // The boxes as they are now, also while the reader is still running.
    const report::FunctionSource source = cardSource(ReportMemos(svc::now().date()));
    report::Renderer renderer(*tpl, source);
    report::showPreview(this, renderer);
}
