#pragma once
// Start options of the stand-in service (see the comment at the top of
// main.cpp for their command-line form).

#include <QByteArray>
#include <QString>

struct StandinOptions {
    quint16 httpPort = 30001;
    quint16 dataPort = 7101;
    QString dbPath = QStringLiteral("standin.sqlite");
    int vehicles = 40;
    bool vehiclesGiven = false; // --vehicles was on the command line
    double rate = 1.0;
    quint32 seed = 20180821;
    bool quiet = false;
    int updateBuild = 821;       // the build "checkver.txt" offers
    QString updateProgramPath;   // the offered program ("up/zu/Morvek.exe"), read at each download; none: nothing offered
    int historyMax = 200000;     // rows kept in the history table
    int receivedMax = 100000;    // rows kept in the received table
    int historyDays = 3;         // days of back-history seeded at first start
    int historyStep = 120;       // seconds between the seeded reports
    bool seedOnly = false;       // seed the file and quit
    int loginHoldSecs = 300;     // a login is refused this long after 5 wrong passwords in a row
    bool testControl = false;    // answer "/standin/control" (the tests' hook)
    QString appName = QStringLiteral("Velmora车辆监控调度平台");
};
