#include "testmain.h"

#include "bridgefixture.h"
#include "core/databasebridge.h"
#include "sqltext/statementkinds.h"
#include "cuttingproxy.h"
#include "core/taskpool.h"
#include "testserver.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThreadPool>
#include <QtConcurrent>

#include <limits>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using PelvorTest::AdminConnection;
using PelvorTest::ScratchDatabase;
using PelvorTest::killSessionAndWait;
using PelvorTest::sessionId;
using PelvorTest::waitForRunningStatement;

// Connecting, statements, transactions, the reconnect rule and the bridge's
// lifetime, against the real server.
class TestDatabaseBridge : public QObject
{
    Q_OBJECT

private slots:
    void connect_data();
    void connect();
    void laterSuccessKeepsLastError();
    void cancelSilentConnect();
    void cellRuleThroughServer_data();
    void cellRuleThroughServer();
    void multiStatementTexts();
    void scriptTellsCompletedStatements_data();
    void scriptTellsCompletedStatements();
    void textWithZeroCharacter();
    void notConnected();
    void queryExecutedPosting();
    void scriptNotification_data();
    void scriptNotification();
    void scalar();
    void updateParameters_data();
    void updateParameters();
    void binaryKeyUpdatesOneRow();
    void placeholdersOnlyInCode_data();
    void placeholdersOnlyInCode();
    void integersAreBoundAsNumbers_data();
    void integersAreBoundAsNumbers();
    void updateDrainsResults();
    void endsTransaction_data();
    void endsTransaction();
    void reconnectRestoresSchema();
    void reconnectNeverSwitchesSchema();
    void killedWriteIsNotRepeated();
    void writeThatRanIsNeverSentTwice();
    void writingReadIsNeverSentTwice_data();
    void writingReadIsNeverSentTwice();
    void lostTransactionIsNotReplaced_data();
    void lostTransactionIsNotReplaced();
    void schemaRestoredWithoutServerDefaultTracking();
    void lostSessionSettingsAreNotHidden_data();
    void lostSessionSettingsAreNotHidden();
    void clearTextLoginRefused_data();
    void clearTextLoginRefused();
    void sideQueryRunsBesideBusyConnection();
    void queuedTasksLeavePaintingAlone();
    void disconnectAsync();
    void deleteWithQueuedTasks();
    void deleteWaitsForRunningTask();
    void useGuardDelaysDeleteWhenIdle();
    void useGuardAcrossThreads();
};

namespace {

// A server that greets like MariaDB and then asks for the password with a
// login method of the test's choice, keeping every byte the client sends.
class FakeLoginServer
{
public:
    FakeLoginServer(const QByteArray& greetingPlugin, const QByteArray& switchPlugin)
        : m_greetingPlugin(greetingPlugin)
        , m_switchPlugin(switchPlugin)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
            && ::listen(m_listener, 1) == 0
            && ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeLoginServer()
    {
        finish();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    // Waits until the client has gone, then returns what it sent.
    QByteArray received()
    {
        finish();
        return m_received;
    }

private:
    static QByteArray packet(char sequence, const QByteArray& payload)
    {
        QByteArray out(4, Qt::Uninitialized);
        out[0] = char(payload.size() & 0xff);
        out[1] = char((payload.size() >> 8) & 0xff);
        out[2] = char((payload.size() >> 16) & 0xff);
        out[3] = sequence;
        return out + payload;
    }

    QByteArray greeting() const
    {
        // Long password, found rows, long flag, connect with db, protocol 41,
        // transactions, secure connection, multi statements and results,
        // plugin auth, length-encoded auth data.
        const quint32 caps = 0x1 | 0x2 | 0x4 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x80000 | 0x200000;
        QByteArray p;
        p += char(10);
        p += QByteArray("5.5.5-10.11.0-fake") + '\0';
        p += QByteArray("\x01\x00\x00\x00", 4);
        p += m_scramble.left(8) + '\0';
        p += char(caps & 0xff);
        p += char((caps >> 8) & 0xff);
        p += char(45); // utf8mb4
        p += QByteArray("\x02\x00", 2);
        p += char((caps >> 16) & 0xff);
        p += char((caps >> 24) & 0xff);
        p += char(21);
        p += QByteArray(10, '\0');
        p += m_scramble.mid(8) + '\0';
        p += m_greetingPlugin + '\0';
        return packet(0, p);
    }

    void serve()
    {
        pollfd pending{m_listener, POLLIN, 0};
        if (::poll(&pending, 1, 15000) != 1)
            return;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        const QByteArray hello = greeting();
        ::send(client, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL);
        bool switched = m_switchPlugin.isEmpty();
        for (;;) {
            pollfd in{client, POLLIN, 0};
            if (::poll(&in, 1, 2000) != 1)
                break;
            char buffer[4096];
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            m_received.append(buffer, qsizetype(n));
            if (!switched) {
                switched = true;
                const QByteArray request = packet(2, '\xfe' + m_switchPlugin + '\0' + m_scramble + '\0');
                ::send(client, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
            }
        }
        ::close(client);
    }

    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    const QByteArray m_scramble = QByteArrayLiteral("abcdefghijklmnopqrst");
    QByteArray m_greetingPlugin;
    QByteArray m_switchPlugin;
    int m_listener = -1;
    int m_port = 0;
    QByteArray m_received;
    std::thread m_thread;
};

// A window-sized painting, which the raster engine splits across Qt's
// global pool as it does a widget's for large areas.
QImage paintWindowSized()
{
    QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(image.rect(), QColor(10, 20, 30, 128));
    painter.setPen(QPen(Qt::darkCyan, 9));
    painter.setBrush(Qt::cyan);
    painter.drawEllipse(QRectF(image.rect().adjusted(20, 20, -20, -20)));
    return image;
}

// Both scratch databases get an empty table t (id INT).
bool createTableInBoth(ScratchDatabase& first, ScratchDatabase& second)
{
    const QString create = QStringLiteral("CREATE TABLE t (id INT)");
    return first.admin().exec(create) && second.admin().exec(create);
}

// A session of its own that takes several statements to a text, as the
// task that runs a script file opens it; null (with a warning) when the
// server refused it.
std::unique_ptr<ServerSession> scriptSession(DatabaseBridge& bridge)
{
    QString error;
    std::unique_ptr<ServerSession> session = bridge.openTaskSession(&error, StatementStop(), StatementsPerText::Several);
    if (!session)
        qWarning().noquote() << "No script session:" << error;
    return session;
}

int closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

} // namespace

void TestDatabaseBridge::connect_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("good credentials") << QString() << true << QString();
    QTest::newRow("no schema") << QStringLiteral("noschema") << true << QString();
    QTest::newRow("wrong password") << QStringLiteral("password") << false << QStringLiteral("Access denied");
    QTest::newRow("unknown database") << QStringLiteral("database") << false << QStringLiteral("Unknown database");
    QTest::newRow("closed port") << QStringLiteral("port") << false << QStringLiteral("Can't connect");
}

void TestDatabaseBridge::connect()
{
    QFETCH(QString, change);
    QFETCH(bool, expected);
    QFETCH(QString, errorPart);
    PELVOR_SCRATCH_DATABASE(db);

    ConnectionInfo info = PelvorTest::serverConnectionInfo(db.name());
    info.displayName = QStringLiteral("profile");
    if (change == QLatin1String("noschema"))
        info.database.clear();
    else if (change == QLatin1String("password"))
        info.password += QStringLiteral("-wrong");
    else if (change == QLatin1String("database"))
        info.database = db.name() + QStringLiteral("_missing");
    else if (change == QLatin1String("port"))
        info.port = closedPort();

    DatabaseBridge bridge;
    QFuture<bool> future = bridge.connectAsync(info);
    QCOMPARE(future.result(), expected);
    QCOMPARE(bridge.connectionInfo().displayName, QStringLiteral("profile"));
    QCOMPARE(bridge.connectionInfo().port, info.port);
    if (expected) {
        QVERIFY(bridge.lastError().isEmpty());
        const QueryResult r = bridge.userSession()->executeNativeQuerySync(
            UserSql(QStringLiteral("SELECT DATABASE(), @@character_set_connection, @@character_set_results")));
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.rows.first().at(0), info.database.isEmpty() ? QVariant() : QVariant(db.name()));
        QCOMPARE(r.rows.first().at(1).toString(), QStringLiteral("utf8mb4"));
        QCOMPARE(r.rows.first().at(2).toString(), QStringLiteral("utf8mb4"));
    } else {
        QVERIFY2(bridge.lastError().startsWith(QStringLiteral("Connection error: ")), qPrintable(bridge.lastError()));
        QVERIFY2(bridge.lastError().contains(errorPart), qPrintable(bridge.lastError()));
        const QueryResult r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT 1")));
        QCOMPARE(r.error, QStringLiteral("Not connected"));
    }
}

void TestDatabaseBridge::laterSuccessKeepsLastError()
{
    PELVOR_REQUIRE_SERVER();
    DatabaseBridge bridge;
    ConnectionInfo bad = PelvorTest::serverConnectionInfo();
    bad.password += QStringLiteral("-wrong");
    QVERIFY(!bridge.connectSync(bad));
    const QString failure = bridge.lastError();
    QVERIFY(!failure.isEmpty());

    CONNECT_OR_FAIL(bridge, QString());
    QCOMPARE(bridge.lastError(), failure);
    QVERIFY(bridge.programSession()->executeUpdateSync(QStringLiteral("DO 1")));
    QCOMPARE(bridge.lastError(), failure);
}

void TestDatabaseBridge::cancelSilentConnect()
{
    PELVOR_REQUIRE_SERVER();
    // A listener whose backlog accepts the connection but never greets.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    ConnectionInfo info = PelvorTest::serverConnectionInfo();
    info.host = QStringLiteral("127.0.0.1");
    info.port = silent.serverPort();

    DatabaseBridge bridge;
    QElapsedTimer timer;
    timer.start();
    QFuture<bool> future = bridge.connectAsync(info);
    QThread::msleep(300);
    QVERIFY(!future.isFinished());
    bridge.cancelConnection();
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 2000);
    QVERIFY(!future.result());
    QVERIFY(timer.elapsed() < 3000);
    QVERIFY(bridge.isCancelled());
    QVERIFY2(bridge.lastError().isEmpty(), qPrintable(bridge.lastError()));

    // The next connect is not cancelled by the earlier cancel.
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo()).result(), qPrintable(bridge.lastError()));
    QVERIFY(!bridge.isCancelled());
}

void TestDatabaseBridge::cellRuleThroughServer_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("tinyint") << "TINYINT" << "-128" << QVariant(int(-128));
    QTest::newRow("smallint") << "SMALLINT" << "-32768" << QVariant(int(-32768));
    QTest::newRow("year") << "YEAR" << "2024" << QVariant(int(2024));
    QTest::newRow("mediumint") << "MEDIUMINT" << "-8388608" << QVariant(qlonglong(-8388608));
    QTest::newRow("int unsigned") << "INT UNSIGNED" << "4294967295" << QVariant(qlonglong(4294967295LL));
    QTest::newRow("bigint") << "BIGINT" << "-9223372036854775808"
                            << QVariant(std::numeric_limits<qlonglong>::min());
    QTest::newRow("float") << "FLOAT" << "1.5" << QVariant(1.5f);
    QTest::newRow("double") << "DOUBLE" << "-0.25" << QVariant(-0.25);
    QTest::newRow("decimal keeps zeros") << "DECIMAL(10,3)" << "1.5" << QVariant(QStringLiteral("1.500"));
    QTest::newRow("date") << "DATE" << "'2024-02-29'" << QVariant(QStringLiteral("2024-02-29"));
    QTest::newRow("datetime") << "DATETIME" << "'2024-02-29 23:59:59'"
                              << QVariant(QStringLiteral("2024-02-29 23:59:59"));
    QTest::newRow("time") << "TIME" << "'-838:59:59'" << QVariant(QStringLiteral("-838:59:59"));
    QTest::newRow("varchar") << "VARCHAR(20)" << QString::fromUtf8("'h\xC3\xA9 \xF0\x9F\x98\x80'")
                             << QVariant(QString::fromUtf8("h\xC3\xA9 \xF0\x9F\x98\x80"));
    QTest::newRow("empty text") << "TEXT" << "''" << QVariant(QString(QLatin1String("")));
    QTest::newRow("json") << "JSON" << "'{\"a\": 1}'" << QVariant(QStringLiteral("{\"a\": 1}"));
    QTest::newRow("enum") << "ENUM('small','large')" << "'large'" << QVariant(QStringLiteral("large"));
    QTest::newRow("blob") << "BLOB" << "X'00275CFF'" << QVariant(QByteArray("\x00\x27\x5c\xff", 4));
    QTest::newRow("binary(4)") << "BINARY(4)" << "X'0001'" << QVariant(QByteArray("\x00\x01\x00\x00", 4));
    QTest::newRow("bit(1)") << "BIT(1)" << "b'1'" << QVariant(QByteArray("\x01", 1));
}

void TestDatabaseBridge::cellRuleThroughServer()
{
    QFETCH(QString, definition);
    QFETCH(QString, literal);
    QFETCH(QVariant, expected);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, c %1);"
                                            "INSERT INTO t VALUES (1, %2), (2, NULL)")
                                 .arg(definition, literal)),
             qPrintable(db.error()));

    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    const QueryResult r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT c FROM t ORDER BY id")));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.columns, QStringList{QStringLiteral("c")});
    QCOMPARE(r.rows.size(), 2);
    const QVariant value = r.rows.at(0).at(0);
    QCOMPARE(value.metaType(), expected.metaType());
    QCOMPARE(value, expected);
    QVERIFY(!r.rows.at(1).at(0).isValid());
}

void TestDatabaseBridge::multiStatementTexts()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v INT)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());

    QueryResult r = bridge.userSession()->executeNativeQuerySync(
        UserSql(QStringLiteral("INSERT INTO t VALUES (1, 0), (2, 0); INSERT INTO t VALUES (3, 0), (4, 0)")));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.affectedRows, quint64(4));

    // Found rows: a matched row counts even when nothing changed.
    r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("UPDATE t SET v = 0 WHERE id = 1")));
    QCOMPARE(r.affectedRows, quint64(1));

    // Only the first result set is the answer; the connection stays in step.
    r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT 1; SELECT 2")));
    QCOMPARE(r.rows, (QList<QVariantList>{{QVariant(qlonglong(1))}}));
    r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT 3")));
    QCOMPARE(r.rows, (QList<QVariantList>{{QVariant(qlonglong(3))}}));

    // A failing later statement fails the buffered query and the script run alike.
    r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("INSERT INTO t VALUES (5, 0); INSERT INTO t VALUES (5, 0)")));
    QVERIFY2(r.error.contains(QLatin1String("Duplicate entry")), qPrintable(r.error));
    r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT 8; SELECT * FROM no_such_table")));
    QVERIFY2(r.error.contains(QLatin1String("doesn't exist")), qPrintable(r.error));
    QVERIFY(r.columns.isEmpty() && r.rows.isEmpty());
    const std::unique_ptr<ServerSession> script = scriptSession(bridge);
    QVERIFY(script);
    QVERIFY(!script->executeScriptSync(QStringLiteral("INSERT INTO t VALUES (6, 0); INSERT INTO t VALUES (6, 0); "
                                                      "INSERT INTO t VALUES (7, 0)"),
                                       false));
    QVERIFY2(script->lastError().contains(QLatin1String("Duplicate entry")), qPrintable(script->lastError()));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")), QByteArray("1,2,3,4,5,6"));
    QVERIFY(script->executeScriptSync(QStringLiteral("INSERT INTO t VALUES (7, 0); SELECT * FROM t; DO 1"), false));
    QCOMPARE(script->executeScalar(QStringLiteral("SELECT COUNT(*) FROM t")), QVariant(QStringLiteral("7")));
}

// The count of a script run tells exactly which statements the server ran:
// those before the failure, never the failing one or those after it.
void TestDatabaseBridge::scriptTellsCompletedStatements_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("completed");
    QTest::addColumn<QByteArray>("rows");

    QTest::newRow("all succeed, a SELECT among them")
        << "INSERT INTO t VALUES (1); SELECT * FROM t; INSERT INTO t VALUES (2)" << true << 3 << QByteArray("1,2");
    QTest::newRow("first fails") << "INSERT INTO nowhere VALUES (1); INSERT INTO t VALUES (2)" << false << 0
                                 << QByteArray();
    QTest::newRow("third of four fails")
        << "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2); INSERT INTO t VALUES (1); INSERT INTO t VALUES (4)"
        << false << 2 << QByteArray("1,2");
    QTest::newRow("last fails") << "INSERT INTO t VALUES (1); SELECT nope FROM t" << false << 1 << QByteArray("1");
    QTest::newRow("one statement") << "INSERT INTO t VALUES (9)" << true << 1 << QByteArray("9");
}

void TestDatabaseBridge::scriptTellsCompletedStatements()
{
    QFETCH(QString, script);
    QFETCH(bool, ok);
    QFETCH(int, completed);
    QFETCH(QByteArray, rows);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());

    const std::unique_ptr<ServerSession> session = scriptSession(bridge);
    QVERIFY(session);
    int count = -1;
    QCOMPARE(session->executeScriptSync(script, false, &count).ok, ok);
    QCOMPARE(count, completed);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")), rows);
    // The connection is in step for the next statement.
    QCOMPARE(session->executeScalar(QStringLiteral("SELECT 42")), QVariant(QStringLiteral("42")));
}

void TestDatabaseBridge::textWithZeroCharacter()
{
    PELVOR_REQUIRE_SERVER();
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QString());
    const QString text = QStringLiteral("SELECT 'a") + QChar(0) + QStringLiteral("b' AS v");
    const QueryResult r = bridge.userSession()->executeNativeQuerySync(UserSql(text));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.rows.first().first().toString(), QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    QVERIFY2(bridge.programSession()->executeScriptSync(text, false), qPrintable(bridge.programSession()->lastError()));
}

void TestDatabaseBridge::notConnected()
{
    DatabaseBridge bridge;
    QSignalSpy spy(&bridge, &DatabaseBridge::queryExecuted);
    UserSession* user = bridge.userSession();
    const QueryResult r = user->executeNativeQuerySync(UserSql(QStringLiteral("SELECT 1")));
    QCOMPARE(r.error, QStringLiteral("Not connected"));
    QVERIFY(r.columns.isEmpty() && r.rows.isEmpty());
    QCOMPARE(bridge.executeNativeQuery(QStringLiteral("SELECT 2")).result().error, QStringLiteral("Not connected"));
    // The user's statement is shown, the program's own is not.
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("SELECT 1"));
    int completed = -1;
    QVERIFY(!user->executeScriptInDatabaseSync(QString(), UserSql(QStringLiteral("DO 1")), &completed));
    QCOMPARE(completed, 0);
    QCOMPARE(user->lastError(), QStringLiteral("Not connected"));
    QString error;
    QVERIFY(!bridge.openUserTextSession(&error));
    QCOMPARE(error, QStringLiteral("Not connected"));

    for (ServerSession* session : {bridge.programSession()}) {
        QVERIFY(!session->executeUpdateSync(QStringLiteral("DO ?"), {1}));
        QCOMPARE(session->lastError(), QStringLiteral("Not connected"));
        session->executeUpdateSync(QStringLiteral("x ? ?"), {1}); // no connection comes first
        QCOMPARE(session->lastError(), QStringLiteral("Not connected"));
        QVERIFY(!session->executeScriptSync(QStringLiteral("DO 1"), true));
        QVERIFY(!session->executeScalar(QStringLiteral("SELECT 1")).isValid());
        QVERIFY(!session->beginTransaction());
        QVERIFY(!session->commitTransaction());
        QVERIFY(!session->rollbackTransaction());
        QVERIFY(session->runWriteUnitSync({{QStringLiteral("DO 1"), {}, -1}}).status
                == WriteUnitResult::Status::NotConnected);
    }
    QVERIFY(!bridge.executeUpdate(QStringLiteral("DO 1")).result());
    QVERIFY(!bridge.openTaskSession(&error));
    QCOMPARE(error, QStringLiteral("Not connected"));
}

void TestDatabaseBridge::queryExecutedPosting()
{
    PELVOR_REQUIRE_SERVER();
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QString());
    QSignalSpy spy(&bridge, &DatabaseBridge::queryExecuted);

    // The user's statements that go out are shown, as posted notices; the
    // program's own work is not the user's.
    UserSession* user = bridge.userSession();
    user->executeNativeQuerySync(UserSql(QStringLiteral("SELECT 'buffered'")));
    QCOMPARE(spy.count(), 0); // posted, delivered later on the bridge's thread
    user->executeNativeQueryInDatabaseSync(QString(), UserSql(QStringLiteral("SELECT 'in database'")));
    bridge.programSession()->executeNativeQuerySync(QStringLiteral("SELECT 'program'"));
    bridge.programSession()->executeScalar(QStringLiteral("SELECT 'scalar'"));
    bridge.programSession()->executeUpdateSync(QStringLiteral("DO ?"), {1});
    bridge.programSession()->executeScriptSync(QStringLiteral("DO 'script'"), true);
    bridge.executeNativeQuery(QStringLiteral("SELECT 'pooled'")).waitForFinished();
    QString error;
    const std::unique_ptr<ServerSession> task = bridge.openTaskSession(&error);
    QVERIFY2(task, qPrintable(error));
    task->executeNativeQuerySync(QStringLiteral("SELECT 'task'"));
    QTRY_COMPARE(spy.count(), 2);
    QTest::qWait(50);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("SELECT 'buffered'"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("SELECT 'in database'"));
}

void TestDatabaseBridge::scriptNotification_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("posted");

    const QString base = QStringLiteral("DO 1; -- ");
    const QString exact = base + QString(200 - base.size(), QLatin1Char('x'));
    QTest::newRow("200 characters whole") << exact << exact;
    const QString longer = exact + QLatin1Char('y');
    QTest::newRow("201 characters cut") << longer << exact + QStringLiteral("… (201 bytes)");
    const QString accented = base + QString(250 - base.size(), QChar(0xE9));
    QTest::newRow("250 accented letters") << accented
                                          << accented.left(200) + QStringLiteral("… (250 bytes)");
}

void TestDatabaseBridge::scriptNotification()
{
    QFETCH(QString, text);
    QFETCH(QString, posted);
    PELVOR_REQUIRE_SERVER();
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QString());
    QSignalSpy spy(&bridge, &DatabaseBridge::queryExecuted);
    QVERIFY2(bridge.userSession()->executeScriptInDatabaseSync(QString(), UserSql(text), nullptr),
             qPrintable(bridge.userSession()->lastError()));
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), posted);
}

void TestDatabaseBridge::scalar()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (v INT); INSERT INTO t VALUES (1), (NULL), (3)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());

    QCOMPARE(bridge.programSession()->executeScalar(QStringLiteral("SELECT COUNT(*) FROM t")), QVariant(QStringLiteral("3")));
    const QVariant null = bridge.programSession()->executeScalar(QStringLiteral("SELECT v FROM t WHERE v IS NULL"));
    QVERIFY(null.isValid());
    QCOMPARE(null, QVariant(QString(QLatin1String(""))));
    QVERIFY(!bridge.programSession()->executeScalar(QStringLiteral("SELECT v FROM t WHERE v > 10")).isValid());
    QVERIFY(!bridge.programSession()->executeScalar(QStringLiteral("DO 1")).isValid());

    QVERIFY(!bridge.programSession()->executeUpdateSync(QStringLiteral("SELECT * FROM missing_one")));
    const QString before = bridge.programSession()->lastError();
    QVERIFY(!bridge.programSession()->executeScalar(QStringLiteral("SELECT * FROM missing_two")).isValid());
    QCOMPARE(bridge.programSession()->lastError(), before);
    const std::unique_ptr<ServerSession> script = scriptSession(bridge);
    QVERIFY(script);
    QCOMPARE(script->executeScalar(QStringLiteral("SELECT 5; SELECT 6")), QVariant(QStringLiteral("5")));
    QCOMPARE(script->executeScalar(QStringLiteral("SELECT 7")), QVariant(QStringLiteral("7")));
}

void TestDatabaseBridge::updateParameters_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("storedHex"); // HEX() of what reached the column; empty for NULL

    auto hex = [](const QByteArray& bytes) { return bytes.toHex().toUpper(); };
    QTest::newRow("apostrophe") << QVariant(QStringLiteral("it's")) << hex("it's");
    QTest::newRow("backslash at end") << QVariant(QStringLiteral("c:\\")) << hex("c:\\");
    QTest::newRow("quote and backslash") << QVariant(QStringLiteral("\\' OR 1=1 -- ")) << hex("\\' OR 1=1 -- ");
    QTest::newRow("zero character") << QVariant(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))
                                    << hex(QByteArray("a\0b", 3));
    QTest::newRow("emoji") << QVariant(QString::fromUtf8("\xF0\x9F\x98\x80")) << hex("\xF0\x9F\x98\x80");
    QTest::newRow("question mark in value") << QVariant(QStringLiteral("why?")) << hex("why?");
    QTest::newRow("null") << QVariant() << QByteArray();
    QTest::newRow("integer") << QVariant(5) << hex("5");
    QTest::newRow("bool true") << QVariant(true) << hex("1");
    QTest::newRow("bool false") << QVariant(false) << hex("0");
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\x27\x5c\xff\x80", 5)) << QByteArray("00275CFF80");
    QTest::newRow("empty bytes") << QVariant(QByteArray("")) << QByteArray("");
}

void TestDatabaseBridge::updateParameters()
{
    QFETCH(QVariant, value);
    QFETCH(QByteArray, storedHex);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v LONGBLOB)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());

    QVERIFY2(bridge.programSession()->executeUpdateSync(QStringLiteral("INSERT INTO t (id, v) VALUES (?, ?)"), {1, value}),
             qPrintable(bridge.programSession()->lastError()));
    const QList<PelvorTest::Row> rows = db.admin().query(QStringLiteral("SELECT HEX(v), v IS NULL FROM t"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().at(1), QByteArray(value.isValid() ? "0" : "1"));
    if (value.isValid())
        QCOMPARE(rows.first().at(0), storedHex);

    // The same value finds its row again as a parameter of the pooled form.
    if (value.isValid()) {
        QVERIFY(bridge.executeUpdate(QStringLiteral("UPDATE t SET id = 2 WHERE v = ?"), {value}).result());
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT id FROM t")), QByteArray("2"));
    }
}

void TestDatabaseBridge::binaryKeyUpdatesOneRow()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral(
        "CREATE TABLE k (id BINARY(16) PRIMARY KEY, v INT);"
        "INSERT INTO k VALUES (X'00275C80FF000000000000000000000A', 0), (X'00275C80FF000000000000000000000B', 0),"
        " (X'3F3F3F3F3F3F3F3F3F3F3F3F3F3F3F3F', 0), (X'00000000000000000000000000000000', 0)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    const QByteArray key = QByteArray::fromHex("00275C80FF000000000000000000000A");
    QVERIFY2(bridge.programSession()->executeUpdateSync(QStringLiteral("UPDATE k SET v = ? WHERE id = ?"), {7, key}),
             qPrintable(bridge.programSession()->lastError()));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(HEX(id)) FROM k WHERE v = 7")),
             QByteArray("00275C80FF000000000000000000000A"));
}

// A "?" is a placeholder only in the statement's code: in a quoted name,
// a string or a comment it is text, and the values go where the code's
// placeholders are.
void TestDatabaseBridge::placeholdersOnlyInCode_data()
{
    QTest::addColumn<QString>("sqlMode");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QByteArray>("stored"); // CONCAT_WS('|', `a?`, b) of the row, empty when refused
    QTest::addColumn<QString>("error");

    const QVariantList xy{QStringLiteral("x"), QStringLiteral("y")};
    const QVariantList x{QStringLiteral("x")};
    QTest::newRow("string") << "" << "INSERT INTO t VALUES (?, '?')" << x << QByteArray("x|?") << "";
    QTest::newRow("escaped quote") << "" << "INSERT INTO t VALUES (?, 'it\\'s ?')" << x << QByteArray("x|it's ?")
                                   << "";
    QTest::newRow("double quotes") << "" << "INSERT INTO t VALUES (?, \"?\")" << x << QByteArray("x|?") << "";
    QTest::newRow("quoted name") << "" << "INSERT INTO t (`a?`, b) VALUES (?, ?)" << xy << QByteArray("x|y") << "";
    QTest::newRow("comments") << "" << "INSERT INTO t /* ? */ VALUES (?, # ?\n ?) -- ?" << xy << QByteArray("x|y")
                              << "";
    QTest::newRow("no backslash escapes")
        << "NO_BACKSLASH_ESCAPES" << "INSERT INTO t VALUES ('c:\\', ?)" << x << QByteArray("c:\\|x") << "";
    QTest::newRow("too few values") << "" << "INSERT INTO t VALUES (?, ?)" << x << QByteArray()
                                    << "Parameter count mismatch: Expected 2, got 1";
    QTest::newRow("too many values") << "" << "INSERT INTO t VALUES (?, '?')" << xy << QByteArray()
                                     << "Parameter count mismatch: Expected 1, got 2";
    // Without parameters the text goes as it is.
    QTest::newRow("no parameters") << "" << "INSERT INTO t VALUES ('?', '??')" << QVariantList() << QByteArray("?|??")
                                   << "";
    QTest::newRow("server error") << "" << "INSERT INTO missing VALUES (?)" << x << QByteArray()
                                  << "Query failed: Table '";
}

void TestDatabaseBridge::placeholdersOnlyInCode()
{
    QFETCH(QString, sqlMode);
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(QByteArray, stored);
    QFETCH(QString, error);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (`a?` VARCHAR(10), b VARCHAR(10))")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    if (!sqlMode.isEmpty())
        QVERIFY(bridge.programSession()->executeUpdateSync(QStringLiteral("SET SESSION sql_mode = '%1'").arg(sqlMode)));

    QCOMPARE(bridge.programSession()->executeUpdateSync(sql, params).ok, error.isEmpty());
    if (!error.isEmpty())
        QVERIFY2(bridge.programSession()->lastError().startsWith(error), qPrintable(bridge.programSession()->lastError()));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT IFNULL(GROUP_CONCAT(CONCAT_WS('|', `a?`, b)), '') FROM t")),
             stored);
}

// Integers are bound as numbers: the server reads a YEAR from the text '0'
// as 2000, from the number 0 as 0000; the widest integers keep every digit.
void TestDatabaseBridge::integersAreBoundAsNumbers_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("keys"); // two keys, the first the one written
    QTest::addColumn<QVariant>("key");

    QTest::newRow("YEAR 0000") << "YEAR" << "0000, 2000" << QVariant(0);
    QTest::newRow("BIGINT UNSIGNED max") << "BIGINT UNSIGNED" << "18446744073709551615, 18446744073709551614"
                                         << QVariant(qulonglong(18446744073709551615ULL));
    QTest::newRow("BIGINT beyond doubles") << "BIGINT" << "9007199254740993, 9007199254740992"
                                           << QVariant(qlonglong(9007199254740993LL));
    QTest::newRow("BIGINT min") << "BIGINT" << "-9223372036854775808, -9223372036854775807"
                                << QVariant(std::numeric_limits<qlonglong>::min());
}

void TestDatabaseBridge::integersAreBoundAsNumbers()
{
    QFETCH(QString, type);
    QFETCH(QString, keys);
    QFETCH(QVariant, key);
    PELVOR_SCRATCH_DATABASE(db);
    const QStringList pair = keys.split(QStringLiteral(", "));
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE k (id %1 PRIMARY KEY, v INT); INSERT INTO k VALUES (%2, 0), "
                                           "(%3, 0)")
                                .arg(type, pair.at(0), pair.at(1))));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    QVERIFY2(bridge.programSession()->executeUpdateSync(QStringLiteral("UPDATE k SET v = ? WHERE id = ?"), {7, key}),
             qPrintable(bridge.programSession()->lastError()));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id) FROM k WHERE v = 7")), pair.at(0).toLatin1());
}

void TestDatabaseBridge::updateDrainsResults()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());

    // Rows and later results are read and dropped: the next call still works.
    QVERIFY(bridge.programSession()->executeUpdateSync(QStringLiteral("SELECT 1, 2")));
    const std::unique_ptr<ServerSession> script = scriptSession(bridge);
    QVERIFY(script);
    QVERIFY(script->executeUpdateSync(QStringLiteral("INSERT INTO t VALUES (?); SELECT ?; INSERT INTO t VALUES (3)"), {1, 2}));
    QCOMPARE(script->executeScalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")),
             QVariant(QStringLiteral("1,3")));
    // A later statement's failure is not passed off as success.
    QVERIFY(!script->executeUpdateSync(QStringLiteral("INSERT INTO t VALUES (4); INSERT INTO t VALUES (4)")));
    QVERIFY2(script->lastError().contains(QLatin1String("Duplicate entry")), qPrintable(script->lastError()));
    QCOMPARE(script->executeScalar(QStringLiteral("SELECT COUNT(*) FROM t")), QVariant(QStringLiteral("3")));
}

void TestDatabaseBridge::endsTransaction_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ends");

    QTest::newRow("commit") << QByteArray("COMMIT") << true;
    QTest::newRow("commit work") << QByteArray("commit work;") << true;
    QTest::newRow("rollback") << QByteArray(" ROLLBACK") << true;
    QTest::newRow("rollback to savepoint") << QByteArray("ROLLBACK TO SAVEPOINT a") << false;
    QTest::newRow("rollback work to") << QByteArray("ROLLBACK WORK TO a") << false;
    QTest::newRow("select") << QByteArray("SELECT 'COMMIT'") << false;
    QTest::newRow("insert then commit") << QByteArray("INSERT INTO t VALUES (1); COMMIT") << false;
}

void TestDatabaseBridge::endsTransaction()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ends);
    QCOMPARE(statementEndsTransaction(text), ends);
}

void TestDatabaseBridge::reconnectRestoresSchema()
{
    PELVOR_SCRATCH_DATABASE(db);
    ScratchDatabase other(QStringLiteral("other"));
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    QVERIFY(PelvorTest::userRuns(*bridge.userSession(), QStringLiteral("USE `%1`").arg(other.name())));

    const qulonglong before = sessionId(*bridge.userSession());
    QVERIFY(killSessionAndWait(db.admin(), before));
    const QueryResult r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT DATABASE(), CONNECTION_ID()")));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.rows.first().at(0).toString(), other.name());
    QVERIFY(r.rows.first().at(1).toULongLong() != before);
    QCOMPARE(bridge.connectionInfo().database, db.name());

    // The same after a reconnect on "server gone".
    const qulonglong second = sessionId(*bridge.userSession());
    QVERIFY(killSessionAndWait(db.admin(), second));
    QVERIFY(!PelvorTest::userRuns(*bridge.userSession(), QStringLiteral("DO 1"))); // lost during the query: not repeated
    // A session known to be lost is opened anew by the next statement, in
    // the database it had.
    QCOMPARE(PelvorTest::userValue(*bridge.userSession(), QStringLiteral("SELECT DATABASE()")).toString(), other.name());
}

void TestDatabaseBridge::reconnectNeverSwitchesSchema()
{
    PELVOR_SCRATCH_DATABASE(db);
    ScratchDatabase other(QStringLiteral("other"));
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    QVERIFY(createTableInBoth(db, other));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    QVERIFY(PelvorTest::userRuns(*bridge.userSession(), QStringLiteral("USE `%1`").arg(other.name())));

    // The chosen schema vanishes with the session: the profile's schema
    // holds a table of the same name, which must not receive the row.
    QVERIFY(other.admin().exec(QStringLiteral("DROP DATABASE `%1`").arg(other.name())));
    QVERIFY(killSessionAndWait(db.admin(), sessionId(*bridge.userSession())));
    // The read that finds the session gone runs again on the new session
    // (the server proves it reads), which opened in no database, never in
    // the profile's.
    QCOMPARE(PelvorTest::userValue(*bridge.userSession(), QStringLiteral("SELECT DATABASE() IS NULL")).toInt(), 1);
    const QueryResult insert = PelvorTest::userRun(*bridge.userSession(), QStringLiteral("INSERT INTO t VALUES (1)"));
    QVERIFY2(insert.error.contains(QLatin1String("No database selected")), qPrintable(insert.error));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
}

void TestDatabaseBridge::killedWriteIsNotRepeated()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());

    QVERIFY(killSessionAndWait(db.admin(), sessionId(*bridge.programSession())));
    QVERIFY(!bridge.programSession()->executeUpdateSync(QStringLiteral("INSERT INTO t VALUES ()")));
    QVERIFY2(bridge.programSession()->lastError().startsWith(QLatin1String("Query failed: ")), qPrintable(bridge.programSession()->lastError()));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));

    // The session is known gone now: the next write reconnects and runs once.
    QVERIFY2(bridge.programSession()->executeUpdateSync(QStringLiteral("INSERT INTO t VALUES ()")), qPrintable(bridge.programSession()->lastError()));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));
}

void TestDatabaseBridge::writeThatRanIsNeverSentTwice()
{
    PELVOR_SCRATCH_DATABASE(db);
    // A non-transactional row is written, then the trigger waits: the kill
    // lands after the write has happened.
    QVERIFY(db.admin().exec(QStringLiteral(
        "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY) ENGINE=MyISAM;"
        "CREATE TRIGGER slow AFTER INSERT ON t FOR EACH ROW SET @pause = SLEEP(2)")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    ServerSession* program = bridge.programSession();
    const qulonglong id = sessionId(*program);

    QFuture<UpdateOutcome> insert =
        QtConcurrent::run([program] { return program->executeUpdateSync(QStringLiteral("INSERT INTO t VALUES ()")); });
    // The table is locked while the trigger waits; the session's state shows it.
    QTRY_COMPARE(db.admin().scalar(
                     QStringLiteral("SELECT STATE FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id)),
                 QByteArray("User sleep"));
    // The client sees the lost connection before the killed session has
    // finished; count only once the server has closed it.
    QVERIFY(killSessionAndWait(db.admin(), id));
    const UpdateOutcome inserted = insert.result();
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));
    QVERIFY2(!inserted, qPrintable(program->lastError()));
    QVERIFY2(program->lastError().contains(QLatin1String("Lost connection")), qPrintable(program->lastError()));
    QVERIFY(inserted.answerLost);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));

    // A read killed the same way is answered after one reconnect (a long
    // one that calls nothing: what runs again must be proven a read).
    const qulonglong readerId = sessionId(*program);
    const QString longRead = QStringLiteral("SELECT COUNT(*) FROM t JOIN seq_1_to_20000000 s WHERE s.seq % 3 < 5");
    QFuture<QueryResult> read = bridge.executeNativeQuery(longRead);
    QVERIFY(waitForRunningStatement(db.admin(), readerId, longRead));
    QVERIFY(db.admin().exec(QStringLiteral("KILL %1").arg(readerId)));
    const QueryResult r = read.result();
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.rows.first().first(), QVariant(qlonglong(20000000)));
}

void TestDatabaseBridge::writingReadIsNeverSentTwice_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("answered"); // sent again on a new session and answered

    QTest::newRow("stored function") << "SELECT stamp() AS n" << false;
    // A keyword the server gives way to a stored function of that name: the
    // new session's catalog says so before anything is sent again.
    QTest::newRow("stored function named like a keyword") << "SELECT columns(5) AS n" << false;
    QTest::newRow("plain read") << "SELECT COUNT(*) AS n FROM stamps" << true;
}

// The server ran the statement and answered; the answer was lost with the
// connection. A read that wrote is told as lost, never run again.
void TestDatabaseBridge::writingReadIsNeverSentTwice()
{
    QFETCH(QString, statement);
    QFETCH(bool, answered);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral(
        "CREATE TABLE stamps (id INT AUTO_INCREMENT PRIMARY KEY);"
        "CREATE FUNCTION stamp() RETURNS INT MODIFIES SQL DATA "
        "BEGIN INSERT INTO stamps VALUES (NULL); RETURN LAST_INSERT_ID(); END;"
        "CREATE FUNCTION columns(x INT) RETURNS INT MODIFIES SQL DATA "
        "BEGIN INSERT INTO stamps VALUES (NULL); RETURN x; END")));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.userSession()->lastError()));

    proxy.cutAfterServerAnswers(statement.toUtf8());
    const QueryResult result = bridge.userSession()->executeNativeQueryInDatabaseSync(db.name(), UserSql(statement));
    QVERIFY(proxy.triggered());
    if (answered) {
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QVERIFY(!result.answerLost);
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM stamps")), QByteArray("0"));
        return;
    }
    QVERIFY2(result.error.contains(QLatin1String("Lost connection")), qPrintable(result.error));
    QVERIFY(result.answerLost);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM stamps")), QByteArray("1"));
    // The next statement runs on a new session, in the same database.
    const QueryResult next = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT COUNT(*) FROM stamps")));
    QVERIFY2(next.error.isEmpty(), qPrintable(next.error));
    QCOMPARE(next.rows.value(0).value(0).toString(), QStringLiteral("1"));
}

void TestDatabaseBridge::lostTransactionIsNotReplaced_data()
{
    QTest::addColumn<QString>("opening");
    QTest::addColumn<QString>("ending");

    QTest::newRow("START TRANSACTION, ROLLBACK") << "START TRANSACTION" << "ROLLBACK";
    QTest::newRow("autocommit off, ROLLBACK") << "SET autocommit = 0" << "ROLLBACK";
    QTest::newRow("autocommit off, ROLLBACK WORK") << "SET autocommit = 0" << "ROLLBACK WORK";
}

// A transaction lost with the user's session is never replaced by a new
// session: the statement that meets the loss says so, every later one is
// refused, and a COMMIT, however often sent, never reads as a success, until
// the user's ROLLBACK ends it.
void TestDatabaseBridge::lostTransactionIsNotReplaced()
{
    QFETCH(QString, opening);
    QFETCH(QString, ending);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    UserSession* user = bridge.userSession();
    using PelvorTest::userRun;

    QVERIFY(PelvorTest::userRuns(*user, opening));
    QVERIFY(PelvorTest::userRuns(*user, QStringLiteral("INSERT INTO t VALUES (1)")));

    QVERIFY(killSessionAndWait(db.admin(), sessionId(*user)));
    const QueryResult met = userRun(*user, QStringLiteral("INSERT INTO t VALUES (2)"));
    QVERIFY2(met.error.contains(QLatin1String("inside a transaction")), qPrintable(met.error));
    QVERIFY(user->isInTransaction());
    // Every further statement of the broken transaction is refused, reads
    // included; so is every COMMIT.
    QVERIFY(!userRun(*user, QStringLiteral("INSERT INTO t VALUES (3)")).error.isEmpty());
    QVERIFY(!userRun(*user, QStringLiteral("SELECT 1")).error.isEmpty());
    int completed = -1;
    QVERIFY(!user->executeScriptInDatabaseSync(QString(), UserSql(QStringLiteral("INSERT INTO t VALUES (4)")),
                                               &completed));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QueryResult commit = userRun(*user, QStringLiteral("COMMIT"));
        QVERIFY2(commit.error.contains(QLatin1String("Nothing was committed")), qPrintable(commit.error));
    }
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));

    const QueryResult rolledBack = userRun(*user, ending);
    QVERIFY2(rolledBack.error.isEmpty(), qPrintable(rolledBack.error));
    QVERIFY(!user->isInTransaction());

    // Once the user has ended it, the next statement runs on a new session
    // (autocommit on again: the loss was told).
    const QueryResult next = userRun(*user, QStringLiteral("INSERT INTO t VALUES (5)"));
    QVERIFY2(next.error.isEmpty(), qPrintable(next.error));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id) FROM t")), QByteArray("5"));
}

// A server whose default does not report the current database: the bridge
// asks for it on its own session, so a reconnect goes back to the database
// the session had chosen, never silently to the profile's.
void TestDatabaseBridge::schemaRestoredWithoutServerDefaultTracking()
{
    PELVOR_SCRATCH_DATABASE(db);
    ScratchDatabase other(QStringLiteral("other"));
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    QVERIFY(createTableInBoth(db, other));

    AdminConnection& admin = db.admin();
    const QByteArray tracking = admin.scalar(QStringLiteral("SELECT @@GLOBAL.session_track_schema"));
    QVERIFY(!tracking.isEmpty());
    DatabaseBridge bridge;
    {
        QVERIFY(admin.exec(QStringLiteral("SET GLOBAL session_track_schema = OFF")));
        const auto restore = qScopeGuard([&] {
            admin.exec(QStringLiteral("SET GLOBAL session_track_schema = %1").arg(QString::fromLatin1(tracking)));
        });
        CONNECT_OR_FAIL(bridge, db.name());
    }
    QVERIFY(PelvorTest::userRuns(*bridge.userSession(), QStringLiteral("USE `%1`").arg(other.name())));

    QVERIFY(killSessionAndWait(admin, sessionId(*bridge.userSession())));
    // A read meets the loss and is sent again on a new session, in the
    // database the session had chosen.
    const QueryResult read = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT DATABASE()")));
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.rows.value(0).value(0).toString(), other.name());
    const QueryResult insert = PelvorTest::userRun(*bridge.userSession(), QStringLiteral("INSERT INTO t VALUES (1)"));
    QVERIFY2(insert.error.isEmpty(), qPrintable(insert.error));
    QCOMPARE(other.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("1"));
    QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
}

void TestDatabaseBridge::lostSessionSettingsAreNotHidden_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("settingsLost"); // false: nothing the new session lacks
    QTest::addColumn<QString>("rowsAfter");  // ids in t after the statement and one more insert

    QTest::newRow("sql_mode") << "SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO'"
                              << "INSERT INTO t (id, v) VALUES (0, 'zero')" << true << "1";
    // A read the bridge would otherwise send again: it would answer NULL.
    QTest::newRow("user variable") << "SET @owner = 'me'" << "SELECT @owner" << true << "1";
    QTest::newRow("temporary table") << "CREATE TEMPORARY TABLE tmp (v VARCHAR(10))"
                                     << "SELECT COUNT(*) FROM tmp" << true << "1";
    QTest::newRow("table lock") << "LOCK TABLES t WRITE" << "INSERT INTO t (v) VALUES ('locked')" << true << "1";
    // Only the current database changed: the reconnect restores it, so a
    // read is answered on the new session as before.
    QTest::newRow("database only") << "USE `%1`" << "SELECT COUNT(*) FROM t" << false << "1";
}

// Once the caller has changed its session, a lost connection is never
// hidden: the statement that meets the loss fails and says why, and the
// statements after it run on a new session without the old settings.
void TestDatabaseBridge::lostSessionSettingsAreNotHidden()
{
    QFETCH(QString, setup);
    QFETCH(QString, statement);
    QFETCH(bool, settingsLost);
    QFETCH(QString, rowsAfter);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10))")));
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    UserSession* user = bridge.userSession();
    const QueryResult set = PelvorTest::userRun(*user, setup.arg(db.name()));
    QVERIFY2(set.error.isEmpty(), qPrintable(set.error));
    const qulonglong before = sessionId(*user);
    QVERIFY(killSessionAndWait(db.admin(), before));

    const QueryResult met = PelvorTest::userRun(*user, statement);
    if (settingsLost) {
        QVERIFY2(met.error.contains(QLatin1String("not run again")) && met.error.contains(QLatin1String("settings")),
                 qPrintable(met.error));
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
    } else {
        QVERIFY2(met.error.isEmpty(), qPrintable(met.error));
    }

    // The next statements run on the new session, which has none of the
    // old settings (an id of 0 is numbered again, @owner is NULL).
    const QueryResult next = PelvorTest::userRun(*user, QStringLiteral("INSERT INTO t (id, v) VALUES (0, @owner)"));
    QVERIFY2(next.error.isEmpty(), qPrintable(next.error));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")), rowsAfter.toLatin1());
    QVERIFY(sessionId(*bridge.userSession()) != before);
    QVERIFY(!bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT @@SESSION.sql_mode")))
                 .rows.value(0)
                 .value(0)
                 .toString()
                 .contains(QLatin1String("NO_AUTO_VALUE_ON_ZERO")));
}

void TestDatabaseBridge::clearTextLoginRefused_data()
{
    QTest::addColumn<QByteArray>("greetingPlugin");
    QTest::addColumn<QByteArray>("switchPlugin");

    QTest::newRow("greeting asks for clear text") << QByteArray("mysql_clear_password") << QByteArray();
    QTest::newRow("switch to clear text") << QByteArray("mysql_native_password") << QByteArray("mysql_clear_password");
    QTest::newRow("switch to dialog") << QByteArray("mysql_native_password") << QByteArray("dialog");
}

// Anything that answers on the server's address (or poses as it) and asks
// for the password in clear text gets nothing, and the user reads why.
void TestDatabaseBridge::clearTextLoginRefused()
{
    QFETCH(QByteArray, greetingPlugin);
    QFETCH(QByteArray, switchPlugin);
    FakeLoginServer fake(greetingPlugin, switchPlugin);
    QVERIFY(fake.port() > 0);

    ConnectionInfo info;
    info.host = QStringLiteral("127.0.0.1");
    info.port = fake.port();
    info.username = QStringLiteral("alice");
    info.password = QStringLiteral("s3cret-Pw0rd");
    DatabaseBridge bridge;
    QVERIFY(!bridge.connectSync(info));
    const QByteArray received = fake.received();
    QVERIFY(!received.isEmpty() || !switchPlugin.isEmpty() || greetingPlugin == "mysql_clear_password");
    QVERIFY2(!received.contains(info.password.toUtf8()), received.toHex().constData());
    QVERIFY2(bridge.lastError().startsWith(QStringLiteral("Connection error: "))
                 && bridge.lastError().contains(QLatin1String("password in clear text")),
             qPrintable(bridge.lastError()));
}

void TestDatabaseBridge::sideQueryRunsBesideBusyConnection()
{
    PELVOR_SCRATCH_DATABASE(db);
    ScratchDatabase other(QStringLiteral("other"));
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    QVERIFY(other.admin().exec(QStringLiteral("CREATE TABLE t (id INT); INSERT INTO t VALUES (1), (2), (3)")));

    DatabaseBridge unconnected;
    QCOMPARE(unconnected.executeSideQuerySync(QStringLiteral("SELECT 1")).error, QStringLiteral("Not connected"));

    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    const qulonglong own = sessionId(*bridge.programSession());
    QFuture<QueryResult> busy = bridge.executeNativeQuery(QStringLiteral("SELECT SLEEP(20) AS side_beside_busy"));
    QVERIFY(PelvorTest::waitForRunningStatement(db.admin(), own, QStringLiteral("SELECT SLEEP(20) AS side_beside_busy")));

    // The program's session is held by the sleeping statement; the side
    // query neither waits for it nor disturbs it, and runs in the database
    // it names.
    QElapsedTimer timer;
    timer.start();
    const QueryResult side =
        bridge.executeSideQuery(QStringLiteral("SELECT COUNT(*), DATABASE(), CONNECTION_ID() FROM t"), other.name())
            .result();
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(side.error.isEmpty(), qPrintable(side.error));
    QCOMPARE(side.rows.first().at(0), QVariant(qlonglong(3)));
    QCOMPARE(side.rows.first().at(1).toString(), other.name());
    const qulonglong sideSession = side.rows.first().at(2).toULongLong();
    QVERIFY(sideSession != own);
    QVERIFY(!busy.isFinished());
    // Closed after its one statement.
    QTRY_COMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1")
                                       .arg(sideSession)),
                 QByteArray("0"));
    QCOMPARE(bridge.executeSideQuerySync(QStringLiteral("SELECT * FROM missing_table"), db.name()).error.contains(
                 QLatin1String("missing_table")),
             true);

    QVERIFY(PelvorTest::killQuery(db.admin(), own));
    QVERIFY(!busy.result().error.isEmpty());
}

// Many statements queued behind a slow one wait in the bridge's queue, not
// in threads of Qt's global pool, which the window's painting needs.
void TestDatabaseBridge::queuedTasksLeavePaintingAlone()
{
    PELVOR_REQUIRE_SERVER();
    AdminConnection admin;
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QString());
    const qulonglong own = sessionId(*bridge.programSession());

    paintWindowSized(); // caches and the pool's first threads

    QFuture<QueryResult> slow = bridge.executeNativeQuery(QStringLiteral("SELECT SLEEP(3) AS queued_behind"));
    QList<QFuture<QueryResult>> queued;
    const int count = std::max(40, globalTaskPoolCeiling());
    for (int i = 0; i < count; ++i)
        queued.append(bridge.executeNativeQuery(QStringLiteral("SELECT %1").arg(i)));
    QVERIFY(PelvorTest::waitForRunningStatement(admin, own, QStringLiteral("SELECT SLEEP(3) AS queued_behind")));

    QElapsedTimer timer;
    timer.start();
    const QImage shot = paintWindowSized();
    const qint64 elapsed = timer.elapsed();
    // Painting stuck behind the queue would take the whole SLEEP(3); the
    // margin keeps a loaded machine (a parallel test run) from failing it.
    QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("painting took %1 ms").arg(elapsed)));
    QVERIFY(!slow.isFinished());
    QCOMPARE(shot.pixelColor(600, 400), QColor(Qt::cyan));

    QVERIFY(PelvorTest::killQuery(admin, own));
    for (int i = 0; i < count; ++i)
        QCOMPARE(queued[i].result().rows.value(0).value(0), QVariant(qlonglong(i)));
}

void TestDatabaseBridge::disconnectAsync()
{
    PELVOR_REQUIRE_SERVER();
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QString());
    QSignalSpy spy(&bridge, &DatabaseBridge::disconnected);
    bridge.disconnectAsync().waitForFinished();
    QVERIFY(bridge.isCancelled());
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT 1"))).error, QStringLiteral("Not connected"));
}

void TestDatabaseBridge::deleteWithQueuedTasks()
{
    PELVOR_REQUIRE_SERVER();
    AdminConnection admin;
    auto* bridge = new DatabaseBridge;
    CONNECT_OR_FAIL(*bridge, QString());
    const qulonglong session = sessionId(*bridge);

    // The bridge's queue runs one task at a time: the rest wait behind the
    // first while the bridge goes.
    QFuture<QueryResult> running = bridge->executeNativeQuery(QStringLiteral("SELECT SLEEP(0.5), 'ran'"));
    QFuture<QueryResult> query = bridge->executeNativeQuery(QStringLiteral("SELECT 1"));
    QFuture<bool> update = bridge->executeUpdate(QStringLiteral("DO 1"));
    QFuture<bool> connect = bridge->connectAsync(PelvorTest::serverConnectionInfo());
    QFuture<QList<QString>> databases = bridge->getDatabases();
    QFuture<void> disconnect = bridge->disconnectAsync();
    QVERIFY(PelvorTest::waitForRunningStatement(admin, session, QStringLiteral("SELECT SLEEP")));
    delete bridge; // waits for the running task, not for the queued ones
    QCOMPARE(running.result().rows.value(0).value(1), QVariant(QStringLiteral("ran")));
    QCOMPARE(query.result().error, QStringLiteral("Not connected"));
    QVERIFY(!update.result());
    QVERIFY(!connect.result());
    QVERIFY(databases.result().isEmpty());
    disconnect.waitForFinished();
}

void TestDatabaseBridge::deleteWaitsForRunningTask()
{
    PELVOR_REQUIRE_SERVER();
    auto* bridge = new DatabaseBridge;
    CONNECT_OR_FAIL(*bridge, QString());
    QFuture<QueryResult> running = bridge->executeNativeQuery(QStringLiteral("SELECT SLEEP(0.3), 42"));
    QThread::msleep(100);
    QElapsedTimer timer;
    timer.start();
    delete bridge; // blocks until the running statement has ended
    QVERIFY2(timer.elapsed() >= 150, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(running.result().rows.first().at(1), QVariant(qlonglong(42)));
}

void TestDatabaseBridge::useGuardDelaysDeleteWhenIdle()
{
    QPointer<DatabaseBridge> bridge = new DatabaseBridge;
    DatabaseBridge::UseGuard first = bridge->acquireUse();
    QVERIFY(first);
    QCOMPARE(first.bridge(), bridge.data());
    DatabaseBridge::UseGuard copy = first;
    DatabaseBridge::UseGuard moved = std::move(first);
    QVERIFY(!first);

    bridge->deleteLaterWhenIdle();
    QVERIFY(!bridge->acquireUse()); // closing: no new uses
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(20);
    QVERIFY(!bridge.isNull());
    moved.reset();
    QTest::qWait(20);
    QVERIFY(!bridge.isNull());
    copy.reset();
    QTRY_VERIFY(bridge.isNull());

    // Idle already: deleted at once (later, on its thread).
    QPointer<DatabaseBridge> idle = new DatabaseBridge;
    idle->deleteLaterWhenIdle();
    QTRY_VERIFY(idle.isNull());
}

void TestDatabaseBridge::useGuardAcrossThreads()
{
    PELVOR_REQUIRE_SERVER();
    QPointer<DatabaseBridge> bridge = new DatabaseBridge;
    CONNECT_OR_FAIL(*bridge, QString());

    // A long task started by another class holds a use; the owner closes the
    // bridge meanwhile. The task finishes its work on a live bridge.
    DatabaseBridge::UseGuard use = bridge->acquireUse();
    QFuture<QString> task = QtConcurrent::run(QThreadPool::globalInstance(), [use]() mutable {
        QThread::msleep(150);
        const QueryResult r = use.bridge()->programSession()->executeNativeQuerySync(QStringLiteral("SELECT 'done'"));
        use.reset();
        return r.error.isEmpty() ? r.rows.first().first().toString() : r.error;
    });
    use.reset();
    bridge->cancelConnection();
    bridge->deleteLaterWhenIdle();
    // Queued after the close was asked for: refused without touching the bridge.
    QCOMPARE(bridge->executeNativeQuery(QStringLiteral("SELECT 1")).result().error, QStringLiteral("Not connected"));
    QTest::qWait(20);
    QVERIFY(!bridge.isNull());
    QCOMPARE(task.result(), QStringLiteral("done"));
    QTRY_VERIFY(bridge.isNull());
}

PELVOR_TEST_MAIN(TestDatabaseBridge)
#include "tst_databasebridge.moc"
