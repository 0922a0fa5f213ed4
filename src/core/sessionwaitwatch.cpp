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
    QString state;
    QString transactionState;
    bool transactionKnown = false; // false where the user may not read it
};

SessionLook lookAt(DatabaseBridge* bridge, unsigned long id)
{
    SessionLook look;
    if (id == 0)
        return look;
    // The InnoDB transaction's state tells a row lock wait, which the process
    // list shows only as the statement's step; reading it needs the PROCESS
    // privilege, so without it the process list alone is read.
    QueryResult result = bridge->executeSideQuerySync(
        QStringLiteral("SELECT p.STATE, (SELECT t.trx_state FROM information_schema.INNODB_TRX t "
                       "WHERE t.trx_mysql_thread_id = p.ID) FROM information_schema.PROCESSLIST p WHERE p.ID = %1")
            .arg(id));
    look.transactionKnown = result.error.isEmpty();
    if (!look.transactionKnown) {
        result = bridge->executeSideQuerySync(
            QStringLiteral("SELECT STATE FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id));
    }
    if (!result.error.isEmpty() || result.rows.isEmpty())
        return look;
    const QList<QVariant>& row = result.rows.first();
    look.found = true;
    look.state = row.value(0).toString();
    look.transactionState = row.value(1).toString();
    return look;
}

// What the connection's user session holds that may make others wait.
QString userSessionHolds(DatabaseBridge* bridge)
{
    const UserSession* user = bridge->userSession();
    if (user->holdsTableLocks())
        return QStringLiteral("table locks (LOCK TABLES or FLUSH TABLES)");
    if (user->isInTransaction())
        return QStringLiteral("an open transaction");
    return QString();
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

QString SessionWaitWatch::waitTextFor(const QString& processState, const QString& transactionState,
                                      const QString& userSessionHolds, bool transactionKnown)
{
    const QString own = userSessionHolds.isEmpty()
                            ? QString()
                            : QStringLiteral(" A query tab of this connection holds %1: what it ends there (COMMIT, "
                                             "ROLLBACK, UNLOCK TABLES) lets this go on.")
                                  .arg(userSessionHolds);
    if (transactionState.compare(QLatin1String("LOCK WAIT"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Waiting for a row lock held by another session (for example an open transaction in "
                              "a query tab)...")
            + own;
    if (processState.contains(QLatin1String("lock"), Qt::CaseInsensitive))
        return QStringLiteral("Waiting for a lock held by another session (for example an open transaction, LOCK "
                              "TABLES or FLUSH TABLES ... FOR EXPORT in a query tab): %1...")
                   .arg(processState)
            + own;
    // Without the PROCESS privilege a row lock wait shows only the
    // statement's step; what the connection's own query tab holds is still
    // known, and worth telling once the statement is slow.
    if (!transactionKnown && !own.isEmpty())
        return QStringLiteral("Still running on the server (%1); it may be waiting for a row lock held by another "
                              "session.")
                   .arg(processState.isEmpty() ? QStringLiteral("no step shown") : processState)
            + own;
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
        return seen.found ? waitTextFor(seen.state, seen.transactionState, userSessionHolds(use.bridge()),
                                        seen.transactionKnown)
                          : QString();
    }));
}
