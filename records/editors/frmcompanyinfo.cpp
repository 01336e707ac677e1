#include "records/editors/frmcompanyinfo.h"

#include "common/globals.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"
#include "common/updateenvelope.h"
#include "records/editors/recordflow.h"
#include "widgets/closequestion.h"
#include "widgets/windowplace.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>

QPointer<Tfrmcompanyinfo> frmcompanyinfo;

// A dialog window: the window manager keeps it above the windows of this
// program (above its owner, or above all of them when it has none), never
// above other programs' windows.
Tfrmcompanyinfo::Tfrmcompanyinfo(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmcompanyinfo"));
    setWindowTitle(QStringLiteral("单位信息编辑"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *outer = new QVBoxLayout(this);
    toolbar = new QToolBar(this);
    auto addAction = [this](const char *name, const QString &text) {
        QAction *a = toolbar->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    tbxtm1 = addAction("tbxtm1", QStringLiteral("保存"));
    tbxtm2 = addAction("tbxtm2", QStringLiteral("保存并关闭"));
    tbxtm3 = addAction("tbxtm3", QStringLiteral("保存并新增"));
    tbxtm6 = addAction("tbxtm6", QStringLiteral("删除"));
    tbxtm7 = addAction("tbxtm7", QStringLiteral("取消编辑"));
    outer->addWidget(toolbar);
    connect(tbxtm1, &QAction::triggered, this, &Tfrmcompanyinfo::tbxtm1Click);
    connect(tbxtm2, &QAction::triggered, this, &Tfrmcompanyinfo::tbxtm2Click);
    connect(tbxtm3, &QAction::triggered, this, &Tfrmcompanyinfo::tbxtm3Click);
    connect(tbxtm6, &QAction::triggered, this, &Tfrmcompanyinfo::tbxtm6Click);
    connect(tbxtm7, &QAction::triggered, this, &QWidget::close);
    connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+S")), this), &QShortcut::activated, this,
            &Tfrmcompanyinfo::tbxtm2Click);
    records::CloseOnEscape(this);
    // Asked also when windows are closed together (a switch of user, quitting).
    SetCloseQuestion(this, [this] {
        return records::MayCloseEditor(this, closingFreely_ || !mayChange(), BuildEnvelope());
    });

    auto *form = new QFormLayout;
    outer->addLayout(form);
    carksq1 = new QComboBox(this);
    carksq1->setObjectName(QStringLiteral("carksq1"));
    form->addRow(QStringLiteral("所属单位："), carksq1);
    auto line = [&](QLineEdit *&e, const char *name, const QString &label, int max) {
        e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        records::FilterText(e, max); // typing only: a loaded value stays whole
        form->addRow(label, e);
    };
    line(edt1, "edt1", QStringLiteral("单位名称："), 100);
    line(edt2, "edt2", QStringLiteral("负 责 人："), 20);
    line(edt3, "edt3", QStringLiteral("单位地址："), 100);
    line(edt4, "edt4", QStringLiteral("办公电话："), 20);
    line(edt5, "edt5", QStringLiteral("移动电话："), 20);
    mmo1 = new QPlainTextEdit(this);
    mmo1->setObjectName(QStringLiteral("mmo1"));
    mmo1->setFixedHeight(70);
    records::FilterMemo(mmo1, 120);
    form->addRow(QStringLiteral("备    注："), mmo1);

    // What became of a company asked for while a save or delete ran.
    pendingNote = new QLabel(this);
    pendingNote->setObjectName(QStringLiteral("pendingNote"));
    pendingNote->hide();
    outer->addWidget(pendingNote);

    const bool editable = mayChange();
    toolbar->setVisible(editable);
    for (QAction *a : {tbxtm1, tbxtm2, tbxtm3, tbxtm6})
        a->setEnabled(editable);
    records::ShowReadOnly(this, QStringLiteral("单位信息编辑"), !editable);
    // Filled at once as well as on every showing, so a load that comes before
    // the window is shown finds the parent it names.
    FillParents();
    records::MarkSaved(this, BuildEnvelope());
    resize(460, 360);
    PlaceOnFirstShow(this, TPlace::OverOwner);
}

void Tfrmcompanyinfo::showEvent(QShowEvent *event)
{
    // Offering the parents anew changes nothing the operator typed.
    const bool unchanged = !records::ChangedSince(this, BuildEnvelope());
    FillParents();
    if (unchanged)
        records::MarkSaved(this, BuildEnvelope());
    QWidget::showEvent(event);
}

void Tfrmcompanyinfo::closeEvent(QCloseEvent *event)
{
    if (records::AcceptEditorClose(this, event, closingFreely_ || !mayChange(), BuildEnvelope()))
        QWidget::closeEvent(event);
}

void Tfrmcompanyinfo::showPending(const QString &text)
{
    pendingNote->setText(text);
    pendingNote->setVisible(!text.isEmpty());
}

void Tfrmcompanyinfo::FillParents()
{
    const QString keep = selectedParent();
    carksq1->clear();
    CompanyIds.clear();
    if (!records::host().companies)
        return;
    const int focusedLevel = records::host().focusedTreeLevel ? records::host().focusedTreeLevel() : -1;
    for (const records::CompanyEntry &c : records::host().companies()) {
        if (CompanyId >= 1 && focusedLevel >= 0 && c.level >= focusedLevel)
            continue;
        carksq1->addItem(QString(c.level * 2, QLatin1Char(' ')) + c.name);
        CompanyIds << c.id;
    }
    carksq1->setCurrentIndex(-1);
    selectParent(keep);
}

QString Tfrmcompanyinfo::selectedParent() const
{
    const int i = carksq1->currentIndex();
    return i >= 0 ? CompanyIds.value(i) : QString();
}

void Tfrmcompanyinfo::selectParent(const QString &id)
{
    const int i = id.isEmpty() ? -1 : CompanyIds.indexOf(id.trimmed());
    if (i >= 0)
        carksq1->setCurrentIndex(i);
}

bool Tfrmcompanyinfo::mayChange()
{
    return g::UserLevel == 1 || g::UserLevel == 2;
}

void Tfrmcompanyinfo::ClearForm()
{
    for (QLineEdit *e : {edt1, edt2, edt3, edt4, edt5})
        e->clear();
    mmo1->clear();
    carksq1->setCurrentIndex(-1);
}

void Tfrmcompanyinfo::LoadCompanyInfo(const QString &id)
{
    if (records::Posting(this)) {
        // A save or delete of the company shown is waiting for its answer,
        // which belongs to that company: it is handled first. When a save
        // fails the operator corrects the form, and this company is not
        // opened; a delete leaves nothing to correct.
        showPending(records::Deleting(this) ? QStringLiteral("正在删除，完成后打开……")
                                            : QStringLiteral("正在保存，完成后打开……"));
        records::AfterPosts(
            this, [this, id] { LoadCompanyInfo(id); },
            [this] { showPending(QStringLiteral("保存没有完成，所选单位没有打开")); });
        return;
    }
    showPending({});
    // Until the record is in, the form is bound to no company: a reused
    // window must not save the previous one with these boxes.
    ClearForm();
    CompanyId = -1;
    unbound_ = true;
    records::MarkSaved(this, BuildEnvelope());
    const int generation = ++loadGeneration_;
    records::LoadXml(this, records::QueryUrl(query::Q003, {id}), [this, id, generation](const QueryReply &reply) {
        if (generation != loadGeneration_)
            return;
        if (records::LoadReplyUsable(this, reply)) {
            if (const XmlElement *info = reply.list(u"CompanyInfo")) {
                const struct { const char *element; QLineEdit *box; } texts[] = {
                    {"companyname", edt1}, {"manager", edt2}, {"address", edt3}, {"tel", edt4}, {"mobile", edt5}};
                for (const auto &t : texts)
                    if (const XmlElement *el = info->child(QString::fromLatin1(t.element)))
                        t.box->setText(el->text);
                if (const XmlElement *el = info->child(u"remark"))
                    records::FillMemo(mmo1, el->text);
                bool ok = false;
                const int n = id.trimmed().toInt(&ok);
                CompanyId = ok ? n : -1;
                // The exclusion rule depends on the id: offer the parents anew.
                FillParents();
                if (const XmlElement *el = info->child(u"pid"))
                    selectParent(el->text);
                unbound_ = false;
            }
        }
        records::MarkSaved(this, BuildEnvelope());
        emit loaded();
    });
}

QString Tfrmcompanyinfo::BuildEnvelope() const
{
    UpdateEnvelope env(QStringLiteral("U001"));
    if (CompanyId > 0)
        env.field(QStringLiteral("fid"), CompanyId);
    env.field(QStringLiteral("pid"), selectedParent())
        .field(QStringLiteral("companyname"), edt1->text())
        .field(QStringLiteral("manager"), edt2->text())
        .field(QStringLiteral("address"), edt3->text())
        .field(QStringLiteral("tel"), edt4->text())
        .field(QStringLiteral("mobile"), edt5->text())
        .field(QStringLiteral("remark"), mmo1->toPlainText());
    return env.text();
}

void Tfrmcompanyinfo::SaveCompanyInfo(std::function<void(bool)> done)
{
    // `goOn`: saved, or refused and the operator chose not to correct it.
    auto finish = [this, done](bool saved, bool goOn) {
        busy_ = false;
        if (done)
            done(goOn);
        emit saveFinished(saved);
    };
    if (busy_)
        return;
    if (unbound_) {
        records::Tell(this, QStringLiteral("单位信息没有读取成功，不能保存"));
        finish(false, false);
        return;
    }
    if (edt1->text().trimmed().isEmpty()) {
        records::Tell(this, QStringLiteral("单位名称不能为空"));
        edt1->setFocus();
        finish(false, false);
        return;
    }
    busy_ = true;
    records::SaveRequest req;
    req.body = BuildEnvelope();
    // The answer belongs to the company as it was posted, whatever is typed
    // while the save runs, and reaches the main window's tree even when this
    // window was closed meanwhile.
    const QString postedName = edt1->text().trimmed();
    const int postedId = CompanyId;
    req.record = QStringLiteral("单位“%1”").arg(postedName);
    QPointer<Tfrmcompanyinfo> self(this);
    auto savedId = [postedId](const UpdateReply &reply) {
        const QString fid = reply.fid.trimmed();
        return fid.isEmpty() ? postedId : fid.toInt();
    };
    records::EditorSave steps;
    steps.state = [self] { return self->BuildEnvelope(); };
    steps.window = [self, postedName, postedId, savedId](const UpdateReply &reply) {
        self->selectParent(reply.pid);
        self->CompanyId = savedId(reply);
        // A company just added can be chosen as a parent at once. One that
        // was already there is not added again (to its own list): the parent
        // chosen stays, as an empty list would select the first item added.
        const QString fid = reply.fid.trimmed();
        if (postedId <= 0 && !fid.isEmpty() && !self->CompanyIds.contains(fid)) {
            const int parent = self->carksq1->currentIndex();
            self->CompanyIds << fid;
            self->carksq1->addItem(postedName);
            self->carksq1->setCurrentIndex(parent);
        }
    };
    steps.session = [postedName, savedId](const UpdateReply &reply) {
        if (records::host().updateCompanyNode)
            records::host().updateCompanyNode(QString::number(savedId(reply)), reply.pid.trimmed(), postedName);
    };
    steps.finished = [self, done](bool saved, bool goOn) {
        self->busy_ = false;
        if (done)
            done(goOn);
        emit self->saveFinished(saved);
    };
    steps.retry = [self] { self->edt1->setFocus(); };
    records::PostEditorSave(this, req, std::move(steps));
}

void Tfrmcompanyinfo::tbxtm1Click()
{
    saveThen(records::AfterSave::Stay);
}

void Tfrmcompanyinfo::tbxtm2Click()
{
    saveThen(records::AfterSave::Close);
}

void Tfrmcompanyinfo::tbxtm3Click()
{
    saveThen(records::AfterSave::New);
}

void Tfrmcompanyinfo::saveThen(records::AfterSave after)
{
    // The tool bar and its shortcut: for the others the window only shows.
    if (!mayChange())
        return;
    records::SaveFromToolBar(
        this, after, [this](auto done) { SaveCompanyInfo(std::move(done)); }, [this] { resetForNew(); });
}

// After "保存并新增": the form empty for the next record.
void Tfrmcompanyinfo::resetForNew()
{
    CompanyId = -1;
    unbound_ = false;
    for (QLineEdit *e : {edt1, edt2, edt3, edt4, edt5})
        e->clear();
    mmo1->clear();
    records::MarkSaved(this, BuildEnvelope());
    edt1->setFocus();
}

void Tfrmcompanyinfo::tbxtm6Click()
{
    if (busy_ || !mayChange() || unbound_)
        return;
    busy_ = true;
    // The answer acts on the company that was posted.
    const int id = CompanyId;
    UpdateEnvelope env(QStringLiteral("U006"));
    env.field(QStringLiteral("fid"), id);
    records::SaveRequest req;
    req.body = env.text();
    req.askToRetry = false;
    req.deletes = true;
    req.record = QStringLiteral("单位“%1”").arg(edt1->text().trimmed());
    QPointer<Tfrmcompanyinfo> self(this);
    records::PostRecord(this, req, [self, id, record = req.record](records::SaveOutcome outcome, const UpdateReply &) {
        const bool deleted = outcome == records::SaveOutcome::Saved;
        if (self)
            self->busy_ = false;
        if (deleted)
            records::Tell(records::PromptParent(self), records::Named(self, record, QStringLiteral("信息删除成功")));
        if (deleted && records::host().removeCompanyNode)
            records::host().removeCompanyNode(id);
        if (!self)
            return;
        emit self->deleteFinished(deleted);
        // A record asked for meanwhile is opened in the window instead.
        if (deleted && !records::WorkWaiting(self)) {
            self->closingFreely_ = true;
            self->close();
        }
    });
}
