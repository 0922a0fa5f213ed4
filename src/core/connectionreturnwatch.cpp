/*
 * Asks the bridge's restoreConnection at once and again after each false answer, through a
 * single-shot timer, until one answer is true. Only one question is out at a time, and stop bumps
 * a generation so that a late answer is dropped.
 */
#include "core/connectionreturnwatch.h"

#include "core/databasebridge.h"

#include <QFutureWatcher>

ConnectionReturnWatch::ConnectionReturnWatch(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(defaultIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ConnectionReturnWatch::attempt);
}

void ConnectionReturnWatch::start(DatabaseBridge* bridge)
{
    // Starting again on the same bridge keeps the running watch and its pending answer.
    if (m_watching && m_bridge == bridge)
        return;
    stop();
    m_bridge = bridge;
    m_watching = true;
    attempt();
}

void ConnectionReturnWatch::stop()
{
    m_watching = false;
    m_timer.stop();
    // An answer still on its way belongs to the watch that asked.
    ++m_generation;
}

void ConnectionReturnWatch::attempt()
{
    if (!m_watching || m_asking)
        return;
    if (!m_bridge) {
        stop();
        return;
    }
    m_asking = true;
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation = m_generation] {
        const bool back = watcher->result();
        watcher->deleteLater();
        m_asking = false;
        // An answer from before a stop is dropped; a watch started while it was out had its
        // attempt refused by m_asking, so it asks now.
        if (generation != m_generation || !m_watching) {
            // Stopped meanwhile; a watch started since asks on its own.
            if (m_watching)
                attempt();
            return;
        }
        if (back) {
            m_watching = false;
            emit connectionBack();
            return;
        }
        emit stillDown();
        m_timer.start();
    });
    watcher->setFuture(m_bridge->restoreConnection());
}
