// Quitting frees every window with a web page (map, picture query, capture
// window, video page, browser window) while the application still exists,
// so no page outlives the profile it belongs to. The engine says so when one
// does ("Release of profile requested but WebEnginePage still not deleted"),
// which the program checks after the application is gone.

#include "app/frmlogin.h"
#include "app/startup.h"
#include "common/globals.h"
#include "connection/rgps.h"
#include "maps/webmapview.h"
#include "monitor/pictures/picturehooks.h"
#include "shell/frmmain.h"
#include "shell/frmweb.h"
#include "shell/mapcoordinator.h"
#include "video/videohooks.h"
#include "widgets/windowopeners.h"
#include "support/fakeservices.h"
#include "support/programfolder.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<int> pagesOutlivedProfile{0};
QtMessageHandler previousHandler = nullptr;

void watchMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.contains(QLatin1String("Release of profile requested")))
        ++pagesOutlivedProfile;
    if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

class TstCloseDown : public QObject {
    Q_OBJECT
    std::shared_ptr<FakePrompts> prompts_ = std::make_shared<FakePrompts>();
    std::unique_ptr<QTemporaryDir> dir_;

private Q_SLOTS:
    void quittingFreesEveryPage()
    {
        dir_ = FreshProgramFolder(prompts_);
        QVERIFY(dir_);
        InitApplication();
        svc::setPrompts(prompts_);
        CreateStartupWindows();
        frmmain->show(); // as after a login
        frmmain->Map->SwitchMapView(0);
        auto *map = qobject_cast<TWebMapView *>(frmmain->Map->CurrentMap);
        QVERIFY(map);
        QTRY_VERIFY_WITH_TIMEOUT(map->PageLoaded == 1, 60000);
        QVERIFY(OpenPictureQuery(*frmmain->Windows));
        QVERIFY(OpenFlowViewer(QStringLiteral("粤B1"), QStringLiteral("T1"), 0));
        RGps row;
        row.TerminalId = QStringLiteral("T1");
        row.PlateNo = QStringLiteral("粤B1");
        QWidget *video = MakeVideoWindow(TWindowKind::VideoBrowser, &row, QStringLiteral("T1"));
        QVERIFY(video);
        video->show();
        QVERIFY(Tfrmweb::open(QStringLiteral("IE浏览"), QUrl(QStringLiteral("about:blank"))));

        QList<QPointer<QWebEnginePage>> pages;
        for (QWidget *w : QApplication::allWidgets())
            if (auto *view = qobject_cast<QWebEngineView *>(w))
                pages.append(view->page());
        QVERIFY2(pages.size() >= 5, qPrintable(QString::number(pages.size())));

        // The operator quits: the exit question is answered, the event loop
        // ends and the windows are closed down.
        prompts_->answers.push_back(svc::Answer::Ok);
        QTimer::singleShot(0, frmmain, [] { frmmain->close(); });
        QCOMPARE(RunEventLoop(), 0);
        for (const QPointer<QWebEnginePage> &p : std::as_const(pages))
            QVERIFY(!p);
        QVERIFY(!frmmain && !frmlogin);
    }
};

int main(int argc, char **argv)
{
    RegisterPageSchemes();
    previousHandler = qInstallMessageHandler(watchMessages);
    int code = 0;
    {
        QApplication app(argc, argv);
        TstCloseDown t;
        code = QTest::qExec(&t, argc, argv);
    } // the web engine's profile goes with the application
    if (pagesOutlivedProfile > 0) {
        std::fprintf(stderr, "FAIL: %d web page(s) outlived their profile\n", pagesOutlivedProfile.load());
        return 1;
    }
    return code;
}

#include "tst_closedown.moc"
