#pragma once
// What every record window shares: the host services it reaches in the main
// window, the credentials of a query or save, the load and save flows, and
// the key filters of its boxes.
//
// The flows never wait on the event loop's thread: a load or a save posts its
// request and returns; the answer is handled when it comes. A load's answer
// belongs to its window and is dropped with it; a posted save or delete
// belongs to the login session (common/loginsession.h): its answer is
// handled even when the window was closed meanwhile (the main window's rows
// follow it, the outcome is told over the main window), and dropped once the
// session has ended (a switch of user, a log-off, the end of the program).
//
// The save flow (one for every editor):
//   1. the editor validates its boxes and builds the envelope;
//   2. the "updata" address is missing: "无法访问服务器，更新地址错误";
//   3. the envelope is posted; a transport failure shows its text;
//   4. "resultCode" "1": saved, the editor takes "fid"/"pid" from the reply;
//      any other answer, "0" included, asks "msg" (or the failure text)
//      followed by ",是否重新填写？": Yes focuses the box to correct and
//      the save counts as not done; No lets the operator go on as after a
//      save, so "保存并关闭" closes and "保存并新增" empties the form, though
//      nothing was saved.
// A transport failure keeps the window and its form.
//
// While a post of a window (a save or a delete) waits for its answer, the
// form is the record that was posted: its answer is written into it and into
// the main window's tree. A reused window asked to load another record
// meanwhile loads it once the answer has been handled (AfterPosts), unless
// a save failed: then the operator corrects the form, and the waiting load
// is dropped. After a delete, whatever its answer, the record asked for is
// opened in the window.

#include "common/http.h"
#include "common/serviceurls.h"
#include "common/updateenvelope.h"
#include "connection/rgps.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QCloseEvent;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QueryReply;
class QWidget;

namespace records {

// One company of the main window's tree, in tree order.
struct CompanyEntry {
    QString id;
    QString name;
    int level = 0; // 0 for a top-level company
};

// One node of the main window's tree as the user editor copies it.
struct TreeCopyNode {
    QString id;
    QString name;
    QString terminalId;
    bool isCompany = false;
    int level = 0;
};

// The main window's services the record windows use. ProvideRecordsWindows
// fills it from the main window; tests fill it themselves.
struct RecordsHost {
    std::function<QList<CompanyEntry>()> companies;
    // Tree level of the node focused in the main tree; -1 when none.
    std::function<int()> focusedTreeLevel;
    std::function<QList<TreeCopyNode>()> treeCopy;
    std::function<QString(const QString &companyId)> companyName;
    std::function<void(const QString &id, const QString &parentId, const QString &name)> updateCompanyNode;
    std::function<void(int companyId)> removeCompanyNode;
    std::function<void(const QString &vehicleId, const QString &companyId, const QString &plate,
                       const QString &oldTerminalId, const QString &terminalId, const QString &companyName,
                       const QString &vehiclePhone, const QString &cameraCountText, int voiceFlag)>
        updateCarNode;
    // After updateCarNode: the rest of the saved record into the vehicle's row.
    std::function<void(const QString &terminalId, const RVehicleRecordFields &fields)> updateCarRecord;
    std::function<void(int vehicleId, const QString &terminalId)> removeCarNodes;
    std::function<void(const QString &alarmTypes)> setAlarmTypes;
    std::function<void(bool play)> setPlayAlarmSound;
    QPointer<QWidget> mainWindow;
};

RecordsHost &host();
void setHost(const RecordsHost &h);

// "提示" boxes with the question-mark icon.
void Tell(QWidget *parent, const QString &text);
bool AskYesNo(QWidget *parent, const QString &text);

// The operator's credentials as they travel ("UserName", "PassWord").
QStringList Credentials();
// A query URL on `base` (g::QueryUrl when empty) with `values` then the
// operator's credentials.
QString QueryUrl(const char *tmpl, const QStringList &values, const QString &base = {});

// GETs the URL and hands the parsed reply to `done` while `owner` lives. A
// request that failed gives an empty reply (QueryReply::Status::Empty), never
// one that reads as a record or as an empty list.
void LoadXml(QObject *owner, const QString &url, std::function<void(const QueryReply &)> done);
// GETs the URL and hands the outcome to `done` while `owner` lives: a failure
// (no connection, an HTTP error, the time-out) has `ok` false and the text
// for the operator in `error`, so it is never mistaken for an empty answer.
void LoadText(QObject *owner, const QString &url, std::function<void(const HttpResult &)> done);

// The end of a load: an XML reply with root "root" holds the record; a
// "resultCode" of "0" shows "msg". True when the window should fill its
// boxes from the reply.
bool LoadReplyUsable(QWidget *window, const QueryReply &reply);

// Declined: refused, and the operator chose not to correct the form.
enum class SaveOutcome { Saved, NotSaved, Declined };

struct SaveRequest {
    UpdataForm form = UpdataForm::Plain;
    QString body;                 // the envelope text
    // The record as the operator knows it ("车辆“京A12345”"): names a
    // failure told after its window was closed.
    QString record;
    QString failText = QStringLiteral("保存失败");
    bool askToRetry = true;       // false: show the failure alone
    bool deletes = false;         // a delete (see Deleting)
    // Credentials of the post; empty: the operator's.
    QString encodedUser, encodedPassword;
    // Items added to the post's address after the credentials.
    QList<QPair<QString, QString>> extraQuery;
};

// Posts the envelope and runs the common failure steps. `done` receives the
// outcome and the reply, also when `window` was closed meanwhile: it must
// capture what it acts on (the posted record) and touch the window only
// through a guard. Once the session that posted has ended the answer acts
// on nothing and tells nothing: `done` runs only when the window still lives,
// with NotSaved and an empty reply, so that the window stops waiting. On Saved the editor does its own success steps. `retry`
// runs when the operator answers Yes (only while the window lives; without
// it a refusal is told, never asked). `askToRetry` false (deletes): the
// refusal is shown alone, never Declined.
void PostRecord(QWidget *window, const SaveRequest &request,
                std::function<void(SaveOutcome, const UpdateReply &)> done,
                std::function<void()> retry = {});

// Where a record window's box goes: over the window while it lives, else
// over the main window.
QWidget *PromptParent(QWidget *window);
// The text of a box about a posted record: as it is over its window, named
// after the record ("车辆“京A12345”：…") once the window has gone.
QString Named(const QWidget *window, const QString &record, const QString &text);

// The save of the vehicle, company and user editors around their own steps.
// While the post waits the form as posted counts as saved (closing the
// window loses nothing); a failure to correct marks the form changed again.
struct EditorSave {
    // The form as the editor would post it now; asked while the window lives.
    std::function<QString()> state;
    // Saved, while the window lives: the window's own fields take the answer
    // (ids from the reply). Runs before `session`.
    std::function<void(const UpdateReply &)> window;
    // Saved: the main window's rows take the record as posted, whether or
    // not the window is still open.
    std::function<void(const UpdateReply &)> session;
    // The end, while the window lives: whether it was saved, and whether the
    // operator may go on (saved, or a refusal he chose not to correct).
    std::function<void(bool saved, bool goOn)> finished;
    // The operator corrects a refusal: focus the box (window alive).
    std::function<void()> retry;
};
void PostEditorSave(QWidget *window, const SaveRequest &request, EditorSave steps);

// An editor's question before it closes: a form that holds changes asks;
// `free` (a view only, a record deleted) closes without asking. Editors set
// it as their close question (widgets/closequestion.h).
bool MayCloseEditor(QWidget *window, bool free, const QString &state);
// An editor's closeEvent: MayCloseEditor, unless the window agreed already
// when it was asked with others. False when the event was ignored and the
// window stays.
bool AcceptEditorClose(QWidget *window, QCloseEvent *event, bool free, const QString &state);

// Runs `then` at once when no post of `window` waits for its answer, else
// once the last one has been answered with a save (or a refusal the
// operator chose not to correct, or any answer to a delete, which leaves
// nothing to correct) and its outcome handled, while the window lives. When
// a save failed instead, the form is the operator's to correct: `then` is
// dropped and `dropped` runs. Loads of a reused editor go
// through here, so that a save's answer is applied to the record that was
// posted and the form is never emptied under a correction.
void AfterPosts(QWidget *window, std::function<void()> then, std::function<void()> dropped = {});
// A post of the window waits for its answer.
bool Posting(const QWidget *window);
// The post of the window that waits is a delete.
bool Deleting(const QWidget *window);
// Work waits for the window's posts (AfterPosts).
bool WorkWaiting(const QWidget *window);

// Unsaved changes. An editor marks the state of its form that is on the
// server (after a load, a save, or an empty form for a new record); the form
// is changed while its state differs from that one.
void MarkSaved(QWidget *window, const QString &state);
QString SavedState(const QWidget *window);
bool ChangedSince(const QWidget *window, const QString &state);
// Closing an editor whose form holds changes asks first: true when it may
// close.
bool MayCloseWith(QWidget *window, const QString &state);
// Esc in a record window closes it, as its "退出" does; an open drop-down
// list or date picker of the window takes the Esc first and closes alone.
// (Esc reaches the window from the box that has the focus; a box that uses
// Esc itself keeps it.)
void CloseOnEscape(QWidget *window);
// Closes an open drop-down list or pop-up of the window's boxes: true when
// there was one.
bool CloseOpenDropDown(QWidget *window);
// A form that only shows: its boxes take no typing, and the title says so.
void ShowReadOnly(QWidget *window, const QString &title, bool readOnly);

// The editors' three saves on their tool bar: "保存" saves and stays,
// "保存并关闭" closes the window after a save (it stays when a record the
// operator asked for meanwhile waits to be loaded into it), "保存并新增" resets the form
// for the next record after one. `save` is the editor's save routine, which
// reports whether the operator may go on (saved, or a refusal he chose not
// to correct); `reset` empties the form. Nothing runs after a save that
// failed otherwise, nor once the window is gone.
enum class AfterSave { Stay, Close, New };
using SaveRoutine = std::function<void(std::function<void(bool saved)> done)>;
void SaveFromToolBar(QWidget *window, AfterSave after, const SaveRoutine &save,
                     std::function<void()> reset = {});

// Key filters and length limits of the boxes. They act on what the operator
// types or pastes only: a value the program puts in (setText, FillMemo) is
// kept as it is, however long, whatever it holds. The text filter swallows
// line feed, carriage return, blank, '"', '&', '\'', ',', '/', '<' and '>';
// the digit filter keeps only 0-9. `maxLength` 0: no limit.
void FilterText(QLineEdit *box, int maxLength = 0);
void FilterDigits(QLineEdit *box, int maxLength = 0);
void LimitLength(QLineEdit *box, int maxLength);
// A memo: the text filter (optional) and a length limit in characters.
void FilterMemo(QPlainTextEdit *memo, int maxChars, bool filterText = true);
// Fills a filtered memo with a loaded value, unchanged.
void FillMemo(QPlainTextEdit *memo, const QString &text);
QString StripForbidden(const QString &text);

// The companies as a drop-down list: each indented by two blanks per level;
// the ids in `ids`, parallel to the items.
void FillCompanyBox(QComboBox *box, QStringList &ids, const QList<CompanyEntry> &companies);

} // namespace records
