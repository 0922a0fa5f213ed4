#pragma once

#include "connectioninfo.h"
#include "sideconnection.h"
#include "sshtunnel.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>

class ServerSession;
struct QueryResult;

// Where every session of one opened connection goes: the profile, and the
// SSH tunnel when the profile asks for one. The user's session, the
// program's session, each task's session and the side connections all go
// through the one tunnel, started by whichever needs it first and started
// again only once it has died, never under a session that still uses it.
//
// Threads: any. The profile is copied out under a lock; route() may block
// while ssh logs in (never call it on the GUI thread).
class SessionEndpoint
{
public:
    // How a client connection reaches the server.
    struct Route
    {
        QByteArray host;
        unsigned int port = 0;
        QByteArray socket; // the tunnel's forward, empty for a direct connection
    };

    SessionEndpoint() = default;
    SessionEndpoint(const SessionEndpoint&) = delete;
    SessionEndpoint& operator=(const SessionEndpoint&) = delete;

    void setProfile(const ConnectionInfo& info);
    ConnectionInfo profile() const;
    // Whether a profile was given (a connect was asked for).
    bool hasProfile() const;

    // The way to the server for a new client connection: starts the tunnel
    // when the profile needs one and none runs. False, with the reason in
    // *error (empty when cancelled), when the tunnel cannot be started.
    bool route(Route* route, QString* error);

    // A connect in progress ends at once, the tunnel stops; connects fail
    // until resetCancel().
    void cancel();
    void resetCancel();
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    const std::atomic<bool>& cancelFlag() const { return m_cancelled; }

    void stopTunnel();

    // Where a side connection goes: the profile, the tunnel's socket and
    // `schema` (opened at connect time, none when empty).
    SideConnectionTarget sideTarget(const QString& schema = QString());

    // The server refused a side connection for its connection limit: side
    // connections are not tried again for a while (see BesideChannel), so
    // that no stop or look knocks at a full server in a loop.
    void noteSideConnectRefused();
    bool sideConnectRefused() const;

    // The sessions of the connection that short statements of the
    // program's own may borrow while they are idle (the user's and the
    // program's); each adds itself when made and removes itself before it
    // goes.
    void addSession(ServerSession* session);
    void removeSession(ServerSession* session);
    // Runs `statement` on one of them that is idle now (never `busy`):
    // false when none is.
    bool runOnIdleSession(const QByteArray& statement, const ServerSession* busy, QueryResult* result);

private:
    mutable QMutex m_mutex; // the profile
    ConnectionInfo m_profile;
    bool m_hasProfile = false;
    QMutex m_tunnelMutex; // one start of the tunnel at a time
    SshTunnel m_tunnel;
    std::atomic<bool> m_cancelled{false};

    mutable QMutex m_sessionsMutex; // what follows
    QList<ServerSession*> m_sessions;
    QDeadlineTimer m_sideRefusedUntil;
};
