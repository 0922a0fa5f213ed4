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
    if (!m_waiting || m_trying)
        return;
    m_timer->stop();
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
            m_lastFailure = m_bridge ? m_bridge->lastError() : QStringLiteral("Not connected");
            emit stillUnreachable();
            m_timer->start();
            return;
        case DatabaseBridge::SessionReopen::Open:
            if (afterFailedPage) {
                // The session was there all along: the page failed for
                // another reason.
                stop();
                emit gaveUp(m_pageError);
                return;
            }
            break;
        case DatabaseBridge::SessionReopen::Reopened:
            break;
        }
        emit reloadPage();
    });
    watcher->setFuture(m_bridge->reopenLostSession());
}
