#pragma once

#include "core/connectioninfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <map>

class DatabaseBridge;

// What every pelvor-bench command shares: the command table, the server
// named by PELVOR_TEST_DB_*, the stream table of N mixed-type rows, and
// child processes timed with their peak resident memory.
namespace Bench {

using Command = std::function<int(const QStringList& args)>;

// Registers a command under `name`; used through PELVOR_BENCH_COMMAND at
// namespace scope in the command's own source file.
struct CommandRegistration
{
    CommandRegistration(const char* name, Command command);
};
const std::map<QString, Command>& commands();
// Runs the command named by the program's arguments (the first one is the
// program); prints the usage and gives 2 for an unknown one.
int runCommand(QStringList args);

QTextStream& out();
QTextStream& err();

struct Server
{
    QString host;
    int port = 0;
    QString user;
    QString password;
};

// False (with a message on stderr) when PELVOR_TEST_DB_* is incomplete.
bool readServer(Server& server);
ConnectionInfo profileFor(const Server& server, const QString& database = QString());
// Connects the bridge to the server named by PELVOR_TEST_DB_*, in
// `database` when given; false, with the reason on stderr, when it cannot.
bool connectToServer(DatabaseBridge& bridge, const QString& database = QString());

// The value after `name` in the arguments, or `fallback`.
qlonglong intOption(const QStringList& args, const QString& name, qlonglong fallback);
QString textOption(const QStringList& args, const QString& name, const QString& fallback = QString());

// The bench database every command works in.
QString benchDatabase();

// Runs one statement on the bridge; false (with the statement and the
// server's error on stderr) when it failed.
bool runStatement(DatabaseBridge& bridge, const QString& sql);
// Runs the statements of `script` one by one (the program's session takes
// one statement to a text); false, as runStatement, at the first failure.
bool runScript(DatabaseBridge& bridge, const QString& script);

// The server's own duration of `sql` in ms, as its profile tells it:
// `profiler` is a connection of its own with "SET profiling = 1" done,
// which runs the statement and reads the last line of SHOW PROFILES. -1
// when the server gave no profile.
double serverTimeMs(DatabaseBridge& profiler, const QString& sql);

// Makes pelvor_bench.stream_N (when missing, of another size or of other
// columns): id INT key, big BIGINT, amount DECIMAL(12,2), ratio FLOAT,
// measure DOUBLE, label VARCHAR(64), created DATETIME, payload BLOB, with
// NULLs sprinkled in. Returns the table name, empty on
// failure (the reason on stderr).
QString prepareStreamTable(DatabaseBridge& bridge, qlonglong rows);
// The stream table's columns, in order.
const QStringList& streamColumns();
// Dumps pelvor_bench.`table` to `path` with the dump task; the task's error,
// empty when it finished.
QString dumpBenchTable(DatabaseBridge& bridge, const QString& table, const QString& path);

// One child process: wall time, peak memory, exit status and, when asked,
// its standard output.
struct Run
{
    bool ok = false;
    double seconds = 0;
    long peakKb = 0;
    QByteArray output;
};

// Runs `args` (argv[0] looked up on PATH) with MYSQL_PWD set to `password`
// when given; standard input from `stdinPath` when not empty.
Run runChild(const QList<QByteArray>& args, bool keepOutput, const QByteArray& password = QByteArray(),
             const QString& stdinPath = QString());
// The command-line client's arguments for the bench server (no password on
// the command line: pass server.password to runChild).
QList<QByteArray> clientArgs(const Server& server, const QString& database = QString());
// This program, for child runs of its own commands.
QByteArray selfPath();
// pelvor-bench-child beside this program: the children of the transfer
// benches (dump, restore, export, import).
QByteArray childPath();

// "name    12345 rows/s   peak RSS   12.3 MB   (1.23 s)"
void report(const QString& name, const Run& run, qlonglong rows);
// The middle value (the upper one of an even count); 0 for none.
double median(QList<double> values);
// "12.3 ms"
QString milliseconds(double value);

// The time a long task waits for its own session before its first
// statement (DatabaseBridge::openTaskSession, which is ServerSession::open):
// "  task session opens in 1.2 ms (loopback), 3.4 ms (SSH tunnel)", the
// median of a few opens on a connected bridge, on loopback and, when
// PELVOR_TEST_SSH_* names an sshd (scripts/sshd-sandbox.sh), through the
// connection's SSH tunnel.
void reportTaskSessionOpen(const Server& server);

// "label: 1.23x (goal ...)"
void ratio(const QString& label, double value, const QString& goal);

} // namespace Bench

#define PELVOR_BENCH_CONCAT2(a, b) a##b
#define PELVOR_BENCH_CONCAT(a, b) PELVOR_BENCH_CONCAT2(a, b)
#define PELVOR_BENCH_COMMAND(name, function) \
    static const Bench::CommandRegistration PELVOR_BENCH_CONCAT(benchCommand_, __LINE__)(name, function)
