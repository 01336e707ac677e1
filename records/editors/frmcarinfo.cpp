/*
 * Editor for one vehicle record, driven entirely by the kFields table. The constructor creates one
 * widget per entry and keeps it in boxes_ under its element name. fillFromReply loads a "Q004"
 * CarInfo reply into the boxes according to each kind. BuildEnvelope writes the boxes into a
 * "U002" envelope in table order. That text is both the save body and the snapshot that
 * records::MarkSaved keeps, which the close checks compare against. Saving goes through
 * records::PostEditorSave, with steps that update this window and the main window's rows; deleting
 * posts "U005". CarId, OldTerminalId, unbound_ and busy_ tie loads, saves and deletes to the
 * vehicle they started for, and loadGeneration_ lets only the newest load fill the form.
 */
#include "records/editors/frmcarinfo.h"

#include "common/globals.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"
#include "common/services.h"
#include "common/updateenvelope.h"
#include "records/editors/recordflow.h"
#include "widgets/closequestion.h"
#include "widgets/windowplace.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>

// Null once the editor, which deletes itself on close, has been freed.
QPointer<Tfrmcarinfo> frmcarinfo;

namespace {

// A field's kind chooses its widget, its typing filter, how a reply value is loaded into it and
// how its value is written back.
enum class Kind { Text, Digits, Free, Memo, TextList, IndexList, CodeList, Company, Check, Date };

struct Field {
    const char *element;
    const char *object;
    const char *label;
    Kind kind;
    int maxLength; // 0: unlimited
    // A hidden field is created and registered like any other, so it is still loaded and saved; it
    // simply is not laid out.
    bool hidden;
};

// In the order of the upload. The boxes of "engineno" and "frameno" are
// labelled after what they hold.
const Field kFields[] = {
    {"pid", "carksq1", "车辆所属单位：", Kind::Company, 0, false},
    {"carno", "edt1", "车牌号：", Kind::Text, 20, false},
    {"sim", "edt2", "SIM卡号：", Kind::Digits, 20, false},
    {"gpsno", "edt3", "终端SIM号：", Kind::Digits, 11, false},
    {"manname", "edt4", "车主：", Kind::Text, 20, false},
    {"mantel", "edt5", "车主电话：", Kind::Text, 20, false},
    {"drivername", "edt6", "司机：", Kind::Text, 20, false},
    {"drivertel", "edt7", "司机电话：", Kind::Text, 20, false},
    {"engineno", "edt8", "发动机号：", Kind::Text, 30, false},
    {"frameno", "edt9", "车架号：", Kind::Text, 30, false},
    {"cartype", "edt12", "车型：", Kind::Text, 20, false},
    {"qpsd", "edt11", "查车密码：", Kind::Text, 20, true},
    {"carsort", "ComboBox3", "经营类别：", Kind::TextList, 0, false},
    {"bxlx", "ComboBox2", "班线类型：", Kind::IndexList, 0, false},
    {"yszh", "Edit1", "运输证号：", Kind::Text, 30, false},
    {"xkzh", "Edit2", "许可证号：", Kind::Text, 30, false},
    {"jyqy", "ComboBox1", "经营区域：", Kind::IndexList, 0, false},
    {"cjd", "Edit4", "车籍地：", Kind::Text, 30, false},
    {"zcrs", "Edit5", "准乘人数：", Kind::Text, 30, false},
    {"fsupercargo", "edt10", "押运员：", Kind::Free, 0, false},
    {"fsupercargotel", "edt13", "押运员电话：", Kind::Free, 0, false},
    {"f3gno", "edt14", "视频编号：", Kind::Free, 0, false},
    {"carcolor", "carksq2", "车牌颜色：", Kind::CodeList, 0, false},
    {"traffi", "carksq3", "所属行业：", Kind::CodeList, 0, false},
    {"video", "carksq4", "安装摄像头：", Kind::IndexList, 0, false},
    {"voice", "chk1", "是否安装语音播报", Kind::Check, 0, true},
    {"remark", "mmo1", "备注：", Kind::Memo, 120, false},
    {"xl", "SpinEdit1", "运营线路：", Kind::Text, 30, false},
    {"az", "SpinEdit2", "安装人：", Kind::Text, 0, true},
    {"hddw", "Edit6", "核定吨位：", Kind::Text, 30, false},
    {"fbjptid", "edtfbjptid", "对接到上级平台参数：", Kind::Free, 0, false},
    {"insertdate", "dtp1", "安装日期：", Kind::Date, 0, false},
    {"simdate", "dtp2", "缴费日期：", Kind::Date, 0, false},
};

// The vehicle's id after a save: the reply's "fid", else the one posted.
int savedId(const UpdateReply &reply, int posted)
{
    bool ok = false;
    const int fid = reply.fid.trimmed().toInt(&ok);
    // A blank or non-numeric "fid" in the reply falls back to the id that was posted. For example,
    // " 57 " gives 57, while "" gives `posted`.
    return ok && !reply.fid.trimmed().isEmpty() ? fid : posted;
}

// The order is significant. IndexList boxes save their index, so index 0 of "ComboBox1" and
// "ComboBox2" is the blank entry. The "carksq2" and "carksq3" items run parallel to ColorCodes (9
// to 9) and TradeCodes (11 to 11).
QStringList itemsOf(const QString &object)
{
    if (object == QLatin1String("ComboBox1"))
        return {QString(), "县内", "县际", "市际", "省际", "国际"};
    if (object == QLatin1String("ComboBox2"))
        return {QString(), "一类客运班线", "二类客运班线", "三类客运班线", "四类客运班线"};
    if (object == QLatin1String("ComboBox3"))
        return {QString(), "省际客运", "市际客运", "农村客运", "旅游包车", "出租车", "公交车", "普货", "危货"};
    if (object == QLatin1String("carksq4"))
        return {"无", "1路", "2路", "3路", "4路"};
    if (object == QLatin1String("carksq2"))
        return {"蓝色", "黄色", "黑色", "白色", "农黄色", "农绿色", "黄绿色", "渐变绿", "其他"};
    if (object == QLatin1String("carksq3"))
        return {"道路旅客运输", "班车客运", "包车客运", "定线旅游", "道路货物运输", "道路普通货物运输",
                "货物专用运输", "大型物件运输", "道路危险货物运输", "营运性危险货物运输", "非经营性危险货物运输"};
    return {};
}

const QStringList &codesOf(const QString &object)
{
    // Any object other than "carksq2" gets TradeCodes; the only CodeList boxes are "carksq2" and
    // "carksq3".
    return object == QLatin1String("carksq2") ? Tfrmcarinfo::ColorCodes : Tfrmcarinfo::TradeCodes;
}

} // namespace

// Parallel to the "carksq2" items: choosing "农黄色" (index 4) saves "91", and a reply of "91"
// selects it again.
const QStringList Tfrmcarinfo::ColorCodes = {"1", "2", "3", "4", "91", "92", "93", "94", "9"};
const QStringList Tfrmcarinfo::TradeCodes = {"010", "011", "012", "013", "020", "021",
                                             "022", "023", "030", "031", "032"};

const QStringList &Tfrmcarinfo::ElementOrder()
{
    // "fid" followed by every element in upload order, hidden ones included; built once on first
    // use.
    static const QStringList order = [] {
        QStringList o{QStringLiteral("fid")};
        for (const Field &f : kFields)
            o << QLatin1String(f.element);
        return o;
    }();
    return order;
}

Tfrmcarinfo::Tfrmcarinfo(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmcarinfo"));
    setWindowTitle(QStringLiteral("车辆信息编辑"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto *outer = new QVBoxLayout(this);
    toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    // Each action gets an object name, so it can be found by name like the boxes are.
    auto addAction = [this](const char *name, const QString &text) {
        QAction *a = toolbar->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    tbxtm1 = addAction("tbxtm1", QStringLiteral("保存"));
    tbxtm2 = addAction("tbxtm2", QStringLiteral("保存并关闭"));
    tbxtm3 = addAction("tbxtm3", QStringLiteral("保存并新增"));
    tbxtm6 = addAction("tbxtm6", QStringLiteral("删除"));
    tbxtm7 = addAction("tbxtm7", QStringLiteral("退出"));
    outer->addWidget(toolbar);
    connect(tbxtm1, &QAction::triggered, this, &Tfrmcarinfo::tbxtm1Click);
    connect(tbxtm2, &QAction::triggered, this, &Tfrmcarinfo::tbxtm2Click);
    connect(tbxtm3, &QAction::triggered, this, &Tfrmcarinfo::tbxtm3Click);
    connect(tbxtm6, &QAction::triggered, this, &Tfrmcarinfo::tbxtm6Click);
    connect(tbxtm7, &QAction::triggered, this, &QWidget::close);
    auto *save = new QShortcut(QKeySequence(QStringLiteral("Ctrl+S")), this);
    // Ctrl+S means save and close, the same as "保存并关闭".
    connect(save, &QShortcut::activated, this, &Tfrmcarinfo::tbxtm2Click);
    records::CloseOnEscape(this);
    // Asked also when windows are closed together (a switch of user, quitting).
    SetCloseQuestion(this, [this] {
        // The closing check receives the current envelope. No question is needed when the window
        // is closing after a delete or can only view.
        return records::MayCloseEditor(this, closingFreely_ || !mayChange(), BuildEnvelope());
    });

    auto *grid = new QGridLayout;
    outer->addLayout(grid);
    int slot = 0;
    for (const Field &f : kFields) {
        const QString object = QLatin1String(f.object);
        QWidget *box = nullptr;
        switch (f.kind) {
        case Kind::Text:
        case Kind::Digits:
        case Kind::Free: {
            auto *e = new QLineEdit(this);
            // The filters and limits hold for typing only: a loaded value
            // is shown, and saved back, as the server gave it.
            if (f.kind == Kind::Text)
                records::FilterText(e, f.maxLength);
            else if (f.kind == Kind::Digits)
                records::FilterDigits(e, f.maxLength);
            else if (f.maxLength > 0)
                records::LimitLength(e, f.maxLength);
            box = e;
            break;
        }
        case Kind::Memo: {
            auto *m = new QPlainTextEdit(this);
            m->setFixedHeight(60);
            records::FilterMemo(m, f.maxLength);
            box = m;
            break;
        }
        case Kind::Company:
        case Kind::TextList:
        case Kind::CodeList:
        case Kind::IndexList: {
            auto *c = new QComboBox(this);
            // Only IndexList boxes are fixed lists, because only their index is saved. The others
            // accept typed text: a company name, an unlisted code, or a free category.
            c->setEditable(f.kind != Kind::IndexList);
            // Text typed and confirmed with Enter stays text of the box: it
            // never becomes an item without a code or company id.
            c->setInsertPolicy(QComboBox::NoInsert);
            // The company box gets no items here; FillCompanyBox adds them below, with their ids
            // in CompanyIds.
            c->addItems(itemsOf(object));
            c->setCurrentIndex(-1);
            box = c;
            break;
        }
        case Kind::Check:
            box = new QCheckBox(QString::fromUtf8(f.label), this);
            break;
        case Kind::Date: {
            auto *d = new QDateEdit(this);
            d->setCalendarPopup(true);
            d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
            box = d;
            break;
        }
        }
        box->setObjectName(object);
        // Keyed by element name, which is what fillFromReply, textOf and BuildEnvelope use to look
        // boxes up.
        boxes_.insert(QLatin1String(f.element), box);
        QLabel *label = f.kind == Kind::Check ? nullptr : new QLabel(QString::fromUtf8(f.label), this);
        // Hidden boxes use no slot, so the visible fields close up around them.
        if (f.hidden) {
            box->hide();
            if (label)
                label->hide();
            continue;
        }
        const int row = slot / 2;
        const int col = (slot % 2) * 2;
        if (f.kind == Kind::Memo) {
            // The memo is placed at row 20 or below, under every paired row, and takes no slot.
            // When it is reached at slot 25, it lands on row 33, while the next field takes slot
            // 25 (row 12, column 2).
            const int memoRow = (slot + 1) / 2 + 20;
            grid->addWidget(label, memoRow, 0);
            grid->addWidget(box, memoRow, 1, 1, 3);
            continue;
        }
        if (label)
            grid->addWidget(label, row, col);
        grid->addWidget(box, row, col + 1);
        ++slot;
    }

    // The company list comes from the host when it provides one. Without it, the company box stays
    // empty and companyIndexOf finds nothing.
    if (const auto *companies = &records::host().companies; *companies)
        records::FillCompanyBox(qobject_cast<QComboBox *>(boxOf(QStringLiteral("pid"))), CompanyIds, (*companies)());
    // A company name typed and confirmed selects that company.
    if (auto *company = qobject_cast<QComboBox *>(boxOf(QStringLiteral("pid"))); company && company->lineEdit())
        connect(company->lineEdit(), &QLineEdit::returnPressed, this, [this, company] {
            // Resolves the typed name to an item. Nothing changes when the name matches no item or
            // the same item is already current.
            const int i = companyIndexOf(company);
            if (i >= 0 && i != company->currentIndex())
                company->setCurrentIndex(i);
        });
    // What became of a record asked for while a save or delete ran.
    pendingNote = new QLabel(this);
    pendingNote->setObjectName(QStringLiteral("pendingNote"));
    pendingNote->hide();
    outer->addWidget(pendingNote);
    // setEditable must run before ClearForm and MarkSaved. The empty form then becomes the saved
    // state, so a window that is never touched closes without a question.
    setEditable(true);
    ClearForm();
    records::MarkSaved(this, BuildEnvelope());
    resize(720, 560);
    PlaceOnFirstShow(this, TPlace::OverOwner);
}

QLineEdit *Tfrmcarinfo::edit(const char *objectName) const
{
    // Finds a line edit among the window's children by its object name.
    return findChild<QLineEdit *>(QLatin1String(objectName));
}

void Tfrmcarinfo::setEditable(bool editable)
{
    editable_ = editable;
    const bool may = mayChange();
    // A view-only window hides the tool bar and disables every action except "退出"; Ctrl+S is also
    // refused by saveThen.
    toolbar->setVisible(may);
    for (QAction *a : {tbxtm1, tbxtm2, tbxtm3, tbxtm6})
        a->setEnabled(may);
    records::ShowReadOnly(this, QStringLiteral("车辆信息编辑"), !may);
}

void Tfrmcarinfo::closeEvent(QCloseEvent *event)
{
    // A view only holds nothing to lose; a deleted vehicle nothing to keep.
    if (records::AcceptEditorClose(this, event, closingFreely_ || !mayChange(), BuildEnvelope()))
        QWidget::closeEvent(event);
}

void Tfrmcarinfo::showPending(const QString &text)
{
    // Empty text hides the note.
    pendingNote->setText(text);
    pendingNote->setVisible(!text.isEmpty());
}

void Tfrmcarinfo::ClearForm()
{
    // Date boxes are reset to today rather than left empty, so a new record saves today's date
    // unless it is changed.
    const QDate today = svc::now().date();
    for (const Field &f : kFields) {
        QWidget *box = boxes_.value(QLatin1String(f.element));
        if (auto *e = qobject_cast<QLineEdit *>(box))
            e->clear();
        else if (auto *m = qobject_cast<QPlainTextEdit *>(box))
            m->clear();
        else if (auto *c = qobject_cast<QComboBox *>(box)) {
            c->setCurrentIndex(-1);
            if (c->isEditable())
                c->setEditText(QString());
        } else if (auto *k = qobject_cast<QCheckBox *>(box))
            k->setChecked(false);
        else if (auto *d = qobject_cast<QDateEdit *>(box))
            d->setDate(today);
    }
    // CarId -1 means a new record; BuildEnvelope then writes no "fid".
    CarId = -1;
    OldTerminalId.clear();
    unbound_ = false;
}

bool Tfrmcarinfo::mayChange() const
{
    // Changes need both an editable window and a user level of 1.
    return editable_ && g::UserLevel == 1;
}

// The current item wins when its trimmed text equals the trimmed edit text. Otherwise the first
// item with that text is used, so a name typed after a choice resolves to the company typed. An
// empty text gives -1.
int Tfrmcarinfo::companyIndexOf(const QComboBox *company) const
{
    const QString typed = company->currentText().trimmed();
    const int i = company->currentIndex();
    if (i >= 0 && company->itemText(i).trimmed() == typed)
        return i;
    if (typed.isEmpty())
        return -1;
    for (int k = 0; k < company->count(); ++k)
        if (company->itemText(k).trimmed() == typed)
            return k;
    return -1;
}

void Tfrmcarinfo::LoadCarInfo(const QString &id)
{
    // While a save or delete is running, the request waits and is retried from AfterPosts. If the
    // post fails, the second callback reports that the vehicle was not opened.
    if (records::Posting(this)) {
        // A save or delete of the vehicle shown is waiting for its answer,
        // which belongs to that vehicle: it is handled first. When a save
        // fails the operator corrects the form, and this vehicle is not
        // opened; a delete leaves nothing to correct.
        showPending(records::Deleting(this) ? QStringLiteral("正在删除，完成后打开……")
                                            : QStringLiteral("正在保存，完成后打开……"));
        records::AfterPosts(
            this, [this, id] { LoadCarInfo(id); },
            [this] { showPending(QStringLiteral("保存没有完成，所选车辆没有打开")); });
        return;
    }
    showPending({});
    // A window reused for another vehicle must never show or save the
    // previous vehicle's values; until the load has answered with the
    // record the form is bound to no vehicle and cannot be saved.
    ClearForm();
    // With unbound_ set, SaveCarInfo and tbxtm6Click both refuse until a usable reply has filled
    // the form.
    unbound_ = true;
    records::MarkSaved(this, BuildEnvelope());
    // Each call takes a new number, and a reply whose number is no longer current is dropped. If
    // two vehicles are opened quickly and the first reply arrives last, it cannot overwrite the
    // second.
    const int generation = ++loadGeneration_;
    records::LoadXml(this, records::QueryUrl(query::Q004, {id}), [this, id, generation](const QueryReply &reply) {
        if (generation != loadGeneration_)
            return;
        // A reply that cannot be used leaves unbound_ set and the form empty, but it still becomes
        // the saved state below.
        if (records::LoadReplyUsable(this, reply) && fillFromReply(reply)) {
            unbound_ = false;
            bool ok = false;
            const int n = id.trimmed().toInt(&ok);
            // The reply's "fid" is used when it gives one. Otherwise the requested id counts if it
            // is a positive number.
            if (CarId <= 0 && ok && n > 0)
                CarId = n;
        }
        // Taken after filling, so the loaded values do not count as unsaved changes.
        records::MarkSaved(this, BuildEnvelope());
        emit loaded();
    });
}

bool Tfrmcarinfo::fillFromReply(const QueryReply &reply)
{
    // Without a "CarInfo" list nothing is filled and the load counts as failed. Elements missing
    // from the reply leave their boxes as ClearForm set them.
    const XmlElement *info = reply.list(u"CarInfo");
    if (!info)
        return false;
    for (const Field &f : kFields) {
        const XmlElement *el = info->child(QString::fromLatin1(f.element));
        if (!el)
            continue;
        const QString v = el->text;
        QWidget *box = boxes_.value(QLatin1String(f.element));
        bool ok = false;
        // Each cast matches the widget that the constructor creates for that kind.
        switch (f.kind) {
        case Kind::Text:
        case Kind::Digits:
        case Kind::Free:
            static_cast<QLineEdit *>(box)->setText(v);
            // The loaded terminal is remembered apart from the box. Save and delete then reach the
            // rows kept under it even after the operator retypes the terminal.
            if (QLatin1String(f.element) == QLatin1String("gpsno"))
                OldTerminalId = v;
            break;
        case Kind::Memo:
            records::FillMemo(static_cast<QPlainTextEdit *>(box), v);
            break;
        case Kind::TextList:
            static_cast<QComboBox *>(box)->setEditText(v);
            break;
        case Kind::IndexList: {
            auto *c = static_cast<QComboBox *>(box);
            const int i = v.trimmed().toInt(&ok);
            if (ok && i >= 0 && i < c->count())
                c->setCurrentIndex(i);
            break;
        }
        case Kind::CodeList: {
            auto *c = static_cast<QComboBox *>(box);
            // A code that is not listed clears the selection and shows the raw code as text, which
            // BuildEnvelope saves back unchanged.
            const int i = codesOf(QLatin1String(f.object)).indexOf(v.trimmed());
            if (i >= 0) {
                c->setCurrentIndex(i);
            } else {
                c->setCurrentIndex(-1);
                c->setEditText(v);
            }
            break;
        }
        case Kind::Company: {
            // The reply gives the company id. An id not in CompanyIds leaves the box as it was.
            const int i = CompanyIds.indexOf(v.trimmed());
            if (i >= 0)
                static_cast<QComboBox *>(box)->setCurrentIndex(i);
            break;
        }
        case Kind::Check: {
            const int i = v.trimmed().toInt(&ok);
            if (ok)
                static_cast<QCheckBox *>(box)->setChecked(i != 0);
            break;
        }
        case Kind::Date: {
            // Only the leading "yyyy-MM-dd" part is read, so any time that follows is dropped; an
            // invalid date keeps the box's date.
            const QDate d = QDate::fromString(v.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
            if (d.isValid())
                static_cast<QDateEdit *>(box)->setDate(d);
            break;
        }
        }
    }
    bool ok = false;
    const int fid = info->childText(u"fid").trimmed().toInt(&ok);
    if (ok)
        CarId = fid;
    return true;
}

QString Tfrmcarinfo::textOf(const QString &element) const
{
    // Only line edits and memos give text; every other box, and an unknown element, gives "".
    QWidget *box = boxes_.value(element);
    if (auto *e = qobject_cast<QLineEdit *>(box))
        return e->text();
    if (auto *m = qobject_cast<QPlainTextEdit *>(box))
        return m->toPlainText();
    return {};
}

QString Tfrmcarinfo::BuildEnvelope() const
{
    UpdateEnvelope env(QStringLiteral("U002"));
    // A new record (CarId -1 or 0) is posted without a "fid".
    if (CarId > 0)
        env.field(QStringLiteral("fid"), CarId);
    for (const Field &f : kFields) {
        const QString name = QLatin1String(f.element);
        QWidget *box = boxes_.value(name);
        switch (f.kind) {
        case Kind::Text:
        case Kind::Digits:
        case Kind::Free:
        case Kind::Memo:
            env.field(name, textOf(name));
            break;
        case Kind::TextList:
            env.field(name, static_cast<QComboBox *>(box)->currentText());
            break;
        case Kind::IndexList:
            // Posts -1 when nothing is chosen.
            env.field(name, static_cast<QComboBox *>(box)->currentIndex());
            break;
        case Kind::CodeList: {
            auto *c = static_cast<QComboBox *>(box);
            const int i = c->currentIndex();
            // An item that is chosen and still shown as is saves its code; typed text saves as
            // typed, trimmed. For example, choosing "黄色" posts "2", while typing "5" posts "5". An
            // empty result leaves the element out entirely.
            const QString code = i >= 0 && c->itemText(i) == c->currentText()
                ? codesOf(QLatin1String(f.object)).value(i)
                : c->currentText().trimmed();
            if (!code.isEmpty())
                env.field(name, code);
            break;
        }
        case Kind::Company: {
            const int i = companyIndexOf(static_cast<QComboBox *>(box));
            // A company name that matches no item posts an empty id.
            env.field(name, i >= 0 ? CompanyIds.value(i) : QString());
            break;
        }
        case Kind::Check:
            env.field(name, static_cast<QCheckBox *>(box)->isChecked() ? 1 : 0);
            break;
        case Kind::Date:
            env.field(name, static_cast<QDateEdit *>(box)->date().toString(QStringLiteral("yyyy-MM-dd")));
            break;
        }
    }
    return env.text();
}

// The fields the main window keeps for the vehicle's row; the session step hands them to
// updateCarRecord.
RVehicleRecordFields Tfrmcarinfo::RecordFields() const
{
    // As a login's vehicle line gives them: the SIM number as it is, the
    // other texts trimmed.
    RVehicleRecordFields f;
    f.SimNo = textOf(QStringLiteral("sim"));
    f.OwnerName = textOf(QStringLiteral("manname")).trimmed();
    f.OwnerPhone = textOf(QStringLiteral("mantel")).trimmed();
    f.DriverInfo = textOf(QStringLiteral("drivername")).trimmed();
    f.RouteName = textOf(QStringLiteral("xl")).trimmed();
    f.VideoNo = textOf(QStringLiteral("f3gno")).trimmed();
    f.InstallDate =
        static_cast<QDateEdit *>(boxOf(QStringLiteral("insertdate")))->date().toString(QStringLiteral("yyyy-MM-dd"));
    f.Remark = textOf(QStringLiteral("remark")).trimmed();
    return f;
}

void Tfrmcarinfo::SaveCarInfo(std::function<void(bool)> done)
{
    // `goOn`: saved, or refused and the operator chose not to correct it.
    auto finish = [this, done](bool saved, bool goOn) {
        busy_ = false;
        if (done)
            done(goOn);
        emit saveFinished(saved);
    };
    // While a save is running, a second call returns without calling `done` or emitting
    // saveFinished.
    if (busy_)
        return;
    // A form whose load did not succeed holds no vehicle, so saving it could create or overwrite
    // the wrong record.
    if (unbound_) {
        records::Tell(this, QStringLiteral("车辆信息没有读取成功，不能保存"));
        finish(false, false);
        return;
    }
    const struct { const char *element; const char *message; } required[] = {
        {"carno", "车牌号不能为空"}, {"sim", "卡号不能为空"}, {"gpsno", "终端号不能为空"}};
    // The first empty required field, checked in this order, is reported and gets the focus.
    for (const auto &r : required) {
        if (textOf(QLatin1String(r.element)).trimmed().isEmpty()) {
            records::Tell(this, QString::fromUtf8(r.message));
            boxOf(QLatin1String(r.element))->setFocus();
            finish(false, false);
            return;
        }
    }
    busy_ = true;
    records::SaveRequest req;
    req.body = BuildEnvelope();
    // The answer belongs to the vehicle as it was posted, whatever is typed
    // while the save runs, and is applied to the main window's rows even
    // when this window was closed meanwhile.
    const RVehicleRecordFields posted = RecordFields();
    struct Sent {
        int id;
        QString oldTerminal, plate, terminal, companyName, driverTel, cameras;
        int voice;
    };
    // Taken before posting, so that edits made while the save runs never reach the answer's
    // handling. The cameras value is the "video" index as text, for example "2" for "2路".
    const Sent sent{CarId,
                    OldTerminalId,
                    textOf(QStringLiteral("carno")).trimmed(),
                    textOf(QStringLiteral("gpsno")).trimmed(),
                    static_cast<QComboBox *>(boxOf(QStringLiteral("pid")))->currentText().trimmed(),
                    textOf(QStringLiteral("drivertel")),
                    QString::number(static_cast<QComboBox *>(boxOf(QStringLiteral("video")))->currentIndex()),
                    static_cast<QCheckBox *>(boxOf(QStringLiteral("voice")))->isChecked() ? 1 : 0};
    req.record = QStringLiteral("车辆“%1”").arg(sent.plate);
    QPointer<Tfrmcarinfo> self(this);
    // The company's name as the window's list gives it, for the tree.
    auto listedCompany = std::make_shared<QString>();
    records::EditorSave steps;
    // The state after the save is read from the window.
    steps.state = [self] { return self->BuildEnvelope(); };
    steps.window = [self, sent, listedCompany](const UpdateReply &reply) {
        auto *company = static_cast<QComboBox *>(self->boxOf(QStringLiteral("pid")));
        const int pidIndex = self->CompanyIds.indexOf(reply.pid.trimmed());
        if (pidIndex >= 0) {
            company->setCurrentIndex(pidIndex);
            *listedCompany = company->itemText(pidIndex).trimmed();
        }
        // The id and terminal that were just saved become the ones a later save or delete acts on.
        self->CarId = savedId(reply, sent.id);
        self->OldTerminalId = sent.terminal;
    };
    steps.session = [posted, sent, listedCompany](const UpdateReply &reply) {
        const QString pid = reply.pid.trimmed();
        // The fallbacks in order: the listed name, then the host's name for the reply's company
        // id, then the text that was posted.
        QString companyName = sent.companyName;
        if (!listedCompany->isEmpty()) {
            companyName = *listedCompany;
        } else if (!pid.isEmpty() && records::host().companyName) {
            if (const QString name = records::host().companyName(pid).trimmed(); !name.isEmpty())
                companyName = name;
        }
        if (records::host().updateCarNode) {
            // The tree node is found through the old terminal and moved to the new one, so a
            // terminal changed by this save does not leave a stale node.
            records::host().updateCarNode(QString::number(savedId(reply, sent.id)), pid, sent.plate,
                                          sent.oldTerminal, sent.terminal, companyName, sent.driverTel,
                                          sent.cameras, sent.voice);
        }
        if (records::host().updateCarRecord)
            records::host().updateCarRecord(sent.terminal, posted);
    };
    steps.finished = [self, done](bool saved, bool goOn) {
        self->busy_ = false;
        if (done)
            done(goOn);
        emit self->saveFinished(saved);
    };
    // When the operator chooses to correct a refused save, the focus goes back to the plate
    // number.
    steps.retry = [self] { self->boxOf(QStringLiteral("carno"))->setFocus(); };
    records::PostEditorSave(this, req, std::move(steps));
}

void Tfrmcarinfo::tbxtm1Click()
{
    saveThen(records::AfterSave::Stay);
}

void Tfrmcarinfo::tbxtm2Click()
{
    saveThen(records::AfterSave::Close);
}

void Tfrmcarinfo::tbxtm3Click()
{
    saveThen(records::AfterSave::New);
}

void Tfrmcarinfo::saveThen(records::AfterSave after)
{
    // The tool bar and its shortcut: a view only saves nothing.
    if (!mayChange())
        return;
    records::SaveFromToolBar(
        this, after, [this](auto done) { SaveCarInfo(std::move(done)); }, [this] { resetForNew(); });
}

// After "保存并新增": the form empty for the next record.
void Tfrmcarinfo::resetForNew()
{
    CarId = -1;
    // The next vehicle is a new one: it must not take over the row of
    // the vehicle just saved.
    OldTerminalId.clear();
    // Only the identifying and personal fields are emptied. Company, lists, dates and the other
    // fields stay as they are for the next vehicle.
    for (const char *e : {"carno", "sim", "gpsno", "manname", "mantel", "drivername", "drivertel",
                          "engineno", "frameno"})
        static_cast<QLineEdit *>(boxOf(QLatin1String(e)))->clear();
    static_cast<QPlainTextEdit *>(boxOf(QStringLiteral("remark")))->clear();
    // Only the emptied fields are treated as a fresh form; the kept values do not count as
    // changes.
    records::MarkSaved(this, BuildEnvelope());
}

void Tfrmcarinfo::tbxtm6Click()
{
    // Refused while another post runs, in a view-only window, and when no vehicle is loaded.
    if (busy_ || !mayChange() || unbound_)
        return;
    busy_ = true;
    // The answer acts on the vehicle that was posted: its id, and the
    // terminal its rows are kept under (the one loaded or last saved; a
    // terminal typed since belongs to no row of it).
    const int id = CarId;
    // The rows are kept under the terminal that was loaded or last saved. The typed one is used
    // only when none is known.
    QString terminal = OldTerminalId.trimmed();
    if (terminal.isEmpty())
        terminal = textOf(QStringLiteral("gpsno")).trimmed();
    UpdateEnvelope env(QStringLiteral("U005"));
    env.field(QStringLiteral("fid"), id);
    records::SaveRequest req;
    req.form = UpdataForm::Pelq;
    req.body = env.text();
    // A failed delete is not offered again, and `deletes` lets a pending LoadCarInfo report that a
    // delete is running.
    req.askToRetry = false;
    req.deletes = true;
    req.record = QStringLiteral("车辆“%1”").arg(textOf(QStringLiteral("carno")).trimmed());
    QPointer<Tfrmcarinfo> self(this);
    records::PostRecord(this, req, [self, id, terminal, record = req.record](records::SaveOutcome outcome,
                                                                           const UpdateReply &) {
        // Any outcome other than Saved counts as not deleted.
        const bool deleted = outcome == records::SaveOutcome::Saved;
        if (self)
            self->busy_ = false;
        if (deleted)
            records::Tell(records::PromptParent(self), records::Named(self, record, QStringLiteral("信息删除成功")));
        // The main window's nodes are removed even when this window has already closed.
        if (deleted && records::host().removeCarNodes)
            records::host().removeCarNodes(id, terminal);
        if (!self)
            return;
        emit self->deleteFinished(deleted);
        // A record asked for meanwhile is opened in the window instead.
        if (deleted && !records::WorkWaiting(self)) {
            // With closingFreely_ set, closeEvent closes without asking, because a deleted vehicle
            // has nothing left to save.
            self->closingFreely_ = true;
            self->close();
        }
    });
}
