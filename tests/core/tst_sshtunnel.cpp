/*
 * Checks SshTunnel against the system ssh client, a local sshd and the test database. Each test
 * builds a ConnectionInfo and then either calls SshTunnel::arguments or calls start with a cancel
 * flag. It then checks the Outcome, errorString, processId and socketPath, and looks at the ssh
 * process itself through /proc. initTestCase points TMPDIR at a private folder so that secret
 * scans see only this run's files. init turns Qt's cross-thread warnings into failures, and
 * cleanup deletes the known-hosts file so each test meets the server as new. The helpers in the
 * anonymous namespaces read ssh's resolved config, /proc files, socket and file modes, and write
 * test scripts.
 */
#include "testmain.h"

#include "core/sshtunnel.h"
#include "testserver.h"
#include "testssh.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The tunnel against the real sshd of the test script, forwarding to the real
// test database server.
class TestSshTunnel : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every test: sets TMPDIR for this process and for ssh, which inherits it.
    void initTestCase();
    void init();
    void cleanup();

    void commandLineAsSshReadsIt_data();
    void commandLineAsSshReadsIt();
    void optionLikeHostOrUserRefused_data();
    void optionLikeHostOrUserRefused();
    void forwardsToDatabase_data();
    void forwardsToDatabase();
    void proxyCommandGetsNoSecret();
    void refusedLoginFailsFast_data();
    void refusedLoginFailsFast();
    void sshMissingFromPath();
    void changedHostKeyRefused();
    void cancelWhileLoggingIn_data();
    void cancelWhileLoggingIn();
    void stopEndsRunningTunnel_data();
    void stopEndsRunningTunnel();
    void tunnelOutlivesStartingThread();
    void silentServerTimesOut();

private:
    // The folders whose files are scanned for the SSH password.
    QStringList secretRoots() const;

    // Owns the private temporary folder for the whole run, so it outlives every test that writes
    // into it.
    std::unique_ptr<QTemporaryDir> m_tmp;
};

namespace {

// Runs `ssh -G` with the tunnel's command line: ssh prints the
// configuration it would use, as key/value lines, without connecting.
QMultiMap<QString, QString> resolvedConfig(const QStringList& args)
{
    // Empty result on failure, which callers catch with QVERIFY(!config.isEmpty()).
    QProcess ssh;
    ssh.start(QStringLiteral("ssh"), QStringList{QStringLiteral("-G")} + args);
    QMultiMap<QString, QString> config;
    // A run longer than 10 s or a nonzero exit status counts as failure; stderr is logged to show
    // why.
    if (!ssh.waitForFinished(10000) || ssh.exitCode() != 0) {
        qWarning() << "ssh -G failed:" << ssh.readAllStandardError();
        return config;
    }
    // Splitting on '\n' leaves a trailing empty piece, which the blank > 0 test skips, along with
    // any line without a blank.
    const QStringList lines = QString::fromUtf8(ssh.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // The key is the text before the first blank and the value is everything after it.
        // "localforward /d/s.sock [db.internal]:3306" gives key "localforward" and value
        // "/d/s.sock [db.internal]:3306". A multimap keeps repeated keys such as identityfile.
        const int blank = line.indexOf(QLatin1Char(' '));
        if (blank > 0)
            config.insert(line.left(blank), line.mid(blank + 1));
    }
    return config;
}

// Reads /proc/<pid>/<name> whole: pid 1234 and "environ" give "/proc/1234/environ". If the file
// cannot be opened, for example because the process is gone, the result is an empty array.
QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A TCP listener that accepts and never says a word: ssh waits for its
// banner forever.
struct SilentServer
{
    QTcpServer server;
    // Port 0 lets the system pick a free port; profile() reads the chosen one back through
    // serverPort().
    SilentServer() { server.listen(QHostAddress::LocalHost, 0); }
    // A password login aimed at the silent listener, so ssh connects and then waits for the
    // banner.
    ConnectionInfo profile() const
    {
        ConnectionInfo info;
        info.host = QStringLiteral("127.0.0.1");
        info.sshAuthMethod = QStringLiteral("Password");
        info.sshUser = QStringLiteral("alice");
        info.sshPassword = QStringLiteral("secret");
        info.sshHost = QStringLiteral("127.0.0.1");
        info.sshPort = server.serverPort();
        return info;
    }
};

// True only if a stream connect to the Unix socket at path succeeds; a refused or absent socket
// gives false.
bool socketAccepts(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An empty path, or one that fills sun_path completely, is rejected. A shorter path leaves the
    // zero-filled tail as the terminating NUL.
    if (bytes.isEmpty() || size_t(bytes.size()) >= sizeof(address.sun_path))
        return false;
    memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return accepted;
}

// Keeps the permission, setuid, setgid and sticky bits (07777) and drops the file-type bits, so
// 0700 means the owner alone may read, write and enter. If stat fails the result is 0.
unsigned modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return unsigned(st.st_mode & 07777);
}

// The process's command line, one argument a list entry.
QList<QByteArray> commandLine(qint64 pid)
{
    // cmdline holds NUL-separated arguments ending in a NUL: "ssh\0-L\0x\0" splits to "ssh", "-L",
    // "x", "", and the last empty entry is removed.
    QList<QByteArray> args = procFile(pid, "cmdline").split('\0');
    if (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    return args;
}

// The test script hands the tests the SSH password in their own
// environment, which ssh inherits like any other variable: taken out while
// a test looks for the password in the environment of ssh and its children.
auto hideTestPassword()
{
    // static so that the lambda, which captures only value, can still name the variable.
    static const char name[] = "PELVOR_TEST_SSH_PASSWORD";
    const QByteArray value = qgetenv(name);
    qunsetenv(name);
    // The caller must hold the returned guard in a named variable. The variable comes back only
    // when that guard goes out of scope, at the end of the test.
    return qScopeGuard([value] { qputenv(name, value); });
}

} // namespace

void TestSshTunnel::initTestCase()
{
    // A temporary folder of this process's own, so the secret scan reads
    // only what this test (and the code under test) wrote.
    m_tmp = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pelvor-ssh-tmp-XXXXXX"));
    QVERIFY(m_tmp->isValid());
    // Qt's QDir::tempPath follows TMPDIR, and the QCOMPARE below confirms it now gives the private
    // folder.
    qputenv("TMPDIR", QFile::encodeName(m_tmp->path()));
    QCOMPARE(QDir::tempPath(), m_tmp->path());
}

void TestSshTunnel::init()
{
    // The ssh process is started, waited for and killed on different
    // threads: Qt's complaints about objects used across threads are faults.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QSocketNotifier|QObject|QProcess|QThread")));
}

void TestSshTunnel::cleanup()
{
    // Removes the application's known-hosts file after every test, so the next one starts with the
    // server unknown.
    QFile::remove(SshTunnel::knownHostsFile());
}

QStringList TestSshTunnel::secretRoots() const
{
    // The three roots are the private temporary folder, the home folder and the application's data
    // folder.
    return {QDir::tempPath(), qEnvironmentVariable("HOME"),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)};
}

void TestSshTunnel::commandLineAsSshReadsIt_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("sshUser");
    QTest::addColumn<QString>("keyName");     // created under the test's folder; empty for none
    QTest::addColumn<QString>("knownHostsName");
    QTest::addColumn<QString>("forwardTarget");

    QTest::newRow("plain") << "db.internal" << "alice" << "" << "known_hosts" << "[db.internal]:3306";
    // A host of "localhost" in any letter case is expected to be forwarded to 127.0.0.1.
    QTest::newRow("localhost in capitals") << "LocalHost" << "alice" << "" << "known_hosts" << "[127.0.0.1]:3306";
    // An IPv6 target appears in brackets in the forward, as "[::1]:3306".
    QTest::newRow("IPv6 target") << "::1" << "alice" << "" << "known_hosts" << "[::1]:3306";
    QTest::newRow("key path and user with blanks")
        << "db.internal" << "bob smith" << "my keys/id test" << "known_hosts" << "[db.internal]:3306";
    // The known-hosts path carries a blank, '%', '"' and '\', and ssh -G must report it back
    // unchanged.
    QTest::newRow("known-hosts path with blank, percent, quote, backslash")
        << "db.internal" << "alice" << "" << "app data/100%/q\"x\\y/known_hosts" << "[db.internal]:3306";
}

// Runs the built command line through ssh -G, so the options are checked as ssh itself parses
// them, not as strings.
void TestSshTunnel::commandLineAsSshReadsIt()
{
    QFETCH(QString, host);
    QFETCH(QString, sshUser);
    QFETCH(QString, keyName);
    QFETCH(QString, knownHostsName);
    QFETCH(QString, forwardTarget);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ConnectionInfo info;
    info.host = host;
    info.port = 3306;
    info.sshHost = QStringLiteral("gateway.example");
    info.sshPort = 2222;
    info.sshUser = sshUser;
    info.sshAuthMethod = QStringLiteral("Public Key");
    if (!keyName.isEmpty()) {
        info.sshKeyPath = dir.filePath(keyName);
        // mkpath is needed because a key name such as "my keys/id test" includes a subfolder.
        QVERIFY(QDir().mkpath(QFileInfo(info.sshKeyPath).absolutePath()));
        QFile key(info.sshKeyPath);
        // Creates an empty file at the key path; it is closed when key leaves scope.
        QVERIFY(key.open(QIODevice::WriteOnly));
    }
    const QString knownHosts = dir.filePath(knownHostsName);

    const QString socket = dir.filePath(QStringLiteral("s.sock"));
    // SSH host gateway.example on port 2222, forwarding from the socket to the database at
    // host:3306.
    const QStringList args = SshTunnel::arguments(info, socket, knownHosts);
    QVERIFY(!args.isEmpty());
    // The command line ends with "--" and the host, so ssh cannot read the host as an option.
    QCOMPARE(args.mid(args.size() - 2), (QStringList{QStringLiteral("--"), QStringLiteral("gateway.example")}));

    const QMultiMap<QString, QString> config = resolvedConfig(args);
    QVERIFY(!config.isEmpty());
    QCOMPARE(config.value(QStringLiteral("hostname")), QStringLiteral("gateway.example"));
    QCOMPARE(config.value(QStringLiteral("port")), QStringLiteral("2222"));
    QCOMPARE(config.value(QStringLiteral("user")), sshUser);
    // There must be exactly one LocalForward, from the socket to the expected target.
    QCOMPARE(config.values(QStringLiteral("localforward")), QStringList{socket + QLatin1Char(' ') + forwardTarget});
    QCOMPARE(config.values(QStringLiteral("userknownhostsfile")), QStringList{knownHosts});
    QCOMPARE(config.value(QStringLiteral("stricthostkeychecking")), QStringLiteral("accept-new"));
    QCOMPARE(config.value(QStringLiteral("exitonforwardfailure")), QStringLiteral("yes"));
    QCOMPARE(config.value(QStringLiteral("numberofpasswordprompts")), QStringLiteral("1"));
    QCOMPARE(config.value(QStringLiteral("compression")), QStringLiteral("yes"));
    QCOMPARE(config.value(QStringLiteral("ciphers")), QStringLiteral("aes128-gcm@openssh.com,aes128-ctr"));
    // Without a key file, IdentitiesOnly stays "no". With one, it is "yes" and the key path must
    // be among the identity files. A containment test is used because the resolved list may hold
    // other entries, and the whole list is printed on failure.
    if (keyName.isEmpty()) {
        QCOMPARE(config.value(QStringLiteral("identitiesonly")), QStringLiteral("no"));
    } else {
        QCOMPARE(config.value(QStringLiteral("identitiesonly")), QStringLiteral("yes"));
        QVERIFY2(config.values(QStringLiteral("identityfile")).contains(info.sshKeyPath),
                 qPrintable(config.values(QStringLiteral("identityfile")).join(QLatin1Char('|'))));
    }
}

void TestSshTunnel::optionLikeHostOrUserRefused_data()
{
    QTest::addColumn<QString>("sshHost");
    QTest::addColumn<QString>("sshUser");
    QTest::addColumn<QString>("named");

    // Each row puts a value starting with '-' into one field, so ssh could take it as an option;
    // named is the field name the error must mention.
    QTest::newRow("host") << "-oProxyCommand=touch /tmp/pelvor-pwned" << "alice" << "SSH host";
    QTest::newRow("user") << "gateway.example" << "-oProxyCommand=touch /tmp/pelvor-pwned" << "SSH user";
}

void TestSshTunnel::optionLikeHostOrUserRefused()
{
    QFETCH(QString, sshHost);
    QFETCH(QString, sshUser);
    QFETCH(QString, named);

    ConnectionInfo info;
    info.host = QStringLiteral("db.internal");
    info.sshHost = sshHost;
    info.sshUser = sshUser;
    info.sshAuthMethod = QStringLiteral("Password");
    info.sshPassword = QStringLiteral("secret");

    QString error;
    // With an error pointer, arguments returns an empty list and explains why in error.
    QVERIFY(SshTunnel::arguments(info, QStringLiteral("/nonexistent/s.sock"), QStringLiteral("/nonexistent/known_hosts"),
                                 &error)
                .isEmpty());
    QVERIFY2(error.contains(named) && error.contains(QLatin1String("cannot begin with \"-\"")), qPrintable(error));

    // start must refuse the same profile with the same message and never start a process, so
    // processId stays 0.
    SshTunnel tunnel;
    std::atomic<bool> cancelled{false};
    QCOMPARE(tunnel.start(info, cancelled), SshTunnel::Outcome::Failed);
    QCOMPARE(tunnel.errorString(), error);
    QCOMPARE(tunnel.processId(), qint64(0));
}

void TestSshTunnel::forwardsToDatabase_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("keyName"); // a copy of the accepted key under this name; empty: the key as it is
    QTest::addColumn<QString>("passphrase"); // the copy is locked with it; empty: as it is
    QTest::addColumn<bool>("helperExpected");

    // helperExpected is true exactly for the methods that include a password, since only those
    // hand ssh a password helper.
    QTest::newRow("password") << "Password" << "" << "" << true;
    QTest::newRow("public key") << "Public Key" << "" << "" << false;
    QTest::newRow("password and public key") << "Password and Public Key" << "" << "" << true;
    // ssh asks for the key's passphrase first, which the profile does not
    // give: the password is handed out once, so it must be kept for the
    // login.
    QTest::newRow("password and a key locked with a passphrase")
        << "Password and Public Key" << "locked key" << "not the password" << true;
    // ssh expands %-tokens in key paths: %h would become the host name.
    QTest::newRow("public key, % and blanks in its path") << "Public Key" << "100% my key%h" << "" << false;
}

// Brings up a real tunnel, then checks the socket folder, a query through it, the known-hosts
// file, and where the password does or does not appear.
void TestSshTunnel::forwardsToDatabase()
{
    PELVOR_REQUIRE_SSH();
    QFETCH(QString, method);
    QFETCH(QString, keyName);
    QFETCH(QString, passphrase);
    QFETCH(bool, helperExpected);
    const PelvorTest::SshSettings ssh = PelvorTest::sshSettings();

    ConnectionInfo info = PelvorTest::sshConnectionInfo(method);
    QTemporaryDir keys;
    // The copy is owner-only (0600), since ssh does not use private keys that others can read.
    if (!keyName.isEmpty()) {
        info.sshKeyPath = keys.filePath(keyName);
        QVERIFY(QFile::copy(ssh.keyPath, info.sshKeyPath));
        QVERIFY(QFile::setPermissions(info.sshKeyPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    // ssh-keygen -p changes the key's passphrase from empty (-P "") to the new one (-N); -q
    // silences its output.
    if (!passphrase.isEmpty()) {
        QProcess keygen;
        keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-P"),
                                                    QString(), QStringLiteral("-N"), passphrase,
                                                    QStringLiteral("-f"), info.sshKeyPath});
        QVERIFY(keygen.waitForFinished(10000));
        QVERIFY2(keygen.exitCode() == 0, keygen.readAllStandardError().constData());
    }

    // Without this, the test's own password variable would appear in ssh's environment and spoil
    // the environ checks.
    const auto hidden = hideTestPassword();
    SshTunnel tunnel;
    std::atomic<bool> cancelled{false};
    // start blocks until the forward is up or the attempt ends.
    QCOMPARE(tunnel.start(info, cancelled), SshTunnel::Outcome::Up);
    const QString socket = tunnel.socketPath();
    QVERIFY(!socket.isEmpty());

    // The forward is a socket in a folder no other user may enter.
    const QString folder = QFileInfo(socket).absolutePath();
    // Both the mode and the owner are checked, so that only this user can reach the socket.
    QCOMPARE(modeOf(folder), 0700u);
    QCOMPARE(QFileInfo(folder).ownerId(), uint(::getuid()));

    // Talks to the database through the forwarded socket, with an empty password argument.
    PelvorTest::AdminConnection through(PelvorTest::AdminConnection::UnixSocket{socket}, QString());
    QVERIFY2(through.isOpen(), qPrintable(through.error()));
    QCOMPARE(through.scalar(QStringLiteral("SELECT 1")), QByteArray("1"));

    // The host was unknown and is now remembered in the application's own file.
    QFile knownHosts(SshTunnel::knownHostsFile());
    QVERIFY(knownHosts.open(QIODevice::ReadOnly));
    // Compares the second blank-separated field of the server's key line, the key data, with the
    // saved file.
    QVERIFY(knownHosts.readAll().contains(ssh.hostKey.section(QLatin1Char(' '), 1, 1).toLatin1()));

    // The password is in no environment: only the helper is named there,
    // and only when the method uses a password.
    const qint64 pid = tunnel.processId();
    QVERIFY(pid > 0);

    // ssh's command line, which every local user can read, forwards from
    // that socket and names no local port.
    const QList<QByteArray> args = commandLine(pid);
    const qsizetype forward = args.indexOf("-L");
    QVERIFY(forward >= 0 && forward + 1 < args.size());
    QVERIFY2(args.at(forward + 1).startsWith(QFile::encodeName(socket) + ':'), args.at(forward + 1).constData());
    QCOMPARE(args.count("-L"), 1);
    QVERIFY(!args.contains("-D") && !args.contains("-R"));

    const QByteArray password = ssh.password.toUtf8();
    // Checks the password is absent from the command line, the environment and the files under the
    // secret roots, both during the tunnel and after it stops.
    QVERIFY(!procFile(pid, "cmdline").contains(password));
    const QByteArray environ = procFile(pid, "environ");
    QVERIFY(!environ.isEmpty());
    QVERIFY(!environ.contains(password));
    // SSH_ASKPASS_REQUIRE=force marks the environment of a run where a helper answers ssh's
    // password prompt.
    QCOMPARE(environ.contains("SSH_ASKPASS_REQUIRE=force"), helperExpected);
    QCOMPARE(PelvorTest::filesContaining(password, secretRoots()), QStringList());
    QCOMPARE(PelvorTest::filesContaining(password, {QStringLiteral("/tmp")}, false), QStringList());

    // stop must end the process, remove the socket folder, clear socketPath and leave no file
    // holding the password.
    tunnel.stop();
    QVERIFY(PelvorTest::processGone(pid));
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(tunnel.socketPath(), QString());
    QCOMPARE(PelvorTest::filesContaining(password, secretRoots()), QStringList());
}

namespace {

// Returns false at the first step that fails. Text that is only partly written counts as failure,
// and the file ends up owner-only and executable (0700).
bool writeScript(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size()
           && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

// ssh passes its environment on to what it starts, such as a ProxyCommand
// from the user's ssh configuration. This one writes down its environment,
// tries to take the password from wherever its environment says the helper
// asks, and then carries the connection through the test sshd (ssh -W).
void TestSshTunnel::proxyCommandGetsNoSecret()
{
    PELVOR_REQUIRE_SSH();
    const PelvorTest::SshSettings ssh = PelvorTest::sshSettings();
    const QByteArray password = ssh.password.toUtf8();
    const QString realSsh = QStandardPaths::findExecutable(QStringLiteral("ssh"));
    QVERIFY(!realSsh.isEmpty());

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString seenEnvironment = work.filePath(QStringLiteral("proxy.env"));
    const QString taken = work.filePath(QStringLiteral("proxy.took"));
    // take.py writes "asked:" followed by every byte it reads from the socket named in
    // PELVOR_SSH_ASKPASS_SOCKET. If there is no such variable, no connection or a timeout after 5
    // s, it adds nothing after "asked:".
    QVERIFY(writeScript(work.filePath(QStringLiteral("take.py")), QStringLiteral(R"(import os, socket, sys
got = b""
path = os.environ.get("PELVOR_SSH_ASKPASS_SOCKET")
if path:
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(5)
    try:
        s.connect(path)
        while True:
            part = s.recv(4096)
            if not part:
                break
            got += part
    except OSError:
        pass
open(sys.argv[1], "wb").write(b"asked:" + got)
)")));
    // proxy.sh records its environment, runs take.py, and then carries the connection with the
    // real ssh as a -W hop to $1:$2. It logs in with the test key, ignores host keys and never
    // prompts.
    QVERIFY(writeScript(work.filePath(QStringLiteral("proxy.sh")),
                        QStringLiteral("#!/bin/sh\n"
                                       "env > '%1'\n"
                                       "/usr/bin/python3 '%2' '%3'\n"
                                       "exec '%4' -F /dev/null -i '%5' -o IdentitiesOnly=yes -o BatchMode=yes "
                                       "-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                                       "-p \"$2\" -l '%6' -W \"$1:$2\" \"$1\"\n")
                            .arg(seenEnvironment, work.filePath(QStringLiteral("take.py")), taken, realSsh,
                                 ssh.keyPath, ssh.user)));
    // The tunnel runs "ssh" from the PATH: this one adds the ProxyCommand,
    // as a line in ~/.ssh/config would.
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("bin"))));
    // A wrapper named ssh that adds the ProxyCommand and passes every argument through unchanged.
    QVERIFY(writeScript(work.filePath(QStringLiteral("bin/ssh")),
                        QStringLiteral("#!/bin/sh\nexec '%1' -o 'ProxyCommand=%2 %h %p' \"$@\"\n")
                            .arg(realSsh, work.filePath(QStringLiteral("proxy.sh")))));
    const QByteArray path = qgetenv("PATH");
    // The wrapper's folder goes first in PATH, and the guard restores the old PATH when the test
    // ends.
    qputenv("PATH", QFile::encodeName(work.filePath(QStringLiteral("bin"))) + ':' + path);
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

    const ConnectionInfo info = PelvorTest::sshConnectionInfo(QStringLiteral("Password"));
    const auto hidden = hideTestPassword();
    SshTunnel tunnel;
    std::atomic<bool> cancelled{false};
    QCOMPARE(tunnel.start(info, cancelled), SshTunnel::Outcome::Up);
    PelvorTest::AdminConnection through(PelvorTest::AdminConnection::UnixSocket{tunnel.socketPath()}, QString());
    QVERIFY2(through.isOpen(), qPrintable(through.error()));
    QCOMPARE(through.scalar(QStringLiteral("SELECT 1")), QByteArray("1"));

    // The ProxyCommand ran with ssh's environment, and found no password
    // in it, nor where it asked.
    QFile environment(seenEnvironment);
    QVERIFY(environment.open(QIODevice::ReadOnly));
    const QByteArray proxyEnvironment = environment.readAll();
    // The helper variable shows the ProxyCommand inherited ssh's environment; the password must
    // still be absent from it.
    QVERIFY(proxyEnvironment.contains("SSH_ASKPASS_REQUIRE=force"));
    QVERIFY(!proxyEnvironment.contains(password));
    QFile took(taken);
    QVERIFY(took.open(QIODevice::ReadOnly));
    // Exactly "asked:" means take.py got zero bytes from wherever the environment pointed.
    QCOMPARE(took.readAll(), QByteArray("asked:"));
    QVERIFY(!procFile(tunnel.processId(), "environ").contains(password));
}

void TestSshTunnel::refusedLoginFailsFast_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("otherKey");

    // Each row gives one wrong credential: a wrong password, or a key the server does not accept.
    QTest::newRow("wrong password") << "Password" << false;
    QTest::newRow("key the server does not know") << "Public Key" << true;
}

void TestSshTunnel::refusedLoginFailsFast()
{
    PELVOR_REQUIRE_SSH();
    QFETCH(QString, method);
    QFETCH(bool, otherKey);

    ConnectionInfo info = PelvorTest::sshConnectionInfo(method);
    if (otherKey)
        info.sshKeyPath = PelvorTest::sshSettings().otherKeyPath;
    else
        info.sshPassword = QStringLiteral("not-the-password");

    SshTunnel tunnel;
    std::atomic<bool> cancelled{false};
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(tunnel.start(info, cancelled), SshTunnel::Outcome::Failed);
    // A refused login must be reported in under 5 s, with ssh's "Permission denied" after the
    // prefix.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(tunnel.errorString().startsWith(QLatin1String("SSH Connection failed: ")), qPrintable(tunnel.errorString()));
    QVERIFY2(tunnel.errorString().contains(QLatin1String("Permission denied")), qPrintable(tunnel.errorString()));
    // The server was new to the known-hosts file: ssh's notice that it
    // remembered it is no part of why the login failed.
    QVERIFY2(!tunnel.errorString().contains(QLatin1String("Permanently added")), qPrintable(tunnel.errorString()));
    // The failed ssh process is no longer recorded.
    QCOMPARE(tunnel.processId(), qint64(0));
}

void TestSshTunnel::sshMissingFromPath()
{
    QTemporaryDir emptyBin;
    QVERIFY(emptyBin.isValid());
    const QByteArray path = qgetenv("PATH");
    // PATH names only an empty folder, so no ssh can be found and launching fails at once.
    qputenv("PATH", QFile::encodeName(emptyBin.path()));
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

    ConnectionInfo info;
    info.host = QStringLiteral("127.0.0.1");
    info.sshHost = QStringLiteral("127.0.0.1");
    info.sshUser = QStringLiteral("alice");
    info.sshAuthMethod = QStringLiteral("Password");
    info.sshPassword = QStringLiteral("secret");

    SshTunnel tunnel;
    std::atomic<bool> cancelled{false};
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(tunnel.start(info, cancelled), SshTunnel::Outcome::Failed);
    // The launch failure has its own message and comes back in under 5 s.
    QCOMPARE(tunnel.errorString(), QStringLiteral("Failed to launch SSH client."));
    QVERIFY(timer.elapsed() < 5000);
}

void TestSshTunnel::changedHostKeyRefused()
{
    PELVOR_REQUIRE_SSH();
    const PelvorTest::SshSettings ssh = PelvorTest::sshSettings();

    // The application remembers another key for this server.
    QVERIFY(QDir().mkpath(QFileInfo(SshTunnel::knownHostsFile()).absolutePath()));
    QFile knownHosts(SshTunnel::knownHostsFile());
    QVERIFY(knownHosts.open(QIODevice::WriteOnly));
    knownHosts.write(QStringLiteral("[%1]:%2 %3\n").arg(ssh.host).arg(ssh.port).arg(ssh.otherHostKey).toUtf8());
    knownHosts.close();

    SshTunnel tunnel;
    std::atomic<bool> cancelled{false};
    // The stored key differs from the one the server presents, so accept-new does not apply and
    // ssh refuses.
    QCOMPARE(tunnel.start(PelvorTest::sshConnectionInfo(QStringLiteral("Password")), cancelled),
             SshTunnel::Outcome::Failed);
    QVERIFY2(tunnel.errorString().startsWith(QLatin1String("SSH Connection failed: ")), qPrintable(tunnel.errorString()));
    QVERIFY2(tunnel.errorString().contains(QLatin1String("Host key verification failed")),
             qPrintable(tunnel.errorString()));
}

void TestSshTunnel::cancelWhileLoggingIn_data()
{
    QTest::addColumn<bool>("byFlag");

    QTest::newRow("cancel flag") << true;
    QTest::newRow("stop from another thread") << false;
}

// ssh hangs waiting for the silent server's banner, and the test ends that wait either with the
// cancel flag or with stop() from this thread.
void TestSshTunnel::cancelWhileLoggingIn()
{
    QFETCH(bool, byFlag);
    SilentServer silent;
    QVERIFY(silent.server.isListening());

    SshTunnel tunnel;
    std::atomic<bool> cancelled{false};
    QFuture<SshTunnel::Outcome> outcome =
        QtConcurrent::run([&tunnel, &cancelled, info = silent.profile()] { return tunnel.start(info, cancelled); });
    // However the test ends, the worker is done before the tunnel goes.
    const auto finish = qScopeGuard([&] {
        cancelled.store(true, std::memory_order_release);
        outcome.waitForFinished();
    });
    // Waits until ssh has been started, then 300 ms more, and checks start is still pending.
    QTRY_VERIFY(tunnel.processId() > 0);
    const qint64 pid = tunnel.processId();
    QTest::qWait(300);
    QVERIFY(!outcome.isFinished());

    QElapsedTimer timer;
    timer.start();
    if (byFlag)
        cancelled.store(true, std::memory_order_release);
    else
        tunnel.stop();
    // Either way, start returns Stopped within 2 s, with no error text, and the ssh process is
    // gone.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.isFinished(), 3000);
    QVERIFY(timer.elapsed() < 2000);
    QCOMPARE(outcome.result(), SshTunnel::Outcome::Stopped);
    QCOMPARE(tunnel.errorString(), QString());
    QVERIFY(PelvorTest::processGone(pid));
    QCOMPARE(tunnel.processId(), qint64(0));
}

void TestSshTunnel::stopEndsRunningTunnel_data()
{
    QTest::addColumn<bool>("startOnPool");
    QTest::addColumn<bool>("destroy");

    // The rows cover stop on a thread other than the one that called start, and destruction
    // instead of stop.
    QTest::newRow("started on a worker, stopped on this thread") << true << false;
    QTest::newRow("started on a worker, destroyed on this thread") << true << true;
    QTest::newRow("started on this thread, stopped on a worker") << false << false;
}

void TestSshTunnel::stopEndsRunningTunnel()
{
    PELVOR_REQUIRE_SSH();
    QFETCH(bool, startOnPool);
    QFETCH(bool, destroy);

    auto tunnel = std::make_unique<SshTunnel>();
    std::atomic<bool> cancelled{false};
    const ConnectionInfo info = PelvorTest::sshConnectionInfo(QStringLiteral("Public Key"));
    SshTunnel::Outcome outcome;
    // QtConcurrent::run(...).result() blocks until start returns on the pool thread.
    if (startOnPool)
        outcome = QtConcurrent::run([&] { return tunnel->start(info, cancelled); }).result();
    else
        outcome = tunnel->start(info, cancelled);
    QCOMPARE(outcome, SshTunnel::Outcome::Up);
    const qint64 pid = tunnel->processId();
    const QString socket = tunnel->socketPath();
    QVERIFY(pid > 0);
    // The forward's socket must accept connections while the tunnel is up.
    QVERIFY(socketAccepts(socket));

    // reset() destroys the tunnel, so the destructor alone must end ssh.
    if (destroy)
        tunnel.reset();
    else if (startOnPool)
        tunnel->stop();
    else
        QtConcurrent::run([&] { tunnel->stop(); }).waitForFinished();

    // After stop or destruction, the process is gone, the socket refuses connections and its
    // folder is removed.
    QVERIFY(PelvorTest::processGone(pid));
    QVERIFY(!socketAccepts(socket));
    QVERIFY(!QFileInfo::exists(QFileInfo(socket).absolutePath()));
    // When the tunnel still exists, its process id must be back to 0.
    if (tunnel)
        QCOMPARE(tunnel->processId(), qint64(0));
}

// ssh is told to end with its parent, which for the kernel is the thread
// that started it: a tunnel started on a pool thread must not die when that
// thread retires.
void TestSshTunnel::tunnelOutlivesStartingThread()
{
    PELVOR_REQUIRE_SSH();
    QThreadPool pool;
    // A pool thread with nothing to do retires after 50 ms.
    pool.setExpiryTimeout(50);
    SshTunnel tunnel;
    std::atomic<bool> cancelled{false};
    const ConnectionInfo info = PelvorTest::sshConnectionInfo(QStringLiteral("Public Key"));
    QCOMPARE(QtConcurrent::run(&pool, [&] { return tunnel.start(info, cancelled); }).result(),
             SshTunnel::Outcome::Up);
    const qint64 pid = tunnel.processId();
    // Waits until no pool thread is busy and the pool is done.
    QTRY_COMPARE(pool.activeThreadCount(), 0);
    pool.waitForDone();
    QTest::qWait(500); // well past the thread's expiry
    // ssh must still be running, recorded and forwarding after its starting thread has ended.
    QVERIFY(!PelvorTest::processGone(pid));
    QCOMPARE(tunnel.processId(), pid);
    QVERIFY(socketAccepts(tunnel.socketPath()));
}

// ssh connects but never gets a banner, so start gives up with its timeout message.
void TestSshTunnel::silentServerTimesOut()
{
    SilentServer silent;
    QVERIFY(silent.server.isListening());

    SshTunnel tunnel;
    std::atomic<bool> cancelled{false};
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(tunnel.start(silent.profile(), cancelled), SshTunnel::Outcome::Failed);
    QCOMPARE(tunnel.errorString(), QStringLiteral("SSH Tunnel timeout. Check SSH logs."));
    // The time must be at least 4 s and under 20 s, and the value is printed on failure.
    QVERIFY2(timer.elapsed() >= 4000 && timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    // The timed-out ssh process is no longer recorded.
    QCOMPARE(tunnel.processId(), qint64(0));
}

PELVOR_TEST_MAIN(TestSshTunnel)
#include "tst_sshtunnel.moc"
