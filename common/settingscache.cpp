/*
 * Stores one user's settings in a file under the program folder's data/ directory, named from
 * EncryptHex of the user name. WriteSettingsCache writes each name=value item, EncryptHex-encoded,
 * on its own CR LF line. LoadSettingsCache passes every decoded non-empty line back to
 * settings.addLine.
 */
#include "common/settingscache.h"

#include "common/des.h"
#include "common/serversettings.h"
#include "common/services.h"

#include <QFile>
#include <QSaveFile>

QString SettingsCachePath(const QString &user)
{
    return svc::appDir() + QStringLiteral("data/") + EncryptHex(user) + QStringLiteral("_.dll");
}

bool LoadSettingsCache(const QString &user, ServerSettingsList &settings)
{
    QFile f(SettingsCachePath(user));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (QByteArray line : lines) {
        // Trimming drops the CR before each LF, so splitting on LF alone recovers each encoded
        // line.
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const QString text = DecryptHex(QString::fromLatin1(line));
        if (!text.isEmpty())
            settings.addLine(text);
    }
    return true;
}

bool WriteSettingsCache(const QString &user, const ServerSettingsList &settings)
{
    QSaveFile f(SettingsCachePath(user));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const auto &p : settings.items()) {
        f.write(EncryptHex(p.first + QLatin1Char('=') + p.second).toLatin1());
        f.write("\r\n");
    }
    return f.commit();
}
