#include "sessionendpoint.h"

#include "serversession.h"

#include <QDebug>
#include <QFile>

namespace {

// How long side connections are not tried after the server refused one for
// its connection limit.
constexpr qint64 kSideRefusalMemoryMs = 30000;

} // namespace

void SessionEndpoint::setProfile(const ConnectionInfo& info)
{
    QMutexLocker locker(&m_mutex);
    m_profile = info;
    m_hasProfile = true;
}

ConnectionInfo SessionEndpoint::profile() const
{
    QMutexLocker locker(&m_mutex);
    return m_profile;
}

bool SessionEndpoint::hasProfile() const
{
    QMutexLocker locker(&m_mutex);
    return m_hasProfile;
}

bool SessionEndpoint::route(Route* route, QString* error)
{
    const ConnectionInfo info = profile();
    if (!info.useSsh) {
        route->host = info.host.toUtf8();
        route->port = unsigned(info.port);
        route->socket.clear();
        return true;
    }
    QMutexLocker locker(&m_tunnelMutex);
    if (isCancelled()) {
        error->clear();
        return false;
    }
    // Another session's tunnel is reused while it runs: starting a new one
    // would cut every session that goes through the old.
    if (!m_tunnel.isRunning()) {
        switch (m_tunnel.start(info, m_cancelled)) {
        case SshTunnel::Outcome::Up:
            break;
        case SshTunnel::Outcome::Failed:
            *error = m_tunnel.errorString();
            return false;
        case SshTunnel::Outcome::Stopped:
            // Cancelled or stopped from another thread: no text of its own.
            error->clear();
            return false;
        }
    }
    // "localhost" with a socket path: the client library takes the socket.
    route->host = QByteArrayLiteral("localhost");
    route->port = 0;
    route->socket = QFile::encodeName(m_tunnel.socketPath());
    return true;
}

void SessionEndpoint::cancel()
{
    m_cancelled.store(true, std::memory_order_release);
    stopTunnel();
}

void SessionEndpoint::resetCancel()
{
    m_cancelled.store(false, std::memory_order_release);
}

void SessionEndpoint::stopTunnel()
{
    // Not under the start's lock: a stop ends a start that waits for ssh.
    m_tunnel.stop();
}

SideConnectionTarget SessionEndpoint::sideTarget(const QString& schema)
{
    SideConnectionTarget target;
    target.profile = profile();
    target.schema = schema;
    if (target.profile.useSsh)
        target.socketPath = m_tunnel.socketPath();
    return target;
}

void SessionEndpoint::noteSideConnectRefused()
{
    QMutexLocker locker(&m_sessionsMutex);
    m_sideRefusedUntil.setRemainingTime(kSideRefusalMemoryMs);
}

bool SessionEndpoint::sideConnectRefused() const
{
    QMutexLocker locker(&m_sessionsMutex);
    return !m_sideRefusedUntil.hasExpired();
}

void SessionEndpoint::addSession(ServerSession* session)
{
    QMutexLocker locker(&m_sessionsMutex);
    m_sessions.append(session);
}

void SessionEndpoint::removeSession(ServerSession* session)
{
    QMutexLocker locker(&m_sessionsMutex);
    m_sessions.removeAll(session);
}

bool SessionEndpoint::runOnIdleSession(const QByteArray& statement, const ServerSession* busy, QueryResult* result)
{
    QMutexLocker locker(&m_sessionsMutex);
    for (ServerSession* session : std::as_const(m_sessions)) {
        // A session taken here cannot go before it is given back: its
        // destructor removes it from the list, then waits for its lock.
        if (session != busy && session->runIfIdle(statement, result, [&locker] { locker.unlock(); }))
            return true;
    }
    return false;
}
