#pragma once

#include "testserver.h"

#include "core/queryresult.h"
#include "core/usersql.h"

#include <QString>
#include <QTest>

#include <memory>

class DatabaseBridge;
class ServerSession;
class UserSession;

namespace PelvorTest {

// A bridge connected to the test server, opening `database`; null when the
// connect failed (the reason then in *error when given).
std::unique_ptr<DatabaseBridge> connectedBridge(const QString& database = QString(), QString* error = nullptr);

// The server's id of a session, asked through it (which reconnects first
// when it is gone, as its role allows); 0 on failure. For a bridge: its
// program's session.
qulonglong sessionId(ServerSession& session);
qulonglong sessionId(UserSession& session);
qulonglong sessionId(DatabaseBridge& bridge);

// A text typed in a query tab, run on the user's session: true when every
// statement of it succeeded.
bool userRuns(UserSession& session, const QString& text);
// The same, its whole result.
QueryResult userRun(UserSession& session, const QString& text);
// The first value of its first row as text ('' for NULL), an invalid value
// when it failed or gave no row.
QVariant userValue(UserSession& session, const QString& text);

// Kills a session (or only its running statement, with `queryOnly`) from
// the admin connection and, for a whole session, waits until the server
// has closed it, so that a test never races the server's cleanup.
bool killSessionAndWait(AdminConnection& admin, qulonglong id, int timeoutMs = 10000);
bool killQuery(AdminConnection& admin, qulonglong id);

// Waits until the session `id` runs a statement whose text starts with
// `statementStart`; false after the time-out.
bool waitForRunningStatement(AdminConnection& admin, qulonglong id, const QString& statementStart,
                             int timeoutMs = 10000);

} // namespace PelvorTest

// The user's text as QCOMPARE shows it.
inline char* toString(const UserSql& sql)
{
    return QTest::toString(sql.text().toString());
}

// Connects `bridge` (an object, not a pointer) to the test server on the
// calling thread, failing the test with the bridge's reason otherwise.
#define CONNECT_OR_FAIL(bridge, database)                                                 \
    QVERIFY2((bridge).connectSync(PelvorTest::serverConnectionInfo(database)),            \
             qPrintable((bridge).lastError()))
