#include "sshtunnel.h"

#include "askpassserver.h"
#include "childprocesslauncher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kProbeAttempts = 200;
constexpr int kProbeSleepMs = 50;
constexpr int kReapTimeoutMs = 5000;
// sockaddr_un holds about 108 bytes on Linux, 104 elsewhere.
constexpr int kMaxSocketPathBytes = 100;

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

// A new folder that only this user may enter, for the forward's socket;
// empty when none could be made. The temporary folder is used unless its
// path is too long for a socket or holds the ":" that ssh's -L splits at.
QString makeSocketFolder()
{
    QStringList bases{QDir::tempPath()};
    if (bases.first() != QLatin1String("/tmp"))
        bases << QStringLiteral("/tmp");
    for (const QString& base : std::as_const(bases)) {
        QByteArray pattern = QFile::encodeName(base + QStringLiteral("/pelvor-ssh-XXXXXX"));
        if (pattern.size() + 8 > kMaxSocketPathBytes || pattern.contains(':'))
            continue;
        // mkdtemp makes the folder with mode 0700.
        if (::mkdtemp(pattern.data()))
            return QFile::decodeName(pattern);
    }
    return QString();
}

// True when something accepts connections on the Unix socket at `path`.
bool socketAccepts(const QByteArray& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return accepted;
}

// ssh's standard error as the user should read it: without the notice that
// a new host key was remembered, which comes first and says nothing about
// why the login failed.
QString sshErrorText(const QByteArray& standardError)
{
    QStringList kept;
    const QStringList lines = QString::fromUtf8(standardError).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed(); // ssh ends its lines with "\r\n"
        if (trimmed.isEmpty()
            || (trimmed.startsWith(QLatin1String("Warning: Permanently added "))
                && trimmed.endsWith(QLatin1String("to the list of known hosts."))))
            continue;
        kept << trimmed;
    }
    return kept.join(QLatin1Char('\n'));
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

bool SshTunnel::isRunning()
{
    QMutexLocker lock(&m_mutex);
    if (!m_process || m_socketPath.isEmpty())
        return false;
    // Without an event loop the child's exit is only seen through a wait.
    m_process->waitForFinished(0);
    return m_process->state() != QProcess::NotRunning;
}

QString SshTunnel::socketPath()
{
    QMutexLocker lock(&m_mutex);
    return m_socketPath;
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

QStringList SshTunnel::arguments(const ConnectionInfo& info, const QString& socketPath,
                                 const QString& knownHostsFile, QString* error)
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
         << QStringLiteral("%1:%2:%3").arg(socketPath, target).arg(info.port)
         << QStringLiteral("-p") << QString::number(info.sshPort)
         << QStringLiteral("-o") << QStringLiteral("StrictHostKeyChecking=accept-new")
         << QStringLiteral("-o") << QStringLiteral("UserKnownHostsFile=") + fileOptionValue(knownHostsFile)
         << QStringLiteral("-o") << QStringLiteral("ExitOnForwardFailure=yes")
         << QStringLiteral("-o") << QStringLiteral("NumberOfPasswordPrompts=1");
    if (!info.sshKeyPath.isEmpty()) {
        // As an option, not "-i": ssh checks a "-i" path before it expands
        // its %-tokens, so no escape could keep a "%" in it.
        args << QStringLiteral("-o") << QStringLiteral("IdentityFile=") + fileOptionValue(info.sshKeyPath)
             << QStringLiteral("-o") << QStringLiteral("IdentitiesOnly=yes");
    }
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
    if (process) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            if (!process->waitForFinished(kReapTimeoutMs))
                qWarning() << "[SshTunnel] ssh did not exit after kill";
        }
        delete process;
    }
    if (!m_socketFolder.isEmpty())
        QDir(m_socketFolder).removeRecursively();
    m_socketFolder.clear();
    m_socketPath.clear();
}

SshTunnel::Outcome SshTunnel::start(const ConnectionInfo& info, const std::atomic<bool>& cancelled)
{
    stop();

    const QString knownHosts = knownHostsFile();
    QDir().mkpath(QFileInfo(knownHosts).absolutePath());
    const QString folder = makeSocketFolder();
    if (folder.isEmpty()) {
        m_error = QStringLiteral("Cannot create a private folder for the SSH tunnel's socket.");
        return Outcome::Failed;
    }
    const QString socket = folder + QStringLiteral("/s.sock");
    const QStringList args = arguments(info, socket, knownHosts, &m_error);
    if (args.isEmpty()) {
        QDir(folder).removeRecursively();
        return Outcome::Failed;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lives until this start ends: the password is handed out at most once,
    // while ssh logs in, and wiped from memory when this goes.
    AskPassServer askPass;
    if (usesPassword(info)) {
        const QString helper = askPassProgram();
        if (helper.isEmpty()) {
            qWarning() << "[SshTunnel] pelvor-askpass not found; ssh runs without a password helper";
        } else if (!askPass.listen(folder, helper, info.sshPassword)) {
            qWarning() << "[SshTunnel] cannot make the password helper's socket; ssh runs without a password helper";
        } else {
            env.insert(QStringLiteral("SSH_ASKPASS"), QDir::toNativeSeparators(helper));
            env.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
            env.insert(QStringLiteral("DISPLAY"), QStringLiteral("dummy:0"));
            env.insert(QString::fromLatin1(AskPassServer::SocketVariable), askPass.socketPath());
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
    m_socketFolder = folder;
    m_socketPath = socket;
    const quint64 generation = ++m_generation;
    if (!ChildProcessLauncher::start(process, QStringLiteral("ssh"), args, kStartTimeoutMs)) {
        discardProcessLocked();
        m_error = QStringLiteral("Failed to launch SSH client.");
        return Outcome::Failed;
    }
    askPass.setAskingParent(process->processId());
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
        m_error = QStringLiteral("SSH Connection failed: ") + sshErrorText(process->readAllStandardError());
        discardProcessLocked();
        return Check::Exited;
    };

    const QByteArray socketBytes = QFile::encodeName(socket);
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
        // ssh makes the socket only after it has logged in, in a folder no
        // one else may enter: whatever accepts on it is our forward.
        if (socketAccepts(socketBytes)) {
            switch (check()) {
            case Check::Gone:
                return Outcome::Stopped;
            case Check::Exited:
                return Outcome::Failed;
            case Check::Running:
                return Outcome::Up;
            }
        }
        // Sleeps, unless the helper asks for the password meanwhile.
        askPass.serve(kProbeSleepMs);
    }

    stop();
    if (cancelled.load(std::memory_order_acquire))
        return Outcome::Stopped;
    m_error = QStringLiteral("SSH Tunnel timeout. Check SSH logs.");
    return Outcome::Failed;
}
