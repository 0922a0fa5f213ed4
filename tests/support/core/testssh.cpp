/*
 * Reads the SSH sandbox settings from the environment, builds test connection profiles from them,
 * and gives tests a file search and two process probes. sshSettings() reads the environment afresh
 * on each call, so sshConnectionInfo() and PELVOR_REQUIRE_SSH see it as it is at that moment. The
 * process helpers use /proc and kill(), so they work only on a system that has both.
 */
#include "testssh.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace PelvorTest {

SshSettings sshSettings()
{
    SshSettings s;
    s.host = qEnvironmentVariable("PELVOR_TEST_SSH_HOST");
    s.port = qEnvironmentVariableIntValue("PELVOR_TEST_SSH_PORT");
    s.user = qEnvironmentVariable("PELVOR_TEST_SSH_USER");
    s.password = qEnvironmentVariable("PELVOR_TEST_SSH_PASSWORD");
    s.keyPath = qEnvironmentVariable("PELVOR_TEST_SSH_KEY");
    s.otherKeyPath = qEnvironmentVariable("PELVOR_TEST_SSH_OTHER_KEY");
    s.hostKey = qEnvironmentVariable("PELVOR_TEST_SSH_HOST_KEY");
    s.otherHostKey = qEnvironmentVariable("PELVOR_TEST_SSH_OTHER_HOST_KEY");
    // An unset or non-numeric port reads as 0, which makes the settings invalid. Only the host,
    // port, user, password and key file are checked; otherKeyPath and both host keys may be empty
    // even when valid is true.
    s.valid = !s.host.isEmpty() && s.port > 0 && !s.user.isEmpty() && !s.password.isEmpty()
              && QFileInfo::exists(s.keyPath);
    return s;
}

ConnectionInfo sshConnectionInfo(const QString& authMethod, const QString& database)
{
    const SshSettings ssh = sshSettings();
    // Starts from the direct server profile, so the database target and credentials stay the same
    // and only the SSH fields are added.
    ConnectionInfo info = serverConnectionInfo(database);
    info.displayName = QStringLiteral("Test server through SSH");
    info.useSsh = true;
    info.sshHost = ssh.host;
    info.sshPort = ssh.port;
    info.sshUser = ssh.user;
    info.sshAuthMethod = authMethod;
    // Matched by substring: "Password and Public Key" contains both, so it gets the password and
    // the key path, while a method with neither word gets neither.
    if (authMethod.contains(QLatin1String("Password")))
        info.sshPassword = ssh.password;
    if (authMethod.contains(QLatin1String("Public Key")))
        info.sshKeyPath = ssh.keyPath;
    return info;
}

QStringList filesContaining(const QByteArray& needle, const QStringList& roots, bool recursive, qint64 maxSize)
{
    QStringList hits;
    for (const QString& root : roots) {
        // Links are skipped; Hidden and System bring in dot files and special entries, and the
        // isFile() check below drops those that are not regular files.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            if (!info.isFile() || info.size() > maxSize)
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // The whole file is read at once, bounded by maxSize (4 << 20 = 4194304 bytes by
            // default); a file that cannot be opened is skipped, not reported.
            if (file.readAll().contains(needle))
                hits << path;
        }
    }
    return hits;
}

bool processGone(qint64 pid)
{
    // Zero and negative ids count as gone, since kill() with them would address a process group
    // rather than one process.
    if (pid <= 0)
        return true;
    // Signal 0 only tests whether the id exists; EPERM means it exists and counts as alive, and a
    // zombie exists until it is reaped.
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

QList<qint64> childProcesses(const QByteArray& name)
{
    QList<qint64> pids;
    const qint64 self = QCoreApplication::applicationPid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks and brackets.
        const QByteArray line = stat.readAll();
        const int open = line.indexOf('(');
        // The last ')' closes the name even when the name itself holds one.
        const int close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // After ") " come the state and then the parent id, so rest[1] is the ppid: "42 (a (b) c)
        // S 17 ..." gives rest = ["S", "17", ...] and parent 17.
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == self && line.mid(open + 1, close - open - 1) == name)
            pids << pid;
    }
    return pids;
}

} // namespace PelvorTest
