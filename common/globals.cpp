/*
 * Defines the program-wide values the header declares and gives them their start values; resetAll
 * writes the same values back, so a changed default must be changed in both places. The two
 * built-in addresses are built from builtInHost() when the program starts.
 */
#include "common/globals.h"

#ifndef VELMORA_DEFAULT_HOST
// Used only when the build does not define the host; builtInHost returns it as text.
#define VELMORA_DEFAULT_HOST "127.0.0.1"
#endif

namespace g {

QString builtInHost() { return QStringLiteral(VELMORA_DEFAULT_HOST); }

// The port 30001 is written into the text, not taken from QueryPort, so changing QueryPort alone
// leaves these addresses as they are.
static QString builtInQueryUrl() { return QStringLiteral("http://") + builtInHost() + QStringLiteral(":30001/dbserver/QueryServer"); }
static QString builtInUpdateUrl() { return QStringLiteral("http://") + builtInHost() + QStringLiteral(":30001/dbserver/up"); }

QString AppTitle = QStringLiteral("Velmora");
QString UpdatePath = QStringLiteral("/zu");
QString DefaultQueryUrl = builtInQueryUrl();
QString UpdateUrl = builtInUpdateUrl();
QString QueryUrl = builtInQueryUrl();
QString ServerHost;
int QueryPort = 30001;
int DataPort = 7101;
QString LoginUser;
QString LoginPassword;
int UserLevel = 0;
int OnlineMinutes = 10;
bool AutoPosition = false;
ServerSettingsList ServerSettings;

void resetAll()
{
    AppTitle = QStringLiteral("Velmora");
    UpdatePath = QStringLiteral("/zu");
    DefaultQueryUrl = builtInQueryUrl();
    UpdateUrl = builtInUpdateUrl();
    QueryUrl = builtInQueryUrl();
    ServerHost.clear();
    QueryPort = 30001;
    DataPort = 7101;
    LoginUser.clear();
    LoginPassword.clear();
    UserLevel = 0;
    OnlineMinutes = 10;
    AutoPosition = false;
    ServerSettings.clear();
}

} // namespace g
