// A second process for the tests that need one: another running copy of
// the program that saves profiles at the same time, a program that holds an
// SSH tunnel open until it is killed, one started from a terminal, or one
// that a termination signal ends.
//
//   pelvor-test-helper <organisation> <application> add-profiles PREFIX COUNT
//   pelvor-test-helper <organisation> <application> hold-tunnel METHOD
//   pelvor-test-helper <organisation> <application> connect-from-terminal
//   pelvor-test-helper <organisation> <application> quit-on-signal
//
// The organisation and application names are the test's own, so both
// processes use the same application data folder. The environment (HOME,
// XDG folders, the test servers) is inherited from the test.

#include "core/connectionmanager.h"
#include "core/databasebridge.h"
#include "core/quitsignalhandler.h"
#include "testssh.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

int addProfiles(const QString& prefix, int count)
{
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        ConnectionInfo info;
        info.displayName = QStringLiteral("%1-%2").arg(prefix).arg(i, 4, 10, QLatin1Char('0'));
        info.host = QStringLiteral("db-%1.example").arg(i);
        ConnectionManager store;
        if (!store.saveConnection(info))
            ++failures;
        // A person saves a profile now and then, never in a tight loop: a
        // short pause lets the other copy take the lock in its turn.
        QThread::msleep(5);
    }
    out() << "failures " << failures << Qt::endl;
    return failures == 0 ? 0 : 1;
}

// Connects through the test sshd, says which ssh child holds the tunnel,
// and waits to be killed.
int holdTunnel(const QString& method)
{
    DatabaseBridge bridge;
    if (!bridge.connectSync(PelvorTest::sshConnectionInfo(method))) {
        out() << "error " << bridge.lastError() << Qt::endl;
        return 1;
    }
    const QList<qint64> children = PelvorTest::childProcesses("ssh");
    if (children.size() != 1) {
        out() << "error " << children.size() << " ssh children" << Qt::endl;
        return 1;
    }
    out() << "ssh " << children.first() << Qt::endl;
    for (;;)
        ::pause();
}

// Becomes the leader of a new session whose controlling terminal is a fresh
// pseudo-terminal, as a program started from a terminal window is, then
// connects with a key the server refuses.
int connectFromTerminal()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        out() << "error no pseudo-terminal" << Qt::endl;
        return 2;
    }
    if (::setsid() < 0) {
        out() << "error setsid" << Qt::endl;
        return 2;
    }
    const int terminal = ::open(::ptsname(master), O_RDWR);
    if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0 || ::open("/dev/tty", O_RDWR) < 0) {
        out() << "error no controlling terminal" << Qt::endl;
        return 2;
    }

    ConnectionInfo info = PelvorTest::sshConnectionInfo(QStringLiteral("Public Key"));
    info.sshKeyPath = PelvorTest::sshSettings().otherKeyPath;
    DatabaseBridge bridge;
    QElapsedTimer timer;
    timer.start();
    const bool connected = bridge.connectSync(info);
    out() << "elapsed " << timer.elapsed() << Qt::endl;
    out() << (connected ? QStringLiteral("connected") : bridge.lastError()) << Qt::endl;
    return 0;
}

// Runs an event loop under the program's termination-signal handling,
// with a close request that only says it ran; says when the loop ended.
int quitOnSignal(QCoreApplication& app)
{
    QuitSignalHandler* handler = QuitSignalHandler::install(&app);
    if (!handler) {
        out() << "error no handler" << Qt::endl;
        return 2;
    }
    handler->setCloseRequest([] { out() << "close requested" << Qt::endl; });
    out() << "ready" << Qt::endl;
    const int code = app.exec();
    out() << "ended" << Qt::endl;
    return code;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    QCoreApplication::setOrganizationName(args.at(1));
    QCoreApplication::setApplicationName(args.at(2));
    const QString command = args.at(3);
    if (command == QLatin1String("add-profiles") && args.size() == 6)
        return addProfiles(args.at(4), args.at(5).toInt());
    if (command == QLatin1String("hold-tunnel") && args.size() == 5)
        return holdTunnel(args.at(4));
    if (command == QLatin1String("connect-from-terminal"))
        return connectFromTerminal();
    if (command == QLatin1String("quit-on-signal"))
        return quitOnSignal(app);
    return 2;
}
