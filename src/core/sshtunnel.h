#pragma once

#include "connectioninfo.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

class QProcess;

// A local port forward to a database server through the system's OpenSSH
// client: `ssh -N -L 127.0.0.1:<free port>:<host>:<port> ...` as a child
// process, ready once the local port accepts connections.
//
// Threads: start() runs on the connecting thread and blocks it while ssh
// logs in. stop() may be called from any thread at any time, also while
// start() waits: the ssh process object belongs to no thread, every use of it
// happens under the tunnel's lock, and stop() kills and reaps the child before
// it returns, so no child outlives a stop() or the tunnel's destruction.
//
// Passwords reach ssh through the askpass helper, a program that holds no
// secret: it prints the password from a variable that is set only in the
// environment of the ssh child. Host keys are checked against a known-hosts
// file in the application data folder; an unknown host is added on first
// contact, a changed key is refused.
class SshTunnel
{
public:
    enum class Outcome {
        Up,      // the forward accepts connections on localPort()
        Failed,  // errorString() says why
        Stopped, // cancelled or stopped from another thread; no text
    };

    // The environment variable that carries the password to the helper.
    static constexpr const char* SecretVariable = "PELVOR_SSH_ASKPASS_SECRET";

    SshTunnel() = default;
    ~SshTunnel();

    SshTunnel(const SshTunnel&) = delete;
    SshTunnel& operator=(const SshTunnel&) = delete;

    // Stops any earlier tunnel, then starts ssh for the profile's SSH fields,
    // forwarding to its host and port, and waits up to about ten seconds for
    // the forward. `cancelled` is polled while waiting.
    Outcome start(const ConnectionInfo& info, const std::atomic<bool>& cancelled);
    // Kills and reaps the ssh child, if any. Any thread.
    void stop();

    // The local port of the latest start (0 before the first).
    int localPort() const { return m_localPort.load(std::memory_order_acquire); }
    // The text of the latest Failed outcome; read it on the starting thread.
    QString errorString() const { return m_error; }
    // The running ssh child's process id, 0 when there is none.
    qint64 processId();

    // The ssh command line for a profile: every option first, then the user
    // after -l, then "--" and the host. Refuses (null list, text in *error)
    // a host or user that ssh could read as an option.
    static QStringList arguments(const ConnectionInfo& info, int localPort, const QString& knownHostsFile,
                                 QString* error = nullptr);
    // The known-hosts file ssh reads and extends: "known_hosts" in the
    // application data folder.
    static QString knownHostsFile();
    // The askpass helper: beside the running executable, else where the build
    // put it; empty when neither exists.
    static QString askPassProgram();

private:
    void discardProcessLocked();

    QMutex m_mutex;              // guards m_process and m_generation
    QProcess* m_process = nullptr;
    quint64 m_generation = 0;    // bumped by every start and stop
    std::atomic<int> m_localPort{0};
    QString m_error;
};
