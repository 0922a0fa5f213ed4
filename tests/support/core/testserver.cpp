/*
 * Connects tests to the server named by the PELVOR_TEST_DB_* variables through the MySQL C API.
 * serverSettings reads the variables on each call. AdminConnection opens a single handle, over TCP
 * or a Unix socket, and exec, query and scalar run SQL on it, draining every result so the handle
 * stays usable. ScratchDatabase owns its own AdminConnection: it creates a uniquely named
 * database, switches into it, and drops it in its destructor.
 */
#include "testserver.h"

#include "sqltext/sqlquoting.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <mysql.h>

namespace PelvorTest {

ServerSettings serverSettings()
{
    ServerSettings s;
    s.host = qEnvironmentVariable("PELVOR_TEST_DB_HOST");
    s.port = qEnvironmentVariableIntValue("PELVOR_TEST_DB_PORT");
    s.user = qEnvironmentVariable("PELVOR_TEST_DB_USER");
    s.password = qEnvironmentVariable("PELVOR_TEST_DB_PASSWORD");
    s.valid = !s.host.isEmpty() && s.port > 0 && !s.user.isEmpty();
    return s;
}

ConnectionInfo serverConnectionInfo(const QString& database)
{
    const ServerSettings s = serverSettings();
    ConnectionInfo info;
    info.displayName = QStringLiteral("Test server");
    info.host = s.host;
    info.port = s.port;
    info.username = s.user;
    info.password = s.password;
    info.database = database;
    return info;
}

bool serverRequired()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

AdminConnection::AdminConnection(const QString& database)
    : AdminConnection(serverSettings().host, serverSettings().port, database)
{
}

AdminConnection::AdminConnection(const QString& hostName, int port, const QString& database)
{
    open(hostName, port, QString(), database);
}

AdminConnection::AdminConnection(const UnixSocket& socket, const QString& database)
{
    // With a socket path, the client library treats host "localhost" with port 0 as a connection
    // through the Unix socket.
    open(QStringLiteral("localhost"), 0, socket.path, database);
}

void AdminConnection::open(const QString& hostName, int port, const QString& socketPath, const QString& database)
{
    const ServerSettings s = serverSettings();
    // With no settings m_mysql stays null, so isOpen() is false and every later call returns empty
    // or false.
    if (!s.valid) {
        m_error = QStringLiteral("test server settings missing");
        return;
    }
    m_mysql = mysql_init(nullptr);
    const QByteArray host = hostName.toUtf8();
    const QByteArray user = s.user.toUtf8();
    const QByteArray password = s.password.toUtf8();
    const QByteArray db = database.toUtf8();
    const QByteArray socket = socketPath.toUtf8();
    mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // A stuck server or a lost packet fails the test instead of hanging it
    // until CTest kills the whole executable.
    const unsigned int connectTimeout = 10;
    const unsigned int ioTimeout = 120;
    mysql_options(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(m_mysql, MYSQL_OPT_READ_TIMEOUT, &ioTimeout);
    mysql_options(m_mysql, MYSQL_OPT_WRITE_TIMEOUT, &ioTimeout);
    // CLIENT_MULTI_STATEMENTS lets exec take several statements separated by semicolons; an empty
    // database or socket path is passed as null.
    if (!mysql_real_connect(m_mysql, host.constData(), user.constData(), password.constData(),
                            database.isEmpty() ? nullptr : db.constData(), unsigned(port),
                            socketPath.isEmpty() ? nullptr : socket.constData(), CLIENT_MULTI_STATEMENTS)) {
        m_error = QString::fromUtf8(mysql_error(m_mysql));
        // The handle is closed and nulled so isOpen and the destructor see no connection, while
        // m_error keeps the reason.
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
}

AdminConnection::~AdminConnection()
{
    if (m_mysql)
        mysql_close(m_mysql);
}

bool AdminConnection::exec(const QString& sql)
{
    if (!m_mysql)
        return false;
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(m_mysql, text.constData(), text.size()) != 0) {
        m_error = QString::fromUtf8(mysql_error(m_mysql));
        return false;
    }
    int status = 0;
    // Each result set must be stored and freed before mysql_next_result. A status of 0 means
    // another result follows, -1 means none remains, and above 0 means a later statement failed.
    do {
        if (MYSQL_RES* res = mysql_store_result(m_mysql))
            mysql_free_result(res);
        status = mysql_next_result(m_mysql);
    } while (status == 0);
    if (status > 0) {
        m_error = QString::fromUtf8(mysql_error(m_mysql));
        return false;
    }
    return true;
}

QList<Row> AdminConnection::query(const QString& sql)
{
    QList<Row> rows;
    if (!m_mysql)
        return rows;
    const QByteArray text = sql.toUtf8();
    if (mysql_real_query(m_mysql, text.constData(), text.size()) != 0) {
        m_error = QString::fromUtf8(mysql_error(m_mysql));
        return rows;
    }
    MYSQL_RES* res = mysql_store_result(m_mysql);
    // A null result with a nonzero field count means rows were lost. A null result with zero
    // fields is a statement that returns no rows, and is no error.
    if (res) {
        const unsigned int count = mysql_num_fields(res);
        while (MYSQL_ROW row = mysql_fetch_row(res)) {
            const unsigned long* lengths = mysql_fetch_lengths(res);
            Row values;
            values.reserve(count);
            for (unsigned int i = 0; i < count; ++i)
                values.append(row[i] ? QByteArray(row[i], qsizetype(lengths[i])) : QByteArray());
            rows.append(values);
        }
        mysql_free_result(res);
    } else if (mysql_field_count(m_mysql) != 0) {
        m_error = QString::fromUtf8(mysql_error(m_mysql));
    }
    // Results of any further statements are drained so the next call on this connection is not out
    // of sync.
    while (mysql_next_result(m_mysql) == 0) {
        if (MYSQL_RES* more = mysql_store_result(m_mysql))
            mysql_free_result(more);
    }
    return rows;
}

QByteArray AdminConnection::scalar(const QString& sql)
{
    const QList<Row> rows = query(sql);
    if (rows.isEmpty() || rows.first().isEmpty())
        return QByteArray();
    return rows.first().first();
}

qulonglong AdminConnection::threadId()
{
    return m_mysql ? mysql_thread_id(m_mysql) : 0;
}

ScratchDatabase::ScratchDatabase(const QString& hint, Creation creation, const QString& suffix)
{
    if (!m_admin.isOpen())
        return;
    QString tag = hint;
    // For example, the hint "save as()" becomes "save_as__" and the 32-bit random number adds 8
    // hex digits, giving a name like pt_save_as___0a1b2c3d plus the suffix.
    tag.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
    tag.truncate(32);
    m_name = QStringLiteral("pt_%1_%2")
                 .arg(tag)
                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
             + suffix;
    const QString quoted = QLatin1Char('`') + escapeIdentifier(m_name) + QLatin1Char('`');
    // NameOnly counts as valid without touching the server. Create needs both the CREATE and the
    // USE, so later statements on admin() run inside the new database.
    m_valid = creation == NameOnly
              || (m_admin.exec(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(quoted))
                  && m_admin.exec(QStringLiteral("USE %1").arg(quoted)));
}

QString ScratchDatabase::quotedName() const
{
    return QLatin1Char('`') + escapeIdentifier(m_name) + QLatin1Char('`');
}

ScratchDatabase::~ScratchDatabase()
{
    // IF EXISTS keeps a NameOnly database that was never created from raising an error.
    if (m_admin.isOpen() && !m_name.isEmpty())
        m_admin.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(escapeIdentifier(m_name)));
}

QStringList tableNames(AdminConnection& admin, const QString& database)
{
    QStringList names;
    const QList<Row> rows = admin.query(QStringLiteral("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES "
                                                       "WHERE TABLE_SCHEMA = %1 ORDER BY TABLE_NAME")
                                            .arg(sqlNameLiteral(database)));
    for (const Row& row : rows)
        names.append(QString::fromUtf8(row.value(0)));
    return names;
}

} // namespace PelvorTest
