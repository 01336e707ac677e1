/*
 * Offers one program file for download, along with its SHA-256 line, over HTTP. serve chooses by
 * the path's suffix. A download goes to a ProgramSender, which takes the responder and the open
 * file and frees itself when it is done or the client leaves. A digest request is answered from
 * the cached hex while the file's size and change time still match. Otherwise the request joins
 * waiting_, and unless a digest is already running, a low-priority thread hashes the file and
 * posts the result back, where digestDone caches it and answers the queue.
 */
#include "standin/updateoffer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>

namespace {

// The file is read in pieces of 64 KiB.
constexpr qint64 kPieceBytes = 64 * 1024;
// Pieces are read from the file only while less than this waits to be sent.
constexpr qint64 kMaxUnsentBytes = 256 * 1024;

// One download: the file sent piece by piece as the socket drains.
class ProgramSender : public QObject {
public:
    // Content-Length is the file size at the moment the headers go out, and the pump must then
    // deliver exactly that many bytes.
    ProgramSender(QHttpServerResponder &&responder, std::unique_ptr<QFile> file)
        : responder_(std::move(responder)), socket_(responder_.socket()), file_(std::move(file)),
          left_(file_->size())
    {
        responder_.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder_.writeHeader("Content-Type", "application/octet-stream");
        responder_.writeHeader("Content-Length", QByteArray::number(left_));
        // Without a socket nothing more can be sent, so the sender removes itself at once.
        if (!socket_) {
            deleteLater();
            return;
        }
        // Each drained write calls pump again, so reading follows the client's pace rather than
        // the file's size.
        connect(socket_, &QTcpSocket::bytesWritten, this, &ProgramSender::pump);
        connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        connect(socket_, &QObject::destroyed, this, &QObject::deleteLater);
        // An empty file still gets one body write so the response is completed; pump then has
        // nothing to read.
        if (left_ == 0)
            responder_.writeBody(QByteArray());
        pump();
    }

private:
    void pump()
    {
        if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
            deleteLater();
            return;
        }
        // The unsent amount is checked before each read, so at most about kMaxUnsentBytes plus one
        // piece waits in the socket: with 250 KiB waiting, one more 64 KiB piece is read, and with
        // 256 KiB none is.
        while (left_ > 0 && socket_->bytesToWrite() < kMaxUnsentBytes) {
            const QByteArray piece = file_->read(qMin(kPieceBytes, left_));
            if (piece.isEmpty()) {
                // The file shrank or failed under us: the length sent cannot
                // be kept, so the client sees a cut download.
                socket_->abort();
                deleteLater();
                return;
            }
            responder_.writeBody(piece);
            left_ -= piece.size();
        }
        // Once every byte is written, no further drains are handled and the sender deletes itself.
        if (left_ == 0) {
            disconnect(socket_, &QTcpSocket::bytesWritten, this, &ProgramSender::pump);
            deleteLater();
        }
    }

    QHttpServerResponder responder_;
    QPointer<QTcpSocket> socket_;
    std::unique_ptr<QFile> file_;
    qint64 left_;
};

// The line holds the hex digest, two blanks and the file name, which is the layout sha256sum
// reads.
QByteArray digestText(const QByteArray &hex)
{
    return hex + "  Morvek.exe\n";
}

} // namespace

struct UpdateOffer::Waiting {
    // The socket is held through a QPointer, so a client that left before the digest was ready can
    // be skipped.
    explicit Waiting(QHttpServerResponder &&r) : responder(std::move(r)), socket(responder.socket()) {}
    QHttpServerResponder responder;
    QPointer<QTcpSocket> socket;
};

UpdateOffer::UpdateOffer(const QString &path, QObject *parent) : QObject(parent), path_(path) {}

UpdateOffer::~UpdateOffer() = default;

bool UpdateOffer::isOfferPath(const QString &path)
{
    return path.compare(QLatin1String("/dbserver/up/zu/Morvek.exe"), Qt::CaseInsensitive) == 0
        || path.compare(QLatin1String("/dbserver/up/zu/Morvek.exe.sha256"), Qt::CaseInsensitive) == 0;
}

UpdateOffer::FileStamp UpdateOffer::stampNow() const
{
    // A size of -1 means nothing is offered, and serveDigest answers 404 for it.
    if (path_.isEmpty())
        return {};
    const QFileInfo info(path_);
    if (!info.isFile() || !info.isReadable())
        return {};
    return FileStamp{info.size(), info.lastModified()};
}

void UpdateOffer::serve(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    if (request.url().path().endsWith(QLatin1String(".sha256"), Qt::CaseInsensitive))
        serveDigest(std::move(responder));
    else
        serveProgram(std::move(responder));
}

void UpdateOffer::serveProgram(QHttpServerResponder &&responder)
{
    auto file = std::make_unique<QFile>(path_);
    // ProgramSender frees itself through deleteLater, so the object created below needs no owner
    // here.
    if (path_.isEmpty() || !file->open(QIODevice::ReadOnly)) {
        responder.write(QHttpServerResponder::StatusCode::NotFound); // nothing is offered
        return;
    }
    new ProgramSender(std::move(responder), std::move(file));
}

void UpdateOffer::serveDigest(QHttpServerResponder &&responder)
{
    const FileStamp now = stampNow();
    if (now.size < 0) {
        responder.write(QHttpServerResponder::StatusCode::NotFound);
        return;
    }
    // A cached digest is reused only while the size and change time equal those it was computed
    // for; any change starts a new computation.
    if (!digest_.isEmpty() && digestStamp_ == now) {
        responder.write(digestText(digest_), "text/plain; charset=GBK");
        return;
    }
    waiting_.push_back(std::make_unique<Waiting>(std::move(responder)));
    if (digesting_)
        return; // answered when the running digest is done (and again if the file changed meanwhile)
    digesting_ = true;
    QPointer<UpdateOffer> self(this);
    const QString path = path_;
    // The thread takes the path and the stamp by value and the offer only through a QPointer, so
    // the offer may be destroyed while hashing runs.
    QThread *worker = QThread::create([self, path, now] {
        QByteArray hex;
        QFile f(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (f.open(QIODevice::ReadOnly) && hash.addData(&f))
            hex = hash.result().toHex();
        // The result is posted as a queued call to the application object's thread, and self is
        // checked there, so a deleted offer is never touched.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, now, hex] {
                if (self)
                    self->digestDone(now, hex);
            },
            Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::LowPriority);
}

void UpdateOffer::digestDone(const FileStamp &stamp, const QByteArray &hex)
{
    digesting_ = false;
    // A failed hash keeps the earlier digest and stamp, and the clients waiting now get 404.
    if (!hex.isEmpty()) {
        digest_ = hex;
        digestStamp_ = stamp;
    }
    std::vector<std::unique_ptr<Waiting>> waiting;
    // The queue is taken over and emptied first, so each waiting client is answered once and
    // requests that come later start a fresh queue.
    waiting.swap(waiting_);
    for (auto &w : waiting) {
        // A client that disconnected is dropped unanswered, and its Waiting is freed with the
        // local list.
        if (!w->socket || w->socket->state() != QAbstractSocket::ConnectedState)
            continue;
        if (hex.isEmpty())
            w->responder.write(QHttpServerResponder::StatusCode::NotFound);
        else
            w->responder.write(digestText(hex), "text/plain; charset=GBK");
    }
}
