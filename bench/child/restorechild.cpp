// pelvor-bench-child: the restore bench's child.
//
//   pelvor-bench-child restore-child execute|restore DATABASE PATH
//
// Runs the dump file at PATH into DATABASE with the script execution task or
// the restore task.

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "transfer/sqlscripttask.h"

#include <QLoggingCategory>

namespace {

using namespace Bench;

SqlScriptTask::Mode modeOf(const QString& name)
{
    return name == QLatin1String("restore") ? SqlScriptTask::Mode::Restore : SqlScriptTask::Mode::Execute;
}

int restoreChild(const QString& mode, const QString& database, const QString& path)
{
    DatabaseBridge bridge;
    if (!connectToServer(bridge))
        return 1;
    SqlScriptTask task(bridge.acquireUse(), modeOf(mode), database, path, {});
    const SqlScriptTask::Outcome outcome = task.run();
    if (outcome.status != SqlScriptTask::Outcome::Status::Finished || !outcome.committed || outcome.counts.failed > 0) {
        out() << outcome.error << (outcome.failures.isEmpty() ? QString() : outcome.failures.first().error) << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace

static int runRestoreChild(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (args.size() < 3)
        return 2;
    return restoreChild(args.at(0), args.at(1), args.at(2));
}

PELVOR_BENCH_COMMAND("restore-child", runRestoreChild);
