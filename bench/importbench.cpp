// pelvor-bench: the import task against a real server.
//
//   pelvor-bench import --rows N
//
// Exports pelvor_bench.stream_N (made when missing) once to CSV, JSON and a
// workbook with the export task, then imports each into an empty copy of
// the table with the import task, in a child process of its own
// (pelvor-bench-child); in the same
// run the CSV goes into another empty copy through "LOAD DATA LOCAL INFILE"
// of the mariadb client. Prints rows/s, peak memory of the program and of the
// Excel converter, the ratio to LOAD DATA, the converter alone (writing to
// /dev/null), and the time from a stop to the task's end.

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "transfer/converterscript.h"
#include "transfer/exporttask.h"
#include "transfer/importtask.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTemporaryDir>

namespace {

using namespace Bench;

bool exportTo(DatabaseBridge& bridge, const QString& table, ExportRequest::Format format, const QString& path)
{
    ExportRequest request;
    request.format = format;
    request.path = path;
    request.database = benchDatabase();
    request.table = table;
    request.columns = streamColumns();
    TaskReports quiet{[](const QString&) {}, [](int, int) {}, [](int) {}, [](const QString&) {}};
    ExportTask task(bridge.acquireUse(), request, quiet);
    return task.run().kind == ExportOutcome::Finished;
}

int importParent(qlonglong rows)
{
    Server server;
    if (!readServer(server))
        return 2;
    DatabaseBridge bridge;
    if (!bridge.connectSync(profileFor(server, benchDatabase()))) {
        err() << bridge.lastError() << Qt::endl;
        return 1;
    }
    const QString table = prepareStreamTable(bridge, rows);
    if (table.isEmpty())
        return 1;
    const QString copy = table + QStringLiteral("_import");
    const auto emptyCopy = [&] {
        return bridge.programSession()->executeUpdateSync(QStringLiteral("DROP TABLE IF EXISTS `%1`").arg(copy))
            && bridge.programSession()->executeUpdateSync(QStringLiteral("CREATE TABLE `%1` LIKE `%2`").arg(copy, table));
    };
    QTemporaryDir dir;
    const QByteArray child = childPath();
    struct Source
    {
        const char* name;
        ExportRequest::Format format;
    };
    const Source sources[] = {{"csv", ExportRequest::Csv}, {"json", ExportRequest::Json}, {"xlsx", ExportRequest::Workbook}};
    out() << "exporting the sources ..." << Qt::endl;
    for (const Source& source : sources) {
        if (!exportTo(bridge, table, source.format, dir.filePath(QStringLiteral("rows.") + QLatin1String(source.name)))) {
            err() << "cannot export " << source.name << Qt::endl;
            return 1;
        }
    }

    // LOAD DATA of the same CSV: hint and title lines skipped, empty fields NULL.
    if (!emptyCopy())
        return 1;
    const QString csvPath = dir.filePath(QStringLiteral("rows.csv"));
    QString load = QStringLiteral("LOAD DATA LOCAL INFILE '%1' INTO TABLE `%2` CHARACTER SET utf8mb4 FIELDS TERMINATED BY ','"
                                  " OPTIONALLY ENCLOSED BY '\"' LINES TERMINATED BY '\\r\\n' IGNORE 2 LINES (")
                       .arg(csvPath, copy);
    QStringList sets;
    for (int i = 0; i < streamColumns().size(); ++i) {
        load += (i ? QStringLiteral(", @") : QStringLiteral("@")) + streamColumns().at(i);
        sets << QStringLiteral("`%1` = NULLIF(@%1, '')").arg(streamColumns().at(i));
    }
    load += QStringLiteral(") SET ") + sets.join(QStringLiteral(", "));
    const Run loadData = runChild(clientArgs(server, benchDatabase()) << "--local-infile=1" << "-e" << load.toUtf8(),
                                  false, server.password.toUtf8());
    const QVariant loaded = bridge.programSession()->executeScalar(QStringLiteral("SELECT COUNT(*) FROM `%1`").arg(copy));
    if (!loadData.ok || loaded.toLongLong() != rows) {
        err() << "LOAD DATA failed" << Qt::endl;
        return 1;
    }

    out() << Qt::endl << rows << " rows, each import a process of its own (wall time, including start-up):" << Qt::endl;
    report(QStringLiteral("LOAD DATA LOCAL INFILE"), loadData, rows);
    for (const Source& source : sources) {
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("rows.") + QLatin1String(source.name)));
        if (!emptyCopy())
            return 1;
        const Run run = runChild({child, "import-child", source.name, path, copy.toUtf8(), "full"}, true);
        const QList<QByteArray> figures = run.output.trimmed().split(' ');
        if (!run.ok || figures.size() != 2 || figures.at(0).toLongLong() != rows) {
            err() << source.name << " import failed: " << run.output << Qt::endl;
            return 1;
        }
        report(QStringLiteral("import ") + QLatin1String(source.name), run, rows);
        ratio(QStringLiteral("  %1 / LOAD DATA").arg(QLatin1String(source.name)), loadData.seconds / run.seconds,
              qstrcmp(source.name, "csv") == 0 ? QStringLiteral("0.50") : QString());
        if (!emptyCopy())
            return 1;
        const Run stop = runChild({child, "import-child", source.name, path, copy.toUtf8(), "stop"}, true);
        const QList<QByteArray> stopFigures = stop.output.trimmed().split(' ');
        out() << "  from Stop to the end of the task: "
              << (stop.ok && stopFigures.size() == 2 ? stopFigures.at(1) : QByteArray("failed")) << " s (goal under 1 s)"
              << Qt::endl;
        if (qstrcmp(source.name, "xlsx") == 0) {
            const QByteArray columns = QJsonDocument(QJsonArray::fromStringList(streamColumns())).toJson(QJsonDocument::Compact);
            const Run converter = runChild({"/usr/bin/python3", QFile::encodeName(ConverterScript::scriptPath()), path,
                                            "0", "--sql", copy.toUtf8(), columns},
                                           false);
            report(QStringLiteral("  the converter alone"), converter, rows);
        }
    }
    reportTaskSessionOpen(server);
    bridge.programSession()->executeUpdateSync(QStringLiteral("DROP TABLE IF EXISTS `%1`").arg(copy));
    return 0;
}

} // namespace

static int runImportBench(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const qlonglong rows = intOption(args, QStringLiteral("--rows"), 100000);
    if (rows <= 0) {
        err() << "usage: pelvor-bench import --rows N (N > 0)" << Qt::endl;
        return 2;
    }
    return importParent(rows);
}

PELVOR_BENCH_COMMAND("import", runImportBench);
