// pelvor-bench: measurements of the database bridge against a real server.
//
//   pelvor-bench stream --rows N
//
// Makes (when missing) a table of N rows of mixed types in the database
// "pelvor_bench" on the server named by PELVOR_TEST_DB_HOST, _PORT, _USER and
// _PASSWORD, then reads it once through each of the bridge's streams and once
// with "mariadb --batch --quick" to /dev/null. Every reader runs as a child
// process of its own, so that its peak resident memory is its own.

#include "streambench.h"

#include "core/databasebridge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTextStream>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QTextStream out(stdout);
QTextStream err(stderr);

struct Server
{
    QString host;
    int port = 0;
    QString user;
    QString password;
};

bool readServer(Server& server)
{
    server.host = qEnvironmentVariable("PELVOR_TEST_DB_HOST");
    server.port = qEnvironmentVariableIntValue("PELVOR_TEST_DB_PORT");
    server.user = qEnvironmentVariable("PELVOR_TEST_DB_USER");
    server.password = qEnvironmentVariable("PELVOR_TEST_DB_PASSWORD");
    return !server.host.isEmpty() && server.port > 0 && !server.user.isEmpty();
}

ConnectionInfo profileFor(const Server& server, const QString& database)
{
    ConnectionInfo info;
    info.host = server.host;
    info.port = server.port;
    info.username = server.user;
    info.password = server.password;
    info.database = database;
    return info;
}

QString tableName(qlonglong rows)
{
    return QStringLiteral("stream_%1").arg(rows);
}

bool prepareTable(DatabaseBridge& bridge, qlonglong rows)
{
    if (!bridge.executeUpdateSync(QStringLiteral("CREATE DATABASE IF NOT EXISTS pelvor_bench"))
        || !bridge.executeUpdateSync(QStringLiteral("USE pelvor_bench"))) {
        err << "cannot prepare the database: " << bridge.lastError() << Qt::endl;
        return false;
    }
    const QString table = tableName(rows);
    const QVariant present = bridge.executeScalar(
        QStringLiteral("SELECT TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'pelvor_bench'"
                       " AND TABLE_NAME = '%1'")
            .arg(table));
    if (present.isValid()
        && bridge.executeScalar(QStringLiteral("SELECT COUNT(*) FROM `%1`").arg(table)).toLongLong() == rows) {
        out << "table pelvor_bench." << table << " present" << Qt::endl;
        return true;
    }
    out << "creating pelvor_bench." << table << " ..." << Qt::endl;
    QElapsedTimer timer;
    timer.start();
    const bool made = bridge.executeScriptSync(
        QStringLiteral("DROP TABLE IF EXISTS `%1`;"
                       "CREATE TABLE `%1` (id INT PRIMARY KEY, big BIGINT, amount DECIMAL(12,2),"
                       " label VARCHAR(64), created DATETIME, payload BLOB) ENGINE=InnoDB;"
                       "INSERT INTO `%1` SELECT seq, IF(seq % 11 = 0, NULL, seq * 1000003), ROUND(seq / 7, 2),"
                       " IF(seq % 5 = 0, NULL, CONCAT('label number ', seq)),"
                       " TIMESTAMP'2024-01-01 00:00:00' + INTERVAL seq SECOND,"
                       " IF(seq % 3 = 0, NULL, UNHEX(LPAD(HEX(seq), 24, '0'))) FROM seq_1_to_%2")
            .arg(table)
            .arg(rows),
        false);
    if (!made) {
        err << "cannot create the table: " << bridge.lastError() << Qt::endl;
        return false;
    }
    out << "created in " << timer.elapsed() / 1000.0 << " s" << Qt::endl;
    return true;
}

// One reader: a child process, its output file, wall time and peak memory.
struct Run
{
    bool ok = false;
    double seconds = 0;
    long peakKb = 0;
    QByteArray output;
};

Run runChild(const QList<QByteArray>& args, bool keepOutput, const QByteArray& password)
{
    Run run;
    char outputPath[] = "/tmp/pelvor-bench-XXXXXX";
    const int outputFd = keepOutput ? mkstemp(outputPath) : open("/dev/null", O_WRONLY);
    if (outputFd < 0)
        return run;

    std::vector<char*> argv;
    for (const QByteArray& arg : args)
        argv.push_back(const_cast<char*>(arg.constData()));
    argv.push_back(nullptr);

    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outputFd, STDOUT_FILENO);
        if (!password.isEmpty())
            setenv("MYSQL_PWD", password.constData(), 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) {
        close(outputFd);
        return run;
    }
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.peakKb = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (keepOutput) {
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

void report(const char* name, const Run& run, qlonglong rows)
{
    out << QString::fromLatin1(name).leftJustified(28) << QString::number(rows / run.seconds, 'f', 0).rightJustified(12)
        << " rows/s   peak RSS " << QString::number(run.peakKb / 1024.0, 'f', 1).rightJustified(7) << " MB   ("
        << QString::number(run.seconds, 'f', 2) << " s)" << Qt::endl;
}

int streamParent(const QString& program, qlonglong rows)
{
    Server server;
    if (!readServer(server)) {
        err << "set PELVOR_TEST_DB_HOST, _PORT, _USER and _PASSWORD" << Qt::endl;
        return 2;
    }
    {
        DatabaseBridge bridge;
        if (!bridge.connectSync(profileFor(server, QString()))) {
            err << bridge.lastError() << Qt::endl;
            return 1;
        }
        if (!prepareTable(bridge, rows))
            return 1;
    }

    const QByteArray self = program.toLocal8Bit();
    const QByteArray table = tableName(rows).toUtf8();
    Run value, raw;
    for (const char* kind : {"value", "raw"}) {
        Run run = runChild({self, "stream-child", kind, table}, true, QByteArray());
        if (!run.ok || run.output.trimmed() != QByteArray::number(rows)) {
            err << kind << " stream failed: " << run.output << Qt::endl;
            return 1;
        }
        (qstrcmp(kind, "value") == 0 ? value : raw) = run;
    }
    const Run client = runChild({"mariadb", "--batch", "--quick", "-h", server.host.toUtf8(), "-P",
                                 QByteArray::number(server.port), "-u", server.user.toUtf8(), "pelvor_bench", "-e",
                                 "SELECT * FROM `" + table + "`"},
                                false, server.password.toUtf8());
    if (!client.ok) {
        err << "mariadb --batch --quick failed" << Qt::endl;
        return 1;
    }

    out << Qt::endl << rows << " rows, each reader a process of its own (wall time, including start-up):" << Qt::endl;
    report("value stream", value, rows);
    report("raw stream", raw, rows);
    report("mariadb --batch --quick", client, rows);
    out << "raw stream / client:   " << QString::number(client.seconds / raw.seconds, 'f', 2) << " (goal 0.80)"
        << Qt::endl;
    out << "value stream / client: " << QString::number(client.seconds / value.seconds, 'f', 2) << " (goal 0.50)"
        << Qt::endl;
    return 0;
}

// Reads the table once through one stream and prints the row count.
int streamChild(const QString& kind, const QString& table)
{
    Server server;
    if (!readServer(server))
        return 2;
    DatabaseBridge bridge;
    if (!bridge.connectSync(profileFor(server, QStringLiteral("pelvor_bench")))) {
        err << bridge.lastError() << Qt::endl;
        return 1;
    }
    const QString sql = QStringLiteral("SELECT * FROM `%1`").arg(table);
    qlonglong checksum = 0;
    int rows = 0;
    if (kind == QLatin1String("raw")) {
        rows = bridge.executeRawStreamingQuery(sql, {},
                                               [&](int columns, const char* const*, const unsigned long* lengths,
                                                   const DatabaseBridge::RawFieldKind*) {
                                                   for (int i = 0; i < columns; ++i)
                                                       checksum += qlonglong(lengths[i]);
                                                   return true;
                                               });
    } else {
        rows = bridge.executeStreamingQuery(sql, {}, [&](const QList<QVariant>& values) {
            checksum += values.at(0).toLongLong();
            return true;
        });
    }
    if (rows < 0) {
        err << bridge.lastError() << Qt::endl;
        return 1;
    }
    out << rows << Qt::endl;
    return checksum < 0 ? 3 : 0; // the per-row work must not be optimised away
}

} // namespace

int runStreamBench(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    qlonglong rows = 100000;
    const qsizetype at = args.indexOf(QStringLiteral("--rows"));
    if (at >= 0 && at + 1 < args.size())
        rows = args.at(at + 1).toLongLong();
    if (rows <= 0) {
        err << "usage: pelvor-bench stream --rows N (N > 0)" << Qt::endl;
        return 2;
    }
    return streamParent(QCoreApplication::applicationFilePath(), rows);
}

int runStreamChild(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (args.size() < 2)
        return 2;
    return streamChild(args.at(0), args.at(1));
}
