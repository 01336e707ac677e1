#include "maps/areas/areatools.h"

#include "maps/areas/areahost.h"
#include "widgets/dialogonce.h"
#include "maps/areas/areatext.h"
#include "maps/areas/frmarea.h"
#include "maps/areas/frmareaalarm.h"
#include "maps/areas/frmareaform.h"
#include "maps/areas/frmmappoint.h"
#include "maps/areas/frmsearch.h"
#include "maps/frmmap.h"
#include "maps/maproute.h"
#include "widgets/windowopeners.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace {

void showWindow(QWidget *w)
{
    w->show();
    w->raise();
    w->activateWindow();
}

// A drawing whose values are not coordinates is dropped with a line in the
// status bar; nothing is stored or sent for it.
void refuseDrawing(const QString &what)
{
    if (areas::Host().setStatusText)
        areas::Host().setStatusText(QStringLiteral("状态：") + what + QStringLiteral("坐标无效"));
}

bool rectOk(double x1, double y1, double x2, double y2)
{
    return areas::IsCoordinate(x1, y1) && areas::IsCoordinate(x2, y2);
}

// The window of a kind, made (owned by the main window) when there is none.
template <class Window>
Window *ensure(QPointer<Window> &global)
{
    if (!global)
        global = new Window(areas::Host().mainWindow);
    return global;
}

void openAreaEditor(const QString &points, int areaType, bool newArea)
{
    if (!areas::CheckShapePoints(areaType, points)) {
        refuseDrawing(QStringLiteral("围栏"));
        return;
    }
    ensure(frmareaForm);
    if (newArea)
        frmareaForm->AreaId = 0;
    frmareaForm->Points = points;
    frmareaForm->AreaType = areaType;
    showWindow(frmareaForm);
}

void openLabelEditor(const QString &pointText)
{
    double lon = 0, lat = 0;
    if (!areas::ReadPointText(pointText, lon, lat)) {
        refuseDrawing(QStringLiteral("标注"));
        return;
    }
    OpenDialogOnce(frmmappoint, areas::Host().mainWindow, dialogonce::Nothing,
                   [&pointText](Tfrmmappoint &d) { d.edt2->setText(pointText); });
}

void openSearch(double x1, double y1, double x2, double y2)
{
    if (!rectOk(x1, y1, x2, y2)) {
        refuseDrawing(QStringLiteral("区域"));
        return;
    }
    if (!frmsearch)
        frmsearch = new Tfrmsearch;
    frmsearch->SearchByRect(x1, y1, x2, y2);
    // "短信调度" is offered only to a user who may send the dispatch text.
    frmsearch->btn1->setVisible(!areas::Host().mayRun || areas::Host().mayRun(QStringLiteral("CS_GPRSMSG")));
    showWindow(frmsearch);
}

void toAreaAlarm(double x1, double y1, double x2, double y2, const QString &text, bool createIfMissing)
{
    if (!frmareaalarm && !createIfMissing)
        return;
    if (!rectOk(x1, y1, x2, y2)) {
        refuseDrawing(QStringLiteral("区域"));
        return;
    }
    ensure(frmareaalarm)->SetRect(x1, y1, x2, y2, text);
    showWindow(frmareaalarm);
}

void toRunLimit(const QString &text)
{
    if (!frmsetruncar)
        return;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!maproute::ParseRect(text, x1, y1, x2, y2) || !rectOk(x1, y1, x2, y2)) {
        refuseDrawing(QStringLiteral("区域"));
        return;
    }
    frmsetruncar->Edit1->setText(text);
    showWindow(frmsetruncar);
}

} // namespace

TAreaDrawings ProvideAreaWindows(TWindowOpeners &openers, const TAreaHost &host)
{
    areas::Host() = host;

    // Menu items and buttons.
    auto action = [&openers](const char *name) -> QAction * {
        return openers.host().action ? openers.host().action(QLatin1String(name)) : nullptr;
    };
    auto on = [&](const char *name, auto fn) {
        if (QAction *a = action(name))
            QObject::connect(a, &QAction::triggered, &openers, fn);
    };
    auto withMap = [](auto fn) {
        return [fn] {
            if (Tfrmmap *map = areas::CurrentMap())
                fn(map);
        };
    };
    // "添加标注": the point tool; a rectangle drawn later serves the purpose
    // the last drawing command set.
    on("btn8", withMap([](Tfrmmap *map) { map->PickPointTool(); }));
    // "区域查车": the rectangle tool for the area search.
    on("bsSkinSpeedButton9", withMap([](Tfrmmap *map) {
        areas::SetDrawPurpose(maproute::dpAreaSearch);
        map->RectSelectTool();
    }));
    // "矩形区域查车": the rectangle tool for what the last drawing command set.
    on("N43", withMap([](Tfrmmap *map) { map->RectSelectTool(); }));
    // The windows of the opener table.
    openers.Provide(TWindowKind::AreaAlarm, [](const TOpenContext &) { return ensure(frmareaalarm); });
    openers.Provide(TWindowKind::Geofences, [](const TOpenContext &) { return ensure(frmarea); });
    openers.Provide(TWindowKind::Labels, [](const TOpenContext &) { return ensure(frmlablelist); });
    openers.Provide(TWindowKind::RunLimit, [](const TOpenContext &) { return ensure(frmsetruncar); });

    // The run-limit dialog, under "矩形区域查车" in the tools menu.
    if (QAction *n43 = action("N43")) {
        for (QObject *o : n43->associatedObjects()) {
            if (auto *menu = qobject_cast<QMenu *>(o)) {
                QAction *a = menu->addAction(QStringLiteral("限制运行车辆设置"));
                a->setObjectName(QStringLiteral("norunMenu"));
                QObject::connect(a, &QAction::triggered, &openers,
                                 [&openers] {
                                     if (areas::MayRun(areas::Host().mainWindow, QStringLiteral("CS_SETRUNLIMIT")))
                                         openers.Open(QStringLiteral("norunMenuClick"));
                                 });
                break;
            }
        }
    }

    // The windows without an owner end with the main window.
    QObject::connect(&openers, &TWindowOpeners::finishing, [] {
        delete frmsearch.data();
        delete frmptspeed.data();
        areas::Host() = TAreaHost();
    });

    // What the operator draws on the map.
    return {openLabelEditor, openAreaEditor, openSearch, toAreaAlarm, toRunLimit};
}
