#pragma once

#include <QByteArray>
#include <QString>

// Hands the SSH password to the askpass helper that ssh runs, once, through
// a Unix socket in the tunnel's own folder (which only the program's user
// may enter), so the password is never in ssh's environment, nor in that of
// anything ssh starts (a ProxyCommand), nor in any file.
//
// ssh is told the socket's path (SocketVariable, not a secret). A process
// that connects gets the password only when it is the helper program run
// by this tunnel's ssh (its executable and its parent are checked through
// the kernel); anything else is sent away with nothing. After the one
// hand-out the socket is closed, and so it is when this object goes; the
// password is wiped from memory then.
//
// Used by the one thread that starts the tunnel, while it waits for ssh to
// log in.
class AskPassServer
{
public:
    // The variable that tells the helper where to ask.
    static constexpr const char* SocketVariable = "PELVOR_SSH_ASKPASS_SOCKET";

    AskPassServer() = default;
    ~AskPassServer();

    AskPassServer(const AskPassServer&) = delete;
    AskPassServer& operator=(const AskPassServer&) = delete;

    // Listens on "askpass.sock" in `folder` for `helperProgram`'s request
    // for `password`. False (and nothing listens) when the socket cannot be
    // made.
    bool listen(const QString& folder, const QString& helperProgram, const QString& password);
    // The socket's path while it listens; empty otherwise.
    QString socketPath() const { return m_path; }
    // The process whose helper child may ask: ssh, once it runs.
    void setAskingParent(qint64 pid) { m_parentPid = pid; }

    // Waits up to `timeoutMs` for a request and answers it. Without a
    // socket (nothing to hand out, or handed out already) it only sleeps.
    void serve(int timeoutMs);

private:
    bool isHelper(qint64 pid) const;
    void close();

    int m_fd = -1;
    QString m_path;
    QString m_helper; // canonical path
    QByteArray m_secret;
    qint64 m_parentPid = 0;
};
