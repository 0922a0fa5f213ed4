#pragma once

#include "testserver.h"

#include <QByteArray>
#include <QString>

namespace PelvorTest {

// A user lock (GET_LOCK) that a connection of the test's own holds, for a
// statement to wait on inside the server at a chosen moment: a statement
// (or a trigger, or a WHERE clause) that calls GET_LOCK(name(), 60) stops
// there until the lock is released, having done what came before. The
// lock is released when the object goes.
class HeldLock
{
public:
    HeldLock();
    ~HeldLock();

    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool isHeld() const { return m_held; }
    // Unique to the process: tests that run at once wait on locks of
    // their own.
    const QString& name() const { return m_name; }
    // `GET_LOCK('<name>', 60)`, for a statement's text.
    QString call() const;
    // Waits while the event loop turns until a session waits for the lock;
    // its server id, or a null array when none came in `timeoutMs`.
    QByteArray waitForWaiter(int timeoutMs = 60000);
    void release();

private:
    AdminConnection m_holder;
    AdminConnection m_watcher;
    QString m_name;
    bool m_held = false;
};

} // namespace PelvorTest
