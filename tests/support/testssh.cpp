/*
 * Reads SSH test settings from PELVOR_TEST_SSH_* environment variables and builds a profile that
 * reaches the test server through that SSH host. Two further checks list the files under given
 * roots that contain a byte string, and tell whether a process id no longer exists, using POSIX
 * kill.
 */
#include "testssh.h"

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
    // An unset port reads as 0 and makes the settings invalid. The key file must exist, while the
    // other key and the host keys are not checked.
    s.valid = !s.host.isEmpty() && s.port > 0 && !s.user.isEmpty() && !s.password.isEmpty()
              && QFileInfo::exists(s.keyPath);
    return s;
}

ConnectionInfo sshConnectionInfo(const QString& authMethod, const QString& database)
{
    const SshSettings ssh = sshSettings();
    // Starts from the direct profile, so the database side matches a direct connection.
    ConnectionInfo info = serverConnectionInfo(database);
    info.displayName = QStringLiteral("Test server through SSH");
    info.useSsh = true;
    info.sshHost = ssh.host;
    info.sshPort = ssh.port;
    info.sshUser = ssh.user;
    info.sshAuthMethod = authMethod;
    // These are substring tests, so a method whose text contains both "Password" and "Public Key"
    // gets both the password and the key path.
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
        // Hidden and system files are included; symbolic links are not followed.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            // Files over maxSize, and files that cannot be opened, are skipped.
            if (!info.isFile() || info.size() > maxSize)
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // The whole file is read into memory; maxSize bounds how much.
            if (file.readAll().contains(needle))
                hits << path;
        }
    }
    return hits;
}

bool processGone(qint64 pid)
{
    // kill with 0 or a negative pid targets process groups, so such ids count as gone.
    if (pid <= 0)
        return true;
    // Signal 0 tests for existence without sending anything. Only ESRCH means gone; EPERM means
    // the process exists.
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

} // namespace PelvorTest
