/*
 * Tests a database bridge's connecting, disconnecting and teardown against a live server, plus a
 * scripted fake server for login checks. FakeLoginServer listens on a loopback port chosen by the
 * kernel and serves one client on its own thread. It records every byte that client sends, and a
 * test may read that capture only after received() has joined the thread. Timing checks use
 * QElapsedTimer bounds with wide margins. Lifetime checks watch a heap bridge through QPointer
 * until deferred deletion clears it.
 */
#include "testmain.h"

#include "bridgefixture.h"
#include "core/databasebridge.h"
#include "cuttingproxy.h"
#include "core/taskpool.h"
#include "testserver.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThreadPool>
#include <QtConcurrent>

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

#include <QImage>
#include <QPainter>

// Connecting and the bridge's lifetime, against the real server: logins and
// their errors, disconnecting, deleting beside queued and running tasks, and
// the pool's work beside painting.
class TestBridgeConnect : public QObject
{
    Q_OBJECT

private slots:
    void connect_data();
    void connect();
    void laterSuccessKeepsLastError();
    void cancelSilentConnect();
    void notConnected();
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
    // Binds to port 0 on loopback so the kernel picks a free port, then reads it back with
    // getsockname; m_port stays 0 if any of bind, listen or getsockname fails, which the test
    // catches with port() > 0.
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
        // Started last in the constructor body, so serve() sees every member already set,
        // including m_port and both plugin names.
        m_thread = std::thread([this] { serve(); });
    }
    // Joins the serving thread before closing the listener, so serve() never polls or accepts on a
    // descriptor that has already been closed.
    ~FakeLoginServer()
    {
        finish();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    // Waits until the client has gone, then returns what it sent.
    QByteArray received()
    {
        // Joining the thread is what makes reading m_received safe: only serve() writes it, and
        // the join orders those writes before this read.
        finish();
        return m_received;
    }

private:
    // Frames a payload with a 3-byte little-endian length and a sequence byte; a 300-byte payload
    // (0x12C) gives the header bytes 0x2C, 0x01, 0x00, then the sequence.
    static QByteArray packet(char sequence, const QByteArray& payload)
    {
        QByteArray out(4, Qt::Uninitialized);
        out[0] = char(payload.size() & 0xff);
        out[1] = char((payload.size() >> 8) & 0xff);
        out[2] = char((payload.size() >> 16) & 0xff);
        out[3] = sequence;
        return out + payload;
    }

    // Builds the server's first packet with sequence 0; the plugin named here is the login method
    // the client is first asked to use.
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
        // The 20-byte scramble is split: its first 8 bytes go here and the other 12 after the
        // reserved zeros, each part ending in a zero byte.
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
        // Gives up with no capture if no client connects within 15 seconds, so a test that never
        // connects still lets finish() return.
        if (::poll(&pending, 1, 15000) != 1)
            return;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        const QByteArray hello = greeting();
        ::send(client, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL);
        // With no switch plugin this starts true and no switch request is ever sent; otherwise the
        // client's first reply triggers exactly one.
        bool switched = m_switchPlugin.isEmpty();
        for (;;) {
            pollfd in{client, POLLIN, 0};
            // Two seconds of silence end the session, so received() returns even when the client
            // keeps its socket open after refusing to send a password.
            if (::poll(&in, 1, 2000) != 1)
                break;
            char buffer[4096];
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            m_received.append(buffer, qsizetype(n));
            if (!switched) {
                switched = true;
                // Sequence 2 follows the greeting (0) and the client's login reply (1); the
                // request names the switch plugin and carries the same scramble.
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

    // Fixed scramble so the greeting and any switch request offer the same bytes.
    const QByteArray m_scramble = QByteArrayLiteral("abcdefghijklmnopqrst");
    QByteArray m_greetingPlugin;
    QByteArray m_switchPlugin;
    int m_listener = -1;
    int m_port = 0;
    QByteArray m_received;
    // Declared last and always joined by finish() before destruction, since destroying a joinable
    // std::thread ends the program.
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
    // The ellipse is inset 20 pixels on each side of the 1200 by 800 image, so its centre (600,
    // 400) is filled with the cyan brush, which the painting test reads back.
    painter.drawEllipse(QRectF(image.rect().adjusted(20, 20, -20, -20)));
    return image;
}

// Listens on port 0 to get a free local port, then closes it, so a connection to the returned port
// finds no listener.
int closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

} // namespace

// Each row names which part of the server's connection info to spoil, whether connecting should
// succeed, and a fragment the error must contain.
void TestBridgeConnect::connect_data()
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

void TestBridgeConnect::connect()
{
    QFETCH(QString, change);
    QFETCH(bool, expected);
    QFETCH(QString, errorPart);
    // The scratch database gives each row a fresh database whose name the rows below spoil or
    // drop.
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
    // The bridge keeps the info it was given even when connecting fails, so display name and port
    // are checked in both branches.
    QCOMPARE(bridge.connectionInfo().displayName, QStringLiteral("profile"));
    QCOMPARE(bridge.connectionInfo().port, info.port);
    if (expected) {
        QVERIFY(bridge.lastError().isEmpty());
        const QueryResult r = bridge.userSession()->executeNativeQuerySync(
            UserSql(QStringLiteral("SELECT DATABASE(), @@character_set_connection, @@character_set_results")));
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        // With no schema in the profile the server's DATABASE() is NULL, which arrives as an
        // invalid QVariant.
        QCOMPARE(r.rows.first().at(0), info.database.isEmpty() ? QVariant() : QVariant(db.name()));
        QCOMPARE(r.rows.first().at(1).toString(), QStringLiteral("utf8mb4"));
        QCOMPARE(r.rows.first().at(2).toString(), QStringLiteral("utf8mb4"));
    } else {
        QVERIFY2(bridge.lastError().startsWith(QStringLiteral("Connection error: ")), qPrintable(bridge.lastError()));
        QVERIFY2(bridge.lastError().contains(errorPart), qPrintable(bridge.lastError()));
        // A failed connect leaves the user session unconnected rather than half-open.
        const QueryResult r = bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT 1")));
        QCOMPARE(r.error, QStringLiteral("Not connected"));
    }
}

void TestBridgeConnect::laterSuccessKeepsLastError()
{
    PELVOR_REQUIRE_SERVER();
    DatabaseBridge bridge;
    ConnectionInfo bad = PelvorTest::serverConnectionInfo();
    bad.password += QStringLiteral("-wrong");
    QVERIFY(!bridge.connectSync(bad));
    const QString failure = bridge.lastError();
    QVERIFY(!failure.isEmpty());

    // A later successful connect does not clear the earlier failure's message, and neither does a
    // successful statement after it.
    CONNECT_OR_FAIL(bridge, QString());
    QCOMPARE(bridge.lastError(), failure);
    QVERIFY(bridge.programSession()->executeUpdateSync(QStringLiteral("DO 1")));
    QCOMPARE(bridge.lastError(), failure);
}

void TestBridgeConnect::cancelSilentConnect()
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
    // The silent listener accepts but never greets, so after 300 ms the connect is still waiting
    // for the server's first packet.
    QThread::msleep(300);
    QVERIFY(!future.isFinished());
    bridge.cancelConnection();
    // Cancelling must end the wait within 2 seconds, and the whole run within 3, well short of any
    // default connect timeout.
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 2000);
    QVERIFY(!future.result());
    QVERIFY(timer.elapsed() < 3000);
    QVERIFY(bridge.isCancelled());
    // A cancelled connect is reported through isCancelled(), not as an error message.
    QVERIFY2(bridge.lastError().isEmpty(), qPrintable(bridge.lastError()));

    // The next connect is not cancelled by the earlier cancel.
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo()).result(), qPrintable(bridge.lastError()));
    // A fresh connect clears the cancelled flag once it succeeds.
    QVERIFY(!bridge.isCancelled());
}

void TestBridgeConnect::notConnected()
{
    DatabaseBridge bridge;
    // Counts queryExecuted emissions, which the bridge makes only for the user's statements.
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
    // A refused script reports zero completed statements, overwriting the -1 sentinel.
    QCOMPARE(completed, 0);
    QCOMPARE(user->lastError(), QStringLiteral("Not connected"));
    QString error;
    QVERIFY(!bridge.openUserTextSession(&error));
    QCOMPARE(error, QStringLiteral("Not connected"));

    // A one-element list, so the same checks can run over each ServerSession the bridge exposes.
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
        // The write unit reports a NotConnected status rather than a generic failure.
        QVERIFY(session->runWriteUnitSync({{QStringLiteral("DO 1"), {}, -1}}).status
                == WriteUnitResult::Status::NotConnected);
    }
    QVERIFY(!bridge.executeUpdate(QStringLiteral("DO 1")).result());
    QVERIFY(!bridge.openTaskSession(&error));
    QCOMPARE(error, QStringLiteral("Not connected"));
}

void TestBridgeConnect::clearTextLoginRefused_data()
{
    QTest::addColumn<QByteArray>("greetingPlugin");
    QTest::addColumn<QByteArray>("switchPlugin");

    // Each row pairs the login method in the greeting with the method of an optional switch
    // request; an empty switch plugin means the greeting alone asks for the password.
    QTest::newRow("greeting asks for clear text") << QByteArray("mysql_clear_password") << QByteArray();
    QTest::newRow("switch to clear text") << QByteArray("mysql_native_password") << QByteArray("mysql_clear_password");
    QTest::newRow("switch to dialog") << QByteArray("mysql_native_password") << QByteArray("dialog");
}

// Anything that answers on the server's address (or poses as it) and asks
// for the password in clear text gets nothing, and the user reads why.
void TestBridgeConnect::clearTextLoginRefused()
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
    // Blocks until the fake server's thread has ended, either when the client closes or after two
    // seconds of silence.
    const QByteArray received = fake.received();
    QVERIFY(!received.isEmpty() || !switchPlugin.isEmpty() || greetingPlugin == "mysql_clear_password");
    // The password's UTF-8 bytes must not appear anywhere in the capture; on failure the capture
    // is printed as hex.
    QVERIFY2(!received.contains(info.password.toUtf8()), received.toHex().constData());
    QVERIFY2(bridge.lastError().startsWith(QStringLiteral("Connection error: "))
                 && bridge.lastError().contains(QLatin1String("password in clear text")),
             qPrintable(bridge.lastError()));
}

void TestBridgeConnect::sideQueryRunsBesideBusyConnection()
{
    PELVOR_SCRATCH_DATABASE(db);
    ScratchDatabase other(QStringLiteral("other"));
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    QVERIFY(other.admin().exec(QStringLiteral("CREATE TABLE t (id INT); INSERT INTO t VALUES (1), (2), (3)")));

    DatabaseBridge unconnected;
    // The side query refuses at once on a bridge that never connected.
    QCOMPARE(unconnected.executeSideQuerySync(QStringLiteral("SELECT 1")).error, QStringLiteral("Not connected"));

    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, db.name());
    const qulonglong own = sessionId(*bridge.programSession());
    // SLEEP(20) holds the program session long enough for the side query below to overlap it.
    QFuture<QueryResult> busy = bridge.executeNativeQuery(QStringLiteral("SELECT SLEEP(20) AS side_beside_busy"));
    // Waits until the server's process list shows the statement running, so the overlap is real
    // and not a race with the sleep starting.
    QVERIFY(PelvorTest::waitForRunningStatement(db.admin(), own, QStringLiteral("SELECT SLEEP(20) AS side_beside_busy")));

    // The program's session is held by the sleeping statement; the side
    // query neither waits for it nor disturbs it, and runs in the database
    // it names.
    QElapsedTimer timer;
    timer.start();
    const QueryResult side =
        bridge.executeSideQuery(QStringLiteral("SELECT COUNT(*), DATABASE(), CONNECTION_ID() FROM t"), other.name())
            .result();
    // Finishing in under 3 seconds shows the side query did not queue behind the 20-second sleep.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(side.error.isEmpty(), qPrintable(side.error));
    // Three rows were inserted into t of the other database, and COUNT(*) arrives as a qlonglong.
    QCOMPARE(side.rows.first().at(0), QVariant(qlonglong(3)));
    QCOMPARE(side.rows.first().at(1).toString(), other.name());
    const qulonglong sideSession = side.rows.first().at(2).toULongLong();
    // The side query ran on its own connection, not on the busy program session.
    QVERIFY(sideSession != own);
    QVERIFY(!busy.isFinished());
    // Closed after its one statement.
    QTRY_COMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1")
                                       .arg(sideSession)),
                 QByteArray("0"));
    // An error from the side query keeps the server's message, which names the missing table.
    QCOMPARE(bridge.executeSideQuerySync(QStringLiteral("SELECT * FROM missing_table"), db.name()).error.contains(
                 QLatin1String("missing_table")),
             true);

    // Killing the sleeping statement ends the busy future with an error instead of letting it run
    // its 20 seconds.
    QVERIFY(PelvorTest::killQuery(db.admin(), own));
    QVERIFY(!busy.result().error.isEmpty());
}

// Many statements queued behind a slow one wait in the bridge's queue, not
// in threads of Qt's global pool, which the window's painting needs.
void TestBridgeConnect::queuedTasksLeavePaintingAlone()
{
    PELVOR_REQUIRE_SERVER();
    AdminConnection admin;
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QString());
    const qulonglong own = sessionId(*bridge.programSession());

    // A first painting warms caches and starts the pool's first threads, so the timed painting
    // measures only contention.
    paintWindowSized(); // caches and the pool's first threads

    QFuture<QueryResult> slow = bridge.executeNativeQuery(QStringLiteral("SELECT SLEEP(3) AS queued_behind"));
    QList<QFuture<QueryResult>> queued;
    // At least 40 statements, or globalTaskPoolCeiling() if larger, queue behind the slow one,
    // enough to occupy the global pool if each took a thread there.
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
    // The centre pixel proves the painting finished and drew the ellipse while the queue was still
    // blocked.
    QCOMPARE(shot.pixelColor(600, 400), QColor(Qt::cyan));

    // After the kill the queue drains in order, and each queued future yields its own index, so
    // queued[7] answers 7.
    QVERIFY(PelvorTest::killQuery(admin, own));
    for (int i = 0; i < count; ++i)
        QCOMPARE(queued[i].result().rows.value(0).value(0), QVariant(qlonglong(i)));
}

void TestBridgeConnect::disconnectAsync()
{
    PELVOR_REQUIRE_SERVER();
    DatabaseBridge bridge;
    CONNECT_OR_FAIL(bridge, QString());
    QSignalSpy spy(&bridge, &DatabaseBridge::disconnected);
    bridge.disconnectAsync().waitForFinished();
    // Disconnecting marks the bridge cancelled, and the disconnected signal follows once.
    QVERIFY(bridge.isCancelled());
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(bridge.userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT 1"))).error, QStringLiteral("Not connected"));
}

void TestBridgeConnect::deleteWithQueuedTasks()
{
    PELVOR_REQUIRE_SERVER();
    AdminConnection admin;
    auto* bridge = new DatabaseBridge;
    CONNECT_OR_FAIL(*bridge, QString());
    // Reads the bridge's connection id so the admin connection can see when the sleep is running.
    const qulonglong session = sessionId(*bridge);

    // The bridge's queue runs one task at a time: the rest wait behind the
    // first while the bridge goes.
    QFuture<QueryResult> running = bridge->executeNativeQuery(QStringLiteral("SELECT SLEEP(0.5), 'ran'"));
    QFuture<QueryResult> query = bridge->executeNativeQuery(QStringLiteral("SELECT 1"));
    QFuture<bool> update = bridge->executeUpdate(QStringLiteral("DO 1"));
    QFuture<bool> connect = bridge->connectAsync(PelvorTest::serverConnectionInfo());
    QFuture<QList<QString>> databases = bridge->getDatabases();
    QFuture<void> disconnect = bridge->disconnectAsync();
    // Waits until the sleep is running on the server, so the delete below meets a running task
    // with five more queued behind it.
    QVERIFY(PelvorTest::waitForRunningStatement(admin, session, QStringLiteral("SELECT SLEEP")));
    delete bridge; // waits for the running task, not for the queued ones
    // The running task completes on the server, and its future keeps its rows after the bridge is
    // gone.
    QCOMPARE(running.result().rows.value(0).value(1), QVariant(QStringLiteral("ran")));
    // Each queued task is refused with its type's failure value: an error text, false, or an empty
    // list.
    QCOMPARE(query.result().error, QStringLiteral("Not connected"));
    QVERIFY(!update.result());
    QVERIFY(!connect.result());
    QVERIFY(databases.result().isEmpty());
    disconnect.waitForFinished();
}

void TestBridgeConnect::deleteWaitsForRunningTask()
{
    PELVOR_REQUIRE_SERVER();
    auto* bridge = new DatabaseBridge;
    CONNECT_OR_FAIL(*bridge, QString());
    QFuture<QueryResult> running = bridge->executeNativeQuery(QStringLiteral("SELECT SLEEP(0.3), 42"));
    // Waits 100 ms so the 300 ms statement is under way before the delete.
    QThread::msleep(100);
    QElapsedTimer timer;
    timer.start();
    delete bridge; // blocks until the running statement has ended
    // About 200 ms of the sleep remain when delete starts; requiring at least 150 ms proves delete
    // waited, with room for timer jitter.
    QVERIFY2(timer.elapsed() >= 150, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(running.result().rows.first().at(1), QVariant(qlonglong(42)));
}

void TestBridgeConnect::useGuardDelaysDeleteWhenIdle()
{
    QPointer<DatabaseBridge> bridge = new DatabaseBridge;
    DatabaseBridge::UseGuard first = bridge->acquireUse();
    // A guard converts to true while it holds a use of the bridge.
    QVERIFY(first);
    QCOMPARE(first.bridge(), bridge.data());
    // The copy holds a use of its own; the move hands the first guard's use to moved and leaves
    // first empty.
    DatabaseBridge::UseGuard copy = first;
    DatabaseBridge::UseGuard moved = std::move(first);
    QVERIFY(!first);

    bridge->deleteLaterWhenIdle();
    // Once a deferred delete is requested, acquireUse() hands out only empty guards.
    QVERIFY(!bridge->acquireUse()); // closing: no new uses
    // Flushing deferred deletes must not destroy the bridge while any guard still holds a use.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(20);
    QVERIFY(!bridge.isNull());
    // Releasing one of two live guards leaves the bridge alive; only the last release lets it go.
    moved.reset();
    QTest::qWait(20);
    QVERIFY(!bridge.isNull());
    copy.reset();
    QTRY_VERIFY(bridge.isNull());

    // Idle already: deleted at once (later, on its thread).
    QPointer<DatabaseBridge> idle = new DatabaseBridge;
    // With no guard held, the delete happens through the event loop without waiting for any
    // release.
    idle->deleteLaterWhenIdle();
    QTRY_VERIFY(idle.isNull());
}

void TestBridgeConnect::useGuardAcrossThreads()
{
    PELVOR_REQUIRE_SERVER();
    QPointer<DatabaseBridge> bridge = new DatabaseBridge;
    CONNECT_OR_FAIL(*bridge, QString());

    // A long task started by another class holds a use; the owner closes the
    // bridge meanwhile. The task finishes its work on a live bridge.
    DatabaseBridge::UseGuard use = bridge->acquireUse();
    // The lambda captures its own copy of the guard, and mutable lets it release that copy after
    // its statement.
    QFuture<QString> task = QtConcurrent::run(QThreadPool::globalInstance(), [use]() mutable {
        QThread::msleep(150);
        const QueryResult r = use.bridge()->programSession()->executeNativeQuerySync(QStringLiteral("SELECT 'done'"));
        use.reset();
        return r.error.isEmpty() ? r.rows.first().first().toString() : r.error;
    });
    // Drops the test's guard, so only the copy inside the running task keeps the bridge in use.
    use.reset();
    bridge->cancelConnection();
    bridge->deleteLaterWhenIdle();
    // Queued after the close was asked for: refused without touching the bridge.
    QCOMPARE(bridge->executeNativeQuery(QStringLiteral("SELECT 1")).result().error, QStringLiteral("Not connected"));
    QTest::qWait(20);
    // After the delete request the bridge lives on while the task's guard is held.
    QVERIFY(!bridge.isNull());
    // The task's statement succeeds although cancelConnection() ran before it; the bridge is freed
    // only after the task releases its guard.
    QCOMPARE(task.result(), QStringLiteral("done"));
    QTRY_VERIFY(bridge.isNull());
}

PELVOR_TEST_MAIN(TestBridgeConnect)
#include "tst_bridgeconnect.moc"
