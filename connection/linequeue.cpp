/*
 * Backs the received-line queue with a deque. Each operation holds the mutex only for its own
 * duration, so appends from one thread and removals from another never interleave mid-operation.
 */
#include "connection/linequeue.h"

#include <QMutexLocker>

void ReceivedLineQueue::append(const QString &line)
{
    QMutexLocker lock(&mutex_);
    lines_.push_back(line);
}

bool ReceivedLineQueue::takeFirst(QString &line)
{
    QMutexLocker lock(&mutex_);
    if (lines_.empty())
        return false;
    // The line is moved out before pop_front, so the caller takes it without another copy.
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
}

void ReceivedLineQueue::clear()
{
    QMutexLocker lock(&mutex_);
    lines_.clear();
}

qsizetype ReceivedLineQueue::size() const
{
    QMutexLocker lock(&mutex_);
    return qsizetype(lines_.size());
}
