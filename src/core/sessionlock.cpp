#include "sessionlock.h"

#include <QThread>

void SessionLock::lock()
{
    QMutexLocker guard(&m_guard);
    while (m_held) {
        if (m_finishHere && m_eventThread == QThread::currentThreadId()) {
            // Held by an operation whose answer this thread's event loop was
            // to read: it ends here, and releases the lock.
            const std::function<void()> finish = std::exchange(m_finishHere, {});
            m_eventThread = nullptr;
            guard.unlock();
            finish();
            guard.relock();
            continue;
        }
        m_released.wait(&m_guard);
    }
    m_held = true;
}

bool SessionLock::tryLock()
{
    QMutexLocker guard(&m_guard);
    if (m_held)
        return false;
    m_held = true;
    return true;
}

void SessionLock::unlock()
{
    QMutexLocker guard(&m_guard);
    m_held = false;
    m_eventThread = nullptr;
    m_finishHere = {};
    m_released.wakeOne();
}

void SessionLock::holdAcrossEvents(std::function<void()> finishHere)
{
    QMutexLocker guard(&m_guard);
    m_eventThread = QThread::currentThreadId();
    m_finishHere = std::move(finishHere);
}

void SessionLock::handOver()
{
    QMutexLocker guard(&m_guard);
    m_eventThread = nullptr;
    m_finishHere = {};
}
