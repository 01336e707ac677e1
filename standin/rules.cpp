#include "standin/rules.h"

#include "common/commandrights.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

using Channel = rules::Channel;

// What every request needs. Levels: 1 administrator, 2 company operator,
// 0 monitoring operator, 3 watcher.
struct Row {
    Channel channel;
    const char *name; // query code upper case, service name lower case, upload type upper case
    bool open;
    const char *levels; // digits; "" any
    const char *codes;  // blank-separated, one of them; "" none
    bool handlerChecksActor;
    const char *refusal = nullptr; // what a refused user is told; nullptr: Refusal
};

const Row Table[] = {
    // Login, the user's own codes and the reference lists.
    {Channel::Query, "Q001", false, "", "", false},
    {Channel::Query, "Q020", false, "", "", false},
    {Channel::Query, "Q013", false, "", "", false},
    {Channel::Query, "QA013", false, "", "", false},
    // Records: company, vehicle, waybill (reading); the user list and a
    // user's vehicles only for those who manage users.
    {Channel::Query, "Q003", false, "", "", false},
    {Channel::Query, "Q004", false, "", "", false},
    {Channel::Query, "Q005", false, "12", "", false, "无权管理用户"},
    {Channel::Query, "Q006", false, "12", "", false, "无权管理用户"},
    {Channel::Query, "Q010", false, "", "", false},
    // Pictures, duty, statistics and histories, scoped by their handlers.
    {Channel::Query, "Q007", false, "", "", false},
    {Channel::Query, "Q008", false, "", "", false},
    {Channel::Query, "Q009", false, "", "", false},
    {Channel::Query, "Q012", false, "", "", false},
    {Channel::Query, "Q005A", false, "", "", false},
    {Channel::Query, "Q019", false, "", "", false},
    {Channel::Query, "QUSERONLINE", false, "", "", false},
    // Geofences and labels.
    {Channel::Query, "Q022", false, "", "", false},
    {Channel::Query, "Q027", false, "", "", false},

    {Channel::Service, "getposition", true, "", "", false},
    {Channel::Service, "areasearch", false, "", "", false},
    {Channel::Service, "historyurltext", false, "", "", false},
    {Channel::Service, "statalarm", false, "", "", false},
    {Channel::Service, "stopcarinfo", false, "", "", false},
    {Channel::Service, "searchday", false, "", "", false},
    {Channel::Service, "qyonlineurl", false, "", "", false},
    {Channel::Service, "qyuplineurl", false, "", "", false},
    {Channel::Service, "qycarstates", false, "", "", false},
    {Channel::Service, "qycarstatescar", false, "", "", false},
    {Channel::Service, "queryoilurl", false, "", "", false},
    {Channel::Service, "alarmurltime", false, "", "", false},
    {Channel::Service, "mileageqyurl", false, "", "", false},
    // A picture is served at the address handed out with it, whose random
    // key is its credential (standin/pictures.h).
    {Channel::Service, "picture", true, "", "", false},
    // The video window's addresses and streams: the codes that open it
    // ("视频播放" on the tool strip and in the context menu); the handlers
    // serve only devices of vehicles the user reaches.
    {Channel::Service, "videorecords", false, "", "3007 5001", false},
    {Channel::Service, "videofile", false, "", "3007 5001", false},
    {Channel::Service, "videotalk", false, "", "3007 5001", false},
    {Channel::Service, "/video/live", false, "", "3007 5001", false},
    {Channel::Service, "/video/audio", false, "", "3007 5001", false},
    {Channel::Service, "/video/talk", false, "", "3007 5001", false},

    // Company records: administrators and company operators; vehicle
    // records: administrators.
    {Channel::Upload, "U001", false, "12", "", false, "无权修改单位信息"},
    {Channel::Upload, "U006", false, "12", "", false, "无权删除单位"},
    {Channel::Upload, "U002", false, "1", "", false, "无权修改车辆信息"},
    {Channel::Upload, "U005", false, "1", "", false, "无权删除车辆"},
    // Users: administrators and company operators, within `mayManage`.
    {Channel::Upload, "U003", false, "12", "", false, "无权管理用户"},
    // Rights: posted with the edited user's credentials; the operator in
    // "OperUserName" is checked by the handler.
    {Channel::Upload, "U019", false, "", "", true},
    // Each post follows the codes of the window that sends it.
    // Waybills: those who change records (level 0 with its edit flag),
    // through "电子路单".
    {Channel::Upload, "U010", false, "012", "3006", false, "无权修改电子路单"},
    // Geofences: the geofence windows of "围栏管理" (tool bar and context menu).
    {Channel::Upload, "U021", false, "", "1021 2102", false},
    {Channel::Upload, "U022", false, "", "1021 2102", false},
    // Labels: the editor of "添加标注" and of the list of "标注管理"; only
    // the list deletes.
    {Channel::Upload, "UT003", false, "", "1016 2103", false},
    {Channel::Upload, "UT004", false, "", "2103", false},
};

QString keyOf(Channel channel, const QString &name)
{
    return channel == Channel::Service ? name.toLower() : name.toUpper();
}

QSet<int> assignedVehicles(const Store &store, int userId)
{
    QSet<int> out;
    QSqlQuery q(store.db());
    q.prepare(QStringLiteral("SELECT vehicle_id FROM user_vehicles WHERE user_id = ?"));
    q.addBindValue(userId);
    if (q.exec())
        while (q.next())
            out.insert(q.value(0).toInt());
    return out;
}

} // namespace

bool Reach::holdsAny(const QStringList &wanted) const
{
    for (const QString &c : wanted)
        if (codes.contains(c))
            return true;
    return false;
}

namespace rules {

bool reachesEveryCompany(int level)
{
    StoreUser u;
    u.level = level;
    return Store::seesAll(u);
}

Reach reachOf(const Store &store, const StoreUser &user)
{
    Reach r;
    r.user = user;
    r.codes = store.rights(user.id);
    r.everyCompany = reachesEveryCompany(user.level);
    r.companies = Store::visibleCompanies(user, store.companies());
    r.assignedOnly = user.level == 0;
    if (r.assignedOnly)
        r.vehicles = assignedVehicles(store, user.id);
    return r;
}

int rankOf(int level)
{
    switch (level) {
    case 1: return 3;
    case 2: return 2;
    default: return 1;
    }
}

bool mayManage(const Reach &me, int userLevel, int userCompany)
{
    if (me.user.level == 1)
        return true;
    if (me.user.level != 2)
        return false;
    return rankOf(userLevel) < rankOf(me.user.level) && userCompany > 0 && me.reachesCompany(userCompany);
}

bool mayManage(const Store &store, const Reach &me, int userId)
{
    QSqlQuery q(store.db());
    q.prepare(QStringLiteral("SELECT level, company_id FROM users WHERE id = ?"));
    q.addBindValue(userId);
    if (!q.exec() || !q.next())
        return false;
    return mayManage(me, q.value(0).toInt(), q.value(1).toInt());
}

bool mayGrant(const Reach &me, const QStringList &codes)
{
    if (me.user.level == 1)
        return true;
    if (me.user.level != 2)
        return false;
    for (const QString &c : codes)
        if (!me.holds(c))
            return false;
    return true;
}

bool mayPlace(const Reach &me, int level, int companyId)
{
    if (level < 0 || level > 3)
        return false;
    // Every user but an administrator belongs to a company.
    if (companyId <= 0)
        return level == 1 && me.user.level == 1;
    return mayManage(me, level, companyId) && me.reachesCompany(companyId);
}

std::optional<StoreVehicle> reachedTerminal(const Store &store, const Reach &me, const QString &terminalId)
{
    const QString tid = terminalId.trimmed();
    if (tid.isEmpty())
        return std::nullopt;
    for (const StoreVehicle &v : store.vehicles())
        if (v.terminalId == tid)
            return me.reachesVehicle(v) ? std::optional<StoreVehicle>(v) : std::nullopt;
    return std::nullopt;
}

std::optional<QStringList> reachedTerminals(const Store &store, const Reach &me)
{
    if (!me.assignedOnly)
        return std::nullopt;
    QStringList out;
    for (const StoreVehicle &v : store.vehicles())
        if (me.reachesVehicle(v))
            out << v.terminalId;
    return out;
}

std::optional<Requirement> requirement(Channel channel, const QString &name)
{
    const QString key = keyOf(channel, name);
    for (const Row &r : Table) {
        if (r.channel != channel || key != keyOf(channel, QLatin1String(r.name)))
            continue;
        Requirement q;
        q.open = r.open;
        for (const char *l = r.levels; *l; ++l)
            q.levels << (*l - '0');
        q.anyOf = QString::fromLatin1(r.codes).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        q.handlerChecksActor = r.handlerChecksActor;
        q.refusal = r.refusal ? QString::fromUtf8(r.refusal) : Refusal;
        return q;
    }
    return std::nullopt;
}

QString refusal(Channel channel, const QString &name, const Reach *me)
{
    const std::optional<Requirement> q = requirement(channel, name);
    if (!q)
        return Refusal;
    if (q->open || q->handlerChecksActor)
        return me || q->open ? QString() : QStringLiteral("用户名或密码错误");
    if (!me)
        return QStringLiteral("用户名或密码错误");
    if (!q->levels.isEmpty() && !q->levels.contains(me->user.level))
        return q->refusal;
    if (!q->anyOf.isEmpty() && !me->holdsAny(q->anyOf))
        return q->refusal;
    return {};
}

bool mayCommand(const Reach &me, const QString &word, const QString &payload)
{
    return cmdrights::MayRunLine(payload.isEmpty() ? word : word + QLatin1Char(' ') + payload, me.codes);
}

} // namespace rules
