// The INI files, the configuration keys, the server addresses, the settings
// cache and the right-code lists.

#include "common/config.h"
#include "common/des.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/inifile.h"
#include "common/rights.h"
#include "common/serversettings.h"
#include "common/services.h"
#include "common/settingscache.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Each test here works on configuration files inside one temporary folder, which init clears
// before every test, so no test sees values written by another.
class TestConfig : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object. init removes only config.properties and conf.ini, so files
    // such as w.ini can remain from an earlier row and are removed by the test that uses them.
    QTemporaryDir dir_;
    QString path(const QString &name) const { return dir_.filePath(name); }
    // A file that is absent or cannot be opened gives empty bytes, so here a missing file compares
    // equal to an empty one.
    static QByteArray readAll(const QString &p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // If the open fails, QVERIFY marks the test failed but returns only from this helper, so the
    // caller goes on with the file unwritten.
    static void writeAll(const QString &p, const QByteArray &b)
    {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(b);
    }

private Q_SLOTS:
    // Runs before every test function and every data row. The two config files are deleted, the
    // services are pointed at the temporary folder, and configuration and globals are reset, so
    // each row starts with no settings and default globals.
    void init()
    {
        QVERIFY(dir_.isValid());
        QFile::remove(path("config.properties"));
        QFile::remove(path("conf.ini"));
        svc::setAppDir(dir_.path());
        ResetConfigFiles();
        g::resetAll();
    }

    void iniKeysIgnoreCase_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("read");
        QTest::newRow("mapType/maptype") << "mapType" << "maptype";
        QTest::newRow("upper") << "autoPos" << "AUTOPOS";
        QTest::newRow("same") << "city" << "city";
    }
    // A count of one key in section "SYS" shows that the write and the read, cased differently,
    // reach the same key, and that sections are also matched without regard to case.
    void iniKeysIgnoreCase()
    {
        QFETCH(QString, written);
        QFETCH(QString, read);
        WriteConfig(written, "3");
        QCOMPARE(ReadConfig(read, "x"), QString("3"));
        QCOMPARE(ConfigFile().keys("SYS").size(), 1);
    }

    // Traced: "A" replaces the existing "a=2" in place and takes the new spelling. "alarmtype" is
    // appended at the end of [sys], before [other]. The comment and the other section keep their
    // bytes, and the value goes to disk as GBK bytes, not UTF-8.
    void iniKeepsOrderAndGbk()
    {
        const QString types = QStringLiteral("超速报警,手动报警,断电报警");
        writeAll(path("config.properties"), "; note\r\n[sys]\r\nb=1\r\na=2\r\n[other]\r\nz=9\r\n");
        WriteConfig("alarmtype", types);
        WriteConfig("A", "5");
        const QByteArray bytes = readAll(path("config.properties"));
        QCOMPARE(bytes, QByteArray("; note\r\n[sys]\r\nb=1\r\nA=5\r\n") + "alarmtype=" + gbk::encode(types)
                            + "\r\n[other]\r\nz=9\r\n");
        QCOMPARE(ReadConfig("ALARMTYPE"), types);
    }

    // A section given as "[sys]" is written as "[[sys]]", which is a section apart from "sys".
    // Reading it ignores the case of section and key, while the same key under plain "sys" falls
    // back to the default.
    void bracketedSectionName()
    {
        WriteConfIni("[sys]", "3GServerPort", "17892");
        WriteConfIni("sys", "x", "1");
        QCOMPARE(readAll(path("conf.ini")), QByteArray("[[sys]]\r\n3GServerPort=17892\r\n[sys]\r\nx=1\r\n"));
        QCOMPARE(ReadConfIniInt("[SYS]", "3gserverport", 0), 17892);
        QCOMPARE(ReadConfIni("sys", "3GServerPort", "none"), QString("none"));
    }

    // What is read, written back and read again is unchanged, bytes that
    // are not GBK included.
    void iniReadWriteAgree_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("CR, lone byte, NULs") << QByteArray::fromBase64("W3N7XXMKDecNPQo/PQAAAAAAAAAA");
        // 0xE7 can open a double-byte GBK character, so this row places it right before the line
        // break.
        QTest::newRow("lead byte before LF") << QByteArray("[s]\nk=\xe7\n?=1\n");
        QTest::newRow("CR inside a line") << QByteArray("[s]\r\na\rb=1\r\r\nc=2");
        QTest::newRow("quotes and blanks") << QByteArray("[s]\nq=\" x \"\nr= 'y' \n");
    }
    // Compares parsed content, not bytes. Rewriting may change line endings or spacing, as long as
    // the sections, each section's keys in order and every value come back the same.
    void iniReadWriteAgree()
    {
        QFETCH(QByteArray, bytes);
        IniFile first(path("first.ini"));
        first.loadFromBytes(bytes);
        IniFile again(path("again.ini"));
        again.loadFromBytes(first.toBytes());
        QCOMPARE(again.sections(), first.sections());
        for (const QString &section : first.sections()) {
            QCOMPARE(again.keys(section), first.keys(section));
            for (const QString &key : first.keys(section))
                QCOMPARE(again.value(section, key), first.value(section, key));
        }
    }

    // A value the program writes reads back as written, or nothing is written.
    void iniWritesWhatReadsBack_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("plain") << "sys" << "k" << "车辆" << true << "车辆";
        QTest::newRow("blanks at the ends") << "sys" << "k" << " a " << true << " a ";
        QTest::newRow("double quotes") << "sys" << "k" << "\"q\"" << true << "\"q\"";
        QTest::newRow("single quotes") << "sys" << "k" << "'q'" << true << "'q'";
        QTest::newRow("equals in the value") << "sys" << "k" << "a=b" << true << "a=b";
        QTest::newRow("empty") << "sys" << "k" << "" << true << "";
        // The CR and the LF each become one blank, so "a\r\nb" reads back as "a  b" with two
        // blanks.
        QTest::newRow("line break becomes a blank") << "sys" << "k" << "a\r\nb" << true << "a  b";
        // Rows with written set to false expect the write to be refused and no file to be created
        // at all.
        QTest::newRow("equals in the key") << "sys" << "a=b" << "1" << false << "";
        QTest::newRow("empty key") << "sys" << " " << "1" << false << "";
        QTest::newRow("key like a section") << "sys" << "[x]" << "1" << false << "";
        QTest::newRow("key like a comment") << "sys" << ";x" << "1" << false << "";
        QTest::newRow("not GBK") << "sys" << "k" << QString::fromUtf8("\xf0\x9f\x98\x80") << false << "";
        QTest::newRow("section with a line break") << "a\nb" << "k" << "1" << false << "";
    }
    // The value is read through a second IniFile on the same path, so the check goes through the
    // bytes on disk rather than the writer's memory. The file is removed first because the
    // temporary folder is shared between rows.
    void iniWritesWhatReadsBack()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, written);
        QFETCH(QString, readBack);
        IniFile ini(path("w.ini"));
        QFile::remove(ini.fileName());
        QCOMPARE(ini.writeString(section, key, value), written);
        IniFile disk(path("w.ini"));
        if (written) {
            QCOMPARE(disk.readString(section, key, "absent"), readBack);
        } else {
            QVERIFY(!QFile::exists(ini.fileName()));
        }
    }

    void integerReadsFallBack_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("number") << QByteArray("[YJCS]\nnum1=120\n") << 120;
        // The whole value must be an integer: "12a" gives the default 100, not 12.
        QTest::newRow("not a number") << QByteArray("[YJCS]\nnum1=12a\n") << 100;
        QTest::newRow("empty") << QByteArray("[YJCS]\nnum1=\n") << 100;
        // Empty text means no file is written, and init has already removed conf.ini.
        QTest::newRow("missing file") << QByteArray() << 100;
        QTest::newRow("garbage") << QByteArray("\xff\xfe[[[\n=\n[YJCS\nnum1") << 100;
    }
    void integerReadsFallBack()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        if (!text.isEmpty())
            writeAll(path("conf.ini"), text);
        QCOMPARE(ReadConfIniInt("YJCS", "num1", 100), expected);
    }

    // The file is rewritten from outside after a write through the program. The read must return
    // 15 from disk, not 10 from any earlier copy.
    void seesChangesOnDisk()
    {
        WriteConfig("onlinetime", "10");
        writeAll(path("config.properties"), "[sys]\r\nonlinetime=15\r\nextra=1\r\n");
        QCOMPARE(ReadConfig("onlinetime"), QString("15"));
    }

    void buildServerUrls_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("qport");
        QTest::addColumn<QString>("dport");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("queryUrl");
        QTest::addColumn<int>("queryPort");
        QTest::addColumn<int>("dataPort");
        const QString builtIn = g::DefaultQueryUrl;
        // With no query port the host stays empty and the built-in URL and ports remain, even
        // though an address is set.
        QTest::newRow("ip only keeps built-ins") << "10.1.1.1" << "" << "" << "" << builtIn << 30001 << 7101;
        QTest::newRow("both") << " 10.1.1.1 " << " 6902 " << "6901" << "10.1.1.1"
                              << "http://10.1.1.1:6902/dbserver/QueryServer" << 6902 << 6901;
        QTest::newRow("bad data port") << "h" << "1" << "x" << "h" << "http://h:1/dbserver/QueryServer" << 1 << 7101;
        // A port that is not a number still goes into the URL as text, but the numeric query port
        // keeps its default of 30001.
        QTest::newRow("bad query port") << "h" << "p9" << "" << "h" << "http://h:p9/dbserver/QueryServer" << 30001
                                        << 7101;
    }
    void buildServerUrls()
    {
        QFETCH(QString, ip);
        QFETCH(QString, qport);
        QFETCH(QString, dport);
        WriteConfig("serverip", ip);
        WriteConfig("dbserverport", qport);
        WriteConfig("serverport", dport);
        BuildServerUrls();
        QTEST(g::ServerHost, "host");
        QTEST(g::QueryUrl, "queryUrl");
        QTEST(g::QueryPort, "queryPort");
        QTEST(g::DataPort, "dataPort");
        // The update URL is the query URL with its last path part changed to "/dbserver/up". It is
        // checked only when a host was set.
        if (!g::ServerHost.isEmpty())
            QCOMPARE(g::UpdateUrl, g::QueryUrl.replace("/dbserver/QueryServer", "/dbserver/up"));
    }

    // The output under the default key is taken first. Setting a deskey must change it, and an
    // empty deskey must bring the default key back.
    void desKeySetting()
    {
        const QString plain = EncryptHex("admin");
        WriteConfig("deskey", "other12");
        ApplyDesKeySetting();
        QVERIFY(EncryptHex("admin") != plain);
        WriteConfig("deskey", "");
        ApplyDesKeySetting();
        QCOMPARE(EncryptHex("admin"), plain);
    }

    void settingsCacheRoundTrip()
    {
        // The cache is written into the data subfolder, which the test creates first.
        QDir(dir_.path()).mkpath("data");
        ServerSettingsList s;
        s.add("AppName", QStringLiteral("车辆监控"));
        s.add("carinfo", "http://%addr:%port/x?a=b=c");
        QVERIFY(WriteSettingsCache("admin", s));
        const QByteArray file = readAll(SettingsCachePath("admin"));
        QVERIFY(file.endsWith("\r\n"));
        // Two entries give exactly two CRLF line ends.
        QCOMPARE(file.count("\r\n"), 2);
        QVERIFY(!file.contains("carinfo")); // encoded
        ServerSettingsList back;
        QVERIFY(LoadSettingsCache("admin", back));
        // Names are looked up without regard to case, and values containing '%', ':' and repeated
        // '=' survive the round trip.
        QCOMPARE(back.value("APPNAME"), QStringLiteral("车辆监控"));
        QCOMPARE(back.value("carinfo"), QString("http://%addr:%port/x?a=b=c"));
        // A user with no cache file loads nothing and reports false.
        QVERIFY(!LoadSettingsCache("nobody", back));
    }

    void gbkText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("chinese") << QByteArray("\xbe\xa9" "A12345") << QStringLiteral("京A12345");
        QTest::newRow("lone lead byte at the end") << QByteArray("ab\xb0") << QStringLiteral("ab\uFFFD");
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void gbkText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(gbk::decode(bytes), text);
        // Text holding U+FFFD is not encoded back, because the replacement character cannot give
        // the original lone byte again.
        if (!text.contains(QChar::ReplacementCharacter))
            QCOMPARE(gbk::encode(text), bytes);
        // Cutting never splits a double-byte character.
        QCOMPARE(gbk::truncateToBytes(QStringLiteral("京A京"), 4), QStringLiteral("京A"));
        // Worked: "京A京" is 2+1+2 = 5 GBK bytes. With a limit of 4 the second character would be
        // split, so it is dropped and 3 bytes remain; a limit of 5 keeps all three characters.
        QCOMPARE(gbk::truncateToBytes(QStringLiteral("京A京"), 5), QStringLiteral("京A京"));
    }

    void rightCodes_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("commas") << "1000,1001" << QStringList{"1000", "1001"};
        // Commas, blanks, tabs and line breaks all separate codes.
        QTest::newRow("blanks and lines") << " 1000 1001\r\n2001\t3000" << QStringList{"1000", "1001", "2001", "3000"};
        // Double quotes keep a blank inside one code.
        QTest::newRow("quoted") << "\"10 01\",2" << QStringList{"10 01", "2"};
        // A comma at the end yields an empty last code. Codes stay text, so a leading zero is
        // kept.
        QTest::newRow("trailing comma") << "1000," << QStringList{"1000", ""};
        QTest::newRow("leading zero kept") << "01000" << QStringList{"01000"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void rightCodes()
    {
        QFETCH(QString, reply);
        QTEST(ParseRightCodes(reply), "codes");
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
