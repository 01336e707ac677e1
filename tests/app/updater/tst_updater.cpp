// The updater program against a small HTTP server: it must replace the client
// only with a download that matches the published SHA-256 and that runs on
// this machine, atomically, and leave everything as it was on any failure,
// on a new build that dies at once, and when it is stopped. An update is a
// transaction: one updater per folder, the old program kept until the new
// build is confirmed, and a way back from every interruption.

#include "support/processalive.h"
#include "support/smalldisk.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Serves fixed bodies by path over HTTP/1.1, one request per connection;
// any other path gets a 404. Records the paths asked for.
class MiniHttpServer : public QObject
{
public:
    QHash<QByteArray, QByteArray> files;
    QList<QByteArray> requested;
    // A path served slowly: the announced length, then 100 bytes every
    // 200 ms, never the end.
    QByteArray tricklePath;
    qint64 trickleLength = 0;

    bool start()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
        return server.listen(QHostAddress::LocalHost, 0);
    }
    void stop() { server.close(); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = pending[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        pending.remove(socket);
        const QByteArray path = requestLine.value(1);
        requested += path;
        if (!tricklePath.isEmpty() && path == tricklePath) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                          + QByteArray::number(trickleLength) + "\r\n\r\n");
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write(QByteArray(100, '#')); });
            timer->start(200);
            return;
        }
        const bool found = requestLine.value(0) == "GET" && files.contains(path);
        const QByteArray body = found ? files.value(path) : QByteArray("not found");
        socket->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n")
                      + QByteArray("Content-Type: application/octet-stream\r\nContent-Length: ")
                      + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> pending;
};

struct Run
{
    int exitCode = -1;
    QByteArray err;
    QByteArray out;
};

QProcessEnvironment updaterEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("VELMORA_UPDATE_SETTLE_MS"), QStringLiteral("1500"));
    return env;
}

// The updater's message says the failure in Chinese: no text of Qt's own
// network errors is left in it (addresses aside).
bool saidInChinese(const QByteArray &err)
{
    QString text = QString::fromUtf8(err);
    const qsizetype at = text.indexOf(QStringLiteral("升级失败："));
    if (at < 0)
        return false;
    text = text.mid(at);
    // addresses and file names stay as they are
    text.remove(QRegularExpression(QStringLiteral("[a-z]+://\\S+|\\S*Morvek\\S*")));
    return !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{5,}")));
}

// Runs the updater while this thread's event loop keeps the server answering.
Run runUpdater(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setProcessEnvironment(updaterEnvironment());
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit); // only against a hung updater
    process.start(program, args);
    loop.exec();
    Run run;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        run.err = "updater did not finish";
        return run;
    }
    run.err = process.readAllStandardError();
    run.out = process.readAllStandardOutput();
    if (process.exitStatus() == QProcess::NormalExit && process.error() != QProcess::FailedToStart)
        run.exitCode = process.exitCode();
    return run;
}

QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &data, QFile::Permissions perms)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size()
           && f.setPermissions(perms);
}

const QByteArray OldProgram = "#!/bin/sh\n# old build\n";
// A build that starts and keeps running (the updater's trial ends it).
const QByteArray NewProgram = "#!/bin/sh\n# new build\nexec sleep 120\n" + QByteArray(300000, '#') + "\n";

// The same, leaving its process id beside itself ("<program>.pid").
const QByteArray RunningProgram = "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 120\n";

// The first bytes of an ELF program for this machine (the test's own), with
// its machine changed when foreign.
QByteArray elfHead(bool foreign)
{
    QFile self(QStringLiteral("/proc/self/exe"));
    QByteArray head = self.open(QIODevice::ReadOnly) ? self.read(4096) : QByteArray();
    if (foreign && head.size() > 19)
        head[18] = char(head.at(18) ^ 0x2a);
    return head;
}
const char *UpdatePath = "/dbserver/up/zu";

// A process id left in a file, 0 while there is none.
qint64 pidIn(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

// The text after "升级失败：" or a note is Chinese, paths and addresses aside.
bool chineseAsidePaths(const QByteArray &err)
{
    QString text = QString::fromUtf8(err);
    text.remove(QRegularExpression(QStringLiteral("[a-z]+://\\S+|/[^\\s，（）]*|\\S*Morvek\\S*")));
    text.remove(QStringLiteral("velmora-update:"));
    return !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{5,}")));
}

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void replacesOnlyWithMatchingDigest_data();
    void replacesOnlyWithMatchingDigest();
    void refusesBadInvocation_data();
    void refusesBadInvocation();
    void findsClientBesideUpdater_data();
    void findsClientBesideUpdater();
    void restartsReplacedClient();
    void installsOnlyAProgramThatRuns_data();
    void installsOnlyAProgramThatRuns();
    void slowDownloadShowsBytesAndCancels();
    void fullDiskSaysSo();
    void twoUpdatersOnOneFolder_data();
    void twoUpdatersOnOneFolder();
    void buildDyingAfterSettleIsTakenOutAtNextStart();
    void failedRestoreKeepsAndNamesOldProgram_data();
    void failedRestoreKeepsAndNamesOldProgram();
    void interruptedUpdateIsUndone_data();
    void interruptedUpdateIsUndone();
    void endsWithTheClientThatStartedIt();
    void filesDisturbedDuringTheTrial_data();
    void filesDisturbedDuringTheTrial();
    void fullDiskAfterTheTrialIsAFailure();

private:
    QStringList folderEntries() const
    {
        return QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // After an update that succeeded the folder holds, beside what it held
    // before, the old program (kept until the new build confirms itself)
    // and the journal that names it.
    void verifyOldProgramKept(const QStringList &before) const
    {
        QStringList added = folderEntries();
        for (const QString &f : before)
            added.removeOne(f);
        QCOMPARE(added.size(), 2);
        QCOMPARE(added.at(0), QStringLiteral(".velmora-update-journal"));
        QVERIFY2(added.at(1).startsWith(QLatin1String(".velmora-update-old-")), qPrintable(added.at(1)));
        QCOMPARE(readFile(dir->filePath(added.at(1))), OldProgram);
        QVERIFY(readFile(dir->filePath(added.at(0))).contains(QFile::encodeName(dir->filePath(added.at(1)))));
    }
    // The updater beside the client, as the client writes it.
    QString installUpdater() const
    {
        const QString updater = dir->filePath(QStringLiteral("Update.exe"));
        if (!QFile::exists(updater)) {
            QFile::copy(QStringLiteral(UPDATER), updater);
            QFile::setPermissions(updater, QFile::permissions(updater) | QFile::ExeOwner);
        }
        return updater;
    }
    // Publishes a program and its digest.
    void offer(const QByteArray &program) const
    {
        http->files.insert(QByteArray(UpdatePath) + "/Morvek.exe", program);
        http->files.insert(QByteArray(UpdatePath) + "/Morvek.exe.sha256", sha256Hex(program));
    }
    QString offerAddress() const { return http->url(QLatin1String(UpdatePath)) + QStringLiteral(" Morvek.exe"); }
    // A later updater, as the next update attempt or client start would run
    // it: here one that finds no digest and changes nothing itself.
    Run nextStart() const
    {
        http->files.remove(QByteArray(UpdatePath) + "/Morvek.exe.sha256");
        return runUpdater(installUpdater(), {QStringLiteral("--no-restart"), offerAddress()});
    }
    // A script that leaves its process id in marks/<name> and then runs the
    // given shell lines.
    QByteArray markingScript(const char *name, const QByteArray &then) const
    {
        return "#!/bin/sh\necho $$ > '" + QFile::encodeName(marks->filePath(QLatin1String(name))) + ".tmp' && mv '"
               + QFile::encodeName(marks->filePath(QLatin1String(name))) + ".tmp' '"
               + QFile::encodeName(marks->filePath(QLatin1String(name))) + "'\n" + then + "\n";
    }
    QString mark(const char *name) const { return marks->filePath(QLatin1String(name)); }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QTemporaryDir> marks; // outside the program folder
    std::unique_ptr<MiniHttpServer> http;
    QString target;
};

void TestUpdater::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    marks = std::make_unique<QTemporaryDir>();
    QVERIFY(marks->isValid());
    http = std::make_unique<MiniHttpServer>();
    QVERIFY(http->start());
    target = dir->filePath(QStringLiteral("morvek"));
    // group may read but not other: the new program keeps that and gains the matching execute bits
    QVERIFY(writeFile(target, OldProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
}

void TestUpdater::replacesOnlyWithMatchingDigest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("serveFile");
    QTest::addColumn<QByteArray>("digest"); // null: no digest file published
    QTest::addColumn<bool>("replaced");

    const QByteArray good = sha256Hex(NewProgram);
    QTest::newRow("sha256sum line") << "Morvek.exe" << true << QByteArray(good + "  Morvek.exe\n") << true;
    QTest::newRow("bare upper-case digest") << "Morvek.exe" << true << good.toUpper() << true;
    QTest::newRow("wrong digest") << "Morvek.exe" << true << QByteArray(sha256Hex("other") + "  Morvek.exe\n")
                                  << false;
    QTest::newRow("digest of a truncated file") << "Morvek.exe" << true << sha256Hex(NewProgram.chopped(1)) << false;
    QTest::newRow("no digest published") << "Morvek.exe" << true << QByteArray() << false;
    QTest::newRow("empty digest file") << "Morvek.exe" << true << QByteArray("") << false;
    QTest::newRow("digest not hex") << "Morvek.exe" << true << QByteArray("sha256:" + good) << false;
    QTest::newRow("digest too short") << "Morvek.exe" << true << good.left(63) << false;
    QTest::newRow("file missing (404)") << "Morvek.exe" << false << good << false;
    QTest::newRow("name leaving the folder") << "../Morvek.exe" << true << good << false;
}

void TestUpdater::replacesOnlyWithMatchingDigest()
{
    QFETCH(QString, name);
    QFETCH(bool, serveFile);
    QFETCH(QByteArray, digest);
    QFETCH(bool, replaced);

    const QByteArray filePath = QByteArray(UpdatePath) + "/" + name.toUtf8();
    if (serveFile)
        http->files.insert(filePath, NewProgram);
    if (!digest.isNull())
        http->files.insert(filePath + ".sha256", digest);
    const QStringList before = folderEntries();

    const Run run = runUpdater(QStringLiteral(UPDATER),
                               {QStringLiteral("--no-restart"), QStringLiteral("--target"), target,
                                http->url(QLatin1String(UpdatePath)) + QLatin1Char(' ') + name});

    if (replaced) {
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(readFile(target), NewProgram);
        QCOMPARE(QFile::permissions(target) & 0x7077,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
        verifyOldProgramKept(before);
        return;
    } else {
        QVERIFY2(run.exitCode > 0, run.err.constData());
        QVERIFY2(saidInChinese(run.err), run.err.constData());
        QCOMPARE(readFile(target), OldProgram);
        QCOMPARE(QFile::permissions(target) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }
    QCOMPARE(folderEntries(), before); // no temporary file left behind
    if (name.contains(QLatin1Char('/')))
        QVERIFY(http->requested.isEmpty());
}

void TestUpdater::refusesBadInvocation_data()
{
    QTest::addColumn<QStringList>("words"); // "@" stands for the server's update address
    QTest::addColumn<bool>("serverUp");
    QTest::newRow("server unreachable") << QStringList{QStringLiteral("@ Morvek.exe")} << false;
    QTest::newRow("not http") << QStringList{QStringLiteral("file:///tmp/zu Morvek.exe")} << true;
    QTest::newRow("no address") << QStringList{} << true;
    QTest::newRow("three words") << QStringList{QStringLiteral("@ Morvek.exe extra")} << true;
}

void TestUpdater::refusesBadInvocation()
{
    QFETCH(QStringList, words);
    QFETCH(bool, serverUp);
    const QByteArray good = sha256Hex(NewProgram);
    http->files.insert(QByteArray(UpdatePath) + "/Morvek.exe", NewProgram);
    http->files.insert(QByteArray(UpdatePath) + "/Morvek.exe.sha256", good);
    const QString address = http->url(QLatin1String(UpdatePath));
    if (!serverUp)
        http->stop();

    QStringList args{QStringLiteral("--no-restart"), QStringLiteral("--target"), target};
    for (const QString &w : words)
        args << QString(w).replace(QLatin1Char('@'), address);
    const Run run = runUpdater(QStringLiteral(UPDATER), args);

    QVERIFY2(run.exitCode > 0, run.err.constData());
    if (!serverUp)
        QVERIFY2(saidInChinese(run.err), run.err.constData());
    QVERIFY(http->requested.isEmpty());
    QCOMPARE(readFile(target), OldProgram);
    QCOMPARE(folderEntries(), QStringList{QStringLiteral("morvek")});
}

void TestUpdater::findsClientBesideUpdater_data()
{
    QTest::addColumn<QStringList>("words"); // "@" stands for the server's update address
    QTest::addColumn<bool>("publishedNameBeside");
    QTest::addColumn<QString>("replacedFile");

    QTest::newRow("one parameter text") << QStringList{QStringLiteral("@ Morvek.exe")} << false << "morvek";
    QTest::newRow("address and name apart") << QStringList{QStringLiteral("@"), QStringLiteral("Morvek.exe")}
                                            << false << "morvek";
    QTest::newRow("address alone") << QStringList{QStringLiteral("@")} << false << "morvek";
    QTest::newRow("address naming the file") << QStringList{QStringLiteral("@/Morvek.exe")} << false << "morvek";
    QTest::newRow("published name beside the updater") << QStringList{QStringLiteral("@ Morvek.exe")} << true
                                                       << "Morvek.exe";
}

void TestUpdater::findsClientBesideUpdater()
{
    QFETCH(QStringList, words);
    QFETCH(bool, publishedNameBeside);
    QFETCH(QString, replacedFile);

    // The client writes the updater beside itself as "Update.exe".
    const QString updater = dir->filePath(QStringLiteral("Update.exe"));
    QVERIFY(QFile::copy(QStringLiteral(UPDATER), updater));
    QVERIFY(QFile::setPermissions(updater, QFile::permissions(updater) | QFile::ExeOwner));
    if (publishedNameBeside)
        QVERIFY(writeFile(dir->filePath(QStringLiteral("Morvek.exe")), OldProgram, QFile::ReadOwner | QFile::WriteOwner));
    http->files.insert(QByteArray(UpdatePath) + "/Morvek.exe", NewProgram);
    http->files.insert(QByteArray(UpdatePath) + "/Morvek.exe.sha256", sha256Hex(NewProgram));

    QStringList args{QStringLiteral("--no-restart")};
    for (const QString &w : words)
        args << QString(w).replace(QLatin1Char('@'), http->url(QLatin1String(UpdatePath)));
    const Run run = runUpdater(updater, args);

    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(http->requested, (QList<QByteArray>{QByteArray(UpdatePath) + "/Morvek.exe.sha256",
                                                  QByteArray(UpdatePath) + "/Morvek.exe"}));
    for (const QString &file : {QStringLiteral("morvek"), QStringLiteral("Morvek.exe")}) {
        if (file == replacedFile)
            QCOMPARE(readFile(dir->filePath(file)), NewProgram);
        else if (QFile::exists(dir->filePath(file)))
            QCOMPARE(readFile(dir->filePath(file)), OldProgram);
    }
}

void TestUpdater::restartsReplacedClient()
{
    // The new client waits for "go" beside itself, made once the updater
    // has ended and its output and error (pipes to this test) are closed;
    // then it writes to both and leaves a mark. Had it inherited those
    // pipes, its first line would end it.
    const QByteArray client = "#!/bin/sh\n"
                              "d=$(dirname \"$0\")\n"
                              "n=0\n"
                              "while [ ! -e \"$d/go\" ]; do n=$((n+1)); [ $n -gt 1200 ] && exit 3; sleep 0.1; done\n"
                              "echo 'new build: a line on stderr' >&2 || exit 1\n"
                              "echo 'new build: a line on stdout' || exit 1\n"
                              "echo started > \"$d/started\"\n";
    const QString updater = dir->filePath(QStringLiteral("Update.exe"));
    QVERIFY(QFile::copy(QStringLiteral(UPDATER), updater));
    QVERIFY(QFile::setPermissions(updater, QFile::permissions(updater) | QFile::ExeOwner));
    http->files.insert(QByteArray(UpdatePath) + "/Morvek.exe", client);
    http->files.insert(QByteArray(UpdatePath) + "/Morvek.exe.sha256", sha256Hex(client));

    const Run run = runUpdater(updater, {http->url(QLatin1String(UpdatePath)) + QStringLiteral(" Morvek.exe")});

    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(readFile(target), client);
    QVERIFY(writeFile(dir->filePath(QStringLiteral("go")), {}, QFile::ReadOwner | QFile::WriteOwner));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir->filePath(QStringLiteral("started"))), 60000);
}

// Only a program this machine runs, and that is still running a few seconds
// after it was started, stays installed; anything else leaves the old
// program in place (put back, when it had been replaced), says why, and
// leaves no file behind. With --no-restart the new build is only tried out.
void TestUpdater::installsOnlyAProgramThatRuns_data()
{
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QString>("said"); // empty: installed

    const QByteArray placeholder = "#!/bin/sh\n# a placeholder\nexit 0\n";
    const QByteArray diesAtOnce = "#!/bin/sh\necho 'morvek: error while loading shared libraries: libQt6Core.so.6' >&2\n"
                                  "exit 127\n";
    QByteArray randomBytes(4096, '\0');
    for (int i = 0; i < randomBytes.size(); ++i)
        randomBytes[i] = char((i * 7919 + 13) % 251);
    const QString notRunnable = QStringLiteral("不是本机可运行的程序，文件未替换");
    const QString putBack = QStringLiteral("已恢复原程序");
    for (bool restart : {false, true}) {
        const char *mode = restart ? "restart" : "trial";
        QTest::addRow("%s: placeholder script", mode) << placeholder << restart << putBack;
        QTest::addRow("%s: Windows program", mode) << QByteArray("MZ\x90\x00\x03" + QByteArray(2000, '\0')) << restart
                                                   << notRunnable;
        QTest::addRow("%s: build that dies at once", mode) << diesAtOnce << restart << putBack;
        QTest::addRow("%s: random bytes", mode) << randomBytes << restart << notRunnable;
        QTest::addRow("%s: ELF of another machine", mode) << elfHead(true) << restart << notRunnable;
        QTest::addRow("%s: build that runs", mode) << RunningProgram << restart << QString();
    }
}

void TestUpdater::installsOnlyAProgramThatRuns()
{
    QFETCH(QByteArray, offered);
    QFETCH(bool, restart);
    QFETCH(QString, said);

    const QString updater = dir->filePath(QStringLiteral("Update.exe"));
    QVERIFY(QFile::copy(QStringLiteral(UPDATER), updater));
    QVERIFY(QFile::setPermissions(updater, QFile::permissions(updater) | QFile::ExeOwner));
    http->files.insert(QByteArray(UpdatePath) + "/Morvek.exe", offered);
    http->files.insert(QByteArray(UpdatePath) + "/Morvek.exe.sha256", sha256Hex(offered));
    const QStringList before = folderEntries();

    QStringList args;
    if (!restart)
        args << QStringLiteral("--no-restart");
    args << http->url(QLatin1String(UpdatePath)) + QStringLiteral(" Morvek.exe");
    const Run run = runUpdater(updater, args);

    const QString pidFile = target + QStringLiteral(".pid");
    if (QFile::exists(pidFile)) { // the build that ran: end it, if the updater has not
        const qint64 pid = readFile(pidFile).trimmed().toLongLong();
        if (pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        QFile::remove(pidFile);
    }
    if (said.isEmpty()) {
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(readFile(target), offered);
        verifyOldProgramKept(before);
    } else {
        QCOMPARE(folderEntries(), before); // nothing kept or left behind
        QVERIFY2(run.exitCode > 0, run.err.constData());
        QVERIFY2(QString::fromUtf8(run.err).contains(said), run.err.constData());
        QVERIFY2(saidInChinese(run.err), run.err.constData());
        QCOMPARE(readFile(target), OldProgram);
    }
}

// A download that crawls is seen to move, byte by byte, and SIGTERM (the
// client's "取消") ends the updater at once with the old program in place
// and no temporary file left.
void TestUpdater::slowDownloadShowsBytesAndCancels()
{
    http->tricklePath = QByteArray(UpdatePath) + "/Morvek.exe";
    http->trickleLength = 10000000;
    http->files.insert(QByteArray(UpdatePath) + "/Morvek.exe.sha256", sha256Hex(NewProgram));
    const QStringList before = folderEntries();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    QList<qint64> received;
    connect(&process, &QProcess::readyReadStandardOutput, this, [&] {
        while (process.canReadLine()) {
            const QList<QByteArray> words = process.readLine().simplified().split(' ');
            if (words.size() == 3 && words.at(0) == "progress")
                received << words.at(1).toLongLong();
        }
    });
    process.start(QStringLiteral(UPDATER), {QStringLiteral("--no-restart"), QStringLiteral("--target"), target,
                                            http->url(QLatin1String(UpdatePath)) + QStringLiteral(" Morvek.exe")});
    QTRY_VERIFY_WITH_TIMEOUT(received.size() >= 3, 30000);
    QVERIFY(received.last() > received.first());
    QVERIFY(received.last() < http->trickleLength);

    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(process.exitCode() > 0);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(QString::fromUtf8(err).contains(QStringLiteral("已取消")), err.constData());
    QCOMPARE(readFile(target), OldProgram);
    QCOMPARE(folderEntries(), before);
}

// A disk too full for the download: the updater says the disk is full, and
// the old program stays with nothing left beside it.
void TestUpdater::fullDiskSaysSo()
{
    const SmallDisk small("128k");
    if (!small.mounted)
        QSKIP("a small file system needs the right to mount one (root)");
    const QString onSmall = small.filePath(QStringLiteral("morvek"));
    QVERIFY(writeFile(onSmall, OldProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    offer(NewProgram); // about 300 KB

    const Run run = runUpdater(QStringLiteral(UPDATER),
                               {QStringLiteral("--no-restart"), QStringLiteral("--target"), onSmall, offerAddress()});

    QVERIFY2(run.exitCode > 0, run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(QStringLiteral("磁盘空间不足")), run.err.constData());
    QCOMPARE(readFile(onSmall), OldProgram);
    QCOMPARE(QDir(small.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("morvek")});
}

// Two updaters on one folder (two clients answering "是", or the updater
// run twice): the second says an update is under way and touches nothing,
// the first puts back the old program when its build dies; the folder holds
// the old program and nothing else.
void TestUpdater::twoUpdatersOnOneFolder_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("trial") << false;
    QTest::newRow("restart") << true;
}

void TestUpdater::twoUpdatersOnOneFolder()
{
    QFETCH(bool, restart);
    const QString updater = installUpdater();
    offer(markingScript("tried", "sleep 1\nexit 1"));
    const QStringList before = folderEntries();
    QStringList args;
    if (!restart)
        args << QStringLiteral("--no-restart");
    args << offerAddress();

    QProcess first;
    first.setProcessEnvironment(updaterEnvironment());
    first.start(updater, args);
    // The first one has its new build running when the second comes.
    QTRY_VERIFY_WITH_TIMEOUT(pidIn(mark("tried")) > 0, 30000);
    const Run second = runUpdater(updater, args);
    QTRY_COMPARE_WITH_TIMEOUT(first.state(), QProcess::NotRunning, 60000);
    const QByteArray firstErr = first.readAllStandardError();

    QCOMPARE(second.exitCode, 3);
    QVERIFY2(QString::fromUtf8(second.err).contains(QStringLiteral("升级失败：另一个升级正在进行，请稍候")),
             second.err.constData());
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QVERIFY2(first.exitCode() > 0, firstErr.constData());
    QVERIFY2(QString::fromUtf8(firstErr).contains(QStringLiteral("已恢复原程序")), firstErr.constData());
    QCOMPARE(readFile(target), OldProgram);
    QCOMPARE(folderEntries(), before);
}

// A new build that outlives the settling time and dies before any login:
// the update first reports success and keeps the old program; the next
// start finds that the new build's start ended without a login, puts the
// old program back and says so.
void TestUpdater::buildDyingAfterSettleIsTakenOutAtNextStart()
{
    const QString updater = installUpdater();
    const QByteArray offered = markingScript("started", "sleep 3\nexit 1");
    offer(offered);
    const QStringList before = folderEntries();

    const Run run = runUpdater(updater, {offerAddress()});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(readFile(target), offered);
    verifyOldProgramKept(before);
    const qint64 pid = pidIn(mark("started"));
    QVERIFY(pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!processRunning(pid), 30000);

    const Run next = nextStart();
    QVERIFY2(QString::fromUtf8(next.out).contains(
                 QStringLiteral("note 升级后的新版本上次启动后未能登录即已结束，已恢复原程序")),
             next.out.constData());
    QCOMPARE(readFile(target), OldProgram);
    QCOMPARE(folderEntries(), before);
}

// A build that dies and leaves a folder where the program stood: the old
// program cannot go back; it stays, and the message names it.
void TestUpdater::failedRestoreKeepsAndNamesOldProgram_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("trial") << false;
    QTest::newRow("restart") << true;
}

void TestUpdater::failedRestoreKeepsAndNamesOldProgram()
{
    QFETCH(bool, restart);
    const QString updater = installUpdater();
    offer("#!/bin/sh\nrm -f \"$0\"\nmkdir \"$0\"\nexit 1\n");
    QStringList args;
    if (!restart)
        args << QStringLiteral("--no-restart");
    const Run run = runUpdater(updater, args << offerAddress());

    QVERIFY2(run.exitCode > 0, run.err.constData());
    const QString err = QString::fromUtf8(run.err);
    static const QRegularExpression keptName(QStringLiteral("且无法恢复原程序（.*），原程序保存在 (\\S+)"));
    const QRegularExpressionMatch m = keptName.match(err);
    QVERIFY2(m.hasMatch(), run.err.constData());
    QVERIFY2(chineseAsidePaths(run.err), run.err.constData());
    QCOMPARE(QFileInfo(m.captured(1)).absolutePath(), QFileInfo(target).absolutePath());
    QCOMPARE(readFile(m.captured(1)), OldProgram);
}

// SIGHUP ends the updater as SIGTERM does, in every step: it cancels, puts
// the old program back and ends its trial. SIGKILL leaves what it was
// doing; its trial ends with it, and the next start undoes the update and
// says so. Either way the folder holds the old program and nothing else.
void TestUpdater::interruptedUpdateIsUndone_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("phase");
    for (int signal : {SIGHUP, SIGKILL}) {
        for (const char *phase : {"download", "trial", "settle"})
            QTest::addRow("%s, %s", signal == SIGHUP ? "SIGHUP" : "SIGKILL", phase) << signal << phase;
    }
}

void TestUpdater::interruptedUpdateIsUndone()
{
    QFETCH(int, signal);
    QFETCH(QString, phase);
    const QString updater = installUpdater();
    const bool download = phase == QLatin1String("download");
    if (download) {
        http->tricklePath = QByteArray(UpdatePath) + "/Morvek.exe";
        http->trickleLength = 10000000;
        http->files.insert(QByteArray(UpdatePath) + "/Morvek.exe.sha256", sha256Hex(NewProgram));
    } else {
        offer(markingScript("running", "exec sleep 120"));
    }
    const QStringList before = folderEntries();

    QProcess process;
    process.setProcessEnvironment(updaterEnvironment());
    QStringList args;
    if (phase != QLatin1String("settle"))
        args << QStringLiteral("--no-restart");
    process.start(updater, args << offerAddress());
    QVERIFY(process.waitForStarted());
    qint64 newBuild = 0;
    if (download) {
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains("progress"), 30000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT((newBuild = pidIn(mark("running"))) > 0, 30000);
    }
    ::kill(pid_t(process.processId()), signal);
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 30000);
    const auto endNewBuild = qScopeGuard([newBuild] {
        if (newBuild > 0)
            ::kill(pid_t(newBuild), SIGKILL);
    });

    if (signal == SIGHUP) {
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY(process.exitCode() > 0);
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(QString::fromUtf8(err).contains(QStringLiteral("已取消")), err.constData());
        if (newBuild)
            QTRY_VERIFY_WITH_TIMEOUT(!processRunning(newBuild), 30000);
    } else {
        if (phase == QLatin1String("trial")) // the trial ends with the updater
            QTRY_VERIFY_WITH_TIMEOUT(!processRunning(newBuild), 30000);
        const Run next = nextStart();
        if (!download) {
            QVERIFY2(QString::fromUtf8(next.out).contains(QStringLiteral("升级未完成（升级程序被中断），已恢复原程序")),
                     next.out.constData());
            QVERIFY2(chineseAsidePaths(next.err), next.err.constData());
        }
    }
    QCOMPARE(readFile(target), OldProgram);
    QCOMPARE(folderEntries(), before);
}

// The updater that tries a build out for a client that goes on running
// ends with that client: when the client is gone the update is cancelled
// and the old program stays.
void TestUpdater::endsWithTheClientThatStartedIt()
{
    const QString updater = installUpdater();
    offer(markingScript("running", "exec sleep 120"));
    const QStringList before = folderEntries();

    // A stand-in client: starts the updater and ends once the trial runs.
    QProcess client;
    client.setProcessEnvironment(updaterEnvironment());
    client.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("\"$1\" --no-restart \"$2\" >/dev/null 2>&1 &\n"
                                 "while [ ! -s \"$3\" ]; do sleep 0.1; done\n"),
                  QStringLiteral("sh"), updater, offerAddress(), mark("running")});
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 30000);
    const qint64 newBuild = pidIn(mark("running"));
    QVERIFY(newBuild > 0);
    const auto endNewBuild = qScopeGuard([newBuild] { ::kill(pid_t(newBuild), SIGKILL); });

    QTRY_VERIFY_WITH_TIMEOUT(!processRunning(newBuild), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(folderEntries(), before, 30000);
    QCOMPARE(readFile(target), OldProgram);
}

// What the folder's other users may do to the update's files while a new
// build is tried out: a link or a FIFO in place of the journal, its new
// name or the kept program, or the journal removed. Nothing outside the
// folder changes, nothing is renamed into the program's place but a
// regular file, the updater ends on its own and says what it did.
void TestUpdater::filesDisturbedDuringTheTrial_data()
{
    QTest::addColumn<QByteArray>("lines"); // the trial's shell lines; $d the folder, $o the outside file
    QTest::addColumn<QByteArray>("program"); // what stands at the target afterwards ("new": the offered build)
    QTest::addColumn<QString>("said");

    const QByteArray journal = "\"$d/.velmora-update-journal\"";
    const QByteArray kept = "$k";
    const QByteArray eachKept = "for k in \"$d\"/.velmora-update-old-*; do rm -f \"$k\"; ";
    QTest::newRow("link as the journal's new name")
        << QByteArray("ln -s \"$o\" " + journal.chopped(1) + ".new\"\nexec sleep 120") << QByteArray("new")
        << QString();
    QTest::newRow("FIFO as the journal, build that runs")
        << QByteArray("rm -f " + journal + "\nmkfifo " + journal + "\nexec sleep 120") << QByteArray("new")
        << QString();
    QTest::newRow("FIFO as the journal, build that dies")
        << QByteArray("rm -f " + journal + "\nmkfifo " + journal + "\nexit 1") << OldProgram
        << QStringLiteral("已恢复原程序");
    QTest::newRow("journal removed, build that dies")
        << QByteArray("rm -f " + journal + "\nexit 1") << OldProgram << QStringLiteral("已恢复原程序");
    QTest::newRow("link as the kept program")
        << QByteArray(eachKept + "ln -s \"$o\" \"" + kept + "\"; done\nexit 1") << QByteArray("new")
        << QStringLiteral("且无法恢复原程序（原程序的备份 ");
    QTest::newRow("FIFO as the kept program")
        << QByteArray(eachKept + "mkfifo \"" + kept + "\"; done\nexit 1") << QByteArray("new")
        << QStringLiteral("且无法恢复原程序（原程序的备份 ");
}

void TestUpdater::filesDisturbedDuringTheTrial()
{
    QFETCH(QByteArray, lines);
    QFETCH(QByteArray, program);
    QFETCH(QString, said);
    const QString outside = mark("outside");
    QVERIFY(writeFile(outside, "outside\n", QFile::ReadOwner | QFile::WriteOwner));
    const QByteArray offered = "#!/bin/sh\nd=$(dirname \"$0\")\no='" + QFile::encodeName(outside) + "'\n" + lines
                               + "\n";
    offer(offered);

    QProcess process;
    process.setProcessEnvironment(updaterEnvironment());
    process.start(installUpdater(), {QStringLiteral("--no-restart"), offerAddress()});
    QVERIFY(process.waitForStarted());
    // The server answers from this thread's event loop.
    const auto ended = [&process] { return process.state() == QProcess::NotRunning; };
    const bool endedAlone = QTest::qWaitFor(ended, 30000);
    if (!endedAlone) { // stuck: it must still obey SIGTERM
        process.terminate();
        if (!QTest::qWaitFor(ended, 10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(endedAlone, err.constData());

    QCOMPARE(readFile(outside), QByteArray("outside\n"));
    QVERIFY(QFileInfo(target).isFile() && !QFileInfo(target).isSymLink());
    QCOMPARE(readFile(target), program == "new" ? offered : program);
    if (said.isEmpty()) {
        QVERIFY2(process.exitCode() == 0, err.constData());
        QVERIFY(QFileInfo(dir->filePath(QStringLiteral(".velmora-update-journal"))).isFile());
        QVERIFY(!QFileInfo(dir->filePath(QStringLiteral(".velmora-update-journal"))).isSymLink());
    } else {
        QVERIFY2(process.exitCode() > 0, err.constData());
        QVERIFY2(QString::fromUtf8(err).contains(said), err.constData());
        QVERIFY2(chineseAsidePaths(err), err.constData());
    }
}

// A disk that the tried-out build fills: the journal cannot say that the
// new build stands, so the update has failed, is undone at once and said,
// and no later start undoes it as interrupted.
void TestUpdater::fullDiskAfterTheTrialIsAFailure()
{
    const SmallDisk small("1m");
    if (!small.mounted)
        QSKIP("a small file system needs the right to mount one (root)");
    const QString onSmall = small.filePath(QStringLiteral("morvek"));
    QVERIFY(writeFile(onSmall, OldProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    offer("#!/bin/sh\ncat /dev/zero > \"$(dirname \"$0\")/filler\" 2>/dev/null\nexec sleep 120\n");

    const Run run = runUpdater(QStringLiteral(UPDATER),
                               {QStringLiteral("--no-restart"), QStringLiteral("--target"), onSmall, offerAddress()});

    QVERIFY2(run.exitCode > 0, run.err.constData());
    QVERIFY2(QString::fromUtf8(run.err).contains(QStringLiteral("升级失败：无法写入升级记录：磁盘空间不足，已恢复原程序")),
             run.err.constData());
    QCOMPARE(readFile(onSmall), OldProgram);
    QCOMPARE(QDir(small.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("filler"), QStringLiteral("morvek")}));
}

QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
