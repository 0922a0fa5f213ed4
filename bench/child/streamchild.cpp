// pelvor-bench-child stream-child value|raw TABLE: one reader of the
// stream bench (pelvor-bench stream).

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "core/serversession.h"

#include <QLoggingCategory>

namespace {

using namespace Bench;

// Reads the table once through one stream and prints the row count.
int streamChild(const QString& kind, const QString& table)
{
    Server server;
    if (!readServer(server))
        return 2;
    DatabaseBridge bridge;
    if (!bridge.connectSync(profileFor(server, QStringLiteral("pelvor_bench")))) {
        err() << bridge.lastError() << Qt::endl;
        return 1;
    }
    const QString sql = QStringLiteral("SELECT * FROM `%1`").arg(table);
    qlonglong checksum = 0;
    qint64 rows = 0;
    if (kind == QLatin1String("raw")) {
        rows = bridge.programSession()->executeRawStreamingQuery(sql, {},
                                               [&](int columns, const char* const*, const unsigned long* lengths,
                                                   const DatabaseBridge::RawFieldKind*) {
                                                   for (int i = 0; i < columns; ++i)
                                                       checksum += qlonglong(lengths[i]);
                                                   return true;
                                               });
    } else {
        rows = bridge.programSession()->executeStreamingQuery(sql, {}, [&](const QList<QVariant>& values) {
            checksum += values.at(0).toLongLong();
            return true;
        });
    }
    if (rows < 0) {
        err() << bridge.lastError() << Qt::endl;
        return 1;
    }
    out() << rows << Qt::endl;
    return checksum < 0 ? 3 : 0; // the per-row work must not be optimised away
}

} // namespace

static int runStreamChild(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (args.size() < 2)
        return 2;
    return streamChild(args.at(0), args.at(1));
}

PELVOR_BENCH_COMMAND("stream-child", runStreamChild);
