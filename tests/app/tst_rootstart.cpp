// The client's own start as root: the web engine starts (its sandbox is
// switched off, and the client says so), and a process that the web engine
// or another part ends by exit() says why in a box instead of vanishing.
// Each case runs in a child process of this test, as a fresh start.

#include "app/startup.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QWebEnginePage>
#include <QtTest>

#include <cstdlib>
#include <unistd.h>

namespace {

// Child: starts the web engine as the client does and loads a page; exit
// code 0 once it has loaded.
int childWebEngine(int argc, char **argv)
{
    SwitchOffSandboxForRoot();
    RegisterPageSchemes();
    QApplication app(argc, argv);
    QWebEnginePage page;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &app, [](bool ok) { QCoreApplication::exit(ok ? 0 : 2); });
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(3); });
    page.setHtml(QStringLiteral("<p>x</p>"));
    return QApplication::exec();
}

// Child: something inside the event loop calls exit(), as the web engine
// does when it cannot start.
int childExitInLoop(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTimer::singleShot(0, &app, [] { std::exit(1); });
    return RunEventLoop();
}

} // namespace

class TestRootStart : public QObject {
    Q_OBJECT

    static QProcessEnvironment childEnvironment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

private Q_SLOTS:
    void webEngineStartsForRoot()
    {
        if (::getuid() != 0 && ::geteuid() != 0)
            QSKIP("only as root");
        QProcess child;
        child.setProcessEnvironment(childEnvironment());
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-webengine")});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray err = child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, err.constData());
        QVERIFY2(QString::fromUtf8(err).contains(QStringLiteral("网页引擎的沙箱已关闭")), err.constData());
    }

    void unexpectedExitIsTold()
    {
        QProcess child;
        child.setProcessEnvironment(childEnvironment());
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-exit")});
        QVERIFY(child.waitForStarted());
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += child.readAllStandardError()).contains(UnexpectedExitText()), 60000);
        // The box is up: the process waits for the operator.
        QTest::qWait(500);
        QCOMPARE(child.state(), QProcess::Running);
        child.kill();
        child.waitForFinished();
    }
};

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--child-webengine") == 0)
            return childWebEngine(argc, argv);
        if (qstrcmp(argv[i], "--child-exit") == 0)
            return childExitInLoop(argc, argv);
    }
    QApplication app(argc, argv);
    TestRootStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rootstart.moc"
