#pragma once

#include "sideconnection.h"

#include <QMutex>
#include <QThread>

// Which statement a session is running, from its send to the last result
// read, so that it can be stopped from another thread: KILL QUERY of the
// session, sent on a side connection, only while that very statement still
// runs (its end waits for a stop being sent, so no later statement can
// receive it).
class StatementTracker
{
public:
    // A statement running for as long as the object lives.
    class Running
    {
    public:
        explicit Running(StatementTracker& tracker);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        StatementTracker& m_tracker;
    };

    // The server's id of the session (0 while none is open).
    void setSessionId(unsigned long id);
    unsigned long sessionId();

    // Stops the running statement through a side connection to `target`;
    // with `onlyFromThread`, only one sent from that thread. False when
    // nothing (or another statement) runs, or the stop could not be sent.
    bool stop(const SideConnectionTarget& target, Qt::HANDLE onlyFromThread = nullptr);

private:
    QMutex m_mutex;
    unsigned long m_sessionId = 0;
    bool m_running = false;
    Qt::HANDLE m_thread = nullptr;
    quint64 m_serial = 0;
};
