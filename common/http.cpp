/*
 * Turns each public call into a Request, sends it on a QNetworkAccessManager of its own and turns
 * the finished reply into an Outcome in finish(), the one place that decides success. Blocking
 * calls go through runBlocking, which runs a local event loop; asynchronous calls go through
 * runAsync, whose slots free the reply and manager when it ends. Downloads stream through a
 * QSaveFile that replaces the target only on commit; a failed write aborts the reply and is
 * reported instead of the network error. The public wrappers then decode the GBK body or hand over
 * the raw bytes.
 */
#include "common/http.h"

#include "common/gbk.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// A timeoutMs of 0 or less means no transfer time-out, only the connection guard that send() adds.
struct Request {
    QUrl url;
    bool post = false;
    QByteArray body;
    int timeoutMs = HttpDefaultTimeoutMs;
};

// ok is set only at the end of finish(); status is filled even on failure, so a caller can see
// e.g. 500 next to error.
struct Outcome {
    bool ok = false;
    int status = 0;
    QByteArray body;
    QList<QByteArray> pieces;   // the body as it came, when asked for in pieces
    QString error;
};

Request makeRequest(const QString &url, int timeoutMs)
{
    Request r;
    // Tolerant parsing accepts addresses with unescaped characters; anything still unusable is
    // refused by isFetchable.
    r.url = QUrl(url, QUrl::TolerantMode);
    r.timeoutMs = timeoutMs;
    return r;
}

bool isFetchable(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// "words（detail）", the system's words with Qt's text after them.
QString failureText(const char *words, const QString &detail = QString())
{
    // The words are UTF-8 literals, hence fromUtf8; an empty detail gives the words alone, with no
    // empty brackets.
    const QString text = QString::fromUtf8(words);
    return detail.isEmpty() ? text : text + QStringLiteral("（") + detail + QStringLiteral("）");
}

Outcome invalidAddress()
{
    Outcome o;
    o.error = failureText(HttpBadAddressText);
    return o;
}

Outcome writeFailed()
{
    Outcome o;
    o.error = failureText(HttpWriteFailedText);
    return o;
}

// Aborts a reply whose request is not sent within HttpConnectTimeoutMs;
// once it is, the reply waits as long as the server works.
void guardConnection(QNetworkReply *reply)
{
    // Parented to the reply, so the timer is freed with it and never fires on a deleted reply.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        if (!reply->isFinished())
            reply->abort(); // read as a time-out
    });
    // The first sign of progress stops the guard for good; after that only the server's answer or
    // the owner's going ends the reply.
    QObject::connect(reply, &QNetworkReply::requestSent, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::readyRead, timer, &QTimer::stop);
    timer->start(HttpConnectTimeoutMs);
}

QNetworkReply *send(QNetworkAccessManager &nam, const Request &r)
{
    QNetworkRequest req(r.url);
    // With manual redirects a 3xx answer arrives as the reply itself, and finish() treats it as a
    // failure.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Bypasses any cache, so every query reaches the server.
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Qt reads 0 as no transfer time-out, so a negative value is mapped to 0 with the same
    // meaning; 15000 aborts after 15 s in which no data moved.
    req.setTransferTimeout(r.timeoutMs > 0 ? r.timeoutMs : 0);
    QNetworkReply *reply = nullptr;
    if (r.post) {
        req.setRawHeader("Content-Type", HttpPostContentType);
        reply = nam.post(req, r.body);
    } else {
        reply = nam.get(req);
    }
    // Only requests without a transfer time-out get the guard; without it nothing would bound a
    // connection that is never made.
    if (r.timeoutMs <= 0)
        guardConnection(reply);
    return reply;
}

// The failure text without the request's query, which carries the encoded
// user name and password.
QString errorText(QNetworkReply *reply, const QUrl &url, int status)
{
    // A status above 0 means the server answered: 404 with reason "Not Found" gives "HTTP 404 Not
    // Found", and trimmed() drops the trailing blank when the reason is empty.
    if (status > 0) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        return failureText(HttpServerErrorText, QStringLiteral("HTTP %1 %2").arg(status).arg(reason).trimmed());
    }
    switch (reply->error()) {
    // Both the transfer time-out and the guard's abort end up here; an abort after a failed write
    // never does, because finish() checks that first.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return failureText(HttpTimedOutText, QStringLiteral("Connection timed out"));
    default:
        break;
    }
    QString text = reply->errorString();
    // Qt's text may quote the address in any of these encodings, so each form of the query is cut
    // out together with its '?'.
    for (auto format : {QUrl::FullyEncoded, QUrl::PrettyDecoded, QUrl::FullyDecoded}) {
        const QString query = url.query(format);
        if (!query.isEmpty())
            text.replace(QLatin1Char('?') + query, QString());
    }
    return failureText(HttpNoConnectionText, text);
}

// Moves what has arrived into the file; false when writing fails.
bool drain(QNetworkReply *reply, QSaveFile *sink)
{
    const QByteArray chunk = reply->readAll();
    // An empty read counts as success; a short write means the file could not take all the bytes.
    return chunk.isEmpty() || sink->write(chunk) == chunk.size();
}

Outcome finish(QNetworkReply *reply, const QUrl &url, QSaveFile *sink, bool sinkFailed,
               QList<QByteArray> *pieces = nullptr)
{
    Outcome o;
    o.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Checked first, since the abort the write failure caused would otherwise read as a time-out.
    if (sinkFailed) {
        o.error = failureText(HttpWriteFailedText);
        return o;
    }
    if (reply->error() != QNetworkReply::NoError) {
        o.error = errorText(reply, url, o.status);
        return o;
    }
    // Reached by a 3xx answer, which Qt does not flag as an error because redirects are manual,
    // and by any other status outside 200 to 299.
    if (o.status < 200 || o.status > 299) {
        // Redirects are not followed; any answer but 2xx is a failure.
        o.error = errorText(reply, url, o.status);
        return o;
    }
    if (sink) {
        // The last bytes are written and only then committed, after the status was checked, so an
        // error page that was streamed into the temporary file never replaces the target.
        if (!drain(reply, sink) || !sink->commit()) {
            o.error = failureText(HttpWriteFailedText);
            return o;
        }
    } else if (pieces) {
        // Adds what arrived after the last readyRead and moves the list out, leaving the shared
        // one empty.
        pieces->append(reply->readAll());
        o.pieces = std::move(*pieces);
    } else {
        o.body = reply->readAll();
    }
    o.ok = true;
    return o;
}

// Runs one request to its end on a local event loop.
Outcome runBlocking(const Request &r, QSaveFile *sink)
{
    if (!isFetchable(r.url))
        return invalidAddress();
    QNetworkAccessManager nam;
    // Declared after nam, so the reply is freed before its manager.
    std::unique_ptr<QNetworkReply> reply(send(nam, r));
    bool sinkFailed = false;
    if (sink) {
        // Captures by reference; the frame stays alive because the loop below returns only after
        // finished.
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
            if (!sinkFailed && !drain(reply.get(), sink)) {
                sinkFailed = true;
                reply->abort();
            }
        });
    }
    // A reply that is already finished never emits finished again, and the loop would then wait
    // forever.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // User input is held back so the windows take no clicks while a blocking call runs.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return finish(reply.get(), r.url, sink, sinkFailed);
}

// Starts one request on a manager of its own; `done` runs on this thread
// when it ends, unless `context` was given and is gone by then.
void runAsync(const Request &r, QObject *context, const QString &fileName,
              std::function<void(const Outcome &)> done, bool inPieces = false)
{
    // Tells "no owner given" apart from "owner given and since destroyed", which the QPointer
    // alone cannot.
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    // Set when the owner starts to go. A widget tells its end (destroyed)
    // before its guards are cleared, and the abort below ends the reply at
    // once: the flag keeps the callback from running inside a destructor.
    auto ownerGone = std::make_shared<bool>(false);
    auto deliver = [hasContext, guard, ownerGone, done](const Outcome &o) {
        if (hasContext && (!guard || *ownerGone))
            return;
        done(o);
    };
    // A request that cannot start still answers from the event loop, never
    // from inside the call.
    auto deliverLater = [context, deliver](const Outcome &o) {
        // With a context the timer is bound to it, so the answer is dropped if the owner goes
        // first.
        if (context)
            QTimer::singleShot(0, context, [deliver, o] { deliver(o); });
        else
            QTimer::singleShot(0, [deliver, o] { deliver(o); });
    };
    if (!isFetchable(r.url)) {
        deliverLater(invalidAddress());
        return;
    }

    // Has no parent; the finished slot frees it, and the sink, its child, goes with it.
    auto *nam = new QNetworkAccessManager;
    QSaveFile *sink = nullptr;
    if (!fileName.isEmpty()) {
        sink = new QSaveFile(fileName, nam); // discarded with nam unless committed
        if (!sink->open(QIODevice::WriteOnly)) {
            // Also frees the unopened sink.
            delete nam;
            deliverLater(writeFailed());
            return;
        }
    }
    QNetworkReply *reply = send(*nam, r);
    auto sinkFailed = std::make_shared<bool>(false);
    if (sink) {
        // Bound to nam, so the slot is disconnected once the manager is freed.
        QObject::connect(reply, &QNetworkReply::readyRead, nam, [reply, sink, sinkFailed] {
            if (!*sinkFailed && !drain(reply, sink)) {
                *sinkFailed = true;
                reply->abort();
            }
        });
    }
    // A body asked for in pieces is taken as it arrives, each piece at its
    // own turn of the event loop, so a large one is never copied at once.
    auto pieces = inPieces ? std::make_shared<QList<QByteArray>>() : nullptr;
    if (pieces) {
        QObject::connect(reply, &QNetworkReply::readyRead, nam, [reply, pieces] {
            // After an error the arriving bytes belong to an error answer and are not kept.
            if (reply->error() == QNetworkReply::NoError)
                pieces->append(reply->readAll());
        });
    }
    // Copied for the slot, since r is gone once runAsync returns.
    const QUrl url = r.url;
    QObject::connect(reply, &QNetworkReply::finished, nam,
                     [reply, nam, sink, sinkFailed, pieces, url, hasContext, guard, ownerGone, done] {
        // deleteLater rather than delete, because this slot runs inside the reply's own signal.
        reply->deleteLater();
        nam->deleteLater();
        // Nothing is written or delivered for a request whose owner is gone
        // or going.
        if (hasContext && (!guard || *ownerGone))
            return;
        // An uncommitted sink is discarded, with its temporary file, when nam is freed.
        done(finish(reply, url, sink, *sinkFailed, pieces.get()));
    });
    if (context) {
        // Bound to nam, so this slot is dropped once the manager is freed and never touches a
        // deleted reply.
        QObject::connect(context, &QObject::destroyed, nam, [reply, ownerGone] {
            *ownerGone = true;
            if (!reply->isFinished())
                reply->abort();
        });
    }
}

} // namespace

QByteArray HttpFormEncode(const QString &text)
{
    // Example: "q=a b=c" gives "q=a+b%3Dc"; only the first '=' separates, later ones are escaped.
    const QByteArray bytes = gbk::encode(text);
    const qsizetype eq = bytes.indexOf('=');
    if (eq < 0)
        return bytes;
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Reserves the worst case, in which every byte after the '=' becomes three.
    out.reserve(bytes.size() + (bytes.size() - eq) * 2);
    out.append(bytes.constData(), eq + 1);
    for (qsizetype i = eq + 1; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.append(char(c));
        } else if (c == ' ') {
            out.append('+');
        } else {
            out.append('%');
            // c is unsigned, so c >> 4 stays within 0 to 15; the GBK byte 0xB0 becomes "%B0".
            out.append(hex[c >> 4]);
            out.append(hex[c & 0x0F]);
        }
    }
    return out;
}

QString HttpGetText(const QString &url, int timeoutMs)
{
    const Outcome o = runBlocking(makeRequest(url, timeoutMs), nullptr);
    // Any failure becomes an empty text, which the caller cannot tell apart from an empty body.
    return o.ok ? gbk::decode(o.body) : QString();
}

HttpResult HttpPostText(const QString &url, const QString &body, int timeoutMs)
{
    Request r = makeRequest(url, timeoutMs);
    r.post = true;
    r.body = HttpFormEncode(body);
    const Outcome o = runBlocking(r, nullptr);
    return HttpResult{o.ok, o.status, o.ok ? gbk::decode(o.body) : QString(), o.error};
}

bool DownloadToFile(const QString &url, const QString &fileName, int timeoutMs)
{
    const Request r = makeRequest(url, timeoutMs);
    // Checked before the QSaveFile is opened, so a bad address or name creates no temporary file.
    if (!isFetchable(r.url) || fileName.isEmpty())
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const Outcome o = runBlocking(r, &file);
    return o.ok; // an uncommitted QSaveFile is discarded
}

void HttpGetAsync(const QString &url, QObject *context, std::function<void(QString)> done, int timeoutMs)
{
    // The callback is checked here, so a caller may pass an empty one and still start the request.
    runAsync(makeRequest(url, timeoutMs), context, QString(), [done](const Outcome &o) {
        if (done)
            done(o.ok ? gbk::decode(o.body) : QString());
    });
}

void HttpGetResultAsync(const QString &url, QObject *context, std::function<void(HttpResult)> done, int timeoutMs)
{
    runAsync(makeRequest(url, timeoutMs), context, QString(), [done](const Outcome &o) {
        if (done)
            done(HttpResult{o.ok, o.status, o.ok ? gbk::decode(o.body) : QString(), o.error});
    });
}

void HttpPostAsync(const QString &url, const QString &body, QObject *context,
                   std::function<void(HttpResult)> done, int timeoutMs)
{
    Request r = makeRequest(url, timeoutMs);
    r.post = true;
    r.body = HttpFormEncode(body);
    runAsync(r, context, QString(), [done](const Outcome &o) {
        if (done)
            done(HttpResult{o.ok, o.status, o.ok ? gbk::decode(o.body) : QString(), o.error});
    });
}

void HttpGetPiecesAsync(const QString &url, QObject *context, std::function<void(HttpRawResult)> done,
                        int timeoutMs)
{
    // The pieces are handed over only on success; body stays empty in this form.
    runAsync(
        makeRequest(url, timeoutMs), context, QString(),
        [done](const Outcome &o) {
            if (done)
                done(HttpRawResult{o.ok, o.status, {}, o.error, o.ok ? o.pieces : QList<QByteArray>()});
        },
        true);
}

void DownloadToFileAsync(const QString &url, const QString &fileName, QObject *context,
                         std::function<void(bool)> done, int timeoutMs)
{
    // An empty file name fails without a request but still answers from the event loop, as
    // runAsync does.
    if (fileName.isEmpty()) {
        auto fail = [done] { if (done) done(false); };
        if (context)
            QTimer::singleShot(0, context, fail);
        else
            QTimer::singleShot(0, fail);
        return;
    }
    runAsync(makeRequest(url, timeoutMs), context, fileName, [done](const Outcome &o) {
        if (done)
            done(o.ok);
    });
}

// The body is handed over undecoded, for the receiver to decode off the event loop.
void HttpGetRawAsync(const QString &url, QObject *context, std::function<void(HttpRawResult)> done, int timeoutMs)
{
    runAsync(makeRequest(url, timeoutMs), context, QString(), [done](const Outcome &o) {
        if (done)
            done(HttpRawResult{o.ok, o.status, o.ok ? o.body : QByteArray(), o.error, {}});
    });
}
