/*
 * A background thread accepts loopback TCP connections and keeps their sockets open without
 * reading or writing them. It polls with a 10 ms timeout so it sees m_stop soon. Accepted sockets
 * go into m_clients under m_mutex, which closeClient and closeAll share with it.
 */
#include "silentserver.h"

#include "loopbacklistener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PelvorTest {

SilentServer::SilentServer()
{
    const LoopbackListener listener = listenOnLoopback();
    m_listener = listener.socket;
    m_port = listener.port;
    if (m_listener < 0)
        return;
    m_thread = std::thread([this] { run(); });
}

SilentServer::~SilentServer()
{
    // The thread is stopped and joined before the sockets close, so no accept can add a client
    // after closeAll.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    closeAll();
    if (m_listener >= 0)
        ::close(m_listener);
}

void SilentServer::closeClient(int index)
{
    QMutexLocker locker(&m_mutex);
    // An index out of range, or one whose client is already closed, is ignored; a closed slot
    // stays as -1, so later indices still follow accept order.
    if (index < int(m_clients.size()) && m_clients[size_t(index)] >= 0) {
        ::close(m_clients[size_t(index)]);
        m_clients[size_t(index)] = -1;
    }
}

void SilentServer::closeAll()
{
    QMutexLocker locker(&m_mutex);
    for (int& fd : m_clients) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

ConnectionInfo SilentServer::profile(const QString& name) const
{
    ConnectionInfo info;
    info.displayName = name;
    info.host = QStringLiteral("127.0.0.1");
    info.port = m_port;
    info.username = QStringLiteral("nobody");
    return info;
}

void SilentServer::run()
{
    while (!m_stop) {
        pollfd entry{m_listener, POLLIN, 0};
        if (::poll(&entry, 1, 10) > 0) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd >= 0) {
                QMutexLocker locker(&m_mutex);
                m_clients.push_back(fd);
                ++m_accepted;
            }
        }
    }
}

} // namespace PelvorTest
