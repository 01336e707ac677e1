// The duty check's lines, the online users of "Q009", the asking dialog and
// the answer window, and the text box that shows plain text with links that
// open only for http, https and mailto.

#include "common/des.h"
#include "common/globals.h"
#include "monitor/pictures/frmcheckstation.h"
#include "widgets/richediturl.h"
#include "support/columnfit.h"
#include "support/fakeservices.h"
#include "support/programfolder.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QtTest>

// Exercises the duty check without a server. The checking dialog TfrmCheckStation and the answer
// window TfrmCheckStationRes each take a send function, so the tests collect the command lines
// they would send. initTestCase must run first: it prepares a fresh program folder with the fake
// prompts and installs the fake shell whose opened list the link tests read. The pure builders
// CheckLine, AnswerLine and ReadUsers are checked row by row. The dialogs are then driven through
// btn1Click, and TRichEditUrl is checked through FindLinks and OpenableUrl and through real mouse
// clicks on a shown box.
class TstDuty : public QObject {
    Q_OBJECT
    std::shared_ptr<FakePrompts> prompts_ = std::make_shared<FakePrompts>();
    // Installed with svc::setShell in initTestCase, so each link a TRichEditUrl opens is recorded
    // in its opened list; the click tests clear that list before clicking.
    std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
    // Kept for the whole run, because a QTemporaryDir deletes its folder when it is destroyed.
    std::unique_ptr<QTemporaryDir> dir_;

private Q_SLOTS:
    void initTestCase()
    {
        // The fake prompts are handed over here; the later checks of prompts_->texts() rely on
        // this.
        dir_ = FreshProgramFolder(prompts_);
        QVERIFY(dir_);
        // Set once for every test, so link clicks in any later test are recorded by shell_.
        svc::setShell(shell_);
    }

    // Each row that puts a comma, CR/LF, tab or blank into the user or the account expects an
    // empty result, meaning nothing is sent; only the plain row expects a command.
    void checkLine_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("sent");
        QTest::newRow("plain") << "admin" << "u1" << true;
        QTest::newRow("comma in the account") << "admin" << "u1,x" << false;
        QTest::newRow("line break in the account") << "admin" << "u1\r\nCS_X y" << false;
        QTest::newRow("comma in the user") << "ad,min" << "u1" << false;
        QTest::newRow("line feed in the user") << "ad\nmin" << "u1" << false;
        // The server reads the command name up to the first blank.
        QTest::newRow("blank in the account") << "admin" << "u 1" << false;
        QTest::newRow("blank in the user") << "ad min" << "u1" << false;
        QTest::newRow("tab in the account") << "admin" << "u1\t" << false;
    }
    void checkLine()
    {
        QFETCH(QString, user);
        QFETCH(QString, account);
        QFETCH(bool, sent);
        // The question itself holds a comma and CR/LF and is still accepted, because it goes out
        // through EncryptHex, while the user and the account go in raw.
        const QString q = QStringLiteral("请上报, 值班人员\r\n姓名");
        const QString line = dutycheck::CheckLine(user, account, q, QStringLiteral("一队"));
        if (!sent) {
            QVERIFY(line.isEmpty());
            return;
        }
        // The expected layout is the command name, one blank, then four comma-separated fields:
        // user, account, encrypted question, encrypted unit.
        QCOMPARE(line, "CS_CHECKSTATION " + user + "," + account + "," + EncryptHex(q) + "," + EncryptHex(QStringLiteral("一队")));
        // Exactly three commas shows that the encrypted fields add no separators of their own.
        QCOMPARE(line.count(QLatin1Char(',')), 3);
    }

    void answerLine()
    {
        // The answer is trimmed before it is encrypted, so two leading blanks and one trailing
        // blank are dropped; an answer of only blanks is sent as the encryption of an empty
        // string, and the check id stays in front.
        QCOMPARE(dutycheck::AnswerLine(17, QStringLiteral("  在岗 ")), "CS_CHECKSTATIONRES 17," + EncryptHex(QStringLiteral("在岗")));
        QCOMPARE(dutycheck::AnswerLine(3, QStringLiteral("   ")), "CS_CHECKSTATIONRES 3," + EncryptHex(QString()));
    }

    void users()
    {
        // The item tag is matched case-sensitively: the <Item> entry is skipped, leaving two
        // users, and an entry without xm or dw gets an empty name or unit.
        const auto u = dutycheck::ReadUsers(QStringLiteral(
            "<root><OnlineUser><item><un>u1</un><xm>张三</xm><dw>一队</dw></item><Item><un>x</un></Item>"
            "<item><un>u2</un></item></OnlineUser></root>"));
        QCOMPARE(u.size(), 2);
        QCOMPARE(u.at(0).name, QStringLiteral("张三"));
        QCOMPARE(u.at(1).account, QStringLiteral("u2"));
        QVERIFY(u.at(1).unit.isEmpty());
        // A document whose list is not OnlineUser under root yields no users, and so does an empty
        // string.
        QVERIFY(dutycheck::ReadUsers(QStringLiteral("<Root><users><item><un>u</un></item></users></Root>")).isEmpty());
        QVERIFY(dutycheck::ReadUsers(QString()).isEmpty());
    }

    void tickedUsersGetOneLineEach()
    {
        // The logged-in user becomes the first field of each check line.
        g::LoginUser = QStringLiteral("admin");
        g::QueryUrl = QStringLiteral("http://127.0.0.1:9/dbserver/QueryServer");
        QStringList sent;
        // The callback records each line and reports success; the dialog calls it once for each
        // ticked user it can address.
        TfrmCheckStation d([&](const QString &l) {
            sent << l;
            return true;
        });
        QCOMPARE(d.mmo1->toPlainText(), QStringLiteral("请上报值班人员姓名以及电话"));
        // Of the four users, the third has a comma and the fourth a blank in the account, which
        // CheckLine refuses.
        d.AddUsers({{"u1", "张三", "一队"}, {"u2", "李四", "二队"}, {"u,3", "王五", "三队"}, {"u 4", "赵六", "四队"}});
        d.lv1->topLevelItem(0)->setCheckState(0, Qt::Checked);
        d.lv1->topLevelItem(2)->setCheckState(0, Qt::Checked);
        d.lv1->topLevelItem(3)->setCheckState(0, Qt::Checked);
        // Three users are ticked but only u1 gets a line. The two refused accounts are named in
        // the last prompt, and the dialog still ends with result 1.
        d.btn1Click();
        const QString q = EncryptHex(QStringLiteral("请上报值班人员姓名以及电话"));
        QCOMPARE(sent, QStringList{"CS_CHECKSTATION admin,u1," + q + "," + EncryptHex(QStringLiteral("一队"))});
        QVERIFY(prompts_->texts().last().endsWith(QStringLiteral("未向其查岗：u,3、u 4")));
        QCOMPARE(d.result(), 1);
        sent.clear();
        // A dialog that has users but none ticked sends nothing.
        TfrmCheckStation none([&](const QString &l) {
            sent << l;
            return true;
        });
        none.AddUsers({{"u1", "张三", "一队"}});
        none.btn1Click();
        QVERIFY(sent.isEmpty());
    }

    // Tab in the question moves on; the question keeps no tab.
    void questionTabMovesOn()
    {
        g::QueryUrl = QStringLiteral("http://127.0.0.1:9/dbserver/QueryServer"); // nothing listens there
        TfrmCheckStation d([](const QString &) { return true; });
        // The dialog must be shown, exposed and active before focus can reach mmo1; QTRY_VERIFY
        // waits until the window system hands focus over.
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.activateWindow();
        d.mmo1->setFocus();
        QTRY_VERIFY(d.mmo1->hasFocus());
        QTest::keyClick(d.mmo1, Qt::Key_Tab);
        // The default question is unchanged after the key press, so no tab character was inserted.
        QCOMPARE(d.mmo1->toPlainText(), QStringLiteral("请上报值班人员姓名以及电话"));
        QVERIFY(!d.mmo1->hasFocus());
    }

    // An account and a name longer than their columns show whole beside
    // the tick box.
    void longAccountsShowWhole()
    {
        TfrmCheckStation d([](const QString &) { return true; });
        // The second user's account and name are much longer than the first's, so the column
        // widths must follow the content.
        d.AddUsers({{"u1", "张三", "一队"}, {"dispatcher_night_0001", "欧阳诸葛明远", "调度中心"}});
        for (int column : {0, 1}) {
            QTreeWidgetItem *item = d.lv1->topLevelItem(1);
            const QModelIndex at = d.lv1->model()->index(1, column);
            // ColumnCuts describes any text cut off in that cell; an empty result means the text
            // fits, in column 0 beside the tick box and in column 1.
            const QString cut = ColumnCuts(d.lv1, column, item->text(column), at);
            QVERIFY2(cut.isEmpty(), qPrintable(cut));
        }
    }

    void answerWindowKeepsTheNewestCheck()
    {
        QStringList sent;
        TfrmCheckStationRes w([&](const QString &l) {
            sent << l;
            return true;
        });
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        // A second check arrives before the first is answered. The window switches to check 6 and
        // its asker, shows the question verbatim with its markup and link as plain text, and
        // clears the answer already typed.
        w.ShowCheck(5, QStringLiteral("admin"), QStringLiteral("第一次"));
        w.edt2->setPlainText(QStringLiteral("在"));
        w.ShowCheck(6, QStringLiteral("boss"), QStringLiteral("<b>第二次</b> http://example.com/a"));
        QCOMPARE(w.SpinEdit1->text(), QStringLiteral("boss"));
        QCOMPARE(w.edt1->toPlainText(), QStringLiteral("<b>第二次</b> http://example.com/a"));
        QVERIFY(w.edt2->toPlainText().isEmpty());
        w.edt2->setPlainText(QStringLiteral(" 在岗 "));
        // The answer is sent for check 6, not 5, trimmed, and the window hides afterwards.
        w.btn1Click();
        QCOMPARE(sent, QStringList{"CS_CHECKSTATIONRES 6," + EncryptHex(QStringLiteral("在岗"))});
        QVERIFY(!w.isVisible());
    }

    void links_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");
        QTest::newRow("http and https") << "见 http://a.cn/x?y=1, 和 https://b.cn。" << QStringList{"http://a.cn/x?y=1", "https://b.cn"};
        QTest::newRow("www and mailto") << "www.c.cn 或 mailto:duty@c.cn" << QStringList{"http://www.c.cn", "mailto:duty@c.cn"};
        // FindLinks reports no span for these schemes, so no address comes out.
        QTest::newRow("other schemes are text") << "javascript:alert(1) file:///etc/passwd ftp://x.cn" << QStringList{};
        QTest::newRow("no host") << "http:// x" << QStringList{};
    }
    void links()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QStringList got;
        // FindLinks yields start and length pairs into text; OpenableUrl turns each span into the
        // address that is opened.
        for (const auto &l : TRichEditUrl::FindLinks(text))
            got << TRichEditUrl::OpenableUrl(text.mid(l.first, l.second));
        QCOMPARE(got, links);
    }

    void clickOpensTheLink()
    {
        TRichEditUrl box;
        box.setReadOnly(true);
        box.resize(400, 100);
        box.setPlainText(QStringLiteral("电话 123 网站 https://example.com/duty 谢谢"));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Cleared after the box is shown, so only this test's clicks count.
        shell_->opened.clear();
        QTextCursor c(box.document());
        // The click point is the centre of the caret rectangle at the first character of
        // "example", which lies inside the link.
        c.setPosition(int(box.toPlainText().indexOf(QStringLiteral("example"))));
        const QPoint onLink = box.cursorRect(c).center();
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, onLink);
        QCOMPARE(shell_->opened, QStringList{"https://example.com/duty"});
        // Position 1 lies in the plain words before the link, so this click must open nothing
        // more.
        c.setPosition(1);
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, box.cursorRect(c).center());
        QCOMPARE(shell_->opened.size(), 1);
        // Typed text becomes a link too; markup stays text.
        QVERIFY(!box.acceptRichText());
        // linkAt takes a character position in the text and returns the address of the link there.
        QCOMPARE(box.linkAt(int(box.toPlainText().indexOf(QStringLiteral("duty")))), QStringLiteral("https://example.com/duty"));
    }

    // Only a press on the link's own characters opens it: the room right of
    // a line that ends with a link, and the empty area below the text, open
    // nothing.
    void clickBesideTheLink_data()
    {
        QTest::addColumn<int>("dx");      // from the end of the link's line
        QTest::addColumn<int>("dy");      // from the middle of that line
        QTest::addColumn<bool>("opens");
        // Three pixels left of the line's end lands on the link's last character, the only row
        // that opens.
        QTest::newRow("on the last character") << -3 << 0 << true;
        QTest::newRow("right of the end") << 20 << 0 << false;
        QTest::newRow("far right of the end") << 150 << 0 << false;
        QTest::newRow("below the text") << -20 << 40 << false;
        QTest::newRow("below, right of the end") << 20 << 40 << false;
    }
    void clickBesideTheLink()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(bool, opens);
        TRichEditUrl box;
        box.setReadOnly(true);
        box.resize(400, 160);
        box.setPlainText(QStringLiteral("网站 https://example.com/duty"));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        shell_->opened.clear();
        QTextCursor c(box.document());
        c.movePosition(QTextCursor::End);
        // The caret rectangle at the end of the document marks the right edge of the link on its
        // line; dx and dy are measured from its centre.
        const QPoint end = box.cursorRect(c).center();
        QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, end + QPoint(dx, dy));
        QCOMPARE(shell_->opened, opens ? QStringList{"https://example.com/duty"} : QStringList{});
        // The pointer shows the hand only over the link.
        QTest::mouseMove(box.viewport(), end + QPoint(dx, dy));
        QCOMPARE(box.viewport()->cursor().shape(), opens ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
};

QTEST_MAIN(TstDuty)
#include "tst_duty.moc"
