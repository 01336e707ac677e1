#pragma once
// Motion-JPEG in AVI: the recording format of the video panes and of the
// stand-in's recorder. Each frame is one JPEG picture stored as it is; the
// file carries an index, so players can seek. The frame size is taken from
// the first frame's JPEG header.
//
// The writer streams to the file as frames come; close() completes the
// headers and the index. A file that was not closed is incomplete. Frames
// that are not JPEG pictures are refused. Any thread, one writer per file.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSize>
#include <QString>

namespace mjpeg {
// The width and height of a JPEG picture from its frame header; an invalid
// size when the bytes are no JPEG picture.
QSize JpegSize(const QByteArray &jpeg);
} // namespace mjpeg

class MjpegAviWriter {
public:
    MjpegAviWriter() = default;
    ~MjpegAviWriter();
    MjpegAviWriter(const MjpegAviWriter &) = delete;
    MjpegAviWriter &operator=(const MjpegAviWriter &) = delete;

    // Creates (or replaces) the file; `fps` frames per second (1 to 120).
    bool open(const QString &fileName, int fps);
    bool isOpen() const { return file_.isOpen(); }
    // Adds one frame; false when it is no JPEG picture, its size differs from
    // the first frame's, or the write failed.
    bool addFrame(const QByteArray &jpeg);
    int frameCount() const { return int(index_.size()); }
    // Writes the index and the headers' totals and closes the file; false
    // when there was no frame or a write failed (the file is then removed).
    bool close();
    QString fileName() const { return file_.fileName(); }

private:
    void writeHeaders();
    QFile file_;
    int fps_ = 10;
    QSize size_;
    qint64 moviStart_ = 0; // offset of the "movi" fourcc
    QList<QPair<quint32, quint32>> index_; // offset from "movi", size
    quint32 maxFrame_ = 0;
    bool failed_ = false;
};

// Writes the frames into a new file in one go; false on failure.
bool WriteMjpegAvi(const QString &fileName, const QList<QByteArray> &jpegFrames, int fps);
