/*
 * Runs the wait for a lost session. Each try asks the bridge in the background to reopen the
 * session. Its answer then either rearms the single-shot retry timer, asks the tab for the page
 * again, or ends the wait. Only one try runs at a time, and an answer that arrives after stop() is
 * dropped.
 */
#include "grid/pagerecovery.h"

#include <QFutureWatcher>
#include <QTimer>

PageRecovery::PageRecovery(DatabaseBridge* bridge, QObject* parent)
    : QObject(parent)
    , m_bridge(bridge)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(retryIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { tryOnce(false); });
}

void PageRecovery::start()
{
    m_waiting = true;
    m_failuresWhileOpen = 0;
    m_lastFailure.clear();
    m_pageError.clear();
    tryOnce(false);
}

void PageRecovery::stop()
{
    m_waiting = false;
    m_timer->stop();
}

void PageRecovery::pageLoaded()
{
    stop();
}

void PageRecovery::pageFailed(const QString& error)
{
    if (!m_waiting)
        return;
    m_pageError = error;
    tryOnce(true);
}

void PageRecovery::tryOnce(bool afterFailedPage)
{
    // A page failure that comes while a try is out only records its error: the running try's
    // answer decides what follows.
    if (!m_waiting || m_trying)
        return;
    m_timer->stop();
    // The QPointer reads null once the bridge is destroyed, and the wait then ends here.
    if (!m_bridge) {
        stop();
        emit gaveUp(QStringLiteral("Not connected"));
        return;
    }
    m_trying = true;
    auto* watcher = new QFutureWatcher<DatabaseBridge::SessionReopen>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, afterFailedPage] {
        watcher->deleteLater();
        m_trying = false;
        if (!m_waiting)
            return;
        switch (watcher->result()) {
        case DatabaseBridge::SessionReopen::Unavailable:
            // A failed reopen resets the count, so both failures that end the wait must come while
            // the session stayed open.
            m_failuresWhileOpen = 0;
            m_lastFailure = m_bridge ? m_bridge->lastError() : QStringLiteral("Not connected");
            emit stillUnreachable();
            m_timer->start();
            return;
        case DatabaseBridge::SessionReopen::NothingDone:
            // A page that failed while the session was open failed for
            // another reason, unless the failure was the reconnect itself
            // (which says that a session's settings are gone): a second
            // such failure ends the wait.
            if (afterFailedPage && ++m_failuresWhileOpen >= 2) {
                // Example: a page fails (count 1), the page is reloaded and fails again with the
                // session still open (count 2), and the wait gives up with that error.
                stop();
                emit gaveUp(m_pageError);
                return;
            }
            break;
        case DatabaseBridge::SessionReopen::Reopened:
            m_failuresWhileOpen = 0;
            break;
        }
        emit reloadPage();
    });
    watcher->setFuture(m_bridge->reopenLostSession());
}
