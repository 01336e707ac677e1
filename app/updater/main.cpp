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
// whose first word is the file's SHA-256 in hex. Only a download that matches
// it replaces anything: the new program is written to a temporary file in the
// target's folder, made executable and renamed over the target in one step.
// Any failure leaves the old program untouched, is reported on stderr and
// ends the updater with a non-zero exit code. While the program downloads,
// lines "progress <received> <total>" on stdout tell how far it is. The
// client started afterwards gets its own standard streams (the null device),
// never the updater's.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const QString ClientFileName = QStringLiteral("Morvek.exe"); // the name the server publishes
const QString ClientProgram = QStringLiteral("morvek");      // the client's file on this system
constexpr int TransferTimeoutMs = 30000;
constexpr qint64 MaxDigestBytes = 4096;
constexpr qint64 MaxProgramBytes = qint64(1) << 30;

int fail(const QString &why)
{
    std::fprintf(stderr, "velmora-update: 升级失败：%s\n", qUtf8Printable(why));
    return 1;
}

// A published file name is one plain path segment: no folders, no "..".
bool isPlainFileName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,127}$"));
    return re.match(name).hasMatch();
}

// One line "progress <received> <total>" on stdout (total -1 while unknown),
// for the client that waits for the updater; printed when the whole percent
// changes.
void reportProgress(qint64 received, qint64 total)
{
    static int lastPercent = -1;
    const int percent = total > 0 ? int(qBound(qint64(0), received * 100 / total, qint64(100))) : -1;
    if (percent == lastPercent && percent >= 0)
        return;
    lastPercent = percent;
    std::printf("progress %lld %lld\n", static_cast<long long>(received), static_cast<long long>(total));
    std::fflush(stdout);
}

// GET url; the body goes to sink piece by piece (sink returns false to abort).
// With withProgress the download's progress is reported on stdout.
// Returns an empty text on success, else the reason.
template <typename Sink>
QString fetch(QNetworkAccessManager &nam, const QUrl &url, qint64 maxBytes, Sink sink, bool withProgress = false)
{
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
            problem = QStringLiteral("无法写入临时文件");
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
    loop.exec();

    if (problem.isEmpty()) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::OperationCanceledError)
            problem = QStringLiteral("下载 %1 超时").arg(url.toString());
        else if (reply->error() != QNetworkReply::NoError)
            problem = QStringLiteral("下载 %1 出错：%2").arg(url.toString(), reply->errorString());
        else if (status != 200)
            problem = QStringLiteral("下载 %1 出错：HTTP %2").arg(url.toString()).arg(status);
        else
            take(reply->readAll());
    }
    reply->deleteLater();
    return problem;
}

// Downloads fileUrl into a temporary file beside target and, when its SHA-256
// is expectedHex, renames it over target. Returns an empty text on success,
// else the reason; on failure target is untouched and the temporary file gone.
QString downloadAndReplace(QNetworkAccessManager &nam, const QUrl &fileUrl, const QByteArray &expectedHex,
                           const QString &target)
{
    const QFileInfo targetInfo(target);
    // QTemporaryFile keeps its descriptor open until it is destroyed, so it
    // must not outlive this function: the client cannot be started while a
    // descriptor for writing to it exists.
    QTemporaryFile temp(targetInfo.absolutePath() + QStringLiteral("/.velmora-update-XXXXXX"));
    if (!temp.open())
        return QStringLiteral("无法在 %1 建立临时文件：%2").arg(targetInfo.absolutePath(), temp.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QString problem = fetch(nam, fileUrl, MaxProgramBytes, [&](const QByteArray &chunk) {
        hash.addData(chunk);
        return temp.write(chunk) == chunk.size();
    }, true);
    if (!problem.isEmpty())
        return problem;
    if (hash.result().toHex() != expectedHex)
        return QStringLiteral("%1 的校验值不符，文件未替换").arg(fileUrl.toString());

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
    if (!temp.flush() || ::fsync(temp.handle()) != 0 || !temp.setPermissions(perms))
        return QStringLiteral("无法写入临时文件：%1").arg(temp.errorString());
    if (::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        return QStringLiteral("无法替换 %1：%2").arg(target, QString::fromLocal8Bit(std::strerror(error)));
    }
    temp.setAutoRemove(false);
    return QString();
}

// Starts the program detached, with its own standard streams. The updater's
// own output and error are usually pipes read by the client that started
// it; they close when the updater ends, and a program still writing to them
// would be ended by SIGPIPE on its first line.
bool startOnItsOwn(const QString &program)
{
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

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

    QNetworkAccessManager nam;

    QByteArray digestText;
    QString problem = fetch(nam, digestUrl, MaxDigestBytes, [&](const QByteArray &chunk) {
        digestText += chunk;
        return true;
    });
    if (!problem.isEmpty())
        return fail(QStringLiteral("没有校验值（%1）").arg(problem));
    const QByteArray expected = digestText.simplified().split(' ').value(0).toLower();
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    if (!hex64.match(QString::fromLatin1(expected)).hasMatch())
        return fail(QStringLiteral("校验值格式错误：%1").arg(digestUrl.toString()));

    problem = downloadAndReplace(nam, fileUrl, expected, target);
    if (!problem.isEmpty())
        return fail(problem);
    std::printf("velmora-update: %s 已更新\n", qUtf8Printable(target));

    if (restart) {
        // Start the client: the file just replaced when it is the client (or
        // was named with --target), else the client beside the updater.
        const QString client = isClient || explicitTarget ? target : ownDir.filePath(ClientProgram);
        if (!QFileInfo(client).isExecutable() || !startOnItsOwn(client))
            return fail(QStringLiteral("程序已更新，但无法启动 %1").arg(client));
    }
    return 0;
}
