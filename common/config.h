#pragma once
// "config.properties" (section "sys") and "conf.ini" in the program folder,
// and the server addresses built from them.

#include <QString>

class IniFile;

// One key of section "sys" of "config.properties"; def when it is absent.
QString ReadConfig(const QString &key, const QString &def = {});
// Writes the key into section "sys", creating the file when needed.
void WriteConfig(const QString &key, const QString &value);
// The "config.properties" file object (opened on first use).
IniFile &ConfigFile();

// "conf.ini": the night-parameter sections "YJCS", "JXSD" and the video
// section named "[sys]" (header line "[[sys]]").
IniFile &ConfIniFile();
QString ReadConfIni(const QString &section, const QString &key, const QString &def = {});
int ReadConfIniInt(const QString &section, const QString &key, int def);
void WriteConfIni(const QString &section, const QString &key, const QString &value);

// Rebuilds g::ServerHost, g::DefaultQueryUrl, g::UpdateUrl, g::QueryUrl,
// g::QueryPort and g::DataPort from "serverip", "dbserverport", "serverport".
// A query port that is not a number still builds the addresses from the text
// (the login then fails to connect and says so); g::QueryPort keeps its value.
void BuildServerUrls();

// Both files are opened in the folder svc::appDir() at first use; tests that
// move the folder call this to drop the open files.
void ResetConfigFiles();

// The DES key setting: "deskey" of "config.properties" when set, else the
// built-in key. Called once at start-up.
void ApplyDesKeySetting();
