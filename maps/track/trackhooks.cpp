#include "maps/track/trackhooks.h"

#include "connection/rgps.h"
#include "maps/track/frmhistorlocus.h"
#include "widgets/qmzautodropcombobox.h"
#include "widgets/windowopeners.h"

#include <QTimer>

void ProvideTrackWindows(TWindowOpeners &openers, TTrackHost host)
{
    openers.Provide(TWindowKind::TrackPlayback, [&openers, host](const TOpenContext &c) -> QWidget * {
        // The flag tells a 51 view made meanwhile that it belongs to the
        // history window; it stays set until the main window clears it.
        if (host.markMapForHistory)
            host.markMapForHistory();
        auto *w = new TfrmhistorLocus(host.mapKind ? host.mapKind() : 0);
        // Every opening makes a window of its own: a closed one is freed with
        // its map view, so a shift of playbacks does not pile them up.
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->addressTemplate = host.addressTemplate;
        QObject::connect(&openers, &TWindowOpeners::finishing, w, [w] { delete w; });
        frmhistorLocus = w;
        if (c.row && c.row->needsRow && c.focusedRow) {
            // After the plate box is filled with the fleet.
            const QString plate = c.focusedRow->PlateNo;
            QTimer::singleShot(0, w, [w, plate] { w->cbb1->setCurrentText(plate); });
        }
        return w;
    });
}
