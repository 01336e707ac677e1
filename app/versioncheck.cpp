#include "app/versioncheck.h"

#include "common/filehelpers.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/services.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWidget>

int ParseVersionNumber(const QByteArray &text)
{
    QByteArray digits;
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    bool ok = false;
    const int n = digits.trimmed().toInt(&ok);
    return ok ? n : 0;
}

void CheckVersion(QWidget *owner)
{
    QPointer<QWidget> guard(owner);
    const QString url = g::UpdateUrl + g::UpdatePath + QStringLiteral("/checkver.txt");
    HttpGetAsync(url, owner, [guard](QString reply) {
        if (reply.isEmpty())
            return;
        const int build = ParseVersionNumber(reply.toLatin1());
        if (g::ClientBuild >= build)
            return;
        if (!svc::confirmYesNo(guard, QStringLiteral("发现信息版本是否升级？")))
            return;
        RunFile(svc::appDir() + QStringLiteral("Update.exe"),
                g::UpdateUrl + g::UpdatePath + QStringLiteral(" Morvek.exe"));
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
}
