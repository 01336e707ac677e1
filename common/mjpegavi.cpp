/*
 * Writes Motion-JPEG AVI files in one pass. open() creates the file, and the first addFrame()
 * takes the frame size from its JPEG header and writes the fixed-size RIFF headers with zeroed
 * totals. Each frame then becomes a "00dc" chunk whose offset and size are remembered. close()
 * appends the idx1 index and seeks back to patch the totals at fixed offsets. A failed write sets
 * failed_, which refuses later frames and makes close() delete the file.
 */
#include "common/mjpegavi.h"

#include <QtEndian>

namespace mjpeg {

QSize JpegSize(const QByteArray &jpeg)
{
    const auto *p = reinterpret_cast<const uchar *>(jpeg.constData());
    const qsizetype n = jpeg.size();
    // A JPEG must begin with the FF D8 start-of-image marker; otherwise, or with fewer than four
    // bytes, the size is invalid.
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return {};
    qsizetype i = 2;
    // Each segment is FF, a marker byte, and a big-endian length that counts its own two bytes but
    // not the marker. So the next segment starts 2 + len bytes on, and four bytes are needed to
    // read the marker and the length.
    while (i + 4 <= n) {
        if (p[i] != 0xFF)
            return {};
        const uchar marker = p[i + 1];
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        const int len = qFromBigEndian<quint16>(p + i + 2);
        if (len < 2)
            return {};
        // Start of frame: baseline, extended, progressive, lossless (not DHT/JPG/DAC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // In a frame header the precision byte follows the length, then the height at i+5 and
            // the width at i+7, so nine bytes from i must be present.
            if (i + 9 > n)
                return {};
            const int h = qFromBigEndian<quint16>(p + i + 5);
            const int w = qFromBigEndian<quint16>(p + i + 7);
            return w > 0 && h > 0 ? QSize(w, h) : QSize();
        }
        // Reaching the scan data or the end of the image without a frame header leaves no size to
        // report.
        if (marker == 0xDA || marker == 0xD9)
            return {};
        i += 2 + len;
    }
    return {};
}

} // namespace mjpeg

namespace {

void put32(QByteArray &b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
void put16(QByteArray &b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}

// Offsets of the fields patched by close().
constexpr qint64 kRiffSize = 4;
// Offsets count from the start of the file as writeHeaders() lays it out: the main header's data
// starts at 32, the stream header's at 108, and the movi list's size field sits just before "movi"
// at 220.
constexpr qint64 kAvihTotalFrames = 48;
constexpr qint64 kAvihBuffer = 60;
constexpr qint64 kStrhLength = 140;
constexpr qint64 kStrhBuffer = 144;
constexpr qint64 kMoviListSize = 216;

} // namespace

MjpegAviWriter::~MjpegAviWriter()
{
    if (file_.isOpen())
        close();
}

bool MjpegAviWriter::open(const QString &fileName, int fps)
{
    if (file_.isOpen())
        return false;
    // Out-of-range rates are clamped, so 0 gives 1 and 200 gives 120. The per-file state is reset
    // so one writer can produce several files in turn.
    fps_ = qBound(1, fps, 120);
    index_.clear();
    size_ = {};
    maxFrame_ = 0;
    failed_ = false;
    file_.setFileName(fileName);
    // No headers are written yet, because their size fields need the first frame.
    return file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void MjpegAviWriter::writeHeaders()
{
    const quint32 w = quint32(size_.width()), h = quint32(size_.height());
    QByteArray b;
    b += "RIFF";
    put32(b, 0); // patched
    b += "AVI ";
    b += "LIST";
    // The list sizes are constants because every header has a fixed length: 192 bytes from "hdrl"
    // to the movi list, and 116 from "strl".
    put32(b, 192);
    b += "hdrl";
    b += "avih";
    put32(b, 56);
    // This is integer division, so 30 fps gives 33333.
    put32(b, quint32(1000000 / fps_)); // microseconds per frame
    put32(b, 0);
    put32(b, 0);
    put32(b, 0x10); // has an index
    put32(b, 0);    // total frames, patched (offset 48)
    put32(b, 0);
    put32(b, 1); // streams
    put32(b, 0); // suggested buffer, patched (offset 60)
    put32(b, w);
    put32(b, h);
    for (int i = 0; i < 4; ++i)
        put32(b, 0);
    b += "LIST";
    put32(b, 116);
    b += "strl";
    b += "strh";
    put32(b, 56);
    b += "vids";
    b += "MJPG";
    put32(b, 0);
    put16(b, 0);
    put16(b, 0);
    put32(b, 0);
    put32(b, 1);             // scale
    put32(b, quint32(fps_)); // rate
    put32(b, 0);
    put32(b, 0); // length, patched (offset 140)
    put32(b, 0); // suggested buffer, patched (offset 144)
    put32(b, 0xFFFFFFFF);
    put32(b, 0);
    put16(b, 0);
    put16(b, 0);
    put16(b, quint16(w));
    put16(b, quint16(h));
    b += "strf";
    put32(b, 40);
    put32(b, 40);
    put32(b, w);
    put32(b, h);
    put16(b, 1);
    put16(b, 24);
    b += "MJPG";
    put32(b, w * h * 3);
    for (int i = 0; i < 4; ++i)
        put32(b, 0);
    b += "LIST";
    put32(b, 0); // patched (offset 216)
    // moviStart_ becomes 220; index offsets and the movi list size are counted from here.
    moviStart_ = b.size();
    b += "movi";
    if (file_.write(b) != b.size())
        failed_ = true;
}

bool MjpegAviWriter::addFrame(const QByteArray &jpeg)
{
    if (!file_.isOpen() || failed_)
        return false;
    const QSize s = mjpeg::JpegSize(jpeg);
    // A frame of another size than the first is refused without touching the file.
    if (!s.isValid() || (size_.isValid() && s != size_))
        return false;
    if (!size_.isValid()) {
        size_ = s;
        writeHeaders();
    }
    // at is the chunk's start, before its 8-byte header, so the first frame gets index offset 4,
    // just past "movi".
    const qint64 at = file_.pos();
    QByteArray chunk("00dc");
    put32(chunk, quint32(jpeg.size()));
    chunk += jpeg;
    // Chunks are padded to an even length, but the chunk header and the index keep the picture's
    // own size. A 1001-byte picture therefore takes 1010 bytes in the file.
    if (jpeg.size() % 2)
        chunk += '\0';
    if (file_.write(chunk) != chunk.size()) {
        failed_ = true;
        return false;
    }
    index_.append({quint32(at - moviStart_), quint32(jpeg.size())});
    // maxFrame_ + 8 later becomes the suggested buffer size: the largest chunk with its header.
    maxFrame_ = qMax(maxFrame_, quint32(jpeg.size()));
    return true;
}

bool MjpegAviWriter::close()
{
    if (!file_.isOpen())
        return false;
    // A file with no frames is removed rather than finished, so a writer destroyed before any
    // frame leaves nothing behind.
    bool ok = !failed_ && !index_.isEmpty();
    if (ok) {
        const qint64 moviEnd = file_.pos();
        QByteArray idx("idx1");
        put32(idx, quint32(index_.size() * 16));
        for (const auto &e : std::as_const(index_)) {
            idx += "00dc";
            // The 0x10 flag marks each entry as a key frame, as every JPEG picture stands alone.
            put32(idx, 0x10);
            put32(idx, e.first);
            put32(idx, e.second);
        }
        ok = file_.write(idx) == idx.size();
        const qint64 end = file_.pos();
        // Once one seek or write fails, ok stays false and the remaining patches are skipped.
        auto patch = [this, &ok](qint64 at, quint32 v) {
            char c[4];
            qToLittleEndian(v, c);
            ok = ok && file_.seek(at) && file_.write(c, 4) == 4;
        };
        // The RIFF size leaves out the 8 bytes of "RIFF" and the size field itself.
        patch(kRiffSize, quint32(end - 8));
        patch(kAvihTotalFrames, quint32(index_.size()));
        patch(kAvihBuffer, maxFrame_ + 8);
        patch(kStrhLength, quint32(index_.size()));
        patch(kStrhBuffer, maxFrame_ + 8);
        // The movi list size runs from the "movi" fourcc to the start of idx1, so it includes
        // every chunk with its padding.
        patch(kMoviListSize, quint32(moviEnd - moviStart_));
    }
    file_.close();
    if (!ok)
        file_.remove();
    return ok;
}

bool WriteMjpegAvi(const QString &fileName, const QList<QByteArray> &jpegFrames, int fps)
{
    MjpegAviWriter w;
    if (!w.open(fileName, fps))
        return false;
    for (const QByteArray &f : jpegFrames)
        if (!w.addFrame(f)) {
            w.close();
            // Without this removal, close() would finish a playable file from the frames before
            // the refused one.
            QFile::remove(fileName);
            return false;
        }
    return w.close();
}
