#pragma once

#include "core/connectioninfo.h"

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
    // False, with the reason in *error, when either fails.
    bool connectWithUserSession(DatabaseBridge& bridge, const QString& database, QString* error) const;

private:
    ScratchDatabase& m_db;
    QString m_user;
    QString m_account;
    bool m_created = false;
    QString m_error;
};

// The server's count of refused or failed connects (Aborted_connects).
qlonglong abortedConnects();

} // namespace PelvorTest
