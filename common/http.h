#pragma once
// HTTP helpers for the query server and the service URLs.
//
// Every call makes its own QNetworkAccessManager and frees it afterwards, so
// calls share nothing and may run on any thread. Redirects are not followed
// (a 3xx answer is a failure) and a transfer that stays silent for the time-out
// (default 15 s, settable per call) is aborted. With HttpNoTransferTimeout (0
// or less) a request waits as long as the server works on it: only the
// connection itself must be made and the request sent within
// HttpConnectTimeoutMs; the caller stops it by dropping its context.
// Only http and https addresses are fetched.
//
// Failure texts are for the operator: the system's own words, with Qt's
// English text in brackets where it adds something, never the request's
// query part.
//
// Two forms:
//  - the blocking forms (HttpGetText, HttpPostText, DownloadToFile) run a
//    local event loop until the reply is in. They are meant for worker
//    threads; on the event loop's thread they would freeze the windows;
//  - the asynchronous forms (HttpGetAsync, HttpPostAsync, DownloadToFileAsync)
//    return at once and call `done` later on the calling thread, which must
//    run an event loop. When `context` is given and is destroyed first, the
//    request is aborted and `done` is never called.
//
// Reply bodies are GBK and are returned decoded.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class QObject;

inline constexpr int HttpDefaultTimeoutMs = 15000;
inline constexpr int HttpNoTransferTimeout = 0;
inline constexpr int HttpConnectTimeoutMs = 15000;

// The operator's words for the failures.
inline constexpr auto HttpTimedOutText = "连接服务器超时，请进检查网络";
inline constexpr auto HttpNoConnectionText = "无法连接到服务器，网络出现异常";
inline constexpr auto HttpBadAddressText = "服务器地址错误，请进行配置";
inline constexpr auto HttpServerErrorText = "服务器返回错误";
inline constexpr auto HttpWriteFailedText = "下载的文件无法写入";

// The content type of every POST.
inline constexpr auto HttpPostContentType = "text/html;charset=GBK";

// Outcome of a request whose failure the caller must see.
struct HttpResult {
    bool ok = false;
    int status = 0;    // HTTP status, 0 when no answer came
    QString body;      // reply body decoded from GBK (empty on failure)
    QString error;     // failure text for the operator (empty on success)
};

// GET; the body of the reply as text. Any failure (no connection, an HTTP
// error status, a redirect, the time-out, a non-http address) yields "".
QString HttpGetText(const QString &url, int timeoutMs = HttpDefaultTimeoutMs);

// POST of `body` as one form field with the content type above (see
// HttpFormEncode for the exact bytes). A failure is not hidden: `ok` is false
// and `error` holds a text fit for an error box. The text never contains the
// request's query part, where the encoded credentials travel.
[[nodiscard]] HttpResult HttpPostText(const QString &url, const QString &body,
                                      int timeoutMs = HttpDefaultTimeoutMs);

// GET of the URL into a file. True on success. The file is replaced only
// when the whole body arrived (written through a temporary file), so a
// failed download leaves whatever was there before and never half a file.
bool DownloadToFile(const QString &url, const QString &fileName,
                    int timeoutMs = HttpDefaultTimeoutMs);

// The form body of a POST: the text is converted to GBK; the bytes before
// the first '=' go unchanged, then '=', then every further byte encoded:
// ASCII letters and digits unchanged, a blank as '+', any other byte as '%'
// and two upper-case hex digits. No line end is added. A text without '='
// goes unchanged.
QByteArray HttpFormEncode(const QString &text);

// Asynchronous forms for the event loop's thread.
void HttpGetAsync(const QString &url, QObject *context, std::function<void(QString)> done,
                  int timeoutMs = HttpDefaultTimeoutMs);
// GET whose failure the caller must see (`ok` false and `error` set).
void HttpGetResultAsync(const QString &url, QObject *context, std::function<void(HttpResult)> done,
                        int timeoutMs = HttpDefaultTimeoutMs);
void HttpPostAsync(const QString &url, const QString &body, QObject *context,
                   std::function<void(HttpResult)> done, int timeoutMs = HttpDefaultTimeoutMs);
void DownloadToFileAsync(const QString &url, const QString &fileName, QObject *context,
                         std::function<void(bool)> done, int timeoutMs = HttpDefaultTimeoutMs);

// Asynchronous GET that hands over the reply's bytes undecoded, for replies
// large enough to be decoded and read off the event loop; a failure is not
// hidden (`ok` false, `error` set).
struct HttpRawResult {
    bool ok = false;
    int status = 0;
    QByteArray body;   // GBK bytes as received (empty on failure)
    QString error;
    QList<QByteArray> pieces;   // HttpGetPiecesAsync: the body in the pieces it came in
};
void HttpGetRawAsync(const QString &url, QObject *context, std::function<void(HttpRawResult)> done,
                     int timeoutMs = HttpDefaultTimeoutMs);
// The same for a large reply: its bytes are taken as they arrive and handed
// over in `pieces` (body stays empty), so the event loop never copies the
// whole reply at once; the receiver joins them off the event loop.
void HttpGetPiecesAsync(const QString &url, QObject *context, std::function<void(HttpRawResult)> done,
                        int timeoutMs = HttpDefaultTimeoutMs);
