/*
 * Drains queued tasks on one pool thread at a time: enqueue starts a drainer only when none runs,
 * and the drainer clears m_running under the lock once the queue is empty.
 */
#include "serialtaskqueue.h"

#include <QMutexLocker>
#include <QThreadPool>

SerialTaskQueue::SerialTaskQueue(QThreadPool* pool)
    : m_pool(pool)
{
}

void SerialTaskQueue::enqueue(std::function<void()> task)
{
    QMutexLocker locker(&m_mutex);
    m_tasks.push_back(std::move(task));
    if (m_running)
        return;
    m_running = true;
    locker.unlock();
    // The captured shared pointer keeps the queue alive until the drainer returns.
    m_pool->start([self = shared_from_this()] { self->runQueued(); });
}

void SerialTaskQueue::runQueued()
{
    for (;;) {
        std::function<void()> task;
        {
            QMutexLocker locker(&m_mutex);
            if (m_tasks.empty()) {
                m_running = false;
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Runs outside the lock, so a task may enqueue further tasks.
        task();
    }
}
