/*
 * Edits one vehicle's electronic waybill in its own application-modal window. The constructor
 * builds named boxes and registers each under its lower-cased name in texts_, which text() and
 * setText() use to read and write them whatever their widget type. LoadCarStatus fetches the
 * waybill for CarId and fills boxes by matching reply field names against those keys.
 * BuildEnvelope turns the boxes back into a "U010" envelope, and SaveCarStatus posts it, then
 * keeps the waybill id and the "update" edit type from a successful answer. The two save actions
 * differ only in the EditType they set before saving.
 */
#include "records/editors/frmcarstatus.h"

#include "common/http.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"
#include "common/services.h"
#include "common/updateenvelope.h"
#include "records/editors/recordflow.h"
#include "widgets/windowplace.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimeEdit>
#include <QToolBar>
#include <QVBoxLayout>

// A QPointer, so it becomes null by itself once the window, deleted on close, is destroyed.
QPointer<Tfrmcarstatus> frmcarstatus;

namespace waybill {

// Built once on first call; these are the choices of the goods-class combo box, which stays
// editable so other text may be typed.
const QStringList &GoodsClasses()
{
    static const QStringList classes = {
        "有整体爆炸危险的物质和物品", "有进射危险，但无整体爆炸的物质和物品",
        "有燃烧危险并有局部爆炸危险或局部迸射危险或这两种危险都有，但无整体爆炸危险的物质和物品",
        "不呈现重大危险的物质和物品", "有整体爆炸危险的非常不敏感物质", "无整体爆炸危险的极端不敏感物品",
        "易燃气体", "非易燃无毒气体", "毒性气体", "易燃液体", "易燃固体", "易于自燃的物质",
        "遇水放出易燃气体的物质", "氧化性物质", "有机过氧化物", "毒物质和感染性物质", "感染性物质",
        "放射性物质", "腐蚀性物质", "杂项危险物质和物品"};
    return classes;
}

// The boxes BuildEnvelope posts, each under its lower-cased name; every name here, lower-cased, is
// a key of texts_, so each one reads a real box.
const QStringList &TextControls()
{
    static const QStringList names = {"FCarSign", "company", "FDriverName", "FDriverCode", "FDriverTel",
                                      "FSupercargo", "FGoods", "FChannel", "FStartAddress", "FViaAddress",
                                      "FEndAddress", "FInputMan", "FRemark", "FgoodsType", "count", "Edit1",
                                      "FSupercargotel"};
    return names;
}

} // namespace waybill

namespace {

// Screen order: component name, label, read-only, filtered.
const struct { const char *name; const char *label; bool readOnly; bool filtered; } kBoxes[] = {
    {"FCarSign", "车    牌：", true, false},        {"company", "所属单位：", true, false},
    {"FGoods", "货物名称：", false, true},          {"FChannel", "线路名称：", false, true},
    {"count", "本月路单次数：", true, false},       {"FDriverName", "驾 驶 员：", false, true},
    {"FDriverCode", "驾驶证号：", false, true},     {"FDriverTel", "驾驶员电话：", false, true},
    {"FStartAddress", "出发地点：", false, true},   {"FViaAddress", "途经地点：", false, true},
    {"FEndAddress", "目 的 地：", false, true},     {"FInputMan", "录 入 人：", false, true},
    {"FSupercargo", "押 运 员：", false, true},     {"FSupercargotel", "押运员电话：", false, true},
    {"Edit1", "当前车辆位置：", true, false},
};

} // namespace

Tfrmcarstatus::Tfrmcarstatus(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmcarstatus"));
    setWindowTitle(QStringLiteral("车辆电子路单"));
    // With WA_DeleteOnClose, closing frees the window, so a save still running must reach it only
    // through a guard (see SaveCarStatus).
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);

    auto *outer = new QVBoxLayout(this);
    toolbar = new QToolBar(this);
    tbxtm1 = toolbar->addAction(QStringLiteral("修改保存"));
    tbxtm1->setObjectName(QStringLiteral("tbxtm1"));
    TBXItem1 = toolbar->addAction(QStringLiteral("添加保存"));
    TBXItem1->setObjectName(QStringLiteral("TBXItem1"));
    tbxtm7 = toolbar->addAction(QStringLiteral("退出"));
    tbxtm7->setObjectName(QStringLiteral("tbxtm7"));
    outer->addWidget(toolbar);
    connect(tbxtm1, &QAction::triggered, this, &Tfrmcarstatus::tbxtm1Click);
    connect(TBXItem1, &QAction::triggered, this, &Tfrmcarstatus::TBXItem1Click);
    connect(tbxtm7, &QAction::triggered, this, &QWidget::close);
    records::CloseOnEscape(this);

    auto *grid = new QGridLayout;
    outer->addLayout(grid);
    int slot = 0;
    // Lays boxes two to a row: an ordinary box fills slot s at row s/2, column (s%2)*2. A wide box
    // starts on a fresh row and spans three columns, e.g. Edit1 comes at slot 14, so row 7, column
    // 0, and slot jumps to 16; a wide box reached at odd slot 3 would first move to slot 4.
    auto place = [&](const QString &label, QWidget *box, bool wide = false) {
        if (wide && slot % 2)
            ++slot;
        const int row = slot / 2, col = (slot % 2) * 2;
        grid->addWidget(new QLabel(label, this), row, col);
        grid->addWidget(box, row, col + 1, 1, wide ? 3 : 1);
        slot += wide ? 2 : 1;
    };
    for (const auto &b : kBoxes) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(b.name));
        e->setReadOnly(b.readOnly);
        if (b.filtered)
            records::FilterText(e);
        // Keys are lower-cased so lookups and reply fields match whatever their case.
        texts_.insert(QString::fromLatin1(b.name).toLower(), e);
        place(QString::fromUtf8(b.label), e, QLatin1String(b.name) == QLatin1String("Edit1"));
    }
    // Shown until a load brings the real count.
    setText(QStringLiteral("count"), QStringLiteral("0"));

    const QDateTime now = svc::now();
    // Builds one row holding a date picker and a time picker, both starting at the same moment,
    // and hands both back through the references so the members get set.
    auto dateTime = [&](QDateEdit *&d, const char *dateName, QTimeEdit *&t, const char *timeName,
                        const QString &label) {
        auto *row = new QWidget(this);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        d = new QDateEdit(now.date(), row);
        d->setObjectName(QLatin1String(dateName));
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        t = new QTimeEdit(now.time(), row);
        t->setObjectName(QLatin1String(timeName));
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        h->addWidget(d);
        h->addWidget(t);
        place(label, row);
    };
    dateTime(FStartTime, "FStartTime", dtp2, "dtp2", QStringLiteral("发车时间："));
    dateTime(FEndTime, "FEndTime", dtp4, "dtp4", QStringLiteral("到达时间："));
    // Hidden but still loaded and posted, so the waybill's date goes back to the server unchanged.
    fdate = new QDateEdit(now.date(), this);
    fdate->setObjectName(QStringLiteral("fdate"));
    fdate->hide();

    auto *goods = new QComboBox(this);
    goods->setObjectName(QStringLiteral("FgoodsType"));
    goods->setEditable(true);
    goods->addItems(waybill::GoodsClasses());
    // Starts with no class selected, so the box is blank until one is chosen or loaded.
    goods->setCurrentIndex(-1);
    texts_.insert(QStringLiteral("fgoodstype"), goods);
    place(QStringLiteral("危货种类："), goods, true);

    auto *remark = new QPlainTextEdit(this);
    remark->setObjectName(QStringLiteral("FRemark"));
    remark->setFixedHeight(80);
    texts_.insert(QStringLiteral("fremark"), remark);
    place(QStringLiteral("应急救援措施："), remark, true);
    resize(680, 520);
    PlaceOnFirstShow(this, TPlace::ScreenCentre);
}

QString Tfrmcarstatus::text(const QString &name) const
{
    // Unknown names find no box and give an empty string; setText likewise does nothing for them.
    QWidget *box = texts_.value(name.toLower());
    if (auto *e = qobject_cast<QLineEdit *>(box))
        return e->text();
    if (auto *m = qobject_cast<QPlainTextEdit *>(box))
        return m->toPlainText();
    if (auto *c = qobject_cast<QComboBox *>(box))
        return c->currentText();
    return {};
}

void Tfrmcarstatus::setText(const QString &name, const QString &value)
{
    QWidget *box = texts_.value(name.toLower());
    if (auto *e = qobject_cast<QLineEdit *>(box))
        e->setText(value);
    else if (auto *m = qobject_cast<QPlainTextEdit *>(box))
        m->setPlainText(value);
    else if (auto *c = qobject_cast<QComboBox *>(box))
        c->setEditText(value);
}

void Tfrmcarstatus::LoadCarStatus()
{
    // Each load bumps the counter, so an answer from an older load sees a different number and is
    // dropped without emitting loaded().
    const int generation = ++loadGeneration_;
    HttpGetResultAsync(records::QueryUrl(query::Q010Waybill, {QString::number(CarId)}), this,
                       [this, generation](const HttpResult &r) {
        if (generation != loadGeneration_)
            return;
        if (!r.ok) {
            svc::error(this, r.error);
            emit loaded();
            return;
        }
        const QueryReply reply = QueryReply::Parse(r.body);
        // A failed status or a reply with no "carstatus" list leaves the form as it is, but
        // loaded() is still emitted.
        const XmlElement *list = reply.status() == QueryReply::Status::Ok ? reply.list(u"carstatus") : nullptr;
        if (list) {
            for (const XmlElement &item : list->children) {
                if (item.name != QLatin1String("item"))
                    continue;
                for (const XmlElement &f : item.children) {
                    const QString name = f.name.toLower();
                    // A field that is not a full timestamp still gives a date from its first ten
                    // characters, which is all "fdate" needs.
                    const QDateTime t = QDateTime::fromString(f.text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                    const QDate d = t.isValid() ? t.date()
                                                : QDate::fromString(f.text.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
                    if (name == QLatin1String("fid")) {
                        bool ok = false;
                        const int id = f.text.trimmed().toInt(&ok);
                        if (ok)
                            WaybillId = id;
                    } else if (name == QLatin1String("fstarttime")) {
                        // An unreadable time leaves both pickers at their previous values rather
                        // than clearing them.
                        if (t.isValid()) {
                            FStartTime->setDate(t.date());
                            dtp2->setTime(t.time());
                        }
                    } else if (name == QLatin1String("fendtime")) {
                        if (t.isValid()) {
                            FEndTime->setDate(t.date());
                            dtp4->setTime(t.time());
                        }
                    } else if (name == QLatin1String("fdate")) {
                        if (d.isValid())
                            fdate->setDate(d);
                    } else if (texts_.contains(name)) {
                        setText(name, f.text);
                    }
                }
            }
        }
        emit loaded();
    });
}

QString Tfrmcarstatus::BuildEnvelope() const
{
    UpdateEnvelope env(QStringLiteral("U010"));
    // The id is sent only once a load or a save has supplied one.
    if (WaybillId > 0)
        env.field(QStringLiteral("fid"), WaybillId);
    env.field(QStringLiteral("edittype"), EditType);
    env.field(QStringLiteral("fcarinfoid"), CarId);
    for (const QString &name : waybill::TextControls())
        env.field(name.toLower(), text(name));
    // Joins date and time as "yyyy-MM-dd HH:mm:ss", the same format LoadCarStatus parses.
    auto stamp = [](const QDateEdit *d, const QTimeEdit *t) {
        return d->date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
            + t->time().toString(QStringLiteral("HH:mm:ss"));
    };
    env.field(QStringLiteral("fstarttime"), stamp(FStartTime, dtp2));
    env.field(QStringLiteral("fendtime"), stamp(FEndTime, dtp4));
    env.field(QStringLiteral("fdate"), fdate->date().toString(QStringLiteral("yyyy-MM-dd")));
    return env.text();
}

void Tfrmcarstatus::SaveCarStatus(std::function<void(bool)> done)
{
    // A save asked for while one is running is dropped, and its done callback is never called.
    if (busy_)
        return;
    busy_ = true;
    records::SaveRequest req;
    req.form = UpdataForm::Wrmo;
    req.body = BuildEnvelope();
    const QString plate = text(QStringLiteral("FCarSign")).trimmed();
    // Names the record in messages by its plate, or generically when the plate box is empty.
    req.record = plate.isEmpty() ? QStringLiteral("电子路单") : QStringLiteral("车辆“%1”的电子路单").arg(plate);
    // The answer may come after the window has closed: it then tells its
    // outcome over the main window, and touches the window only through the
    // guard.
    QPointer<Tfrmcarstatus> self(this);
    records::PostRecord(this, req, [self, done, record = req.record](records::SaveOutcome outcome,
                                                                     const UpdateReply &reply) {
        const bool saved = outcome == records::SaveOutcome::Saved;
        // Runs before the guard check, so the success message still appears, over the window's
        // prompt parent, after the window has closed.
        if (saved)
            records::Tell(records::PromptParent(self), records::Named(self, record, QStringLiteral("信息保存成功")));
        if (!self)
            return;
        // Cleared on every outcome so the next save can run.
        self->busy_ = false;
        if (saved) {
            bool ok = false;
            // Keeps the server's id so later envelopes carry fid, and switches to "update" for
            // saves that do not set EditType themselves.
            const int id = reply.fid.trimmed().toInt(&ok);
            if (ok)
                self->WaybillId = id;
            self->EditType = QStringLiteral("update");
        }
        if (done)
            done(saved);
        emit self->saveFinished(saved);
    });
}

void Tfrmcarstatus::tbxtm1Click()
{
    // The edit type is set before saving because BuildEnvelope posts it as it stands.
    EditType = QStringLiteral("update");
    SaveCarStatus();
}

void Tfrmcarstatus::TBXItem1Click()
{
    EditType = QStringLiteral("insert");
    SaveCarStatus();
}
