#include "standin/store.h"

#include "standin/geo.h"
#include "standin/history.h"
#include "standin/options.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cstdio>

namespace {

// Run in order by createSchema; IF NOT EXISTS lets every open run the whole list against an
// existing file. Text columns are NOT NULL with '' defaults, and history is indexed by terminal
// and time and by time alone.
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)",
    "CREATE TABLE IF NOT EXISTS companies ("
    " id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL DEFAULT 0, name TEXT NOT NULL,"
    " extra TEXT NOT NULL DEFAULT '', manager TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '',"
    " tel TEXT NOT NULL DEFAULT '', mobile TEXT NOT NULL DEFAULT '', remark TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE IF NOT EXISTS users ("
    " id INTEGER PRIMARY KEY, login TEXT NOT NULL UNIQUE, salt TEXT NOT NULL, password_hash TEXT NOT NULL,"
    " name TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL DEFAULT '', mail TEXT NOT NULL DEFAULT '',"
    " level INTEGER NOT NULL DEFAULT 0, company_id INTEGER NOT NULL DEFAULT 0,"
    " remark TEXT NOT NULL DEFAULT '', system_name TEXT NOT NULL DEFAULT '', can_edit INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS user_rights ("
    " user_id INTEGER NOT NULL, code TEXT NOT NULL, PRIMARY KEY (user_id, code))",
    "CREATE TABLE IF NOT EXISTS vehicles ("
    " id INTEGER PRIMARY KEY, company_id INTEGER NOT NULL, plate TEXT NOT NULL, sim TEXT NOT NULL DEFAULT '',"
    " terminal_id TEXT NOT NULL UNIQUE, phone TEXT NOT NULL DEFAULT '', camera_count INTEGER NOT NULL DEFAULT 0,"
    " voice INTEGER NOT NULL DEFAULT 0, driver TEXT NOT NULL DEFAULT '', owner_name TEXT NOT NULL DEFAULT '',"
    " owner_phone TEXT NOT NULL DEFAULT '', speed_limit TEXT NOT NULL DEFAULT '', route TEXT NOT NULL DEFAULT '',"
    " info TEXT NOT NULL DEFAULT '', video_no TEXT NOT NULL DEFAULT '', install_date TEXT NOT NULL DEFAULT '',"
    " remark TEXT NOT NULL DEFAULT '', city TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL DEFAULT 'urban',"
    " fuel_sensor INTEGER NOT NULL DEFAULT 0, lon REAL, lat REAL, mileage REAL NOT NULL DEFAULT 0,"
    " fuel REAL NOT NULL DEFAULT 0, gps_time TEXT)",
    "CREATE TABLE IF NOT EXISTS history ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, terminal_id TEXT NOT NULL, plate TEXT NOT NULL,"
    " gps_time TEXT NOT NULL, lon REAL NOT NULL, lat REAL NOT NULL, speed REAL NOT NULL,"
    " direction INTEGER NOT NULL, mileage REAL NOT NULL, acc INTEGER NOT NULL, alarm TEXT NOT NULL,"
    " status TEXT NOT NULL, address TEXT NOT NULL, fuel REAL, kind TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS history_tid_time ON history (terminal_id, gps_time)",
    "CREATE INDEX IF NOT EXISTS history_time ON history (gps_time)",
    "CREATE TABLE IF NOT EXISTS received ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, terminal_id TEXT NOT NULL, line TEXT NOT NULL, time TEXT NOT NULL)",
};

// Every timestamp is stored as text in this fixed-width, zero-padded form, so comparing the text
// orders rows by time.
constexpr auto kTimeFormat = "yyyy-MM-dd HH:mm:ss";

// Qt binds a null QString as SQL NULL; the text columns hold "" instead.
QString nn(const QString &s)
{
    // Without it, a null string bound to one of the NOT NULL text columns would make that row's
    // insert fail.
    return s.isNull() ? QStringLiteral("") : s;
}

// Right codes by group: main toolbar, context menu, vehicle-list toolbar, tabs.
const QStringList &allRightCodes()
{
    // Built once on first call: 60 codes in all, inserted for the admin user in this order.
    static const QStringList codes = [] {
        QStringList c;
        c << QStringLiteral("1000");
        for (int i = 1001; i <= 1016; ++i)
            c << QString::number(i);
        c << QStringLiteral("1021") << QStringLiteral("1031") << QStringLiteral("1032");
        c << QStringLiteral("2000");
        for (int i : {2001, 2002, 2003, 2004, 2005, 2007, 2008, 2009, 2010, 2011, 2012, 2013, 2014,
                      2019, 2020, 2021, 2025, 2031, 2032, 2033, 2101, 2102, 2103, 2104, 2105, 5001})
            c << QString::number(i);
        for (int i = 3000; i <= 3007; ++i)
            c << QString::number(i);
        for (int i = 4001; i <= 4005; ++i)
            c << QString::number(i);
        return c;
    }();
    return codes;
}

// A watcher: sees and follows vehicles, reads records, changes nothing.
const QStringList &viewerRightCodes()
{
    // 24 codes, each also in the full list; seed grants them to the viewer user.
    static const QStringList codes = {
        QStringLiteral("1000"), QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1009"),
        QStringLiteral("1010"), QStringLiteral("1012"), QStringLiteral("1013"), QStringLiteral("1014"),
        QStringLiteral("2000"), QStringLiteral("2005"), QStringLiteral("2013"), QStringLiteral("2014"),
        QStringLiteral("2020"), QStringLiteral("2021"), QStringLiteral("2105"),
        QStringLiteral("3000"), QStringLiteral("3001"), QStringLiteral("3002"), QStringLiteral("3004"),
        QStringLiteral("3005"),
        QStringLiteral("4001"), QStringLiteral("4002"), QStringLiteral("4003"), QStringLiteral("4005"),
    };
    return codes;
}

// parent 0 marks a top-level company. seed uses the first of the cities as the company's address,
// and addVehicles makes some vehicles of an "intercity" kind company intercity.
struct SeedCompany {
    int id;
    int parent;
    const char *name;
    const char *extra;
    const char *manager;
    const char *cities; // '|'-separated home cities of its vehicles; empty: none
    const char *kind;
};

// addVehicles looks up each kVehicleCompanies entry by id and uses the result without a null
// check, so every id listed there must be defined here. Company 6 is not listed there and gets no
// vehicles.
const SeedCompany kCompanies[] = {
    {1, 0, "华运集团", "01", "王建国", "北京市", "urban"},
    {2, 1, "华运集团北京分公司", "02", "李明", "北京市", "urban"},
    {3, 1, "华运集团天津分公司", "03", "赵志强", "天津市|北京市", "intercity"},
    {4, 1, "华运集团上海分公司", "04", "陈晓东", "上海市|杭州市", "urban"},
    {5, 0, "顺达物流有限公司", "05", "刘海", "广州市|深圳市", "intercity"},
    {6, 5, "顺达物流冷链车队", "06", "黄伟", "", "urban"},
    {7, 0, "南方客运公司", "07", "周斌", "南京市|杭州市|上海市", "urban"},
    {8, 0, "西部运输有限公司", "08", "杨帆", "成都市|西安市|武汉市", "urban"},
};

// Companies that get vehicles, repeated by weight.
const int kVehicleCompanies[] = {2, 2, 3, 4, 4, 5, 5, 1, 7, 8, 8};

// Each surname is one character, picked by index; kGiven holds single-character given names.
const char *const kSurnames = "张王李赵刘陈杨黄周吴徐孙马朱胡郭何高林罗";
const char *const kGiven[] = {"伟", "芳", "强", "洋", "杰", "敏", "磊", "静", "涛", "霞",
                              "军", "勇", "艳", "斌", "鹏", "红", "超", "丽", "刚", "平"};

} // namespace

// The connection name embeds this object's address, so two Stores in one process never share a Qt
// connection. The timer is only configured here; open starts it.
Store::Store(const StandinOptions &options, QObject *parent)
    : QObject(parent), opt_(options)
{
    connName_ = QStringLiteral("standin-%1").arg(quintptr(this));
    flushTimer_.setInterval(1000);
    connect(&flushTimer_, &QTimer::timeout, this, &Store::flush);
}

// Writes whatever is still queued before closing. History is destroyed and db_ replaced with an
// empty handle before removeDatabase, because Qt warns about a connection still in use while
// QSqlDatabase copies of it remain.
Store::~Store()
{
    if (db_.isOpen()) {
        flush();
        db_.close();
    }
    history_.reset();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connName_);
}

bool Store::exec(const QString &sql)
{
    QSqlQuery q(db_);
    if (!q.exec(sql)) {
        std::fprintf(stderr, "standin: SQL failed: %s\n", qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

bool Store::open()
{
    // Sets up WAL journaling with synchronous NORMAL, and a 5000 ms wait on a locked database
    // before a statement fails.
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connName_);
    db_.setDatabaseName(opt_.dbPath);
    if (!db_.open()) {
        std::fprintf(stderr, "standin: cannot open %s: %s\n", qPrintable(opt_.dbPath),
                     qPrintable(db_.lastError().text()));
        return false;
    }
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    exec(QStringLiteral("PRAGMA busy_timeout=5000"));
    if (!createSchema())
        return false;

    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT value FROM meta WHERE key = 'seeded'"));
    // The database counts as seeded when the meta row exists; its value is not read. A seeded file
    // only gets vehicles added when a vehicle count was given explicitly, and never loses any.
    const bool seeded = q.exec() && q.next();
    if (!seeded) {
        if (!seed())
            return false;
    } else if (opt_.vehiclesGiven && !topUpVehicles(opt_.vehicles)) {
        return false;
    }
    // Back-history is generated only on the start that seeded the database.
    if (!openHistory(!seeded))
        return false;
    flushTimer_.start();
    return true;
}

bool Store::createSchema()
{
    for (const char *sql : kSchema)
        if (!exec(QString::fromLatin1(sql)))
            return false;
    return true;
}

bool Store::openHistory(bool firstStart)
{
    history_ = std::make_unique<History>(db_);
    if (!history_->createSchema())
        return false;
    // companyOf_ is filled from the vehicles present now; queueHistory uses it to tag each
    // position with its company.
    const QList<StoreVehicle> all = vehicles();
    for (const StoreVehicle &v : all)
        companyOf_.insert(v.terminalId, v.companyId);
    QSqlQuery q(db_);
    if (firstStart && opt_.historyDays > 0) {
        if (!opt_.quiet)
            std::fprintf(stderr, "standin: seeding %d days of history for %lld vehicles\n", opt_.historyDays,
                         static_cast<long long>(all.size()));
        if (history_->seedBackHistory(all, opt_.historyDays, opt_.historyStep, opt_.seed,
                                      QDateTime::currentDateTime()) < 0)
            return false;
        // The back-history stays whatever the cap of the live rows.
        q.exec(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) SELECT 'history_floor', COALESCE(MAX(id), 0) FROM history"));
    }
    // The floor is read on every start. Example: back-history ids 1..50000 give a floor of 50000,
    // and trim then deletes only history ids above it.
    if (q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'history_floor'")) && q.next())
        historyFloor_ = q.value(0).toLongLong();
    history_->resume();
    return true;
}

// Hex of SHA-256 over the UTF-8 of salt, a colon and the password: always 64 lowercase hex
// characters, compared by checkPassword with the stored hash.
QString Store::hashPassword(const QString &salt, const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + QLatin1Char(':') + password).toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

// Everything, vehicles included, goes in one transaction. ok is chained with &&, so after the
// first failed statement no further exec runs. The error is then logged and the whole seed rolled
// back, leaving no 'seeded' row, so the next open seeds again.
bool Store::seed()
{
    if (!db_.transaction())
        return false;
    bool ok = true;
    {
        QSqlQuery q(db_);
        q.prepare(QStringLiteral("INSERT INTO companies (id, parent_id, name, extra, manager, address, tel)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?)"));
        for (const SeedCompany &c : kCompanies) {
            // The first home city becomes the address, and a company with no cities gets a fixed
            // fallback city. The tel is derived from the id: id 3 gives 013-81003702.
            const QString city = QString::fromUtf8(c.cities).section(QLatin1Char('|'), 0, 0);
            q.addBindValue(c.id);
            q.addBindValue(c.parent);
            q.addBindValue(QString::fromUtf8(c.name));
            q.addBindValue(QString::fromUtf8(c.extra));
            q.addBindValue(QString::fromUtf8(c.manager));
            q.addBindValue(city.isEmpty() ? QStringLiteral("广州市") : city);
            q.addBindValue(QStringLiteral("0%1-8%2").arg(10 + c.id).arg(1000000 + c.id * 1234));
            ok = ok && q.exec();
        }

        struct SeedUser {
            const char *login;
            const char *password;
            const char *name;
            int level;
            int company;
            const QStringList *codes;
        };
        const SeedUser users[] = {
            {"admin", "123456", "系统管理员", 1, 0, &allRightCodes()},
            {"viewer", "viewer", "顺达调度员", 3, 5, &viewerRightCodes()},
        };
        QSqlQuery u(db_);
        u.prepare(QStringLiteral("INSERT INTO users (login, salt, password_hash, name, level, company_id,"
                                 " system_name, can_edit) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        QSqlQuery r(db_);
        r.prepare(QStringLiteral("INSERT INTO user_rights (user_id, code) VALUES (?, ?)"));
        auto *rng = QRandomGenerator::system();
        for (const SeedUser &s : users) {
            // Each user gets a fresh random 64-bit salt in hex, so the stored hash differs on
            // every seed even for the same password.
            const QString salt = QString::number(rng->generate64(), 16);
            u.addBindValue(QString::fromUtf8(s.login));
            u.addBindValue(salt);
            u.addBindValue(hashPassword(salt, QString::fromUtf8(s.password)));
            u.addBindValue(QString::fromUtf8(s.name));
            u.addBindValue(s.level);
            u.addBindValue(s.company);
            u.addBindValue(opt_.appName);
            // Only level 1 gets can_edit; the system name comes from the appName option.
            u.addBindValue(s.level == 1 ? 1 : 0);
            ok = ok && u.exec();
            // lastInsertId links the rights rows to the user just inserted; the prepared
            // statements are reused across the loop.
            const int userId = u.lastInsertId().toInt();
            for (const QString &code : *s.codes) {
                r.addBindValue(userId);
                r.addBindValue(code);
                ok = ok && r.exec();
            }
        }
        QSqlQuery m(db_);
        m.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES ('seeded', ?)"));
        m.addBindValue(QDateTime::currentDateTime().toString(QLatin1String(kTimeFormat)));
        ok = ok && m.exec();
    }
    // addVehicles runs inside the same transaction, starting from index 0.
    ok = ok && addVehicles(0, opt_.vehicles);
    if (!ok) {
        std::fprintf(stderr, "standin: seeding failed: %s\n", qPrintable(db_.lastError().text()));
        db_.rollback();
        return false;
    }
    return db_.commit();
}

// Adds vehicles until the table holds wanted rows, numbering the new ones from the largest id.
// Example: 40 vehicles with ids 1..40 and wanted 50 add indexes 40..49, terminal ids 13900000041
// to 13900000050, in a transaction of their own. A table already at or above wanted is left alone.
bool Store::topUpVehicles(int wanted)
{
    QSqlQuery q(db_);
    if (!q.exec(QStringLiteral("SELECT COUNT(*), COALESCE(MAX(id), 0) FROM vehicles")) || !q.next())
        return false;
    const int have = q.value(0).toInt();
    if (have >= wanted)
        return true;
    if (!db_.transaction())
        return false;
    if (!addVehicles(q.value(1).toInt(), wanted - have)) {
        db_.rollback();
        return false;
    }
    return db_.commit();
}

// Adds `count` vehicles numbered from `from` (0-based). Everything is drawn
// from a generator seeded with the start seed, so a seed gives one fleet.
bool Store::addVehicles(int from, int count)
{
    // discard skips 64 draws per earlier index, so where a run starts in the sequence depends only
    // on the seed and from.
    QRandomGenerator rng(opt_.seed);
    rng.discard(quint64(from) * 64);
    // Plates already stored are loaded, so the loop below never issues one twice, across runs as
    // well as within one.
    QSet<QString> plates;
    {
        QSqlQuery q(db_);
        if (q.exec(QStringLiteral("SELECT plate FROM vehicles")))
            while (q.next())
                plates.insert(q.value(0).toString());
    }
    QHash<int, const SeedCompany *> companies;
    for (const SeedCompany &c : kCompanies)
        companies.insert(c.id, &c);

    QSqlQuery q(db_);
    q.prepare(QStringLiteral(
        "INSERT INTO vehicles (company_id, plate, sim, terminal_id, phone, camera_count, voice, driver,"
        " owner_name, owner_phone, speed_limit, route, info, video_no, install_date, remark, city, kind,"
        " fuel_sensor, lon, lat, mileage, fuel, gps_time)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QString surnames = QString::fromUtf8(kSurnames);
    auto personName = [&]() {
        return surnames.at(int(rng.bounded(surnames.size())))
            + QString::fromUtf8(kGiven[rng.bounded(int(std::size(kGiven)))]);
    };
    const QDateTime now = QDateTime::currentDateTime();
    const int companyCount = int(std::size(kVehicleCompanies));
    for (int i = from; i < from + count; ++i) {
        // Index i takes its company from kVehicleCompanies at i modulo 11: index 7 goes to company
        // 1, and index 11 wraps back to company 2.
        const SeedCompany *company = companies.value(kVehicleCompanies[i % companyCount]);
        const QStringList homeCities = QString::fromUtf8(company->cities).split(QLatin1Char('|'));
        const QString cityName = homeCities.at(int(rng.bounded(homeCities.size())));
        // A negative index from cityIndexByName is clamped to 0, the first city.
        const int cityIndex = qMax(0, geo::cityIndexByName(cityName));
        const geo::City &city = geo::cities().at(cityIndex);
        // Intercity needs a company of that kind, a city with a neighbour, and a two-in-three
        // draw.
        const bool intercity = QLatin1String(company->kind) == QLatin1String("intercity")
            && city.neighbour >= 0 && rng.bounded(3) != 0;

        QString plate;
        // A plate is the city prefix, one of the city's letters and five characters; one draw in
        // five puts a letter at one of the five positions. Draws repeat until the plate is new.
        do {
            plate = city.platePrefix + city.plateLetters.at(int(rng.bounded(city.plateLetters.size())));
            const int letterAt = rng.bounded(5) == 0 ? int(rng.bounded(5)) : -1;
            for (int k = 0; k < 5; ++k) {
                if (k == letterAt) {
                    static const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ";
                    plate += QLatin1Char(letters[rng.bounded(int(sizeof(letters) - 1))]);
                } else {
                    plate += QLatin1Char(char('0' + rng.bounded(10)));
                }
            }
        } while (plates.contains(plate));
        plates.insert(plate);

        // Terminal and SIM numbers follow the index, so index 0 gets 13900000001 and 14800000001;
        // the SIM number is also stored as the phone. The UNIQUE terminal_id column makes a reused
        // index fail the insert.
        const QString terminalId = QString::number(13900000001LL + i);
        const QString sim = QString::number(14800000001LL + i);
        // One vehicle in three has cameras, then either 4 or 2.
        const int cameras = rng.bounded(3) == 0 ? (rng.bounded(2) ? 4 : 2) : 0;
        const QString driver = personName();
        // Installed 200 to 1699 days before now; the odometer starts between 20000 and 199999.
        const int startDays = 200 + int(rng.bounded(1500));
        const double startKm = 20000 + rng.bounded(180000);

        // Start near the city centre; a few vehicles were last heard of hours ago.
        const double lon = city.centre.lon + (rng.generateDouble() - 0.5) * 0.2;
        // Positions spread up to ±0.1 degrees of longitude and ±0.08 of latitude around the
        // centre.
        const double lat = city.centre.lat + (rng.generateDouble() - 0.5) * 0.16;
        // Indexes 5, 18, 31 and so on were last heard 2 + i % 5 hours ago: index 5 gives 2 hours,
        // 18 gives 5. The rest were heard within the last 59 seconds.
        const bool longSilent = i % 13 == 5;
        const QDateTime gpsTime = longSilent ? now.addSecs(-3600 * (2 + i % 5)) : now.addSecs(-int(rng.bounded(60)));

        q.addBindValue(company->id);
        q.addBindValue(plate);
        q.addBindValue(sim);
        q.addBindValue(terminalId);
        q.addBindValue(sim);
        q.addBindValue(cameras);
        q.addBindValue(int(rng.bounded(2)));
        q.addBindValue(QStringLiteral("司机:") + driver);
        q.addBindValue(personName());
        q.addBindValue(QString::number(13912340000LL + rng.bounded(9999)));
        // The speed limit text is 100 for intercity, otherwise 60 or 80. The route is either both
        // cities' first two characters joined by a dash, or an urban route numbered 1 to 30.
        q.addBindValue(intercity ? QStringLiteral("100") : (rng.bounded(2) ? QStringLiteral("60") : QStringLiteral("80")));
        q.addBindValue(intercity ? city.name.left(2) + QLatin1Char('-') + geo::cities().at(city.neighbour).name.left(2)
                                 : city.name.left(2) + QStringLiteral("城区%1路").arg(1 + rng.bounded(30)));
        // info flags cameras with "1". The video number is V plus the last six digits of the
        // terminal id, e.g. V000001 for index 0.
        q.addBindValue(cameras > 0 ? QStringLiteral("1") : QStringLiteral("0"));
        q.addBindValue(cameras > 0 ? QStringLiteral("V") + terminalId.right(6) : QStringLiteral(""));
        q.addBindValue(now.date().addDays(-startDays).toString(QStringLiteral("yyyy-MM-dd")));
        q.addBindValue(QStringLiteral(""));
        q.addBindValue(city.name);
        q.addBindValue(intercity ? QStringLiteral("intercity") : QStringLiteral("urban"));
        // Three vehicles in ten get a fuel sensor; starting fuel is 80 to 199.
        q.addBindValue(rng.bounded(10) < 3 ? 1 : 0);
        q.addBindValue(lon);
        q.addBindValue(lat);
        q.addBindValue(startKm);
        q.addBindValue(80.0 + rng.bounded(120));
        q.addBindValue(gpsTime.toString(QLatin1String(kTimeFormat)));
        // A failed insert stops the loop and returns false; both callers then roll back their
        // transaction, so no partial fleet is kept.
        if (!q.exec()) {
            std::fprintf(stderr, "standin: adding a vehicle failed: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    return true;
}

std::optional<StoreUser> Store::authenticate(const QString &login, const QString &password, const QString &source,
                                            bool *held) const
{
    // *held tells the caller whether a refusal came from a hold rather than a wrong password. It
    // is reset first, so every return leaves it meaningful.
    if (held)
        *held = false;
    if (login.isEmpty())
        return std::nullopt;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Failures are counted per login and source together; the NUL between them keeps pairs such as
    // "ab"+"c" and "a"+"bc" apart. While a hold lasts, the password is not checked, so even a
    // correct one is refused.
    const QString key = login + QChar(0) + source;
    if (const auto it = failedLogins_.constFind(key); it != failedLogins_.constEnd() && now < it->heldUntilMs) {
        if (held)
            *held = true;
        return std::nullopt;
    }
    std::optional<StoreUser> user = checkPassword(login, password);
    if (user) {
        // Success drops the pair's record, its hold count included.
        failedLogins_.remove(key);
        return user;
    }
    // Guessed names are counted too.
    if (failedLogins_.size() >= MaxTrackedSources && !failedLogins_.contains(key))
        pruneFailedLogins(now);
    // The map is pruned only when it is full and this pair is new. A record idle for longer than
    // ForgetFailuresSecs starts over, which also forgets its earlier holds.
    FailedLogins &f = failedLogins_[key];
    if (now - f.lastMs > qint64(ForgetFailuresSecs) * 1000)
        f = FailedLogins{};
    f.lastMs = now;
    // Reaching MaxFailedLogins starts a hold and resets the count. The first hold is FirstHoldSecs
    // capped at loginHoldSecs; each later one doubles, with the shift limited to 20, and none
    // exceeds loginHoldSecs. With a first of 30 s and a longest of 600 s, holds run 30, 60, 120,
    // 240, 480, 600. A loginHoldSecs of 0 or less means no hold, and the count keeps growing.
    if (++f.count >= MaxFailedLogins && opt_.loginHoldSecs > 0) {
        const qint64 longest = qint64(opt_.loginHoldSecs) * 1000;
        const qint64 first = qMin<qint64>(qint64(FirstHoldSecs) * 1000, longest);
        f.heldUntilMs = now + qMin(longest, first << qMin(f.holds, 20));
        ++f.holds;
        f.count = 0;
    }
    return std::nullopt;
}

void Store::pruneFailedLogins(qint64 now) const
{
    // Counts no longer in force go first; when every count is, the half
    // whose last wrong password is oldest.
    failedLogins_.removeIf([now](const auto &e) {
        // A record goes only when its hold is over and it has been idle longer than the forget
        // window, the same window after which authenticate starts it over.
        return now >= e.value().heldUntilMs && now - e.value().lastMs > qint64(ForgetFailuresSecs) * 1000;
    });
    if (failedLogins_.size() < MaxTrackedSources)
        return;
    QList<qint64> times;
    times.reserve(failedLogins_.size());
    for (const FailedLogins &f : std::as_const(failedLogins_))
        times << f.lastMs;
    // nth_element finds the median last-failure time without a full sort, and every record at or
    // before it goes, so at least half are dropped. Example: times 10, 20, 30, 40 give middle 30
    // and remove the first three. Records still under a hold can be removed here, which ends their
    // hold.
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    const qint64 middle = times.at(times.size() / 2);
    failedLogins_.removeIf([middle](const auto &e) { return e.value().lastMs <= middle; });
}

// An unknown login, a failed query and a wrong password all give nullopt, so the caller cannot
// tell them apart.
std::optional<StoreUser> Store::checkPassword(const QString &login, const QString &password) const
{
    if (login.isEmpty())
        return std::nullopt;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT id, salt, password_hash, name, level, company_id FROM users WHERE login = ?"));
    q.addBindValue(login);
    if (!q.exec() || !q.next())
        return std::nullopt;
    const QString expected = q.value(2).toString();
    const QString given = hashPassword(q.value(1).toString(), password);
    // Compare without an early exit.
    if (expected.size() != given.size())
        return std::nullopt;
    // diff ORs the XOR of every character pair, so it is zero only when the strings match, and
    // every character is visited whatever the first mismatch.
    int diff = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        diff |= expected.at(i).unicode() ^ given.at(i).unicode();
    if (diff != 0)
        return std::nullopt;
    // The returned user carries no rights; rights() reads them separately.
    StoreUser u;
    u.id = q.value(0).toInt();
    u.login = login;
    u.name = q.value(3).toString();
    u.level = q.value(4).toInt();
    u.companyId = q.value(5).toInt();
    return u;
}

// Codes come back sorted as text; an unknown user or a failed query gives an empty list.
QStringList Store::rights(int userId) const
{
    QStringList out;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT code FROM user_rights WHERE user_id = ? ORDER BY code"));
    q.addBindValue(userId);
    if (q.exec())
        while (q.next())
            out << q.value(0).toString();
    return out;
}

// Ordered by id; only id, parent, name and extra are read, not the contact columns.
QList<StoreCompany> Store::companies() const
{
    QList<StoreCompany> out;
    QSqlQuery q(db_);
    if (q.exec(QStringLiteral("SELECT id, parent_id, name, extra FROM companies ORDER BY id"))) {
        while (q.next()) {
            StoreCompany c;
            c.id = q.value(0).toInt();
            c.parentId = q.value(1).toInt();
            c.name = q.value(2).toString();
            c.extra = q.value(3).toString();
            out.append(c);
        }
    }
    return out;
}

QList<StoreVehicle> Store::vehicles() const
{
    QList<StoreVehicle> out;
    QSqlQuery q(db_);
    // Rows are read once in order, so forward-only mode lets the driver skip caching them.
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT id, company_id, plate, sim, terminal_id, phone, camera_count, voice, driver, owner_name,"
            " owner_phone, speed_limit, route, info, video_no, install_date, remark, city, kind, fuel_sensor,"
            " lon, lat, mileage, fuel, gps_time FROM vehicles ORDER BY id")))
        return out;
    while (q.next()) {
        StoreVehicle v;
        v.id = q.value(0).toInt();
        v.companyId = q.value(1).toInt();
        v.plate = q.value(2).toString();
        v.sim = q.value(3).toString();
        v.terminalId = q.value(4).toString();
        v.phone = q.value(5).toString();
        v.cameraCount = q.value(6).toInt();
        v.voice = q.value(7).toInt();
        v.driver = q.value(8).toString();
        v.ownerName = q.value(9).toString();
        v.ownerPhone = q.value(10).toString();
        v.speedLimit = q.value(11).toString();
        v.route = q.value(12).toString();
        v.info = q.value(13).toString();
        v.videoNo = q.value(14).toString();
        v.installDate = q.value(15).toString();
        v.remark = q.value(16).toString();
        v.city = q.value(17).toString();
        v.kind = q.value(18).toString();
        v.fuelSensor = q.value(19).toInt() != 0;
        // hasPosition is false when either coordinate is NULL; lon and lat then read as 0. A NULL
        // or unparseable gps_time gives an invalid QDateTime.
        v.hasPosition = !q.value(20).isNull() && !q.value(21).isNull();
        v.lon = q.value(20).toDouble();
        v.lat = q.value(21).toDouble();
        v.mileage = q.value(22).toDouble();
        v.fuel = q.value(23).toDouble();
        v.gpsTime = QDateTime::fromString(q.value(24).toString(), QLatin1String(kTimeFormat));
        out.append(v);
    }
    return out;
}

void Store::noteRecordsChanged()
{
    // The revision is bumped before recordsChanged is emitted, so directly connected slots already
    // see the new value.
    ++recordsRevision_;
    emit recordsChanged();
}

// The row is kept for the next flush and passed to History at once, tagged with the terminal's
// company from companyOf_, or 0 for a terminal not known at open.
void Store::queueHistory(const HistoryRow &row)
{
    pendingHistory_.append(row);
    if (history_)
        history_->onPosition(row, companyOf_.value(row.terminalId));
}

void Store::queueReceived(const QString &terminalId, const QString &line)
{
    // The time is taken when the line is queued, not when it is written.
    pendingReceived_.append({terminalId, line, QDateTime::currentDateTime()});
}

// Flushes first so that lines queued a moment ago have ids. Returns up to limit rows with an id
// above afterId, in id order; passing the last id seen pages through the table. A failed query
// gives an empty list.
QList<Store::ReceivedRow> Store::receivedSince(qint64 afterId, int limit)
{
    flush();
    QList<ReceivedRow> out;
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("SELECT id, terminal_id, line, time FROM received WHERE id > ? ORDER BY id LIMIT ?"));
    q.addBindValue(afterId);
    q.addBindValue(limit);
    if (!q.exec())
        return out;
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    return out;
}

// Compact JSON array of {id, tid, line, time} objects in the rows' order; id goes in as a JSON
// number.
QString Store::toJson(const QList<ReceivedRow> &rows)
{
    QJsonArray a;
    for (const ReceivedRow &r : rows)
        a.append(QJsonObject{{QStringLiteral("id"), r.id},
                             {QStringLiteral("tid"), r.terminalId},
                             {QStringLiteral("line"), r.line},
                             {QStringLiteral("time"), r.time}});
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Keyed by vehicle id, so several states of one vehicle between flushes collapse into the last
// one.
void Store::queueVehicleState(const StoreVehicle &v)
{
    pendingState_.insert(v.id, v);
}

void Store::flush()
{
    if (!db_.isOpen())
        return;
    // With nothing queued here or in History, no transaction is opened at all.
    if (pendingHistory_.isEmpty() && pendingReceived_.isEmpty() && pendingState_.isEmpty()
        && !(history_ && history_->hasPending()))
        return;
    if (!db_.transaction())
        return; // the database is busy; the rows stay queued for the next flush
    if (!pendingHistory_.isEmpty()) {
        QSqlQuery q(db_);
        q.prepare(QStringLiteral(
            "INSERT INTO history (terminal_id, plate, gps_time, lon, lat, speed, direction, mileage, acc, alarm,"
            " status, address, fuel, kind) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // The result of each insert is not checked; only the commit decides whether the queues are
        // cleared.
        for (const HistoryRow &h : std::as_const(pendingHistory_)) {
            q.addBindValue(nn(h.terminalId));
            q.addBindValue(nn(h.plate));
            q.addBindValue(h.gpsTime.toString(QLatin1String(kTimeFormat)));
            q.addBindValue(h.lon);
            q.addBindValue(h.lat);
            q.addBindValue(h.speed);
            q.addBindValue(h.direction);
            q.addBindValue(h.mileage);
            q.addBindValue(h.acc ? 1 : 0);
            q.addBindValue(nn(h.alarm));
            q.addBindValue(nn(h.status));
            q.addBindValue(nn(h.address));
            // A negative fuel value is stored as NULL.
            q.addBindValue(h.fuel < 0 ? QVariant() : QVariant(h.fuel));
            q.addBindValue(nn(h.kind));
            q.exec();
        }
    }
    if (!pendingReceived_.isEmpty()) {
        QSqlQuery q(db_);
        q.prepare(QStringLiteral("INSERT INTO received (terminal_id, line, time) VALUES (?, ?, ?)"));
        for (const Received &r : std::as_const(pendingReceived_)) {
            q.addBindValue(nn(r.terminalId));
            q.addBindValue(nn(r.line));
            q.addBindValue(r.time.toString(QLatin1String(kTimeFormat)));
            q.exec();
        }
    }
    if (!pendingState_.isEmpty()) {
        QSqlQuery q(db_);
        q.prepare(QStringLiteral(
            "UPDATE vehicles SET lon = ?, lat = ?, mileage = ?, fuel = ?, gps_time = ? WHERE id = ?"));
        for (const StoreVehicle &v : std::as_const(pendingState_)) {
            q.addBindValue(v.lon);
            q.addBindValue(v.lat);
            q.addBindValue(v.mileage);
            q.addBindValue(v.fuel);
            q.addBindValue(v.gpsTime.toString(QLatin1String(kTimeFormat)));
            q.addBindValue(v.id);
            q.exec();
        }
    }
    if (history_)
        history_->writePending();
    // On a failed commit the queues are kept, and the same rows are tried again on the next flush.
    if (!db_.commit()) {
        db_.rollback();
        return;
    }
    pendingHistory_.clear();
    pendingReceived_.clear();
    pendingState_.clear();
    // Trims on flush 1, 31, 61 and so on, counting only committed flushes.
    if (++flushes_ % 30 == 1)
        trim();
}

void Store::trim()
{
    // Deletes rows whose ids are above floor but not among the newest max ids. Example: floor
    // 50000, largest id 80000 and max 20000 delete ids 50001 to 60000; rows at or below the floor
    // are never touched. received uses floor 0, so only ids within receivedMax of its largest
    // stay.
    auto cap = [this](const char *table, int max, qint64 floor) {
        QSqlQuery q(db_);
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE id > ? AND id <= (SELECT MAX(id) FROM %1) - ?").arg(QLatin1String(table)));
        q.addBindValue(floor);
        q.addBindValue(max);
        q.exec();
    };
    cap("history", opt_.historyMax, historyFloor_);
    cap("received", opt_.receivedMax, 0);
}
