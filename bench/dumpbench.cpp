// pelvor-bench dump: the SQL dump task against mariadb-dump.
//
//   pelvor-bench dump --rows N
//
// Makes (when missing) the stream command's table of N rows in the
// database "pelvor_bench", then dumps it once with the dump task (in a child
// process of its own, pelvor-bench-child, which holds only the layers a dump
// needs) and once with "mariadb-dump", both to files: time,
// MB/s and peak resident memory of each, and their ratio. Then stops a dump
// of the same table at its first progress report and prints how long the
// task took from the stop to its end.

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "transfer/sqldumptask.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

namespace {

using namespace Bench;

void reportDump(const QString& name, const Run& run, qint64 bytes)
{
    const double megabytes = bytes / (1024.0 * 1024.0);
    out() << name.leftJustified(28) << QString::number(run.seconds, 'f', 2).rightJustified(7) << " s   "
          << QString::number(run.seconds > 0 ? megabytes / run.seconds : 0, 'f', 1).rightJustified(7) << " MB/s   "
          << QString::number(megabytes, 'f', 1).rightJustified(7) << " MB   peak RSS "
          << QString::number(run.peakKb / 1024.0, 'f', 1).rightJustified(7) << " MB" << Qt::endl;
}

// A dump of the table stopped at its first progress report (500 rows):
// the milliseconds from the stop to the end of the task.
double stopDuration(const Server& server, const QString& table, const QString& path)
{
    DatabaseBridge bridge;
    if (!bridge.connectSync(profileFor(server, benchDatabase())))
        return -1;
    SqlDumpTask* running = nullptr;
    QElapsedTimer sinceStop;
    SqlDumpTask::Callbacks callbacks;
    callbacks.rowsWritten = [&](qint64) {
        if (!sinceStop.isValid()) {
            sinceStop.start();
            running->requestStop();
        }
    };
    SqlDumpTask::Options options;
    options.database = benchDatabase();
    options.table = table;
    options.filePath = path;
    SqlDumpTask task(bridge.acquireUse(), options, {}, callbacks);
    running = &task;
    const SqlDumpTask::Outcome outcome = task.run();
    if (outcome.status != SqlDumpTask::Outcome::Status::Stopped || !sinceStop.isValid())
        return -1;
    return sinceStop.nsecsElapsed() / 1e6;
}

int dumpParent(qlonglong rows)
{
    Server server;
    if (!readServer(server))
        return 2;
    QString table;
    {
        DatabaseBridge bridge;
        if (!bridge.connectSync(profileFor(server, QString()))) {
            err() << bridge.lastError() << Qt::endl;
            return 1;
        }
        table = prepareStreamTable(bridge, rows);
        if (table.isEmpty())
            return 1;
    }
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("pelvor.sql"));
    const QString theirs = dir.filePath(QStringLiteral("mariadb-dump.sql"));

    const Run dump = runChild({childPath(), "dump-child", table.toUtf8(), QFile::encodeName(ours)}, true);
    if (!dump.ok) {
        err() << "the dump task failed: " << dump.output << Qt::endl;
        return 1;
    }
    QList<QByteArray> args = clientArgs(server);
    args[0] = "mariadb-dump";
    args << "--result-file=" + QFile::encodeName(theirs) << benchDatabase().toUtf8() << table.toUtf8();
    const Run reference = runChild(args, false, server.password.toUtf8());
    if (!reference.ok) {
        err() << "mariadb-dump failed" << Qt::endl;
        return 1;
    }

    out() << Qt::endl << rows << " rows, each dump a process of its own (wall time, including start-up):" << Qt::endl;
    reportDump(QStringLiteral("dump task"), dump, QFileInfo(ours).size());
    reportTaskSessionOpen(server);
    reportDump(QStringLiteral("mariadb-dump"), reference, QFileInfo(theirs).size());
    ratio(QStringLiteral("dump task speed / mariadb-dump"), reference.seconds / dump.seconds, QStringLiteral("1.2"));
    const double stop = stopDuration(server, table, dir.filePath(QStringLiteral("stopped.sql")));
    if (stop < 0) {
        err() << "the stopped dump did not stop" << Qt::endl;
        return 1;
    }
    out() << "stop at the first progress report: " << QString::number(stop, 'f', 1)
          << " ms from the stop to the task's end (goal under 1000 ms)" << Qt::endl;
    return 0;
}

} // namespace

static int runDumpBench(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const qlonglong rows = intOption(args, QStringLiteral("--rows"), 100000);
    if (rows <= 0) {
        err() << "usage: pelvor-bench dump --rows N (N > 0)" << Qt::endl;
        return 2;
    }
    return dumpParent(rows);
}

PELVOR_BENCH_COMMAND("dump", runDumpBench);
