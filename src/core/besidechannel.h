#pragma once

#include "queryresult.h"

#include <QByteArray>
#include <QString>

#include <memory>

class ServerSession;
class SessionEndpoint;
class SideConnection;

// Short statements of the program's own sent beside a busy session (a KILL
// QUERY, a look at the process list, a row count): on a side connection of
// the endpoint, opened at the first statement and kept for the next; when
// the server refuses one more connection (max_connections, a per-user
// limit), on a session the connection already holds and that is idle at
// that moment (never `busy`). A refused connect is not tried again by the
// channel, nor by any channel of the endpoint for a while (see
// SessionEndpoint::sideConnectRefused).
//
// One thread uses a channel; the caller brackets the use with a
// MySqlThreadGuard.
class BesideChannel
{
public:
    BesideChannel(std::shared_ptr<SessionEndpoint> endpoint, const ServerSession* busy,
                  const QString& schema = QString());
    ~BesideChannel();

    BesideChannel(const BesideChannel&) = delete;
    BesideChannel& operator=(const BesideChannel&) = delete;

    // Runs `statement` and reads its first result set.
    QueryResult run(const QByteArray& statement);
    // Whether the statements go to an idle session of the connection
    // because the server refused a side connection.
    bool onIdleSessions() const { return m_refused; }
    // The server's id of the side connection; 0 while none is open.
    unsigned long sideConnectionId() const;
    // Opens the side connection now (when the server allows one); false
    // when the statements would go to idle sessions, or nowhere.
    bool openSide();

private:
    std::shared_ptr<SessionEndpoint> m_endpoint;
    const ServerSession* m_busy;
    QString m_schema;
    std::unique_ptr<SideConnection> m_side;
    bool m_refused = false;
    QString m_openError;
};
