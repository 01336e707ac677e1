#pragma once
// Runs a script in a browser's page and waits for its value (invalid when
// none came in time). SaveScreenshot keeps a window's picture when
// VELMORA_SCREENSHOT_DIR names a folder.

#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

inline QVariant EvalInPage(QWebEngineView *view, const QString &script, int timeoutMs = 10000)
{
    struct Result {
        QVariant value;
        bool done = false;
    };
    auto r = std::make_shared<Result>();
    view->page()->runJavaScript(script, [r](const QVariant &v) {
        r->value = v;
        r->done = true;
    });
    (void)QTest::qWaitFor([r] { return r->done; }, timeoutMs);
    return r->value;
}

inline void SaveScreenshot(QWidget *w, const char *name)
{
    const QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(500);
    w->grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}
