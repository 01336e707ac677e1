// The text of geoset files: which tables they name and in what order, read
// the way the operators write them.

#include "common/gbk.h"
#include "maps/engines/geosetfile.h"

#include <QtTest>

using geoset::TGeosetTable;

// Feeds raw geoset bytes to geoset::ReadGeosetTables and checks the table numbers and file names
// it returns, in order.
class TstGeosetFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tables_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<TGeosetTable>>("tables");
        // The tables come out of order (10 before 2), with CRLF line ends, a backslash path and
        // keys other than FILE that must be skipped.
        const QString body = QStringLiteral("!GEOSET\r\nbegin_metadata\r\n"
                                            "\"\\GEOSET\\NAME\" = \"全国\"\r\n"
                                            "\"\\TABLE\\10\\FILE\" = \"地名.tab\"\r\n"
                                            "\"\\TABLE\\10\\ISVISIBLE\" = \"TRUE\"\r\n"
                                            "\"\\TABLE\\2\\FILE\" = \"路网\\国道.tab\"\r\n"
                                            "end_metadata\r\n");
        // The tables are sorted by number as integers, so 2 comes before 10, and the backslash in
        // the path becomes a slash.
        const QList<TGeosetTable> named{{2, QStringLiteral("路网/国道.tab")}, {10, QStringLiteral("地名.tab")}};
        QTest::newRow("GBK, by number") << gbk::encode(body) << named;
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + body.toUtf8() << named;
        // Lower-case keys, no blanks around the equals sign and LF line ends still match, and a
        // TABLE key without FILE is ignored.
        QTest::newRow("keys in any case, no blanks")
            << QByteArray("\"\\table\\1\\file\"=\"roads.tab\"\n\"\\TABLE\\1\" = \"\"\n")
            << QList<TGeosetTable>{{1, QStringLiteral("roads.tab")}};
        // An empty file name and a non-numeric table number both yield no table.
        QTest::newRow("no table, empty name")
            << QByteArray("!GEOSET\n\"\\TABLE\\1\\FILE\" = \"\"\n\"\\TABLE\\X\\FILE\" = \"a.tab\"\n")
            << QList<TGeosetTable>{};
    }
    void tables()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<TGeosetTable>, tables);
        const QList<TGeosetTable> got = geoset::ReadGeosetTables(bytes);
        // The sizes are compared first so that at(i) stays in range for both lists.
        QCOMPARE(got.size(), tables.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got.at(i).Number, tables.at(i).Number);
            QCOMPARE(got.at(i).File, tables.at(i).File);
        }
    }
};

QTEST_APPLESS_MAIN(TstGeosetFile)
#include "tst_geosetfile.moc"
