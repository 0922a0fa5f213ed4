// pelvor-bench restore: running a dump file back, against the command-line
// client.
//
//   pelvor-bench restore --rows N
//
// Makes (when missing) the stream command's table of N rows in the
// database "pelvor_bench" and dumps it with the dump task. Then runs that
// file into an empty database three times, each in a child process of its
// own (pelvor-bench-child for the tasks): by the script execution task, by
// the restore task, and by
// "mariadb DATABASE < FILE". Prints time and peak resident memory of each
// and the ratios, then stops a restore at its first progress report and
// prints how long the task took from the stop to its end.

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "sqltext/sqlquoting.h"
#include "transfer/sqlscripttask.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

namespace {

using namespace Bench;

QString targetDatabase(const QString& mode)
{
    return benchDatabase() + QStringLiteral("_restore_") + mode;
}

bool recreate(DatabaseBridge& bridge, const QString& database)
{
    const QString quoted = QLatin1Char('`') + escapeIdentifier(database) + QLatin1Char('`');
    return bridge.programSession()->executeUpdateSync(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(quoted))
        && bridge.programSession()->executeUpdateSync(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(quoted));
}

// A restore stopped at its first progress report: the milliseconds from
// the stop to the end of the task.
double stopDuration(const Server& server, const QString& path)
{
    DatabaseBridge bridge;
    if (!bridge.connectSync(profileFor(server)) || !recreate(bridge, targetDatabase(QStringLiteral("stop"))))
        return -1;
    SqlScriptTask* running = nullptr;
    QElapsedTimer sinceStop;
    SqlScriptTask::Callbacks callbacks;
    callbacks.progressed = [&](const SqlScriptTask::Counts& counts) {
        if (counts.processed > 0 && !sinceStop.isValid()) {
            sinceStop.start();
            running->requestStop();
        }
    };
    SqlScriptTask task(bridge.acquireUse(), SqlScriptTask::Mode::Restore, targetDatabase(QStringLiteral("stop")),
                       path, {}, callbacks);
    running = &task;
    const SqlScriptTask::Outcome outcome = task.run();
    const double ms = sinceStop.isValid() ? sinceStop.nsecsElapsed() / 1e6 : -1;
    bridge.programSession()->executeUpdateSync(
        QStringLiteral("DROP DATABASE `%1`").arg(escapeIdentifier(targetDatabase(QStringLiteral("stop")))));
    return outcome.status == SqlScriptTask::Outcome::Status::Stopped ? ms : -1;
}

int restoreParent(qlonglong rows)
{
    Server server;
    if (!readServer(server))
        return 2;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stream.sql"));
    DatabaseBridge bridge;
    if (!bridge.connectSync(profileFor(server, QString()))) {
        err() << bridge.lastError() << Qt::endl;
        return 1;
    }
    const QString table = prepareStreamTable(bridge, rows);
    if (table.isEmpty())
        return 1;
    const QString dumpError = dumpBenchTable(bridge, table, file);
    if (!dumpError.isEmpty()) {
        err() << "the dump failed: " << dumpError << Qt::endl;
        return 1;
    }

    QList<QPair<QString, Run>> runs;
    for (const QString& mode : {QStringLiteral("execute"), QStringLiteral("restore"), QStringLiteral("client")}) {
        if (!recreate(bridge, targetDatabase(mode))) {
            err() << bridge.lastError() << Qt::endl;
            return 1;
        }
        Run run;
        if (mode == QLatin1String("client")) {
            run = runChild(clientArgs(server, targetDatabase(mode)), false, server.password.toUtf8(), file);
        } else {
            run = runChild({childPath(), "restore-child", mode.toUtf8(), targetDatabase(mode).toUtf8(),
                            QFile::encodeName(file)},
                           true);
        }
        const QVariant restored = bridge.programSession()->executeScalar(
            QStringLiteral("SELECT COUNT(*) FROM `%1`.`%2`").arg(escapeIdentifier(targetDatabase(mode)), table));
        bridge.programSession()->executeUpdateSync(QStringLiteral("DROP DATABASE `%1`").arg(escapeIdentifier(targetDatabase(mode))));
        if (!run.ok || restored.toLongLong() != rows) {
            err() << mode << " failed (" << restored.toLongLong() << " rows): " << run.output << Qt::endl;
            return 1;
        }
        runs.append({mode, run});
    }

    const double megabytes = QFileInfo(file).size() / (1024.0 * 1024.0);
    out() << Qt::endl
          << rows << " rows, a " << QString::number(megabytes, 'f', 1)
          << " MB dump run into an empty database, each run a process of its own (wall time, including start-up):"
          << Qt::endl;
    const QStringList names = {QStringLiteral("execution task"), QStringLiteral("restore task"),
                               QStringLiteral("mariadb < file")};
    for (qsizetype i = 0; i < runs.size(); ++i)
        report(names.at(i), runs.at(i).second, rows);
    reportTaskSessionOpen(server);
    const double client = runs.at(2).second.seconds;
    ratio(QStringLiteral("execution time / client time"), runs.at(0).second.seconds / client, QStringLiteral("at most 1.1"));
    ratio(QStringLiteral("restore time / client time"), runs.at(1).second.seconds / client, QStringLiteral("at most 1.1"));
    const double stop = stopDuration(server, file);
    if (stop < 0) {
        err() << "the stopped restore did not stop" << Qt::endl;
        return 1;
    }
    out() << "stop at the first progress report: " << QString::number(stop, 'f', 1)
          << " ms from the stop to the task's end (goal under 1000 ms)" << Qt::endl;
    return 0;
}

} // namespace

static int runRestoreBench(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const qlonglong rows = intOption(args, QStringLiteral("--rows"), 100000);
    if (rows <= 0) {
        err() << "usage: pelvor-bench restore --rows N (N > 0)" << Qt::endl;
        return 2;
    }
    return restoreParent(rows);
}

PELVOR_BENCH_COMMAND("restore", runRestoreBench);
