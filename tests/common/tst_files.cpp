/*
 * Tests the archive unpacker, the folder and resource helpers, the text and extension helpers,
 * shell opening and the separate packer program. Archives are built by hand: a 10-byte header,
 * then for each entry a 10-byte tag field, a 255-byte name field and a 20-byte size field, each a
 * length byte followed by text and NUL padding, then the data itself. unpack wraps the bytes in a
 * QBuffer for UnpackFileArchive, and tree takes a snapshot of every file under a folder, so a
 * whole result compares as one map. The packer runs through QProcess, and its output is fed back
 * to the unpacker.
 */
#include "common/filehelpers.h"
#include "common/gbk.h"
#include "common/services.h"
#include "support/fakeservices.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Archive bytes built field by field, independent of the library's writer,
// so that malformed archives can be made too.
QByteArray field(const QByteArray &text, int size, int lengthByte = -1)
{
    // Worked: field("abc", 10) is 0x03, then 'a', 'b', 'c' and six NULs. Text longer than size-1
    // bytes is cut, but the length byte still holds the full length unless lengthByte overrides
    // it.
    QByteArray f(size, '\0');
    f[0] = char(lengthByte < 0 ? text.size() : lengthByte);
    for (int i = 0; i < text.size() && i + 1 < size; ++i)
        f[i + 1] = text.at(i);
    return f;
}

// Ten bytes. unpackNothing_data shows the stream ends at position 10 after a whole header is read.
QByteArray header() { return QByteArray("FILE2\0\0\0\x01\x02", 10); }

// An entry header is 10+255+20 = 285 bytes. A null sizeText writes the real data size. An explicit
// one, even "", which is empty but not null, lets a test declare a size that disagrees with the
// data.
QByteArray rawEntry(const QByteArray &name, const QByteArray &data, const QByteArray &tag = "KORVELD",
                    const QByteArray &sizeText = QByteArray())
{
    return field(tag, 10) + field(name, 255)
        + field(sizeText.isNull() ? QByteArray::number(data.size()) : sizeText, 20) + data;
}

// The buffer is read from position 0.
UnpackResult unpack(const QByteArray &bytes, const QString &folder)
{
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    return UnpackFileArchive(&buf, folder);
}

// A missing file reads as "<missing>", so it never equals an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Parent folders are created first, so a test can write deep paths directly.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Every file under dir, by path relative to dir, with its bytes.
QMap<QString, QByteArray> tree(const QString &dir)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out.insert(QDir(dir).relativeFilePath(p), readAll(p));
    }
    return out;
}

} // namespace

// Each test makes its own temporary folder, so tests share no files.
class TstFiles : public QObject {
    Q_OBJECT

private slots:
    void unpackNothing_data();
    void unpackNothing();
    void unpackEntries();
    void unknownTagStops();
    void driveLetterName_data();
    void driveLetterName();
    void overwritesExisting();
    void gbkName();
    void refusesEscapingNames_data();
    void refusesEscapingNames();
    void malformedFails_data();
    void malformedFails();
    void shortReadKeepsOldFile();

    void ensureDirectory();
    void resources();

    void replaceAllText_data();
    void replaceAllText();
    void getFileExtLower_data();
    void getFileExtLower();
    void openWithShell_data();
    void openWithShell();

    void writerRefusesBadNames_data();
    void writerRefusesBadNames();
    void packerRoundTrip();
    void packerFailures();
};

void TstFiles::unpackNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("startPos");
    QTest::addColumn<qint64>("endPos");
    // Traced: with a whole header the stream ends at 10 even when started at 3. A 9-byte stream is
    // left at 4, where it started, and an empty one stays at 0. In every row no file is written
    // and the status is Ok.
    QTest::newRow("header only") << header() << qint64(3) << qint64(10);
    QTest::newRow("9 bytes, not even rewound") << header().left(9) << qint64(4) << qint64(4);
    QTest::newRow("empty") << QByteArray() << qint64(0) << qint64(0);
}

void TstFiles::unpackNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, startPos);
    QFETCH(qint64, endPos);
    QTemporaryDir tmp;
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    buf.seek(startPos);
    const UnpackResult r = UnpackFileArchive(&buf, tmp.path());
    QCOMPARE(r.status, UnpackResult::Ok);
    QCOMPARE(r.filesWritten, 0);
    QCOMPARE(buf.pos(), endPos);
    QVERIFY(QDir(tmp.path()).isEmpty());

    // A null device also counts as success.
    QVERIFY(UnpackFileArchive(nullptr, tmp.path()).ok());
}

void TstFiles::unpackEntries()
{
    QTemporaryDir tmp;
    // Bytes i*7 modulo 256 give 5000 bytes of varied content, so a misplaced or repeated piece of
    // data would show up.
    QByteArray big(5000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    const QByteArray archive = header() + rawEntry("index.htm", "<html></html>")
        + rawEntry("mapres\\images\\car2\\0\\0.png", big) + rawEntry("mapres\\empty.txt", QByteArray());
    // The folder argument may use '\' and need not end with a separator.
    const QString folder = tmp.path() + QStringLiteral("\\res\\map");
    const UnpackResult r = unpack(archive, folder);
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.status, UnpackResult::Ok);
    // The empty entry still counts and still creates an empty file.
    QCOMPARE(r.filesWritten, 3);
    const QMap<QString, QByteArray> expected{{"index.htm", "<html></html>"},
                                             {"mapres/images/car2/0/0.png", big},
                                             {"mapres/empty.txt", QByteArray()}};
    // Backslashes in entry names become subfolders under the given folder.
    QCOMPARE(tree(tmp.path() + "/res/map"), expected);
}

void TstFiles::unknownTagStops()
{
    QTemporaryDir tmp;
    const QByteArray archive = header() + rawEntry("first.txt", "one") + rawEntry("second.txt", "two", "KORVELX")
        + rawEntry("third.txt", "three");
    const UnpackResult r = unpack(archive, tmp.path());
    // An unknown tag stops unpacking with a status that ok() still accepts. The entry with that
    // tag and every later entry are not written.
    QCOMPARE(r.status, UnpackResult::StoppedAtUnknownTag);
    QVERIFY(r.ok());
    QCOMPARE(r.filesWritten, 1);
    QCOMPARE(tree(tmp.path()), (QMap<QString, QByteArray>{{"first.txt", "one"}}));
}

void TstFiles::driveLetterName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("drive and folders") << QByteArray("C:\\Windows\\System\\x.dll") << "x.dll";
    QTest::newRow("drive only") << QByteArray("D:y.txt") << "y.txt";
    QTest::newRow("drive, forward slashes") << QByteArray("e:/a/b/z.txt") << "z.txt";
}

void TstFiles::driveLetterName()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    // The folder is given with a trailing '/'. Every row keeps only the file name after the drive
    // letter and any folders.
    const UnpackResult r = unpack(header() + rawEntry(name, "data"), tmp.path() + "/t/");
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(tree(tmp.path()), (QMap<QString, QByteArray>{{"t/" + expected, "data"}}));
}

void TstFiles::overwritesExisting()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath("a/page.htm"), "an older and much longer page than the new one");
    writeFile(tmp.filePath("keep.txt"), "not in the archive");
    // The existing, longer file is replaced whole rather than overwritten in place, and files not
    // in the archive stay.
    const UnpackResult r = unpack(header() + rawEntry("a\\page.htm", "new"), tmp.path());
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(tree(tmp.path()),
             (QMap<QString, QByteArray>{{"a/page.htm", "new"}, {"keep.txt", "not in the archive"}}));
}

void TstFiles::gbkName()
{
    // "淺" is 0x9C 0x5C in GBK: its second byte is '\' and must not split the name.
    const QString name = QStringLiteral("地图\\淺灰.png");
    const QByteArray bytes = gbk::encode(name);
    QVERIFY(bytes.contains("\x9c\x5c"));
    QTemporaryDir tmp;
    // The name is decoded from GBK before it is split at '\', which gives one folder and one file.
    const UnpackResult r = unpack(header() + rawEntry(bytes, "png"), tmp.path());
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(tree(tmp.path()), (QMap<QString, QByteArray>{{QStringLiteral("地图/淺灰.png"), "png"}}));
}

void TstFiles::refusesEscapingNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent of parent") << "..\\..\\x";
    QTest::newRow("down then up") << "a\\..\\..\\x";
    QTest::newRow("forward slashes") << "../x";
    QTest::newRow("absolute") << "<abs>\\escaped\\x";
    QTest::newRow("absolute, forward") << "<abs>/escaped/y";
    QTest::newRow("drive then parent") << "C:..";
    QTest::newRow("folder only") << "a\\b\\";
    QTest::newRow("control character") << QStringLiteral("a\nb");
}

void TstFiles::refusesEscapingNames()
{
    QFETCH(QString, name);
    QTemporaryDir tmp;
    // "<abs>" becomes the temporary path, so the absolute rows point inside the temporary folder,
    // where an escape would show in tree.
    name.replace("<abs>", tmp.path());
    // The target sits two levels down, so "..\\..\\x" would still land inside the temporary folder
    // and be caught by the tree comparison.
    const QString target = tmp.path() + "/outer/inner/target";
    QVERIFY(QDir().mkpath(target));
    // A harmless entry first, then the bad one, then one that must not be reached.
    const QByteArray archive = header() + rawEntry("ok.txt", "ok") + rawEntry(gbk::encode(name), "bad")
        + rawEntry("after.txt", "after");
    const UnpackResult r = unpack(archive, target);
    // Unpacking stops at the bad entry with Failed: only ok.txt is written, and after.txt is never
    // reached.
    QCOMPARE(r.status, UnpackResult::Failed);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(r.filesWritten, 1);
    QCOMPARE(tree(tmp.path()), (QMap<QString, QByteArray>{{"outer/inner/target/ok.txt", "ok"}}));
}

void TstFiles::malformedFails_data()
{
    QTest::addColumn<QByteArray>("archive");
    // left cuts the entry, not the header: 335 bytes are the 285-byte entry header plus 50 of the
    // 100 data bytes.
    QTest::newRow("truncated data") << header() + rawEntry("x.bin", QByteArray(100, 'x')).left(10 + 285 + 40);
    // 200 bytes end inside the name field.
    QTest::newRow("truncated entry header") << header() + rawEntry("x.bin", "abc").left(200);
    QTest::newRow("non-numeric size") << header() + rawEntry("x.bin", "abc", "KORVELD", "3a");
    QTest::newRow("empty size") << header() + rawEntry("x.bin", "abc", "KORVELD", "");
    QTest::newRow("negative size") << header() + rawEntry("x.bin", "abc", "KORVELD", "-3");
    // Four bytes are declared but only three are present.
    QTest::newRow("size beyond the stream") << header() + rawEntry("x.bin", "abc", "KORVELD", "4");
    // field keeps only 19 of the 20 digits, and 19 nines still exceed the largest signed 64-bit
    // value, about 9.22e18.
    QTest::newRow("size beyond 64 bits") << header() + rawEntry("x.bin", "abc", "KORVELD", "99999999999999999999");
    // The size is read before the tag is looked at.
    QTest::newRow("bad tag and bad size") << header() + rawEntry("x.bin", "abc", "XXXXXXX", "zz");
    // A length byte beyond the field is cut to the field: the name then holds
    // its padding (NUL), which is refused.
    QTest::newRow("overlong name length") << header() + field("KORVELD", 10) + field("x.bin", 255, 255)
            + field("3", 20) + "abc";
}

void TstFiles::malformedFails()
{
    QFETCH(QByteArray, archive);
    QTemporaryDir tmp;
    const UnpackResult r = unpack(archive, tmp.path());
    QCOMPARE(r.status, UnpackResult::Failed);
    QVERIFY(!r.error.isEmpty());
    // A failed entry leaves nothing in the folder, not even a partial file.
    QVERIFY(QDir(tmp.path()).isEmpty());
}

void TstFiles::shortReadKeepsOldFile()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath("x.bin"), "old and complete");
    // The size claims 3000 bytes and the stream ends after 2500, inside the second chunk.
    QByteArray archive = header() + rawEntry("x.bin", QByteArray(3000, 'n'));
    // 3000 bytes of data minus 500 leaves 2500.
    archive.chop(500);
    // Hide the shortfall from the size check, as a stream that lies about its size would.
    class Liar : public QBuffer {
    public:
        // Reports 500 more bytes than it holds, so the declared 3000 bytes fit and reading fails
        // only partway through the data.
        qint64 size() const override { return QBuffer::size() + 500; }
    } buf;
    buf.setData(archive);
    buf.open(QIODevice::ReadOnly);
    const UnpackResult r = UnpackFileArchive(&buf, tmp.path());
    QCOMPARE(r.status, UnpackResult::Failed);
    // The earlier, complete file must survive the failed entry unchanged.
    QCOMPARE(tree(tmp.path()), (QMap<QString, QByteArray>{{"x.bin", "old and complete"}}));
}

void TstFiles::ensureDirectory()
{
    QTemporaryDir tmp;
    // Backslashes are accepted and nested folders are created.
    QVERIFY(EnsureDirectory(tmp.path() + "\\data\\deep\\er"));
    QVERIFY(QFileInfo(tmp.filePath("data/deep/er")).isDir());
    QVERIFY(EnsureDirectory(tmp.filePath("data/")));
    writeFile(tmp.filePath("file"), "x");
    // A path under a regular file cannot become a folder, and an empty path fails.
    QVERIFY(!EnsureDirectory(tmp.filePath("file/sub")));
    QVERIFY(!EnsureDirectory(QString()));
}

void TstFiles::resources()
{
    QTemporaryDir tmp;
    const QString out = tmp.filePath("poi.ico");
    // Resources come from the Qt resource system, as the path returned below shows; names and
    // types match without regard to case.
    QVERIFY(SaveResourceToFile("poi", "MYDB", out));
    QCOMPARE(readAll(out), QByteArray("poi-icon-bytes\n"));
    // A type not stored upper-cased is still found regardless of case.
    QCOMPARE(FindResourcePath("MIXEDCASE", "MYDB"), QStringLiteral(":/MYDB/MixedCase"));
    writeFile(tmp.filePath("m.txt"), "an existing, longer file to be replaced");
    QVERIFY(SaveResourceToFile("mixedcase", "MYDB", tmp.path() + "\\m.txt"));
    QCOMPARE(readAll(tmp.filePath("m.txt")), QByteArray("mixed-case-type\n"));

    QVERIFY(!SaveResourceToFile("NOSUCH", "MYDB", tmp.filePath("no.txt")));
    QVERIFY(!SaveResourceToFile("POI", "OTHER", tmp.filePath("no.txt")));
    // A name that climbs out of its type folder is refused.
    QVERIFY(!SaveResourceToFile("../MYDB/POI", "MYDB", tmp.filePath("no.txt")));
    // None of the refused saves creates the target file.
    QVERIFY(!QFile::exists(tmp.filePath("no.txt")));
    // A missing folder is not created.
    QVERIFY(!SaveResourceToFile("POI", "MYDB", tmp.filePath("missing/poi.ico")));
    QVERIFY(!QFileInfo::exists(tmp.filePath("missing")));

    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    stream.write("head:");
    // The stream is rewound, yet the resource ends up after "head:", so loading adds after the
    // existing bytes rather than writing at the current position.
    stream.seek(0);
    QVERIFY(LoadResourceToStream("Poi", "MYDB", stream));
    QCOMPARE(stream.data(), QByteArray("head:poi-icon-bytes\n"));
    QVERIFY(!LoadResourceToStream("NOSUCH", "MYDB", stream));
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    // A stream opened read-only cannot take the bytes, so loading fails.
    QVERIFY(!LoadResourceToStream("POI", "MYDB", readOnly));
}

void TstFiles::replaceAllText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ignoring case replaces both") << "abAB" << "a" << "x" << false << "xbxB";
    QTest::newRow("with case only the lower") << "abAB" << "a" << "x" << true << "xbAB";
    QTest::newRow("upper old text, ignoring case") << "Map.HTM?map=1" << "MAP" << "m" << false << "m.HTM?m=1";
    QTest::newRow("untouched parts keep case") << "Hello World" << "o w" << "_" << false << "Hell_orld";
    // Replacement text is not searched again: each of the three 'a' becomes "aa", giving six in
    // all.
    QTest::newRow("no rescan of new text") << "aaa" << "a" << "aa" << true << "aaaaaa";
    // Matches do not overlap: "aaaa" splits into two "aa" taken from the left.
    QTest::newRow("non-overlapping left to right") << "aaaa" << "aa" << "b" << true << "bb";
    // An empty old text changes nothing rather than matching everywhere.
    QTest::newRow("empty old text") << "abc" << "" << "x" << false << "abc";
    QTest::newRow("not found") << "abc" << "z" << "x" << true << "abc";
    QTest::newRow("empty text") << "" << "a" << "x" << false << "";
    QTest::newRow("removal") << "%addr%/x/%ADDR%" << "%addr%" << "" << false << "/x/";
    QTest::newRow("Chinese") << QStringLiteral("车辆A车辆a") << QStringLiteral("辆a") << "1" << false
                             << QStringLiteral("车1车1");
    // Lower-casing 'İ' gives two characters; the match must not shift the rest.
    QTest::newRow("length-changing case") << QStringLiteral("İxab") << "AB" << "-" << false
                                          << QStringLiteral("İx-");
}

void TstFiles::replaceAllText()
{
    QFETCH(QString, text);
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(bool, caseSensitive);
    QFETCH(QString, expected);
    QCOMPARE(ReplaceAllText(text, oldText, newText, caseSensitive), expected);
}

void TstFiles::getFileExtLower_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("upper extension") << "Photo.BMP" << "bmp";
    QTest::newRow("ends in a point") << "name." << "";
    QTest::newRow("no point") << "README" << "";
    QTest::newRow("last point counts") << "a.tar.GZ" << "gz";
    // Both '/' and '\' end a folder, so a point before the last separator gives no extension.
    QTest::newRow("point in a folder only") << "/home/a.b/file" << "";
    QTest::newRow("point in a backslash folder") << "res\\a.b\\file" << "";
    QTest::newRow("with folders") << "res\\map\\Index.Htm" << "htm";
    // Everything after the last point counts, even when the point starts the name.
    QTest::newRow("hidden file") << ".bashrc" << "bashrc";
    QTest::newRow("empty") << "" << "";
}

void TstFiles::getFileExtLower()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(GetFileExtLower(name), expected);
}

void TstFiles::openWithShell_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("opened");
    // Web addresses (http, https, www) are lower-cased whole, path included; local paths and file
    // URLs are passed on unchanged.
    QTest::newRow("web address lower-cased") << "HTTP://Example.COM/Map.HTM" << QStringList{"http://example.com/map.htm"};
    QTest::newRow("https") << "https://A.b/C" << QStringList{"https://a.b/c"};
    QTest::newRow("www") << "WWW.Example.com" << QStringList{"www.example.com"};
    QTest::newRow("local path kept") << "/home/User/Pictures/Car.BMP" << QStringList{"/home/User/Pictures/Car.BMP"};
    QTest::newRow("relative path kept") << "Res/Show.HTML" << QStringList{"Res/Show.HTML"};
    QTest::newRow("file URL kept") << "file:///home/User/A.bmp" << QStringList{"file:///home/User/A.bmp"};
    QTest::newRow("empty opens nothing") << "" << QStringList{};
}

void TstFiles::openWithShell()
{
    QFETCH(QString, target);
    QFETCH(QStringList, opened);
    // FakeShell records each target instead of opening it, and it is installed through the
    // services before the call.
    auto shell = std::make_shared<FakeShell>();
    svc::setShell(shell);
    OpenWithShell(target);
    QCOMPARE(shell->opened, opened);
}

void TstFiles::writerRefusesBadNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("parent") << "a/../../b";
    QTest::newRow("absolute") << "/etc/x";
    QTest::newRow("drive") << "C:x";
    QTest::newRow("not in GBK") << QStringLiteral("a\U0001F600.png");
    // The name field is 255 bytes, one of them taken by the length byte, so a 255-byte name cannot
    // fit. 128 Chinese characters take 256 GBK bytes.
    QTest::newRow("255 bytes") << QString(255, 'n');
    QTest::newRow("128 Chinese characters") << QString(128, QChar(0x56fe));
}

void TstFiles::writerRefusesBadNames()
{
    QFETCH(QString, name);
    // A refused name yields an empty entry.
    QVERIFY(file2::entry(name, "x").isEmpty());
}

void TstFiles::packerRoundTrip()
{
    QTemporaryDir tmp;
    const QString src = tmp.filePath("src");
    const QString lib = tmp.filePath("lib");
    writeFile(src + "/index.htm", "<html>page</html>");
    writeFile(src + "/mapres/images/car2/0/0.png", QByteArray(4100, '\x89'));
    writeFile(src + QStringLiteral("/mapres/淺灰.txt"), "gbk");
    writeFile(src + "/mapres/empty", QByteArray());
    writeFile(lib + "/real/leaflet.js", "L={}");
    writeFile(tmp.filePath("outside/leaflet.css"), ".x{}");
    // Links are followed: one to a file, one to a folder, one broken, one looping.
    QVERIFY(QFile::link(tmp.filePath("outside/leaflet.css"), lib + "/leaflet.css"));
    QVERIFY(QFile::link(lib + "/real", lib + "/images"));
    QVERIFY(QFile::link(tmp.filePath("nowhere"), lib + "/broken"));
    QVERIFY(QFile::link(lib, lib + "/real/loop"));

    const QString out1 = tmp.filePath("a.file2");
    const QString out2 = tmp.filePath("b.file2");
    // The packer runs twice so that the two outputs can be compared byte for byte.
    for (const QString &out : {out1, out2}) {
        QProcess p;
        // The arguments are the output file, the source folder, then a mapping from an archive
        // prefix written with '\' to a further folder; FILE2PACK expands to the path of the packer
        // program.
        p.start(QStringLiteral(FILE2PACK), {out, src, "mapres\\leaflet=" + lib});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());
    }
    const QByteArray archive = readAll(out1);
    // Identical runs must give identical archives.
    QCOMPARE(readAll(out2), archive);
    // The archive starts with "FILE2" and three NUL bytes, as the hand-built header does.
    QVERIFY(archive.startsWith(QByteArray("FILE2\0\0\0", 8)));
    QVERIFY(archive.contains("mapres\\leaflet\\real\\leaflet.js"));
    QVERIFY(archive.contains(gbk::encode(QStringLiteral("mapres\\淺灰.txt"))));
    // Sorted by name.
    QVERIFY(archive.indexOf("index.htm") < archive.indexOf("mapres\\empty"));
    QVERIFY(archive.indexOf("mapres\\images") < archive.indexOf("mapres\\leaflet"));

    QFile f(out1);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const UnpackResult r = UnpackFileArchive(&f, tmp.filePath("unpacked"));
    QVERIFY2(r.ok(), qPrintable(r.error));
    // The broken link and the looping link add no files. The folder link is copied as a second
    // folder, "images", and the file link appears under its own name.
    const QMap<QString, QByteArray> expected{
        {"index.htm", "<html>page</html>"},
        {"mapres/images/car2/0/0.png", QByteArray(4100, '\x89')},
        {QStringLiteral("mapres/淺灰.txt"), "gbk"},
        {"mapres/empty", QByteArray()},
        {"mapres/leaflet/real/leaflet.js", "L={}"},
        {"mapres/leaflet/images/leaflet.js", "L={}"},
        {"mapres/leaflet/leaflet.css", ".x{}"},
    };
    QCOMPARE(tree(tmp.filePath("unpacked")), expected);
    // The count reported must equal the seven files listed.
    QCOMPARE(r.filesWritten, int(expected.size()));
}

void TstFiles::packerFailures()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath("src/a.txt"), "a");
    writeFile(tmp.filePath("colon/a:b.txt"), "a");
    writeFile(tmp.filePath("out.file2"), "previous");
    // Cases in order: no source, a missing source, a mapping without '=', a mapping to a missing
    // folder, a file name containing ':', an empty prefix, and one prefix given twice.
    const QList<QStringList> cases{
        {tmp.filePath("out.file2")},
        {tmp.filePath("out.file2"), tmp.filePath("missing")},
        {tmp.filePath("out.file2"), tmp.filePath("src"), "noequals"},
        {tmp.filePath("out.file2"), tmp.filePath("src"), "x=" + tmp.filePath("missing")},
        {tmp.filePath("out.file2"), tmp.filePath("colon")},
        {tmp.filePath("out.file2"), tmp.filePath("src"), "=" + tmp.filePath("src")},
        // Two sources giving the same names.
        {tmp.filePath("out.file2"), tmp.filePath("src"), "sub=" + tmp.filePath("src"),
         "sub=" + tmp.filePath("src")},
    };
    for (const QStringList &args : cases) {
        QProcess p;
        p.start(QStringLiteral(FILE2PACK), args);
        QVERIFY(p.waitForFinished(60000));
        // Every case must fail with a non-zero exit and leave the earlier output file as it was.
        QVERIFY2(p.exitCode() != 0, qPrintable(args.join(' ')));
        QCOMPARE(readAll(tmp.filePath("out.file2")), QByteArray("previous"));
    }
}

QTEST_GUILESS_MAIN(TstFiles)
#include "tst_files.moc"
