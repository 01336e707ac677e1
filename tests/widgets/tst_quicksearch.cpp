// The quick-search combo box: narrowing by substring and by pinyin
// initials, the drop-down list that never takes the keyboard, picking an
// entry with its object, and the empty, blank and cleared cases.

#include "widgets/qmzautodropcombobox.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

namespace {

const QStringList kEntries = {
    u"交通局"_qs,
    u"建设局"_qs,
    u"京AB79,13800000000,T001"_qs,
    u"沪C1234,13900000001,T002"_qs,
    u"北京长途客运有限公司第一分公司"_qs,
};

QStringList itemsOf(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i));
    return out;
}

QStringList pick(std::initializer_list<int> rows)
{
    QStringList out;
    for (int r : rows)
        out.append(kEntries.at(r));
    return out;
}

// Types text into the line edit one key at a time; characters beyond Latin-1
// (what a Chinese input method delivers) go as key events carrying the text.
void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(w, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

} // namespace

class TestQuickSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void narrows_data();
    void narrows();
    void noKeystrokeLostThroughTheWindow();
    void pickWithKeysGivesTextAndObject();
    void pickWithMouseKeepsListThenEditNarrowsAgain();
    void enterAndEscape();
    void emptyAndBlankTextGiveEverything();
    void dropDownWidth();
    void clickElsewhereCloses();
    void clearItemsAndEmptyBox();
    void autoCompleteCompletesPrefix();

private:
    void typeIntoWindow(const QByteArray &ascii);

    QWidget *window_ = nullptr;
    TQMZAutoDropComboBox *box_ = nullptr;
    QLineEdit *other_ = nullptr;
};

void TestQuickSearch::init()
{
    window_ = new QWidget;
    auto *layout = new QVBoxLayout(window_);
    box_ = new TQMZAutoDropComboBox(window_);
    box_->setAutoComplete(false);
    box_->setMinimumWidth(120);
    other_ = new QLineEdit(window_);
    layout->addWidget(box_);
    layout->addWidget(other_);
    layout->addStretch();
    window_->resize(300, 200);
    for (int i = 0; i < kEntries.size(); ++i)
        box_->AddFullItem(kEntries.at(i), 100 + i);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    box_->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), box_);
}

void TestQuickSearch::cleanup()
{
    delete window_;
    window_ = nullptr;
}

// Keys through the window system path, the way a keyboard delivers them: a
// drop-down that grabbed the keyboard or took the focus would receive them.
void TestQuickSearch::typeIntoWindow(const QByteArray &ascii)
{
    for (char c : ascii)
        QTest::keyClick(window_->windowHandle(), c);
}

void TestQuickSearch::narrows_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("jt by initials") << u"jt"_qs << pick({0});
    QTest::newRow("JT by initials, case folded") << u"JT"_qs << pick({0});
    QTest::newRow("交 by substring") << u"交"_qs << pick({0});
    QTest::newRow("局 in two") << u"局"_qs << pick({0, 1});
    QTest::newRow("设局 by substring only") << u"设局"_qs << pick({1});
    QTest::newRow("ab7 by initials jab79") << u"ab7"_qs << pick({2});
    QTest::newRow("AB7 by substring") << u"AB7"_qs << pick({2});
    QTest::newRow("c12 in hc1234") << u"c12"_qs << pick({3});
    QTest::newRow("j in several, in order") << u"j"_qs << pick({0, 1, 2, 4});
    QTest::newRow("sim number") << u"13900"_qs << pick({3});
    QTest::newRow("bjct") << u"bjct"_qs << pick({4});
    QTest::newRow("no match") << u"zzq"_qs << QStringList();
}

void TestQuickSearch::narrows()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, items);

    typeText(box_, typed);

    QCOMPARE(itemsOf(box_), items);
    QVERIFY(box_->DroppedDown());
    QCOMPARE(box_->dropList()->model()->rowCount(), items.size());
    QCOMPARE(box_->currentText(), typed);
    QCOMPARE(box_->lineEdit()->cursorPosition(), typed.size());
    QVERIFY(!box_->lineEdit()->hasSelectedText());
    QCOMPARE(box_->currentIndex(), -1);
    QCOMPARE(box_->FilterText(), typed);
    QCOMPARE(box_->FullItems(), kEntries);
    QCOMPARE(QApplication::focusWidget(), box_);
}

void TestQuickSearch::noKeystrokeLostThroughTheWindow()
{
    // The list opens on the first key and changes with every later one; all
    // keys must still land in the text, in order.
    const QByteArray typed = "jab79,1380";
    QList<int> counts;
    QObject::connect(box_->lineEdit(), &QLineEdit::textEdited, box_, [&] {
        counts.append(box_->count());
    });
    QSignalSpy keys(box_, &TQMZAutoDropComboBox::KeyPress);

    typeIntoWindow(typed);

    QCOMPARE(box_->currentText(), QString::fromLatin1(typed));
    QCOMPARE(keys.size(), typed.size());
    QCOMPARE(counts.size(), typed.size());
    QCOMPARE(counts.first(), 4);   // "j"
    QCOMPARE(counts.last(), 1);
    QCOMPARE(itemsOf(box_), pick({2}));
    QVERIFY(box_->DroppedDown());
    QCOMPARE(QApplication::focusWidget(), box_);
    QCOMPARE(QApplication::activeWindow(), window_);
    QVERIFY(!box_->dropList()->isActiveWindow());

    // Editing keys reach the text too while the list is open.
    QTest::keyClick(window_->windowHandle(), Qt::Key_Backspace);
    QTest::keyClick(window_->windowHandle(), Qt::Key_Left);
    QTest::keyClick(window_->windowHandle(), 'x');
    QCOMPARE(box_->currentText(), u"jab79,13x8"_qs);
    QVERIFY(box_->DroppedDown());
    QCOMPARE(box_->count(), 0);
}

void TestQuickSearch::pickWithKeysGivesTextAndObject()
{
    QSignalSpy activated(box_, &QComboBox::activated);
    typeText(box_, u"局"_qs);
    QCOMPARE(box_->count(), 2);

    QTest::keyClick(box_, Qt::Key_Down);
    QCOMPARE(box_->currentText(), kEntries.at(0));
    QTest::keyClick(box_, Qt::Key_Down);
    QCOMPARE(box_->currentText(), kEntries.at(1));
    QVERIFY(box_->DroppedDown());
    QCOMPARE(activated.size(), 0);

    QTest::keyClick(box_, Qt::Key_Return);
    QVERIFY(!box_->DroppedDown());
    QCOMPARE(box_->currentText(), kEntries.at(1));
    QCOMPARE(box_->currentIndex(), 1);                 // within the narrowed list
    QCOMPARE(box_->currentData(), QVariant(101));
    QCOMPARE(itemsOf(box_), pick({0, 1}));              // not narrowed again
    QVERIFY(activated.size() >= 1);
    QCOMPARE(activated.first().first().toInt(), 1);
}

void TestQuickSearch::pickWithMouseKeepsListThenEditNarrowsAgain()
{
    typeText(box_, u"j"_qs);
    QCOMPARE(box_->count(), 4);
    QListView *list = box_->dropList();
    const QModelIndex third = list->model()->index(2, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(third).center());

    QVERIFY(!box_->DroppedDown());
    QCOMPARE(box_->currentText(), kEntries.at(2));
    QCOMPARE(box_->currentIndex(), 2);
    QCOMPARE(box_->currentData(), QVariant(102));
    QCOMPARE(itemsOf(box_), pick({0, 1, 2, 4}));
    QCOMPARE(QApplication::focusWidget(), box_);

    // Typing after the pick narrows again.
    QTest::keyClick(box_, Qt::Key_End);
    QTest::keyClick(box_, Qt::Key_Backspace);
    QCOMPARE(itemsOf(box_), pick({2}));
    QVERIFY(box_->DroppedDown());
    QCOMPARE(box_->currentIndex(), -1);
}

void TestQuickSearch::enterAndEscape()
{
    QSignalSpy keys(box_, &TQMZAutoDropComboBox::KeyPress);
    typeText(box_, u"jt"_qs);
    QVERIFY(box_->DroppedDown());

    // Enter with nothing highlighted closes the list, keeps the typed text
    // and reaches the host.
    QTest::keyClick(box_, Qt::Key_Return);
    QVERIFY(!box_->DroppedDown());
    QCOMPARE(box_->currentText(), u"jt"_qs);
    QCOMPARE(keys.last().first().value<QChar>(), QChar(u'\r'));

    QTest::keyClick(box_, 'x');
    QVERIFY(box_->DroppedDown());
    QTest::keyClick(box_, Qt::Key_Escape);
    QVERIFY(!box_->DroppedDown());
    QCOMPARE(box_->currentText(), u"jtx"_qs);
}

void TestQuickSearch::emptyAndBlankTextGiveEverything()
{
    // Deleting the whole text gives every entry back in the order added,
    // without opening the list.
    box_->setEditText(u"jt"_qs);       // set by the program: no narrowing
    QCOMPARE(box_->count(), kEntries.size());
    box_->lineEdit()->selectAll();
    QTest::keyClick(box_, Qt::Key_Backspace);
    QCOMPARE(itemsOf(box_), kEntries);
    QVERIFY(!box_->DroppedDown());

    // After narrowing, an emptied text gives everything back too.
    typeText(box_, u"jt"_qs);
    QCOMPARE(box_->count(), 1);
    box_->lineEdit()->selectAll();
    QTest::keyClick(box_, Qt::Key_Delete);
    QCOMPARE(itemsOf(box_), kEntries);
    QCOMPARE(box_->currentText(), QString());

    // Only blanks: every entry, list not opened, the blanks kept.
    QTest::keyClick(box_, Qt::Key_Escape);
    QVERIFY(!box_->DroppedDown());
    typeText(box_, u"  "_qs);
    QCOMPARE(itemsOf(box_), kEntries);
    QVERIFY(!box_->DroppedDown());
    QCOMPARE(box_->currentText(), u"  "_qs);
    QCOMPARE(box_->FilterText(), u"  "_qs);
}

void TestQuickSearch::dropDownWidth()
{
    // The open list is as wide as the longest match plus 10, never narrower
    // than the box.
    typeText(box_, u"bj"_qs);
    QCOMPARE(box_->count(), 1);
    const int textWidth = box_->dropList()->fontMetrics().horizontalAdvance(kEntries.at(4));
    QCOMPARE(box_->DroppedWidth(), textWidth + 10);
    QCOMPARE(box_->dropList()->width(), qMax(box_->width(), textWidth + 10));

    // No match: the list stays open and empty, as wide as the box.
    QTest::keyClick(box_, 'q');
    QCOMPARE(box_->count(), 0);
    QVERIFY(box_->DroppedDown());
    QCOMPARE(box_->DroppedWidth(), 10);
    QCOMPARE(box_->dropList()->width(), box_->width());
    QCOMPARE(box_->currentText(), u"bjq"_qs);
    QCOMPARE(box_->lineEdit()->cursorPosition(), 3);
}

void TestQuickSearch::clickElsewhereCloses()
{
    typeText(box_, u"jt"_qs);
    QVERIFY(box_->DroppedDown());
    QTest::mouseClick(other_, Qt::LeftButton);
    QVERIFY(!box_->DroppedDown());
    QCOMPARE(box_->currentText(), u"jt"_qs);

    // The arrow button (showPopup) toggles the same list, with the current
    // items.
    box_->showPopup();
    QVERIFY(box_->DroppedDown());
    QCOMPARE(box_->dropList()->model()->rowCount(), 1);
    box_->showPopup();
    QVERIFY(!box_->DroppedDown());
}

void TestQuickSearch::clearItemsAndEmptyBox()
{
    typeText(box_, u"jt"_qs);
    box_->ClearItems();
    QCOMPARE(box_->count(), 0);
    QCOMPARE(box_->FullItemCount(), 0);
    QCOMPARE(box_->currentText(), u"jt"_qs);
    QTest::keyClick(box_, Qt::Key_Escape);

    // With no full list the box is a plain combo box: typing narrows nothing
    // and opens nothing.
    typeText(box_, u"ab"_qs);
    QCOMPARE(box_->currentText(), u"jtab"_qs);
    QVERIFY(!box_->DroppedDown());

    // Refilled, it works again, objects included.
    box_->AddFullItem(u"京B00001"_qs, u"obj"_qs);
    QCOMPARE(box_->currentText(), u"jtab"_qs);
    box_->lineEdit()->selectAll();
    typeText(box_, u"jb"_qs);
    QCOMPARE(itemsOf(box_), QStringList{u"京B00001"_qs});
    QCOMPARE(box_->itemData(0), QVariant(u"obj"_qs));
}

void TestQuickSearch::autoCompleteCompletesPrefix()
{
    box_->setAutoComplete(true);
    typeText(box_, u"京"_qs);
    // Completed to the entry, the completed part selected, list unchanged.
    QCOMPARE(box_->currentText(), kEntries.at(2));
    QCOMPARE(box_->lineEdit()->selectedText(), kEntries.at(2).mid(1));
    QCOMPARE(box_->currentIndex(), 2);
    QCOMPARE(box_->count(), kEntries.size());

    // A text that no entry starts with narrows as usual.
    box_->lineEdit()->selectAll();
    typeText(box_, u"jt"_qs);
    QCOMPARE(box_->currentText(), u"jt"_qs);
    QCOMPARE(itemsOf(box_), pick({0}));
}

QTEST_MAIN(TestQuickSearch)
#include "tst_quicksearch.moc"
