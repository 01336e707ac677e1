/*
 * Registers query and upload handlers on a QueryServer that read and write company, vehicle, user,
 * waybill and rights records in the store's SQL database. RegisterRecordServices creates one
 * Records object bound to the server and runs init, which creates the side tables and stores
 * encrypted copies of the seeded passwords. It then runs registerAll, which maps each request code
 * to a member handler through a lambda that captures the object. Query handlers check the
 * request's Reach, read rows and answer with XML or comma-separated text. Upload handlers parse
 * the posted body with bodyFields, apply the reach and rules checks, write multi-statement changes
 * inside one transaction, and answer through result; after commit, vehicle and user saves also
 * update the fleet or end data sessions.
 */
#include "standin/records.h"

#include "common/des.h"
#include "standin/fleet.h"
#include "standin/dataserver.h"
#include "standin/queryserver.h"
#include "standin/rules.h"
#include "standin/store.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

// Tables this file adds beside the store's companies, vehicles, users and user_rights, which it
// queries but does not create. IF NOT EXISTS lets init run on every start. The composite primary
// keys on the name/value tables let INSERT OR REPLACE overwrite a single field of one record.
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS vehicle_fields ("
    " vehicle_id INTEGER NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (vehicle_id, name))",
    "CREATE TABLE IF NOT EXISTS user_secrets (user_id INTEGER PRIMARY KEY, password_enc TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS user_vehicles ("
    " user_id INTEGER NOT NULL, vehicle_id INTEGER NOT NULL, PRIMARY KEY (user_id, vehicle_id))",
    "CREATE TABLE IF NOT EXISTS waybills ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, car_id INTEGER NOT NULL, created TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS waybill_fields ("
    " waybill_id INTEGER NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (waybill_id, name))",
};

// Record elements kept in the vehicles table, and their columns.
const struct { const char *element; const char *column; } kVehicleColumns[] = {
    {"carno", "plate"},        {"sim", "sim"},           {"gpsno", "terminal_id"}, {"manname", "owner_name"},
    {"mantel", "owner_phone"}, {"drivername", "driver"}, {"drivertel", "phone"},   {"video", "camera_count"},
    {"voice", "voice"},        {"remark", "remark"},     {"xl", "route"},          {"insertdate", "install_date"},
    {"f3gno", "video_no"},
};
// The other elements of a vehicle record, kept as name and value.
const char *const kVehicleExtra[] = {"engineno", "frameno", "cartype", "qpsd", "carsort", "bxlx", "yszh",
                                     "xkzh", "jyqy", "cjd", "zcrs", "fsupercargo", "fsupercargotel",
                                     "carcolor", "traffi", "az", "hddw", "fbjptid", "simdate"};

// The waybill elements a save keeps; the plate, company and position are the
// vehicle's own and the month's count is computed.
const char *const kWaybillFields[] = {"fdrivername", "fdrivercode", "fdrivertel", "fsupercargo", "fgoods",
                                      "fchannel", "fstartaddress", "fviaaddress", "fendaddress", "finputman",
                                      "fremark", "fgoodstype", "fsupercargotel", "fstarttime", "fendtime",
                                      "fdate"};

// Sent back as they stand and in this order by the text query registered in registerAll, one name
// per CRLF-separated line.
const char *const kAlarmNames[] = {"超速报警", "手动报警", "断电报警", "驶入报警", "驶出报警", "盗警",
                                   "GPS天线短路报警", "GPS天线开路报警", "疲劳驾驶报警", "停车超时报警",
                                   "区域报警", "偏离路线报警"};

// Passwords of the seeded users, kept in the secrets table so that the user
// list can hand them out as the service does.
const struct { const char *login; const char *password; } kSeedPasswords[] = {
    {"admin", "123456"}, {"viewer", "viewer"}};

// Qt binds a null text as SQL NULL; the text columns hold "" instead.
QVariant bindable(const QVariant &v)
{
    // Only a null QString is swapped, not an empty one. A field missing from the post, such as
    // f.value("remark") on an absent key, comes back null and would otherwise violate the NOT NULL
    // text columns. Non-string values such as ids and levels pass through unchanged.
    if (v.typeId() == QMetaType::QString && v.toString().isNull())
        return QStringLiteral("");
    return v;
}

// Builds the reply envelope: a root holding resultCode and msg. fid and pid are appended only when
// not null, so the defaulted {} leaves them out. An empty but non-null text, such as a posted
// empty pid, still yields an empty element.
wire::Reply result(const QString &code, const QString &msg, const QString &fid = {}, const QString &pid = {})
{
    wire::XmlBuilder x;
    x.open(QStringLiteral("root")).element(QStringLiteral("resultCode"), code).element(QStringLiteral("msg"), msg);
    if (!fid.isNull())
        x.element(QStringLiteral("fid"), fid);
    if (!pid.isNull())
        x.element(QStringLiteral("pid"), pid);
    return wire::Reply::xml(x.text());
}

// Every refusal carries code "0" and no ids; success replies pass "1" to result directly.
wire::Reply refuse(const QString &msg)
{
    return result(QStringLiteral("0"), msg);
}

// The children of the envelope's "body" by lower-cased name (first wins).
QHash<QString, QString> bodyFields(const QString &xml, QStringList *order = nullptr)
{
    // Depth counts open elements: the envelope root is 1, "body" is 2 and its fields are 3. Only
    // direct children of a depth-2 body are collected. Names are lower-cased, so "FID" and "fid"
    // land on one key, and a later duplicate is ignored. On a parse error atEnd turns true and the
    // fields read so far are returned; without a body the hash is empty.
    QHash<QString, QString> out;
    QXmlStreamReader r(xml);
    int depth = 0;
    bool inBody = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            const QString name = r.name().toString().toLower();
            if (depth == 2 && name == QLatin1String("body")) {
                inBody = true;
            } else if (inBody && depth == 3) {
                // Consumes the field up to its own end element, concatenating nested text. The
                // loop therefore never sees that end event, and the depth is dropped here instead.
                const QString text = r.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
                if (!out.contains(name)) {
                    out.insert(name, text);
                    if (order)
                        *order << name;
                }
            }
        } else if (r.isEndElement()) {
            // The body's end element arrives at depth 2; clearing the flag stops depth-3 elements
            // of later siblings from being collected.
            if (depth == 2)
                inBody = false;
            --depth;
        }
    }
    return out;
}

// Holds the server, its store and a copy of the store's database handle. The handlers are private
// and are reached only through the lambdas that registerAll registers.
class Records {
public:
    explicit Records(QueryServer &s) : server_(s), store_(s.store()), db_(s.store().db()) {}

    // Runs before registerAll, so the side tables exist before any handler can query them.
    void init()
    {
        for (const char *sql : kSchema) {
            QSqlQuery q(db_);
            // A failed statement is logged and the remaining statements still run.
            if (!q.exec(QString::fromLatin1(sql)))
                std::fprintf(stderr, "standin: SQL failed: %s\n", qPrintable(q.lastError().text()));
        }
        for (const auto &p : kSeedPasswords) {
            // The seeded login is checked with its known password. The secret is written only when
            // that still succeeds and the user has no secret row yet, so a changed password or an
            // existing secret is left alone.
            const auto u = store_.recheck(QString::fromUtf8(p.login), QString::fromUtf8(p.password));
            if (u && secret(u->id).isNull())
                setSecret(u->id, QString::fromUtf8(p.password));
        }
    }

    void registerAll();

private:
    // ---- checks ----
    // Who may send which post is the table's (standin/rules.h); the
    // handlers narrow by the user's reach.
    // Who manages which user is the service's rule (standin/rules.h).
    bool mayEditUser(const Reach &me, int userId) const { return rules::mayManage(store_, me, userId); }

    // ---- rows ----
    QString one(const QString &sql, const QVariantList &binds) const
    {
        // Returns the first column of the first row. The result is a null QString when the
        // statement fails, yields no row, or holds SQL NULL. Callers use isNull to tell "no row"
        // from empty text; aggregates such as COUNT(*) always yield a row.
        QSqlQuery q(db_);
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(bindable(b));
        if (!q.exec() || !q.next())
            return QString();
        return q.value(0).isNull() ? QString() : q.value(0).toString();
    }
    // Logs and returns false on failure but never rolls back. Callers chain results as ok &&
    // run(...), so every statement after the first failure is skipped and the caller rolls back.
    bool run(const QString &sql, const QVariantList &binds)
    {
        QSqlQuery q(db_);
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(bindable(b));
        if (!q.exec()) {
            std::fprintf(stderr, "standin: SQL failed: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
        return true;
    }
    QString secret(int userId) const
    {
        // Null when the user has no secret row; otherwise the DES-hex text decrypted back to the
        // password.
        const QString enc = one(QStringLiteral("SELECT password_enc FROM user_secrets WHERE user_id = ?"), {userId});
        return enc.isNull() ? QString() : DecryptHex(enc);
    }
    void setSecret(int userId, const QString &password)
    {
        // INSERT OR REPLACE keeps at most one secret row per user.
        run(QStringLiteral("INSERT OR REPLACE INTO user_secrets (user_id, password_enc) VALUES (?, ?)"),
            {userId, EncryptHex(password)});
    }
    // The company of a vehicle, or -1 when there is no such vehicle.
    int vehicleCompany(int vehicleId) const
    {
        const QString c = one(QStringLiteral("SELECT company_id FROM vehicles WHERE id = ?"), {vehicleId});
        return c.isNull() ? -1 : c.toInt();
    }
    std::optional<StoreVehicle> vehicle(int id) const
    {
        // A linear scan over the store's vehicle list. After a save it is what feeds the fleet, so
        // the fleet gets only what the store reports.
        for (const StoreVehicle &v : store_.vehicles())
            if (v.id == id)
                return v;
        return std::nullopt;
    }

    // ---- handlers ----
    wire::Reply company(const QueryRequest &req);
    wire::Reply vehicleInfo(const QueryRequest &req);
    wire::Reply users(const QueryRequest &req);
    wire::Reply userVehicles(const QueryRequest &req);
    wire::Reply waybill(const QueryRequest &req);
    wire::Reply saveCompany(const UploadRequest &up);
    wire::Reply deleteCompany(const UploadRequest &up);
    wire::Reply saveVehicle(const UploadRequest &up);
    wire::Reply deleteVehicle(const UploadRequest &up);
    wire::Reply saveUser(const UploadRequest &up);
    wire::Reply saveWaybill(const UploadRequest &up);
    wire::Reply saveRights(const UploadRequest &up);

    QueryServer &server_;
    Store &store_;
    QSqlDatabase db_;
};

wire::Reply Records::company(const QueryRequest &req)
{
    // A missing or non-numeric fid parses as 0.
    const int id = req.value(QStringLiteral("fid")).trimmed().toInt();
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT id, parent_id, name, manager, address, tel, mobile, remark FROM companies"
                             " WHERE id = ?"));
    q.addBindValue(id);
    // The reach is checked first by short-circuit, so a company out of reach is never queried. A
    // missing company and a forbidden one get the same message.
    if (!req.reach->reachesCompany(id) || !q.exec() || !q.next())
        return refuse(QStringLiteral("单位不存在或无权查看"));
    wire::XmlBuilder x;
    x.open(QStringLiteral("root")).open(QStringLiteral("CompanyInfo"));
    // Indexes match the SELECT's column order; both lists have eight entries.
    const char *names[] = {"fid", "pid", "companyname", "manager", "address", "tel", "mobile", "remark"};
    for (int i = 0; i < 8; ++i) {
        const QString v = q.value(i).toString();
        // A parent_id of 0 means no parent and is sent as an empty pid element; any other value is
        // sent as stored.
        x.element(QLatin1String(names[i]), i == 1 && v == QLatin1String("0") ? QString() : v);
    }
    return wire::Reply::xml(x.text());
}

wire::Reply Records::vehicleInfo(const QueryRequest &req)
{
    const auto v = vehicle(req.value(QStringLiteral("fid")).trimmed().toInt());
    if (!v || !req.reach->reachesVehicle(*v))
        return refuse(QStringLiteral("车辆不存在或无权查看"));
    wire::XmlBuilder x;
    x.open(QStringLiteral("root")).open(QStringLiteral("CarInfo"));
    // fid and pid come from the store's vehicle object; the remaining fields come from the tables
    // below.
    x.element(QStringLiteral("fid"), QString::number(v->id));
    x.element(QStringLiteral("pid"), QString::number(v->companyId));
    QSqlQuery q(db_);
    QStringList cols;
    for (const auto &c : kVehicleColumns)
        cols << QLatin1String(c.column);
    // The column list is built only from kVehicleColumns, so the %1 substitution holds fixed names
    // and never posted text.
    q.prepare(QStringLiteral("SELECT %1 FROM vehicles WHERE id = ?").arg(cols.join(QLatin1Char(','))));
    q.addBindValue(v->id);
    // If this read fails the reply still carries fid, pid and the extra fields, just without the
    // table columns.
    if (q.exec() && q.next())
        for (int i = 0; i < cols.size(); ++i)
            x.element(QLatin1String(kVehicleColumns[i].element), q.value(i).toString());
    QSqlQuery f(db_);
    // Extra fields follow the table columns, sorted by name, each under its stored name as the
    // element name.
    f.prepare(QStringLiteral("SELECT name, value FROM vehicle_fields WHERE vehicle_id = ? ORDER BY name"));
    f.addBindValue(v->id);
    if (f.exec())
        while (f.next())
            x.element(f.value(0).toString(), f.value(1).toString());
    return wire::Reply::xml(x.text());
}

wire::Reply Records::users(const QueryRequest &req)
{
    const Reach &me = *req.reach;
    QSqlQuery q(db_);
    // Every user is read, and the filter below decides which ones are sent. A failed query answers
    // with an empty root rather than a refusal.
    if (!q.exec(QStringLiteral("SELECT id, login, phone, mail, name, level, remark, system_name, can_edit,"
                               " company_id FROM users ORDER BY id")))
        return wire::Reply::emptyRoot();
    wire::XmlBuilder x;
    x.open(QStringLiteral("root")).open(QStringLiteral("UserList"));
    while (q.next()) {
        // Only the users it manages, so only their passwords: the editor
        // posts the password back and the rights editor signs with it.
        const int company = q.value(9).toInt();
        // Uses the level-and-company overload of mayManage on the row's own values (level is
        // column 5, company is column 9), not a lookup by id.
        if (!rules::mayManage(me, q.value(5).toInt(), company))
            continue;
        const int id = q.value(0).toInt();
        x.open(QStringLiteral("user"))
            .element(QStringLiteral("nm"), q.value(1).toString())
            .element(QStringLiteral("mm"), secret(id))
            .element(QStringLiteral("dh"), q.value(2).toString())
            .element(QStringLiteral("ml"), q.value(3).toString())
            .element(QStringLiteral("xm"), q.value(4).toString())
            .element(QStringLiteral("id"), QString::number(id))
            .element(QStringLiteral("lv"), q.value(5).toString())
            .element(QStringLiteral("mo"), q.value(6).toString())
            .element(QStringLiteral("sm"), q.value(7).toString())
            .element(QStringLiteral("fedit"), q.value(8).toString())
            .element(QStringLiteral("dw"), company > 0 ? QString::number(company) : QString())
            .close();
    }
    return wire::Reply::xml(x.text());
}

wire::Reply Records::userVehicles(const QueryRequest &req)
{
    // Only the vehicles of a user the operator manages.
    const int userId = req.value(QStringLiteral("key")).trimmed().toInt();
    // A user the operator may not manage gets the same empty text as a user with no vehicles.
    if (!mayEditUser(*req.reach, userId))
        return wire::Reply::text(QString());
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT vehicle_id FROM user_vehicles WHERE user_id = ? ORDER BY vehicle_id"));
    q.addBindValue(userId);
    QStringList ids;
    if (q.exec())
        while (q.next())
            ids << q.value(0).toString();
    // Vehicle ids in ascending order, for example "3,7,12".
    return wire::Reply::text(ids.join(QLatin1Char(',')));
}

wire::Reply Records::waybill(const QueryRequest &req)
{
    const int car = req.value(QStringLiteral("fcarid")).trimmed().toInt();
    const int company = vehicleCompany(car);
    // vehicleCompany returns -1 for an unknown car, so a missing car and one out of reach are
    // refused alike.
    if (company < 0 || !req.reach->reachesVehicle(car, company))
        return refuse(QStringLiteral("车辆不存在或无权查看"));
    // saveWaybill stamps created as local "yyyy-MM-dd HH:mm:ss". This year-month text followed by
    // % therefore matches exactly the waybills created in the current month.
    const QString month = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
    const QString count = one(QStringLiteral("SELECT COUNT(*) FROM waybills WHERE car_id = ? AND created LIKE ?"),
                              {car, month + QLatin1Char('%')});
    // Picks the highest waybill id for the car as its latest. With no waybills MAX yields NULL,
    // one returns null, and only the count is sent.
    const QString id = one(QStringLiteral("SELECT MAX(id) FROM waybills WHERE car_id = ?"), {car});
    wire::XmlBuilder x;
    x.open(QStringLiteral("Root")).open(QStringLiteral("carstatus")).open(QStringLiteral("item"));
    if (!id.isEmpty()) {
        x.element(QStringLiteral("fid"), id);
        QSqlQuery f(db_);
        f.prepare(QStringLiteral("SELECT name, value FROM waybill_fields WHERE waybill_id = ?"));
        f.addBindValue(id.toInt());
        if (f.exec())
            while (f.next())
                x.element(f.value(0).toString(), f.value(1).toString());
    }
    // COUNT(*) always returns a row; the "0" fallback covers a failed query.
    x.element(QStringLiteral("count"), count.isEmpty() ? QStringLiteral("0") : count);
    return wire::Reply::xml(x.text());
}

wire::Reply Records::saveCompany(const UploadRequest &up)
{
    const Reach &reach = *up.http->reach;
    const StoreUser &me = reach.user;
    const QHash<QString, QString> f = bodyFields(up.xml);
    // bodyFields lower-cases names, so every key is read in lower case.
    const QString name = f.value(QStringLiteral("companyname")).trimmed();
    if (name.isEmpty())
        return refuse(QStringLiteral("单位名称不能为空"));
    const QString fidText = f.value(QStringLiteral("fid")).trimmed();
    const int fid = fidText.toInt();
    const QString postedPid = f.value(QStringLiteral("pid")).trimmed();
    QString pidText = postedPid;
    // `companies` holds the companies that exist (every one for the
    // administrator): no post names another.
    if (!fidText.isEmpty() && !reach.companies.contains(fid))
        return refuse(QStringLiteral("单位不存在或无权修改"));
    // The parent a company has is no move: an operator saves his own top
    // company, whose parent (none, or one above his companies) he may not
    // choose. His own company posted without a parent by an operator who
    // cannot see that parent keeps the one it has.
    int storedParent = -1;
    if (!fidText.isEmpty()) {
        // -1 stands for a new company. An existing company gets its stored parent, where 0 means
        // top level.
        const QString p = one(QStringLiteral("SELECT parent_id FROM companies WHERE id = ?"), {fid});
        storedParent = p.isNull() ? -1 : p.toInt();
    }
    // Example: an operator of company 5, whose parent 2 lies outside his reach, posts fid 5 with
    // an empty pid. pidText becomes "2", so the parent stays 2 instead of reading as top level.
    if (pidText.isEmpty() && !reach.everyCompany && fid == me.companyId && storedParent > 0)
        pidText = QString::number(storedParent);
    const int pid = pidText.toInt();
    // The parent counts as kept when an existing company posts its stored parent, or posts none
    // while stored at top level. A kept parent is exempt from the reach test below. A new company
    // always goes through that test: top level only with everyCompany, otherwise only under a
    // parent in reach.
    const bool parentKept = storedParent >= 0 && (pidText.isEmpty() ? storedParent == 0 : pid == storedParent);
    if (!parentKept && (pidText.isEmpty() ? !reach.everyCompany : !reach.companies.contains(pid)))
        return refuse(QStringLiteral("无权在该上级单位下保存"));
    // The new parent may not lie in the company's own subtree.
    if (!fidText.isEmpty() && !pidText.isEmpty() && rules::liesUnder(store_, pid, fid))
        return refuse(QStringLiteral("上级单位不能是本单位或其下级单位"));
    // An empty pidText parses to 0, so a top-level company is stored with parent_id 0.
    const QVariantList values = {pid, name, f.value(QStringLiteral("manager")), f.value(QStringLiteral("address")),
                                 f.value(QStringLiteral("tel")), f.value(QStringLiteral("mobile")),
                                 f.value(QStringLiteral("remark"))};
    int id = fid;
    if (fidText.isEmpty()) {
        // The next id is one past the highest, for example 10 when ids 1 to 9 exist, and 1 for an
        // empty table.
        id = one(QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1 FROM companies"), {}).toInt();
        if (!run(QStringLiteral("INSERT INTO companies (id, parent_id, name, manager, address, tel, mobile, remark,"
                                " extra) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 QVariantList{id} + values + QVariantList{QString::number(id).rightJustified(2, QLatin1Char('0'))}))
            return refuse(QStringLiteral("保存失败"));
    } else if (!run(QStringLiteral("UPDATE companies SET parent_id = ?, name = ?, manager = ?, address = ?, tel = ?,"
                                   " mobile = ?, remark = ? WHERE id = ?"),
                    values + QVariantList{id})) {
        return refuse(QStringLiteral("保存失败"));
    }
    // Echoes the pid text as posted, not the parent resolved above.
    return result(QStringLiteral("1"), QStringLiteral("保存成功"), QString::number(id), postedPid);
}

wire::Reply Records::deleteCompany(const UploadRequest &up)
{
    const Reach &me = *up.http->reach;
    // The posted fid must name a company within the operator's reach.
    const int id = bodyFields(up.xml).value(QStringLiteral("fid")).trimmed().toInt();
    if (!me.companies.contains(id))
        return refuse(QStringLiteral("单位不存在或无权删除"));
    // An operator's own company holds it: deleting it would leave it none.
    if (!rules::mayDeleteCompany(me, id))
        return refuse(QStringLiteral("不能删除本单位"));
    // A company with subcompanies or vehicles is refused, so deletion works from the leaves up. It
    // is a single statement and needs no transaction.
    if (one(QStringLiteral("SELECT COUNT(*) FROM companies WHERE parent_id = ?"), {id}).toInt() > 0
        || one(QStringLiteral("SELECT COUNT(*) FROM vehicles WHERE company_id = ?"), {id}).toInt() > 0)
        return refuse(QStringLiteral("该单位下还有下级单位或车辆，不能删除"));
    if (!run(QStringLiteral("DELETE FROM companies WHERE id = ?"), {id}))
        return refuse(QStringLiteral("删除失败"));
    return result(QStringLiteral("1"), QStringLiteral("删除成功"));
}

wire::Reply Records::saveVehicle(const UploadRequest &up)
{
    const QHash<QString, QString> f = bodyFields(up.xml);
    // The operator's reachable companies. Both the target company and a vehicle's current company
    // must be in it, so moving a vehicle needs reach over both.
    const QSet<int> &seen = up.http->reach->companies;
    const QString fidText = f.value(QStringLiteral("fid")).trimmed();
    const int fid = fidText.toInt();
    const int pid = f.value(QStringLiteral("pid")).trimmed().toInt();
    const QString plate = f.value(QStringLiteral("carno")).trimmed();
    const QString terminal = f.value(QStringLiteral("gpsno")).trimmed();
    if (plate.isEmpty() || terminal.isEmpty() || f.value(QStringLiteral("sim")).trimmed().isEmpty())
        return refuse(QStringLiteral("车牌号、卡号和终端号不能为空"));
    if (!seen.contains(pid))
        return refuse(QStringLiteral("请选择有权管理的车辆所属单位"));
    if (!fidText.isEmpty()) {
        const int oldCompany = vehicleCompany(fid);
        if (oldCompany < 0 || !seen.contains(oldCompany))
            return refuse(QStringLiteral("车辆不存在或无权修改"));
    }
    const QString other = one(QStringLiteral("SELECT id FROM vehicles WHERE terminal_id = ? AND id <> ?"),
                              {terminal, fidText.isEmpty() ? -1 : fid});
    if (!other.isNull())
        return refuse(QStringLiteral("终端号已被其他车辆使用"));

    QStringList sets;
    QVariantList values;
    for (const auto &c : kVehicleColumns) {
        const QString e = QLatin1String(c.element);
        sets << QLatin1String(c.column);
        // Plate and terminal are stored trimmed; the other columns are stored as posted.
        const QString v = e == QLatin1String("carno") ? plate : e == QLatin1String("gpsno") ? terminal
                                                                                            : f.value(e);
        if (e == QLatin1String("video") || e == QLatin1String("voice"))
            values << qMax(0, v.trimmed().toInt());
        else
            values << v;
    }
    // A failure to open the transaction is answered with a busy message before any write.
    if (!db_.transaction())
        return refuse(QStringLiteral("服务器忙，请稍后再试"));
    int id = fid;
    bool ok;
    if (fidText.isEmpty()) {
        // One placeholder per column plus one for company_id, which leads both the column list and
        // the values.
        QStringList marks(sets.size() + 1, QStringLiteral("?"));
        ok = run(QStringLiteral("INSERT INTO vehicles (company_id, %1) VALUES (%2)")
                     .arg(sets.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                 QVariantList{pid} + values);
        // Reads back the new id through the terminal that was just checked for uniqueness.
        id = one(QStringLiteral("SELECT id FROM vehicles WHERE terminal_id = ?"), {terminal}).toInt();
    } else {
        QStringList assigns{QStringLiteral("company_id = ?")};
        for (const QString &s : sets)
            assigns << s + QStringLiteral(" = ?");
        ok = run(QStringLiteral("UPDATE vehicles SET %1 WHERE id = ?").arg(assigns.join(QLatin1Char(','))),
                 QVariantList{pid} + values + QVariantList{id});
    }
    for (const char *e : kVehicleExtra) {
        const QString name = QLatin1String(e);
        // A posted extra field is upserted even when empty; an absent one is deleted. The saved
        // set therefore mirrors the post exactly.
        if (f.contains(name))
            ok = ok && run(QStringLiteral("INSERT OR REPLACE INTO vehicle_fields (vehicle_id, name, value)"
                                          " VALUES (?, ?, ?)"),
                           {id, name, f.value(name)});
        else
            ok = ok && run(QStringLiteral("DELETE FROM vehicle_fields WHERE vehicle_id = ? AND name = ?"),
                           {id, name});
    }
    if (!ok || !db_.commit()) {
        db_.rollback();
        return refuse(QStringLiteral("保存失败"));
    }
    // The fleet is updated only after commit, and only when the store lists the vehicle.
    if (const auto v = vehicle(id))
        server_.fleet().upsertVehicle(*v);
    return result(QStringLiteral("1"), QStringLiteral("保存成功"), QString::number(id), QString::number(pid));
}

wire::Reply Records::deleteVehicle(const UploadRequest &up)
{
    const int id = bodyFields(up.xml).value(QStringLiteral("fid")).trimmed().toInt();
    const int company = vehicleCompany(id);
    // The permission check uses the vehicle's stored company.
    if (company < 0 || !up.http->reach->reachesCompany(company))
        return refuse(QStringLiteral("车辆不存在或无权删除"));
    // The store is flushed before the delete transaction starts.
    store_.flush();
    // If the transaction cannot start, ok is false and every delete below is skipped.
    bool ok = db_.transaction();
    // The vehicle row, its extra fields and its user links are removed together or not at all.
    ok = ok && run(QStringLiteral("DELETE FROM vehicles WHERE id = ?"), {id});
    ok = ok && run(QStringLiteral("DELETE FROM vehicle_fields WHERE vehicle_id = ?"), {id});
    ok = ok && run(QStringLiteral("DELETE FROM user_vehicles WHERE vehicle_id = ?"), {id});
    if (!ok || !db_.commit()) {
        db_.rollback();
        return refuse(QStringLiteral("删除失败"));
    }
    // The vehicle is dropped from the fleet only after the delete has committed.
    server_.fleet().removeVehicle(id);
    return result(QStringLiteral("1"), QStringLiteral("删除成功"));
}

wire::Reply Records::saveUser(const UploadRequest &up)
{
    const Reach &me = *up.http->reach;
    const QHash<QString, QString> f = bodyFields(up.xml);
    const QString login = f.value(QStringLiteral("nm")).trimmed();
    const QString password = f.value(QStringLiteral("mm")).trimmed();
    if (login.isEmpty() || password.isEmpty())
        return refuse(QStringLiteral("用户名和密码不能为空"));
    // Levels 0 to 3 (the watcher too); a text that is no whole number is
    // no level.
    bool levelOk = false;
    // toInt with a flag rejects text such as "2a" or an empty level; only 0 to 3 pass.
    const int level = f.value(QStringLiteral("lv")).trimmed().toInt(&levelOk);
    if (!levelOk || level < 0 || level > 3)
        return refuse(QStringLiteral("用户级别错误"));
    // A level-2 operator may not create or promote a level-1 user.
    if (me.user.level == 2 && level == 1)
        return refuse(QStringLiteral("无权设置管理员"));
    const QString dwText = f.value(QStringLiteral("dw")).trimmed();
    const int dw = dwText.toInt();
    // Only level 1 may be saved without a company. Its company_id is then stored as 0, which is
    // also what mayPlace receives.
    if (dwText.isEmpty() && level != 1)
        return refuse(QStringLiteral("请选择用户所属单位"));
    // Placed below the operator in its companies (an administrator anywhere).
    if (!rules::mayPlace(me, level, dwText.isEmpty() ? 0 : dw))
        return refuse(QStringLiteral("无权在该单位下保存用户"));
    const QString idText = f.value(QStringLiteral("id")).trimmed();
    int id = idText.toInt();
    // Editing an existing user needs the right to manage that user; a new user is covered only by
    // the placement check above.
    if (!idText.isEmpty() && !mayEditUser(me, id))
        return refuse(QStringLiteral("用户不存在或无权修改"));
    // What ends the user's data sessions: another company, level or login,
    // or a new password.
    bool endsSessions = false;
    if (!idText.isEmpty()) {
        QSqlQuery old(db_);
        old.prepare(QStringLiteral("SELECT login, level, company_id FROM users WHERE id = ?"));
        old.addBindValue(id);
        // A user with no secret row yields a null secret that differs from any non-empty password,
        // so saving such a user always ends its sessions.
        if (old.exec() && old.next())
            endsSessions = old.value(0).toString() != login || old.value(1).toInt() != level
                || old.value(2).toInt() != dw || secret(id) != password;
    }
    const QString other = one(QStringLiteral("SELECT id FROM users WHERE login = ? AND id <> ?"),
                              {login, idText.isEmpty() ? -1 : id});
    if (!other.isNull())
        return refuse(QStringLiteral("用户名已存在"));
    // Every save, including one that keeps the password, draws a fresh random 64-bit salt (in hex)
    // and rehashes the password.
    const QString salt = QString::number(QRandomGenerator::system()->generate64(), 16);
    const QString hash = Store::hashPassword(salt, password);
    const QVariantList values = {login, salt, hash, f.value(QStringLiteral("xm")), f.value(QStringLiteral("dh")),
                                 f.value(QStringLiteral("ml")), level, dw, f.value(QStringLiteral("mo")),
                                 f.value(QStringLiteral("sm")), f.value(QStringLiteral("fedit")).trimmed() == QLatin1String("1") ? 1 : 0};
    bool ok = db_.transaction();
    if (idText.isEmpty()) {
        ok = ok && run(QStringLiteral("INSERT INTO users (login, salt, password_hash, name, phone, mail, level,"
                                      " company_id, remark, system_name, can_edit) VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
                       values);
        // The new id is read back through the login, which was checked above to be unique.
        id = one(QStringLiteral("SELECT id FROM users WHERE login = ?"), {login}).toInt();
    } else {
        ok = ok && run(QStringLiteral("UPDATE users SET login = ?, salt = ?, password_hash = ?, name = ?, phone = ?,"
                                      " mail = ?, level = ?, company_id = ?, remark = ?, system_name = ?, can_edit = ?"
                                      " WHERE id = ?"),
                       values + QVariantList{id});
    }
    // The encrypted copy is rewritten on every save, so users and the secrets table agree on the
    // password.
    ok = ok && run(QStringLiteral("INSERT OR REPLACE INTO user_secrets (user_id, password_enc) VALUES (?, ?)"),
                   {id, EncryptHex(password)});
    // With no cids element the user's vehicle links are left untouched.
    if (f.contains(QStringLiteral("cids"))) {
        // The list replaces the user's vehicles that the operator reaches:
        // it gives only vehicles it reaches, and those it does not reach
        // (another company's, given by an administrator) stay as they are.
        QSet<int> had;
        {
            QSqlQuery q(db_);
            q.prepare(QStringLiteral("SELECT vehicle_id FROM user_vehicles WHERE user_id = ?"));
            q.addBindValue(id);
            if (q.exec())
                while (q.next())
                    had.insert(q.value(0).toInt());
        }
        for (int vid : std::as_const(had)) {
            const int company = vehicleCompany(vid);
            // Links to vehicles that no longer exist (company -1) are removed too.
            if (company < 0 || me.reachesVehicle(vid, company))
                ok = ok && run(QStringLiteral("DELETE FROM user_vehicles WHERE user_id = ? AND vehicle_id = ?"), {id, vid});
        }
        // Example: the user has 3 (in reach) and 8 (out of reach), and cids is "3,5" with 5 in
        // reach. 3 is deleted, 8 stays, and 3 and 5 are inserted, giving 3, 5 and 8. Unknown or
        // unreachable ids in the list are skipped, and INSERT OR IGNORE drops duplicates.
        for (const QString &v : f.value(QStringLiteral("cids")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const int vid = v.trimmed().toInt();
            const int company = vehicleCompany(vid);
            if (company >= 0 && me.reachesVehicle(vid, company))
                ok = ok && run(QStringLiteral("INSERT OR IGNORE INTO user_vehicles (user_id, vehicle_id) VALUES (?, ?)"),
                               {id, vid});
        }
    }
    if (!ok || !db_.commit()) {
        db_.rollback();
        return refuse(QStringLiteral("保存失败"));
    }
    // Sessions of a user that stays read their reach again by themselves:
    // every post moves the records' revision on.
    if (endsSessions)
        server_.data().endSessionsOf(id);
    // Echoes the posted company text.
    return result(QStringLiteral("1"), QStringLiteral("保存成功"), QString::number(id), dwText);
}

wire::Reply Records::saveWaybill(const UploadRequest &up)
{
    const QHash<QString, QString> f = bodyFields(up.xml);
    // The car comes from fcarinfoid, not from the fcarid read by the query handler.
    const int car = f.value(QStringLiteral("fcarinfoid")).trimmed().toInt();
    const int company = vehicleCompany(car);
    if (company < 0 || !up.http->reach->reachesVehicle(car, company))
        return refuse(QStringLiteral("车辆不存在或无权修改"));
    const QString type = f.value(QStringLiteral("edittype")).trimmed();
    int id = f.value(QStringLiteral("fid")).trimmed().toInt();
    bool ok = db_.transaction();
    if (type == QLatin1String("insert")) {
        ok = ok && run(QStringLiteral("INSERT INTO waybills (car_id, created) VALUES (?, ?)"),
                       {car, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
        // The new waybill's id is read back as the car's highest id.
        id = one(QStringLiteral("SELECT MAX(id) FROM waybills WHERE car_id = ?"), {car}).toInt();
    } else if (type == QLatin1String("update")) {
        // Updating requires a fid that belongs to this car, so a waybill cannot be rewritten
        // through another car's id.
        if (one(QStringLiteral("SELECT id FROM waybills WHERE id = ? AND car_id = ?"), {id, car}).isNull()) {
            db_.rollback();
            return refuse(QStringLiteral("电子路单不存在，请添加保存"));
        }
    } else {
        db_.rollback();
        return refuse(QStringLiteral("数据格式错误"));
    }
    // Every listed field is written on each save. An absent field is stored as an empty text
    // through bindable, which clears its earlier value.
    for (const char *e : kWaybillFields)
        ok = ok && run(QStringLiteral("INSERT OR REPLACE INTO waybill_fields (waybill_id, name, value) VALUES (?, ?, ?)"),
                       {id, QLatin1String(e), f.value(QLatin1String(e))});
    if (!ok || !db_.commit()) {
        db_.rollback();
        return refuse(QStringLiteral("保存失败"));
    }
    return result(QStringLiteral("1"), QStringLiteral("保存成功"), QString::number(id));
}

wire::Reply Records::saveRights(const UploadRequest &up)
{
    // The rights travel with the edited user's own credentials, which name
    // the user whose rights change; the operator who changes them comes in
    // "OperUserName" and "OperPassWord" (DES-hex, as "UserName" and
    // "PassWord"). Only an operator who may edit that user changes them, and
    // nobody his own.
    const StoreUser &u = *up.http->user;
    const QString operLogin = up.http->value(QStringLiteral("OperUserName"));
    std::optional<StoreUser> me;
    // Without OperUserName, me stays empty and the request is refused.
    if (!operLogin.isEmpty())
        me = store_.authenticate(DecryptHex(operLogin), DecryptHex(up.http->value(QStringLiteral("OperPassWord"))),
                                 up.http->source);
    if (!me)
        return refuse(QStringLiteral("操作员身份验证失败，不能设置用户权限"));
    if (me->id == u.id)
        return refuse(QStringLiteral("不能修改自己的权限"));
    // All checks below use the operator's own reach, not the request's.
    const Reach operatorReach = rules::reachOf(store_, *me);
    if (!mayEditUser(operatorReach, u.id))
        return refuse(QStringLiteral("无权设置该用户的权限"));
    // The rights editor opens from the user list: the operator needs its code.
    if (const QString refused = rules::actorRefusal(rules::Channel::Upload, QStringLiteral("U019"), operatorReach);
        !refused.isEmpty())
        return refuse(refused);
    QStringList codes;
    // Example: " 1203" and "01203" both parse to 1203 and are stored as "1203", so they count
    // once. "999" and "abc" refuse the whole request. Order of first appearance is kept.
    for (const QString &c : bodyFields(up.xml).value(QStringLiteral("fcodes")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = c.trimmed().toInt(&ok);
        if (!ok || n < 1000 || n > 9999)
            return refuse(QStringLiteral("权限代码错误"));
        if (!codes.contains(QString::number(n)))
            codes << QString::number(n);
    }
    // An operator grants and takes only codes it holds: a code it does not
    // hold is refused when new, and stays when the user has it already.
    if (!rules::mayGrant(operatorReach, codes)) {
        // Runs only when mayGrant refuses the list. The user's current codes decide which codes
        // outside the operator's holdings are allowed.
        const QStringList had = store_.rights(u.id);
        for (const QString &c : std::as_const(codes))
            if (!operatorReach.holds(c) && !had.contains(c))
                return refuse(QStringLiteral("不能授予自己没有的权限"));
        // Codes the user has that the operator does not hold are added back, so the operator
        // cannot remove them by leaving them out.
        for (const QString &c : had)
            if (!operatorReach.holds(c) && !codes.contains(c))
                codes << c;
    }
    bool ok = db_.transaction();
    // The user's rights are replaced as a whole: every existing row is deleted, then the final
    // list is inserted in one transaction.
    ok = ok && run(QStringLiteral("DELETE FROM user_rights WHERE user_id = ?"), {u.id});
    for (const QString &c : codes)
        ok = ok && run(QStringLiteral("INSERT INTO user_rights (user_id, code) VALUES (?, ?)"), {u.id, c});
    if (!ok || !db_.commit()) {
        db_.rollback();
        return refuse(QStringLiteral("用户权限设置失败"));
    }
    return result(QStringLiteral("1"), QStringLiteral("用户权限设置成功"));
}

void Records::registerAll()
{
    using K = QueryServer::Kind;
    QueryServer &s = server_;
    // Each code maps to one handler. The Kind passed with a query is Xml or Text, matching the
    // reply that handler builds.
    s.addQuery(QStringLiteral("Q003"), K::Xml, [this](const QueryRequest &r) { return company(r); });
    s.addQuery(QStringLiteral("Q004"), K::Xml, [this](const QueryRequest &r) { return vehicleInfo(r); });
    s.addQuery(QStringLiteral("Q005"), K::Xml, [this](const QueryRequest &r) { return users(r); });
    s.addQuery(QStringLiteral("Q006"), K::Text, [this](const QueryRequest &r) { return userVehicles(r); });
    s.addQuery(QStringLiteral("Q010"), K::Xml, [this](const QueryRequest &r) { return waybill(r); });
    // Captures nothing; it answers every request with the same fixed list.
    s.addQuery(QStringLiteral("Q013"), K::Text, [](const QueryRequest &) {
        QStringList names;
        for (const char *n : kAlarmNames)
            names << QString::fromUtf8(n);
        return wire::Reply::text(names.join(QStringLiteral("\r\n")));
    });
    s.addUpload(QStringLiteral("U001"), [this](const UploadRequest &u) { return saveCompany(u); });
    s.addUpload(QStringLiteral("U006"), [this](const UploadRequest &u) { return deleteCompany(u); });
    s.addUpload(QStringLiteral("U002"), [this](const UploadRequest &u) { return saveVehicle(u); });
    s.addUpload(QStringLiteral("U005"), [this](const UploadRequest &u) { return deleteVehicle(u); });
    s.addUpload(QStringLiteral("U003"), [this](const UploadRequest &u) { return saveUser(u); });
    s.addUpload(QStringLiteral("U010"), [this](const UploadRequest &u) { return saveWaybill(u); });
    s.addUpload(QStringLiteral("U019"), [this](const UploadRequest &u) { return saveRights(u); });
}

} // namespace

void RegisterRecordServices(QueryServer &server)
{
    // Lives as long as the server: the handlers hold it.
    auto *records = new Records(server);
    // Tables and seed secrets are set up before the handlers are registered.
    records->init();
    records->registerAll();
    QObject::connect(&server, &QObject::destroyed, [records] { delete records; });
}
