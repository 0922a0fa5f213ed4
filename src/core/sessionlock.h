#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <functional>

// A session's lock: one operation on the session at a time, whatever thread
// asks. Unlike a mutex it may be released by another thread than the one
// that took it (an operation begun on one thread may end on another), and
// its holder may keep it while its thread goes back to its event loop
// (holdAcrossEvents): an operation whose answer that loop reads as it comes.
// Should that thread then ask for the lock itself, the held operation is
// finished in place first, blocking as an operation on another thread
// would have, so that the thread never waits for itself.
class SessionLock
{
public:
    SessionLock() = default;
    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

    void lock();
    bool tryLock();
    void unlock();
    // Waits for the lock unless `givenUp` answers true: it is asked before
    // the wait and whenever wakeWaiters() wakes it. False, the lock not
    // taken, when it gave up.
    bool lockUnless(const std::function<bool()>& givenUp);
    // Has every waiter look again whether it gives up; any thread.
    void wakeWaiters();

    // For the holder, before its thread returns to its event loop: when this
    // thread asks for the lock before it is released, `finishHere` is called
    // on it to end the held operation (and release the lock). Cleared by
    // unlock() and by handOver().
    void holdAcrossEvents(std::function<void()> finishHere);
    // For the holder: the operation goes on on another thread, which
    // releases the lock; this thread waits for it as any other.
    void handOver();

    // Finishes in place every operation held across this thread's events:
    // for a thread about to block until work on other threads ends (a task
    // stopped and waited for), which may itself wait for those sessions.
    static void finishHeldByThisThread();

private:
    void forgetHeldAcrossEvents();

    QMutex m_guard;
    QWaitCondition m_released;
    bool m_held = false;
    Qt::HANDLE m_eventThread = nullptr;
    std::function<void()> m_finishHere;
};
