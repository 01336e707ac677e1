/*
 * Holds two settings files, each opened lazily on first use and kept in a function-local static
 * slot, plus the globals derived from them. ConfigFile and ConfIniFile create their IniFile in
 * that slot, and ResetConfigFiles empties both slots so the next call reopens from svc::appDir().
 * The Read and Write wrappers go through these accessors. BuildServerUrls and ApplyDesKeySetting
 * turn "sys" keys into program-wide state.
 */
#include "common/config.h"

#include "common/des.h"
#include "common/globals.h"
#include "common/inifile.h"
#include "common/services.h"

#include <memory>

namespace {
// A static inside a function is created on the first call, not during static initialization;
// ConfigFile and ResetConfigFiles share this slot.
std::unique_ptr<IniFile> &configPtr()
{
    static std::unique_ptr<IniFile> f;
    return f;
}
std::unique_ptr<IniFile> &confIniPtr()
{
    static std::unique_ptr<IniFile> f;
    return f;
}
const QString kSys = QStringLiteral("sys");
} // namespace

IniFile &ConfigFile()
{
    auto &f = configPtr();
    // The path is taken when the object is first made, so a folder change needs ResetConfigFiles
    // first.
    if (!f)
        f = std::make_unique<IniFile>(svc::appDir() + QStringLiteral("config.properties"));
    return *f;
}

IniFile &ConfIniFile()
{
    auto &f = confIniPtr();
    if (!f)
        f = std::make_unique<IniFile>(svc::appDir() + QStringLiteral("conf.ini"));
    return *f;
}

void ResetConfigFiles()
{
    configPtr().reset();
    confIniPtr().reset();
}

QString ReadConfig(const QString &key, const QString &def)
{
    return ConfigFile().readString(kSys, key, def);
}

void WriteConfig(const QString &key, const QString &value)
{
    ConfigFile().writeString(kSys, key, value);
}

QString ReadConfIni(const QString &section, const QString &key, const QString &def)
{
    return ConfIniFile().readString(section, key, def);
}

int ReadConfIniInt(const QString &section, const QString &key, int def)
{
    return ConfIniFile().readInteger(section, key, def);
}

void WriteConfIni(const QString &section, const QString &key, const QString &value)
{
    ConfIniFile().writeString(section, key, value);
}

void BuildServerUrls()
{
    const QString host = ReadConfig(QStringLiteral("serverip")).trimmed();
    const QString queryPort = ReadConfig(QStringLiteral("dbserverport")).trimmed();
    if (!host.isEmpty() && !queryPort.isEmpty()) {
        g::ServerHost = host;
        const QString base = QStringLiteral("http://") + host + QLatin1Char(':') + queryPort;
        g::DefaultQueryUrl = base + QStringLiteral("/dbserver/QueryServer");
        g::UpdateUrl = base + QStringLiteral("/dbserver/up");
        g::QueryUrl = g::DefaultQueryUrl;
        bool ok = false;
        // The port text is used as is in the URLs above, but the number is stored only when it
        // parses.
        const int p = queryPort.toInt(&ok);
        if (ok)
            g::QueryPort = p;
    }
    // The data port is read whether or not the host is set.
    const QString dataPort = ReadConfig(QStringLiteral("serverport")).trimmed();
    if (!dataPort.isEmpty()) {
        bool ok = false;
        const int p = dataPort.toInt(&ok);
        if (ok)
            g::DataPort = p;
    }
}

void ApplyDesKeySetting()
{
    SetDesKey(ReadConfig(QStringLiteral("deskey")));
}
