// Pinyin initials over GBK byte pairs: the first-level code ranges, the
// second-level table and its index, and the pairing of whole texts.

#include "common/gbk.h"
#include "common/pinyin.h"

#include <QtTest>

namespace {

QByteArray pair(int b1, int b2)
{
    QByteArray out;
    out.append(static_cast<char>(b1));
    out.append(static_cast<char>(b2));
    return out;
}

// GB2312 code (row * 100 + position) to its two GBK bytes.
QByteArray codeBytes(int code)
{
    return pair(code / 100 + 160, code % 100 + 160);
}

} // namespace

class TestPinyin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstLevelBoundaries_data();
    void firstLevelBoundaries();
    void singleCharacter_data();
    void singleCharacter();
    void secondLevelTableIsComplete();
    void secondLevelIndexQuirks();
    void initials_data();
    void initials();
    void textForms();
};

void TestPinyin::firstLevelBoundaries_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("letter");

    // Each letter's first and last code; a fault in any boundary shows here.
    const struct {
        int first, last;
        const char *letter;
    } ranges[] = {
        {1601, 1636, "A"}, {1637, 1832, "B"}, {1833, 2077, "C"}, {2078, 2273, "D"},
        {2274, 2301, "E"}, {2302, 2432, "F"}, {2433, 2593, "G"}, {2594, 2786, "H"},
        {2787, 3105, "J"}, {3106, 3211, "K"}, {3212, 3471, "L"}, {3472, 3634, "M"},
        {3635, 3721, "N"}, {3722, 3729, "O"}, {3730, 3857, "P"}, {3858, 4026, "Q"},
        {4027, 4085, "R"}, {4086, 4389, "S"}, {4390, 4557, "T"}, {4558, 4683, "W"},
        {4684, 4924, "X"}, {4925, 5248, "Y"}, {5249, 5589, "Z"},
    };
    for (const auto &r : ranges) {
        QTest::addRow("%d", r.first) << r.first << QByteArray(r.letter);
        QTest::addRow("%d", r.last) << r.last << QByteArray(r.letter);
    }
}

void TestPinyin::firstLevelBoundaries()
{
    QFETCH(int, code);
    QFETCH(QByteArray, letter);
    QCOMPARE(GetPinyinInitialGbk(codeBytes(code)), letter);
}

void TestPinyin::singleCharacter_data()
{
    QTest::addColumn<QByteArray>("ch");
    QTest::addColumn<QByteArray>("initial");

    // Characters everyone knows, both levels.
    QTest::newRow("啊") << gbk::encode(u"啊"_qs) << QByteArray("A");
    QTest::newRow("交") << gbk::encode(u"交"_qs) << QByteArray("J");
    QTest::newRow("通") << gbk::encode(u"通"_qs) << QByteArray("T");
    QTest::newRow("局") << gbk::encode(u"局"_qs) << QByteArray("J");
    QTest::newRow("京") << gbk::encode(u"京"_qs) << QByteArray("J");
    QTest::newRow("沪") << gbk::encode(u"沪"_qs) << QByteArray("H");
    QTest::newRow("座 last of level 1") << gbk::encode(u"座"_qs) << QByteArray("Z");
    QTest::newRow("亍 first of level 2") << pair(0xD8, 0xA1) << QByteArray("C");
    QTest::newRow("丌") << gbk::encode(u"丌"_qs) << QByteArray("Q");
    QTest::newRow("佝 end of row 56") << pair(0xD8, 0xFE) << QByteArray("G");
    QTest::newRow("佟 start of row 57") << pair(0xD9, 0xA1) << QByteArray("T");
    QTest::newRow("邺") << gbk::encode(u"邺"_qs) << QByteArray("Y");
    QTest::newRow("鳌 start of row 87") << pair(0xF7, 0xA1) << QByteArray("A");
    QTest::newRow("齄 last of level 2") << pair(0xF7, 0xFE) << QByteArray("Z");

    // Nothing to read.
    QTest::newRow("ASCII pair") << QByteArray("AB") << QByteArray("?");
    QTest::newRow("row 1 symbol") << pair(0xA1, 0xA1) << QByteArray("?");
    QTest::newRow("row 9 symbol") << pair(0xA9, 0xFE) << QByteArray("?");
    QTest::newRow("unassigned tail of row 55") << codeBytes(5590) << QByteArray("?");
    QTest::newRow("end of row 55") << pair(0xD7, 0xFE) << QByteArray("?");
    QTest::newRow("GBK beyond row 87") << pair(0xF8, 0xA1) << QByteArray("?");
    QTest::newRow("one byte") << QByteArray("x") << QByteArray("x");
    QTest::newRow("empty") << QByteArray() << QByteArray("?");
    // Only the first two bytes count.
    QTest::newRow("longer text") << gbk::encode(u"通交"_qs) << QByteArray("T");
}

void TestPinyin::singleCharacter()
{
    QFETCH(QByteArray, ch);
    QFETCH(QByteArray, initial);
    QCOMPARE(GetPinyinInitialGbk(ch), initial);
}

void TestPinyin::secondLevelTableIsComplete()
{
    // Every second-level position reads a letter; pinyin never starts with
    // I, U or V.
    int letters = 0;
    for (int b1 = 0xD8; b1 <= 0xF7; ++b1) {
        for (int b2 = 0xA1; b2 <= 0xFE; ++b2) {
            const QByteArray initial = GetPinyinInitialGbk(pair(b1, b2));
            QCOMPARE(initial.size(), 1);
            const char c = initial.at(0);
            const bool ok = c == '[' || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'U' && c != 'V');
            if (!ok)
                QFAIL(qPrintable(QStringLiteral("%1 %2 gives %3").arg(b1, 0, 16).arg(b2, 0, 16).arg(QLatin1Char(c))));
            ++letters;
        }
    }
    QCOMPARE(letters, 3008);
}

void TestPinyin::secondLevelIndexQuirks()
{
    // The index (b1 - 216) * 94 + (b2 - 160) is not confined to a row: a
    // trail byte 0xA0 reads the last entry of the row before, and bytes
    // outside GB2312 read whatever entry they index.
    QCOMPARE(GetPinyinInitialGbk(pair(0xD9, 0xA0)), GetPinyinInitialGbk(pair(0xD8, 0xFE)));
    QCOMPARE(GetPinyinInitialGbk(pair(0xD8, 0xA0)), QByteArray("?"));   // index 0
    QCOMPARE(GetPinyinInitialGbk(pair(0xF7, 0xFF)), QByteArray("?"));   // index 3009
    QCOMPARE(GetPinyinInitialGbk(pair(0xD8, 0xFF)), GetPinyinInitialGbk(pair(0xD9, 0xA1)));
    // A GBK extension character whose code falls in a first-level range.
    QCOMPARE(GetPinyinInitialGbk(pair(0xB1, 0x40)), QByteArray("A"));    // code 1604
    QCOMPARE(GetPinyinInitialGbk(pair(0x81, 0x40)), QByteArray("?"));
}

void TestPinyin::initials_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("initials");
    QTest::addColumn<QByteArray>("keepAscii");

    const auto g = [](const QString &s) { return gbk::encode(s); };
    QTest::newRow("交通A1") << g(u"交通A1"_qs) << QByteArray("JT") << QByteArray("JTA1");
    QTest::newRow("交通局") << g(u"交通局"_qs) << QByteArray("JTJ") << QByteArray("JTJ");
    QTest::newRow("京AB79") << g(u"京AB79"_qs) << QByteArray("J") << QByteArray("JAB79");
    QTest::newRow("京AB7 odd length keeps the pad") << g(u"京AB7"_qs) << QByteArray("J") << QByteArray("JAB70");
    QTest::newRow("A") << QByteArray("A") << QByteArray() << QByteArray("A0");
    QTest::newRow("plate line") << g(u"京AB79,138,T1"_qs) << QByteArray("J") << QByteArray("JAB79,138,T10");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("blanks only") << QByteArray(" \t\r\n ") << QByteArray() << QByteArray();
    QTest::newRow("trimmed both ends") << g(u" \t交通 \r\n"_qs) << QByteArray("JT") << QByteArray("JT");
    QTest::newRow("inner blank pair") << g(u"交  通"_qs) << QByteArray("J") << QByteArray("J  T");
    QTest::newRow("second level") << pair(0xD8, 0xA1) + pair(0xF7, 0xFE) << QByteArray("CZ") << QByteArray("CZ");
    QTest::newRow("symbol") << g(u"交、通"_qs) << QByteArray("J?T") << QByteArray("J?T");
    // After an odd number of ASCII bytes every later pair straddles two
    // characters: "A" + 交 + 通 is read as A|BD, BB|CD, A8|"0".
    QTest::newRow("shifted pairs") << g(u"A交通"_qs) << QByteArray()
                                   << QByteArray("A\xBD") + "H?";
    // 交 + "A" + 通: BD BB, 41 CD, A8 "0".
    QTest::newRow("odd ASCII in the middle") << g(u"交A通"_qs) << QByteArray("J")
                                             << QByteArray("JA\xCD") + "?";
    // A lone high byte pairs with the pad.
    QTest::newRow("lone high byte") << QByteArray("\xB0") << QByteArray("?") << QByteArray("?");
}

void TestPinyin::initials()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, initials);
    QFETCH(QByteArray, keepAscii);
    QCOMPARE(GetPinyinInitialsGbk(text), initials);
    QCOMPARE(GetPinyinInitialsKeepAsciiGbk(text), keepAscii);
}

void TestPinyin::textForms()
{
    QCOMPARE(GetPinyinInitials(u"交通A1"_qs), u"JT"_qs);
    QCOMPARE(GetPinyinInitialsKeepAscii(u"交通A1"_qs), u"JTA1"_qs);
    QCOMPARE(GetPinyinInitialsKeepAscii(u"A"_qs), u"A0"_qs);
    QCOMPARE(GetPinyinInitials(u"北京长途客运"_qs), u"BJCTKY"_qs);
    QCOMPARE(GetPinyinInitial(u"交"_qs), u"J"_qs);
    QCOMPARE(GetPinyinInitial(u"x"_qs), u"x"_qs);
}

QTEST_GUILESS_MAIN(TestPinyin)
#include "tst_pinyin.moc"
