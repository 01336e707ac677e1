#pragma once
// The per-user settings cache: AppDir + "data/" + EncryptHex(user) + "_.dll",
// one EncryptHex("name=value") line per setting, CR LF after each.

#include <QString>

class ServerSettingsList;

QString SettingsCachePath(const QString &user);
// Appends the decoded lines of the user's cache to settings; false when there is no file.
bool LoadSettingsCache(const QString &user, ServerSettingsList &settings);
// Rewrites the cache whole (atomically); false when it could not be written.
bool WriteSettingsCache(const QString &user, const ServerSettingsList &settings);
