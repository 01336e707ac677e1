#include "common/loginsession.h"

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

} // namespace session
