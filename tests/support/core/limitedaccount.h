#pragma once

#include "core/connectioninfo.h"
#include "cuttingproxy.h"

#include <QString>

class DatabaseBridge;

namespace PelvorTest {

class ScratchDatabase;

// An account of the test server that may hold at most `connections`
// connections at a time (as hosting plans set MAX_USER_CONNECTIONS), with
// every right on the scratch database, dropped when the object goes.
class LimitedAccount
{
public:
    LimitedAccount(ScratchDatabase& db, int connections, const QString& grants = QString());
    ~LimitedAccount();

    LimitedAccount(const LimitedAccount&) = delete;
    LimitedAccount& operator=(const LimitedAccount&) = delete;

    bool isCreated() const { return m_created; }
    QString error() const { return m_error; }
    QString name() const { return m_user; }
    // `base` (the server's profile, or a proxy's) as this account.
    ConnectionInfo profile(ConnectionInfo base) const;
    // The connections the account holds now, as the server lists them.
    int connectionCount() const;
    // Connects `bridge` as the account to the test server in `database`
    // and opens its user session beside the program's: two connections.
    // False, with the reason in *error, when either fails. The bridge goes
    // through the account's own forwarding proxy, which counts its connects.
    bool connectWithUserSession(DatabaseBridge& bridge, const QString& database, QString* error) const;
    // The connects a bridge connected by connectWithUserSession made so far,
    // refused ones included: the server's own count (Aborted_connects) is
    // every account's, other tests' at the same time too.
    int connectsMade() const { return m_proxy.acceptedCount(); }

private:
    ScratchDatabase& m_db;
    QString m_user;
    QString m_account;
    bool m_created = false;
    QString m_error;
    CuttingProxy m_proxy;
};

} // namespace PelvorTest
