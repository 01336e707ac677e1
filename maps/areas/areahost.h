#pragma once
// What the area tools reach of the main window: the map view shown, the
// drawing purpose, the live vehicle rows, the command sender and the
// operator log, and the area, run-limit and binding commands. One host per
// program, filled when the program is wired (ProvideAreaWindows); tests
// fill it with their own.
//
// The windows' newest instances are held here too, as the map coordination
// and the windows reach one another through them.

#include <QPointer>
#include <QString>

class QObject;
struct HttpResult;

#include <functional>

class QDialog;
class QWidget;
class Tfrmmap;
class VehicleStore;
class Tfrmsearch;
class Tfrmareaalarm;
class Tfrmsetruncar;
class Tfrmarea;
class TfrmareaForm;
class Tfrmptspeed;
class Tfrmmappoint;
class Tfrmlablelist;

struct TAreaHost {
    QWidget *mainWindow = nullptr;                         // owner of the dialogs
    std::function<Tfrmmap *()> currentMap;                 // nullptr: no map view shown
    std::function<int()> drawPurpose;
    std::function<void(int)> setDrawPurpose;
    std::function<const VehicleStore *()> vehicles;        // the live rows
    std::function<bool(const QString &line)> sendCmd;      // true when the line was written
    // Whether the user's right codes allow the command word; empty: every
    // command is allowed.
    std::function<bool(const QString &word)> mayRun;
    std::function<void(const QString &title, const QString &text)> addInfoMessage;
    std::function<void(int areaNo, const QString &mode, double x1, double y1, double x2, double y2,
                       int triggerSeconds, const QString &speedText)>
        sendAreaAlarm;
    std::function<void(const QString &area, const QString &reminder1, const QString &startTime,
                       const QString &endTime, const QString &reminder2)>
        sendRunLimit;
    std::function<void(const QString &areaIds, bool remove)> bindAreas;
    std::function<void()> clearAreas;
    // A geofence was saved or deleted on the server.
    std::function<void()> storedAreasChanged;
    // The status-bar line for what cannot be acted on.
    std::function<void(const QString &text)> setStatusText;
};

namespace areas {

TAreaHost &Host();
// False, after telling the operator, when the user may not send the command.
bool MayRun(QWidget *parent, const QString &word);
// The map view shown, or nullptr.
Tfrmmap *CurrentMap();
// Sets the drawing purpose, and clears it back to the start value only
// when it is still `purpose` (a later tool may have set its own).
void SetDrawPurpose(int purpose);
void ClearDrawPurpose(int purpose);

// Posts an update envelope to the "updata" service with the user's
// credentials. The post is the login session's, counted as waiting
// (session::WaitingPost) until its answer has been handled, so that a
// switch of user and quitting ask first. `done` gets the outcome while
// `context` lives (a null context: always) and the session that posted
// lasts. An answer that comes after the session ended is written to the
// program's log naming `record` ("围栏“…”"), and only `stale` runs (while
// `context` lives), so that its window stops waiting. False, and nothing
// sent, when the service address is missing.
bool PostUpdate(const QString &envelope, QObject *context, const QString &record,
                std::function<void(const HttpResult &)> done, std::function<void()> stale = {});
// GETs a query of the query server with the user's credentials; `done` gets
// the answer, which may be empty. A failed request is told in an error box
// headed by `failedText`, and `done` is not called.
void GetQuery(const char *tmpl, QWidget *context, const QString &failedText,
              std::function<void(const QString &)> done);
bool HasUpdateAddress();
// The outcome of a posted envelope, told to the operator: a failed request
// in an error box, a refusal with the server's "msg" (`refusedText` when it
// gave none). True when the server took it; `fid` then holds its "fid".
bool TellUpdateResult(QWidget *parent, const HttpResult &result, const QString &refusedText,
                      QString *fid = nullptr);
inline constexpr auto NoUpdateAddress = "无法访问服务器，更新地址错误";

} // namespace areas

// The newest window of each kind.
extern QPointer<Tfrmsearch> frmsearch;
extern QPointer<Tfrmareaalarm> frmareaalarm;
extern QPointer<Tfrmsetruncar> frmsetruncar;
extern QPointer<Tfrmarea> frmarea;
extern QPointer<TfrmareaForm> frmareaForm;
extern QPointer<Tfrmptspeed> frmptspeed;
extern QPointer<Tfrmmappoint> frmmappoint;
extern QPointer<Tfrmlablelist> frmlablelist;
