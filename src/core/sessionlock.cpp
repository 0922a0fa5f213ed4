#include "sessionlock.h"

#include <QHash>
#include <QThread>

namespace {

// The locks held across events, and by which thread's loop.
QMutex heldAcrossEventsMutex;
QHash<SessionLock*, Qt::HANDLE> heldAcrossEvents;

} // namespace

SessionLock::~SessionLock()
{
    // A lock goes with its session, which its own operation never outlives.
    if (m_eventThread)
        forgetHeldAcrossEvents();
}

void SessionLock::forgetHeldAcrossEvents()
{
    QMutexLocker held(&heldAcrossEventsMutex);
    heldAcrossEvents.remove(this);
}

void SessionLock::finishHeldByThisThread()
{
    const Qt::HANDLE thread = QThread::currentThreadId();
    for (;;) {
        SessionLock* next = nullptr;
        {
            QMutexLocker held(&heldAcrossEventsMutex);
            for (auto it = heldAcrossEvents.cbegin(); it != heldAcrossEvents.cend() && !next; ++it) {
                if (it.value() == thread)
                    next = it.key();
            }
        }
        if (!next)
            return;
        // Taking it finishes the held operation here; it is let go at once.
        next->lock();
        next->forgetHeldAcrossEvents();
        next->unlock();
    }
}

void SessionLock::lock()
{
    lockUnless({});
}

bool SessionLock::lockUnless(const std::function<bool()>& givenUp)
{
    QMutexLocker guard(&m_guard);
    while (m_held) {
        if (givenUp && givenUp())
            return false;
        if (m_finishHere && m_eventThread == QThread::currentThreadId()) {
            // Held by an operation whose answer this thread's event loop was
            // to read: it ends here, and releases the lock.
            const std::function<void()> finish = std::exchange(m_finishHere, {});
            m_eventThread = nullptr;
            guard.unlock();
            forgetHeldAcrossEvents();
            finish();
            guard.relock();
            continue;
        }
        m_released.wait(&m_guard);
    }
    m_held = true;
    return true;
}

void SessionLock::wakeWaiters()
{
    QMutexLocker guard(&m_guard);
    m_released.wakeAll();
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
    bool heldAcross = false;
    {
        QMutexLocker guard(&m_guard);
        heldAcross = m_eventThread != nullptr;
        m_held = false;
        m_eventThread = nullptr;
        m_finishHere = {};
        m_released.wakeOne();
    }
    if (heldAcross)
        forgetHeldAcrossEvents();
}

void SessionLock::holdAcrossEvents(std::function<void()> finishHere)
{
    {
        QMutexLocker guard(&m_guard);
        m_eventThread = QThread::currentThreadId();
        m_finishHere = std::move(finishHere);
    }
    QMutexLocker held(&heldAcrossEventsMutex);
    heldAcrossEvents.insert(this, QThread::currentThreadId());
}

void SessionLock::handOver()
{
    {
        QMutexLocker guard(&m_guard);
        m_eventThread = nullptr;
        m_finishHere = {};
    }
    forgetHeldAcrossEvents();
}
