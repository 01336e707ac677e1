#include "common/loginsession.h"

#include "common/http.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

namespace session {

namespace {

class Session final : public QObject {
public:
    int waiting = 0;
};

Session *&current()
{
    static Session *s = nullptr;
    return s;
}

Session *ensure()
{
    Session *&s = current();
    if (!s)
        s = new Session;
    return s;
}

} // namespace

QObject *Current()
{
    return ensure();
}

void End()
{
    // Deleted at once, not later: its requests are aborted and its guards
    // are null before anything of the next session runs.
    delete std::exchange(current(), nullptr);
    ensure();
}

int WaitingPosts()
{
    return ensure()->waiting;
}

WaitingPost::WaitingPost()
{
    ++static_cast<Session *>(ticket_.context())->waiting;
}

void WaitingPost::release()
{
    if (!std::exchange(counted_, false))
        return;
    if (auto *s = static_cast<Session *>(ticket_.context()))
        --s->waiting;
}

void PostAsync(const QString &url, const QString &body, const QString &record,
               std::function<void(const HttpResult &, WaitingPost &)> answered, std::function<void()> stale)
{
    const Ticket ticket;
    auto waiting = std::make_shared<WaitingPost>();
    // Not the session's context: the post is not aborted when it ends.
    HttpPostAsync(url, body, QCoreApplication::instance(),
                  [ticket, waiting, record, answered = std::move(answered),
                   stale = std::move(stale)](const HttpResult &r) {
                      if (!ticket.alive()) {
                          qInfo("%s", qUtf8Printable(QStringLiteral("登录会话已结束，不再处理的答复：%1").arg(record)));
                          if (stale)
                              stale();
                          return;
                      }
                      answered(r, *waiting);
                      waiting->release();
                  });
}

} // namespace session
