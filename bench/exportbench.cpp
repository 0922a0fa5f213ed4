// pelvor-bench: the export task against a real server.
//
//   pelvor-bench export --rows N
//
// Exports pelvor_bench.stream_N (made when missing) to CSV, JSON and a
// workbook, each by the export task in a child process of its own, beside
// "mariadb --batch --quick" reading the same table (to a pipe, and to a
// file it then syncs, as the export makes its file durable) and a bare
// program that writes the workbook's cells with libxlsxwriter in constant
// memory mode, in the same run. Prints rows/s, peak memory, the ratios, the
// workbook's closing time, and the time from a stop to the task's end.

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "transfer/exporttask.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMap>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <atomic>

namespace {

using namespace Bench;

int exportParent(qlonglong rows)
{
    Server server;
    if (!readServer(server))
        return 2;
    QString table;
    {
        DatabaseBridge bridge;
        if (!bridge.connectSync(profileFor(server))) {
            err() << bridge.lastError() << Qt::endl;
            return 1;
        }
        table = prepareStreamTable(bridge, rows);
        if (table.isEmpty())
            return 1;
    }
    QTemporaryDir dir;
    const QByteArray child = childPath();

    const Run bare = runChild({child, "export-bare-child", QByteArray::number(rows),
                               QFile::encodeName(dir.filePath(QStringLiteral("bare.xlsx")))},
                              false);

    struct Figures
    {
        Run run;
        QByteArray closing;
        QByteArray stop;
    };
    QMap<QByteArray, Figures> exports;
    for (const char* format : {"csv", "json", "xlsx"}) {
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("out.") + QLatin1String(format)));
        const Run run = runChild({child, "export-child", format, table.toUtf8(), path, "full"}, true);
        const QList<QByteArray> figures = run.output.trimmed().split(' ');
        if (!run.ok || figures.size() != 3 || figures.at(0).toLongLong() != rows) {
            err() << format << " export failed: " << run.output << Qt::endl;
            return 1;
        }
        Figures& figure = exports[format];
        figure.run = run;
        figure.closing = figures.at(1);
        const Run stop = runChild({child, "export-child", format, table.toUtf8(), path, "stop"}, true);
        const QList<QByteArray> stopFigures = stop.output.trimmed().split(' ');
        figure.stop = stop.ok && stopFigures.size() == 3 ? stopFigures.at(2) : QByteArray("failed: " + stop.output);
    }
    // The client last: its output, read back into this process, must not
    // count in the peak memory of the children forked after it.
    const Run client = runChild(clientArgs(server, benchDatabase()) << "--batch" << "--quick" << "-e"
                                                                     << "SELECT * FROM `" + table.toUtf8() + "`",
                                true, server.password.toUtf8());
    if (!client.ok) {
        err() << "mariadb --batch --quick failed" << Qt::endl;
        return 1;
    }
    // The export's file is made durable (synced) before it reports; the
    // same of the client: its output written to a file and synced.
    const QByteArray clientFile = QFile::encodeName(dir.filePath(QStringLiteral("client.tsv")));
    const Run clientSynced =
        runChild(QList<QByteArray>{"sh", "-c", "out=$1; shift; \"$@\" > \"$out\" && sync \"$out\"", "sh", clientFile}
                     << clientArgs(server, benchDatabase()) << "--batch" << "--quick" << "-e"
                     << "SELECT * FROM `" + table.toUtf8() + "`",
                 false, server.password.toUtf8());
    if (!clientSynced.ok) {
        err() << "mariadb --batch --quick into a synced file failed" << Qt::endl;
        return 1;
    }

    out() << Qt::endl << rows << " rows, each writer a process of its own (wall time, including start-up):" << Qt::endl;
    report(QStringLiteral("mariadb --batch --quick"), client, rows);
    report(QStringLiteral("mariadb --batch --quick > file, synced"), clientSynced, rows);
    report(QStringLiteral("libxlsxwriter alone"), bare, rows);
    for (const char* format : {"csv", "json", "xlsx"}) {
        const Figures& figure = exports[format];
        report(QStringLiteral("export ") + QLatin1String(format), figure.run, rows);
        if (qstrcmp(format, "xlsx") == 0) {
            out() << "  of which workbook_close: " << figure.closing << " s" << Qt::endl;
            ratio(QStringLiteral("  workbook / libxlsxwriter alone"), bare.seconds / figure.run.seconds,
                  QStringLiteral("0.80"));
        } else {
            ratio(QStringLiteral("  %1 / client").arg(QLatin1String(format)), client.seconds / figure.run.seconds,
                  QStringLiteral("0.80"));
            ratio(QStringLiteral("  %1 / client writing and syncing its file").arg(QLatin1String(format)),
                  clientSynced.seconds / figure.run.seconds, QStringLiteral("0.80"));
        }
        out() << "  from Stop to the end of the task: " << figure.stop << " s (goal under 1 s)" << Qt::endl;
    }
    reportTaskSessionOpen(server);
    return 0;
}

} // namespace

static int runExportBench(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const qlonglong rows = intOption(args, QStringLiteral("--rows"), 100000);
    if (rows <= 0) {
        err() << "usage: pelvor-bench export --rows N (N > 0)" << Qt::endl;
        return 2;
    }
    return exportParent(rows);
}

PELVOR_BENCH_COMMAND("export", runExportBench);
