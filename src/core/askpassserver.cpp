/*
 * Runs the single password hand-out. listen() binds a non-blocking socket, and the tunnel's thread
 * calls serve() again and again while it waits. Each peer that connects is checked through its
 * kernel credentials: the same effective uid, an executable equal to the helper's canonical path,
 * and a parent equal to the pid given to setAskingParent. Until that pid is set, no peer
 * qualifies. The first full send closes the socket, unlinks its file and wipes the secret, and the
 * same close also runs at the start of listen() and in the destructor.
 */
#include "core/askpassserver.h"

#include "core/secretwipe.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The parent process id of `pid`, from /proc/<pid>/stat; 0 when unknown.
qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // "pid (name) state ppid ...": the name may hold blanks and brackets.
    const QByteArray line = stat.readAll();
    // The last ')' ends the name even when the name holds one; "42 (a) b) S 7 ..." gives "S 7
    // ...", so field 1 is 7.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a peer that hung up early into an error return, where a plain write
        // would raise SIGPIPE.
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

AskPassServer::~AskPassServer()
{
    close();
}

bool AskPassServer::listen(const QString& folder, const QString& helperProgram, const QString& password)
{
    // A second listen() first drops the previous socket and secret.
    close();
    const QString path = folder + QStringLiteral("/askpass.sock");
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero; the zeroed address supplies it after the
    // memcpy.
    if (size_t(encoded.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    // If the helper file does not exist, canonicalFilePath is empty and isHelper() refuses every
    // peer.
    m_helper = QFileInfo(helperProgram).canonicalFilePath();
    m_secret = password.toUtf8();
    return true;
}

void AskPassServer::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
    // These are reset on every call, so calling close() twice does no harm.
    m_fd = -1;
    m_path.clear();
    wipeSecret(m_secret);
}

bool AskPassServer::isHelper(qint64 pid) const
{
    if (pid <= 0 || m_parentPid <= 0 || m_helper.isEmpty())
        return false;
    const QString executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
    return executable == m_helper && parentOf(pid) == m_parentPid;
}

void AskPassServer::serve(int timeoutMs)
{
    if (m_fd < 0) {
        QThread::msleep(ulong(timeoutMs));
        return;
    }
    pollfd ready{m_fd, POLLIN, 0};
    // On timeout or a poll error, nothing is accepted and the secret stays for the next call.
    if (::poll(&ready, 1, timeoutMs) <= 0)
        return;
    for (;;) {
        // Because the listening socket is non-blocking, accept4 fails as soon as the queue is
        // empty instead of waiting.
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return; // none left waiting
        ucred peer{};
        socklen_t size = sizeof(peer);
        const bool known = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
                           && peer.uid == ::geteuid() && isHelper(peer.pid);
        // A peer that fails the check, or a send that fails, gets its socket closed, and the loop
        // moves on to the next queued peer.
        const bool handed = known && writeAll(client, m_secret.constData(), m_secret.size());
        ::close(client);
        if (handed) {
            close();
            return;
        }
    }
}
