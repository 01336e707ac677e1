// The report renderer: templates read and refused, fields filled, rows laid
// out over pages, and the speeding and stop reports printed to PDF and read
// back.

#include "records/report/reportrenderer.h"

#include <QFontMetricsF>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

using namespace report;

namespace {

QString pdfText(QPdfDocument &doc, int page)
{
    // All text the PDF holds for the given page, in its reading order.
    return doc.getAllText(page).text();
}

// Prints the report as a PDF file in `dir` and opens it in `doc`.
bool printToPdf(Renderer &renderer, const QTemporaryDir &dir, QPdfDocument &doc)
{
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    // A HighResolution printer writing a PDF file; the && skips loading when printing fails, so
    // either failure gives false.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    return renderer.print(&printer) && doc.load(file) == QPdfDocument::Error::None;
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT
private slots:
    void refusesBadTemplates_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not json") << QByteArray("{bands:");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("no data band") << QByteArray(R"({"bands":[{"kind":"title","height":10}]})");
        QTest::newRow("unknown band") << QByteArray(R"({"bands":[{"kind":"summary","height":10},{"kind":"data","height":5}]})");
        QTest::newRow("band twice") << QByteArray(R"({"bands":[{"kind":"data","height":10},{"kind":"data","height":5}]})");
        QTest::newRow("no height") << QByteArray(R"({"bands":[{"kind":"data"}]})");
        QTest::newRow("three margins") << QByteArray(R"({"page":{"margins":[1,2,3]},"bands":[{"kind":"data","height":5}]})");
    }
    void refusesBadTemplates()
    {
        QFETCH(QByteArray, json);
        QString error;
        // The parse gives a false result and must also fill in a message.
        QVERIFY(!parseTemplate(json, &error));
        QVERIFY(!error.isEmpty());
    }

    void fillsFields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("filled");
        QTest::newRow("plain") << "车牌" << "车牌";
        QTest::newRow("field") << "[carno]" << "京A12345";
        // The callback matches "carno" without case, but only after the blanks inside the brackets
        // are trimmed, so " CarNo " still finds the plate.
        QTest::newRow("case and blanks") << "[ CarNo ] 号" << "京A12345 号";
        QTest::newRow("unknown") << "[nothing]x" << "x";
        QTest::newRow("two") << "[carno]/[speed]" << "京A12345/85.5";
        QTest::newRow("unclosed") << "[carno" << "[carno";
    }
    void fillsFields()
    {
        QFETCH(QString, text);
        QFETCH(QString, filled);
        const auto field = [](const QString &name) {
            if (name.compare(QLatin1String("carno"), Qt::CaseInsensitive) == 0)
                return QStringLiteral("京A12345");
            if (name == QLatin1String("speed"))
                return valueText(85.5);
            return QString();
        };
        QCOMPARE(fillText(text, field), filled);
    }

    // A4 less 10 mm margins leaves 277 mm: the first page holds the 15 mm
    // title and the 10 mm header over 25 rows of 10 mm, later pages 26 rows.
    void paginates_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("none") << 0 << QList<int>{0};
        QTest::newRow("one") << 1 << QList<int>{1};
        QTest::newRow("first page full") << 25 << QList<int>{25};
        QTest::newRow("one more") << 26 << QList<int>{25, 1};
        // 60 rows are 25 on the first page, 26 on the second and the remaining 9 on the third.
        QTest::newRow("three pages") << 60 << QList<int>{25, 26, 9};
    }
    void paginates()
    {
        QFETCH(int, rows);
        QFETCH(QList<int>, pages);
        const auto tpl = loadTemplate(QStringLiteral(":/reports/speedalarm.json"));
        QVERIFY(tpl);
        // The values are all empty, since the page layout depends only on the row count and the
        // template's band heights.
        FunctionSource src(rows, [](int, const QString &) { return QVariant(); });
        // With no rows the renderer still lays out one page holding 0 rows.
        QCOMPARE(Renderer(*tpl, src).rowsPerPage(), pages);
    }

    // Both reports printed to PDF: the title, the captions, every row's plate,
    // time and address on the page the layout puts it, in row order.
    void printsReportsToPdf_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("timeField");
        QTest::addColumn<QString>("caption");
        // The two templates name their time field differently, so the source answers to the name
        // given here.
        QTest::newRow("speeding") << ":/reports/speedalarm.json" << "gpstime" << "速度";
        QTest::newRow("stops") << ":/reports/stopcar.json" << "sttime" << "停车时长";
    }
    void printsReportsToPdf()
    {
        QFETCH(QString, resource);
        QFETCH(QString, timeField);
        QFETCH(QString, caption);
        const auto tpl = loadTemplate(resource);
        QVERIFY(tpl);
        const int rows = 60;
        auto plate = [](int r) { return QStringLiteral("粤B%1").arg(10000 + r); };
        FunctionSource src(rows, [&](int r, const QString &name) -> QVariant {
            const QString n = name.toLower();
            if (n == QLatin1String("carno"))
                return plate(r);
            if (n == timeField)
                return QStringLiteral("2026-12-13 08:%1:00").arg(r, 2, 10, QLatin1Char('0'));
            if (n == QLatin1String("pos"))
                return QStringLiteral("广州市天河区路%1号").arg(r);
            if (n == QLatin1String("speed"))
                return 80.5;
            return QVariant();
        });
        Renderer renderer(*tpl, src);
        renderer.setTitle(QStringLiteral("十二月报表"));
        QTemporaryDir dir;
        QPdfDocument doc;
        QVERIFY(printToPdf(renderer, dir, doc));
        // 60 rows span three pages, 25, 26 and 9, as in the layout test.
        QCOMPARE(doc.pageCount(), 3);
        const QString first = pdfText(doc, 0);
        QVERIFY2(first.contains(QStringLiteral("十二月报表")), qPrintable(first.left(200)));
        QVERIFY(first.contains(caption));
        // The title prints only on the first page, while the header caption prints on every page.
        QVERIFY(!pdfText(doc, 1).contains(QStringLiteral("十二月报表")));
        QVERIFY(pdfText(doc, 1).contains(caption)); // the header repeats
        const QList<int> perPage = renderer.rowsPerPage();
        int row = 0;
        for (int page = 0; page < perPage.size(); ++page) {
            const QString text = pdfText(doc, page);
            qsizetype at = 0;
            for (int i = 0; i < perPage[page]; ++i, ++row) {
                // Each plate is searched from the previous one's position, so the plates must come
                // in row order on their page.
                const qsizetype found = text.indexOf(plate(row), at);
                QVERIFY2(found >= 0, qPrintable(QStringLiteral("row %1 on page %2").arg(row).arg(page)));
                at = found;
                // The time and address are only checked to be on the same page, not in order.
                QVERIFY(text.contains(QStringLiteral("08:%1:00").arg(row, 2, 10, QLatin1Char('0'))));
                QVERIFY(text.contains(QStringLiteral("路%1号").arg(row)));
            }
        }
        // Every one of the 60 rows was found on the page its layout gave.
        QCOMPARE(row, rows);
    }

    // The stop report prints each duration whole, on one line inside its
    // column: the longest stop of a month's period fits the column in the
    // template's font, and a longer text is printed smaller, never broken.
    void stopReportKeepsDurationsWhole()
    {
        const auto tpl = loadTemplate(QStringLiteral(":/reports/stopcar.json"));
        QVERIFY(tpl);
        const Memo *column = nullptr;
        // The duration column is the data band memo whose text is exactly "[slength]"; the last
        // such memo is kept.
        for (const Memo &m : tpl->band(BandKind::Data)->memos)
            if (m.text == QLatin1String("[slength]"))
                column = &m;
        QVERIFY(column);
        const QStringList lengths = {QStringLiteral("9时35分1秒"), QStringLiteral("30天23时59分59秒"),
                                     QStringLiteral("1天1秒"), QStringLiteral("12345天23时59分59秒")};
        FunctionSource src(int(lengths.size()), [&](int r, const QString &name) -> QVariant {
            const QString n = name.toLower();
            if (n == QLatin1String("carno"))
                return QStringLiteral("京A7110%1").arg(r);
            if (n == QLatin1String("sttime"))
                return QStringLiteral("2026-12-13 08:0%1:00").arg(r);
            if (n == QLatin1String("endtime"))
                return QStringLiteral("2026-12-13 17:3%1:01").arg(r);
            if (n == QLatin1String("slength"))
                return lengths.at(r);
            return QVariant();
        });
        Renderer renderer(*tpl, src);
        QTemporaryDir dir;
        QPdfDocument doc;
        QVERIFY(printToPdf(renderer, dir, doc));
        const QString text = pdfText(doc, 0);
        // PDF coordinates are in points, 72 to the inch, so millimetres are scaled by 72/25.4,
        // about 2.835.
        const double ptPerMm = 72.0 / 25.4;
        // The column's edges are its template position plus the first margin: 10 mm and 100 mm
        // give 110 mm, about 311.8 pt.
        const double left = (tpl->margins[0] + column->mm.left()) * ptPerMm;
        const double right = (tpl->margins[0] + column->mm.right()) * ptPerMm;
        // A box less than 1.6 times the font size tall holds a single line.
        const double oneLine = tpl->fontSize * 1.6;
        for (const QString &length : lengths) {
            // Finding the whole duration as one string shows it was not broken across lines.
            const qsizetype at = text.indexOf(length);
            QVERIFY2(at >= 0, qPrintable(length + QStringLiteral(" not whole in: ") + text));
            const QRectF box = doc.getSelectionAtIndex(0, int(at), int(length.size())).boundingRectangle();
            // Half a point of slack on each edge allows for rounding in the PDF coordinates.
            QVERIFY2(box.left() >= left - 0.5 && box.right() <= right + 0.5,
                     qPrintable(QStringLiteral("%1 from %2 to %3 pt, column %4 to %5")
                                    .arg(length).arg(box.left()).arg(box.right()).arg(left).arg(right)));
            QVERIFY2(box.height() < oneLine, qPrintable(length + QStringLiteral(" over more than one line")));
        }

        // The longest duration of a month fits at the template's size.
        QFont font(tpl->font);
        font.setPointSizeF(tpl->fontSize);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const double dotsPerMm = printer.resolution() / 25.4;
        // The width of the 30-day duration at the template's font on a PDF printer, converted from
        // dots to millimetres.
        const double longestMm = QFontMetricsF(font, &printer).horizontalAdvance(lengths.at(1)) / dotsPerMm;
        // It must fit the column with 1.6 mm to spare; the 12345-day text is longer and is the one
        // expected to print smaller.
        QVERIFY2(longestMm <= column->mm.width() - 1.6,
                 qPrintable(QStringLiteral("%1 mm in a %2 mm column").arg(longestMm).arg(column->mm.width())));
    }
};

QTEST_MAIN(TestReport)
#include "tst_report.moc"
