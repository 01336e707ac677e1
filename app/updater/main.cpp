// velmora-update: replaces the client program with a newer build from the
// update server, then starts it again.
//
//   Update.exe "<address> <file name>"     e.g. "http://host:30001/dbserver/up/zu Morvek.exe"
//   Update.exe <address>                   the file name defaults to Morvek.exe, unless
//                                          the address itself ends in a ".exe" file
//   options: --no-restart   do not start the client afterwards
//            --target PATH  replace PATH instead of the client beside the updater
//
// The file is fetched from <address>/<name> together with <address>/<name>.sha256,
// whose first word is the file's SHA-256 in hex. The digest proves only the
// transfer; what replaces the client must also be a program this machine
// runs: an ELF executable for the updater's own architecture, or a script
// beginning with "#!". Such a download is written to a temporary file in the
// target's folder, made executable and renamed over the target in one step;
// the old program is kept beside it, with a journal that names both
// (common/updatestate.h), until the new build has reached a successful login
// and marks itself good. First the new program must start and still run a
// few seconds later (VELMORA_UPDATE_SETTLE_MS, default 5000); with
// --no-restart it is started only for that trial, without a display
// (VELMORA_TRIAL_START=1, QT_QPA_PLATFORM=offscreen), and ended afterwards.
// A new program that dies in that time is replaced by the old one again.
// Any failure leaves the old program in place, is reported on stderr and
// ends the updater with a non-zero exit code; so do SIGTERM (the client's
// "取消") and SIGHUP, at any step, and with --no-restart the end of the
// client that started it. The trial ends with the updater, however it
// ends. One updater works on a folder at a time (exit code 3 for a second
// one); an update that an earlier updater left unfinished, or a new build
// whose last start ended before a login, is undone first, and a line
// "note <text>" on stdout says so. While the program downloads, lines
// "progress <received> <total>" on stdout tell how far it is. The client
// started afterwards gets its own standard streams (the null device), never
// the updater's.

#include "common/updatestate.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString ClientFileName = QStringLiteral("Morvek.exe"); // the name the server publishes
const QString ClientProgram = QStringLiteral("morvek");      // the client's file on this system
constexpr int TransferTimeoutMs = 30000;
constexpr qint64 MaxDigestBytes = 4096;
constexpr qint64 MaxProgramBytes = qint64(1) << 30;
constexpr int DefaultSettleMs = 5000;
constexpr int ProgressIntervalMs = 250;

int fail(const QString &why)
{
    std::fprintf(stderr, "velmora-update: 升级失败：%s\n", qUtf8Printable(why));
    return 1;
}

// ---- Cancelling: SIGTERM, SIGHUP (or SIGINT) ends whatever step runs ----

int cancelPipe[2] = {-1, -1};
bool cancelled = false;
volatile sig_atomic_t cancelSignalled = 0;

void onCancelSignal(int)
{
    cancelSignalled = 1;
    const char c = 'x';
    [[maybe_unused]] const ssize_t n = ::write(cancelPipe[1], &c, 1);
}

// A cancel that has arrived, even one the event loop has not seen yet: the
// last look before a step that cannot be taken back.
bool cancelArrived()
{
    if (cancelSignalled)
        cancelled = true;
    return cancelled;
}

// Signals, from here on, set `cancelled` and emit `notifier`'s activation on
// the event loop; every wait below ends on it.
QSocketNotifier *installCancelHandler(QObject *parent)
{
    if (::pipe2(cancelPipe, O_CLOEXEC) != 0)
        return nullptr;
    struct sigaction sa = {};
    sa.sa_handler = onCancelSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
    // The client that reads the output may be gone: a line to it must not end the update.
    ::signal(SIGPIPE, SIG_IGN);
    auto *notifier = new QSocketNotifier(cancelPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(cancelPipe[0], &c, 1);
        cancelled = true;
    });
    return notifier;
}

QSocketNotifier *cancelNotifier = nullptr;

// Runs a local event loop until quit or a cancel arrives.
void waitOn(QEventLoop &loop)
{
    if (cancelled)
        return;
    QMetaObject::Connection c;
    if (cancelNotifier)
        c = QObject::connect(cancelNotifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit,
                             Qt::QueuedConnection);
    loop.exec();
    QObject::disconnect(c);
}

const QString CancelledText = QStringLiteral("已取消");

// A network failure in the operator's words; the address stays in the text.
QString networkError(QNetworkReply::NetworkError error, int status)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("服务器拒绝连接");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("服务器中断了连接");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到服务器");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("超时");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("安全连接失败");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("网络不通");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("无法通过代理服务器连接");
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("服务器上没有这个文件（HTTP 404）");
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("服务器拒绝访问（HTTP %1）").arg(status);
    default:
        if (status >= 400)
            return QStringLiteral("服务器出错（HTTP %1）").arg(status);
        return QStringLiteral("网络错误（代码 %1）").arg(int(error));
    }
}

// A published file name is one plain path segment: no folders, no "..".
bool isPlainFileName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,127}$"));
    return re.match(name).hasMatch();
}

// One line "progress <received> <total>" on stdout (total -1 while unknown),
// for the client that waits for the updater: at most every quarter second,
// and always for the first and the last bytes, so that a slow download is
// seen to move.
void reportProgress(qint64 received, qint64 total)
{
    static QElapsedTimer since;
    static qint64 lastReceived = -1;
    const bool end = total > 0 && received >= total;
    if (received == lastReceived || (since.isValid() && !end && since.elapsed() < ProgressIntervalMs))
        return;
    since.start();
    lastReceived = received;
    std::printf("progress %lld %lld\n", static_cast<long long>(received), static_cast<long long>(total));
    std::fflush(stdout);
}

// GET url; the body goes to sink piece by piece (sink returns false to abort).
// With withProgress the download's progress is reported on stdout.
// Returns an empty text on success, else the reason.
template <typename Sink>
QString fetch(QNetworkAccessManager &nam, const QUrl &url, qint64 maxBytes, Sink sink, bool withProgress = false)
{
    if (cancelled)
        return CancelledText;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(TransferTimeoutMs);
    QNetworkReply *reply = nam.get(request);

    QString problem;
    qint64 received = 0;
    const auto take = [&](const QByteArray &chunk) {
        received += chunk.size();
        if (received > maxBytes)
            problem = QStringLiteral("%1 过大").arg(url.toString());
        else if (!sink(chunk))
            problem = QStringLiteral("无法写入临时文件：%1").arg(upd::SystemErrorText(errno));
    };
    QEventLoop loop;
    if (withProgress) {
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [reply](qint64 received, qint64 total) {
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
                reportProgress(received, total);
        });
    }
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200 || !problem.isEmpty()) // the body of an error page is not the file
            return;
        take(reply->readAll());
        if (!problem.isEmpty())
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    waitOn(loop);
    if (cancelled) {
        reply->disconnect();
        reply->abort();
        delete reply;
        return CancelledText;
    }

    if (problem.isEmpty()) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::OperationCanceledError)
            problem = QStringLiteral("下载 %1 超时").arg(url.toString());
        else if (reply->error() != QNetworkReply::NoError)
            problem = QStringLiteral("下载 %1 出错：%2").arg(url.toString(), networkError(reply->error(), status));
        else if (status != 200)
            problem = QStringLiteral("下载 %1 出错：%2")
                          .arg(url.toString(), networkError(QNetworkReply::UnknownContentError, status));
        else
            take(reply->readAll());
    }
    reply->deleteLater();
    return problem;
}

// True when the file's first bytes make a program this machine runs: an ELF
// executable (or position-independent executable) of the updater's own
// class, byte order and machine, or a script with a "#!" line.
bool runsHere(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(64);
    if (head.startsWith("#!"))
        return true;
    if (head.size() < 20 || !head.startsWith("\x7f" "ELF"))
        return false;
    QFile self(QStringLiteral("/proc/self/exe"));
    if (!self.open(QIODevice::ReadOnly))
        return false;
    const QByteArray own = self.read(20);
    if (own.size() < 20)
        return false;
    // e_ident: class (4), byte order (5); e_machine at 18, two bytes
    if (head.at(4) != own.at(4) || head.at(5) != own.at(5) || head.mid(18, 2) != own.mid(18, 2))
        return false;
    // e_type at 16: 2 executable, 3 shared object (a PIE)
    const bool little = head.at(5) == 1;
    const int type = little ? (uchar(head.at(16)) | uchar(head.at(17)) << 8)
                            : (uchar(head.at(17)) | uchar(head.at(16)) << 8);
    return type == 2 || type == 3;
}

using upd::Transaction;

// Downloads fileUrl into a temporary file beside target and, when its SHA-256
// is expectedHex and it is a program this machine runs, renames it over
// target. Returns an empty text on success, else the reason; on failure
// target is untouched and the temporary file gone.
QString downloadAndReplace(QNetworkAccessManager &nam, const QUrl &fileUrl, const QByteArray &expectedHex,
                           const QString &target, Transaction &update)
{
    const QFileInfo targetInfo(target);
    // QTemporaryFile keeps its descriptor open until it is destroyed, so it
    // must not outlive this function: the client cannot be started while a
    // descriptor for writing to it exists.
    QTemporaryFile temp(targetInfo.absolutePath() + QStringLiteral("/.velmora-update-XXXXXX"));
    if (!temp.open())
        return QStringLiteral("无法在 %1 建立临时文件：%2").arg(targetInfo.absolutePath(), upd::SystemErrorText(errno));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QString problem = fetch(nam, fileUrl, MaxProgramBytes, [&](const QByteArray &chunk) {
        hash.addData(chunk);
        return temp.write(chunk) == chunk.size();
    }, true);
    if (!problem.isEmpty())
        return problem;
    if (hash.result().toHex() != expectedHex)
        return QStringLiteral("%1 的校验值不符，文件未替换").arg(fileUrl.toString());
    if (!temp.flush() || ::fsync(temp.handle()) != 0)
        return QStringLiteral("无法写入临时文件：%1").arg(upd::SystemErrorText(errno));
    if (!runsHere(temp.fileName()))
        return QStringLiteral("%1 不是本机可运行的程序，文件未替换").arg(fileUrl.toString());

    // Keep the old program's permissions, and make sure whoever may read it may run it.
    QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                     | QFileDevice::ReadOther;
    if (targetInfo.exists())
        perms = QFile::permissions(target);
    perms |= QFileDevice::ExeOwner | QFileDevice::ReadOwner;
    if (perms & QFileDevice::ReadGroup)
        perms |= QFileDevice::ExeGroup;
    if (perms & QFileDevice::ReadOther)
        perms |= QFileDevice::ExeOther;
    if (!temp.setPermissions(perms))
        return QStringLiteral("无法写入临时文件：%1").arg(upd::SystemErrorText(errno));
    if (cancelArrived())
        return CancelledText;
    if (const QString why = update.keep(upd::FileId::ofDescriptor(temp.handle())); !why.isEmpty())
        return why;
    if (cancelArrived()) {
        update.abandon();
        return CancelledText;
    }
    if (::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        update.abandon();
        return QStringLiteral("无法替换 %1：%2").arg(target, upd::SystemErrorText(error));
    }
    temp.setAutoRemove(false);
    upd::SyncFolder(targetInfo.absolutePath());
    return QString();
}

int settleMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VELMORA_UPDATE_SETTLE_MS", &ok);
    return ok && ms >= 0 ? ms : DefaultSettleMs;
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    waitOn(loop);
}

// Starts the program detached, with its own standard streams, and tells
// whether it still runs once the settling time has passed. The updater's
// own output and error are usually pipes read by the client that started
// it; they close when the updater ends, and a program still writing to them
// would be ended by SIGPIPE on its first line. The new client knows it was
// started by the updater (VELMORA_STARTED_BY_UPDATER=1): the folder's lock
// is held for it.
QString startOnItsOwn(const QString &program, Transaction &update)
{
    if (cancelArrived())
        return CancelledText;
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_STARTED_BY_UPDATER"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return QStringLiteral("无法启动新版本");
    const upd::ProcessMark started = upd::ProcessMark::of(pid);
    waitMs(settleMs());
    if (cancelArrived()) {
        if (started.alive())
            ::kill(pid_t(pid), SIGKILL);
        return CancelledText;
    }
    if (!started.alive())
        return QStringLiteral("新版本启动后随即退出");
    // From here on its own start is what counts: one that ends before a
    // login has the old program put back at the next start. Unless the
    // journal cannot say so: then the update has failed, and is undone now
    // rather than at a later start, as if interrupted.
    if (const QString why = update.installed(started); !why.isEmpty()) {
        if (started.alive())
            ::kill(pid_t(pid), SIGKILL);
        return why;
    }
    return QString();
}

// Starts the program for a trial, without a display and told so, and tells
// whether it still runs once the settling time has passed; it is ended
// afterwards, and with the updater, however that ends.
QString tryOut(const QString &program)
{
    if (cancelArrived())
        return CancelledText;
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_TRIAL_START"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const pid_t updater = ::getpid();
    process.setChildProcessModifier([updater] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != updater) // the updater ended before the line above
            ::_exit(127);
    });
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(settleMs(), &loop, &QEventLoop::quit);
    process.start();
    waitOn(loop);
    const bool running = process.state() == QProcess::Running;
    if (running) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (cancelled)
        return CancelledText;
    if (!running) {
        if (process.error() == QProcess::FailedToStart)
            return QStringLiteral("无法启动新版本");
        if (process.exitStatus() == QProcess::CrashExit)
            return QStringLiteral("新版本启动后随即异常结束");
        return QStringLiteral("新版本启动后随即退出（退出码 %1）").arg(process.exitCode());
    }
    return QString();
}

// A text for the client that started the updater, beside its progress lines.
void note(const QString &text)
{
    std::fprintf(stderr, "velmora-update: %s\n", qUtf8Printable(text));
    std::printf("note %s\n", qUtf8Printable(text));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const pid_t parent = ::getppid();
    QCoreApplication app(argc, argv);
    cancelNotifier = installCancelHandler(&app);

    bool restart = true;
    QString target;
    QStringList words;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--no-restart"))
            restart = false;
        else if (a == QLatin1String("--target") && i + 1 < args.size())
            target = args.at(++i);
        else if (a.startsWith(QLatin1String("--target=")))
            target = a.mid(9);
        else // the parameter text may arrive as one argument or split at blanks
            words += a.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    }
    if (words.isEmpty() || words.size() > 2) {
        std::fprintf(stderr, "usage: velmora-update [--no-restart] [--target PATH] \"ADDRESS [FILE]\"\n");
        return 2;
    }
    // The client that goes on running beside the update owns it: when that
    // client ends, the update is cancelled as by "取消".
    if (!restart) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::raise(SIGTERM);
    }

    QUrl base(words.at(0), QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty()
        || (base.scheme() != QLatin1String("http") && base.scheme() != QLatin1String("https")))
        return fail(QStringLiteral("升级地址无效：%1").arg(words.at(0)));
    base.setFragment(QString());

    QString name;
    QString basePath = base.path();
    if (words.size() == 2) {
        name = words.at(1);
    } else if (basePath.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        // a single address that names the file itself
        name = basePath.mid(basePath.lastIndexOf(QLatin1Char('/')) + 1);
        basePath.chop(name.size());
    } else {
        name = ClientFileName;
    }
    if (!isPlainFileName(name))
        return fail(QStringLiteral("文件名无效：%1").arg(name));
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    QUrl fileUrl = base;
    fileUrl.setPath(basePath + name);
    QUrl digestUrl = base;
    digestUrl.setPath(basePath + name + QStringLiteral(".sha256"));

    // The client keeps its Windows name on the server; here it is "morvek",
    // unless a file of the published name sits beside the updater.
    const bool isClient = name.compare(ClientFileName, Qt::CaseInsensitive) == 0;
    const QDir ownDir(QCoreApplication::applicationDirPath());
    const bool explicitTarget = !target.isEmpty();
    if (!explicitTarget) {
        if (QFileInfo::exists(ownDir.filePath(name)) || !isClient)
            target = ownDir.filePath(name);
        else
            target = ownDir.filePath(ClientProgram);
    }
    const QFileInfo targetInfo(target);
    target = targetInfo.absoluteFilePath();
    if (targetInfo.isDir())
        return fail(QStringLiteral("目标是文件夹：%1").arg(target));

    // One updater per program folder; what an earlier one left is undone first.
    const QString folder = targetInfo.absolutePath();
    upd::FolderLock lock(folder);
    if (lock.busy()) {
        fail(QStringLiteral("另一个升级正在进行，请稍候"));
        return 3;
    }
    if (!lock.held())
        return fail(QStringLiteral("无法打开文件夹 %1：%2").arg(folder, upd::SystemErrorText(errno)));
    if (const upd::Recovery r = upd::RecoverUpdate(folder); !r.text.isEmpty())
        note(r.text);

    QNetworkAccessManager nam;

    QByteArray digestText;
    QString problem = fetch(nam, digestUrl, MaxDigestBytes, [&](const QByteArray &chunk) {
        digestText += chunk;
        return true;
    });
    if (problem == CancelledText)
        return fail(problem);
    if (!problem.isEmpty())
        return fail(QStringLiteral("没有校验值（%1）").arg(problem));
    const QByteArray expected = digestText.simplified().split(' ').value(0).toLower();
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex64.match(QString::fromLatin1(expected)).hasMatch())
        return fail(QStringLiteral("校验值格式错误：%1").arg(digestUrl.toString()));

    Transaction update(target);
    problem = downloadAndReplace(nam, fileUrl, expected, target, update);
    if (!problem.isEmpty())
        return fail(problem);

    // The new program must start and keep running; else the old one is put
    // back. Without a restart the trial runs without a display.
    const QString client = restart && !isClient && !explicitTarget ? ownDir.filePath(ClientProgram) : target;
    if (restart) {
        if (!QFileInfo(client).isExecutable())
            problem = QStringLiteral("无法启动 %1").arg(client);
        else
            problem = startOnItsOwn(client, update);
    } else {
        problem = tryOut(target);
        if (problem.isEmpty() && cancelArrived())
            problem = CancelledText;
        if (problem.isEmpty())
            problem = update.installed();
    }
    if (!problem.isEmpty()) {
        if (const QString why = update.undo(); !why.isEmpty())
            return fail(QStringLiteral("%1，%2").arg(problem, why));
        if (problem == CancelledText)
            return fail(QStringLiteral("已取消，原程序已恢复"));
        return fail(QStringLiteral("%1，已恢复原程序").arg(problem));
    }
    std::printf("velmora-update: %s 已更新\n", qUtf8Printable(target));
    return 0;
}
