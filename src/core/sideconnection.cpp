#include "sideconnection.h"

#include "clientoptions.h"
#include "core/cellrule.h"

#include <mysql.h>

SideConnection::SideConnection(const SideConnectionTarget& target)
{
    m_mysql = mysql_init(nullptr);
    if (!m_mysql) {
        m_error = QStringLiteral("Could not start the MariaDB client library.");
        return;
    }
    applyClientOptions(m_mysql);
    mysql_options(m_mysql, MYSQL_INIT_COMMAND, "SET NAMES 'utf8mb4' COLLATE 'utf8mb4_unicode_ci'");

    const bool throughSocket = !target.socketPath.isEmpty();
    const QByteArray host = throughSocket ? QByteArrayLiteral("localhost") : target.profile.host.toUtf8();
    const QByteArray socket = target.socketPath.toUtf8();
    const QByteArray user = target.profile.username.toUtf8();
    const QByteArray password = target.profile.password.toUtf8();
    const QByteArray schema = target.schema.toUtf8();
    if (!mysql_real_connect(m_mysql, host.constData(), user.constData(), password.constData(),
                            target.schema.isEmpty() ? nullptr : schema.constData(),
                            throughSocket ? 0 : unsigned(target.profile.port),
                            throughSocket ? socket.constData() : nullptr, CLIENT_MULTI_STATEMENTS | CLIENT_FOUND_ROWS)) {
        m_error = connectFailureText(m_mysql);
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
}

SideConnection::~SideConnection()
{
    if (m_mysql)
        mysql_close(m_mysql);
}

bool SideConnection::killQuery(unsigned long sessionId)
{
    if (!m_mysql)
        return false;
    const QByteArray kill = "KILL QUERY " + QByteArray::number(qulonglong(sessionId));
    if (mysql_real_query(m_mysql, kill.constData(), (unsigned long)kill.size()) != 0) {
        m_error = QString::fromUtf8(mysql_error(m_mysql));
        return false;
    }
    return true;
}

QueryResult SideConnection::query(const QByteArray& statement)
{
    QueryResult result;
    if (!m_mysql) {
        result.error = m_error;
        return result;
    }
    if (mysql_real_query(m_mysql, statement.constData(), (unsigned long)statement.size()) != 0) {
        result.error = QString::fromUtf8(mysql_error(m_mysql));
        return result;
    }
    result.affectedRows = mysql_affected_rows(m_mysql);
    if (MYSQL_RES* set = mysql_store_result(m_mysql)) {
        CellRule::readResultSet(set, result);
        mysql_free_result(set);
    } else if (mysql_field_count(m_mysql) != 0) {
        result.error = QString::fromUtf8(mysql_error(m_mysql));
        return result;
    }
    while (mysql_next_result(m_mysql) == 0) {
        if (MYSQL_RES* more = mysql_store_result(m_mysql))
            mysql_free_result(more);
    }
    return result;
}
