// The vehicle list's export and column chooser as the main window runs
// them: the dialogs answered, the file and the saved layout checked.

#include "common/config.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/vehiclestore.h"
#include "monitor/frmdcdlg.h"
#include "monitor/frmmain.h"
#include "monitor/frmsetcol.h"
#include "support/fakeservices.h"
#include "support/programfolder.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

// Drives the main window Tfrmmain through its export and column chooser commands. Each test gets a
// new program folder, a fake clock and fake prompts from init, and cleanup drops the window.
class TstFrmmainList : public QObject {
    Q_OBJECT
    std::shared_ptr<FakePrompts> prompts_;
    // Created once for the object and installed again by every init, so rows added there take
    // their LastUpdate from this clock.
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
    // Owns the program folder that FreshProgramFolder prepares; a null result fails init.
    std::unique_ptr<QTemporaryDir> dir_;
    // Built in init only after the clock is installed, and destroyed in cleanup, so no window
    // outlives its test row.
    std::unique_ptr<Tfrmmain> w_;

    // Answers the next modal dialog of type D once it is open.
    template <class D>
    void answer(const std::function<void(D *)> &act)
    {
        // A zero-delay timer fires only once control is back in an event loop, here the loop the
        // opened dialog runs in, so answer is called before the command that opens the dialog. If
        // the active modal widget is not a D, QVERIFY records the failure and act is skipped.
        QTimer::singleShot(0, this, [act] {
            auto *d = qobject_cast<D *>(QApplication::activeModalWidget());
            QVERIFY(d);
            act(d);
        });
    }
    // Each row gets terminal id "T" plus the plate, the same company and the fake clock's now, so
    // only the state given here tells the rows apart.
    void addRow(const QString &plate, const QString &state)
    {
        VehicleStore *s = w_->Store;
        RGps *r = s->Row(s->AppendRow(QStringLiteral("T") + plate));
        r->PlateNo = plate;
        r->OnlineState = state;
        r->CompanyName = QStringLiteral("甲公司");
        r->LastUpdate = svc::now();
    }
    // A file that cannot be opened reads as empty bytes, so a missing export shows up as a failed
    // comparison instead of an error.
    QByteArray read(const QString &name) const
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    // Runs before every test function and every data row. The prompts exist before the folder is
    // made because FreshProgramFolder takes them, and the clock is set before the window is built.
    void init()
    {
        prompts_ = std::make_shared<FakePrompts>();
        dir_ = FreshProgramFolder(prompts_);
        QVERIFY(dir_);
        svc::setClock(clock_);
        w_ = std::make_unique<Tfrmmain>();
        addRow(QStringLiteral("粤B1"), QStringLiteral("在线"));
        addRow(QStringLiteral("粤B2"), QStringLiteral("离线"));
        addRow(QStringLiteral("粤B3"), QStringLiteral("无效"));
        // Three columns shown, so that the lines are short.
        QHeaderView *h = w_->gpslistview->header();
        // Leaves columns 0, 2 and 6 shown; their captions "车牌", "状态" and "公司" form the header line
        // every export below expects.
        for (int c = 0; c < h->count(); ++c)
            h->setSectionHidden(c, c != 0 && c != 2 && c != 6);
    }
    void cleanup() { w_.reset(); }

    // which is the choice set in the export dialog; rows is the expected body after the caption
    // line: one quoted field per shown column, each followed by a comma, each line ended by CR LF.
    // The invalid row 粤B3 appears only under the third choice.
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
    // Exports twice: the first run writes the file, the second reopens the dialog to read the kept
    // choice and then declines the overwrite.
    void exportKinds()
    {
        QFETCH(int, which);
        QFETCH(QString, rows);
        // Named without extension, so the check below shows the export adding ".csv".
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
        // A changed state would alter the file if it were rewritten, so an unchanged file shows
        // that the "No" answer stopped the write.
        w_->Store->Row(0)->OnlineState = QStringLiteral("离线");
        // This time the save dialog returns the existing ".csv" name, which is what raises the
        // overwrite question.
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

    // Rejecting the choice dialog stops the export before the save dialog, so the queued file name
    // is left unread and nothing is written.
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
        // One flag per column in column order, each followed by a comma: 1 for columns 0, 6 and 12
        // and 0 for the rest. Column 0 is stored as shown even though its line was unticked.
        const QString flags = QStringLiteral("1,0,0,0,0,0,1,0,0,0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
        QCOMPARE(w_->ReadConfig(QStringLiteral("HeaderColumns")), flags);
        // Cancelled: nothing changes.
        answer<Tfrmsetcol>([](Tfrmsetcol *d) {
            d->chklst1->item(6)->setCheckState(Qt::Unchecked);
            d->reject();
        });
        w_->updateitem142Click();
        // Column 6 stays shown even though its line was unticked before the reject.
        QVERIFY(!h->isSectionHidden(6));
        QCOMPARE(w_->ReadConfig(QStringLiteral("HeaderColumns")), flags);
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
        // Column 2 was shown after init, so it still being shown proves the cancelled dialog's
        // unticking was dropped.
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

    // The window's open callbacks are replaced so that each one records the kind of node opened
    // and its id. The company node has id 7 under parent "0", and the vehicle node id 70 under
    // company 7.
    void treeDoubleClick()
    {
        QStringList opened;
        w_->OpenCompanyInfo = [&](const QString &id) { opened << QStringLiteral("company ") + id; };
        w_->OpenVehicleInfo = [&](const QString &id) { opened << QStringLiteral("vehicle ") + id; };
        w_->UpdateCompanyNode(QStringLiteral("7"), QStringLiteral("0"), QStringLiteral("甲公司"));
        w_->UpdateCarNode(QStringLiteral("70"), QStringLiteral("7"), QStringLiteral("粤B1"), QStringLiteral("T粤B1"),
                          QStringLiteral("T粤B1"), QStringLiteral("甲公司"), QString(), QStringLiteral("0"), 0);
        QTreeView *tree = w_->groupcarlist;
        // The company is the tree's first top-level row, and the vehicle is the first child under
        // it.
        const QModelIndex company = tree->model()->index(0, 0);
        const QModelIndex vehicle = tree->model()->index(0, 0, company);
        for (const QModelIndex &i : {company, vehicle}) {
            tree->setCurrentIndex(i);
            Q_EMIT tree->doubleClicked(i);
        }
        // One call per double click, in click order, each carrying the node id rather than the
        // plate or terminal id.
        QCOMPARE(opened, (QStringList{"company 7", "vehicle 70"}));
    }
};

// QTEST_MAIN makes the QApplication the widgets need and runs every private slot in turn, with
// init and cleanup around each.
QTEST_MAIN(TstFrmmainList)
#include "tst_frmmain_list.moc"
