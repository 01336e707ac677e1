// The client against the stand-in: a photograph ordered from a vehicle comes
// back as a picture in the capture window and on the picture tab, and the
// picture query finds it again by period; a click on a picture in any of
// them opens the full picture in a window of its own.

#include "app/startup.h"
#include "common/http.h"
#include "connection/rgps.h"
#include "connection/vehiclestore.h"
#include "monitor/pictures/frmflow.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "monitor/pictures/frmpicinfoqy.h"
#include "monitor/pictures/picturehooks.h"
#include "monitor/pictures/picturelist.h"
#include "monitor/pictures/picturepage.h"
#include "widgets/qmzautodropcombobox.h"
#include "support/pageeval.h"
#include "support/standinclient.h"

#include <QApplication>
#include <QDateEdit>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimeEdit>
#include <QTabWidget>
#include <QTreeView>
#include <QWebEnginePage>
#include <QtTest>

namespace {

// Pictures of the page that finished loading with an image in them.
int decodedPictures(QWebEngineView *view)
{
    return EvalInPage(view, QStringLiteral("Array.from(document.querySelectorAll('.picbox img'))"
                                     ".filter(function (i) { return i.complete && i.naturalWidth > 0; }).length"))
        .toInt();
}

// Double-clicks the first picture of a picture browser as the operator may
// and checks the one window it opens: the full picture under a Chinese
// title with its size, freed when closed.
void openFirstPicture(TPicturePage *page, QSize size)
{
    QVERIFY(page->isVisible());
    const QString href = EvalInPage(page, QStringLiteral("document.querySelector('.picbox a').href")).toString();
    QVERIFY(!href.isEmpty());
    const QVariantList at = EvalInPage(page, QStringLiteral(
        "(function () { var r = document.querySelector('.picbox img').getBoundingClientRect();"
        " return [r.left + r.width / 2, r.top + r.height / 2]; })()")).toList();
    QCOMPARE(at.size(), 2);
    const QPoint p(qRound(at.at(0).toDouble() * page->zoomFactor()), qRound(at.at(1).toDouble() * page->zoomFactor()));
    QSignalSpy opened(page, &TPicturePage::pictureWindowOpened);
    QWidget *target = page->focusProxy() ? page->focusProxy() : page;
    QTest::mouseMove(target, p);
    QTest::mouseClick(target, Qt::LeftButton, {}, p);
    QTest::mouseClick(target, Qt::LeftButton, {}, p, 50);
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 10000);
    QPointer<QWebEngineView> w = opened.first().first().value<QWebEngineView *>();
    QVERIFY(w && w->isWindow() && w->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(w->url().toString(), href, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        EvalInPage(w, QStringLiteral("document.images.length ? document.images[0].naturalWidth : 0")).toInt(),
        size.width(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(),
                              QStringLiteral("图片浏览（%1×%2）").arg(size.width()).arg(size.height()), 10000);
    // Past the double-click time: the second click opened nothing.
    QTest::qWait(QApplication::doubleClickInterval() + 200);
    QCOMPARE(opened.size(), 1);
    // Placed over the window it came from, within the screen; Esc closes it.
    QTRY_VERIFY(w->screen()->availableGeometry().contains(w->frameGeometry()));
    QVERIFY(w->testAttribute(Qt::WA_Moved));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w->focusProxy() ? w->focusProxy() : w.data(), Qt::Key_Escape);
    QTRY_VERIFY(!w);
}

} // namespace

class TstPicturesE2E : public QObject {
    Q_OBJECT
    StandInClient client_;

    VehicleStore *store() const { return frmmain->Store; }
    RGps *cameraVehicle() const
    {
        for (int i = 0; i < store()->RowCount(); ++i)
            if (RGps *r = store()->Row(i); r->CameraCount >= 2 && r->OnlineState == QStringLiteral("在线"))
                return r;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(client_.start(), qPrintable(client_.error));
        QVERIFY(client_.loginAsAdmin());
        QTRY_VERIFY_WITH_TIMEOUT(cameraVehicle() != nullptr, 20000);
    }
    void cleanupTestCase() { client_.stop(); }

    void orderedPictureArrivesAndIsFoundByPeriod()
    {
        RGps *row = cameraVehicle();
        const QString tid = row->TerminalId;
        const QString plate = row->PlateNo;
        frmmain->focusedRow = [this, tid] { return store()->TerminalNode(tid); };
        auto restore = qScopeGuard([] { frmmain->focusedRow = nullptr; });

        // The second camera of the focused vehicle.
        QVERIFY(frmmain->Commands->Run(QStringLiteral("N110Sig"), 1));
        QVERIFY(frmFlow);
        QCOMPARE(frmFlow->windowTitle(), QStringLiteral("图像抓拍"));
        const auto state = [] { return frmFlow->Model()->index(0, 3).data().toString(); };
        QCOMPARE(frmFlow->Model()->index(0, 0).data().toString(), plate + QStringLiteral("_2路"));
        QTRY_COMPARE_WITH_TIMEOUT(state(), QStringLiteral("完成"), 15000);
        const QString url = frmFlow->Model()->row(0).PicturePath;
        QVERIFY2(url.startsWith(QStringLiteral("http://127.0.0.1:")), qPrintable(url));

        // The picture is a JPEG that decodes, and the capture window shows it.
        QTemporaryDir tmp;
        QVERIFY(DownloadToFile(url, tmp.filePath(QStringLiteral("p.jpg"))));
        const QImage img(tmp.filePath(QStringLiteral("p.jpg")));
        QCOMPARE(img.size(), QSize(640, 480));
        QTRY_COMPARE_WITH_TIMEOUT(decodedPictures(frmFlow->imgShow), 1, 20000);
        SaveScreenshot(frmFlow, "capture-window");
        // A click on the picture opens it in full.
        openFirstPicture(frmFlow->imgShow, img.size());
        if (QTest::currentTestFailed())
            return;

        // The picture tab lists it under the plate, with the company, and the log says so.
        TPictureTab *tab = PictureTab(*frmmain);
        QVERIFY(tab);
        QCOMPARE(tab->Model()->rowCount(), 1);
        QCOMPARE(tab->Model()->index(0, 0).data().toString(), plate + QStringLiteral("_2"));
        QCOMPARE(tab->Model()->index(0, 1).data().toString(), row->CompanyName);
        QVERIFY(frmmain->mmoinfo->toPlainText().contains(QStringLiteral("收到“") + plate + QStringLiteral("”2路图片")));
        tab->gpspiclist->setCurrentIndex(tab->Model()->index(0, 0));
        QVERIFY(tab->imgShow1());
        QTRY_COMPARE_WITH_TIMEOUT(decodedPictures(tab->imgShow1()), 1, 20000);
        frmmain->bsSkinPageControl2->setCurrentWidget(frmmain->bsSkinTabSheet8);
        SaveScreenshot(frmmain, "picture-tab");
        QVERIFY(QTest::qWaitForWindowExposed(frmmain));
        openFirstPicture(tab->imgShow1(), img.size());
        if (QTest::currentTestFailed())
            return;

        // A camera the vehicle lacks: the task shows the error.
        const int missing = row->CameraCount; // channel index past the last camera
        frmmain->SendCmd(QStringLiteral("CS_GETPIC %1,%2,0").arg(tid).arg(missing));
        OpenFlowViewer(plate, tid, missing);
        QTRY_COMPARE_WITH_TIMEOUT(frmFlow->Model()->index(1, 3).data().toString(), QStringLiteral("图片接收错误"), 15000);

        // The picture query finds the picture by plate and period.
        Tfrmpicinfoqy *q = OpenPictureQuery(*frmmain->Windows);
        QVERIFY(q->carksqcbb1->FullItemCount() > 0);
        q->carksqcbb1->setEditText(plate);
        q->dtp1->setDate(QDate::currentDate());
        q->dtp2->setTime(QTime(0, 0));
        q->dtp3->setDate(QDate::currentDate().addDays(1));
        q->btn1Click();
        QVERIFY(!q->btn1->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(decodedPictures(q->imgShow), 1, 20000);
        QVERIFY(EvalInPage(q->imgShow, QStringLiteral("document.querySelector('.caption').textContent")).toString()
                    .startsWith(QStringLiteral("车牌：") + plate + QStringLiteral(";时间：")));
        QTRY_VERIFY_WITH_TIMEOUT(q->btn1->isEnabled(), 10000);
        SaveScreenshot(q, "picture-query");
        openFirstPicture(q->imgShow, img.size());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(q->btn1->text(), QStringLiteral("检索"));
        delete q;
    }
};

int main(int argc, char **argv)
{
    RegisterPageSchemes();
    QApplication app(argc, argv);
    TstPicturesE2E t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_pictures_e2e.moc"
