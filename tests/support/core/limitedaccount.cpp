/*
 * Creates a server account capped by MAX_USER_CONNECTIONS, connects a bridge as that account
 * through its proxy, and counts the account's live connections; the account is dropped when the
 * object goes.
 */
#include "limitedaccount.h"

#include "core/databasebridge.h"
#include "sqltext/sqlquoting.h"
#include "testserver.h"

namespace PelvorTest {

namespace {

const QString kPassword = QStringLiteral("few-Conn3ctions");

} // namespace

// At most 24 characters of the database name, then the limit, e.g. a limit of 2 appends "_l2".
LimitedAccount::LimitedAccount(ScratchDatabase& db, int connections, const QString& grants)
    : m_db(db)
    , m_user(db.name().left(24) + QStringLiteral("_l%1").arg(connections))
    , m_account(QStringLiteral("'%1'@'%'").arg(m_user))
{
    // Account and grants go in one multi-statement exec; extra grants, when given, are appended
    // for the same account.
    QString statement = QStringLiteral("CREATE USER %1 IDENTIFIED BY '%2' WITH MAX_USER_CONNECTIONS %3;"
                                       "GRANT ALL ON %4.* TO %1")
                            .arg(m_account, kPassword)
                            .arg(connections)
                            .arg(db.quotedName());
    if (!grants.isEmpty())
        statement += QStringLiteral(";GRANT %1 TO %2").arg(grants, m_account);
    m_created = db.admin().exec(statement);
    if (!m_created)
        m_error = db.error();
}

LimitedAccount::~LimitedAccount()
{
    m_db.admin().exec(QStringLiteral("DROP USER IF EXISTS ") + m_account);
}

ConnectionInfo LimitedAccount::profile(ConnectionInfo base) const
{
    base.username = m_user;
    base.password = kPassword;
    return base;
}

int LimitedAccount::connectionCount() const
{
    // Counts the account's rows in the process list, its name quoted as a literal.
    return m_db.admin()
        .scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = %1")
                    .arg(sqlNameLiteral(m_user)))
        .toInt();
}

bool LimitedAccount::connectWithUserSession(DatabaseBridge& bridge, const QString& database, QString* error) const
{
    // The proxy's profile for this database with the account's user and password, so every connect
    // passes through the proxy and is counted.
    if (!bridge.connectSync(profile(m_proxy.profile(database)))) {
        *error = bridge.lastError();
        return false;
    }
    // A trivial query makes the user session open its own connection, the second one the limit
    // counts.
    const QueryResult opened = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT 1")));
    *error = opened.error;
    return opened.error.isEmpty();
}

} // namespace PelvorTest
