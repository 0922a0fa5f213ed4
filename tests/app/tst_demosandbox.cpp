#include "testmain.h"

#include "storedprofiles.h"
#include "testserver.h"
#include "windowtesting.h"

#include "core/databasebridge.h"
#include "core/sandboxprofile.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/mainwindow.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_METATYPE(ConnectionInfo)

// The demo that run.sh starts: its sandbox server keeps its port across
// restarts, and the demo profile reaches the server's current port through
// the program, whatever the profile file holds.
class TestDemoSandbox : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void currentPortReachesOnlyTheDemoProfile_data();
    void currentPortReachesOnlyTheDemoProfile();
    void restartedSandboxKeepsItsPortAndTheDemoConnects();
};

namespace {

ConnectionInfo profile(const QString& name, const QString& host, int port, bool ssh = false)
{
    ConnectionInfo info;
    info.displayName = name;
    info.host = host;
    info.port = port;
    info.useSsh = ssh;
    return info;
}

// Runs the sandbox script; its output on failure.
QString sandbox(const QString& command, const QString& dir)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), {QStringLiteral(PELVOR_SANDBOX_SCRIPT), command, dir});
    if (!script.waitForFinished(120000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        return QStringLiteral("%1 failed: ").arg(command) + QString::fromLocal8Bit(script.readAll());
    return QString();
}

// The port the sandbox's env.sh names, 0 when it names none.
int sandboxPort(const QString& dir)
{
    QFile env(dir + QStringLiteral("/env.sh"));
    if (!env.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray marker("export PELVOR_TEST_DB_PORT=");
    for (const QByteArray& line : env.readAll().split('\n')) {
        if (line.startsWith(marker))
            return line.mid(marker.size()).trimmed().toInt();
    }
    return 0;
}

// True when a plain bind of 127.0.0.1:`port` (no SO_REUSEADDR) succeeds.
bool plainBindSucceeds(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// The sandbox server is destroyed with its folder when the test ends,
// however it ends.
struct SandboxFolder
{
    ~SandboxFolder()
    {
        if (!dir.isEmpty())
            sandbox(QStringLiteral("destroy"), dir);
    }
    QTemporaryDir folder;
    QString dir;
};

} // namespace

void TestDemoSandbox::init()
{
    PelvorTest::clearStoredProfiles();
    qunsetenv(SandboxProfile::portVariable);
}

void TestDemoSandbox::currentPortReachesOnlyTheDemoProfile_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<ConnectionInfo>("stored");
    QTest::addColumn<int>("port");

    const ConnectionInfo demo = profile(QStringLiteral("Pelvor Sandbox"), QStringLiteral("127.0.0.1"), 3306);
    QTest::newRow("the demo profile") << QByteArray("41234") << demo << 41234;
    QTest::newRow("no variable") << QByteArray() << demo << 3306;
    QTest::newRow("no port") << QByteArray("41234x") << demo << 3306;
    QTest::newRow("port out of range") << QByteArray("70000") << demo << 3306;
    QTest::newRow("another name") << QByteArray("41234")
                                  << profile(QStringLiteral("Pelvor Sandbox 2"), QStringLiteral("127.0.0.1"), 3306)
                                  << 3306;
    QTest::newRow("another host") << QByteArray("41234")
                                  << profile(QStringLiteral("Pelvor Sandbox"), QStringLiteral("db.example"), 3306)
                                  << 3306;
    QTest::newRow("through a tunnel") << QByteArray("41234")
                                      << profile(QStringLiteral("Pelvor Sandbox"), QStringLiteral("127.0.0.1"), 3306, true)
                                      << 3306;
}

void TestDemoSandbox::currentPortReachesOnlyTheDemoProfile()
{
    QFETCH(QByteArray, variable);
    QFETCH(ConnectionInfo, stored);
    QFETCH(int, port);
    if (!variable.isNull())
        qputenv(SandboxProfile::portVariable, variable);
    // The file as the program keeps it (enciphered), read by a new window.
    PelvorTest::storeProfiles({stored});
    MainWindow window;
    QTreeWidgetItem* item = PelvorTest::connectionItemNamed(PelvorTest::treeOf(window), stored.displayName);
    QVERIFY(item);
    QCOMPARE(window.profileOf(item).port, port);
    QCOMPARE(window.profileOf(item).host, stored.host);
}

void TestDemoSandbox::restartedSandboxKeepsItsPortAndTheDemoConnects()
{
    PELVOR_REQUIRE_SERVER();
    SandboxFolder sandboxFolder;
    QVERIFY(sandboxFolder.folder.isValid());
    const QString dir = sandboxFolder.dir = sandboxFolder.folder.filePath(QStringLiteral("mariadb"));
    QString failed = sandbox(QStringLiteral("start"), dir);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    const int port = sandboxPort(dir);
    QVERIFY(port > 0);

    for (int restart = 1; restart <= 2; ++restart) {
        // A client stays connected, so the stopping server closes the
        // connection itself and leaves it on its port for a while.
        QTcpSocket client;
        client.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        QVERIFY(client.waitForConnected(10000));
        QVERIFY(client.waitForReadyRead(10000)); // the server's greeting
        failed = sandbox(QStringLiteral("stop"), dir);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY2(!plainBindSucceeds(port), "the stopped server left nothing on its port");
        client.abort();

        failed = sandbox(QStringLiteral("start"), dir);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(sandboxPort(dir), port);
    }

    // The demo profile in an enciphered file holds a port of long ago.
    ConnectionInfo demo = profile(QStringLiteral("Pelvor Sandbox"), QStringLiteral("127.0.0.1"), 1);
    demo.username = QStringLiteral("pelvor");
    demo.password = QStringLiteral("pelvor-test-pw");
    PelvorTest::storeProfiles({demo});
    qputenv(SandboxProfile::portVariable, QByteArray::number(port));
    {
        MainWindow window;
        window.show();
        QTreeWidgetItem* item = PelvorTest::connectionItemNamed(PelvorTest::treeOf(window), demo.displayName);
        QVERIFY(item);
        QVERIFY(PelvorTest::connectAndList(window, item));
        QVERIFY2(PelvorTest::childTexts(item).contains(QStringLiteral("mysql")),
                 qPrintable(PelvorTest::childTexts(item).join(QLatin1Char(','))));
    }
}

PELVOR_TEST_MAIN(TestDemoSandbox)
#include "tst_demosandbox.moc"
