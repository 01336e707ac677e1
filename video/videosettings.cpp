/*
 * Reads the video settings of section "[sys]" through the config helpers; a blank or missing value
 * falls back to its built-in default. ReadTemplates builds the six address templates, which
 * default to the query server's host and port. It fills the session fields at once with Fill and
 * leaves the other fields for the windows to fill later.
 */
#include "video/videosettings.h"

#include "common/config.h"
#include "common/des.h"
#include "common/globals.h"
#include "common/services.h"

#include <QUrl>

#include <algorithm>

namespace videosettings {

namespace {

const QString kSection = QStringLiteral("[sys]");

QString read(const QString &key, const QString &def)
{
    const QString v = ReadConfIni(kSection, key, def).trimmed();
    // The value is trimmed first, so a setting made only of blanks also gives the default.
    return v.isEmpty() ? def : v;
}

QString base()
{
    // An empty server host falls back to the local machine, so the default addresses stay well
    // formed.
    const QString host = g::ServerHost.isEmpty() ? QStringLiteral("127.0.0.1") : g::ServerHost;
    return QStringLiteral("http://%1:%2").arg(host).arg(g::QueryPort);
}

QString wsBase()
{
    const QString host = g::ServerHost.isEmpty() ? QStringLiteral("127.0.0.1") : g::ServerHost;
    return QStringLiteral("ws://%1:%2").arg(host).arg(g::QueryPort);
}

} // namespace

Templates ReadTemplates()
{
    const QString b = base();
    // The query server's video asks the session's credentials, as its
    // queries do.
    const QString who = QStringLiteral("&UserName=%user&PassWord=%pass");
    Templates t{read(QStringLiteral("3GLiveUrl"), b + QStringLiteral("/video/live?dev=%dev&ch=%ch") + who),
                read(QStringLiteral("3GRecordListUrl"),
                     b + QStringLiteral("/dbserver/videorecords?dev=%dev&date=%date&st=%st&et=%et") + who),
                read(QStringLiteral("3GRecordFileUrl"), b + QStringLiteral("/dbserver/videofile?name=%name") + who),
                read(QStringLiteral("3GTalkUrl"), b + QStringLiteral("/dbserver/videotalk?dev=%dev&op=%op") + who),
                read(QStringLiteral("3GLiveAudioUrl"), b + QStringLiteral("/video/audio?dev=%dev&ch=%ch") + who),
                read(QStringLiteral("3GTalkStreamUrl"), wsBase() + QStringLiteral("/video/talk?dev=%dev") + who)};
    // Only %user and %pass are filled here, with the login and password passed through EncryptHex.
    // %dev, %ch and the other fields stay in place, because Fill leaves a field it has no value
    // for.
    const QList<QPair<QString, QString>> session = {{QStringLiteral("user"), EncryptHex(g::LoginUser)},
                                                    {QStringLiteral("pass"), EncryptHex(g::LoginPassword)}};
    for (QString *s : {&t.live, &t.recordList, &t.recordFile, &t.talk, &t.liveAudio, &t.talkStream})
        *s = Fill(*s, session);
    return t;
}

QString Fill(const QString &tmpl, const QList<QPair<QString, QString>> &values)
{
    QString out;
    out.reserve(tmpl.size() + 32);
    for (qsizetype i = 0; i < tmpl.size();) {
        if (tmpl.at(i) == QLatin1Char('%')) {
            const QPair<QString, QString> *best = nullptr;
            for (const auto &v : values)
                if (tmpl.mid(i + 1, v.first.size()) == v.first && (!best || v.first.size() > best->first.size()))
                    best = &v;
            if (best) {
                // The value is percent-encoded and appended without being scanned again, so a
                // value holding '%' starts no further field; "a b" becomes "a%20b".
                out += QString::fromLatin1(QUrl::toPercentEncoding(best->second));
                i += 1 + best->first.size();
                continue;
            }
        }
        // A '%' that starts no known field, such as the one in "%20", is copied unchanged.
        out += tmpl.at(i++);
    }
    return out;
}

QString ServerAddress() { return read(QStringLiteral("3GServerIp"), QStringLiteral("127.0.0.1")); }
// Read directly as an integer, not through the trimming read above.
int ServerPort() { return ReadConfIniInt(kSection, QStringLiteral("3GServerPort"), 17891); }
QString PlatformAddress() { return read(QStringLiteral("3GPlatformIp"), QStringLiteral("127.0.0.1")); }
QString PlatformUser() { return read(QStringLiteral("3GPlatformUser"), QStringLiteral("dravoline")); }
QString PlatformPassword() { return read(QStringLiteral("3GPlatformPassword"), QStringLiteral("Dv7660pw")); }
QString PageServer() { return read(QStringLiteral("3GPageServer"), QStringLiteral("127.0.0.1")); }
QString PagePort() { return read(QStringLiteral("3GPagePort"), QStringLiteral("18003")); }
QString PageUser() { return read(QStringLiteral("3GPageUser"), QStringLiteral("admin")); }
QString PagePassword() { return read(QStringLiteral("3GPagePassword"), QStringLiteral("123")); }

int AnswerTimeoutMs()
{
    bool ok = false;
    const int ms = read(QStringLiteral("3GAnswerTimeout"), QString()).toInt(&ok);
    // A missing or non-numeric value gives 15000; any number is raised to at least 100, so "50" or
    // "-3" gives 100.
    return ok ? std::max(ms, 100) : 15000;
}

QString RecordFolder() { return read(QStringLiteral("3Gpath"), svc::appDir()); }
void SetRecordFolder(const QString &folder) { WriteConfIni(kSection, QStringLiteral("3Gpath"), folder); }
QString DownloadFolder() { return read(QStringLiteral("3GDownloadPath"), svc::appDir() + QStringLiteral("video/")); }

} // namespace videosettings
