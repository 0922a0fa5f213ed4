/*
 * Tests DatabaseBridge connecting to the test database through an SSH tunnel held by an ssh child
 * process, against the test script's real sshd and database server. Each test calls connectAsync
 * with connection info from the PelvorTest helpers, then checks query results, error texts,
 * timings and which ssh children this process has. initTestCase points TMPDIR at a private folder
 * before any test runs, so the password scan over secretRoots sees only files this run wrote.
 * cleanup deletes the known-hosts file and waits until no ssh child is left, so each test starts
 * with no remembered host key and no leftover tunnel. Two tests run a separate helper program so
 * that its death, or its terminal, can be watched from outside.
 */
#include "testmain.h"

#include "bridgefixture.h"
#include "core/databasebridge.h"
#include "core/sshtunnel.h"
#include "testserver.h"
#include "testssh.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <memory>

#include <csignal>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>

// The bridge connecting through the SSH tunnel: the test script's real sshd,
// forwarding to the real test database server.
class TestBridgeTunnel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void connectsThroughTunnel_data();
    void connectsThroughTunnel();
    void refusedLoginReported_data();
    void refusedLoginReported();
    void sshMissingFromPath();
    void changedHostKeyRefused();
    void cancelAgainstSilentServer();
    void childGoneWithBridge_data();
    void childGoneWithBridge();
    void reconnectStartsFreshTunnel();
    void sideConnectionAndStopThroughTunnel();
    void sshEndsWithKilledProgram();
    void refusalReportedAtOnceFromTerminal();

private:
    // Folders scanned for the SSH password: the private temp folder, HOME and the application data
    // location; every scan over them must find no file.
    QStringList secretRoots() const;

    // Owns the private temp folder for the whole run, so TMPDIR keeps pointing at an existing
    // folder; the folder is removed when this is destroyed.
    std::unique_ptr<QTemporaryDir> m_tmp;
};

namespace {

QList<qint64> sshChildren()
{
    // Process ids of this process's ssh children; tests compare these lists before and after an
    // action to follow the tunnel's process.
    return PelvorTest::childProcesses("ssh");
}

using PelvorTest::sessionId;

// The helper program with the test's own application names and the given
// command; its standard error goes to the test's.
QStringList helperArguments(const QStringList& command)
{
    // For example, {"hold-tunnel", "Password"} yields the organization name, the application name,
    // "hold-tunnel" and "Password", in that order.
    return QStringList{QCoreApplication::organizationName(), QCoreApplication::applicationName()} + command;
}

// True once `pid` has ended (reaping it when it became this process's
// child as an orphan): gone, or a zombie nobody has reaped yet.
bool ended(qint64 pid)
{
    // WNOHANG returns at once; a result equal to pid means the process had ended and was reaped
    // just now.
    if (::waitpid(pid_t(pid), nullptr, WNOHANG) == pid_t(pid))
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // With no stat file the process no longer exists.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The state letter comes after the last ')' and a space, so a ')' inside the command name
    // cannot mislead it; for "123 (ssh) Z 1", close is 8 and mid(10, 1) is "Z".
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

} // namespace

// Connects `bridge` (an object) through the test sshd with the given method.
#define CONNECT_THROUGH_SSH_OR_FAIL(bridge, method)                                                      \
    QVERIFY2((bridge).connectAsync(PelvorTest::sshConnectionInfo(QStringLiteral(method))).result(),       \
             qPrintable((bridge).lastError()))

void TestBridgeTunnel::initTestCase()
{
    // This process's own temporary folder: the secret scan then reads only
    // what this test and the code under test wrote.
    m_tmp = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pelvor-bridge-tmp-XXXXXX"));
    QVERIFY(m_tmp->isValid());
    // Qt reads TMPDIR for its temp path on each call; the comparison below confirms that the
    // change took effect.
    qputenv("TMPDIR", QFile::encodeName(m_tmp->path()));
    QCOMPARE(QDir::tempPath(), m_tmp->path());
}

void TestBridgeTunnel::cleanup()
{
    // Removing the known-hosts file makes the next test's connect a first contact, with no host
    // key remembered.
    QFile::remove(SshTunnel::knownHostsFile());
    // Polls until no ssh child is left, so a tunnel still closing from one test is never counted
    // by the next.
    QTRY_COMPARE(sshChildren(), QList<qint64>());
}

QStringList TestBridgeTunnel::secretRoots() const
{
    return {QDir::tempPath(), qEnvironmentVariable("HOME"),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)};
}

void TestBridgeTunnel::connectsThroughTunnel_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("host");

    QTest::newRow("password") << "Password" << "127.0.0.1";
    QTest::newRow("public key") << "Public Key" << "127.0.0.1";
    QTest::newRow("password and public key") << "Password and Public Key" << "127.0.0.1";
    // "localhost" directly would mean the local socket, where no server
    // listens: only the forward to 127.0.0.1 reaches the test server.
    QTest::newRow("localhost in capitals, password") << "Password" << "LocalHost";
}

void TestBridgeTunnel::connectsThroughTunnel()
{
    PELVOR_REQUIRE_SSH();
    QFETCH(QString, method);
    QFETCH(QString, host);

    // Only the database host is replaced; the SSH part stays the test sshd's settings for the
    // given method.
    ConnectionInfo info = PelvorTest::sshConnectionInfo(method);
    info.host = host;
    // The SSH password as bytes, searched for in files while the tunnel is up and again after it
    // is closed.
    const QByteArray password = PelvorTest::sshSettings().password.toUtf8();

    auto bridge = std::make_unique<DatabaseBridge>();
    QVERIFY2(bridge->connectAsync(info).result(), qPrintable(bridge->lastError()));
    const QueryResult r = bridge->programSession()->executeNativeQuerySync(QStringLiteral("SELECT 1"));
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    QCOMPARE(r.rows.size(), 1);
    QCOMPARE(r.rows.first().first().toLongLong(), 1LL);

    const QList<qint64> children = sshChildren();
    // Exactly one ssh child carries the tunnel for this connection.
    QCOMPARE(children.size(), 1);
    QCOMPARE(PelvorTest::filesContaining(password, secretRoots()), QStringList());
    QCOMPARE(PelvorTest::filesContaining(password, {QStringLiteral("/tmp")}, false), QStringList());

    // Destroying the bridge must end its ssh child, and still no file may hold the password.
    bridge.reset();
    QVERIFY(PelvorTest::processGone(children.first()));
    QCOMPARE(PelvorTest::filesContaining(password, secretRoots()), QStringList());
    QCOMPARE(PelvorTest::filesContaining(password, {QStringLiteral("/tmp")}, false), QStringList());
}

void TestBridgeTunnel::refusedLoginReported_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("otherKey");

    QTest::newRow("wrong password") << "Password" << false;
    QTest::newRow("wrong password and a key the server does not know") << "Password and Public Key" << true;
    QTest::newRow("key the server does not know") << "Public Key" << true;
}

void TestBridgeTunnel::refusedLoginReported()
{
    PELVOR_REQUIRE_SSH();
    QFETCH(QString, method);
    QFETCH(bool, otherKey);

    ConnectionInfo info = PelvorTest::sshConnectionInfo(method);
    // Only methods that send a password get a wrong one; methods with a key get the server's
    // unknown key instead.
    if (method.contains(QLatin1String("Password")))
        info.sshPassword = QStringLiteral("not-the-password");
    if (otherKey)
        info.sshKeyPath = PelvorTest::sshSettings().otherKeyPath;

    DatabaseBridge bridge;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!bridge.connectAsync(info).result());
    // The refusal must arrive within 5 s, so ssh cannot have been left waiting on another prompt.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(bridge.lastError().startsWith(QLatin1String("SSH Connection failed: ")), qPrintable(bridge.lastError()));
    QVERIFY2(bridge.lastError().contains(QLatin1String("Permission denied")), qPrintable(bridge.lastError()));
    // A refused login leaves no ssh child behind.
    QCOMPARE(sshChildren(), QList<qint64>());
}

void TestBridgeTunnel::sshMissingFromPath()
{
    QTemporaryDir emptyBin;
    QVERIFY(emptyBin.isValid());
    const QByteArray path = qgetenv("PATH");
    // PATH names only an empty folder, so no ssh program can be found; the guard restores the old
    // PATH on every way out, including a failed check.
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

    ConnectionInfo info;
    info.host = QStringLiteral("127.0.0.1");
    info.useSsh = true;
    info.sshHost = QStringLiteral("127.0.0.1");
    info.sshUser = QStringLiteral("alice");
    info.sshAuthMethod = QStringLiteral("Password");
    info.sshPassword = QStringLiteral("secret");

    DatabaseBridge bridge;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!bridge.connectAsync(info).result());
    // Failing to start ssh gives this exact text, with no "SSH Connection failed: " prefix.
    QCOMPARE(bridge.lastError(), QStringLiteral("Failed to launch SSH client."));
    QVERIFY(timer.elapsed() < 5000);
}

void TestBridgeTunnel::changedHostKeyRefused()
{
    PELVOR_REQUIRE_SSH();
    const PelvorTest::SshSettings ssh = PelvorTest::sshSettings();
    const ConnectionInfo info = PelvorTest::sshConnectionInfo(QStringLiteral("Password"));

    // First contact: the key is remembered, and the next connect checks it.
    {
        DatabaseBridge bridge;
        QVERIFY2(bridge.connectAsync(info).result(), qPrintable(bridge.lastError()));
    }
    {
        // The second connect succeeds by checking the key remembered on first contact.
        DatabaseBridge bridge;
        QVERIFY2(bridge.connectAsync(info).result(), qPrintable(bridge.lastError()));
    }

    // The server now shows another key than the one remembered.
    QFile knownHosts(SshTunnel::knownHostsFile());
    QVERIFY(knownHosts.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file now holds one line, "[host]:port key", mapping the test server to ssh.otherHostKey,
    // so the key the server shows no longer matches.
    knownHosts.write(QStringLiteral("[%1]:%2 %3\n").arg(ssh.host).arg(ssh.port).arg(ssh.otherHostKey).toUtf8());
    knownHosts.close();

    DatabaseBridge bridge;
    QVERIFY(!bridge.connectAsync(info).result());
    QVERIFY2(bridge.lastError().startsWith(QLatin1String("SSH Connection failed: ")), qPrintable(bridge.lastError()));
    QVERIFY2(bridge.lastError().contains(QLatin1String("Host key verification failed")), qPrintable(bridge.lastError()));
}

void TestBridgeTunnel::cancelAgainstSilentServer()
{
    // A listener that accepts and never says a word: ssh waits for its
    // banner, so the tunnel never comes up.
    QTcpServer silent;
    // Port 0 lets the system pick a free port, which serverPort reads back.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    ConnectionInfo info;
    info.host = QStringLiteral("127.0.0.1");
    info.useSsh = true;
    info.sshHost = QStringLiteral("127.0.0.1");
    info.sshPort = silent.serverPort();
    info.sshUser = QStringLiteral("alice");
    info.sshAuthMethod = QStringLiteral("Password");
    info.sshPassword = QStringLiteral("secret");

    DatabaseBridge bridge;
    // An earlier failure's text, which the cancelled attempt must leave alone.
    ConnectionInfo refused = info;
    refused.sshHost = QStringLiteral("-bad");
    // A host beginning with '-' makes this connect fail, leaving a non-empty lastError to compare
    // against after the cancel.
    QVERIFY(!bridge.connectAsync(refused).result());
    const QString earlier = bridge.lastError();
    QVERIFY(!earlier.isEmpty());

    QFuture<bool> future = bridge.connectAsync(info);
    // Waits until the tunnel's ssh child exists, so its pid can be watched.
    QTRY_COMPARE(sshChildren().size(), 1);
    const qint64 pid = sshChildren().first();
    QTest::qWait(300);
    // After 300 ms the connect is still pending, because ssh never gets the server's banner.
    QVERIFY(!future.isFinished());

    QElapsedTimer timer;
    timer.start();
    // Cancelling must end ssh, finish the future with false within 2 s, mark the bridge cancelled
    // and keep the earlier error text.
    bridge.cancelConnection();
    QVERIFY(PelvorTest::processGone(pid));
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 3000);
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY(!future.result());
    QVERIFY(bridge.isCancelled());
    QCOMPARE(bridge.lastError(), earlier);
}

void TestBridgeTunnel::childGoneWithBridge_data()
{
    QTest::addColumn<bool>("whenIdle");

    QTest::newRow("deleted") << false;
    QTest::newRow("deleted later when idle") << true;
}

void TestBridgeTunnel::childGoneWithBridge()
{
    PELVOR_REQUIRE_SSH();
    QFETCH(bool, whenIdle);

    // The QPointer turns null once the bridge is destroyed; the idle path below polls it for that.
    QPointer<DatabaseBridge> bridge = new DatabaseBridge;
    CONNECT_THROUGH_SSH_OR_FAIL(*bridge, "Public Key");
    const QList<qint64> children = sshChildren();
    QCOMPARE(children.size(), 1);

    if (whenIdle) {
        // This path cancels first, then asks for deletion once the bridge is idle, and waits until
        // the deletion has happened.
        bridge->cancelConnection();
        bridge->deleteLaterWhenIdle();
        QTRY_VERIFY(bridge.isNull());
    } else {
        // Deletes the bridge at once, with the tunnel still up.
        delete bridge.data();
    }
    // On both paths the tunnel's ssh child must be gone once the bridge is destroyed.
    QVERIFY(PelvorTest::processGone(children.first()));
}

void TestBridgeTunnel::reconnectStartsFreshTunnel()
{
    PELVOR_REQUIRE_SSH();
    PelvorTest::AdminConnection admin;
    QVERIFY2(admin.isOpen(), qPrintable(admin.error()));

    DatabaseBridge bridge;
    CONNECT_THROUGH_SSH_OR_FAIL(bridge, "Password");
    const QList<qint64> first = sshChildren();
    QCOMPARE(first.size(), 1);

    // The session dies on the server; the next read reconnects through the
    // same tunnel, which the connection's other sessions share.
    const qulonglong before = sessionId(bridge);
    QVERIFY(before != 0);
    // KILL ends the bridge's server session by its id, leaving the tunnel itself running.
    QVERIFY2(admin.exec(QStringLiteral("KILL %1").arg(before)), qPrintable(admin.error()));
    // Waits until the server no longer lists that id, so the next read meets a dead session.
    QTRY_COMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1")
                                  .arg(before)),
                 QByteArray("0"));
    // The read reconnects: a new session id, but the same single ssh child.
    const qulonglong after = sessionId(bridge);
    QVERIFY(after != 0);
    QVERIFY(after != before);
    QCOMPARE(sshChildren(), first);
    // The user session runs through the same tunnel and starts no second ssh child.
    QVERIFY(sessionId(*bridge.userSession()) != 0);
    QCOMPARE(sshChildren(), first);

    // The tunnel itself dies: the next statement starts a fresh one.
    QVERIFY(::kill(pid_t(first.first()), SIGKILL) == 0);
    // ended also reaps the killed ssh, so the test waits for the process itself to be gone, not
    // just for the signal to be sent.
    QTRY_VERIFY(ended(first.first()));
    // The next statement finds the tunnel dead and starts a new ssh child with another pid.
    const qulonglong third = sessionId(bridge);
    QVERIFY(third != 0 && third != after);
    const QList<qint64> second = sshChildren();
    QCOMPARE(second.size(), 1);
    QVERIFY(second.first() != first.first());

    // A new connect on the same bridge replaces the tunnel too.
    CONNECT_THROUGH_SSH_OR_FAIL(bridge, "Public Key");
    // Connecting again ends the second tunnel, leaving a single ssh child.
    QVERIFY(PelvorTest::processGone(second.first()));
    QCOMPARE(sshChildren().size(), 1);
}

void TestBridgeTunnel::sideConnectionAndStopThroughTunnel()
{
    PELVOR_REQUIRE_SSH();
    PelvorTest::AdminConnection admin;
    QVERIFY2(admin.isOpen(), qPrintable(admin.error()));
    DatabaseBridge bridge;
    CONNECT_THROUGH_SSH_OR_FAIL(bridge, "Password");
    const qulonglong own = sessionId(bridge);

    // stop goes into the lambda by value; calling stop() on this object below is expected to
    // interrupt the statement started there.
    const StatementStop stop;
    QFuture<QueryResult> busy = QtConcurrent::run([&bridge, stop] {
        return bridge.programSession()->executeNativeQueryInDatabaseSync(QString(), QStringLiteral("SELECT SLEEP(20)"),
                                                                         stop);
    });
    // Waits until the server shows the sleep running on the bridge's own session, so the side
    // query really runs while it is busy.
    QVERIFY(PelvorTest::waitForRunningStatement(admin, own, QStringLiteral("SELECT SLEEP(20)")));
    const QueryResult side = bridge.executeSideQuery(QStringLiteral("SELECT CONNECTION_ID()")).result();
    QVERIFY2(side.error.isEmpty(), qPrintable(side.error));
    // The side query ran on another connection id, through the same tunnel.
    QVERIFY(side.rows.first().first().toULongLong() != own);

    QElapsedTimer timer;
    timer.start();
    // Stopping must end the sleep within 1 s with an "interrupted" error, keep the same session
    // and leave the single tunnel in place.
    stop.stop();
    const QueryResult stopped = busy.result();
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(stopped.error.contains(QLatin1String("interrupted")), qPrintable(stopped.error));
    QCOMPARE(sessionId(bridge), own);
    QCOMPARE(sshChildren().size(), 1);
}

// The kernel ends the ssh child when the program dies, even by SIGKILL,
// so no forward stays open with the password in its environment.
void TestBridgeTunnel::sshEndsWithKilledProgram()
{
    PELVOR_REQUIRE_SSH();
    // Orphans of the killed helper become this process's children, so the
    // test can see them end and reap them.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // Turns the subreaper setting off again when the test ends, whatever its outcome.
    const auto noSubreaper = qScopeGuard([] { ::prctl(PR_SET_CHILD_SUBREAPER, 0); });

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(PELVOR_TEST_HELPER), helperArguments({QStringLiteral("hold-tunnel"),
                                                                        QStringLiteral("Password")}));
    QVERIFY(program.waitForStarted());
    // Waits up to 20 s for a line from the helper; if the helper ends first, the checks below
    // fail.
    QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine() || program.state() != QProcess::Running, 20000);
    const QByteArray line = program.readLine().trimmed();
    QVERIFY2(line.startsWith("ssh "), line.constData());
    // The helper's first line is "ssh <pid>"; for "ssh 4711", mid(4) gives 4711.
    const qint64 ssh = line.mid(4).toLongLong();
    QVERIFY(ssh > 0 && !PelvorTest::processGone(ssh));
    // If the test fails before ssh ends, the guard kills and reaps it, so no tunnel outlives the
    // test.
    const auto killLeftover = qScopeGuard([ssh] {
        if (!ended(ssh)) {
            ::kill(pid_t(ssh), SIGKILL);
            ::waitpid(pid_t(ssh), nullptr, 0);
        }
    });

    ::kill(pid_t(program.processId()), SIGKILL);
    // The helper is dead; ssh must now end within 5 s with no action from this test.
    QVERIFY(program.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(ended(ssh), 5000);
}

// Started from a terminal, ssh must not ask there for a password the user
// never sees: a refused key is reported at once.
void TestBridgeTunnel::refusalReportedAtOnceFromTerminal()
{
    PELVOR_REQUIRE_SSH();
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(PELVOR_TEST_HELPER), helperArguments({QStringLiteral("connect-from-terminal")}));
    // The helper connects from a terminal and prints its result; it gets up to 60 s to finish.
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    // Output is two lines: "elapsed <ms>" and the error text.
    const QList<QByteArray> lines = program.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith("elapsed "), lines.at(0).constData());
    // mid(8) skips "elapsed "; for "elapsed 120" this gives 120.
    const qint64 elapsed = lines.at(0).mid(8).toLongLong();
    const QString error = QString::fromUtf8(lines.at(1));
    QVERIFY2(error.startsWith(QLatin1String("SSH Connection failed: ")) && error.contains(QLatin1String("Permission denied")),
             qPrintable(error));
    QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
}

PELVOR_TEST_MAIN(TestBridgeTunnel)
#include "tst_bridgetunnel.moc"
