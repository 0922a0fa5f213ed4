// pelvor-bench-child: the import bench's children.
//
//   pelvor-bench-child import-child csv|json|xlsx PATH TABLE full|stop
//
// Imports the file at PATH into pelvor_bench.TABLE with the import task and
// prints "rows stopSeconds" (the time from a stop at the first progress
// report to the task's end).

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "transfer/converterscript.h"
#include "transfer/importtask.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

namespace {

using namespace Bench;

// Any name other than "json" or "xlsx", including a misspelt one, falls through to CSV.
ImportRequest::Format importFormatOf(const QString& name)
{
    if (name == QLatin1String("json"))
        return ImportRequest::Json;
    if (name == QLatin1String("xlsx"))
        return ImportRequest::Excel;
    return ImportRequest::Csv;
}

int importChild(const QString& format, const QString& path, const QString& table, bool stopEarly)
{
    DatabaseBridge bridge;
    if (!connectToServer(bridge, benchDatabase()))
        return 1;
    ImportRequest request;
    request.format = importFormatOf(format);
    request.path = path;
    request.database = benchDatabase();
    request.table = table;
    request.columns = streamColumns();
    request.sourceNames = streamColumns();
    // Columns and source names come from the same list, so source field i feeds column i one to
    // one.
    for (int i = 0; i < request.columns.size(); ++i)
        request.sourceIndexes << i;
    if (request.format == ImportRequest::Excel) {
        const ConverterScript::Answer sheets = ConverterScript::listSheets(path);
        if (!sheets.errorTitle.isEmpty()) {
            err() << sheets.errorText << Qt::endl;
            return 1;
        }
        request.interpreter = sheets.interpreter;
        // Only the first sheet is imported; value(0) gives an empty name when the file lists no
        // sheets.
        request.sheet = sheets.names.value(0);
    }
    QElapsedTimer clock;
    clock.start();
    qint64 stoppedAt = -1;
    // The progress lambda reads this pointer by reference, so it is set after the task is built
    // and before run() can report progress.
    ImportTask* running = nullptr;
    TaskReports reports;
    reports.log = [](const QString& line) {
        if (line.startsWith(QLatin1String("Error")) || line.startsWith(QLatin1String("Batch Error")))
            err() << line << Qt::endl;
    };
    reports.range = [](int, int) {};
    reports.progress = [&](int) {
        // The stoppedAt guard makes the stop happen once, at the first report; later reports in
        // stop mode do nothing.
        if (stopEarly && stoppedAt < 0) {
            stoppedAt = clock.nsecsElapsed();
            running->requestStop();
        }
    };
    ImportTask task(bridge.acquireUse(), request, reports);
    running = &task;
    const ImportOutcome outcome = task.run();
    const qint64 end = clock.nsecsElapsed();
    // In stop mode the run must end Cancelled, in full mode Committed; any other outcome is
    // printed and gives exit code 1.
    if (stopEarly ? outcome.kind != ImportOutcome::Cancelled : outcome.kind != ImportOutcome::Committed) {
        err() << importSummaryText(outcome) << Qt::endl;
        return 1;
    }
    // With no stop, stopSeconds is 0; a stop at 1.2e9 ns and an end at 1.5e9 ns prints 0.3.
    out() << outcome.success << ' ' << (stoppedAt < 0 ? 0.0 : (end - stoppedAt) / 1e9) << Qt::endl;
    return 0;
}

} // namespace

static int runImportChild(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Any fourth argument other than "stop" means a full import.
    if (args.size() < 4)
        return 2;
    return importChild(args.at(0), args.at(1), args.at(2), args.at(3) == QLatin1String("stop"));
}

PELVOR_BENCH_COMMAND("import-child", runImportChild);
