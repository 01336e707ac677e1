#include "maps/track/trackhooks.h"

#include "connection/rgps.h"
#include "maps/track/frmhistorlocus.h"
#include "monitor/frmmain.h"
#include "monitor/qmzautodropcombobox.h"

#include <QAction>

TfrmhistorLocus *OpenHistorLocus(Tfrmmain &main, const QString &plate)
{
    // The flag tells a 51 view made meanwhile that it belongs to the history
    // window; it stays set until the main window clears it.
    main.MapForHistory = true;
    auto *w = new TfrmhistorLocus(main.MapKind);
    Tfrmmain *owner = &main;
    w->addressTemplate = [owner = QPointer<Tfrmmain>(owner)] {
        return owner ? owner->AddressTemplate() : QString();
    };
    QObject::connect(&main, &QObject::destroyed, w, [w] { delete w; });
    frmhistorLocus = w;
    main.FillVehicleCombo(w->cbb1);
    w->cbb1->setCurrentText(plate);
    w->show();
    return w;
}

void InstallTrackHooks(Tfrmmain &main)
{
    for (const char *name : {"N28", "item13"}) {
        if (QAction *a = main.action(QLatin1String(name)))
            QObject::connect(a, &QAction::triggered, &main, [&main] { OpenHistorLocus(main); });
    }
    if (QAction *a = main.action(QStringLiteral("N59"))) {
        QObject::connect(a, &QAction::triggered, &main, [&main] {
            RGps *row = main.focusedRow ? main.focusedRow() : nullptr;
            if (row)
                OpenHistorLocus(main, row->PlateNo);
        });
    }
}
