/*
 * Holds a server user lock on one admin connection and watches the process list from a second, so
 * that a test can see when another session stops on that lock.
 */
#include "heldlock.h"

#include <QCoreApplication>
#include <QTest>

#include <atomic>

namespace PelvorTest {

namespace {

// Shared by every HeldLock in the process; with the pid it makes each lock name distinct.
std::atomic<int> locksMade{0};

} // namespace

HeldLock::HeldLock()
    : m_name(QStringLiteral("pelvor_hold_%1_%2").arg(QCoreApplication::applicationPid()).arg(++locksMade))
{
    // A timeout of 0 takes the lock at once or not at all; "1" means it was taken.
    m_held = m_holder.scalar(QStringLiteral("SELECT GET_LOCK('%1', 0)").arg(m_name)) == "1";
}

HeldLock::~HeldLock()
{
    release();
}

QString HeldLock::call() const
{
    return QStringLiteral("GET_LOCK('%1', 60)").arg(m_name);
}

QByteArray HeldLock::waitForWaiter(int timeoutMs)
{
    const QString waiting = QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST"
                                           " WHERE STATE = 'User lock' AND INFO LIKE '%%%1%%'")
                                .arg(m_name);
    QByteArray id;
    QTest::qWaitFor([&] {
        id = m_watcher.scalar(waiting);
        return !id.isNull();
    }, timeoutMs);
    return id;
}

void HeldLock::release()
{
    if (m_held)
        m_holder.exec(QStringLiteral("DO RELEASE_LOCK('%1')").arg(m_name));
    m_held = false;
}

} // namespace PelvorTest
