#include "grid/tablerowcounter.h"

#include "core/databasebridge.h"
#include "core/serveroperation.h"
#include "sqltext/sqlquoting.h"

namespace {

// The count of `sql` on `session`. The program's session is shared by every
// page of the connection: the count, which may take seconds, goes there
// only when the server refuses one of its own, and then refuses to wait for
// another session's lock.
QueryResult countOn(ServerSession* session, bool refuseWait, const QString& sql, const StatementStop& stop)
{
    if (refuseWait) {
        // Sent nowhere: the operation runs it on a session of its own.
        QueryResult refused;
        refused.errorCode = ServerOperation::lockWaitTimeoutError;
        refused.error = QStringLiteral("A count of rows runs on a session of its own.");
        return refused;
    }
    const bool shared = session->role() == ServerSession::Role::Program;
    return session->executeNativeQueryInDatabaseSync(QString(), shared ? ServerOperation::refusingWait(sql) : sql,
                                                     stop);
}

} // namespace

TableRowCounter::TableRowCounter(QObject* parent)
    : QObject(parent)
    , m_operation(new ServerOperation(this))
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
    const QFuture<QueryResult> count = m_operation->run(
        bridge,
        [sql](ServerSession* session, bool refuseWait, const StatementStop& stop, QPromise<QueryResult>&) {
            return countOn(session, refuseWait, sql, stop);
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
