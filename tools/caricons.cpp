// Draws the vehicle symbols the AMap, MapABC and GIS views name: "car"+N for
// N = base + 2 x heading sector (base 0 moving, 32 standing, 48 alarm; eight
// headings from north clockwise), as .png (transparent) and .bmp (white
// ground), and the measuring symbols "TARG1-32.BMP" and "PIN3-32.BMP".
//
// usage: caricons OUTPUT_DIR

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Works out the symbol from its number alone: the band base is the highest of 48, 32 and 0 that n
// reaches, and the heading sector is half of what is left, so n = 38 gives base 32 and sector 3,
// and n = 50 gives base 48 and sector 1.
QImage carImage(int n, const QColor &ground)
{
    const int base = n >= 48 ? 48 : (n >= 32 ? 32 : 0);
    const int sector = (n - base) / 2;
    // Red for the 48 band, blue-grey for the 32 band, green for the 0 band.
    const QColor fill = base == 48 ? QColor(0xd8, 0x1e, 0x1e) : base == 32 ? QColor(0x4a, 0x6f, 0xa5)
                                                                           : QColor(0x1f, 0x9d, 0x3a);
    QImage img(24, 24, QImage::Format_ARGB32);
    // The ground is transparent for the .png output and white for the .bmp output.
    img.fill(ground);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the centre first, so the rotation turns the arrow about the middle of
    // the 24 x 24 image.
    p.translate(12, 12);
    // Each sector turns the arrow a further 45 degrees, clockwise on screen because y grows
    // downwards, so sector 2 points east.
    p.rotate(sector * 45.0);
    QPainterPath arrow;
    // Tip at (0, -10) points up, which is north in sector 0; the back is notched in at (0, 4).
    arrow.moveTo(0, -10);
    arrow.lineTo(7, 8);
    arrow.lineTo(0, 4);
    arrow.lineTo(-7, 8);
    arrow.closeSubpath();
    // Outline in a darker shade of the fill, so the arrow stays visible on a ground of similar
    // colour.
    p.setPen(QPen(fill.darker(160), 1.2));
    p.setBrush(fill);
    p.drawPath(arrow);
    if (base == 32) {   // standing: a dot in the middle
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(0, 1), 2.2, 2.2);
    }
    return img;
}

QImage target()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xc0, 0x10, 0x10), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 11, 11);
    p.drawEllipse(QPointF(16, 16), 5, 5);
    p.drawLine(16, 2, 16, 30);
    p.drawLine(2, 16, 30, 16);
    return img;
}

QImage pin()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
    // The stem is drawn before the head, so the head covers its top end.
    p.drawLine(16, 14, 16, 30);
    p.setPen(QPen(QColor(0x0b, 0x3d, 0x91), 1));
    p.setBrush(QColor(0x1e, 0x6f, 0xd9));
    p.drawEllipse(QPointF(16, 9), 7, 7);
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the QGuiApplication is built, so that the images are painted without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: caricons OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path()))
        return 1;
    // Gives the even numbers 0 to 14, 32 to 46 and 48 to 62.
    for (int base : {0, 32, 48})
        for (int sector = 0; sector < 8; ++sector) {
            const int n = base + 2 * sector;
            const QString name = QStringLiteral("car%1").arg(n);
            // Any failed save ends with exit code 1, leaving the files already written; the .bmp
            // is converted to RGB888 on its white ground.
            if (!carImage(n, Qt::transparent).save(out.filePath(name + QStringLiteral(".png")))
                || !carImage(n, Qt::white).convertToFormat(QImage::Format_RGB888)
                        .save(out.filePath(name + QStringLiteral(".bmp"))))
                return 1;
        }
    if (!target().convertToFormat(QImage::Format_RGB888).save(out.filePath(QStringLiteral("TARG1-32.BMP")), "BMP")
        || !pin().convertToFormat(QImage::Format_RGB888).save(out.filePath(QStringLiteral("PIN3-32.BMP")), "BMP"))
        return 1;
    return 0;
}
