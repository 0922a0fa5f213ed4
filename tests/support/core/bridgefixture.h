#pragma once

#include "testserver.h"

#include <QString>
#include <QTest>

#include <memory>

class DatabaseBridge;
class ServerSession;

namespace PelvorTest {

// A bridge connected to the test server, opening `database`; null when the
// connect failed (the reason then in *error when given).
std::unique_ptr<DatabaseBridge> connectedBridge(const QString& database = QString(), QString* error = nullptr);

// The server's id of a session, asked through it (which reconnects first
// when it is gone, as its role allows); 0 on failure. For a bridge: its
// program's session.
qulonglong sessionId(ServerSession& session);
qulonglong sessionId(DatabaseBridge& bridge);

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

// Connects `bridge` (an object, not a pointer) to the test server on the
// calling thread, failing the test with the bridge's reason otherwise.
#define CONNECT_OR_FAIL(bridge, database)                                                 \
    QVERIFY2((bridge).connectSync(PelvorTest::serverConnectionInfo(database)),            \
             qPrintable((bridge).lastError()))
