// velmora-standin: plays the vehicle-tracking service's two servers on
// loopback (127.0.0.1 only), so that the client can be run, shown and tested
// on one machine.
//
// Options
//   --http-port N     query server (HTTP) port, default 30001; 0 picks a free one
//   --data-port N     data server (TCP line protocol) port, default 7101; 0 picks one
//   --db PATH         SQLite file of users, rights, companies, vehicles, history and
//                     received lines; default "standin.sqlite" in the current folder.
//                     Created and seeded on first start.
//   --vehicles N      vehicles seeded on first start (default 40); given again with an
//                     existing file, the fleet is topped up to N (never shrunk)
//   --rate X          multiplies how often each vehicle reports (default 1: every
//                     10-30 s); for load tests
//   --seed N          random seed of the fleet (default 20180821, so runs repeat)
//   --update-build N  the build "checkver.txt" offers (default 821: no update)
//   --update-file PATH the program offered as "up/zu/Morvek.exe" (default: the
//                     client built beside the stand-in, "../app/morvek"; none
//                     there: nothing is offered), read from the file at each
//                     download; its SHA-256 is published beside it as
//                     "Morvek.exe.sha256"
//   --history-max N   live rows kept in the history table (default 200000); the
//                     seeded back-history is kept apart from this cap
//   --history-days N  days of back-history seeded at first start (default 3; 0: none)
//   --history-step S  seconds between seeded reports (default 120, and longer for a
//                     large fleet: 3 s per vehicle); 30 days of 1,000 vehicles at
//                     600 s is the benchmark history
//   --seed-only       create and seed the file, then quit
//   --des-key KEY     key of the DES-hex credentials (default: the client's default)
//   --login-hold S    seconds a login is refused after 5 wrong passwords in a row,
//                     on the data server and the query server alike (default 300)
//   --test-control    answer the test control below (off by default: it lets
//                     anyone on the query port read and steer the service)
//   --quiet           no log lines on stderr
// Once both servers listen, one line "standin ready http=<port> data=<port>"
// goes to stdout (with the chosen ports when 0 was given).
//
// Seeded users: "admin" / "123456" (level 1, every company, every right) and
// "viewer" / "viewer" (level 3, one company, fewer rights).
//
// Addresses of the query server
//   /dbserver/QueryServer[_wrmo|_pelq]?QueryNum=...   queries ("Q001" login and
//                                                     settings, "Q020" rights, "Q022"
//                                                     geofences, "Q027" labels)
//   /dbserver/updata[_wrmo|_pelq]?UserName=..&PassWord=..   update envelopes (POST)
//   /dbserver/getposition?lon=..&lat=..&radius=..     address lookup (GBK text)
//   /dbserver/areasearch?UserName=..&PassWord=..&st=..&et=..&minlon=..&minlat=..&maxlon=..&maxlat=..
//                                                     vehicles recorded inside a rectangle
//                                                     during a period (GBK XML)
//   /dbserver/up/zu/checkver.txt                      the offered build
//   /dbserver/up/zu/Morvek.exe, .../Morvek.exe.sha256 the offered program and its
//                                                     SHA-256 ("<hex>  Morvek.exe")
//   /dbserver/picture?id=N                            a stored picture (standin/pictures.h)
//   /video/live?dev=D&ch=C, /dbserver/videorecords, /dbserver/videofile,
//   /dbserver/videotalk, /video/audio, /video/talk    video, live sound and the voice
//                                                     talk (standin/video.h); the talks'
//                                                     WAV files go to the folder "talk"
//                                                     beside the database file
// Duty checks between operators and the operator on duty: standin/duty.h.
//
// Test control, only with --test-control (GET, values UTF-8 percent-encoded,
// answers plain text; without the option the address is not found)
//   /standin/control?op=offline&tid=T[&secs=S]  vehicle T goes quiet ("CS_DOFFLINE"
//                                               at once) for S seconds, or until online
//   /standin/control?op=online&tid=T            T comes back and reports at once
//   /standin/control?op=report&tid=T            T reports its position at once
//   /standin/control?op=alarm&tid=T&text=X      T reports at once with alarm text X
//                                               (default "手动报警"); every later report
//                                               carries it until it is cleared
//   /standin/control?op=clear&tid=T             T's alarm is cleared and T reports at once
//                                               (the release lines "CS_CANCELALARM" and
//                                               "CS_CONFIRMALARM" clear it too)
//   /standin/control?op=alarms                  "tid,alarm" per vehicle with an alarm raised
//   /standin/control?op=received[&since=N]      the recorded client lines with an id above N
//                                               (at most 1000) as a JSON array of
//                                               {"id","tid","line","time"}
//   /standin/control?op=send&line=L[&tid=T]     sends line L to every logged-in client
//                                               (that sees T's vehicle)
//   /standin/control?op=stop-data               closes the data listener and every
//                                               data connection
//   /standin/control?op=start-data              listens again on the same data port
//   /standin/control?op=status                  listener state and connection counts
//   /standin/control?op=vehicles                "tid,plate,company id" per line

#include "common/des.h"
#include "standin/dataserver.h"
#include "standin/fleet.h"
#include "standin/historyservices.h"
#include "standin/options.h"
#include "standin/duty.h"
#include "standin/pictures.h"
#include "standin/video.h"
#include "standin/queryserver.h"
#include "standin/store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

bool parsePort(const QString &text, quint16 &out)
{
    bool ok = false;
    const uint v = text.toUInt(&ok);
    if (!ok || v > 65535)
        return false;
    out = quint16(v);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Pictures and video frames are drawn with fonts, which needs a GUI
    // application; a service never shows a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in of the vehicle-tracking service's two servers."));
    parser.addHelpOption();
    const QCommandLineOption httpPort(QStringLiteral("http-port"), QStringLiteral("Query server port."), QStringLiteral("N"), QStringLiteral("30001"));
    const QCommandLineOption dataPort(QStringLiteral("data-port"), QStringLiteral("Data server port."), QStringLiteral("N"), QStringLiteral("7101"));
    const QCommandLineOption db(QStringLiteral("db"), QStringLiteral("SQLite file."), QStringLiteral("PATH"), QStringLiteral("standin.sqlite"));
    const QCommandLineOption vehicles(QStringLiteral("vehicles"), QStringLiteral("Vehicles to seed."), QStringLiteral("N"), QStringLiteral("40"));
    const QCommandLineOption rate(QStringLiteral("rate"), QStringLiteral("Report rate multiplier."), QStringLiteral("X"), QStringLiteral("1"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Random seed."), QStringLiteral("N"), QStringLiteral("20180821"));
    const QCommandLineOption updateBuild(QStringLiteral("update-build"), QStringLiteral("Build offered by checkver.txt."), QStringLiteral("N"), QStringLiteral("821"));
    const QCommandLineOption historyMax(QStringLiteral("history-max"), QStringLiteral("History rows kept."), QStringLiteral("N"), QStringLiteral("200000"));
    const QCommandLineOption historyDays(QStringLiteral("history-days"), QStringLiteral("Days of back-history seeded at first start."), QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption historyStep(QStringLiteral("history-step"), QStringLiteral("Seconds between seeded reports."), QStringLiteral("S"), QStringLiteral("120"));
    const QCommandLineOption seedOnly(QStringLiteral("seed-only"), QStringLiteral("Seed the file and quit."));
    const QCommandLineOption desKey(QStringLiteral("des-key"), QStringLiteral("Key of the DES-hex credentials."), QStringLiteral("KEY"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No log lines."));
    const QCommandLineOption loginHold(QStringLiteral("login-hold"), QStringLiteral("Longest hold of a login from one source after 5 wrong passwords from it."), QStringLiteral("S"), QStringLiteral("300"));
    const QCommandLineOption testControl(QStringLiteral("test-control"), QStringLiteral("Answer the test control address."));
    const QCommandLineOption updateFile(QStringLiteral("update-file"), QStringLiteral("Program offered as the update."), QStringLiteral("PATH"));
    parser.addOptions({httpPort, dataPort, db, vehicles, rate, seed, updateBuild, updateFile, historyMax, historyDays, historyStep, seedOnly, desKey, quiet, loginHold, testControl});
    parser.process(app);

    StandinOptions opt;
    bool ok = parsePort(parser.value(httpPort), opt.httpPort) && parsePort(parser.value(dataPort), opt.dataPort);
    opt.dbPath = parser.value(db);
    bool okN = false;
    opt.vehicles = parser.value(vehicles).toInt(&okN);
    ok = ok && okN && opt.vehicles >= 1 && opt.vehicles <= 200000;
    opt.vehiclesGiven = parser.isSet(vehicles);
    opt.rate = parser.value(rate).toDouble(&okN);
    ok = ok && okN && opt.rate > 0 && opt.rate <= 10000;
    opt.seed = parser.value(seed).toUInt(&okN);
    ok = ok && okN;
    opt.updateBuild = parser.value(updateBuild).toInt(&okN);
    ok = ok && okN;
    if (parser.isSet(updateFile)) {
        QFile program(parser.value(updateFile));
        if (!program.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "standin: cannot read %s\n", qPrintable(program.fileName()));
            return 2;
        }
        opt.updateProgramPath = QFileInfo(program.fileName()).absoluteFilePath();
    } else {
        opt.updateProgramPath = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/morvek");
    }
    opt.historyMax = parser.value(historyMax).toInt(&okN);
    ok = ok && okN && opt.historyMax >= 0;
    opt.historyDays = parser.value(historyDays).toInt(&okN);
    ok = ok && okN && opt.historyDays >= 0 && opt.historyDays <= 400;
    opt.historyStep = parser.value(historyStep).toInt(&okN);
    ok = ok && okN && opt.historyStep >= 10;
    if (!parser.isSet(historyStep))
        opt.historyStep = qMax(opt.historyStep, 3 * opt.vehicles);
    opt.loginHoldSecs = parser.value(loginHold).toInt(&okN);
    ok = ok && okN && opt.loginHoldSecs >= 0;
    opt.testControl = parser.isSet(testControl);
    opt.seedOnly = parser.isSet(seedOnly);
    opt.quiet = parser.isSet(quiet);
    if (!ok) {
        std::fprintf(stderr, "standin: bad option value (see --help)\n");
        return 2;
    }
    if (parser.isSet(desKey))
        SetDesKey(parser.value(desKey));

    Store store(opt);
    if (!store.open())
        return 1;
    if (opt.seedOnly)
        return 0;
    Fleet fleet(store, opt);
    DataServer data(store, fleet, opt);
    QueryServer query(store, fleet, data, opt);
    RegisterHistoryServices(query);
    StandinPictures pictures(store, fleet, data, query);
    StandinDuty duty(store, data, query);
    StandinVideo video(fleet, query, QFileInfo(opt.dbPath).absoluteDir().filePath(QStringLiteral("talk")));

    const quint16 httpListening = query.listen(opt.httpPort);
    if (httpListening == 0 || !data.start(opt.dataPort))
        return 1;
    fleet.start();

    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &app, [] {
        if (g_stop)
            QCoreApplication::quit();
    });
    stopWatch.start(200);

    std::printf("standin ready http=%u data=%u\n", unsigned(httpListening), unsigned(data.port()));
    std::fflush(stdout);
    const int rc = app.exec();
    data.stop();
    store.flush();
    return rc;
}
