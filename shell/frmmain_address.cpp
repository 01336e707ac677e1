// The main window's address lookup: the template in use, the background
// worker that fills the addresses of the vehicle list and the alarm window,
// and the one-off lookups of other windows.

#include "shell/frmmain.h"

#include "common/http.h"
#include "common/serviceurls.h"
#include "connection/dataconnection.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "maps/positiontext.h"
#include "monitor/frmalarminfo.h"

#include <QComboBox>
#include <QPointer>

namespace {

// Gives `done` an empty answer from the event loop, never from inside the
// call that asked: callers may rely on the answer coming later.
void answerEmptyLater(QObject *ctx, std::function<void(QString)> done)
{
    QMetaObject::invokeMethod(ctx, [done = std::move(done)] {
        if (done)
            done(QString());
    }, Qt::QueuedConnection);
}

} // namespace

void Tfrmmain::setupAddressLookup()
{
    Connection->Hooks().requestPositionText = [this](const QString &terminalId, RGps &row) {
        RequestPositionText(terminalId, &row);
    };
    connect(this, &Tfrmmain::closingDown, this, [this] {
        if (PosThread)
            PosThread->Stop();
    });
}

QString Tfrmmain::AddressTemplate() const
{
    const QString chosen = cbb2 ? cbb2->currentText().trimmed() : QString();
    return chosen.isEmpty() ? GetServerUrl(QStringLiteral("getpositionbyself")) : chosen;
}

RGps *Tfrmmain::addressRow(const QString &terminalId, RGps *row) const
{
    // Only pointer values are compared until the row is known to exist.
    bool alive = false;
    if (Store) {
        if (Store->TerminalNode(terminalId) == row)
            return row;
        for (int i = 0, n = Store->RowCount(); i < n && !alive; ++i)
            alive = Store->Row(i) == row;
    }
    if (!alive && frmalarminfo)
        alive = frmalarminfo->Model()->RowOf(row) >= 0;
    // A row freed and a new one made at the same place is not the row asked for.
    return alive && row->TerminalId == terminalId ? row : nullptr;
}

void Tfrmmain::addressRowChanged(RGps *row)
{
    if (Store) {
        const int idx = Store->RowIndex(row);
        if (idx >= 0) {
            Store->MarkRowChanged(idx);
            Store->FlushChanges();
            return;
        }
    }
    if (frmalarminfo)
        frmalarminfo->Model()->RowChanged(row);
}

void Tfrmmain::RequestPositionText(const QString &Id, RGps *Rec)
{
    if (!Rec)
        return;
    if (!PosThread) {
        PosThread = new TGetPosThread(this);
        PosThread->addressTemplate = [this] { return AddressTemplate(); };
        PosThread->resolveRow = [this](const QString &id, RGps *row) { return addressRow(id, row); };
        PosThread->rowChanged = [this](RGps *row) { addressRowChanged(row); };
    }
    PosThread->Request(Id, Rec);
}

void Tfrmmain::GetPositionText(const QString &Lon, const QString &Lat, QObject *context,
                               std::function<void(QString)> done)
{
    QObject *ctx = context ? context : this;
    const QString tmpl = AddressTemplate();
    if (tmpl.isEmpty()) {
        answerEmptyLater(ctx, std::move(done));
        return;
    }
    HttpGetAsync(postext::FillTemplate(tmpl, Lon, Lat), ctx, [done = std::move(done)](QString text) {
        if (done)
            done(text);
    });
}

void Tfrmmain::FillPositionText(RGps *Rec, QObject *context, std::function<void(QString)> done)
{
    QObject *ctx = context ? context : this;
    if (!Rec || !Rec->Address.isEmpty()) {
        answerEmptyLater(ctx, std::move(done));
        return;
    }
    // The row may be gone by the time the reply comes: it is looked up again
    // by its terminal id among the rows of the vehicle list and the alarm
    // window, and written only when it is still there. A window with rows of
    // its own stores the address it gets in `done`.
    // A row that has moved away from the position asked for is not written
    // either: the text is the old place's.
    const QString gpsTime = Rec->GpsTime;
    const QString terminalId = Rec->TerminalId;
    const QString lon = Rec->Lon;
    const QString lat = Rec->Lat;
    GetPositionText(lon, lat, ctx,
                    [this, Rec, terminalId, gpsTime, lon, lat, done = std::move(done)](QString address) {
        postext::StoreAddress(addressRow(terminalId, Rec), gpsTime, lon, lat, address);
        if (done)
            done(address);
    });
}
