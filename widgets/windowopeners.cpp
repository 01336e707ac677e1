#include "widgets/windowopeners.h"

#include "common/services.h"
#include "connection/rgps.h"
#include "widgets/dialogonce.h"
#include "widgets/qmzautodropcombobox.h"

#include <QComboBox>
#include <QDialog>

namespace {

using K = TWindowKind;
using L = TLifetime;

// clang-format off
const TOpenRow kRows[] = {
    // handler                  items                 kind                 life          vehicle box   company box  fill           right needs row caption
    {"sptbxtm25Click",          "N28 item13",         K::TrackPlayback,    L::New,       "cbb1",       "",         NoBoxes,        0,    false, "轨迹回放"},
    {"sptbxtm26Click",          "N29 picQuery",       K::PictureQuery,     L::New,       "carksqcbb1", "carksq1",  NoBoxes,        0,    false, "历史图片"},
    {"sptbxtm27Click",          "N30 item33",         K::AlarmQuery,       L::New,       "carksqcbb1", "",         NoBoxes,        0,    false, "警情信息"},
    {"N55Click",                "N55",                K::AlarmQuery,       L::New,       "carksqcbb1", "carksq1",  NoBoxes,        0,    false, "警情统计"},
    {"sptbxtm28Click",          "N32",                K::StopQuery,        L::New,       "carksqcbb1", "",         NoBoxes,        0,    false, "停车统计"},
    {"N33Click",                "N33 N52",            K::MileageQuery,     L::New,       "carksqcbb1", "carksq1",  NoBoxes,        0,    false, "里程统计"},
    {"N63Click",                "N63",                K::SpeedAlarmQuery,  L::New,       "carksqcbb1", "carksq1",  NoBoxes,        0,    false, "超速统计"},
    {"N95Click",                "N95",                K::AlarmDuration,    L::New,       "carksqcbb1", "carksq1",  NoBoxes,        0,    false, "超速疲劳报警统计"},
    {"N96Click",                "N96",                K::DailyMileage,     L::New,       "carksqcbb1", "carksq1",  NoBoxes,        0,    false, "每日里程统计"},
    {"N70Click",                "N70",                K::FuelQuery,        L::New,       "carksqcbb1", "carksq1",  NoBoxes,        0,    false, "油量统计查询"},
    {"N90Click",                "N90",                K::OfflineStats,     L::New,       "",           "carksq1",  NoBoxes,        0,    false, "离线车辆统计"},
    {"N91Click",                "N91",                K::OnlineStats,      L::New,       "",           "carksq1",  NoBoxes,        0,    false, "在线车辆统计"},
    {"N98Click",                "N98",                K::CompanySignals,   L::New,       "",           "carksq1",  NoBoxes,        0,    false, "单位车辆信号统计"},
    {"N99Click",                "N99",                K::ServiceExpiry,    L::New,       "",           "carksq1",  NoBoxes,        0,    false, "服务到期统计"},
    {"N62Click",                "N62",                K::VehicleSignals,   L::New,       "carksq1",    "",         NoBoxes,        0,    false, "车辆信号查询"},
    {"N50Click",                "N50",                K::LoginQuery,       L::New,       "",           "",         NoBoxes,        0,    false, "用户登录"},
    {"N74Click",                "N74",                K::OperationLog,     L::New,       "",           "",         NoBoxes,        0,    false, "操作日志"},
    {"N79Click",                "N79",                K::DutyQuery,        L::New,       "",           "",         DutyCompanies,  0,    false, "在岗情况查询"},
    {"DO_ShowCarinfo",          "bsSkinSpeedButton4", K::VehicleInfo,      L::New,       "",           "",         NoBoxes,        3004, true,  "车辆信息"},
    {"opencommpaninfoClick",    "edit_info",          K::VehicleInfo,      L::New,       "",           "",         NoBoxes,        2005, false, "属性"},
    {"updateitem7Click",        "edit_group",         K::CompanyInfo,      L::Reused,    "",           "",         NoBoxes,        2002, false, "添加单位"},
    {"updateitem8Click",        "edit_car",           K::VehicleInfo,      L::ModalOnce, "",           "",         NoBoxes,        2003, false, "添加车辆"},
    {"updateitem9Click",        "edit_user",          K::UserList,         L::Reused,    "",           "",         NoBoxes,        2004, false, "用户管理"},
    {"btn2Click",               "btn2",               K::Waybill,          L::Modal,     "",           "",         NoBoxes,        3006, true,  "电子路单"},
    {"SpTBXItem2Click",         "",                   K::Waybill,          L::ModalOnce, "",           "",         NoBoxes,        0,    true,  "电子路单"},
    {"SpTBXItem4Click",         "",                   K::VehicleCard,      L::ModalOnce, "",           "",         NoBoxes,        0,    true,  "车辆档案"},
    {"map10Click",              "N35",                K::DutyCheck,        L::ModalOnce, "",           "",         NoBoxes,        0,    false, "巡岗"},
    {"btn4Click",               "btn4",               K::DutyCheck,        L::ModalOnce, "",           "",         NoBoxes,        1032, false, "巡岗"},
    {"bsSkinSpeedButton19Click","bsSkinSpeedButton19",K::Options,          L::Modal,     "",           "",         NoBoxes,        1011, false, "系统设置"},
    {"btn5Click",               "btn5",               K::Geofences,        L::Reused,    "",           "",         NoBoxes,        1021, false, "围栏管理", 0},
    {"N67Click",                "N67",                K::Geofences,        L::Reused,    "",           "",         NoBoxes,        2102, false, "围栏管理"},
    {"bsSkinSpeedButton14Click","bsSkinSpeedButton14",K::AreaAlarm,        L::Reused,    "",           "",         NoBoxes,        1007, false, "区域报警"},
    {"setareamenuClick",        "setareamenu",        K::AreaAlarm,        L::Reused,    "",           "",         NoBoxes,        2009, false, "区域报警"},
    {"norunMenuClick",          "norunMenu",          K::RunLimit,         L::Reused,    "",           "",         NoBoxes,        0,    false, "限制运行车辆设置"},
    {"N84Click",                "N84",                K::Labels,           L::Reused,    "",           "",         NoBoxes,        2103, false, "标注管理"},
    {"map1Click",               "",                   K::VehicleWeb,       L::New,       "",           "",         NoBoxes,        0,    true,  "车辆电子路单"},
    {"N59Click",                "N59",                K::TrackPlayback,    L::New,       "cbb1",       "",         NoBoxes,        2105, true,  "轨迹回放"},
    {"btn1Click",               "btn1",               K::CityList,         L::Reused,    "",           "",         NoBoxes,        0,    false, "显示信息点"},
    {"btn6Click",               "btn6 N3G1",          K::Video,            L::New,       "",           "",         NoBoxes,        5001, true,  "视频播放"},
};
// clang-format on

TQMZAutoDropComboBox *box(QWidget *w, const char *name)
{
    if (!name || !*name)
        return nullptr;
    return w->findChild<TQMZAutoDropComboBox *>(QLatin1String(name));
}

void bringForward(QWidget *w)
{
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace

std::span<const TOpenRow> OpenerTable()
{
    return kRows;
}

const TOpenRow *FindOpenRow(const QString &handler)
{
    for (const TOpenRow &r : kRows)
        if (handler == QLatin1String(r.handler))
            return &r;
    return nullptr;
}

TWindowOpeners::TWindowOpeners(Host host, QObject *parent) : QObject(parent), host_(std::move(host)) {}

void TWindowOpeners::Provide(TWindowKind kind, Maker make, Fits fits)
{
    makers_[size_t(kind)] = std::move(make);
    fits_[size_t(kind)] = std::move(fits);
}

bool TWindowOpeners::IsProvided(TWindowKind kind) const
{
    return bool(makers_[size_t(kind)]);
}

QWidget *TWindowOpeners::Newest(TWindowKind kind) const
{
    return newest_[size_t(kind)].data();
}

void TWindowOpeners::SetNewest(TWindowKind kind, QWidget *w)
{
    newest_[size_t(kind)] = w;
}

QWidget *TWindowOpeners::Open(const QString &handler, const QString &id)
{
    const TOpenRow *row = FindOpenRow(handler);
    return row ? Open(*row, id) : nullptr;
}

QWidget *TWindowOpeners::OpenKind(TWindowKind kind, const QString &id)
{
    for (const TOpenRow &r : kRows)
        if (r.kind == kind)
            return Open(r, id);
    return nullptr;
}

QWidget *TWindowOpeners::Open(const TOpenRow &row, const QString &id)
{
    return OpenAs(row, row.kind, id);
}

QWidget *TWindowOpeners::OpenAs(const TOpenRow &row, TWindowKind kind, const QString &id)
{
    TOpenContext ctx;
    ctx.row = &row;
    ctx.kind = kind;
    ctx.owner = host_.owner;
    ctx.id = id;
    ctx.focusedRow = host_.focusedRow ? host_.focusedRow() : nullptr;
    ctx.focusedNode = host_.focusedNode ? host_.focusedNode() : nullptr;
    if (row.needsRow && !ctx.focusedRow && id.isEmpty())
        return nullptr; // nothing to act on
    // The waybill and the vehicle card are read and saved by the vehicle's
    // number: a row whose id is no number must not reach another vehicle's.
    if ((kind == TWindowKind::Waybill || kind == TWindowKind::VehicleCard) && ctx.focusedRow) {
        bool ok = false;
        ctx.focusedRow->VehicleId.trimmed().toInt(&ok);
        if (!ok) {
            svc::prompts().message(host_.owner, QStringLiteral("提示"),
                                   QStringLiteral("车辆编号无效，不能打开") + QString::fromUtf8(row.caption)
                                       + QStringLiteral("！"),
                                   svc::Buttons::Ok, svc::Icon::Warning);
            return nullptr;
        }
    }
    const Maker &make = makers_[size_t(kind)];
    QPointer<QWidget> &newest = newest_[size_t(kind)];

    const Fits &fits = fits_[size_t(kind)];
    const bool keepOpen = newest && (!fits || fits(ctx, newest));
    if ((row.life == TLifetime::Reused || row.life == TLifetime::ModalOnce) && keepOpen) {
        // The open window comes forward unchanged; a modal one that was
        // left open by another opening is shown like any other window.
        if (row.life == TLifetime::Reused || newest->isVisible()) {
            bringForward(newest);
            Q_EMIT opened(QLatin1String(row.handler), newest);
            return newest;
        }
    }
    if (!make) {
        if (host_.setStatusText)
            host_.setStatusText(QStringLiteral("状态：") + QString::fromUtf8(row.caption) + QStringLiteral("不可用"));
        return nullptr;
    }
    QPointer<QWidget> w;
    if (row.life == TLifetime::ModalOnce && keepOpen)
        w = newest.data();
    else
        w = make(ctx);
    if (!w)
        return nullptr;
    newest = w;
    fillBoxes(row, w);
    Q_EMIT opened(QLatin1String(row.handler), w);
    if (row.life == TLifetime::Modal || row.life == TLifetime::ModalOnce) {
        if (auto *dlg = qobject_cast<QDialog *>(w.data())) {
            RunModal(dlg);
        } else {
            w->setWindowModality(Qt::ApplicationModal);
            w->show();
            return w;
        }
        delete w.data();
        newest.clear();
        return nullptr;
    }
    w->show();
    return w;
}

void TWindowOpeners::fillBoxes(const TOpenRow &row, QWidget *w) const
{
    // The vehicle box first, then the company box.
    if (auto *b = box(w, row.vehicleBox); b && host_.fillVehicles)
        host_.fillVehicles(b);
    if (auto *b = box(w, row.companyBox); b && host_.fillCompanies)
        host_.fillCompanies(b);
    if (row.fill & DutyCompanies) {
        auto *names = box(w, "carksq1");
        auto *ids = w->findChild<QComboBox *>(QStringLiteral("cbb1"));
        if (names)
            names->ClearItems();
        if (ids)
            ids->clear();
        if (host_.companies)
            for (const auto &c : host_.companies()) {
                if (names)
                    names->AddFullItem(c.first);
                if (ids)
                    ids->addItem(c.second);
            }
    }
}
