/*
 * Test helpers that connect a bridge to the test server, run a query tab's text on a user session,
 * read a session's server-side id and kill sessions or statements from an admin connection. The
 * kill and wait helpers poll `information_schema.PROCESSLIST` every 10 ms until the server shows
 * the expected state or the deadline passes. The ids they take come from `sessionId`.
 */
#include "bridgefixture.h"

#include "core/databasebridge.h"

#include <QDeadlineTimer>
#include <QThread>

namespace PelvorTest {

// The asynchronous connect's outcome is read with `.result()` before going on, so a bridge is
// returned only once it is connected; on failure it is destroyed here.
std::unique_ptr<DatabaseBridge> connectedBridge(const QString& database, QString* error)
{
    auto bridge = std::make_unique<DatabaseBridge>();
    if (!bridge->connectAsync(serverConnectionInfo(database)).result()) {
        if (error)
            *error = bridge->lastError();
        return nullptr;
    }
    return bridge;
}

qulonglong sessionId(ServerSession& session)
{
    // CONNECTION_ID() is the id that KILL and PROCESSLIST.ID use, so the value feeds the kill and
    // wait helpers below.
    const QueryResult r = session.executeNativeQuerySync(QStringLiteral("SELECT CONNECTION_ID()"));
    return r.rows.isEmpty() ? 0 : r.rows.first().first().toULongLong();
}

qulonglong sessionId(UserSession& session)
{
    const QueryResult r = session.executeNativeQuerySync(UserSql(QStringLiteral("SELECT CONNECTION_ID()")));
    return r.rows.isEmpty() ? 0 : r.rows.first().first().toULongLong();
}

QueryResult userRun(UserSession& session, const QString& text)
{
    return session.executeNativeQuerySync(UserSql(text));
}

bool userRuns(UserSession& session, const QString& text)
{
    return userRun(session, text).error.isEmpty();
}

QVariant userValue(UserSession& session, const QString& text)
{
    // An error, no row or an empty first row all give an invalid QVariant, which the caller can
    // tell from the empty text of a NULL.
    const QueryResult r = userRun(session, text);
    if (!r.error.isEmpty() || r.rows.isEmpty() || r.rows.first().isEmpty())
        return QVariant();
    return QVariant(r.rows.first().first().toString());
}

qulonglong sessionId(DatabaseBridge& bridge)
{
    return sessionId(*bridge.programSession());
}

bool killSessionAndWait(AdminConnection& admin, qulonglong id, int timeoutMs)
{
    // A failed KILL (for example an unknown id) returns false at once, without waiting.
    if (!admin.exec(QStringLiteral("KILL %1").arg(id)))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    // The default of 10000 ms allows about a thousand checks at 10 ms each; success means the id
    // is no longer in the process list.
    while (!deadline.hasExpired()) {
        if (admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id))
            == "0")
            return true;
        QThread::msleep(10);
    }
    return false;
}

bool killQuery(AdminConnection& admin, qulonglong id)
{
    return admin.exec(QStringLiteral("KILL QUERY %1").arg(id));
}

bool waitForRunningStatement(AdminConnection& admin, qulonglong id, const QString& statementStart, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // INFO holds the text of the statement the session is running now, so the loop waits until
        // the statement has reached the server.
        const QByteArray info =
            admin.scalar(QStringLiteral("SELECT INFO FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id));
        if (info.startsWith(statementStart.toUtf8()))
            return true;
        QThread::msleep(10);
    }
    return false;
}

} // namespace PelvorTest
