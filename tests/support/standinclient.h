#pragma once
// The whole client against the stand-in service on loopback: a temporary
// program folder, the service started there, scripted prompts, settings
// pointing at the service, the map view without a web page and the startup
// windows. Tests add their own settings through the callback.

#include "app/startup.h"
#include "common/config.h"
#include "common/services.h"
#include "connection/dataconnection.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "support/fakeservices.h"
#include "support/standinprocess.h"

#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

class StandInClient {
public:
    // Sets everything up; `extraConfig` runs after the common settings and
    // before the windows are made. False with `error` set on failure.
    bool start(const QStringList &standinArgs = {}, const std::function<void()> &extraConfig = {})
    {
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid()) {
            error = QStringLiteral("no temporary folder");
            return false;
        }
        svc::setAppDir(dir->path());
        if (!standin.start(dir->filePath(QStringLiteral("standin.sqlite")), standinArgs)) {
            error = QStringLiteral("the stand-in service did not start");
            return false;
        }
        InitApplication();
        prompts = std::make_shared<FakePrompts>();
        svc::setPrompts(prompts);
        ResetConfigFiles();
        WriteConfig("serverip", "127.0.0.1");
        WriteConfig("dbserverport", QString::number(standin.httpPort));
        WriteConfig("serverport", QString::number(standin.dataPort));
        WriteConfig("mapType", "2");
        if (extraConfig)
            extraConfig();
        CreateStartupWindows();
        frmmain->Session->loginWaitMs = 10000;
        return true;
    }
    // Logs in and waits for the login's end: true when it succeeded.
    bool login(const QString &user, const QString &password, int timeoutMs = 40000)
    {
        QSignalSpy ok(frmmain, &Tfrmmain::loggedIn);
        QSignalSpy failed(frmmain, &Tfrmmain::loginFailed);
        frmmain->Session->Login(user, password);
        (void)QTest::qWaitFor([&] { return ok.count() + failed.count() > 0; }, timeoutMs);
        return ok.count() > 0;
    }
    // Logs in as the stand-in's administrator.
    bool loginAsAdmin(int timeoutMs = 40000)
    {
        return login(QStringLiteral("admin"), QStringLiteral("123456"), timeoutMs);
    }
    // The command lines the service received after record `since`, once
    // it holds everything the client sent so far: a marker line follows
    // them on the client's connection, and the service records lines in
    // the order they came. Nothing when the marker did not come in time.
    std::optional<QStringList> commandsSentSince(qint64 since, int timeoutMs = 15000)
    {
        static int markers = 0;
        const QString marker = QStringLiteral("CS_CONTEST marker-%1").arg(++markers);
        if (!frmmain->Connection->SendCmd(marker))
            return std::nullopt;
        if (!QTest::qWaitFor([&] { return standin.receivedSince(since).contains(marker); }, timeoutMs))
            return std::nullopt;
        return standin.commandsSince(since);
    }
    // Closes the connection and the windows; the service stops with this
    // object.
    void stop()
    {
        if (frmmain)
            frmmain->Connection->Shutdown();
        DestroyStartupWindows();
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<FakePrompts> prompts;
    StandInProcess standin;
    QString error;
};
