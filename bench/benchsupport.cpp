/*
 * Shared plumbing for the pelvor-bench commands. Command files register themselves into a
 * name-keyed table at static-initialisation time, and runCommand dispatches on the program's
 * second argument. The helpers read the server from PELVOR_TEST_DB_* and build a ConnectionInfo
 * from it, run SQL on a DatabaseBridge's program session, build or reuse the generated stream
 * table, and time child processes with fork/wait4. Those children are either the mariadb client or
 * this program's own commands. Results are printed through one shared stdout stream and one shared
 * stderr stream.
 */
#include "benchsupport.h"

#include "core/databasebridge.h"
#include "core/serversession.h"
#include "sqltext/sqlscript.h"
#include "transfer/sqldumptask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstdlib>
#include <vector>

namespace Bench {

namespace {

// A function-local static, so the map is already constructed when CommandRegistration objects in
// other source files run during static initialisation, whatever order those files are initialised
// in.
std::map<QString, Command>& registry()
{
    static std::map<QString, Command> table;
    return table;
}

} // namespace

CommandRegistration::CommandRegistration(const char* name, Command command)
{
    // A second registration under the same name replaces the first.
    registry()[QString::fromLatin1(name)] = std::move(command);
}

const std::map<QString, Command>& commands()
{
    return registry();
}

// The first argument is the program path, reduced to its file name for the usage text; the second
// is the command. The rest go to the command, so "pelvor-bench alter --rows 5" runs alter with
// ["--rows", "5"].
int runCommand(QStringList args)
{
    const QString program = args.isEmpty() ? QString() : QFileInfo(args.takeFirst()).fileName();
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    const auto& table = commands();
    const auto it = table.find(command);
    // A missing or unknown command prints the usage and returns 2. The commands are listed in the
    // map's sorted order.
    if (it == table.end()) {
        QTextStream& stream = err();
        stream << "usage: " << program << " <command> [options]\ncommands:";
        for (const auto& entry : table)
            stream << ' ' << entry.first;
        stream << "\nThe server is named by PELVOR_TEST_DB_HOST, _PORT, _USER and _PASSWORD." << Qt::endl;
        return 2;
    }
    return it->second(args);
}

QTextStream& out()
{
    // One stream shared by every caller; output appears when the stream is flushed, which Qt::endl
    // does.
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

bool readServer(Server& server)
{
    server.host = qEnvironmentVariable("PELVOR_TEST_DB_HOST");
    // An unset or non-numeric port reads as 0, which the check below rejects; the password may be
    // empty.
    server.port = qEnvironmentVariableIntValue("PELVOR_TEST_DB_PORT");
    server.user = qEnvironmentVariable("PELVOR_TEST_DB_USER");
    server.password = qEnvironmentVariable("PELVOR_TEST_DB_PASSWORD");
    const bool ok = !server.host.isEmpty() && server.port > 0 && !server.user.isEmpty();
    if (!ok)
        err() << "set PELVOR_TEST_DB_HOST, _PORT, _USER and _PASSWORD" << Qt::endl;
    return ok;
}

ConnectionInfo profileFor(const Server& server, const QString& database)
{
    ConnectionInfo info;
    info.displayName = QStringLiteral("bench");
    info.host = server.host;
    info.port = server.port;
    info.username = server.user;
    info.password = server.password;
    info.database = database;
    return info;
}

namespace {

// The median milliseconds of opening a task's session on a bridge
// connected with `profile` (opened off the GUI thread, as tasks do); -1 when
// none opened.
double taskSessionOpenMs(const ConnectionInfo& profile)
{
    // A separate bridge is used so that the caller's connection is not touched.
    DatabaseBridge bridge;
    if (!bridge.connectSync(profile)) {
        err() << "no connection for the session-open time: " << bridge.lastError() << Qt::endl;
        return -1;
    }
    // The opens run on a thread-pool thread and result() blocks for them. Seven are timed and the
    // median is taken after sorting (index 3). Each session is destroyed after its time is taken,
    // so the time does not include the close. The first failure returns -1.
    return QtConcurrent::run([&bridge]() -> double {
               QList<double> times;
               for (int i = 0; i < 7; ++i) {
                   QElapsedTimer clock;
                   clock.start();
                   QString error;
                   const std::unique_ptr<ServerSession> session = bridge.openTaskSession(&error);
                   const double ms = clock.nsecsElapsed() / 1e6;
                   if (!session) {
                       err() << "no task session: " << error << Qt::endl;
                       return -1;
                   }
                   times << ms;
               }
               return median(times);
           })
        .result();
}

} // namespace

void reportTaskSessionOpen(const Server& server)
{
    // A -1 from a failed measurement prints as "-1.0 ms".
    out() << "  task session opens in " << milliseconds(taskSessionOpenMs(profileFor(server))) << " (loopback)";
    const QString sshHost = qEnvironmentVariable("PELVOR_TEST_SSH_HOST");
    const int sshPort = qEnvironmentVariableIntValue("PELVOR_TEST_SSH_PORT");
    // The SSH run needs both a host and a positive port; the user and key come from the
    // environment without any check.
    if (!sshHost.isEmpty() && sshPort > 0) {
        ConnectionInfo tunnel = profileFor(server);
        tunnel.useSsh = true;
        tunnel.sshHost = sshHost;
        tunnel.sshPort = sshPort;
        tunnel.sshUser = qEnvironmentVariable("PELVOR_TEST_SSH_USER");
        tunnel.sshAuthMethod = QStringLiteral("Public Key");
        tunnel.sshKeyPath = qEnvironmentVariable("PELVOR_TEST_SSH_KEY");
        out() << ", " << milliseconds(taskSessionOpenMs(tunnel)) << " (SSH tunnel)";
    } else {
        out() << ", no SSH tunnel measured (PELVOR_TEST_SSH_* not set)";
    }
    out() << Qt::endl;
}

bool connectToServer(DatabaseBridge& bridge, const QString& database)
{
    Server server;
    if (!readServer(server))
        return false;
    if (bridge.connectSync(profileFor(server, database)))
        return true;
    err() << bridge.lastError() << Qt::endl;
    return false;
}

qlonglong intOption(const QStringList& args, const QString& name, qlonglong fallback)
{
    // Only the first occurrence of the name counts. A trailing name without a value, or a value
    // that is not a number, gives the fallback: for ["--rows", "abc"], the result is the fallback.
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size())
        return fallback;
    bool ok = false;
    const qlonglong value = args.at(at + 1).toLongLong(&ok);
    return ok ? value : fallback;
}

QString textOption(const QStringList& args, const QString& name, const QString& fallback)
{
    const qsizetype at = args.indexOf(name);
    return at < 0 || at + 1 >= args.size() ? fallback : args.at(at + 1);
}

QString benchDatabase()
{
    return QStringLiteral("pelvor_bench");
}

bool runStatement(DatabaseBridge& bridge, const QString& sql)
{
    // Only the error text decides success; the rows are discarded.
    const QueryResult result = bridge.programSession()->executeNativeQuerySync(sql);
    if (!result.error.isEmpty()) {
        err() << "statement failed: " << result.error << "\n  " << sql << Qt::endl;
        return false;
    }
    return true;
}

bool runScript(DatabaseBridge& bridge, const QString& script)
{
    // The script is split into statements first, and all_of stops at the first statement that
    // fails.
    const QStringList statements = splitSqlStatements(script);
    return std::all_of(statements.cbegin(), statements.cend(),
                       [&](const QString& sql) { return runStatement(bridge, sql); });
}

QString prepareStreamTable(DatabaseBridge& bridge, qlonglong rows)
{
    // The table name carries its size, so runs of different sizes keep separate tables; 1000 rows
    // gives stream_1000.
    const QString table = QStringLiteral("stream_%1").arg(rows);
    if (!bridge.programSession()->executeUpdateSync(QStringLiteral("CREATE DATABASE IF NOT EXISTS pelvor_bench"))) {
        err() << "cannot prepare the database: " << bridge.lastError() << Qt::endl;
        return QString();
    }
    // The count query fails when the table is missing, and an invalid result then forces a
    // rebuild, as does a row count different from rows.
    const QVariant present = bridge.programSession()->executeScalar(
        QStringLiteral("SELECT COUNT(*) FROM pelvor_bench.`%1`").arg(table));
    // A table of an earlier bench (other columns) is made anew.
    const QVariant columns = bridge.programSession()->executeScalar(
        QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'pelvor_bench'"
                       " AND TABLE_NAME = '%1'")
            .arg(table));
    // The table is reused only if it has exactly rows rows and the same number of columns as
    // streamColumns (eight).
    if (present.isValid() && present.toLongLong() == rows && columns.toLongLong() == streamColumns().size())
        return table;
    out() << "creating pelvor_bench." << table << " ..." << Qt::endl;
    QElapsedTimer timer;
    timer.start();
    // The rows come from MariaDB's sequence table seq_1_to_N, one row per seq. NULLs appear where
    // seq is a multiple of 11 (big), 13 (ratio), 5 (label) or 3 (payload).
    const bool made = runScript(bridge,
        QStringLiteral("DROP TABLE IF EXISTS pelvor_bench.`%1`;"
                       "CREATE TABLE pelvor_bench.`%1` (id INT PRIMARY KEY, big BIGINT, amount DECIMAL(12,2),"
                       " ratio FLOAT, measure DOUBLE, label VARCHAR(64), created DATETIME, payload BLOB)"
                       " ENGINE=InnoDB;"
                       "INSERT INTO pelvor_bench.`%1` SELECT seq, IF(seq % 11 = 0, NULL, seq * 1000003),"
                       " ROUND(seq / 7, 2), IF(seq % 13 = 0, NULL, seq / 3), SQRT(seq) * 1000,"
                       " IF(seq % 5 = 0, NULL, CONCAT('label number ', seq)),"
                       " TIMESTAMP'2024-01-01 00:00:00' + INTERVAL seq SECOND,"
                       " IF(seq % 3 = 0, NULL, UNHEX(LPAD(HEX(seq), 24, '0'))) FROM pelvor_bench.seq_1_to_%2")
            .arg(table)
            .arg(rows));
    if (!made) {
        err() << "cannot create the table" << Qt::endl;
        return QString();
    }
    out() << "created in " << timer.elapsed() / 1000.0 << " s" << Qt::endl;
    return table;
}

const QStringList& streamColumns()
{
    static const QStringList columns = {QStringLiteral("id"),      QStringLiteral("big"),     QStringLiteral("amount"),
                                        QStringLiteral("ratio"),   QStringLiteral("measure"), QStringLiteral("label"),
                                        QStringLiteral("created"), QStringLiteral("payload")};
    return columns;
}

// An empty return means the dump finished; otherwise the task's error is returned, or a generic
// message when the task gave none.
QString dumpBenchTable(DatabaseBridge& bridge, const QString& table, const QString& path)
{
    SqlDumpTask::Options options;
    options.database = benchDatabase();
    options.table = table;
    options.filePath = path;
    SqlDumpTask task(bridge.acquireUse(), options, {});
    const SqlDumpTask::Outcome outcome = task.run();
    if (outcome.status == SqlDumpTask::Outcome::Status::Finished)
        return QString();
    return outcome.error.isEmpty() ? QStringLiteral("the dump did not finish") : outcome.error;
}

// A failure before the child is waited for returns the default Run: ok false, zero seconds and
// zero memory.
Run runChild(const QList<QByteArray>& args, bool keepOutput, const QByteArray& password, const QString& stdinPath)
{
    Run run;
    // mkstemp replaces the XXXXXX in place, and the resulting path is used again below to unlink
    // the file.
    char outputPath[] = "/tmp/pelvor-bench-XXXXXX";
    // Output that is not kept goes to /dev/null so the child's writes cost nothing to collect.
    const int outputFd = keepOutput ? mkstemp(outputPath) : open("/dev/null", O_WRONLY);
    if (outputFd < 0)
        return run;
    int inputFd = -1;
    if (!stdinPath.isEmpty()) {
        inputFd = open(QFile::encodeName(stdinPath).constData(), O_RDONLY);
        if (inputFd < 0) {
            close(outputFd);
            return run;
        }
    }

    // The argv pointers point into args, which outlives the child's exec.
    std::vector<char*> argv;
    for (const QByteArray& arg : args)
        argv.push_back(const_cast<char*>(arg.constData()));
    argv.push_back(nullptr);

    QElapsedTimer timer;
    timer.start();
    // The timer starts before fork, so the measured time includes fork, exec and the client's own
    // start-up.
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outputFd, STDOUT_FILENO);
        if (inputFd >= 0)
            dup2(inputFd, STDIN_FILENO);
        // The password reaches the child through the environment rather than its command line.
        if (!password.isEmpty())
            setenv("MYSQL_PWD", password.constData(), 1);
        execvp(argv[0], argv.data());
        // If exec fails, the child exits with 127, which the parent reports as ok false.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 also returns the child's resource usage; ru_maxrss is its peak resident size, in
    // kilobytes on Linux.
    const bool waited = pid > 0 && wait4(pid, &status, 0, &usage) >= 0;
    if (inputFd >= 0)
        close(inputFd);
    if (!waited) {
        close(outputFd);
        if (keepOutput)
            unlink(outputPath);
        return run;
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.peakKb = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (keepOutput) {
        // Parent and child share the file offset, which is at the end after the child's writes, so
        // the file is rewound before it is read.
        lseek(outputFd, 0, SEEK_SET);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(outputFd, buffer, sizeof buffer)) > 0)
            run.output.append(buffer, n);
        unlink(outputPath);
    }
    close(outputFd);
    return run;
}

QList<QByteArray> clientArgs(const Server& server, const QString& database)
{
    // --no-defaults keeps option files from changing how the client behaves; the database goes
    // last as the positional argument.
    QList<QByteArray> args{"mariadb", "--no-defaults", "-h", server.host.toUtf8(), "-P",
                           QByteArray::number(server.port), "-u", server.user.toUtf8()};
    if (!database.isEmpty())
        args << database.toUtf8();
    return args;
}

QByteArray selfPath()
{
    return QFile::encodeName(QCoreApplication::applicationFilePath());
}

QByteArray childPath()
{
    return QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/pelvor-bench-child"));
}

void report(const QString& name, const Run& run, qlonglong rows)
{
    // Example: 1,000,000 rows in 2.5 s prints 400000 rows/s; a zero time prints 0.
    const double perSecond = run.seconds > 0 ? rows / run.seconds : 0;
    out() << name.leftJustified(28) << QString::number(perSecond, 'f', 0).rightJustified(12)
          << " rows/s   peak RSS " << QString::number(run.peakKb / 1024.0, 'f', 1).rightJustified(7) << " MB   ("
          << QString::number(run.seconds, 'f', 2) << " s)" << Qt::endl;
}

// Taken by value, so sorting leaves the caller's list unchanged. For an even count the upper
// middle is used: 1, 2, 3, 4 gives 3.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QString milliseconds(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

double serverTimeMs(DatabaseBridge& profiler, const QString& sql)
{
    // The statement's own result is ignored; only its profile entry is read.
    profiler.programSession()->executeNativeQuerySync(sql);
    const QueryResult profiles = profiler.programSession()->executeNativeQuerySync(QStringLiteral("SHOW PROFILES"));
    if (!profiles.error.isEmpty() || profiles.rows.isEmpty() || profiles.rows.last().size() < 2)
        return -1;
    // Column 1 of SHOW PROFILES is the duration in seconds, scaled here to milliseconds.
    return profiles.rows.last().at(1).toDouble() * 1000.0;
}

void ratio(const QString& label, double value, const QString& goal)
{
    out() << label << ": " << QString::number(value, 'f', 2) << "x";
    if (!goal.isEmpty())
        out() << " (goal " << goal << ")";
    out() << Qt::endl;
}

} // namespace Bench
