/*
 * Opens a second MariaDB client connection at construction, keeping the failure text and error
 * code when the connect fails, and runs statements on it. query() reports the stored connect
 * failure on a closed object and otherwise hands the handle to queryOn(), which any caller with an
 * open handle may also use.
 */
#include "sideconnection.h"

#include "clientoptions.h"
#include "core/cellrule.h"
#include "programsqlmode.h"

#include <mysql.h>

SideConnection::SideConnection(const SideConnectionTarget& target)
{
    m_mysql = mysql_init(nullptr);
    if (!m_mysql) {
        m_error = QStringLiteral("Could not start the MariaDB client library.");
        return;
    }
    applyClientOptions(m_mysql);
    // Built once and sent by the client library as the connection's first statement, so every side
    // connection uses the same character set, collation and program SQL mode.
    static const QByteArray setUp =
        QByteArrayLiteral("SET NAMES 'utf8mb4' COLLATE 'utf8mb4_unicode_ci', ") + programSqlModeAssignment;
    mysql_options(m_mysql, MYSQL_INIT_COMMAND, setUp.constData());

    const bool throughSocket = !target.socketPath.isEmpty();
    // With a socket path the host is "localhost" and the port 0, which makes the client library
    // connect through that Unix socket instead of TCP.
    const QByteArray host = throughSocket ? QByteArrayLiteral("localhost") : target.profile.host.toUtf8();
    const QByteArray socket = target.socketPath.toUtf8();
    const QByteArray user = target.profile.username.toUtf8();
    const QByteArray password = target.profile.password.toUtf8();
    const QByteArray schema = target.schema.toUtf8();
    if (!mysql_real_connect(m_mysql, host.constData(), user.constData(), password.constData(),
                            target.schema.isEmpty() ? nullptr : schema.constData(),
                            throughSocket ? 0 : unsigned(target.profile.port),
                            throughSocket ? socket.constData() : nullptr,
                            clientConnectFlags(StatementsPerText::One))) {
        // Text and code are read before mysql_close, which frees the handle; the null handle then
        // marks the object as not open.
        m_error = connectFailureText(m_mysql);
        m_connectError = mysql_errno(m_mysql);
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
}

SideConnection::~SideConnection()
{
    if (m_mysql)
        mysql_close(m_mysql);
}

bool SideConnection::refusedForLimit() const
{
    // ER_CON_COUNT_ERROR (max_connections), ER_TOO_MANY_USER_CONNECTIONS
    // (max_user_connections) and ER_USER_LIMIT_REACHED (the account's
    // MAX_USER_CONNECTIONS).
    return m_connectError == 1040 || m_connectError == 1203 || m_connectError == 1226;
}

unsigned long SideConnection::serverId() const
{
    return m_mysql ? mysql_thread_id(m_mysql) : 0;
}

QueryResult SideConnection::query(const QByteArray& statement)
{
    QueryResult result;
    // A connection that never opened answers every statement with its connect failure text.
    if (!m_mysql) {
        result.error = m_error;
        return result;
    }
    queryOn(m_mysql, statement, &result);
    return result;
}

bool SideConnection::queryOn(st_mysql* mysql, const QByteArray& statement, QueryResult* result)
{
    *result = QueryResult();
    if (mysql_real_query(mysql, statement.constData(), (unsigned long)statement.size()) != 0) {
        result->error = QString::fromUtf8(mysql_error(mysql));
        return false;
    }
    result->affectedRows = mysql_affected_rows(mysql);
    if (MYSQL_RES* set = mysql_store_result(mysql)) {
        CellRule::readResultSet(set, *result);
        mysql_free_result(set);
    } else if (mysql_field_count(mysql) != 0) {
        result->error = QString::fromUtf8(mysql_error(mysql));
        return false;
    }
    // Later result sets are stored and freed so the connection can take its next statement; the
    // loop also ends on an error, which is not reported.
    while (mysql_next_result(mysql) == 0) {
        if (MYSQL_RES* more = mysql_store_result(mysql))
            mysql_free_result(more);
    }
    return true;
}
