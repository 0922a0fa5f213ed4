// pelvor-bench-child stream-child value|raw|binary TABLE [empty]: one reader of the
// stream bench (pelvor-bench stream); with "empty", the same run reading no
// rows (LIMIT 0), whose time is the reader's start-up, log-in and round trips.

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "core/serversession.h"
#include "sqltext/sqlquoting.h"

#include <QLoggingCategory>

namespace {

using namespace Bench;

// Reads the table once through one stream and prints the row count.
int streamChild(const QString& kind, const QString& table, bool empty)
{
    Server server;
    if (!readServer(server))
        return 2;
    DatabaseBridge bridge;
    if (!bridge.connectSync(profileFor(server, QStringLiteral("pelvor_bench")))) {
        err() << bridge.lastError() << Qt::endl;
        return 1;
    }
    const QString sql = QStringLiteral("SELECT * FROM `%1`%2")
                            .arg(escapeIdentifier(table), empty ? QStringLiteral(" LIMIT 0") : QString());
    qlonglong checksum = 0;
    qint64 rows = 0;
    const auto onRawRow = [&](int columns, const char* const*, const unsigned long* lengths,
                              const DatabaseBridge::RawFieldKind*) {
        for (int i = 0; i < columns; ++i)
            checksum += qlonglong(lengths[i]);
        return true;
    };
    if (kind == QLatin1String("raw")) {
        rows = bridge.programSession()->executeRawStreamingQuery(sql, {}, onRawRow);
    } else if (kind == QLatin1String("binary")) {
        rows = bridge.programSession()->executeBinaryStreamingQuery(sql, {}, onRawRow);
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
    return streamChild(args.at(0), args.at(1), args.value(2) == QLatin1String("empty"));
}

PELVOR_BENCH_COMMAND("stream-child", runStreamChild);
