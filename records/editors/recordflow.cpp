#include "records/editors/recordflow.h"

#include "common/des.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/loginsession.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"
#include "common/services.h"
#include "widgets/closequestion.h"
#include "widgets/escapeclose.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <algorithm>
#include <deque>

namespace records {

namespace {

RecordsHost &hostRef()
{
    static RecordsHost h;
    return h;
}

const char kFilling[] = "recordsFilling";
const char kTypingFilter[] = "recordsTypingFilter";
const char kPosting[] = "recordsPosting";
const char kSavedState[] = "recordsSavedState";
const char kReadOnlyNote[] = "readOnlyNote";

// The posts of a window that wait for their answers, and what waits for
// them; a child of the window, so it goes with it.
class PostGate final : public QObject {
public:
    explicit PostGate(QWidget *window)
        : QObject(window)
    {
        setObjectName(QLatin1String(kPosting));
    }
    struct Waiting {
        std::function<void()> then;
        std::function<void()> dropped;
    };
    int running = 0;
    int deletes = 0; // of the running ones
    std::deque<Waiting> waiting;
};

PostGate *gateOf(const QWidget *window)
{
    return static_cast<PostGate *>(
        window->findChild<QObject *>(QLatin1String(kPosting), Qt::FindDirectChildrenOnly));
}

// A post of the window has been answered and handled. After a save (or a
// refusal the operator let stand) what waited runs, in order, until it
// starts another post; after a failure the form is being corrected, and
// what waited is dropped.
void endPost(QWidget *window, bool goOn, bool deletes)
{
    QPointer<PostGate> gate(gateOf(window));
    if (!gate)
        return;
    if (deletes)
        --gate->deletes;
    if (--gate->running > 0)
        return;
    while (gate && gate->running == 0 && !gate->waiting.empty()) {
        PostGate::Waiting next = std::move(gate->waiting.front());
        gate->waiting.pop_front();
        if (goOn)
            next.then();
        else if (next.dropped)
            next.dropped();
    }
}

// The common steps after the answer to a post; `window` is null when it was
// closed meanwhile.
SaveOutcome handleAnswer(QWidget *window, const SaveRequest &request, const HttpResult &r,
                         const std::function<void(SaveOutcome, const UpdateReply &)> &done,
                         const std::function<void()> &retry)
{
    QPointer<QWidget> guard(window);
    // Told after the window has gone: the box says which record it is about.
    auto named = [&](const QString &text) { return Named(window, request.record, text); };
    if (!r.ok) {
        svc::error(PromptParent(window), named(r.error));
        done(SaveOutcome::NotSaved, UpdateReply{});
        return SaveOutcome::NotSaved;
    }
    const UpdateReply reply = UpdateReply::parse(r.body);
    if (reply.succeeded()) {
        done(SaveOutcome::Saved, reply);
        return SaveOutcome::Saved;
    }
    const QString msg = reply.msg.isEmpty() ? request.failText : reply.msg;
    if (!request.askToRetry || !window) {
        // Nothing is left to correct once the window has gone.
        Tell(PromptParent(window), named(msg));
        done(SaveOutcome::NotSaved, reply);
        return SaveOutcome::NotSaved;
    }
    const bool correct = AskYesNo(window, msg + QStringLiteral(",是否重新填写？"));
    if (correct && retry && guard)
        retry();
    const SaveOutcome outcome = correct ? SaveOutcome::NotSaved : SaveOutcome::Declined;
    done(outcome, reply);
    return outcome;
}

bool isForbidden(QChar c)
{
    switch (c.unicode()) {
    case '\n': case '\r': case ' ': case '"': case '&': case '\'': case ',': case '/': case '<': case '>':
        return true;
    default:
        return false;
    }
}

// The typing rules of a line box: what the operator types or pastes is
// filtered and held to the length limit; text set by the program (a load)
// stays as it is. Only the part an edit put in is looked at, so a loaded
// value keeps its blanks and its length when the operator changes another
// part of it.
class TypingFilter final : public QObject {
public:
    TypingFilter(QLineEdit *box, bool digitsOnly, bool filterText, int maxLength)
        : QObject(box), box_(box), digits_(digitsOnly), filter_(filterText), max_(maxLength), last_(box->text())
    {
        setObjectName(QLatin1String(kTypingFilter));
        // The box's text, not the signal's: a change filtered from within
        // textEdited is followed by the signal of the unfiltered one.
        connect(box, &QLineEdit::textChanged, this, [this] { last_ = box_->text(); });
        connect(box, &QLineEdit::textEdited, this, &TypingFilter::edited);
    }
    void setMaxLength(int n) { max_ = n; }
    bool keeps(QChar c) const
    {
        if (digits_)
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        return !filter_ || !isForbidden(c);
    }

private:
    void edited(const QString &text)
    {
        const QString before = last_;
        const qsizetype common = std::min(before.size(), text.size());
        qsizetype head = 0;
        while (head < common && before.at(head) == text.at(head))
            ++head;
        qsizetype tail = 0;
        while (tail < common - head && before.at(before.size() - 1 - tail) == text.at(text.size() - 1 - tail))
            ++tail;
        QString added;
        for (const QChar c : QStringView(text).mid(head, text.size() - head - tail))
            if (keeps(c))
                added += c;
        if (max_ > 0)
            added.truncate(std::max<qsizetype>(0, max_ - head - tail));
        const QString fixed = text.left(head) + added + text.right(tail);
        if (fixed == text)
            return;
        box_->setText(fixed);
        box_->setCursorPosition(int(head + added.size()));
    }

    QLineEdit *box_;
    bool digits_;
    bool filter_;
    int max_;
    QString last_;
};

TypingFilter *typingFilterOf(QLineEdit *box)
{
    return static_cast<TypingFilter *>(
        box->findChild<QObject *>(QLatin1String(kTypingFilter), Qt::FindDirectChildrenOnly));
}

} // namespace

RecordsHost &host() { return hostRef(); }
void setHost(const RecordsHost &h) { hostRef() = h; }

void Tell(QWidget *parent, const QString &text)
{
    svc::prompts().message(parent, QStringLiteral("提示"), text, svc::Buttons::Ok, svc::Icon::Question);
}

bool AskYesNo(QWidget *parent, const QString &text)
{
    return svc::prompts().message(parent, QStringLiteral("提示"), text, svc::Buttons::YesNo, svc::Icon::Question)
        == svc::Answer::Yes;
}

QStringList Credentials()
{
    return {EncryptHex(g::LoginUser), EncryptHex(g::LoginPassword)};
}

QString QueryUrl(const char *tmpl, const QStringList &values, const QString &base)
{
    return query::QueryUrlFor(base.isEmpty() ? g::QueryUrl : base, QLatin1String(tmpl), values + Credentials());
}

void LoadXml(QObject *owner, const QString &url, std::function<void(const QueryReply &)> done)
{
    HttpGetAsync(url, owner, session::Bound([done = std::move(done)](const QString &text) {
        done(QueryReply::Parse(text));
    }));
}

void LoadText(QObject *owner, const QString &url, std::function<void(const HttpResult &)> done)
{
    HttpGetResultAsync(url, owner, session::Bound([done = std::move(done)](const HttpResult &r) { done(r); }));
}

bool LoadReplyUsable(QWidget *window, const QueryReply &reply)
{
    if (!reply.isOk())
        return false;
    if (reply.resultCode().trimmed() == QLatin1String("0")) {
        Tell(window, reply.msg());
        return false;
    }
    return true;
}

void PostRecord(QWidget *window, const SaveRequest &request,
                std::function<void(SaveOutcome, const UpdateReply &)> done, std::function<void()> retry)
{
    QString user = request.encodedUser;
    QString password = request.encodedPassword;
    if (user.isEmpty() && password.isEmpty()) {
        const QStringList c = Credentials();
        user = c.at(0);
        password = c.at(1);
    }
    QString url = UpdataUrl(request.form, user, password);
    if (url.isEmpty()) {
        Tell(window, QStringLiteral("无法访问服务器，更新地址错误"));
        done(SaveOutcome::NotSaved, UpdateReply{});
        return;
    }
    if (!request.extraQuery.isEmpty())
        url = query::WithQueryItems(url, request.extraQuery);
    PostGate *gate = gateOf(window);
    if (!gate)
        gate = new PostGate(window);
    ++gate->running;
    if (request.deletes)
        ++gate->deletes;
    QPointer<QWidget> guard(window);
    // The answer is the session's: it is handled whether or not the window
    // is still open, and only while the session that posted lasts. The
    // session counts it until it has been handled, boxes included.
    session::PostAsync(
        url, request.body, request.record,
        [guard, request, done, retry = std::move(retry)](const HttpResult &r, session::WaitingPost &waiting) {
            const SaveOutcome outcome = handleAnswer(guard.data(), request, r, done, retry);
            waiting.release();
            // A refusal of what cannot be corrected (a delete) lets the work
            // that waited go on.
            if (guard)
                endPost(guard, outcome != SaveOutcome::NotSaved || !request.askToRetry, request.deletes);
        },
        // Whatever it says, it is not this session's to act on or tell; a
        // window that outlived the session only stops waiting.
        [guard, deletes = request.deletes, done] {
            if (guard) {
                done(SaveOutcome::NotSaved, UpdateReply{});
                endPost(guard, false, deletes);
            }
        });
}

QWidget *PromptParent(QWidget *window)
{
    return window ? window : host().mainWindow.data();
}

QString Named(const QWidget *window, const QString &record, const QString &text)
{
    return window || record.isEmpty() ? text : record + QStringLiteral("：") + text;
}

void PostEditorSave(QWidget *window, const SaveRequest &request, EditorSave steps)
{
    const QString before = SavedState(window);
    MarkSaved(window, request.body);
    QPointer<QWidget> guard(window);
    std::function<void()> retry = steps.retry;
    PostRecord(
        window, request,
        [guard, before, body = request.body, record = request.record,
         steps = std::move(steps)](SaveOutcome outcome, const UpdateReply &reply) {
            if (outcome != SaveOutcome::Saved) {
                // Not saved, and to be corrected: the form holds changes again.
                if (guard && outcome == SaveOutcome::NotSaved)
                    MarkSaved(guard, before);
                if (guard && steps.finished)
                    steps.finished(false, outcome == SaveOutcome::Declined);
                return;
            }
            if (guard) {
                // Typed after the post: still to be saved.
                const bool untouched = steps.state() == body;
                if (steps.window)
                    steps.window(reply);
                if (untouched)
                    MarkSaved(guard, steps.state());
            }
            // Told over the main window, named, once the editor has gone.
            Tell(PromptParent(guard), Named(guard, record, QStringLiteral("信息保存成功")));
            if (steps.session)
                steps.session(reply);
            if (guard && steps.finished)
                steps.finished(true, true);
        },
        std::move(retry));
}

bool MayCloseEditor(QWidget *window, bool free, const QString &state)
{
    return free || MayCloseWith(window, state);
}

bool AcceptEditorClose(QWidget *window, QCloseEvent *event, bool free, const QString &state)
{
    // Asked already, with the other windows closed with it.
    if (TakeCloseAgreement(window))
        return true;
    if (!MayCloseEditor(window, free, state)) {
        event->ignore();
        return false;
    }
    return true;
}

void AfterPosts(QWidget *window, std::function<void()> then, std::function<void()> dropped)
{
    if (PostGate *gate = gateOf(window); gate && gate->running > 0)
        gate->waiting.push_back({std::move(then), std::move(dropped)});
    else
        then();
}

bool Posting(const QWidget *window)
{
    const PostGate *gate = gateOf(window);
    return gate && gate->running > 0;
}

bool Deleting(const QWidget *window)
{
    const PostGate *gate = gateOf(window);
    return gate && gate->deletes > 0;
}

bool WorkWaiting(const QWidget *window)
{
    const PostGate *gate = gateOf(window);
    return gate && !gate->waiting.empty();
}

void MarkSaved(QWidget *window, const QString &state)
{
    window->setProperty(kSavedState, state);
}

QString SavedState(const QWidget *window)
{
    return window->property(kSavedState).toString();
}

bool ChangedSince(const QWidget *window, const QString &state)
{
    const QVariant saved = window->property(kSavedState);
    return saved.isValid() && saved.toString() != state;
}

bool MayCloseWith(QWidget *window, const QString &state)
{
    if (!ChangedSince(window, state))
        return true;
    return AskYesNo(window, QStringLiteral("信息已修改，尚未保存，确定要放弃修改并关闭吗？"));
}

void CloseOnEscape(QWidget *window)
{
    CloseOnEscapeKey(window);
}

bool CloseOpenDropDown(QWidget *window)
{
    return CloseWindowDropDown(window);
}

void ShowReadOnly(QWidget *window, const QString &title, bool readOnly)
{
    window->setWindowTitle(readOnly ? title + QStringLiteral("（只读）") : title);
    for (QLineEdit *e : window->findChildren<QLineEdit *>()) {
        // The line of an editable drop-down follows its box.
        if (!qobject_cast<QComboBox *>(e->parentWidget()) && !qobject_cast<QAbstractSpinBox *>(e->parentWidget()))
            e->setReadOnly(readOnly);
    }
    for (QPlainTextEdit *m : window->findChildren<QPlainTextEdit *>())
        m->setReadOnly(readOnly);
    for (QAbstractSpinBox *d : window->findChildren<QAbstractSpinBox *>())
        d->setReadOnly(readOnly);
    for (QComboBox *c : window->findChildren<QComboBox *>())
        c->setEnabled(!readOnly);
    for (QCheckBox *c : window->findChildren<QCheckBox *>())
        c->setEnabled(!readOnly);
    auto *note = window->findChild<QLabel *>(QLatin1String(kReadOnlyNote));
    if (!note && readOnly) {
        note = new QLabel(QStringLiteral("只能查看，不能修改或保存"), window);
        note->setObjectName(QLatin1String(kReadOnlyNote));
        note->setStyleSheet(QStringLiteral("color: #a04000;"));
        if (auto *box = qobject_cast<QBoxLayout *>(window->layout()))
            box->insertWidget(0, note);
    }
    if (note)
        note->setVisible(readOnly);
}

void SaveFromToolBar(QWidget *window, AfterSave after, const SaveRoutine &save, std::function<void()> reset)
{
    if (after == AfterSave::Stay) {
        save({});
        return;
    }
    QPointer<QWidget> self(window);
    save([self, after, reset = std::move(reset)](bool saved) {
        if (!saved || !self)
            return;
        // A record asked for while the save ran is loaded next: the window
        // stays for it.
        if (after == AfterSave::Close && WorkWaiting(self))
            return;
        if (after == AfterSave::Close)
            self->close();
        else if (reset)
            reset();
    });
}

QString StripForbidden(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!isForbidden(c))
            out += c;
    return out;
}

void FilterText(QLineEdit *box, int maxLength)
{
    new TypingFilter(box, false, true, maxLength);
}

void FilterDigits(QLineEdit *box, int maxLength)
{
    new TypingFilter(box, true, false, maxLength);
}

void LimitLength(QLineEdit *box, int maxLength)
{
    if (TypingFilter *f = typingFilterOf(box))
        f->setMaxLength(maxLength);
    else
        new TypingFilter(box, false, false, maxLength);
}

void FilterMemo(QPlainTextEdit *memo, int maxChars, bool filterText)
{
    // Only what an edit put in is filtered, once the edit has ended; a text
    // the program sets with FillMemo stays as it is.
    struct Pending {
        int position = -1;
        int added = 0;
    };
    auto pending = std::make_shared<Pending>();
    QObject::connect(memo->document(), &QTextDocument::contentsChange, memo,
                     [memo, pending](int position, int, int added) {
                         if (added <= 0 || memo->property(kFilling).toBool())
                             return;
                         pending->position = position;
                         pending->added = added;
                     });
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, maxChars, filterText, pending] {
        const int position = pending->position;
        int added = pending->added;
        pending->position = -1;
        const QString text = memo->toPlainText();
        if (position < 0 || position > text.size())
            return;
        added = std::min<int>(added, int(text.size()) - position);
        QString in = text.mid(position, added);
        if (filterText)
            in = StripForbidden(in);
        if (maxChars > 0)
            in.truncate(std::max<qsizetype>(0, maxChars - (text.size() - added)));
        if (in.size() == added)
            return;
        QTextCursor c(memo->document());
        c.setPosition(position);
        c.setPosition(position + added, QTextCursor::KeepAnchor);
        c.insertText(in); // the filter keeps all of it: no second pass
        memo->setTextCursor(c);
    });
}

void FillMemo(QPlainTextEdit *memo, const QString &text)
{
    memo->setProperty(kFilling, true);
    memo->setPlainText(text);
    memo->setProperty(kFilling, false);
}

void FillCompanyBox(QComboBox *box, QStringList &ids, const QList<CompanyEntry> &companies)
{
    box->clear();
    ids.clear();
    for (const CompanyEntry &c : companies) {
        box->addItem(QString(c.level * 2, QLatin1Char(' ')) + c.name);
        ids << c.id;
    }
    box->setCurrentIndex(-1);
}

} // namespace records
