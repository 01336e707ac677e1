/*
 * Keeps settings as an ordered list of lower-cased names and values; lookups lower-case the asked
 * name and compare exactly.
 */
#include "common/serversettings.h"

void ServerSettingsList::add(const QString &name, const QString &value)
{
    items_.append({name.toLower(), value});
}

void ServerSettingsList::addLine(const QString &line)
{
    // Splits at the first '=': "a=b=c" gives name "a" and value "b=c".
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        add(line, QString());
    else
        add(line.left(eq), line.mid(eq + 1));
}

bool ServerSettingsList::contains(const QString &name) const
{
    const QString key = name.toLower();
    for (const auto &p : items_)
        if (p.first == key)
            return true;
    return false;
}

QString ServerSettingsList::value(const QString &name, const QString &def) const
{
    const QString key = name.toLower();
    // Scanned from the end so the last pair added under a name wins.
    for (qsizetype i = items_.size() - 1; i >= 0; --i)
        if (items_.at(i).first == key)
            return items_.at(i).second;
    return def;
}
