#pragma once

#include "connectioninfo.h"
#include "queryresult.h"

#include <QByteArray>
#include <QString>

struct st_mysql;

// Where a side connection goes and as whom.
struct SideConnectionTarget
{
    ConnectionInfo profile;
    QString socketPath; // the tunnel's forward, empty for a direct connection
    QString schema;     // opened at connect time, empty for none
};

// A short-lived second client connection of a bridge: opened with the
// bridge's profile (through the bridge's SSH tunnel when it has one) to run
// one statement beside the bridge's own connection, and closed when the
// object goes. It shares no state with the bridge, so any thread may use
// one while the bridge is busy; the caller brackets the use with a
// MySqlThreadGuard, as for every bridge operation.
class SideConnection
{
public:
    // Connects at once; isOpen() tells the outcome.
    explicit SideConnection(const SideConnectionTarget& target);
    ~SideConnection();

    SideConnection(const SideConnection&) = delete;
    SideConnection& operator=(const SideConnection&) = delete;

    bool isOpen() const { return m_mysql != nullptr; }
    // The reason of the latest failure, and the client library's code of a
    // connect that failed (0 when it opened).
    QString errorText() const { return m_error; }
    unsigned int connectErrorCode() const { return m_connectError; }
    // Whether the server refused the connect because it holds as many
    // connections as it (or the account) may have.
    bool refusedForLimit() const;
    // The server's id of the connection (0 when it did not open).
    unsigned long serverId() const;

    // Runs a statement and reads its first result set; later results are
    // read and dropped.
    QueryResult query(const QByteArray& statement);

    // The same on any open client connection (a side connection's, an idle
    // session's borrowed for it): a failure while the rows are read (a
    // privilege a subquery needs, a lost connection) is the result's error
    // as much as one of the send. Returns false on a failure.
    static bool queryOn(st_mysql* mysql, const QByteArray& statement, QueryResult* result);

private:
    st_mysql* m_mysql = nullptr;
    QString m_error;
    unsigned int m_connectError = 0;
};
