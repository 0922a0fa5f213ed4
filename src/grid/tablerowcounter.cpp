/*
 * Counts a table's rows through a ServerOperation owned by this object. start() sends SELECT
 * COUNT(*) on the qualified table name and registers an end handler. That handler emits
 * countReady() only for a run that completed without a stop request and whose first row's first
 * cell reads as a non-negative integer.
 */
#include "grid/tablerowcounter.h"

#include "core/serveroperation.h"
#include "sqltext/sqlquoting.h"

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
    // A new run gives up the one before: its end is never reported.
    const QFuture<QueryResult> count =
        m_operation->runBeside(bridge, QStringLiteral("SELECT COUNT(*) FROM %1").arg(qualifiedName(database, table)));
    m_operation->onEnd(count, [this](const QueryResult& result) {
        if (m_operation->outcome() != ServerOperation::Outcome::Done || m_operation->stopRequested()
            || result.rows.isEmpty() || result.rows.first().isEmpty())
            return;
        bool ok = false;
        const qint64 rows = result.rows.first().first().toLongLong(&ok);
        // A cell that fails to parse, or a negative value, emits nothing.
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
    // A run that was asked to stop no longer counts as running, even while the server is still
    // ending it.
    return m_operation->isRunning() && !m_operation->stopRequested();
}
