/*
 * Gives the area tools their one program-wide TAreaHost and wraps its optional callbacks, checking
 * each before use, so that an unfilled host means no map view, every command word allowed and the
 * drawing purpose left alone. It also posts update envelopes and gets queries with the user's
 * encrypted credentials, and tells the operator what came back. It holds the window pointers the
 * header declares.
 */
#include "maps/areas/areahost.h"

#include "maps/areas/frmarea.h"
#include "maps/areas/frmareaalarm.h"
#include "maps/areas/frmmappoint.h"
#include "maps/areas/frmsearch.h"

#include "common/commandrights.h"
#include "common/des.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/loginsession.h"
#include "common/querytemplates.h"
#include "common/serviceurls.h"
#include "common/services.h"
#include "common/updateenvelope.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>

// A QPointer turns null by itself when its window is destroyed, so a closed window is never
// reached through these.
QPointer<Tfrmsearch> frmsearch;
QPointer<Tfrmareaalarm> frmareaalarm;
QPointer<Tfrmsetruncar> frmsetruncar;
QPointer<Tfrmarea> frmarea;
QPointer<TfrmareaForm> frmareaForm;
QPointer<Tfrmptspeed> frmptspeed;
QPointer<Tfrmmappoint> frmmappoint;
QPointer<Tfrmlablelist> frmlablelist;

namespace areas {

TAreaHost &Host()
{
    // A function-local static, built on the first call and shared by every later one.
    static TAreaHost host;
    return host;
}

bool MayRun(QWidget *parent, const QString &word)
{
    // An empty mayRun counts as allowing every word; the answer goes to cmdrights::Permitted with
    // the parent.
    return cmdrights::Permitted(!Host().mayRun || Host().mayRun(word), parent);
}

Tfrmmap *CurrentMap()
{
    return Host().currentMap ? Host().currentMap() : nullptr;
}

void SetDrawPurpose(int purpose)
{
    if (Host().setDrawPurpose)
        Host().setDrawPurpose(purpose);
}

void ClearDrawPurpose(int purpose)
{
    // All three checks must hold: if tool 2 ends after tool 3 set purpose 3, the purpose stays 3.
    if (Host().drawPurpose && Host().setDrawPurpose && Host().drawPurpose() == purpose)
        Host().setDrawPurpose(0);
}

bool HasUpdateAddress()
{
    return !GetServerUrl(QStringLiteral("updata")).isEmpty();
}

bool TellUpdateResult(QWidget *parent, const HttpResult &result, const QString &refusedText, QString *fid)
{
    if (!result.ok) {
        svc::prompts().message(parent, QStringLiteral("错误"), result.error, svc::Buttons::Ok, svc::Icon::Error);
        return false;
    }
    const UpdateReply reply = UpdateReply::parse(result.body);
    // The fid is handed out before the success check, so a refused reply still fills it.
    if (fid)
        *fid = reply.fid;
    if (!reply.succeeded()) {
        svc::prompts().message(parent, QStringLiteral("提示"), reply.msg.isEmpty() ? refusedText : reply.msg,
                               svc::Buttons::Ok, svc::Icon::Question);
        return false;
    }
    return true;
}

bool PostUpdate(const QString &envelope, QObject *context, const QString &record,
                std::function<void(const HttpResult &)> done, std::function<void()> stale)
{
    // An empty URL means the update address is missing; nothing is posted and the caller gets
    // false.
    const QString url = UpdataUrl(UpdataForm::Plain, EncryptHex(g::LoginUser), EncryptHex(g::LoginPassword));
    if (url.isEmpty())
        return false;
    // The service may store what was posted whatever happens here: the
    // answer is always taken, and acted on only while the session that
    // posted lasts and its window lives.
    const bool guarded = context != nullptr;
    // Remembering whether a context was given tells a null context, whose callbacks always run,
    // from a destroyed one, whose guard has turned null so they are skipped.
    const QPointer<QObject> guard(context);
    session::PostAsync(
        url, envelope, record,
        [guarded, guard, done = std::move(done)](const HttpResult &r, session::WaitingPost &) {
            // Counted until handled, boxes included.
            if (!guarded || guard)
                done(r);
        },
        [guarded, guard, stale = std::move(stale)] {
            if ((!guarded || guard) && stale)
                stale();
        });
    return true;
}

void GetQuery(const char *tmpl, QWidget *context, const QString &failedText,
              std::function<void(const QString &)> done)
{
    const QString url = query::QueryUrlFor(g::QueryUrl, QLatin1String(tmpl),
                                           {EncryptHex(g::LoginUser), EncryptHex(g::LoginPassword)});
    HttpGetResultAsync(url, context, [context, failedText, done = std::move(done)](const HttpResult &r) {
        // On failure the box reads failedText, a full-width colon and the error, and done is never
        // called.
        if (r.ok)
            done(r.body);
        else
            svc::prompts().message(context, QStringLiteral("错误"), failedText + QStringLiteral("：") + r.error,
                                   svc::Buttons::Ok, svc::Icon::Error);
    });
}

} // namespace areas
