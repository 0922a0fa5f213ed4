#include "benchsupport.h"

#include "core/databasebridge.h"
#include "sql/tableinitialload.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QTextStream>
#include <QtConcurrent>

#include <algorithm>

namespace {

const QString benchDatabase = QStringLiteral("pelvor_bench");

using Bench::err;
using Bench::out;

using Bench::runStatement;

// Creates the table of `rows` rows unless it is there with that count.
bool prepareTable(DatabaseBridge& bridge, const QString& table, qint64 rows)
{
    if (!runStatement(bridge, QStringLiteral("CREATE DATABASE IF NOT EXISTS `%1`").arg(benchDatabase)))
        return false;
    const QString target = QStringLiteral("`%1`.`%2`").arg(benchDatabase, table);
    const QVariant existing = bridge.executeScalar(QStringLiteral("SELECT COUNT(*) FROM ") + target);
    if (existing.isValid() && existing.toLongLong() == rows)
        return true;

    out() << "creating " << target << " with " << rows << " rows..." << Qt::endl;
    QElapsedTimer timer;
    timer.start();
    if (!runStatement(bridge, QStringLiteral("DROP TABLE IF EXISTS ") + target)
        || !runStatement(bridge, QStringLiteral("CREATE TABLE %1 (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, a INT NOT NULL,"
                                       " b VARCHAR(40) NOT NULL, c DECIMAL(12,2) NULL, d DATETIME NOT NULL, e TEXT NULL)"
                                       " ENGINE=InnoDB")
                            .arg(target)))
        return false;
    const qint64 chunk = 500000;
    for (qint64 first = 1; first <= rows; first += chunk) {
        const qint64 last = std::min(rows, first + chunk - 1);
        if (!runStatement(bridge, QStringLiteral("INSERT INTO %1 (id, a, b, c, d, e) SELECT seq, seq % 1000,"
                                        " CONCAT('row number ', seq), IF(seq % 7 = 0, NULL, seq / 100),"
                                        " '2024-01-01' + INTERVAL (seq % 100000) MINUTE,"
                                        " IF(seq % 3 = 0, NULL, REPEAT('x', seq % 50)) FROM `%2`.seq_%3_to_%4")
                                 .arg(target, benchDatabase)
                                 .arg(first)
                                 .arg(last)))
            return false;
    }
    out() << "created in " << timer.elapsed() / 1000.0 << " s" << Qt::endl;
    return true;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

} // namespace

static int runOpenBench(const QStringList& args)
{
    qint64 rows = 1000000;
    int repeats = 3;
    for (int i = 0; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--rows"))
            rows = args.at(i + 1).toLongLong();
        else if (args.at(i) == QLatin1String("--repeat"))
            repeats = std::max(1, args.at(i + 1).toInt());
    }
    if (rows <= 0) {
        err() << "usage: pelvor-bench open --rows N [--repeat R]" << Qt::endl;
        return 2;
    }

    ConnectionInfo info;
    info.displayName = QStringLiteral("bench");
    info.host = qEnvironmentVariable("PELVOR_TEST_DB_HOST", QStringLiteral("127.0.0.1"));
    info.port = qEnvironmentVariableIntValue("PELVOR_TEST_DB_PORT");
    info.username = qEnvironmentVariable("PELVOR_TEST_DB_USER");
    info.password = qEnvironmentVariable("PELVOR_TEST_DB_PASSWORD");
    if (info.port <= 0)
        info.port = 3306;
    // The sequence tables need a current database.
    {
        DatabaseBridge setup;
        if (!setup.connectAsync(info).result()) {
            err() << "connect failed: " << setup.lastError() << Qt::endl;
            return 1;
        }
        if (!runStatement(setup, QStringLiteral("CREATE DATABASE IF NOT EXISTS `%1`").arg(benchDatabase)))
            return 1;
    }
    info.database = benchDatabase;
    DatabaseBridge bridge;
    if (!bridge.connectAsync(info).result()) {
        err() << "connect failed: " << bridge.lastError() << Qt::endl;
        return 1;
    }
    const QString table = QStringLiteral("open_%1").arg(rows);
    if (!prepareTable(bridge, table, rows))
        return 1;

    TableInitialLoadRequest request;
    request.database = benchDatabase;
    request.table = table;
    const QString target = QStringLiteral("`%1`.`%2`").arg(benchDatabase, table);

    out() << "open " << target << ": " << rows << " InnoDB rows, page of " << request.pageSize << " rows, "
          << repeats << " runs" << Qt::endl;

    QList<double> totals, counts, pages, probesIdle, probesBusyMax, probesBusyMedian;
    for (int run = 0; run < repeats; ++run) {
        QElapsedTimer timer;

        // The same statements one by one, to split the load.
        timer.start();
        const QVariant count = bridge.executeScalar(QStringLiteral("SELECT COUNT(*) FROM ") + target);
        counts.append(timer.nsecsElapsed() / 1e6);
        if (count.toLongLong() != rows) {
            err() << "count mismatch: " << count.toString() << Qt::endl;
            return 1;
        }
        timer.restart();
        const QueryResult page =
            bridge.executeNativeQuerySync(QStringLiteral("SELECT * FROM %1 LIMIT %2 OFFSET 0").arg(target).arg(request.pageSize));
        pages.append(timer.nsecsElapsed() / 1e6);
        if (page.rows.size() != request.pageSize) {
            err() << "page came back with " << page.rows.size() << " rows" << Qt::endl;
            return 1;
        }

        QList<double> idle;
        for (int i = 0; i < 20; ++i) {
            timer.restart();
            bridge.executeNativeQuerySync(QStringLiteral("SELECT 1"));
            idle.append(timer.nsecsElapsed() / 1e6);
        }
        probesIdle.append(median(idle));

        // The whole load on the pool, with SELECT 1 probes on the same
        // bridge from this thread while it runs.
        QElapsedTimer total;
        total.start();
        QFuture<TableInitialLoadBundle> load =
            QtConcurrent::run(QThreadPool::globalInstance(), loadTableInitial, &bridge, request);
        QList<double> busy;
        while (!load.isFinished()) {
            timer.restart();
            bridge.executeNativeQuerySync(QStringLiteral("SELECT 1"));
            busy.append(timer.nsecsElapsed() / 1e6);
        }
        const TableInitialLoadBundle bundle = load.result();
        totals.append(total.nsecsElapsed() / 1e6);
        if (bundle.totalRowCount != rows || bundle.rows.size() != request.pageSize) {
            err() << "bundle incomplete: count " << bundle.totalRowCount << ", rows " << bundle.rows.size() << Qt::endl;
            return 1;
        }
        probesBusyMax.append(busy.isEmpty() ? 0 : *std::max_element(busy.cbegin(), busy.cend()));
        probesBusyMedian.append(median(busy));

        out() << "  run " << run + 1 << ": request to bundle " << ms(totals.last()) << " (count " << ms(counts.last())
              << ", first page " << ms(pages.last()) << "); SELECT 1 idle " << ms(probesIdle.last())
              << ", during load median " << ms(probesBusyMedian.last()) << " max " << ms(probesBusyMax.last())
              << " over " << busy.size() << " probes" << Qt::endl;
    }

    out() << "median: request to bundle " << ms(median(totals)) << ", COUNT(*) " << ms(median(counts))
          << ", first page " << ms(median(pages)) << ", SELECT 1 during load max " << ms(median(probesBusyMax))
          << " (idle " << ms(median(probesIdle)) << ")" << Qt::endl;
    return 0;
}

PELVOR_BENCH_COMMAND("open", runOpenBench);
