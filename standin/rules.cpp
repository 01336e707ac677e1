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
    // The administrator's tree offers the company and user windows whatever
    // his codes; anyone else needs one of `codes`.
    bool administratorWithoutCode = false;
    // Level 0 only with its edit flag ("fedit").
    bool monitorNeedsEditFlag = false;
};

const Row Table[] = {
    // Login, the user's own codes and the reference lists.
    {Channel::Query, "Q001", false, "", "", false},
    {Channel::Query, "Q020", false, "", "", false},
    {Channel::Query, "Q013", false, "", "", false},
    {Channel::Query, "QA013", false, "", "", false},
    // Records: company, vehicle, waybill (reading); the user list and a
    // user's vehicles only for those who manage users, through the window
    // "用户管理" opens.
    {Channel::Query, "Q003", false, "", "", false},
    {Channel::Query, "Q004", false, "", "", false},
    {Channel::Query, "Q005", false, "12", "2004", false, "无权管理用户", true},
    {Channel::Query, "Q006", false, "12", "2004", false, "无权管理用户", true},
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

    // Company records: administrators and company operators, through the
    // company editor ("添加单位" opens it empty, "属性" on a company);
    // vehicle records: administrators.
    {Channel::Upload, "U001", false, "12", "2002 2005", false, "无权修改单位信息", true},
    {Channel::Upload, "U006", false, "12", "2002 2005", false, "无权删除单位", true},
    {Channel::Upload, "U002", false, "1", "", false, "无权修改车辆信息"},
    {Channel::Upload, "U005", false, "1", "", false, "无权删除车辆"},
    // Users: administrators and company operators, within `mayManage`,
    // through the user list of "用户管理".
    {Channel::Upload, "U003", false, "12", "2004", false, "无权管理用户", true},
    // Rights: posted with the edited user's credentials; the operator in
    // "OperUserName" is held to the row by the handler: the rights editor
    // opens from the user list.
    {Channel::Upload, "U019", false, "12", "2004", true, "无权设置用户权限", true},
    // Each post follows the codes of the window that sends it.
    // Waybills: those who change records (level 0 with its edit flag),
    // through "电子路单".
    {Channel::Upload, "U010", false, "012", "3006", false, "无权修改电子路单", false, true},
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

// A company and every company under it. A parent cycle cannot loop: each
// pass only adds companies not yet in.
QSet<int> subtreeOf(const QList<StoreCompany> &all, const QSet<int> &roots)
{
    QSet<int> out = roots;
    bool grew = !out.isEmpty();
    while (grew) {
        grew = false;
        for (const StoreCompany &c : all)
            if (!out.contains(c.id) && out.contains(c.parentId)) {
                out.insert(c.id);
                grew = true;
            }
    }
    return out;
}

bool editFlag(const Store &store, int userId)
{
    QSqlQuery q(store.db());
    q.prepare(QStringLiteral("SELECT can_edit FROM users WHERE id = ?"));
    q.addBindValue(userId);
    return q.exec() && q.next() && q.value(0).toInt() != 0;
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
    return level == 1;
}

Reach reachOf(const Store &store, const StoreUser &user)
{
    Reach r;
    r.user = user;
    r.codes = store.rights(user.id);
    r.everyCompany = reachesEveryCompany(user.level);
    const QList<StoreCompany> all = store.companies();
    if (r.everyCompany) {
        for (const StoreCompany &c : all)
            r.companies.insert(c.id);
    } else if (user.companyId > 0) {
        // A user without a company reaches none.
        r.companies = subtreeOf(all, {user.companyId});
    }
    r.assignedOnly = user.level == 0;
    if (r.assignedOnly) {
        r.vehicles = assignedVehicles(store, user.id);
        r.editsRecords = editFlag(store, user.id);
    }
    return r;
}

std::optional<QSet<int>> companyScope(const Store &store, const Reach &me, const QString &companyName)
{
    const QString name = companyName.trimmed();
    if (name.isEmpty())
        return me.everyCompany ? std::nullopt : std::optional<QSet<int>>(me.companies);
    const QList<StoreCompany> all = store.companies();
    QSet<int> named;
    for (const StoreCompany &c : all)
        if (c.name == name)
            named.insert(c.id);
    QSet<int> out = subtreeOf(all, named);
    if (!me.everyCompany)
        out.intersect(me.companies);
    return out;
}

std::optional<QSet<int>> companyScopeUnder(const Store &store, const Reach &me, int underCompany)
{
    QSet<int> out = subtreeOf(store.companies(), {underCompany});
    if (!me.everyCompany)
        out.intersect(me.companies);
    return out;
}

bool liesUnder(const Store &store, int companyId, int ancestorId)
{
    return subtreeOf(store.companies(), {ancestorId}).contains(companyId);
}

bool mayDeleteCompany(const Reach &me, int companyId)
{
    return me.reachesCompany(companyId) && (me.everyCompany || companyId != me.user.companyId);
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
        q.administratorWithoutCode = r.administratorWithoutCode;
        q.monitorNeedsEditFlag = r.monitorNeedsEditFlag;
        q.handlerChecksActor = r.handlerChecksActor;
        q.refusal = r.refusal ? QString::fromUtf8(r.refusal) : Refusal;
        return q;
    }
    return std::nullopt;
}

namespace {

// The row's levels and codes against a user.
QString refusalOf(const Requirement &q, const Reach &me)
{
    if (!q.levels.isEmpty() && !q.levels.contains(me.user.level))
        return q.refusal;
    if (q.monitorNeedsEditFlag && me.user.level == 0 && !me.editsRecords)
        return q.refusal;
    const bool codeNeeded = !(q.administratorWithoutCode && me.user.level == 1);
    if (codeNeeded && !q.anyOf.isEmpty() && !me.holdsAny(q.anyOf))
        return q.refusal;
    return {};
}

} // namespace

QString refusal(Channel channel, const QString &name, const Reach *me)
{
    const std::optional<Requirement> q = requirement(channel, name);
    if (!q)
        return Refusal;
    if (q->open || q->handlerChecksActor)
        return me || q->open ? QString() : QStringLiteral("用户名或密码错误");
    if (!me)
        return QStringLiteral("用户名或密码错误");
    return refusalOf(*q, *me);
}

QString actorRefusal(Channel channel, const QString &name, const Reach &actor)
{
    const std::optional<Requirement> q = requirement(channel, name);
    return q ? refusalOf(*q, actor) : Refusal;
}

bool mayCommand(const Reach &me, const QString &word, const QString &payload)
{
    return cmdrights::MayRunLine(payload.isEmpty() ? word : word + QLatin1Char(' ') + payload, me.codes);
}

} // namespace rules
