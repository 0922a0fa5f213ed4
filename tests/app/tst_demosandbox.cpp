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
#include <QThread>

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
    void runScriptBuildsWithTheJobsAskedFor_data();
    void runScriptBuildsWithTheJobsAskedFor();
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

// Writes `text` to `path` as an executable script.
bool writeScript(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size()
           && file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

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

void TestDemoSandbox::runScriptBuildsWithTheJobsAskedFor_data()
{
    QTest::addColumn<QByteArray>("pelvorJobs");   // unset when null
    QTest::addColumn<QByteArray>("cmakeJobs");    // CMAKE_BUILD_PARALLEL_LEVEL, unset when null
    QTest::addColumn<bool>("programBuilt");
    QTest::addColumn<QString>("jobs");            // what the build is given
    QTest::addColumn<bool>("firstBuildNote");

    const QString cores = QString::number(QThread::idealThreadCount());
    QTest::newRow("first run, every core") << QByteArray() << QByteArray() << false << cores << true;
    QTest::newRow("built, every core") << QByteArray() << QByteArray() << true << cores << false;
    QTest::newRow("CMake's level") << QByteArray() << QByteArray("3") << true << "3" << false;
    QTest::newRow("PELVOR_JOBS first") << QByteArray("2") << QByteArray("3") << true << "2" << false;
}

// run.sh up to its build, in a copy of the checkout whose cmake, set-up and
// sandbox are stand-ins: the build is given the jobs the user asked for, and
// the first-build note is printed only while the program is not built.
void TestDemoSandbox::runScriptBuildsWithTheJobsAskedFor()
{
    QFETCH(QByteArray, pelvorJobs);
    QFETCH(QByteArray, cmakeJobs);
    QFETCH(bool, programBuilt);
    QFETCH(QString, jobs);
    QFETCH(bool, firstBuildNote);

    QTemporaryDir checkout;
    QVERIFY(checkout.isValid());
    const QString root = checkout.path();
    QVERIFY(QDir(root).mkpath(QStringLiteral("scripts")) && QDir(root).mkpath(QStringLiteral("bin"))
            && QDir(root).mkpath(QStringLiteral("build/src")));
    QVERIFY(QFile::copy(QStringLiteral(PELVOR_RUN_SCRIPT), root + QStringLiteral("/run.sh")));
    QVERIFY(writeScript(root + QStringLiteral("/scripts/setup.sh"), "exit 0\n"));
    // The sandbox ends the run before anything starts.
    QVERIFY(writeScript(root + QStringLiteral("/scripts/mariadb-sandbox.sh"), "exit 7\n"));
    QVERIFY(writeScript(root + QStringLiteral("/bin/cmake"),
                        "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/../cmake-calls\"\n"));
    if (programBuilt)
        QVERIFY(writeScript(root + QStringLiteral("/build/src/pelvor"), "exit 0\n"));

    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), root + QStringLiteral("/bin:") + environment.value(QStringLiteral("PATH")));
    environment.remove(QStringLiteral("PELVOR_JOBS"));
    environment.remove(QStringLiteral("CMAKE_BUILD_PARALLEL_LEVEL"));
    if (!pelvorJobs.isNull())
        environment.insert(QStringLiteral("PELVOR_JOBS"), QString::fromLatin1(pelvorJobs));
    if (!cmakeJobs.isNull())
        environment.insert(QStringLiteral("CMAKE_BUILD_PARALLEL_LEVEL"), QString::fromLatin1(cmakeJobs));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("bash"), {root + QStringLiteral("/run.sh")});
    QVERIFY(run.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    QCOMPARE(run.exitCode(), 7);

    QFile calls(root + QStringLiteral("/cmake-calls"));
    QVERIFY(calls.open(QIODevice::ReadOnly));
    QString build;
    for (const QString& line : QString::fromLocal8Bit(calls.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("--build")))
            build = line;
    }
    QCOMPARE(build, QStringLiteral("--build %1/build -j%2 --target pelvor").arg(root, jobs));
    QCOMPARE(output.contains(QLatin1String("Building Pelvor")), firstBuildNote);
}

PELVOR_TEST_MAIN(TestDemoSandbox)
#include "tst_demosandbox.moc"
