#pragma once

#include "connectioninfo.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

class QProcess;

// A forward to a database server through the system's OpenSSH client:
// `ssh -N -L <folder>/s.sock:<host>:<port> ...` as a child process, ready
// once that socket accepts connections.
//
// The forward is a Unix socket in a folder of the tunnel's own that only
// the program's user may enter (mode 0700), never a local TCP port: no other
// local user can bind it first and take the login, nor reach the server
// through it, and ssh's command line (which every local user can read)
// names no port to aim at. ssh creates the socket only once it has logged
// in, so the tunnel counts as up only then.
//
// ssh starts through ChildProcessLauncher: it ends with the program, even a
// killed one, and never prompts on the terminal the program came from.
//
// Threads: start() runs on the connecting thread and blocks it while ssh
// logs in. stop() may be called from any thread at any time, also while
// start() waits: the ssh process object belongs to no thread, every use of it
// happens under the tunnel's lock, and stop() kills and reaps the child before
// it returns, so no child outlives a stop() or the tunnel's destruction.
//
// Passwords reach ssh through the askpass helper, a program that holds no
// secret: while ssh logs in, the tunnel hands the password to it once
// through a socket in the tunnel's private folder (AskPassServer), never
// through an environment that ssh and whatever it starts would keep. Host
// keys are checked against a known-hosts file in the application data
// folder; an unknown host is added on first contact, a changed key is
// refused.
class SshTunnel
{
public:
    enum class Outcome {
        Up,      // the forward accepts connections on socketPath()
        Failed,  // errorString() says why
        Stopped, // cancelled or stopped from another thread; no text
    };

    SshTunnel() = default;
    ~SshTunnel();

    SshTunnel(const SshTunnel&) = delete;
    SshTunnel& operator=(const SshTunnel&) = delete;

    // Stops any earlier tunnel, then starts ssh for the profile's SSH fields,
    // forwarding to its host and port, and waits up to about ten seconds for
    // the forward. `cancelled` is polled while waiting.
    Outcome start(const ConnectionInfo& info, const std::atomic<bool>& cancelled);
    // Kills and reaps the ssh child, if any, and removes the socket's
    // folder. Any thread.
    void stop();

    // The forward's socket while a tunnel is up (or starting); empty
    // otherwise. Any thread.
    QString socketPath();
    // The text of the latest Failed outcome; read it on the starting thread.
    QString errorString() const { return m_error; }
    // The running ssh child's process id, 0 when there is none.
    qint64 processId();
    // Whether a started forward still runs (ssh has not exited since). Any
    // thread.
    bool isRunning();

    // The ssh command line for a profile: every option first, then the user
    // after -l, then "--" and the host. Refuses (null list, text in *error)
    // a host or user that ssh could read as an option.
    static QStringList arguments(const ConnectionInfo& info, const QString& socketPath,
                                 const QString& knownHostsFile, QString* error = nullptr);
    // The known-hosts file ssh reads and extends: "known_hosts" in the
    // application data folder.
    static QString knownHostsFile();
    // The askpass helper: beside the running executable, else where the build
    // put it; empty when neither exists.
    static QString askPassProgram();

private:
    void discardProcessLocked();

    QMutex m_mutex;              // guards the members up to m_generation
    QProcess* m_process = nullptr;
    QString m_socketFolder;      // the 0700 folder holding the socket
    QString m_socketPath;
    quint64 m_generation = 0;    // bumped by every start and stop
    QString m_error;
};
