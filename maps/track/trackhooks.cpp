#include "maps/track/trackhooks.h"

#include "connection/rgps.h"
#include "maps/track/frmhistorlocus.h"
#include "monitor/frmmain.h"
#include "monitor/qmzautodropcombobox.h"
#include "monitor/windowopeners.h"

#include <QTimer>

void InstallTrackHooks(Tfrmmain &main)
{
    Tfrmmain *m = &main;
    main.Windows->Provide(TWindowKind::TrackPlayback, [m](const TOpenContext &c) -> QWidget * {
        // The flag tells a 51 view made meanwhile that it belongs to the
        // history window; it stays set until the main window clears it.
        m->MapForHistory = true;
        auto *w = new TfrmhistorLocus(m->MapKind);
        w->addressTemplate = [owner = QPointer<Tfrmmain>(m)] {
            return owner ? owner->AddressTemplate() : QString();
        };
        QObject::connect(m, &Tfrmmain::finishing, w, [w] { delete w; });
        frmhistorLocus = w;
        if (c.row && c.row->needsRow && c.focusedRow) {
            // After the plate box is filled with the fleet.
            const QString plate = c.focusedRow->PlateNo;
            QTimer::singleShot(0, w, [w, plate] { w->cbb1->setCurrentText(plate); });
        }
        return w;
    });
}
