#pragma once
// The login session: what one user's login starts (a record post, a query,
// a request to the data server that follows an answer) belongs to it and
// ends with it. A switch of user, a log-off and the end of the program end
// the session; the next login works in a new one.
//
// Work takes the session at its start: as the context of an asynchronous
// HTTP request that only reads (a query, a load, the user's rights: the
// request is aborted when the session ends, and its answer never handled),
// or as a Ticket that its answer checks before it acts. An answer of an
// ended session changes no row, node or map of the next one and shows the
// next user nothing.
//
// Posts whose outcome the operator waits for (a save, a delete) are counted
// while they wait, so that ending the session can ask first. They are not
// aborted when it ends, since the service may have stored them already:
// their answer is taken, written to the program's log, and acts on nothing
// (a window that outlived the session only stops waiting).
//
// Event loop's thread only.

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

struct HttpResult;

namespace session {

// The current session; never null. Gone (and a guard to it null) once it
// has ended.
QObject *Current();
// Ends the current session and begins the next: the requests it started
// are aborted, its tickets go stale, its waiting posts are forgotten.
void End();

// A claim on the session current when it was taken.
class Ticket {
public:
    Ticket() : session_(Current()) {}
    // The session that took it has not ended.
    bool alive() const { return !session_.isNull(); }
    QObject *context() const { return session_.data(); }

private:
    QPointer<QObject> session_;
};

// `f` wrapped so that it runs only while the session current now lasts.
template <class F>
auto Bound(F f)
{
    return [ticket = Ticket(), f = std::move(f)](auto &&...args) {
        if (ticket.alive())
            f(std::forward<decltype(args)>(args)...);
    };
}

// Posts of the current session whose answer has not been handled yet.
int WaitingPosts();
// Counts a post of the session from construction until release() or
// destruction; a post of an ended session is no longer counted.
class WaitingPost {
public:
    WaitingPost();
    ~WaitingPost() { release(); }
    WaitingPost(const WaitingPost &) = delete;
    WaitingPost &operator=(const WaitingPost &) = delete;
    void release();

private:
    Ticket ticket_;
    bool counted_ = true;
};

// Posts `body` to `url` as a post of the current session that the operator
// waits for: counted until `answered` has run (or until it releases the
// count itself); its answer goes to `answered` while the session lasts.
// Once the session has ended the answer is written to the program's log as
// the one to `record` and `stale` runs instead (when given).
void PostAsync(const QString &url, const QString &body, const QString &record,
               std::function<void(const HttpResult &, WaitingPost &)> answered, std::function<void()> stale);

} // namespace session
