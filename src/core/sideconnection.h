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
    // The reason of the latest failure.
    QString errorText() const { return m_error; }

    // Ends the statement that the session `sessionId` is running, if any;
    // the session itself stays. False when the server refused.
    bool killQuery(unsigned long sessionId);
    // Runs a statement and reads its first result set; later results are
    // read and dropped.
    QueryResult query(const QByteArray& statement);

private:
    st_mysql* m_mysql = nullptr;
    QString m_error;
};
