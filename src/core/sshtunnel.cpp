#include "sshtunnel.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutexLocker>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kProbeAttempts = 200;
constexpr int kProbeConnectMs = 25;
constexpr int kProbeSleepMs = 25;
constexpr int kReapTimeoutMs = 5000;

// A value for an ssh "-o Key=value" option that names a file: quoted so that
// blanks stay inside it, with ssh's escapes for quotes, backslashes and
// percent signs (ssh expands %-tokens in file names).
QString fileOptionValue(const QString& path)
{
    QString out;
    out.reserve(path.size() + 8);
    out += QLatin1Char('"');
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

bool usesPassword(const ConnectionInfo& info)
{
    return (info.sshAuthMethod == QLatin1String("Password")
            || info.sshAuthMethod == QLatin1String("Password and Public Key"))
           && !info.sshPassword.isEmpty();
}

int findFreeLoopbackPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const int port = server.serverPort();
    server.close();
    return port;
}

bool forwardAccepts(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port), QIODevice::ReadWrite);
    if (!socket.waitForConnected(kProbeConnectMs))
        return false;
    socket.disconnectFromHost();
    return true;
}

} // namespace

SshTunnel::~SshTunnel()
{
    stop();
}

qint64 SshTunnel::processId()
{
    QMutexLocker lock(&m_mutex);
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return 0;
    return m_process->processId();
}

QString SshTunnel::knownHostsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/known_hosts");
}

QString SshTunnel::askPassProgram()
{
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/pelvor-askpass");
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
#ifdef PELVOR_ASKPASS_BUILD_PATH
    const QString built = QStringLiteral(PELVOR_ASKPASS_BUILD_PATH);
    if (QFileInfo(built).isExecutable())
        return built;
#endif
    return QString();
}

QStringList SshTunnel::arguments(const ConnectionInfo& info, int localPort, const QString& knownHostsFile,
                                 QString* error)
{
    if (info.sshHost.startsWith(QLatin1Char('-'))) {
        if (error)
            *error = QStringLiteral("Invalid SSH host \"%1\": a host name cannot begin with \"-\".").arg(info.sshHost);
        return QStringList();
    }
    if (info.sshUser.startsWith(QLatin1Char('-'))) {
        if (error)
            *error = QStringLiteral("Invalid SSH user \"%1\": a user name cannot begin with \"-\".").arg(info.sshUser);
        return QStringList();
    }

    // The database server as seen from the SSH server.
    QString target = info.host;
    if (target.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        target = QStringLiteral("127.0.0.1");
    else if (target.contains(QLatin1Char(':')) && !target.startsWith(QLatin1Char('[')))
        target = QLatin1Char('[') + target + QLatin1Char(']');

    QStringList args;
    args << QStringLiteral("-N") << QStringLiteral("-C")
         << QStringLiteral("-c") << QStringLiteral("aes128-gcm@openssh.com,aes128-ctr")
         << QStringLiteral("-L")
         << QStringLiteral("127.0.0.1:%1:%2:%3").arg(localPort).arg(target).arg(info.port)
         << QStringLiteral("-p") << QString::number(info.sshPort)
         << QStringLiteral("-o") << QStringLiteral("StrictHostKeyChecking=accept-new")
         << QStringLiteral("-o") << QStringLiteral("UserKnownHostsFile=") + fileOptionValue(knownHostsFile)
         << QStringLiteral("-o") << QStringLiteral("ExitOnForwardFailure=yes")
         << QStringLiteral("-o") << QStringLiteral("NumberOfPasswordPrompts=1");
    if (!info.sshKeyPath.isEmpty())
        args << QStringLiteral("-i") << info.sshKeyPath << QStringLiteral("-o") << QStringLiteral("IdentitiesOnly=yes");
    if (!info.sshUser.isEmpty())
        args << QStringLiteral("-l") << info.sshUser;
    args << QStringLiteral("--") << info.sshHost;
    return args;
}

void SshTunnel::stop()
{
    QMutexLocker lock(&m_mutex);
    ++m_generation;
    discardProcessLocked();
}

void SshTunnel::discardProcessLocked()
{
    QProcess* process = m_process;
    m_process = nullptr;
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        if (!process->waitForFinished(kReapTimeoutMs))
            qWarning() << "[SshTunnel] ssh did not exit after kill";
    }
    delete process;
}

SshTunnel::Outcome SshTunnel::start(const ConnectionInfo& info, const std::atomic<bool>& cancelled)
{
    stop();

    const int port = findFreeLoopbackPort();
    if (port == 0) {
        m_error = QStringLiteral("Cannot find free local port for SSH tunnel.");
        return Outcome::Failed;
    }
    m_localPort.store(port, std::memory_order_release);

    const QString knownHosts = knownHostsFile();
    QDir().mkpath(QFileInfo(knownHosts).absolutePath());
    QString refusal;
    const QStringList args = arguments(info, port, knownHosts, &refusal);
    if (args.isEmpty()) {
        m_error = refusal;
        return Outcome::Failed;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (usesPassword(info)) {
        const QString helper = askPassProgram();
        if (helper.isEmpty()) {
            qWarning() << "[SshTunnel] pelvor-askpass not found; ssh runs without a password helper";
        } else {
            env.insert(QStringLiteral("SSH_ASKPASS"), QDir::toNativeSeparators(helper));
            env.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
            env.insert(QStringLiteral("DISPLAY"), QStringLiteral("dummy:0"));
            env.insert(QString::fromLatin1(SecretVariable), info.sshPassword);
        }
    }

    // The process object belongs to no thread: without an event dispatcher
    // it installs no socket notifiers, so any thread may use it (under the
    // lock) and delete it. Its child's exit is noticed by the waits below.
    auto* process = new QProcess;
    process->moveToThread(nullptr);
    process->setProcessEnvironment(env);

    QMutexLocker lock(&m_mutex);
    m_process = process;
    const quint64 generation = ++m_generation;
    process->start(QStringLiteral("ssh"), args, QIODevice::ReadWrite);
    if (!process->waitForStarted(kStartTimeoutMs)) {
        discardProcessLocked();
        m_error = QStringLiteral("Failed to launch SSH client.");
        return Outcome::Failed;
    }
    lock.unlock();

    // True while the process is still ours and running; sets the failure
    // text when ssh has exited.
    enum class Check { Running, Gone, Exited };
    auto check = [&]() {
        QMutexLocker guard(&m_mutex);
        if (m_generation != generation || m_process != process)
            return Check::Gone;
        // Without an event loop the child's exit and its standard error are
        // only seen through a wait.
        process->waitForFinished(0);
        if (process->state() != QProcess::NotRunning)
            return Check::Running;
        m_error = QStringLiteral("SSH Connection failed: ")
                  + QString::fromUtf8(process->readAllStandardError());
        discardProcessLocked();
        return Check::Exited;
    };

    for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
        if (cancelled.load(std::memory_order_acquire)) {
            stop();
            return Outcome::Stopped;
        }
        switch (check()) {
        case Check::Gone:
            return Outcome::Stopped;
        case Check::Exited:
            return Outcome::Failed;
        case Check::Running:
            break;
        }
        if (forwardAccepts(port)) {
            // ssh exits when it cannot bind the forward: then whatever
            // answered is not our tunnel.
            switch (check()) {
            case Check::Gone:
                return Outcome::Stopped;
            case Check::Exited:
                return Outcome::Failed;
            case Check::Running:
                return Outcome::Up;
            }
        }
        QThread::msleep(kProbeSleepMs);
    }

    stop();
    if (cancelled.load(std::memory_order_acquire))
        return Outcome::Stopped;
    m_error = QStringLiteral("SSH Tunnel timeout. Check SSH logs.");
    return Outcome::Failed;
}
