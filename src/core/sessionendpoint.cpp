#include "sessionendpoint.h"

#include <QDebug>
#include <QFile>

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
