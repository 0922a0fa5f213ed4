#pragma once

#include "core/connectioninfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

struct st_mysql;

namespace PelvorTest {

// The throwaway server that ./test.sh starts, read from PELVOR_TEST_DB_*.
struct ServerSettings
{
    QString host;
    int port = 0;
    QString user;
    QString password;
    bool valid = false;
};

ServerSettings serverSettings();
// A profile for the test server, opening the given schema.
ConnectionInfo serverConnectionInfo(const QString& database = QString());
// True when a server-backed test must fail rather than skip (CI=true).
bool serverRequired();

using Row = QList<QByteArray>; // a null QByteArray stands for SQL NULL

// A connection of the test's own, beside the code under test: it sets up
// fixtures and checks what reached the server.
class AdminConnection
{
public:
    explicit AdminConnection(const QString& database = QString());
    // The test server's account, reached at another address (a forward).
    AdminConnection(const QString& host, int port, const QString& database);
    // The test server's account, reached through a Unix socket (a forward).
    struct UnixSocket
    {
        QString path;
    };
    AdminConnection(const UnixSocket& socket, const QString& database);
    ~AdminConnection();

    AdminConnection(const AdminConnection&) = delete;
    AdminConnection& operator=(const AdminConnection&) = delete;

    bool isOpen() const { return m_mysql != nullptr; }
    QString error() const { return m_error; }

    // Runs a statement or multi-statement text, draining every result.
    bool exec(const QString& sql);
    // Rows of the first result set; empty and error() set on failure.
    QList<Row> query(const QString& sql);
    // First column of the first row, or a null array.
    QByteArray scalar(const QString& sql);
    // This connection's server thread id (for KILL from a second session).
    qulonglong threadId();

private:
    void open(const QString& host, int port, const QString& socket, const QString& database);

    st_mysql* m_mysql = nullptr;
    QString m_error;
};

// A database of the test's own, dropped when the object goes. Its name is
// unique to the run: "pt_" + the hint + a random number + `suffix`.
class ScratchDatabase
{
public:
    enum Creation {
        Create,   // the database is made now
        NameOnly, // only the name: the code under test makes the database
    };
    explicit ScratchDatabase(const QString& hint = QString(), Creation creation = Create,
                             const QString& suffix = QString());
    ~ScratchDatabase();

    bool isValid() const { return m_valid; }
    QString name() const { return m_name; }
    // The name between backticks, ready for SQL text.
    QString quotedName() const;
    QString error() const { return m_admin.error(); }
    AdminConnection& admin() { return m_admin; }

private:
    AdminConnection m_admin;
    QString m_name;
    bool m_valid = false;
};

// The names of a database's tables and views, sorted.
QStringList tableNames(AdminConnection& admin, const QString& database);

} // namespace PelvorTest

// A server-backed test skips without the server's settings, except under
// CI=true, where it fails.
#define PELVOR_REQUIRE_SERVER()                                                          \
    do {                                                                                 \
        if (!PelvorTest::serverSettings().valid) {                                       \
            if (PelvorTest::serverRequired())                                            \
                QFAIL("PELVOR_TEST_DB_* not set: the test server is required under CI"); \
            QSKIP("PELVOR_TEST_DB_* not set: run through ./test.sh");                  \
        }                                                                                \
    } while (false)

// Makes a scratch database named `var`, failing the test when it can't.
#define PELVOR_SCRATCH_DATABASE(var)                                           \
    PELVOR_REQUIRE_SERVER();                                                   \
    PelvorTest::ScratchDatabase var(QString::fromLatin1(QTest::currentTestFunction())); \
    QVERIFY2(var.isValid(), qPrintable(var.error()))
