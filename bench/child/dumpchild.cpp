// pelvor-bench-child: the dump bench's child.
//
//   pelvor-bench-child dump-child TABLE PATH
//
// Dumps pelvor_bench.TABLE to PATH with the dump task and prints the file's
// size.

#include "benchsupport.h"

#include "core/databasebridge.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace {

using namespace Bench;

int dumpChild(const QString& table, const QString& path)
{
    DatabaseBridge bridge;
    if (!connectToServer(bridge, benchDatabase()))
        return 1;
    const QString error = dumpBenchTable(bridge, table, path);
    if (!error.isEmpty()) {
        out() << error << Qt::endl;
        return 1;
    }
    out() << QFileInfo(path).size() << Qt::endl;
    return 0;
}

} // namespace

static int runDumpChild(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (args.size() < 2)
        return 2;
    return dumpChild(args.at(0), args.at(1));
}

PELVOR_BENCH_COMMAND("dump-child", runDumpChild);
