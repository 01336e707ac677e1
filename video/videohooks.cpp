#include "video/videohooks.h"

#include "common/services.h"
#include "connection/rgps.h"
#include "monitor/frmmain.h"
#include "monitor/namedcontrol.h"
#include "video/frmbrvideo.h"
#include "video/frmvideo.h"
#include "video/frmydvideo.h"

#include <QLineEdit>

namespace videohooks {

Kind WindowKind(const QString &videoNo, const QString &simNo)
{
    if (videoNo.isEmpty())
        return Kind::None;
    if (videoNo.contains(QLatin1String("YD")))
        return Kind::Platform;
    return videoNo != simNo ? Kind::Net : Kind::Browser;
}

} // namespace videohooks

QWidget *OpenVideoWindow(const RGps *row)
{
    if (!row)
        return nullptr;
    QWidget *w = nullptr;
    QLineEdit *plate = nullptr, *device = nullptr;
    QString deviceId = row->VideoNo;
    switch (videohooks::WindowKind(row->VideoNo, row->SimNo)) {
    case videohooks::Kind::None:
        svc::prompts().message(frmmain, QStringLiteral("提示"),
                               QStringLiteral("该车辆不支持3G视频播放，请添加“3G视频号”！"), svc::Buttons::Ok,
                               svc::Icon::Warning);
        return nullptr;
    case videohooks::Kind::Platform: {
        auto *v = new Tfrmydvideo;
        frmydvideo = v;
        w = v;
        plate = v->edt2;
        device = v->edt1;
        deviceId = row->VideoNo.mid(2);
        break;
    }
    case videohooks::Kind::Net: {
        auto *v = new Tfrmvideo;
        frmvideo = v;
        w = v;
        plate = v->edt2;
        device = v->edt1;
        break;
    }
    case videohooks::Kind::Browser: {
        auto *v = new Tfrmbrvideo;
        v->setAttribute(Qt::WA_DeleteOnClose);
        frmbrvideo = v;
        w = v;
        plate = v->edt2;
        device = v->edt1;
        break;
    }
    }
    plate->setText(row->PlateNo);
    device->setText(deviceId);
    // The windows kept after closing go with the main window.
    if (frmmain)
        QObject::connect(frmmain, &QObject::destroyed, w, &QObject::deleteLater);
    w->show();
    return w;
}

void InstallVideoHooks(Tfrmmain &w)
{
    for (const char *name : {"btn6", "N3G1"})
        ConnectNamedControl(w, name, [&w] { OpenVideoWindow(w.focusedRow ? w.focusedRow() : nullptr); });
}
