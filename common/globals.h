#pragma once
// Program-wide values that start-up and login set and every window reads.
// They live on the event loop's thread; worker threads get copies.

#include <QString>
#include <QStringList>

#include "common/serversettings.h"

namespace g {

inline constexpr auto ClientVersion = "2018";
inline constexpr int ClientBuild = 821;

// The host used by the built-in addresses until "config.properties" names
// one. Set at build time (VELMORA_DEFAULT_HOST), see BuildServerUrls.
QString builtInHost();

extern QString AppTitle;        // "Velmora"
extern QString UpdatePath;      // "/zu"
extern QString DefaultQueryUrl; // http://host:30001/dbserver/QueryServer
extern QString UpdateUrl;       // http://host:30001/dbserver/up
extern QString QueryUrl;        // the query-server base
extern QString ServerHost;      // host of both servers ("" until configured)
extern int QueryPort;           // query-server port
extern int DataPort;            // data-server port

extern QString LoginUser;       // plain; encoded where it travels
extern QString LoginPassword;   // plain; never logged or shown
extern int UserLevel;           // second field of the login reply

extern int OnlineMinutes;       // "onlinetime"
extern bool AutoPosition;       // "autoPos"

extern ServerSettingsList ServerSettings; // per-user service settings

// Restores every value above to its start value (tests).
void resetAll();

} // namespace g
