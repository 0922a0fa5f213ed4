#include "serversession.h"

#include "binaryrowstream.h"
#include "core/cellrule.h"
#include "mysqlthreadguard.h"
#include "sessionendpoint.h"

#include <QElapsedTimer>
#include <QScopedValueRollback>

#include <mysql.h>

// The session's streams: a result read row by row as the server sends it,
// as text or through the binary protocol, and how a stream that was
// stopped early ends.

namespace {

// A stream stopped by its callback reads on for this long before it has
// the server end the statement: a small rest is cheaper to read than a
// statement is to end.
constexpr qint64 kUnreadRowsBudgetMs = 10;

} // namespace

// What every stream does first: the session held by this thread, marked
// as reading (a loss met now is the stream's, told to the user's next
// statement), opened again when it was lost, in `database`. Then `run`
// reads the stream; -1 when the session could not be made ready.
template<typename Run>
qint64 ServerSession::streamReady(const QString& database, const QString& shownStatement, const StatementStop& stop,
                                  Run&& run)
{
    MySqlThreadGuard threadGuard;
    const OperationHold hold(this, stop);
    QString error;
    if (!hold.held(&error) || refusedByStop(&error))
        return -1;
    if (!shownStatement.isEmpty())
        show(shownStatement);
    return streamReadyLocked(database, std::forward<Run>(run));
}

template<typename Run>
qint64 ServerSession::streamReadyLocked(const QString& database, Run&& run)
{
    const QScopedValueRollback<bool> reading(m_inStream, true);
    QString error;
    if (!ensureOpen(&error) || !selectDatabase(database, &error))
        return -1;
    return run();
}

qint64 ServerSession::executeStreamingQuery(const QString& sql, const HeaderCallback& onHeader,
                                            const RowCallback& onRow, StreamTimeZone zone, const QString& database)
{
    return streamReady(database, sql, StatementStop(), [&] {
        return streamLocked(streamText(sql.toUtf8(), zone),
                            [&](MYSQL_RES* set) -> qint64 { return CellRule::streamRows(set, onHeader, onRow); });
    });
}

qint64 ServerSession::executeRawStreamingQuery(const QString& sql, const RawHeaderCallback& onHeader,
                                               const RawRowCallback& onRow, StreamTimeZone zone,
                                               const QString& database, QList<ColumnValueKind>* valueKinds,
                                               const StatementStop& stop)
{
    return streamReady(database, QString(), stop,
                       [&] { return rawStreamLocked(streamText(sql.toUtf8(), zone), onHeader, onRow, valueKinds); });
}

qint64 ServerSession::executeBinaryStreamingQuery(const QString& sql, const RawHeaderCallback& onHeader,
                                                  const RawRowCallback& onRow, StreamTimeZone zone,
                                                  const QString& database, QList<ColumnValueKind>* valueKinds,
                                                  const StatementStop& stop)
{
    return streamReady(database, QString(), stop, [&]() -> qint64 {
        return binaryStreamLocked(streamText(sql.toUtf8(), zone), onHeader, onRow, valueKinds);
    });
}

qint64 ServerSession::binaryStreamLocked(const QByteArray& text, const RawHeaderCallback& onHeader,
                                         const RawRowCallback& onRow, QList<ColumnValueKind>* valueKinds,
                                         unsigned int* failureCode)
{
    const KillableStatement running(this);
    BinaryRowStream stream(mysql_stmt_init(m_mysql));
    const auto outcome = stream.run(text, onHeader, onRow, valueKinds, [&running] { running.endUnread(); });
    if (outcome == BinaryRowStream::Outcome::Unsupported)
        return binaryStreamUnsupported;
    if (outcome == BinaryRowStream::Outcome::Failed) {
        if (failureCode)
            *failureCode = stream.errorCode() ? stream.errorCode() : (m_mysql ? mysql_errno(m_mysql) : 0);
        // A fetch cut by a lost connection leaves its reason on the
        // connection, not on the statement.
        QString error = stream.errorText();
        if (error.isEmpty() && m_mysql)
            error = QString::fromUtf8(mysql_error(m_mysql));
        if (error.isEmpty())
            error = QStringLiteral("The rows ended before the last one, without a reason from the server.");
        setLastError(error);
        noteConnectionError(transactionOpen());
        return -1;
    }
    return stream.rows();
}

qint64 ServerSession::rawStreamLocked(const QByteArray& text, const RawHeaderCallback& onHeader,
                                      const RawRowCallback& onRow, QList<ColumnValueKind>* valueKinds)
{
    return streamLocked(
        text, [&](MYSQL_RES* set) -> qint64 { return CellRule::streamRawRows(set, onHeader, onRow, valueKinds); });
}

// A stream's statement with what it sets for itself alone: UTC.
QByteArray ServerSession::streamText(const QByteArray& sql, StreamTimeZone zone)
{
    if (zone == StreamTimeZone::Utc)
        return "SET STATEMENT time_zone = '+00:00' FOR " + sql;
    return sql;
}

// Sends the statement, fetches it unbuffered through `fetch` (which returns
// the rows read, or -(rows + 1) when its callback stopped early), and checks
// that the rows ended because there were no more: a fetch cut by a broken
// connection or a killed query is a failure.
template<typename Fetch>
qint64 ServerSession::streamLocked(const QByteArray& statement, Fetch&& fetch)
{
    const KillableStatement running(this);
    const QScopedValueRollback<bool> reading(m_inStream, true);
    QString error;
    if (!sendStatement(statement, true, &error)) {
        setLastError(error);
        return -1;
    }
    MYSQL_RES* set = mysql_use_result(m_mysql);
    if (!set) {
        if (mysql_field_count(m_mysql) == 0) {
            drainPendingResults(nullptr);
            return 0;
        }
        setLastError(QString::fromUtf8(mysql_error(m_mysql)));
        noteConnectionError(transactionOpen());
        return -1;
    }
    qint64 rows = fetch(set);
    const bool stopped = rows < 0;
    if (stopped) {
        rows = -rows - 1;
        stopUnreadRows(set, running);
    }
    const bool cut = !stopped && mysql_errno(m_mysql) != 0;
    const QString cutText = cut ? QString::fromUtf8(mysql_error(m_mysql)) : QString();
    mysql_free_result(set); // reads and drops the rows not fetched
    if (cut) {
        setLastError(cutText);
        noteConnectionError(transactionOpen());
        return -1;
    }
    while (nextResult() == 0) {
        if (MYSQL_RES* more = mysql_use_result(m_mysql))
            mysql_free_result(more);
    }
    return rows;
}

// After a callback stopped a stream: the rest of the result is read and
// dropped for a moment (a small rest costs less than a KILL); when rows
// still come after that, the statement's own stop (not the operation's)
// ends it on the server, and mysql_free_result() then reads only what the
// server had sent before it stopped.
void ServerSession::stopUnreadRows(MYSQL_RES* set, const KillableStatement& running)
{
    QElapsedTimer budget;
    budget.start();
    for (quint32 read = 1; mysql_fetch_row(set); ++read) {
        if ((read & 0xFF) != 0 || budget.elapsed() < kUnreadRowsBudgetMs)
            continue;
        running.endUnread();
        return;
    }
}
