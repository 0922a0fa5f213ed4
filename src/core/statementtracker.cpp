/*
 * Marks a session's statement as running and lets another thread end it with KILL QUERY on a side
 * connection. Running sets the flag, the calling thread and a new serial under the mutex. stop()
 * reads the session id and serial, opens the side connection without the mutex, then checks again
 * under the mutex that the same statement still runs before killing it.
 */
#include "statementtracker.h"

#include "mysqlthreadguard.h"

#include <QDebug>

StatementTracker::Running::Running(StatementTracker& tracker)
    : m_tracker(tracker)
{
    QMutexLocker locker(&m_tracker.m_mutex);
    m_tracker.m_running = true;
    m_tracker.m_thread = QThread::currentThreadId();
    // The serial tells one statement from the next, so a stop begun for one cannot kill a later
    // one.
    ++m_tracker.m_serial;
}

StatementTracker::Running::~Running()
{
    // Waits for a stop being sent, so that it cannot reach a later statement.
    QMutexLocker locker(&m_tracker.m_mutex);
    m_tracker.m_running = false;
}

void StatementTracker::setSessionId(unsigned long id)
{
    QMutexLocker locker(&m_mutex);
    m_sessionId = id;
}

unsigned long StatementTracker::sessionId()
{
    QMutexLocker locker(&m_mutex);
    return m_sessionId;
}

bool StatementTracker::stop(const SideConnectionTarget& target, Qt::HANDLE onlyFromThread)
{
    unsigned long sessionId = 0;
    quint64 serial = 0;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_running || m_sessionId == 0)
            return false;
        if (onlyFromThread && m_thread != onlyFromThread)
            return false;
        sessionId = m_sessionId;
        serial = m_serial;
    }
    MySqlThreadGuard threadGuard;
    // Connecting happens unlocked, so a slow connect never delays the statement's end.
    SideConnection side(target);
    if (!side.isOpen()) {
        qWarning().noquote() << "[StatementTracker] Cannot stop the running statement:" << side.errorText();
        return false;
    }
    // Held through killQuery, so ~Running cannot end the statement while the KILL is sent.
    QMutexLocker locker(&m_mutex);
    if (!m_running || m_serial != serial || m_sessionId != sessionId)
        return false;
    if (!side.killQuery(sessionId)) {
        qWarning().noquote() << "[StatementTracker] Cannot stop the running statement:" << side.errorText();
        return false;
    }
    return true;
}
