// The capture tasks and their states, the picture list's bound, the picture
// page (pictures that come before it has loaded, server texts kept as text)
// and the picture query's period checks, request and reply reading.

#include "app/startup.h"
#include "common/des.h"
#include "common/globals.h"
#include "common/services.h"
#include "monitor/pictures/frmflow.h"
#include "monitor/pictures/frmpicinfoqy.h"
#include "monitor/pictures/picturelist.h"
#include "monitor/pictures/picturepage.h"
#include "support/fakeservices.h"
#include "support/pageeval.h"
#include "support/programfolder.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QPointer>
#include <QPushButton>
#include <QDateEdit>
#include <QTimeEdit>
#include <QWebEnginePage>
#include <QtTest>

// Checks the picture features. The helpers in piclist and picquery are tested row by row, TfrmFlow
// and TPictureListModel under QAbstractItemModelTester. TPicturePage is shown with a real web page
// and inspected through EvalInPage; initTestCase first copies the resource Show.html into res in a
// fresh program folder. main registers the page schemes before QApplication is built.
// Tfrmpicinfoqy is stepped by calling btn1Click and tmr1Timer by hand after its timer is stopped,
// so only the test changes the button.
class TstPictures : public QObject {
    Q_OBJECT
    std::shared_ptr<FakePrompts> prompts_ = std::make_shared<FakePrompts>();
    std::unique_ptr<QTemporaryDir> dir_;

private Q_SLOTS:
    void initTestCase()
    {
        dir_ = FreshProgramFolder(prompts_);
        QVERIFY(dir_);
        QDir().mkpath(dir_->filePath(QStringLiteral("res")));
        // QFile::copy fails when the target already exists; the fresh program folder rules that
        // out.
        QVERIFY(QFile::copy(QStringLiteral(":/MYDB/PICHTM"), dir_->filePath(QStringLiteral("res/Show.html"))));
    }

    void keysAndTitles_data()
    {
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QString>("tid");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("pictureTitle");
        // The channel index is zero-based in the key but shown one higher in the titles: channel 0
        // gives key 0138_0 and a title ending in _1路.
        QTest::newRow("first camera") << "粤B12345" << "0138" << 0 << "0138_0" << "粤B12345_1路" << "粤B12345_1";
        QTest::newRow("second camera") << "粤B12345" << "0138" << 1 << "0138_1" << "粤B12345_2路" << "粤B12345_2";
    }
    void keysAndTitles()
    {
        QFETCH(QString, plate);
        QFETCH(QString, tid);
        QFETCH(int, channel);
        QFETCH(QString, key);
        QFETCH(QString, title);
        QFETCH(QString, pictureTitle);
        QCOMPARE(piclist::TaskKey(tid, channel), key);
        QCOMPARE(piclist::TaskTitle(plate, channel), title);
        QCOMPARE(piclist::PictureTitle(plate, channel), pictureTitle);
    }

    void captureTasks()
    {
        auto clock = std::make_shared<FakeClock>();
        // A fake clock is installed so the times in the table are fixed; the first task is stamped
        // 09:00:00.
        svc::setClock(clock);
        TfrmFlow w;
        QAbstractItemModelTester tester(w.Model());
        w.AddCaptureTask(piclist::TaskTitle(QStringLiteral("粤B1"), 1), piclist::TaskKey(QStringLiteral("T1"), 1));
        clock->t = clock->t.addSecs(5);
        // The same key added again 5 seconds later adds no row; the task is marked for recapture
        // and keeps its first time. A different key adds the second row.
        w.AddCaptureTask(piclist::TaskTitle(QStringLiteral("粤B1"), 1), piclist::TaskKey(QStringLiteral("T1"), 1));
        w.AddCaptureTask(piclist::TaskTitle(QStringLiteral("粤B2"), 0), piclist::TaskKey(QStringLiteral("T2"), 0));
        QCOMPARE(w.Model()->rowCount(), 2);
        const auto cell = [&](int r, int c) { return w.Model()->index(r, c).data().toString(); };
        QCOMPARE(cell(0, 0), QStringLiteral("粤B1_2路"));
        QCOMPARE(cell(0, 1), QStringLiteral("09:00:00"));
        QCOMPARE(cell(0, 3), QStringLiteral("重新抓拍"));
        QCOMPARE(cell(1, 3), QStringLiteral("命令已下发"));

        // The picture of channel index 1 completes the task of that channel only.
        clock->t = clock->t.addSecs(10);
        // 10 more seconds pass. The reply for channel 0 of T1 leaves task T1_1 as it was; channel
        // 1 completes it, with end time 09:00:15, that is 5 + 10 seconds after the start.
        w.CompleteCaptureTask(QStringLiteral("T1"), QStringLiteral("http://h/p.jpg"), 0);
        QCOMPARE(cell(0, 3), QStringLiteral("重新抓拍"));
        w.CompleteCaptureTask(QStringLiteral("T1"), QStringLiteral("http://h/p.jpg"), 1);
        QCOMPARE(cell(0, 3), QStringLiteral("完成"));
        QCOMPARE(cell(0, 2), QStringLiteral("09:00:15"));
        QCOMPARE(w.Model()->row(0).PicturePath, QStringLiteral("http://h/p.jpg"));

        // The error of a task is found by the task's key; another key changes nothing.
        w.UpdateCaptureTask(QStringLiteral("T2_1"), QStringLiteral("图片接收错误"));
        QCOMPARE(cell(1, 3), QStringLiteral("命令已下发"));
        w.UpdateCaptureTask(QStringLiteral("T2_0"), QStringLiteral("图片接收错误"));
        QCOMPARE(cell(1, 3), QStringLiteral("图片接收错误"));
        svc::setClock(nullptr);
    }

    void pictureListKeepsTheNewest()
    {
        TPictureListModel m(TPictureListModel::Layout::Pictures);
        QAbstractItemModelTester tester(&m);
        for (int i = 0; i < 5; ++i) {
            TPictureRow r;
            r.Title = QString::number(i);
            // The second argument bounds the row count: five rows appended with limit 3 drop the
            // oldest, leaving titles 2, 3 and 4 in order.
            m.append(r, 3);
        }
        QCOMPARE(m.rowCount(), 3);
        QCOMPARE(m.row(0).Title, QStringLiteral("2"));
        QCOMPARE(m.row(2).Title, QStringLiteral("4"));
        QCOMPARE(m.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("单位"));
    }

    // A picture handed over while the page loads is shown once it has
    // loaded; a plate full of markup stays text.
    void pageShowsEarlyPicturesAndKeepsTextAsText()
    {
        TPicturePage page;
        page.resize(800, 600);
        page.show();
        // The plate is full of markup and the address uses a script scheme; the caption must show
        // the plate verbatim as text, and no link may be made.
        const QString hostile = QStringLiteral("<img src=x onerror=\"document.title='hit'\">\"');");
        page.addimg(hostile, QStringLiteral("javascript:document.title='hit'"), QStringLiteral("2026-12-14"), 0);
        // Handed over before the page has loaded, the picture waits in the pending queue and is
        // drawn once loading ends, leaving the queue empty.
        QVERIFY(!page.isLoaded());
        QCOMPARE(page.pendingCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(page.isLoaded(), 20000);
        QCOMPARE(page.pendingCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(EvalInPage(&page, QStringLiteral("document.querySelectorAll('.picbox').length")).toInt(), 1, 5000);
        QCOMPARE(EvalInPage(&page, QStringLiteral("document.querySelector('.caption').textContent")).toString(),
                 QStringLiteral("车牌：") + hostile + QStringLiteral(";时间：2026-12-14"));
        QCOMPARE(EvalInPage(&page, QStringLiteral("document.querySelectorAll('a[href]').length")).toInt(), 0);
        // If any of the markup had run, the page title would be "hit".
        QVERIFY(page.title() != QStringLiteral("hit"));
        // A reload empties the page.
        page.Reload();
        QTRY_VERIFY_WITH_TIMEOUT(page.isLoaded(), 20000);
        QCOMPARE(EvalInPage(&page, QStringLiteral("document.querySelectorAll('.picbox').length")).toInt(), 0);
    }

    // Pictures come from the picture server: a local file (or anything
    // else than http and https) is neither shown nor linked, by the client
    // before the page and by the page itself.
    void onlyWebPicturesAreShown_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("shown");
        QTest::newRow("http") << "http://127.0.0.1:1/pic/1.jpg" << true;
        QTest::newRow("https") << "https://127.0.0.1:1/pic/1.jpg" << true;
        QTest::newRow("local file") << "file:///etc/passwd" << false;
        // A leading blank and capitals are refused as well.
        QTest::newRow("local file, capitals") << " FILE:///etc/passwd" << false;
        QTest::newRow("path") << "/etc/passwd" << false;
        QTest::newRow("relative") << "../../etc/passwd" << false;
        QTest::newRow("script") << "javascript:document.title='hit'" << false;
    }
    void onlyWebPicturesAreShown()
    {
        QFETCH(QString, path);
        QFETCH(bool, shown);
        TPicturePage page;
        page.resize(800, 600);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(page.isLoaded(), 20000);
        QSignalSpy added(&page, &TPicturePage::pictureAdded);
        // pictureAdded carries the address as its second argument, empty when the address is
        // refused.
        page.addimg(QStringLiteral("粤B1_1"), path, QStringLiteral("2026-12-14 09:00:00"), 0);
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.at(0).at(1).toString(), shown ? path : QString());
        // The page's own check, for an address handed to it directly.
        const QString arg = QString::fromUtf8(QJsonDocument(QJsonArray{path}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
        EvalInPage(&page, QStringLiteral("addimg('粤B1_2', %1, '', 0); 1").arg(arg));
        QTRY_COMPARE_WITH_TIMEOUT(EvalInPage(&page, QStringLiteral("document.querySelectorAll('.picbox').length")).toInt(), 2, 5000);
        // With an http or https path both boxes, the client's and the direct one, get a link and
        // an image; otherwise neither does, though both boxes are drawn.
        QCOMPARE(EvalInPage(&page, QStringLiteral("document.querySelectorAll('a[href]').length")).toInt(), shown ? 2 : 0);
        QCOMPARE(EvalInPage(&page, QStringLiteral("document.querySelectorAll('img[src]').length")).toInt(), shown ? 2 : 0);
    }

    // A double click asks the engine for a window twice; on a busy machine
    // the second request comes well after the double-click time. However
    // late, it opens no second window while the first shows the same
    // picture; another picture, or the same one once its window is
    // closed, opens its own.
    void lateSecondRequestOpensNoSecondWindow()
    {
        class RecordingPage : public TPicturePage {
        public:
            // Every window the engine asks for is recorded; a refused request is stored as a null
            // pointer, and QPointer turns null when its window is deleted.
            QList<QPointer<QWebEngineView>> asked;

        protected:
            QWebEngineView *createWindow(QWebEnginePage::WebWindowType type) override
            {
                QWebEngineView *w = TPicturePage::createWindow(type);
                asked.append(w);
                return w;
            }
        };
        QTemporaryDir pics;
        QVERIFY(pics.isValid());
        // Writes a small local HTML file and returns its file URL, or an empty URL when the file
        // cannot be written.
        const auto picture = [&pics](const char *name) {
            QFile f(pics.filePath(QString::fromLatin1(name)));
            if (!f.open(QIODevice::WriteOnly))
                return QUrl();
            f.write("<html><body>picture</body></html>");
            return QUrl::fromLocalFile(f.fileName());
        };
        const QUrl a = picture("a.html");
        const QUrl b = picture("b.html");
        QVERIFY(!a.isEmpty() && !b.isEmpty());

        RecordingPage page;
        page.resize(800, 600);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(page.isLoaded(), 20000);
        QSignalSpy opened(&page, &TPicturePage::pictureWindowOpened);
        const auto ask = [&page](const QUrl &url) {
            // The same JSON trick turns the URL into a JavaScript string literal.
            const QString arg = QString::fromUtf8(QJsonDocument(QJsonArray{url.toString()}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
            EvalInPage(&page, QStringLiteral("window.open(%1, '_blank'); 1").arg(arg));
        };
        const auto openedUrl = [&opened](qsizetype i) {
            QWebEngineView *w = opened.at(i).first().value<QWebEngineView *>();
            return w ? w->url() : QUrl();
        };

        ask(a);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 10000);
        QPointer<QWebEngineView> first = opened.first().first().value<QWebEngineView *>();
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->url(), a);

        // Waiting past the double-click interval makes the second request late.
        QTest::qWait(QApplication::doubleClickInterval() + 200);
        ask(a);
        QTRY_COMPARE_WITH_TIMEOUT(page.asked.size(), 2, 10000);
        // The late second request gets no window: its recorded pointer is null, while the first
        // window stays open.
        QTRY_VERIFY_WITH_TIMEOUT(!page.asked.at(1), 10000);
        QCOMPARE(opened.size(), 1);
        QVERIFY(first && first->isVisible());

        ask(b);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, 10000);
        QCOMPARE(openedUrl(1), b);
        QPointer<QWebEngineView> second = opened.at(1).first().value<QWebEngineView *>();
        // Once b's window closes and its QPointer turns null, asking for b again opens a third
        // window.
        second->close();
        QTRY_VERIFY(!second);
        ask(b);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 3, 10000);
        QCOMPARE(openedUrl(2), b);
        QVERIFY(first && first->isVisible());
    }

    // A picture window's title is Chinese, with the picture's size when the
    // engine tells it.
    void pictureWindowTitle_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("title");
        // The size the engine puts in parentheses is kept, with the blanks around × dropped; a
        // title without a size gives the plain title.
        QTest::newRow("engine's picture title") << "picture (640×480)" << "图片浏览（640×480）";
        QTest::newRow("file name with blanks") << "a b.jpg (1280 × 720)" << "图片浏览（1280×720）";
        QTest::newRow("address") << "127.0.0.1:8080/pic?id=1" << "图片浏览";
        QTest::newRow("none yet") << "" << "图片浏览";
    }
    void pictureWindowTitle()
    {
        QFETCH(QString, engine);
        QTEST(TPicturePage::PictureWindowTitle(engine), "title");
    }

    void period_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QString>("error");
        const QDateTime s(QDate(2026, 11, 1), QTime(0, 0));
        // The limit is 31 days inclusive, so one minute more is refused; equal start and end pass,
        // and an end before the start gets its own message.
        QTest::newRow("exactly 31 days") << s << s.addDays(31) << QString();
        QTest::newRow("31 days and a minute") << s << s.addDays(31).addSecs(60) << "抱歉！最多可查询一个月数据！";
        QTest::newRow("32 days") << s << s.addDays(32) << "抱歉！最多可查询一个月数据！";
        QTest::newRow("end before start") << s << s.addSecs(-60) << "抱歉！结束时间不能小于开始时间！";
        QTest::newRow("same time") << s << s << QString();
    }
    void period()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QString, error);
        QCOMPARE(picquery::PeriodError(start, end), error);
    }

    void requestUrl()
    {
        const QString url = picquery::RequestUrl(QStringLiteral("http://h:1/dbserver/QueryServer"),
                                                 QStringLiteral(" 粤B1 "), QString(), QStringLiteral("admin"),
                                                 QStringLiteral("pw"), QDateTime(QDate(2026, 12, 1), QTime(0, 0)),
                                                 QDateTime(QDate(2026, 12, 14), QTime(9, 30)));
        // The plate is trimmed before encryption; an empty group is still sent, as the encryption
        // of an empty string, and each time goes out with %20 between the date and the time.
        QCOMPARE(url, QStringLiteral("http://h:1/dbserver/QueryServer?QueryNum=Q007&car=") + EncryptHex(QStringLiteral("粤B1"))
                          + QStringLiteral("&group=") + EncryptHex(QString()) + QStringLiteral("&UserName=")
                          + EncryptHex(QStringLiteral("admin")) + QStringLiteral("&PassWord=") + EncryptHex(QStringLiteral("pw"))
                          + QStringLiteral("&st=2026-12-01%2000:00:00&et=2026-12-14%2009:30:00"));
    }

    void reply_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("message");
        const QString head = QStringLiteral("<Root><piclist>");
        const QString tail = QStringLiteral("</piclist></Root>");
        // A relative url is joined to the base given to ReadReply; an absolute one is kept as it
        // is.
        QTest::newRow("relative and absolute")
            << head + "<item><car>粤B1</car><st>2026-12-14 08:00:00</st><url>picture?id=1</url></item>"
                      "<item><car>粤B2</car><st>2026-12-14 08:01:00</st><url>http://other/p.jpg</url></item>" + tail
            << QStringList{"粤B1|http://pic/dbserver/picture?id=1|2026-12-14 08:00:00",
                           "粤B2|http://other/p.jpg|2026-12-14 08:01:00"}
            << QString();
        // %addr in a url is replaced by the server address argument.
        QTest::newRow("server host put in")
            << head + "<item><car>粤B1</car><st>t</st><url>http://%addr:81/p.jpg</url></item>" + tail
            << QStringList{"粤B1|http://10.0.0.9:81/p.jpg|t"} << QString();
        // An entry without url, or one tagged Item, is skipped.
        QTest::newRow("entries missing a field are skipped")
            << head + "<item><car>粤B1</car><st>t</st></item><Item><car>x</car><st>t</st><url>u</url></Item>"
                      "<item><car>粤B3</car><st>t</st><url>u</url></item>" + tail
            << QStringList{"粤B3|http://pic/dbserver/u|t"} << QString();
        // A resultCode without a msg yields a generic failure text; a msg is passed through.
        QTest::newRow("result code without a message")
            << "<Root><resultCode>0</resultCode></Root>" << QStringList{} << "查询失败";
        QTest::newRow("message") << "<root><msg>无权限</msg></root>" << QStringList{} << "无权限";
        // Another list name, or XML that does not parse, yields no rows and no message.
        QTest::newRow("another list") << "<Root><carlist><item><car>a</car><st>t</st><url>u</url></item></carlist></Root>"
                                      << QStringList{} << QString();
        QTest::newRow("not xml") << "<Root><piclist>" << QStringList{} << QString();
    }
    void reply()
    {
        QFETCH(QString, xml);
        QFETCH(QStringList, lines);
        QFETCH(QString, message);
        QString got;
        QStringList out;
        // ReadReply returns rows of plate, full url and time, and writes any server message
        // through the last argument.
        for (const QStringList &l : picquery::ReadReply(xml, QStringLiteral("http://pic/dbserver/"),
                                                        QStringLiteral("10.0.0.9"), &got))
            out << l.join(QLatin1Char('|'));
        QCOMPARE(out, lines);
        QCOMPARE(got, message);
    }

    // The search button stays disabled while a fetch runs, even with no
    // picture waiting, so a second search cannot overlap the first.
    void searchButtonWaitsForTheFetch()
    {
        Tfrmpicinfoqy w;
        // Stopped so that only the tmr1Timer calls below update the button.
        w.tmr1->stop();
        QCOMPARE(w.windowTitle(), QStringLiteral("图像查询"));
        QCOMPARE(w.dtp2->time(), QTime(0, 0));
        w.dtp1->setDate(QDate(2026, 1, 1));
        w.dtp3->setDate(QDate(2026, 3, 1));
        prompts_->shown.clear();
        w.btn1Click();
        // From January to March is far over 31 days, so only the period message is shown, no fetch
        // starts and the button stays enabled.
        QCOMPARE(prompts_->texts(), QStringList{"抱歉！最多可查询一个月数据！"});
        QVERIFY(w.btn1->isEnabled());

        w.dtp1->setDate(QDate(2026, 2, 20));
        g::QueryUrl = QStringLiteral("http://127.0.0.1:9/dbserver/QueryServer"); // nothing listens there
        w.btn1Click();
        QVERIFY(w.isFetching());
        QVERIFY(!w.btn1->isEnabled());
        QCOMPARE(w.btn1->text(), QStringLiteral("请等待"));
        // A tick during the fetch keeps the button disabled, though no picture is waiting.
        w.tmr1Timer();
        QVERIFY(!w.btn1->isEnabled());
        // The fetch fails at that address; the next tick enables the button again and restores its
        // label.
        QTRY_VERIFY_WITH_TIMEOUT(!w.isFetching(), 20000);
        w.tmr1Timer();
        QVERIFY(w.btn1->isEnabled());
        QCOMPARE(w.btn1->text(), QStringLiteral("检索"));
    }
};

int main(int argc, char **argv)
{
    // Called before QApplication is built, because the web engine takes custom schemes only before
    // that point.
    RegisterPageSchemes();
    QApplication app(argc, argv);
    TstPictures t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_pictures.moc"
