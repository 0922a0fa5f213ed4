#include "sessionwaitwatch.h"

#include "taskpool.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent>

namespace {

// What a session is doing, as the server's process list shows it.
struct SessionLook
{
    bool found = false;
    SessionWaitWatch::Seen seen;
};

SessionLook lookAt(DatabaseBridge* bridge, unsigned long id)
{
    SessionLook look;
    if (id == 0)
        return look;
    // The InnoDB transaction's state tells a row lock wait, which the process
    // list shows only as the statement's step, and its lock waits tell whose
    // transaction holds the row; reading them needs the PROCESS privilege, so
    // without it the process list alone is read.
    QueryResult result = bridge->executeSideQuerySync(
        QStringLiteral("SELECT p.STATE, (SELECT t.trx_state FROM information_schema.INNODB_TRX t "
                       "WHERE t.trx_mysql_thread_id = p.ID), "
                       "(SELECT GROUP_CONCAT(DISTINCT b.trx_mysql_thread_id) "
                       "FROM information_schema.INNODB_LOCK_WAITS w "
                       "JOIN information_schema.INNODB_TRX r ON r.trx_id = w.requesting_trx_id "
                       "JOIN information_schema.INNODB_TRX b ON b.trx_id = w.blocking_trx_id "
                       "WHERE r.trx_mysql_thread_id = p.ID) "
                       "FROM information_schema.PROCESSLIST p WHERE p.ID = %1")
            .arg(id));
    look.seen.transactionKnown = result.error.isEmpty();
    if (!look.seen.transactionKnown) {
        result = bridge->executeSideQuerySync(
            QStringLiteral("SELECT STATE FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id));
    }
    if (!result.error.isEmpty() || result.rows.isEmpty())
        return look;
    const QList<QVariant>& row = result.rows.first();
    look.found = true;
    look.seen.processState = row.value(0).toString();
    look.seen.transactionState = row.value(1).toString();
    const QStringList holders = row.value(2).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& holder : holders) {
        bool ok = false;
        const unsigned long holderId = holder.toULong(&ok);
        if (ok)
            look.seen.rowLockHolders.append(holderId);
    }
    return look;
}

// What the connection's user session holds that may make others wait.
SessionWaitWatch::UserHolds userSessionHolds(DatabaseBridge* bridge)
{
    const UserSession* user = bridge->userSession();
    SessionWaitWatch::UserHolds holds;
    if (user->holdsTableLocks()) {
        holds.holds = QStringLiteral("table locks (LOCK TABLES or FLUSH TABLES)");
        holds.release = QStringLiteral("UNLOCK TABLES");
    } else if (user->isInTransaction()) {
        holds.holds = QStringLiteral("an open transaction");
        holds.release = QStringLiteral("COMMIT or ROLLBACK");
    } else {
        return holds;
    }
    holds.tab = user->holderName();
    holds.sessionId = user->serverSessionId();
    return holds;
}

} // namespace

SessionWaitWatch::SessionWaitWatch(QObject* parent)
    : QObject(parent)
    , m_slowTimer(new QTimer(this))
    , m_lookTimer(new QTimer(this))
{
    m_slowTimer->setSingleShot(true);
    m_slowTimer->setInterval(slowAfterMs);
    connect(m_slowTimer, &QTimer::timeout, this, [this] {
        emit slow();
        look();
        m_lookTimer->start();
    });
    m_lookTimer->setInterval(lookEveryMs);
    connect(m_lookTimer, &QTimer::timeout, this, &SessionWaitWatch::look);
}

SessionWaitWatch::~SessionWaitWatch() = default;

void SessionWaitWatch::start(UseNow useNow, SessionId sessionId, int firstLookAfterMs)
{
    m_useNow = std::move(useNow);
    m_sessionId = std::move(sessionId);
    m_round = std::make_shared<int>(0);
    m_waitText.clear();
    m_lookTimer->stop();
    m_slowTimer->start(firstLookAfterMs);
}

void SessionWaitWatch::stop()
{
    m_round.reset();
    m_slowTimer->stop();
    m_lookTimer->stop();
    m_useNow = nullptr;
    m_sessionId = nullptr;
    if (!m_waitText.isEmpty()) {
        m_waitText.clear();
        emit waitChanged(m_waitText);
    }
}

QString SessionWaitWatch::waitTextFor(const Seen& seen, const UserHolds& user)
{
    const QString tab = user.tab.isEmpty() ? QStringLiteral("a query tab of this connection")
                                           : QStringLiteral("the query tab \"%1\"").arg(user.tab);
    // Where the server does not tell who holds the lock, the tab is named as
    // the one that may.
    const QString perhapsTab = user.holds.isEmpty()
                                   ? QString()
                                   : QStringLiteral(", perhaps held by %1, which holds %2: its %3 lets this go on.")
                                         .arg(tab, user.holds, user.release);
    if (seen.transactionState.compare(QLatin1String("LOCK WAIT"), Qt::CaseInsensitive) == 0) {
        if (user.sessionId != 0 && seen.rowLockHolders.contains(user.sessionId))
            return QStringLiteral("Waiting for a row lock held by %1 in its open transaction: its COMMIT or ROLLBACK "
                                  "lets this go on.")
                .arg(tab);
        if (!seen.rowLockHolders.isEmpty())
            return QStringLiteral("Waiting for a row lock held by another session (ID %1)...")
                .arg(seen.rowLockHolders.first());
        if (!perhapsTab.isEmpty())
            return QStringLiteral("Waiting for a row lock") + perhapsTab;
        return QStringLiteral("Waiting for a row lock held by another session (for example an open transaction in "
                              "a query tab)...");
    }
    if (seen.processState.contains(QLatin1String("lock"), Qt::CaseInsensitive)) {
        // The server does not tell who holds a table's or the global lock.
        if (!perhapsTab.isEmpty()) {
            const QString waiting = seen.processState.startsWith(QLatin1String("Waiting for"), Qt::CaseInsensitive)
                                        ? seen.processState
                                        : QStringLiteral("Waiting for a lock (%1)").arg(seen.processState);
            return waiting + perhapsTab;
        }
        return QStringLiteral("Waiting for a lock held by another session (for example an open transaction, LOCK "
                              "TABLES or FLUSH TABLES ... FOR EXPORT in a query tab): %1...")
            .arg(seen.processState);
    }
    // Without the PROCESS privilege a row lock wait shows only the
    // statement's step; what the connection's own query tab holds is still
    // known, and worth telling once the statement is slow.
    if (!seen.transactionKnown && !user.holds.isEmpty())
        return QStringLiteral("Still running on the server (%1); it may be waiting for a lock held by %2, which "
                              "holds %3: its %4 lets this go on.")
            .arg(seen.processState.isEmpty() ? QStringLiteral("no step shown") : seen.processState, tab, user.holds,
                 user.release);
    return QString();
}

void SessionWaitWatch::look()
{
    if (m_looking || !m_round || !m_useNow)
        return;
    const DatabaseBridge::UseGuard use = m_useNow();
    if (!use)
        return;
    m_looking = true;
    auto* watcher = new QFutureWatcher<QString>(this);
    const std::weak_ptr<int> round = m_round;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, round] {
        watcher->deleteLater();
        m_looking = false;
        // A look that comes back after its work ended tells nothing.
        if (round.expired() || round.lock() != m_round)
            return;
        const QString text = watcher->result();
        if (text == m_waitText)
            return;
        m_waitText = text;
        emit waitChanged(text);
    });
    watcher->setFuture(QtConcurrent::run(backgroundTaskPool(), [use, sessionId = m_sessionId] {
        const SessionLook seen = lookAt(use.bridge(), sessionId(use.bridge()));
        return seen.found ? waitTextFor(seen.seen, userSessionHolds(use.bridge())) : QString();
    }));
}
