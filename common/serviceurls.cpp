/*
 * Turns per-user server settings into service addresses. ReplaceServerPlaceholders substitutes the
 * host and ports into a setting's value, ServerUrlFrom does so for one named setting, and
 * GetServerUrl does it over the global settings and connection values. UpdataUrl appends the
 * credential template for the chosen form of the "updata" service.
 */
#include "common/serviceurls.h"

#include "common/globals.h"
#include "common/querytemplates.h"
#include "common/serversettings.h"

QString ReplaceServerPlaceholders(const QString &value, const QString &host, int queryPort, int dataPort)
{
    static const QString addr = QStringLiteral("%addr");
    static const QString clport = QStringLiteral("%clport");
    static const QString port = QStringLiteral("%port");
    const QString queryPortText = QString::number(queryPort);
    const QString dataPortText = QString::number(dataPort);

    QString out;
    out.reserve(value.size() + 16);
    const QStringView v(value);
    for (qsizetype i = 0; i < v.size();) {
        if (v.at(i) == QLatin1Char('%')) {
            const QStringView rest = v.mid(i);
            if (rest.startsWith(addr, Qt::CaseInsensitive)) {
                out.append(host);
                i += addr.size();
                continue;
            }
            if (rest.startsWith(clport, Qt::CaseInsensitive)) {
                out.append(dataPortText);
                i += clport.size();
                continue;
            }
            if (rest.startsWith(port, Qt::CaseInsensitive)) {
                out.append(queryPortText);
                i += port.size();
                continue;
            }
        }
        // A '%' that starts none of the three names, and every other character, is copied
        // unchanged.
        out.append(v.at(i));
        ++i;
    }
    return out;
}

QString ServerUrlFrom(const ServerSettingsList &settings, const QString &name, const QString &host,
                      int queryPort, int dataPort)
{
    // An absent name returns at once; a present but empty value also ends up as "".
    if (!settings.contains(name))
        return QString();
    return ReplaceServerPlaceholders(settings.value(name), host, queryPort, dataPort);
}

QString GetServerUrl(const QString &name)
{
    return ServerUrlFrom(g::ServerSettings, name, g::ServerHost, g::QueryPort, g::DataPort);
}

QString UpdataUrl(UpdataForm form, const QString &encodedUser, const QString &encodedPassword)
{
    const QStringList credentials{encodedUser, encodedPassword};
    switch (form) {
    case UpdataForm::Plain:
    case UpdataForm::Pelq:
    case UpdataForm::Wrmo: {
        const QString base = GetServerUrl(QStringLiteral("updata"));
        if (base.isEmpty())
            return QString();
        const char *tail = form == UpdataForm::Plain ? query::UpdataPlain
            : form == UpdataForm::Pelq             ? query::UpdataPelq
                                                   : query::UpdataWrmo;
        return query::QueryUrlFor(base, QLatin1String(tail), credentials);
    }
    case UpdataForm::WaybillRaw: {
        // The raw value is used, so any placeholders in it stay unreplaced.
        const QString base = g::ServerSettings.value(QStringLiteral("updata"));
        if (base.isEmpty())
            return QString();
        return query::QueryUrlFor(base, QLatin1String(query::UpdataWrmo), credentials);
    }
    }
    // Reached only for a form value outside the four enumerators.
    return QString();
}
