#include "grid/tablerowcounter.h"

#include "core/databasebridge.h"
#include "core/serveroperation.h"
#include "sqltext/sqlquoting.h"

#include <QDeadlineTimer>

#include <atomic>

namespace {

// How long a server that refused the count a session of its own is taken to
// refuse the next one.
constexpr qint64 kRefusalMemoryMs = 30000;

} // namespace

// Where the counts go, shared with the workers that run them.
struct TableRowCounter::Placement
{
    // The steady clock's time (ms) until which the counts skip a session of
    // their own.
    std::atomic<qint64> refusedUntil{0};

    bool ownRefusedLately() const { return QDeadlineTimer::current().deadline() < refusedUntil.load(); }
    void noteOwnRefused() { refusedUntil.store(QDeadlineTimer(kRefusalMemoryMs).deadline()); }

    // The count of `sql` on `session`. The program's session is shared by
    // every page of the connection: the count, which may take seconds, goes
    // there only when the server refuses one of its own, and then through
    // the bridge's statement beside it, which refuses there to wait for
    // another session's lock and leaves the connection remembering the
    // refusal (no other work of it knocks at the full server meanwhile).
    QueryResult count(DatabaseBridge* bridge, ServerSession* session, bool refuseWait, const QString& sql,
                      const StatementStop& stop)
    {
        if (session->role() != ServerSession::Role::Program)
            return session->executeNativeQueryInDatabaseSync(QString(), sql, stop);
        if (refuseWait && !ownRefusedLately()) {
            // Sent nowhere: the operation runs it on a session of its own.
            QueryResult refused;
            refused.errorCode = ServerOperation::lockWaitTimeoutError;
            refused.error = QStringLiteral("A count of rows runs on a session of its own.");
            return refused;
        }
        if (!refuseWait && !stop.isStopped())
            noteOwnRefused();
        return bridge->executeBesideProgramSync(sql, stop);
    }
};

TableRowCounter::TableRowCounter(QObject* parent)
    : QObject(parent)
    , m_operation(new ServerOperation(this))
    , m_placement(std::make_shared<Placement>())
{
}

TableRowCounter::~TableRowCounter()
{
    stop();
}

bool TableRowCounter::start(DatabaseBridge* bridge, const QString& database, const QString& table)
{
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(qualifiedName(database, table));
    QueryResult unsent;
    unsent.error = QStringLiteral("Not connected");
    // A new run gives up the one before: its end is never reported.
    // The run holds a use of the bridge while the count runs.
    const QFuture<QueryResult> count = m_operation->run(
        bridge,
        [bridge, sql, placement = m_placement](ServerSession* session, bool refuseWait, const StatementStop& stop,
                                               QPromise<QueryResult>&) {
            return placement->count(bridge, session, refuseWait, sql, stop);
        },
        unsent);
    m_operation->onEnd(count, [this](const QueryResult& result) {
        if (m_operation->outcome() != ServerOperation::Outcome::Done || m_operation->stopRequested()
            || result.rows.isEmpty() || result.rows.first().isEmpty())
            return;
        bool ok = false;
        const qint64 rows = result.rows.first().first().toLongLong(&ok);
        if (ok && rows >= 0)
            emit countReady(rows);
    });
    return m_operation->isRunning();
}

void TableRowCounter::stop()
{
    m_operation->stop();
}

bool TableRowCounter::isRunning() const
{
    return m_operation->isRunning() && !m_operation->stopRequested();
}
