// The vehicle list's export and column chooser as the main window runs
// them: the dialogs answered, the file and the saved layout checked.

#include "common/config.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/vehiclestore.h"
#include "widgets/alertwindow.h"
#include "monitor/frmdcdlg.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"
#include "monitor/frmsetcol.h"
#include "monitor/grouptreemodel.h"
#include "widgets/qmzautodropcombobox.h"
#include "monitor/vehiclelist.h"
#include "support/columnfit.h"
#include "support/commandfixture.h"
#include "support/fakeservices.h"
#include "support/programfolder.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QHeaderView>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

class TstFrmmainList : public QObject {
    Q_OBJECT
    std::shared_ptr<FakePrompts> prompts_;
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Tfrmmain> w_;

    // Answers the next modal dialog of type D once it is open.
    template <class D>
    void answer(const std::function<void(D *)> &act)
    {
        QTimer::singleShot(0, this, [act] {
            auto *d = qobject_cast<D *>(QApplication::activeModalWidget());
            QVERIFY(d);
            act(d);
        });
    }
    void addRow(const QString &plate, const QString &state)
    {
        VehicleStore *s = w_->Store;
        RGps *r = s->Row(s->AppendRow(QStringLiteral("T") + plate));
        r->PlateNo = plate;
        r->OnlineState = state;
        r->CompanyName = QStringLiteral("甲公司");
        r->LastUpdate = svc::now();
    }
    QByteArray read(const QString &name) const
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init()
    {
        prompts_ = std::make_shared<FakePrompts>();
        dir_ = FreshProgramFolder(prompts_);
        QVERIFY(dir_);
        svc::setClock(clock_);
        w_ = std::make_unique<Tfrmmain>();
        // A user who may run every command.
        w_->ApplyRightCodes(cmdtest::everyCommandCode());
        addRow(QStringLiteral("粤B1"), QStringLiteral("在线"));
        addRow(QStringLiteral("粤B2"), QStringLiteral("离线"));
        addRow(QStringLiteral("粤B3"), QStringLiteral("无效"));
        // Three columns shown, so that the lines are short.
        QHeaderView *h = w_->gpslistview->header();
        for (int c = 0; c < h->count(); ++c)
            h->setSectionHidden(c, c != 0 && c != 2 && c != 6);
    }
    void cleanup() { w_.reset(); }

    void exportKinds_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("rows");
        QTest::newRow("online") << 0 << "\"粤B1\",\"在线\",\"甲公司\",\r\n";
        QTest::newRow("offline") << 1 << "\"粤B2\",\"离线\",\"甲公司\",\r\n";
        QTest::newRow("all") << 2
                             << "\"粤B1\",\"在线\",\"甲公司\",\r\n\"粤B2\",\"离线\",\"甲公司\",\r\n"
                                "\"粤B3\",\"无效\",\"甲公司\",\r\n";
    }
    void exportKinds()
    {
        QFETCH(int, which);
        QFETCH(QString, rows);
        const QString base = dir_->filePath(QStringLiteral("list"));
        prompts_->fileNames << base;
        answer<Tfrmdcdlg>([which](Tfrmdcdlg *d) {
            d->setChoice(which);
            d->accept();
        });
        w_->updateitem138Click();
        // ".csv" appended; GBK with CR LF; the completion message.
        QCOMPARE(read(base + QStringLiteral(".csv")),
                 gbk::encode(QStringLiteral("\"车牌\",\"状态\",\"公司\",\r\n") + rows));
        QCOMPARE(prompts_->texts().last(), QStringLiteral("导出完成"));
        // The dialog keeps the choice; "No" to overwriting keeps the file.
        const QByteArray before = read(base + QStringLiteral(".csv"));
        w_->Store->Row(0)->OnlineState = QStringLiteral("离线");
        prompts_->fileNames << base + QStringLiteral(".csv");
        prompts_->answers.push_back(svc::Answer::No);
        answer<Tfrmdcdlg>([which](Tfrmdcdlg *d) {
            QCOMPARE(d->choice(), which);
            d->accept();
        });
        w_->updateitem138Click();
        QCOMPARE(prompts_->texts().last(), QStringLiteral("文件已经存在，确认覆盖吗？"));
        QCOMPARE(read(base + QStringLiteral(".csv")), before);
    }

    void exportCancelled()
    {
        const QString name = dir_->filePath(QStringLiteral("x.csv"));
        prompts_->fileNames << name;
        answer<Tfrmdcdlg>([](Tfrmdcdlg *d) { d->reject(); });
        w_->updateitem138Click();
        QVERIFY(!QFile::exists(name));
        QCOMPARE(prompts_->fileNames.size(), 1); // no save dialog asked
    }

    void columnChooser()
    {
        QHeaderView *h = w_->gpslistview->header();
        // Unticking "车牌" and "状态", ticking "里程": the plate stays.
        answer<Tfrmsetcol>([](Tfrmsetcol *d) {
            QCOMPARE(d->chklst1->count(), 27);
            QCOMPARE(d->chklst1->item(0)->text(), QStringLiteral("车牌"));
            QCOMPARE(d->chklst1->item(2)->checkState(), Qt::Checked);
            QCOMPARE(d->chklst1->item(12)->checkState(), Qt::Unchecked);
            d->chklst1->item(0)->setCheckState(Qt::Unchecked);
            d->chklst1->item(2)->setCheckState(Qt::Unchecked);
            d->chklst1->item(12)->setCheckState(Qt::Checked);
            d->accept();
        });
        w_->updateitem142Click();
        QVERIFY(!h->isSectionHidden(0));
        QVERIFY(h->isSectionHidden(2));
        QVERIFY(!h->isSectionHidden(12));
        const QString flags = QStringLiteral("1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
        QCOMPARE(w_->ReadConfig(QStringLiteral("HeaderColumns")), flags);
        // Cancelled: nothing changes.
        answer<Tfrmsetcol>([](Tfrmsetcol *d) {
            d->chklst1->item(6)->setCheckState(Qt::Unchecked);
            d->reject();
        });
        w_->updateitem142Click();
        QVERIFY(!h->isSectionHidden(6));
        QCOMPARE(w_->ReadConfig(QStringLiteral("HeaderColumns")), flags);
    }

    // A column hidden in the saved layout, at a width too narrow for its
    // texts, opens wide enough for them when it is shown again.
    void shownColumnOpensWide()
    {
        w_.reset();
        QString flags = QStringLiteral("1,").repeated(27);
        flags.replace(2 * 12, 1, QLatin1Char('0'));
        ::WriteConfig(QStringLiteral("HeaderColumns"), flags);
        ::WriteConfig(QStringLiteral("gpsgridwidth"), QStringLiteral("50,").repeated(27));
        w_ = std::make_unique<Tfrmmain>();
        QHeaderView *h = w_->gpslistview->header();
        QVERIFY(h->isSectionHidden(12));
        answer<Tfrmsetcol>([](Tfrmsetcol *d) {
            d->chklst1->item(12)->setCheckState(Qt::Checked);
            d->accept();
        });
        w_->updateitem142Click();
        QVERIFY(!h->isSectionHidden(12));
        const QString cut = ColumnCuts(w_->gpslistview, 12, QStringLiteral("123456.7"));
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
    }

    void chooserSelectAll()
    {
        // "全选" ticked and unticked again leaves every line unticked, also
        // those ticked before; "取消" changes nothing.
        QHeaderView *h = w_->gpslistview->header();
        answer<Tfrmsetcol>([](Tfrmsetcol *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("设置"));
            QVERIFY(!d->chk1->isChecked());
            QCOMPARE(d->chk1->text(), QStringLiteral("全选"));
            QCOMPARE(d->chklst1->item(0)->checkState(), Qt::Checked);
            d->chk1->click();
            for (int i = 0; i < d->chklst1->count(); ++i)
                QCOMPARE(d->chklst1->item(i)->checkState(), Qt::Checked);
            d->chk1->click();
            for (int i = 0; i < d->chklst1->count(); ++i)
                QCOMPARE(d->chklst1->item(i)->checkState(), Qt::Unchecked);
            d->btn2->click();
        });
        w_->updateitem142Click();
        QVERIFY(!h->isSectionHidden(2));
        // "确定" after "全选": every column shown.
        answer<Tfrmsetcol>([](Tfrmsetcol *d) {
            d->chk1->click();
            d->btn1->click();
        });
        w_->updateitem142Click();
        for (int c = 0; c < h->count(); ++c)
            QVERIFY(!h->isSectionHidden(c));
    }

    // "更新全部信息" empties the quick-search box before the answer refills it,
    // so a reload neither doubles the vehicles nor keeps those that are gone.
    void reloadEmptiesQuickSearch()
    {
        w_->carksq->AddFullItem(QStringLiteral("粤B1"));
        w_->carksq->AddFullItem(QStringLiteral("粤B2"));
        w_->Session->updateitem2Click();
        QCOMPARE(w_->carksq->FullItemCount(), 0);
        QCOMPARE(w_->carksq->count(), 0);
    }

    // Each text is one plain line of the log, whatever characters it holds.
    void operatorLogPlainLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ampersand") << "车辆：粤B1;A & B";
        QTest::newRow("quotes") << "\"引号\" 'x'";
        QTest::newRow("greater") << "速度 > 80";
        QTest::newRow("markup") << "<b>粗体</b> <a href=\"http://x\">x</a>";
        QTest::newRow("line break tag") << "一<br>二";
    }
    void operatorLogPlainLines()
    {
        QFETCH(QString, text);
        w_->mmoinfo->clear();
        w_->AddInfoMessage(QStringLiteral("提示"), QStringLiteral("first"));
        w_->AddInfoMessage(QStringLiteral("提示"), text);
        QCOMPARE(w_->mmoinfo->toPlainText(), QStringLiteral("first\n") + text);
        QCOMPARE(w_->mmoinfo->document()->blockCount(), 2);
    }

    // The log holds at most 1000 lines: the 1001st empties it first.
    void operatorLogLimit()
    {
        w_->mmoinfo->clear();
        for (int i = 1; i <= 1000; ++i)
            w_->AppendLog(QString::number(i));
        QCOMPARE(w_->mmoinfo->document()->blockCount(), 1000);
        QVERIFY(w_->mmoinfo->toPlainText().endsWith(QStringLiteral("\n1000")));
        w_->AppendLog(QStringLiteral("1001"));
        QCOMPARE(w_->mmoinfo->toPlainText(), QStringLiteral("1001"));
    }

    // The log's page opened after lines came in while another page was
    // shown (and the window changed its size) shows the newest line at its
    // foot; a place the operator
    // scrolled to stays while lines come in, and Ctrl+End goes back to the
    // end, which new lines then keep in sight.
    void operatorLogFollowsItsEnd()
    {
        w_->resize(900, 700);
        w_->show();
        QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
        QTabWidget *pages = w_->bsSkinPageControl2;
        const int logPage = pages->indexOf(w_->bsSkinTabSheet6);
        QVERIFY(logPage > 0);
        QTextBrowser *log = w_->mmoinfo;
        QScrollBar *bar = log->verticalScrollBar();
        const auto lastLineShown = [log] {
            const QPoint foot(4, log->viewport()->height() - 4);
            return log->cursorForPosition(foot).block().text();
        };
        pages->setCurrentIndex(logPage);
        int n = 0;
        for (; n < 60; ++n)
            w_->AppendLog(QStringLiteral("第 %1 行").arg(n));
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());

        // Meanwhile another page is shown and the window is made smaller:
        // the hidden log keeps the size it was last shown at.
        pages->setCurrentIndex(0);
        w_->resize(700, 560);
        QTRY_COMPARE(w_->size(), QSize(700, 560));
        for (int batch = 0; batch < 5; ++batch) {
            for (int i = 0; i < 80; ++i, ++n)
                w_->AppendLog(QStringLiteral("第 %1 行").arg(n));
            QTest::qWait(20); // minutes of lines, coming in over time
        }
        pages->setCurrentIndex(logPage);
        QTRY_COMPARE(lastLineShown(), QStringLiteral("第 %1 行").arg(n - 1));
        QCOMPARE(bar->value(), bar->maximum());

        // Scrolled up by the operator: the place stays, shown or hidden.
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        const int place = bar->value();
        QVERIFY(place < bar->maximum());
        for (int i = 0; i < 10; ++i, ++n)
            w_->AppendLog(QStringLiteral("第 %1 行").arg(n));
        pages->setCurrentIndex(0);
        w_->AppendLog(QStringLiteral("第 %1 行").arg(n++));
        pages->setCurrentIndex(logPage);
        QTest::qWait(20);
        QCOMPARE(bar->value(), place);

        log->setFocus();
        QTest::keyClick(log, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(bar->value(), bar->maximum());
        w_->AppendLog(QStringLiteral("第 %1 行").arg(n++));
        QTRY_COMPARE(lastLineShown(), QStringLiteral("第 %1 行").arg(n - 1));
        QCOMPARE(bar->value(), bar->maximum());
    }

    // A text of several lines (the duty-check answer) shows its lines in
    // the pop-up and one line in the log, as plain text either way.
    void popupLinesLogOneLine()
    {
        QCOMPARE(w_->CheckBox1->text(), QStringLiteral("弹出提示框"));
        w_->CheckBox1->setChecked(true);
        w_->mmoinfo->clear();
        const QString text = QStringLiteral("查岗应答信息：应答时间：12:00\n用户：u1\n单位：一队\n内容：a<b");
        w_->AddInfoMessage(QStringLiteral("提示"), text);
        QVERIFY(w_->AdvAlertWindow1->messageText().endsWith(QLatin1Char(' ') + text));
        QVERIFY(w_->AdvAlertWindow1->findChild<QLabel *>()->text().endsWith(text));
        QCOMPARE(w_->mmoinfo->toPlainText(), QStringLiteral("查岗应答信息：应答时间：12:00 用户：u1 单位：一队 内容：a<b"));
        QCOMPARE(w_->mmoinfo->document()->blockCount(), 1);
        w_->AdvAlertWindow1->hide();
        w_->CheckBox1->setChecked(false);
    }

    // A text with no blank to break at (a command answer) is broken inside
    // its words: every line fits the pop-up's width, and the pop-up is tall
    // enough for all of them.
    void popupWrapsLongWords()
    {
        w_->CheckBox1->setChecked(true);
        const QString answer = QStringLiteral("13900000020,0001=30;0028=10;0029=11;0030=12;0031=13;0032=14;"
                                              "0033=15;0034=16;0035=17;0036=18;0037=19;0038=20;0039=21;0040=22;"
                                              "0041=23;0042=24;0043=25;0044=26");
        w_->AddInfoMessage(QStringLiteral("提示"), answer);
        QLabel *label = w_->AdvAlertWindow1->findChild<QLabel *>();
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.join(QString()).remove(QLatin1Char(' ')).right(answer.size()), answer);
        const QFontMetrics fm(label->font());
        for (const QString &l : lines)
            QVERIFY2(fm.horizontalAdvance(l) <= label->contentsRect().width(),
                     qPrintable(QStringLiteral("%1 px > %2: %3").arg(fm.horizontalAdvance(l)).arg(label->contentsRect().width()).arg(l)));
        QVERIFY(int(lines.size()) * fm.lineSpacing() <= label->contentsRect().height());
        w_->AdvAlertWindow1->hide();
        w_->CheckBox1->setChecked(false);
    }

    // A switch of user takes the last user's pop-up away (hidden or freed);
    // the next message shows in a pop-up again.
    void popupAfterSwitchOfUser()
    {
        w_->show();
        w_->CheckBox1->setChecked(true);
        w_->AddInfoMessage(QStringLiteral("提示"), QStringLiteral("甲"));
        QPointer<QWidget> first(static_cast<QWidget *>(w_->AdvAlertWindow1));
        QVERIFY(first && first->isVisible());
        w_->Session->sptbxtm22Click();
        QTRY_VERIFY(first.isNull() || !first->isVisible());
        w_->AddInfoMessage(QStringLiteral("提示"), QStringLiteral("乙"));
        QVERIFY(w_->AdvAlertWindow1 && w_->AdvAlertWindow1->isVisible());
        QVERIFY(w_->AdvAlertWindow1->messageText().endsWith(QStringLiteral(" 乙")));
        w_->CheckBox1->setChecked(false);
    }

    // The commands for ticked vehicles reach every ticked vehicle node once,
    // in tree order, also one whose vehicle has no row in the list.
    void tickedVehicleNodesAreTargets()
    {
        VehicleStore *s = w_->Store;
        TGroupNodeRecord company;
        company.IsGroup = 1;
        company.NodeId = QStringLiteral("7");
        company.NodeText = QStringLiteral("甲公司");
        TGroupNode *c = s->AddNode(nullptr, company);
        s->RegisterCompany(company.NodeId, c);
        auto vehicle = [&](const QString &id, const QString &plate, const QString &tid, int cameras) {
            TGroupNodeRecord rec;
            rec.NodeId = id;
            rec.NodeText = plate;
            rec.TerminalId = tid;
            rec.CameraCount = cameras;
            TGroupNode *n = s->AddNode(c, rec);
            s->RegisterVehicle(id, n);
            w_->VehicleList->treeModel()->setChecked(n, true);
        };
        vehicle(QStringLiteral("71"), QStringLiteral("粤B1"), QStringLiteral("T粤B1"), 0);
        vehicle(QStringLiteral("79"), QStringLiteral("粤B9"), QStringLiteral("T999"), 2);
        const QList<RGps *> targets = w_->tickedVehicles();
        QCOMPARE(targets.size(), 2);
        QCOMPARE(targets[0], s->Row(0));
        QCOMPARE(targets[1]->TerminalId, QStringLiteral("T999"));
        QCOMPARE(targets[1]->PlateNo, QStringLiteral("粤B9"));
        QCOMPARE(targets[1]->CameraCount, 2);

        QStringList lines;
        QStringList log;
        QObject context;
        w_->commandSink = [&](const QString &line) {
            lines << line;
            return true;
        };
        connect(w_.get(), &Tfrmmain::commandMessage, &context,
                [&](const QString &, const QString &text) { log << text; });
        w_->Commands->Run(QStringLiteral("sptbxtm56Click"));
        QCOMPARE(lines, (QStringList{"CS_RESETCARSTATE T粤B1", "CS_RESETCARSTATE T999"}));
        QCOMPARE(log, (QStringList{"车辆:粤B1,重启命令发送成功", "车辆:粤B9,重启命令发送成功"}));
        w_->commandSink = nullptr;
    }

    void treeDoubleClick()
    {
        QStringList opened;
        w_->OpenCompanyInfo = [&](const QString &id) { opened << QStringLiteral("company ") + id; };
        w_->OpenVehicleInfo = [&](const QString &id) { opened << QStringLiteral("vehicle ") + id; };
        w_->UpdateCompanyNode(QStringLiteral("7"), QStringLiteral("0"), QStringLiteral("甲公司"));
        w_->UpdateCarNode(QStringLiteral("70"), QStringLiteral("7"), QStringLiteral("粤B1"), QStringLiteral("T粤B1"),
                          QStringLiteral("T粤B1"), QStringLiteral("甲公司"), QString(), QStringLiteral("0"), 0);
        QTreeView *tree = w_->groupcarlist;
        const QModelIndex company = tree->model()->index(0, 0);
        const QModelIndex vehicle = tree->model()->index(0, 0, company);
        for (const QModelIndex &i : {company, vehicle}) {
            tree->setCurrentIndex(i);
            Q_EMIT tree->doubleClicked(i);
        }
        QCOMPARE(opened, (QStringList{"company 7", "vehicle 70"}));
    }
};

QTEST_MAIN(TstFrmmainList)
#include "tst_frmmain_list.moc"
