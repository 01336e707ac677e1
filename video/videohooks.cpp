/*
 * Builds the video windows on request: each of three kinds makes its window, stores it in its
 * global pointer and fills its plate and device fields. ProvideVideoWindows registers one opener
 * per kind and ties each window made to the openers' destruction.
 */
#include "video/videohooks.h"

#include "connection/rgps.h"
#include "video/frmbrvideo.h"
#include "video/frmvideo.h"
#include "video/frmydvideo.h"

#include <QLineEdit>

QWidget *MakeVideoWindow(TWindowKind kind, const RGps *row, const QString &deviceId)
{
    QWidget *w = nullptr;
    QLineEdit *plate = nullptr, *device = nullptr;
    switch (kind) {
    case TWindowKind::VideoYd: {
        auto *v = new Tfrmydvideo;
        frmydvideo = v;
        w = v;
        plate = v->edt2;
        device = v->edt1;
        break;
    }
    case TWindowKind::Video: {
        auto *v = new Tfrmvideo;
        frmvideo = v;
        w = v;
        plate = v->edt2;
        device = v->edt1;
        break;
    }
    case TWindowKind::VideoBrowser: {
        auto *v = new Tfrmbrvideo;
        // Only the browser window is deleted on close; the other two stay.
        v->setAttribute(Qt::WA_DeleteOnClose);
        frmbrvideo = v;
        w = v;
        plate = v->edt2;
        device = v->edt1;
        break;
    }
    default:
        return nullptr;
    }
    // Without a row the plate field is left empty.
    plate->setText(row ? row->PlateNo : QString());
    device->setText(deviceId);
    return w;
}

void ProvideVideoWindows(TWindowOpeners &openers)
{
    for (TWindowKind kind : {TWindowKind::Video, TWindowKind::VideoYd, TWindowKind::VideoBrowser})
        openers.Provide(kind, [&openers](const TOpenContext &c) {
            QWidget *v = MakeVideoWindow(c.kind, c.focusedRow, c.id);
            // The windows kept after closing go with the main window.
            if (v)
                QObject::connect(&openers, &QObject::destroyed, v, &QObject::deleteLater);
            return v;
        });
}
