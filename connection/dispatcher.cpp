/*
 * Routes each server line by its message name to a handler that either writes the session state
 * directly or applies the payload to the vehicle store and then calls the window hooks.
 * DispatchServerLine wraps dispatch in a catch-all, so an exception in one handler ends only that
 * line. BeginBatch and EndBatch set a fixed receipt time that now() returns instead of reading the
 * clock. The handlers use that time for LastContact, the store's updates and every time text they
 * build. Each hook is tested before it is called, so a hook left empty skips only its own step.
 */
#include "connection/dispatcher.h"

#include "common/des.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/servertext.h"
#include "connection/vehiclestore.h"

namespace {

const QString kHint = QStringLiteral("提示");

// Joins the row's PlateNo, a semicolon and the text. This is the form used for messages about one
// vehicle.
QString plateText(const RGps &row, QStringView text)
{
    QString s = QStringLiteral("车辆：");
    s.append(row.PlateNo).append(u';').append(text);
    return s;
}

} // namespace

ServerLineDispatcher::ServerLineDispatcher(VehicleStore &store, SessionState &session)
    : store_(store), session_(session)
{
}

void ServerLineDispatcher::info(const QString &title, const QString &text)
{
    if (hooks_.addInfoMessage)
        hooks_.addInfoMessage(title, text);
}

void ServerLineDispatcher::status(const QString &text)
{
    if (hooks_.setStatusText)
        hooks_.setStatusText(text);
}

// Returns the time in force so the caller can hand it back to EndBatch. An invalid previous value
// means no batch was open; restoring it makes now() read the clock again.
QDateTime ServerLineDispatcher::BeginBatch(const QDateTime &now)
{
    QDateTime previous = batchNow_;
    batchNow_ = now;
    return previous;
}

void ServerLineDispatcher::EndBatch(const QDateTime &previous) { batchNow_ = previous; }

// An invalid batchNow_ means no batch is open, so each call outside a batch reads the service
// clock afresh.
QDateTime ServerLineDispatcher::now() const { return batchNow_.isValid() ? batchNow_ : svc::now(); }

void ServerLineDispatcher::DispatchServerLine(const QString &line)
{
    try {
        dispatch(line);
    } catch (...) {
        // A failing handler costs its own line only.
    }
}

void ServerLineDispatcher::dispatch(QStringView line)
{
    // Only the first blank splits the line. With no blank, the whole line is the name and the
    // payload is empty, so "CS_LOGINEND" needs no trailing blank. For "CS_INFO a b" the name is
    // "CS_INFO" and the payload is "a b", with later blanks kept.
    const qsizetype blank = line.indexOf(u' ');
    const QStringView name = blank < 0 ? line : line.left(blank);
    const QStringView payload = blank < 0 ? QStringView() : line.mid(blank + 1);

    // The names are distinct, so the order of the tests does not change
    // which handler runs; the position lines, by far the most frequent, are
    // tested first.
    if (name == u"SS_GPSPOS" || name == u"CS_GPSPOS")
        onPosition(payload);
    else if (name == u"CS_LOGINREPLAY")
        onLoginReply(payload);
    else if (name == u"SC_MSG")
        onTerminalText(payload, true);
    else if (name == u"CS_INFO")
        onInfo(payload);
    else if (name == u"CS_LOGINEND")
        onLoginEnd();
    else if (name == u"SC_OK") {
        // SC_OK sets LoggedIn on its own, without any CS_LOGINREPLAY before it.
        session_.LoggedIn = true;
        status(QStringLiteral("状态：正常"));
        // A login waiting for its answer takes this one as well.
        if (hooks_.loginReplied)
            hooks_.loginReplied();
    } else if (name == u"SC_CHECKSTATION")
        onCheckStation(payload);
    else if (name == u"CS_CONTEST")
        session_.LastContact = now();
    else if (name == u"SC_INSTATIONRES")
        info(kHint, payload.toString());
    else if (name == u"SC_CHECKSTATIONRES")
        onCheckStationAnswer(payload);
    else if (name == u"SC_DRIVERINFO")
        onDriverInfo(payload);
    else if (name == u"CS_AREA")
        return;
    else if (name == u"CS_DOFFLINE")
        onOffline(line, payload);
    else if (name == u"SC_REFRCE")
        onRefresh(payload);
    else if (name == u"CS_COMP")
        return;
    else if (name == u"SS_OILPOS")
        onOilPosition(payload);
    else if (name == u"SC_PARVALUE")
        onParameterValues(payload);
    else if (name == u"SC_DATAFILE" || name == u"SC_GPSPOSITION" || name == u"SC_GPSALARM")
        return;
    else if (name == u"SC_GETPIC")
        onPicture(payload);
    else if (name == u"SC_GETPIC_ERROR")
        onPictureError(payload);
    else if (name == u"SC_REPLAY")
        onReply(payload);
    else if (name == u"SS_CUTOFF" || name == u"SS_RECVPOWER")
        return;
    else if (name == u"SS_INVALID_CMD")
        info(kHint, payload.toString());
    // Any other name is ignored.
}

void ServerLineDispatcher::onLoginReply(QStringView payload)
{
    FieldViews f;
    SplitFields(payload, u',', f);
    // Any reply sets LoggedIn, whatever its fields. Only a three-field reply starting with "2"
    // sets LoginState 2. Its second field becomes the user level only when it is an integer:
    // "2,5,x" sets level 5, while "2,abc,x" sets the state but keeps the old level. A first field
    // "3" sets state 3 with any field count. loginReplied runs last, so a waiting login sees the
    // state already written.
    session_.LoggedIn = true;
    if (f.size() == 3 && f[0] == u"2") {
        session_.LoginState = 2;
        bool ok = false;
        const int level = f[1].trimmed().toInt(&ok);
        if (ok)
            g::UserLevel = level;
    }
    if (!f.isEmpty() && f[0] == u"3")
        session_.LoginState = 3;
    if (hooks_.loginReplied)
        hooks_.loginReplied();
}

void ServerLineDispatcher::onTerminalText(QStringView payload, bool decode)
{
    FieldViews f;
    SplitFields(payload, u',', f);
    // The first field must name a known terminal, otherwise the line is dropped. The second field
    // is hex-decrypted when decode is set (SC_MSG) and used as sent otherwise (SC_REPLAY). Any
    // further fields are ignored.
    if (f.size() < 2)
        return;
    const RGps *row = store_.TerminalNode(f[0]);
    if (!row)
        return;
    const QString text = decode ? DecryptHex(f[1].toString()) : f[1].toString();
    info(kHint, plateText(*row, text));
}

void ServerLineDispatcher::onInfo(QStringView payload)
{
    // CS_INFO lines count only after a login reply or SC_OK has set LoggedIn.
    if (!session_.LoggedIn)
        return;
    const VehicleStore::InfoResult r = store_.ApplyInfoLine(payload, now(), g::OnlineMinutes);
    // Only a record the store reports as complete, and placed in a valid row, is added to the
    // quick-search box.
    if (r.Complete && r.Row >= 0 && hooks_.addQuickSearchItem)
        hooks_.addQuickSearchItem(r.QuickSearchItem);
}

void ServerLineDispatcher::onLoginEnd()
{
    // The store finishes its tree first, so loginEnded sees the rebuilt tree; only then is the
    // logged-in user requested.
    store_.OnLoginEnd(g::UserLevel);
    if (hooks_.loginEnded)
        hooks_.loginEnded();
    if (hooks_.sendCmd)
        hooks_.sendCmd(QStringLiteral("CS_GETLOGINUSER ") + g::LoginUser);
    status(QStringLiteral("状态：正常"));
}

void ServerLineDispatcher::onCheckStation(QStringView payload)
{
    FieldViews f;
    SplitFields(payload, u',', f);
    // Needs at least three fields. A non-integer id still reaches the hook, flagged by idValid
    // false with id 0; the sender and content are hex-decrypted.
    if (f.size() < 3)
        return;
    bool ok = false;
    const int id = f[0].trimmed().toInt(&ok);
    if (hooks_.checkStation)
        hooks_.checkStation(ok, ok ? id : 0, DecryptHex(f[1].toString()), DecryptHex(f[2].toString()));
}

void ServerLineDispatcher::onCheckStationAnswer(QStringView payload)
{
    FieldViews f;
    SplitFields(payload, u',', f);
    // Fewer than three fields drops the line. The answer time is the receipt time as hh:mm. The
    // user field is shown as sent, while the company and content are decrypted.
    if (f.size() < 3)
        return;
    QString text = QStringLiteral("查岗应答信息：应答时间：");
    text += now().toString(QStringLiteral("hh:mm"));
    // Plain text, a line for each part: the pop-up shows the lines, the
    // log one line.
    text += QStringLiteral("\n用户：");
    text += f[0];
    text += QStringLiteral("\n单位：");
    text += DecryptHex(f[1].toString());
    text += QStringLiteral("\n内容：");
    text += DecryptHex(f[2].toString());
    info(kHint, text);
}

void ServerLineDispatcher::onDriverInfo(QStringView payload)
{
    FieldViews f;
    SplitFields(payload, u',', f);
    // A payload without a comma is a plain message and is logged as it stands. An empty payload
    // yields no fields and stops at the next test.
    if (f.size() == 1) {
        info(kHint, payload.toString());
        return;
    }
    if (f.size() < 2)
        return;
    const int idx = store_.RowOfTerminal(f[0]);
    RGps *row = store_.Row(idx);
    if (!row)
        return;
    // The driver text is stamped with the receipt time, e.g. "08:15:02;" followed by the text. It
    // is stored on the row, and the row is marked changed in the store.
    QString driver = now().toString(QStringLiteral("hh:mm:ss"));
    driver.append(u';').append(f[1]);
    row->DriverInfo = driver;
    store_.MarkRowChanged(idx);
    info(kHint, plateText(*row, f[1]));
}

void ServerLineDispatcher::onOffline(QStringView line, QStringView payload)
{
    // The whole line, name included, is logged first, so it appears even when the payload names no
    // known terminal.
    info(QStringLiteral("离线"), line.toString());
    FieldViews f;
    SplitFields(payload, u',', f);
    if (f.isEmpty())
        return;
    const int idx = store_.RowOfTerminal(f[0]);
    RGps *row = store_.Row(idx);
    if (!row)
        return;
    // A known terminal's row is set offline and marked changed. It then goes to the alarm window
    // and to the operator log with a full timestamp.
    row->OnlineState = statetext::Offline();
    store_.MarkRowChanged(idx);
    if (hooks_.showStatusChange)
        hooks_.showStatusChange(*row);
    if (hooks_.appendLog)
        hooks_.appendLog(now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u' ' + row->PlateNo
                         + QStringLiteral(":离线"));
}

void ServerLineDispatcher::onRefresh(QStringView payload)
{
    FieldViews f;
    SplitFields(payload, u',', f);
    // The refresh applies only with exactly three fields; any other count drops the line.
    if (f.size() != 3)
        return;
    store_.ApplyRefresh(f[0], f[1], f[2]);
}

void ServerLineDispatcher::onOilPosition(QStringView payload)
{
    const VehicleStore::OilResult r = store_.ApplyOilPosition(payload);
    // The store parses the fuel line itself. The alarm hook runs only when the store reports an
    // alarm and its row index resolves to a row.
    if (r.Alarm && hooks_.showOilAlarm)
        if (RGps *row = store_.Row(r.Row))
            hooks_.showOilAlarm(*row);
}

void ServerLineDispatcher::onPosition(QStringView payload)
{
    // One receipt time serves both LastContact and the store, so the contact time and the row's
    // update carry the same instant.
    const QDateTime received = now();
    session_.LastContact = received;
    const VehicleStore::PositionResult r = store_.ApplyPosition(payload, received);
    RGps *row = store_.Row(r.Row);
    // An unknown terminal leaves no row, and the line ends here with LastContact already
    // refreshed.
    if (!row)
        return;
    if (r.WentOnline && hooks_.showStatusChange)
        hooks_.showStatusChange(*row);
    // The alarm hook runs on every position line whose alarm text differs from the normal text,
    // not only when the alarm changes.
    if (row->AlarmText != statetext::Normal() && hooks_.showAlarm)
        hooks_.showAlarm(*row);
    // A line the store marks as not Full stops after the status and alarm steps: no address lookup
    // and no map step.
    if (!r.Full)
        return;
    // Address: an empty address is requested; one that the vehicle has
    // moved away from is emptied and requested anew, unless this very line
    // brought it.
    if (g::AutoPosition && !(hooks_.isRowHidden && hooks_.isRowHidden(*row))) {
        // Hidden rows and a cleared AutoPosition skip both lookups. A blank or whitespace-only
        // address is always requested. With Moved 150 and an address not brought by this line, the
        // address is cleared and requested again; with Moved 80 it is kept.
        if (QStringView(row->Address).trimmed().isEmpty()) {
            if (hooks_.requestPositionText)
                hooks_.requestPositionText(row->TerminalId, *row);
        } else if (r.Moved > 100.0 && !r.AddressFromLine) {
            row->Address.clear();
            store_.MarkRowChanged(r.Row);
            if (hooks_.requestPositionText)
                hooks_.requestPositionText(row->TerminalId, *row);
        }
    }
    if (hooks_.showPosition) {
        // An exception from the map step is caught here, so the row changes already made stand.
        try {
            hooks_.showPosition(*row, r.PositionChanged);
        } catch (...) {
        }
    }
}

void ServerLineDispatcher::onParameterValues(QStringView payload)
{
    if (!session_.ParamQueryPending)
        return;
    // Only the first SC_PARVALUE after a query is handled. The flag is cleared before any field
    // check, so even a malformed answer ends the pending query, and answers with nothing pending
    // are ignored.
    session_.ParamQueryPending = false;
    info(kHint, payload.toString());
    FieldViews f;
    SplitFields(payload, u',', f);
    if (f.size() < 2)
        return;
    // The parameter hook runs only for a known terminal with a second field. The raw payload has
    // been logged either way.
    RGps *row = store_.TerminalNode(f[0]);
    if (row && hooks_.parameterValues)
        hooks_.parameterValues(f[0].toString(), *row, f[1].toString());
}

void ServerLineDispatcher::onPicture(QStringView payload)
{
    FieldViews f;
    SplitFields(payload, u',', f);
    // Needs at least four fields: field 0 is the terminal id, field 2 the channel (0 when not an
    // integer), and field 3 the file. For example, "T1,x,2,a.jpg" reports channel 2 for file
    // a.jpg.
    if (f.size() <= 3)
        return;
    bool ok = false;
    int channel = f[2].trimmed().toInt(&ok);
    if (!ok)
        channel = 0;
    if (hooks_.pictureReceived)
        hooks_.pictureReceived(f[0].toString(), f[3].toString(), channel,
                               now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

void ServerLineDispatcher::onPictureError(QStringView payload)
{
    FieldViews f;
    SplitFields(payload, u',', f);
    // Capture tasks are keyed by terminal id and channel: a line that names
    // the channel after the terminal id finds its task.
    QString key = f.isEmpty() ? QString() : f[0].toString();
    // "T1,3" gives the key "T1_3". A first field that already holds an underscore, or a
    // non-integer second field, leaves the key as the first field alone. An empty payload gives an
    // empty key.
    if (f.size() >= 2 && !key.contains(u'_')) {
        bool ok = false;
        const int channel = f[1].trimmed().toInt(&ok);
        if (ok)
            key += u'_' + QString::number(channel);
    }
    if (hooks_.pictureError)
        hooks_.pictureError(key);
    info(kHint, QStringLiteral("图片回传错误"));
}

void ServerLineDispatcher::onReply(QStringView payload)
{
    FieldViews f;
    SplitFields(payload, u',', f);
    // A comma-free payload is logged as it stands. Otherwise it goes on as terminal text without
    // decryption and needs a known terminal.
    if (f.size() == 1) {
        info(kHint, payload.toString());
        return;
    }
    onTerminalText(payload, false);
}
