// DES text encoding: the cipher against published known-answer values, the
// text and hex forms the servers share, the NUL refusal and the lenient
// hex reader.

#include <QRegularExpression>
#include <QtEndian>
#include <QtTest>

#include "common/des.h"
#include "common/gbk.h"

namespace {

// Reads up to 16 hex digits into one 64-bit block. Q_ASSERT is active only in debug builds, so in
// release a bad string silently gives 0.
quint64 hex64(const char *hex)
{
    bool ok = false;
    const quint64 value = QByteArray(hex).toULongLong(&ok, 16);
    Q_ASSERT(ok);
    return value;
}

// A key text whose GBK bytes are the given bytes (for keys that are not ASCII).
QString keyFromBytes(const char *hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    const QString key = gbk::decode(bytes);
    // The assertion checks that the bytes survive decoding and encoding again; otherwise the key
    // would not reproduce them.
    Q_ASSERT(gbk::encode(key) == bytes);
    return key;
}

} // namespace

// Slots run in declaration order. cleanup clears the program-wide key after every test, so a key
// set by one test cannot change the results of the next.
class TestDes : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { SetDesKey(QString()); }

    void knownAnswerBlocks_data();
    void knownAnswerBlocks();

    void encryptHex_data();
    void encryptHex();

    void roundTrip_data();
    void roundTrip();

    void shortTextIsPaddedWithNul();
    void keyIsPaddedCutAndParityIgnored();

    void textEndingInNulIsRefused();

    void decryptHexReadsPairsLeniently_data();
    void decryptHexReadsPairsLeniently();
    void decryptHexOfGarbageNeverFails_data();
    void decryptHexOfGarbageNeverFails();

    void programWideKey();
};

// FIPS 81 sample, the classic worked example, and rows of the NIST SP 800-17
// tables (variable plaintext, inverse permutation, variable key, permutation
// operation, substitution table).
void TestDes::knownAnswerBlocks_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("cipher");

    QTest::newRow("fips81 Now is t") << "0123456789ABCDEF" << "4E6F772069732074" << "3FA40E8A984D4815";
    QTest::newRow("worked example") << "133457799BBCDFF1" << "0123456789ABCDEF" << "85E813540F0AB405";
    QTest::newRow("variable plaintext first") << "0101010101010101" << "8000000000000000" << "95F8A5E5DD31D900";
    QTest::newRow("variable plaintext last") << "0101010101010101" << "0000000000000001" << "166B40B44ABA4BD6";
    QTest::newRow("inverse permutation") << "0101010101010101" << "95F8A5E5DD31D900" << "8000000000000000";
    QTest::newRow("variable key first") << "8001010101010101" << "0000000000000000" << "95A8D72813DAA94D";
    QTest::newRow("variable key last") << "0101010101010102" << "0000000000000000" << "869EFD7F9F265A09";
    QTest::newRow("permutation operation") << "1046913489980131" << "0000000000000000" << "88D55E54F54C97B4";
    QTest::newRow("substitution table") << "7CA110454A1A6E57" << "01A1D6D039776742" << "690F5B0D9A26939B";
    QTest::newRow("all ones") << "FEFEFEFEFEFEFEFE" << "FFFFFFFFFFFFFFFF" << "7359B2163E4EDC58";
}

// Each row checks that the schedule is the same whether built from the key as a number or as eight
// bytes, that every round key fits in 48 bits, and that the block encrypts to the listed value and
// decrypts back.
void TestDes::knownAnswerBlocks()
{
    QFETCH(QString, key);
    QFETCH(QString, plain);
    QFETCH(QString, cipher);

    const quint64 p = hex64(qPrintable(plain));
    const quint64 c = hex64(qPrintable(cipher));

    // The integer form and the byte form of the key give the same schedule.
    const DesRoundKeys keys = DesKeySchedule(hex64(qPrintable(key)));
    QCOMPARE(DesKeySchedule(QByteArray::fromHex(key.toLatin1())), keys);
    // A round key must have nothing above bit 47, so shifting right by 48 leaves zero.
    for (quint64 roundKey : keys)
        QCOMPARE(roundKey >> 48, quint64(0));

    // QString::number drops leading zeros, so the result is upper-cased and padded to 16 digits.
    // Without this, a cipher with a leading zero digit would compare as 15 digits.
    QCOMPARE(QString::number(DesBlock(p, keys, DesDirection::Encrypt), 16).toUpper().rightJustified(16, u'0'),
             cipher);
    QCOMPARE(DesBlock(c, keys, DesDirection::Decrypt), p);
}

// Hex texts as the servers expect them (checked against an independent DES).
void TestDes::encryptHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("hex");

    const QString k = QStringLiteral("velmora");
    QTest::newRow("empty") << QString() << k << QString();
    QTest::newRow("5 bytes, one block") << "admin" << k << "6FF85A62F2ED6C38";
    QTest::newRow("8 bytes, no padding") << "12345678" << k << "C5B5549F735A8651";
    QTest::newRow("9 bytes, two blocks") << "123456789" << k << "C5B5549F735A8651E21D24EC86E1B015";
    QTest::newRow("24 bytes") << "Now is the time for all " << k
                              << "A6F9FAA38509283F1126D3A8A9FFC4659D18A55CB8B5A1FC";
    QTest::newRow("fips81 three blocks") << "Now is the time for all " << keyFromBytes("0123456789ABCDEF")
                                         << "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53";
    // The text is encrypted as GBK, not UTF-8.
    QTest::newRow("chinese plate") << QStringLiteral("粤B12345 测试") << k << "8B1A0079B640C8EF7C58E917031711DA";
    QTest::newRow("chinese 16 bytes") << QStringLiteral("欢迎使用车辆监控") << k << "FAF998EC789AE8D804CFD977FA6AAFA0";
    QTest::newRow("short key") << "secret" << "pw" << "0E45DC0FDD719773";
}

void TestDes::encryptHex()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, hex);

    // The error slot is preset so the test can see that a successful call clears it.
    QString error = QStringLiteral("stale");
    QCOMPARE(EncryptHex(text, key, &error), hex);
    QVERIFY(error.isEmpty());
    QCOMPARE(DesEncryptText(text, key), QByteArray::fromHex(hex.toLatin1()));
    // Each started 8 bytes of GBK text becomes one block of 16 hex digits. For example,
    // "123456789" is 9 bytes, (9+7)/8 = 2 blocks, 32 digits; empty text gives 0 digits.
    QCOMPARE(hex.size(), 16 * ((gbk::encode(text).size() + 7) / 8));

    QCOMPARE(DecryptHex(hex, key), text);
    // Lower-case hex decrypts as well.
    QCOMPARE(DecryptHex(hex.toLower(), key), text);
}

void TestDes::roundTrip_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("one byte") << "a";
    QTest::newRow("seven bytes") << "abcdefg";
    QTest::newRow("sixteen bytes") << "0123456789abcdef";
    // A NUL in the middle survives, because decoding drops only NULs at the end.
    QTest::newRow("NUL inside") << QString::fromLatin1("a\0b", 3);
    QTest::newRow("settings line") << "192.168.1.10,30001,30002,admin";
    QTest::newRow("chinese message") << QStringLiteral("请司机于下午三点前返回车队，注意安全！");
    QTest::newRow("mixed") << QStringLiteral("车辆:粤A-88888,监听命令发送成功");
    QTest::newRow("blanks kept") << "  padded  ";
}

void TestDes::roundTrip()
{
    QFETCH(QString, text);
    const QString key = QStringLiteral("qwertyu");

    const QString hex = EncryptHex(text, key);
    // The output is upper-case hex in whole 16-digit blocks only.
    QVERIFY(QRegularExpression(QStringLiteral("^([0-9A-F]{16})+$")).match(hex).hasMatch());
    QCOMPARE(EncryptHex(text, key), hex); // no random part
    QCOMPARE(DecryptHex(hex, key), text);
    QCOMPARE(DesDecryptText(DesEncryptText(text, key), key), text);
    // 'u' (0x75) and 'v' (0x76) differ above the ignored lowest bit, so this key change must
    // change the output.
    QVERIFY(EncryptHex(text, QStringLiteral("qwertyv")) != hex);
}

void TestDes::shortTextIsPaddedWithNul()
{
    const QString key = QStringLiteral("velmora");
    // The key is ASCII, so its GBK bytes equal these bytes and this schedule is the one the string
    // key produces.
    const DesRoundKeys keys = DesKeySchedule(QByteArrayLiteral("velmora"));

    // "abc" is encrypted as the block "abc" followed by five NUL bytes.
    const quint64 padded = hex64("6162630000000000");
    // The expected bytes come from the block printed as 16 hex digits, that is, in big-endian
    // order.
    QCOMPARE(DesEncryptText(QStringLiteral("abc"), key),
             QByteArray::fromHex(QByteArray::number(DesBlock(padded, keys, DesDirection::Encrypt), 16)
                                     .rightJustified(16, '0')));

    // Decoding drops every NUL at the end, including a whole block of them.
    QByteArray cipher = DesEncryptText(QStringLiteral("abc"), key);
    // A block of eight NULs is encrypted on its own. Appended to the cipher, it decrypts to eight
    // trailing NULs, and all of them are dropped.
    const quint64 zeros = DesBlock(0, keys, DesDirection::Encrypt);
    QByteArray zeroBlock(8, Qt::Uninitialized);
    // Big-endian, to match the byte order shown by the first comparison.
    qToBigEndian(zeros, zeroBlock.data());
    QCOMPARE(DesDecryptText(cipher + zeroBlock, key), QStringLiteral("abc"));
    QCOMPARE(DecryptHex(QString::fromLatin1((cipher + zeroBlock).toHex()), key), QStringLiteral("abc"));
}

void TestDes::keyIsPaddedCutAndParityIgnored()
{
    const QString text = QStringLiteral("password");
    const QString base = EncryptHex(text, QStringLiteral("velmorab"));

    // Only the first eight bytes count.
    QCOMPARE(EncryptHex(text, QStringLiteral("velmorabXYZ")), base);
    // 'b' (0x62) and 'c' (0x63) differ only in the ignored lowest bit.
    QCOMPARE(EncryptHex(text, QStringLiteral("velmorac")), base);
    // 'd' (0x64) differs from 'b' (0x62) in bits above the lowest, so the output changes.
    QVERIFY(EncryptHex(text, QStringLiteral("velmorad")) != base);

    // A seven-byte key is padded with NUL.
    QCOMPARE(EncryptHex(text, QStringLiteral("velmora")),
             EncryptHex(text, QString::fromLatin1("velmora\0", 8)));
    // An empty key is eight NUL bytes.
    QCOMPARE(DesKeySchedule(QByteArray()), DesKeySchedule(quint64(0)));
    // A QString of eight U+0000 characters encodes to eight NUL bytes, which is the same key.
    QCOMPARE(EncryptHex(text, QString()), EncryptHex(text, QString(8, QChar(0))));
}

// Such text is refused because padding is NUL and decoding drops trailing NULs, so it could never
// come back intact. The refusal gives empty output and sets the error text.
void TestDes::textEndingInNulIsRefused()
{
    const QString key = QStringLiteral("velmora");
    const QString endsInNul = QString::fromLatin1("abc\0", 4);

    QString error;
    QCOMPARE(EncryptHex(endsInNul, key, &error), QString());
    QCOMPARE(error, QStringLiteral("Error: the last char is NULL char."));

    error.clear();
    QCOMPARE(DesEncryptText(QString(QChar(0)), key, &error), QByteArray());
    QCOMPARE(error, QStringLiteral("Error: the last char is NULL char."));

    // Without an error slot the refusal is a warning, not an exception.
    QTest::ignoreMessage(QtWarningMsg, "DES: Error: the last char is NULL char.");
    // The text is refused even when eight good bytes come before the final NUL.
    QCOMPARE(EncryptHex(QString::fromLatin1("12345678\0", 9), key), QString());

    // A later good call clears the error.
    QCOMPARE(EncryptHex(QStringLiteral("abc"), key, &error), EncryptHex(QStringLiteral("abc"), key));
    QVERIFY(error.isEmpty());
}

// Each pair of hex characters is one byte; digits of either case count, other
// characters are skipped, an odd last character is ignored.
void TestDes::decryptHexReadsPairsLeniently_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray block = QByteArray::fromHex("8B1A0079B640C8EF");
    QTest::newRow("upper") << "8B1A0079B640C8EF" << block;
    QTest::newRow("lower") << "8b1a0079b640c8ef" << block;
    // Traced: 17 digits lose the last one. 22 digits make 11 bytes, of which only the first full
    // 8-byte block is decrypted.
    QTest::newRow("odd length") << "8B1A0079B640C8EF7" << block;
    QTest::newRow("partial block ignored") << "8B1A0079B640C8EF7C58E9" << block;
    // Characters are taken two at a time, and a non-hex character adds nothing to its pair. So
    // "G1" and "1g" read as 0x01, "ZZ" as 0x00, "-F" as 0x0F, and the last three pairs as 0x00.
    QTest::newRow("skipped characters")
        << "G1ZZ1g0A-F  xx\xe6\xb5\x8b\xe8\xaf\x95"
        << QByteArray::fromHex("0100010A0F000000");
}

void TestDes::decryptHexReadsPairsLeniently()
{
    QFETCH(QString, hex);
    QFETCH(QByteArray, bytes);
    const QString key = QStringLiteral("velmora");
    // The expected value is the decryption of the listed bytes, so the row checks only how the hex
    // is read, whatever plaintext results.
    QCOMPARE(DecryptHex(hex, key), DesDecryptText(bytes, key));
}

void TestDes::decryptHexOfGarbageNeverFails_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<bool>("expectEmpty");

    QTest::newRow("empty") << QString() << true;
    QTest::newRow("one char") << "A" << true;
    // 15 digits give 7 bytes, less than one block, so nothing is decrypted.
    QTest::newRow("15 digits") << "0123456789ABCDE" << true;
    QTest::newRow("not hex") << "this is not hex at all!" << false;
    // Sixteen characters read as eight bytes, which is one block. Its plaintext is arbitrary and
    // only has to be produced without failing.
    QTest::newRow("unicode, one block") << QStringLiteral("密码密码密码密码密码密码密码密码") << false;
    QTest::newRow("unicode, short") << QStringLiteral("密码密码") << true;
    // Four characters outside the BMP are eight UTF-16 units, which read as four bytes, below one
    // block.
    QTest::newRow("surrogates") << QString::fromUtf8("\xf0\x9f\x98\x80\xf0\x9f\x98\x80"
                                                     "\xf0\x9f\x98\x80\xf0\x9f\x98\x80") << true;
    // 4001 digits give 2000 bytes, which is 250 blocks; the odd last digit is ignored.
    QTest::newRow("long") << QString(4001, u'f') << false;
}

// Rows not expected to be empty only have to return; their text is not checked.
void TestDes::decryptHexOfGarbageNeverFails()
{
    QFETCH(QString, hex);
    QFETCH(bool, expectEmpty);
    const QString plain = DecryptHex(hex, QStringLiteral("velmora"));
    if (expectEmpty)
        QVERIFY(plain.isEmpty());
}

// The one-argument forms use the program-wide key. Their values match rows "5 bytes, one block"
// and "short key" of encryptHex_data, which pass the key explicitly.
void TestDes::programWideKey()
{
    QCOMPARE(DesKey(), QStringLiteral("velmora"));
    QCOMPARE(EncryptHex(QStringLiteral("admin")), QStringLiteral("6FF85A62F2ED6C38"));

    SetDesKey(QStringLiteral("pw"));
    QCOMPARE(DesKey(), QStringLiteral("pw"));
    QCOMPARE(EncryptHex(QStringLiteral("secret")), QStringLiteral("0E45DC0FDD719773"));
    QCOMPARE(DecryptHex(QStringLiteral("0E45DC0FDD719773")), QStringLiteral("secret"));

    // An empty key restores the default rather than acting as eight NUL bytes.
    SetDesKey(QString());
    QCOMPARE(DesKey(), QStringLiteral("velmora"));
    QCOMPARE(DecryptHex(QStringLiteral("6FF85A62F2ED6C38")), QStringLiteral("admin"));
}

QTEST_GUILESS_MAIN(TestDes)
#include "tst_des.moc"
