// The prompts of the running program: what a message box and an input box
// show, where they open, and how every modal question or dialog stays in
// sight above the windows kept on top that it blocks.

#include "widgets/dialogonce.h"
#include "widgets/modalstacking.h"
#include "widgets/widgetprompts.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Runs `look` on the modal window once it shows, then closes that window.
// `look` runs inside the modal window's own event loop.
void whenModalShows(std::function<void(QWidget *)> look)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, look] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        look(modal);
        if (auto *dlg = qobject_cast<QDialog *>(modal))
            dlg->reject();
        else
            modal->close();
    });
    poll->start();
}

bool onTop(const QWidget *w)
{
    return w->windowHandle() && w->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}

} // namespace

class TestPrompts : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> main_;

private slots:
    void init()
    {
        main_ = std::make_unique<QWidget>();
        main_->setWindowTitle(QStringLiteral("main"));
        main_->setGeometry(40, 40, 500, 360);
        main_->show();
        QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    }
    void cleanup() { main_.reset(); }

    // Texts of servers and other operators are shown as they stand: a text
    // that starts with a tag draws no picture and offers no link.
    void textsAreNeverMarkup_data()
    {
        QTest::addColumn<bool>("inputBox");
        QTest::addColumn<QString>("text");
        const QString hostile = QStringLiteral(
            "z,<img src=file:///tmp/s1.png width=200><a href=file:///etc/passwd>LINK</a> 不在线");
        QTest::newRow("message box") << false << hostile;
        QTest::newRow("input box") << true << hostile;
        QTest::newRow("message box, bold") << false << QStringLiteral("<b>终端不存在</b>");
    }
    void textsAreNeverMarkup()
    {
        QFETCH(bool, inputBox);
        QFETCH(QString, text);
        WidgetPrompts prompts;
        QStringList shown;
        QList<Qt::TextFormat> formats;
        whenModalShows([&](QWidget *modal) {
            for (QLabel *l : modal->findChildren<QLabel *>()) {
                if (l->text().isEmpty() || !l->pixmap().isNull())
                    continue; // the icon
                shown << l->text();
                formats << l->textFormat();
            }
        });
        if (inputBox) {
            QString value;
            QVERIFY(!prompts.input(main_.get(), QStringLiteral("提示"), text, value, false));
        } else {
            prompts.message(main_.get(), QStringLiteral("提示"), text, svc::Buttons::Ok, svc::Icon::Information);
        }
        QCOMPARE(shown, QStringList{text});
        QCOMPARE(formats, QList<Qt::TextFormat>{Qt::PlainText});
    }

    // A question opens over its owner at a place the program chose, so the
    // window manager cannot put it in a corner of the screen; a long one
    // too, which takes its size (wrapped) only as it shows.
    void questionOpensOverItsOwner_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("发现信息版本是否升级？");
        QTest::newRow("long") << QStringLiteral("终端参数设置失败，请检查车辆是否在线，").repeated(12);
    }
    void questionOpensOverItsOwner()
    {
        QFETCH(QString, text);
        main_->setGeometry(40, 40, 800, 600);
        WidgetPrompts prompts;
        QRect box;
        bool placed = false;
        whenModalShows([&](QWidget *modal) {
            box = modal->frameGeometry();
            placed = modal->testAttribute(Qt::WA_Moved);
        });
        prompts.message(main_.get(), QStringLiteral("提示"), text, svc::Buttons::YesNo, svc::Icon::Question);
        QVERIFY(placed);
        QVERIFY2((box.center() - main_->frameGeometry().center()).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("box at %1,%2 %3×%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
    }

    // A window kept on top (the floating alarm window, a video window)
    // steps below every modal question or dialog while it shows, also one
    // that first shows while the question is open, and goes back on top
    // afterwards, in its place. The modal window itself is not kept above
    // other programs' windows: it stays above this program's through its
    // owner.
    void modalWindowsStayAboveWindowsKeptOnTop_data()
    {
        QTest::addColumn<QString>("modal");
        QTest::addColumn<bool>("keptShowsDuringModal");
        for (const char *kind : {"question", "input box", "dialog", "window-modal dialog", "modal window"}) {
            QTest::newRow(kind) << QString::fromLatin1(kind) << false;
            QTest::newRow((QByteArray(kind) + ", kept window opens meanwhile").constData())
                << QString::fromLatin1(kind) << true;
        }
    }
    void modalWindowsStayAboveWindowsKeptOnTop()
    {
        QFETCH(QString, modal);
        QFETCH(bool, keptShowsDuringModal);
        InstallModalStacking(); // as the program's start-up does
        QWidget kept(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
        kept.setGeometry(300, 200, 400, 200);
        if (!keptShowsDuringModal) {
            kept.show();
            QVERIFY(QTest::qWaitForWindowExposed(&kept));
            QVERIFY(onTop(&kept));
        }
        const QRect keptPlace = kept.geometry();

        bool modalOnTop = true, modalOwned = false, keptOnTopMeanwhile = true, keptShown = false,
             keptRemembered = false;
        auto look = [&](QWidget *m) {
            if (keptShowsDuringModal)
                kept.show();
            modalOnTop = onTop(m);
            // A window manager keeps a dialog above its owner.
            modalOwned = m->windowHandle() && m->windowHandle()->transientParent()
                && m->windowHandle()->type() == Qt::Dialog;
            keptOnTopMeanwhile = onTop(&kept);
            keptShown = kept.isVisible();
            keptRemembered = IsKeptOnTop(&kept);
        };
        WidgetPrompts prompts;
        if (modal == QLatin1String("window-modal dialog")) {
            // Blocks only its owner, not the window kept on top.
            QDialog dlg(main_.get());
            dlg.setWindowTitle(QStringLiteral("调度信息"));
            dlg.setWindowModality(Qt::WindowModal);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            look(&dlg);
            dlg.reject();
        } else {
            whenModalShows(look);
            if (modal == QLatin1String("question")) {
                prompts.message(main_.get(), QStringLiteral("提示"),
                                QStringLiteral("确定对“车辆列表”中选择车辆，执行拍照操作吗？"), svc::Buttons::OkCancel,
                                svc::Icon::Question);
            } else if (modal == QLatin1String("input box")) {
                QString value;
                prompts.input(main_.get(), QStringLiteral("提示"), QStringLiteral("请输入登录密码"), value, true);
            } else if (modal == QLatin1String("dialog")) {
                QDialog dlg(main_.get());
                dlg.setWindowTitle(QStringLiteral("调度信息"));
                RunModal(&dlg);
            } else {
                // A window of its own run modally (the options window).
                QWidget win(main_.get(), Qt::Window);
                win.setWindowTitle(QStringLiteral("系统设置"));
                win.setWindowModality(Qt::ApplicationModal);
                win.show();
                QTRY_VERIFY(!win.isVisible());
            }
        }
        QVERIFY(!modalOnTop);
        QVERIFY(modalOwned);
        QVERIFY(!keptOnTopMeanwhile);
        QVERIFY(keptShown);
        QVERIFY(keptRemembered);
        QVERIFY(onTop(&kept));
        QVERIFY(kept.isVisible());
        QCOMPARE(kept.geometry(), keptPlace);
    }
};

QTEST_MAIN(TestPrompts)
#include "tst_prompts.moc"
