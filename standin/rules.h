#pragma once
// The service's rules in one place: which user may reach which company,
// vehicle and user, which codes it may grant, and what each query, service,
// upload and command line needs. Every service reads them; whatever a client
// sends, nothing outside them is read, stored or carried out.
//
// A `Reach` is a user as the rules see it, read from the store at each
// request or line (rights and assignments may change at any time):
//   - companies: the administrator (level 1) every company; any other user
//     its own company and those under it; a user other than the
//     administrator without a company none at all;
//   - vehicles: those of its companies; a monitoring operator (level 0) only
//     the vehicles assigned to it, within its companies;
//   - users (`mayManage`): the administrator every user; a company operator
//     (level 2) the users of its companies below its own level (levels 0
//     and 3); nobody else any;
//   - codes (`mayGrant`): the administrator any code, an operator only codes
//     it holds itself.
// Nothing else works a reach out: the services narrow by `companyScope`
// and the `Reach` itself, whatever they read.
//
// Requests: `requirement()` names what a query code, service name or upload
// type needs (credentials, levels, codes). A name the table does not hold is
// refused: a handler registered without a row answers nobody. The query
// server checks every request against it before its handler runs; handlers
// then narrow what they read and change by the user's `Reach`, and do not
// repeat the levels and codes of the rows. A row's codes bind the
// administrator too unless the row says otherwise: the company and user
// windows are always open to him.
//
// Command lines: `mayCommand()` is the data server's check of a terminal
// command: the codes of the word and, for the parameter commands, of every
// parameter it sets (common/commandrights.h), and a terminal the user
// reaches.

#include "standin/store.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

struct Reach {
    StoreUser user;
    QStringList codes;
    bool everyCompany = false;
    QSet<int> companies; // the ids of the companies reached (every one's when everyCompany)
    bool assignedOnly = false; // level 0: `vehicles` only
    QSet<int> vehicles;        // the assigned vehicle ids when assignedOnly
    bool editsRecords = false; // a monitoring operator's edit flag ("fedit")

    bool holds(const QString &code) const { return codes.contains(code); }
    bool holdsAny(const QStringList &wanted) const;
    bool reachesCompany(int companyId) const { return everyCompany || companies.contains(companyId); }
    bool reachesVehicle(int vehicleId, int companyId) const
    {
        return reachesCompany(companyId) && (!assignedOnly || vehicles.contains(vehicleId));
    }
    bool reachesVehicle(const StoreVehicle &v) const { return reachesVehicle(v.id, v.companyId); }
};

namespace rules {

// The user as the rules see it now.
Reach reachOf(const Store &store, const StoreUser &user);

// The companies a request reads: nullopt for every company (the
// administrator's, nothing named), else the companies reached, narrowed to
// the companies named `companyName` and those under them when a name is
// given, or to `underCompany` and those under it.
std::optional<QSet<int>> companyScope(const Store &store, const Reach &me, const QString &companyName = {});
std::optional<QSet<int>> companyScopeUnder(const Store &store, const Reach &me, int underCompany);
// True when `companyId` is `ancestorId` or lies anywhere under it.
bool liesUnder(const Store &store, int companyId, int ancestorId);
// True when `me` may delete this company: one it reaches, and never its own
// (it would be left without one).
bool mayDeleteCompany(const Reach &me, int companyId);

// The rank of a level: administrator 3, company operator 2, monitoring
// operator and watcher 1.
int rankOf(int level);
// True when a user of this level reaches every company.
bool reachesEveryCompany(int level);

// True when `me` may see, change and set the rights of this user.
bool mayManage(const Reach &me, int userLevel, int userCompany);
// The same for a stored user by id; false when there is none.
bool mayManage(const Store &store, const Reach &me, int userId);
// True when `me` may give a user it manages exactly these codes: the
// administrator any, an operator those it holds itself.
bool mayGrant(const Reach &me, const QStringList &codes);
// True when `me` may save a user with this level and company (0: none).
bool mayPlace(const Reach &me, int level, int companyId);

// The vehicle with this terminal id, when the user reaches it.
std::optional<StoreVehicle> reachedTerminal(const Store &store, const Reach &me, const QString &terminalId);

// The terminal ids a monitoring operator reaches; nullopt for other users
// (their companies scope them).
std::optional<QStringList> reachedTerminals(const Store &store, const Reach &me);

// What the query server checks before a handler runs.
enum class Channel { Query, Service, Upload };
struct Requirement {
    bool open = false;  // answered without credentials
    QList<int> levels;  // empty: any level
    QStringList anyOf;  // empty: no code; else one of these
    bool administratorWithoutCode = false; // the administrator needs none of anyOf
    bool monitorNeedsEditFlag = false;     // level 0 only with its edit flag
    // The credentials name another user than the one acting (the rights
    // editor): the handler checks the acting user against the levels and
    // codes (`actorRefusal`).
    bool handlerChecksActor = false;
    QString refusal; // what a user the row refuses is told
};
std::optional<Requirement> requirement(Channel channel, const QString &name);
// Empty when the user (null: no credentials) may send the request, else
// the reason it is refused.
QString refusal(Channel channel, const QString &name, const Reach *me);
// For a row whose handler checks the actor: empty when `actor` may act
// through it (the row's levels and codes), else the reason.
QString actorRefusal(Channel channel, const QString &name, const Reach &actor);

// The data server's check of a terminal command line (its word and
// payload) against the user's codes (cmdrights::MayRunLine): true when it
// may run. A terminal that the user does not reach counts as unknown and is
// left to the caller; see `reachedTerminal`.
bool mayCommand(const Reach &me, const QString &word, const QString &payload);

// What the service answers to anything the rules refuse.
inline const QString Refusal = QStringLiteral("无权执行此操作");

} // namespace rules
