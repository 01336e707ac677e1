#pragma once
// The program the service offers as an update ("up/zu/Morvek.exe") and its
// SHA-256 ("up/zu/Morvek.exe.sha256", "<hex>  Morvek.exe\n").
//
// The program is read from its file at each download and sent in pieces as
// the client takes them: a client that reads slowly, or not at all, holds
// no more than a few pieces of it. Its digest is worked out once per file
// (its size and time of change) on a thread of its own; requests that come
// meanwhile wait for it, and nothing else does.

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QHttpServerRequest;
class QHttpServerResponder;

class UpdateOffer : public QObject {
    Q_OBJECT
public:
    // `path`: the offered file; empty, or a file that cannot be read:
    // nothing is offered (404).
    explicit UpdateOffer(const QString &path, QObject *parent = nullptr);
    ~UpdateOffer() override;

    // True for the two addresses ("/dbserver/up/zu/Morvek.exe[.sha256]",
    // in any letter case).
    static bool isOfferPath(const QString &path);
    void serve(const QHttpServerRequest &request, QHttpServerResponder &&responder);

private:
    struct FileStamp {
        qint64 size = -1;
        QDateTime changed;
        bool operator==(const FileStamp &o) const { return size == o.size && changed == o.changed; }
    };
    void serveDigest(QHttpServerResponder &&responder);
    void serveProgram(QHttpServerResponder &&responder);
    void digestDone(const FileStamp &stamp, const QByteArray &hex);
    FileStamp stampNow() const;

    QString path_;
    FileStamp digestStamp_;  // the file the digest below is of
    QByteArray digest_;      // hex; empty: none yet
    bool digesting_ = false;
    struct Waiting;
    std::vector<std::unique_ptr<Waiting>> waiting_;
};
