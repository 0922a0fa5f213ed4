/*
 * Times how the grid opens a large InnoDB table in the bench database: the first page as the tab's
 * initial load hands it on, the whole load with column types and key, a plain COUNT(*), a second
 * page and SELECT 1 round trips with and without a side count running, and the last page. The
 * table is built once from sequence tables and reused while its row count matches. A second
 * connection with profiling on gives the server's own time for the first page, so that work stays
 * off the tab's connection. Each run prints its figures; medians over the runs and the ratio of
 * first page to server time follow.
 */
#include "benchsupport.h"

#include "core/databasebridge.h"
#include "core/taskpool.h"
#include "grid/tablerowcounter.h"
#include "sql/tableinitialload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFuture>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <functional>

namespace {

using Bench::err;
using Bench::out;
using Bench::runStatement;

// Creates the table of `rows` rows unless it is there with that count.
bool prepareTable(DatabaseBridge& bridge, const QString& table, qint64 rows)
{
    // The database is made here too, since the INSERT below reads the sequence tables through it.
    const QString database = Bench::benchDatabase();
    if (!runStatement(bridge, QStringLiteral("CREATE DATABASE IF NOT EXISTS `%1`").arg(database)))
        return false;
    const QString target = QStringLiteral("`%1`.`%2`").arg(database, table);
    // A table that exists with exactly `rows` rows is kept; a count that is not valid, as for a
    // missing table, or any other count leads to a rebuild from scratch.
    const QVariant existing = bridge.programSession()->executeScalar(QStringLiteral("SELECT COUNT(*) FROM ") + target);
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
    // Rows go in from MariaDB's sequence tables in slices of 500000 ids, one INSERT each: for
    // 1200000 rows that is 1..500000, 500001..1000000 and 1000001..1200000, the last slice cut
    // short by std::min.
    const qint64 chunk = 500000;
    for (qint64 first = 1; first <= rows; first += chunk) {
        const qint64 last = std::min(rows, first + chunk - 1);
        // Every column is derived from seq, so each build gives the same data: c is NULL for every
        // seventh id, e for every third, and d cycles through 100000 minutes.
        if (!runStatement(bridge, QStringLiteral("INSERT INTO %1 (id, a, b, c, d, e) SELECT seq, seq % 1000,"
                                                 " CONCAT('row number ', seq), IF(seq % 7 = 0, NULL, seq / 100),"
                                                 " '2024-01-01' + INTERVAL (seq % 100000) MINUTE,"
                                                 " IF(seq % 3 = 0, NULL, REPEAT('x', seq % 50)) FROM `%2`.seq_%3_to_%4")
                                      .arg(target, database)
                                      .arg(first)
                                      .arg(last)))
            return false;
    }
    out() << "created in " << timer.elapsed() / 1000.0 << " s" << Qt::endl;
    return true;
}

// Sorts its own copy and takes the element at size/2, so an even count gives the upper of the two
// middle values: {4,1,3,2} sorts to 1,2,3,4 and yields 3. An empty list gives 0.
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

double elapsedMs(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// SELECT 1 round trips on the bridge, `count` of them, or while `busy` holds
// (events are processed between them, so that a count can report).
QList<double> probe(DatabaseBridge& bridge, int count, const std::function<bool()>& busy = {})
{
    QList<double> times;
    QElapsedTimer timer;
    // With `busy` set, the loop runs as long as it returns true and `count` is ignored; with no
    // `busy` it runs exactly `count` probes. A `busy` that is false at once gives an empty list.
    for (int i = 0; busy ? busy() : i < count; ++i) {
        timer.start();
        bridge.programSession()->executeNativeQuerySync(QStringLiteral("SELECT 1"));
        times.append(elapsedMs(timer));
        // Processing events here is what lets a queued signal, such as the side count's result,
        // reach its slot and so end a `busy` loop.
        QCoreApplication::processEvents();
    }
    return times;
}

} // namespace

static int runOpenBench(const QStringList& args)
{
    const qint64 rows = Bench::intOption(args, QStringLiteral("--rows"), 1000000);
    // Repeats below 1 become 1; fewer than 2000 rows is refused.
    const int repeats = int(std::max<qlonglong>(1, Bench::intOption(args, QStringLiteral("--repeat"), 3)));
    if (rows < 2000) {
        err() << "usage: pelvor-bench open --rows N (at least 2000) [--repeat R]" << Qt::endl;
        return 2;
    }
    Bench::Server server;
    if (!Bench::readServer(server))
        return 1;
    {
        // The sequence tables need a current database.
        DatabaseBridge setup;
        if (!setup.connectAsync(Bench::profileFor(server)).result()) {
            err() << "connect failed: " << setup.lastError() << Qt::endl;
            return 1;
        }
        if (!runStatement(setup, QStringLiteral("CREATE DATABASE IF NOT EXISTS `%1`").arg(Bench::benchDatabase())))
            return 1;
    }
    // Both connections have the bench database current. `bridge` stands for the tab's connection;
    // `profiler` runs only the profiling statements, and profiling is a session setting, so it
    // covers that connection alone.
    DatabaseBridge bridge;
    DatabaseBridge profiler;
    if (!bridge.connectAsync(Bench::profileFor(server, Bench::benchDatabase())).result()
        || !profiler.connectAsync(Bench::profileFor(server, Bench::benchDatabase())).result()) {
        err() << "connect failed: " << bridge.lastError() << profiler.lastError() << Qt::endl;
        return 1;
    }
    const QString table = QStringLiteral("open_%1").arg(rows);
    if (!prepareTable(bridge, table, rows) || !runStatement(profiler, QStringLiteral("SET profiling = 1")))
        return 1;

    TableInitialLoadRequest request;
    request.database = Bench::benchDatabase();
    request.table = table;
    request.countRows = false; // the tab counts on its own, beside the page
    const QString target = QStringLiteral("`%1`.`%2`").arg(request.database, table);
    const auto pageSql = [&](qint64 offset) {
        return QStringLiteral("SELECT * FROM %1 LIMIT %2 OFFSET %3").arg(target).arg(request.pageSize).arg(offset);
    };
    // Offset of the last page, the largest multiple of pageSize below rows: with a page of 1000,
    // 1000000 rows give 999000. An exact multiple therefore yields a full last page, not an empty
    // one.
    const qint64 lastOffset = ((rows - 1) / request.pageSize) * request.pageSize;

    out() << "open " << target << ": " << rows << " InnoDB rows, page of " << request.pageSize << " rows, " << repeats
          << " runs" << Qt::endl;

    QList<double> firstPages, wholeLoads, serverPages, counts, countApplied, pageIdle, pageDuringCount, probeIdle, probeDuringCount,
        lastPages;
    for (int run = 0; run < repeats; ++run) {
        QElapsedTimer timer;

        // The first page as the tab shows it: handed on as soon as it is
        // read; the columns' types and the key follow in the same task.
        timer.start();
        // Atomic because the callback writes it on a pool thread, while this thread reads it after
        // result() returns; it stays -1 if the callback never fires.
        std::atomic<qint64> pageShownNs{-1};
        // result() blocks until the task ends, so wholeLoads includes the column types and key
        // read after the page was handed on.
        const TableInitialLoadBundle bundle =
            QtConcurrent::run(backgroundTaskPool(), [&] {
                return loadTableInitial(bridge.programSession(), request,
                                        [&](const QueryResult&) { pageShownNs = timer.nsecsElapsed(); });
            }).result();
        wholeLoads.append(elapsedMs(timer));
        firstPages.append(pageShownNs / 1e6);
        // A run counts only with no error, exactly one full page of rows, and column names.
        if (!bundle.error.isEmpty() || bundle.rows.size() != request.pageSize || bundle.columnNames.isEmpty()) {
            err() << "first page incomplete: " << bundle.rows.size() << " rows " << bundle.error << Qt::endl;
            return 1;
        }
        // Timed on the profiler connection after the load, so the profiling statements never share
        // the tab's connection with the timed work.
        serverPages.append(Bench::serverTimeMs(profiler, pageSql(0)));

        // The count alone, on the tab's connection.
        timer.restart();
        const QVariant exact = bridge.programSession()->executeScalar(QStringLiteral("SELECT COUNT(*) FROM ") + target);
        counts.append(elapsedMs(timer));
        if (exact.toLongLong() != rows) {
            err() << "count mismatch: " << exact.toString() << Qt::endl;
            return 1;
        }

        // Pages and round trips with no count running.
        timer.restart();
        // The second page, at offset pageSize, read with no count running as the baseline for
        // pageDuringCount.
        bridge.programSession()->executeNativeQuerySync(pageSql(request.pageSize));
        pageIdle.append(elapsedMs(timer));
        probeIdle.append(median(probe(bridge, 20)));

        // The tab's count: on a side connection, while the next page and
        // round trips go on the tab's connection.
        TableRowCounter counter;
        qint64 counted = -1;
        // counted stays -1 until countReady is delivered, which needs this thread's events to be
        // processed.
        QObject::connect(&counter, &TableRowCounter::countReady, &counter, [&](qint64 total) { counted = total; });
        timer.restart();
        counter.start(&bridge, request.database, table);
        QElapsedTimer page;
        page.start();
        bridge.programSession()->executeNativeQuerySync(pageSql(request.pageSize));
        pageDuringCount.append(elapsedMs(page));
        // True when no total had arrived by the time the page came back; the printout marks the
        // other case as the count ending first.
        const bool pageBeforeCount = counted < 0;
        // Probes run until the total arrives or ten minutes (600000 ms) pass; countApplied then
        // spans from counter.start() to the total's arrival, including the page read.
        const QList<double> busy = probe(bridge, 0, [&] { return counted < 0 && timer.elapsed() < 600000; });
        countApplied.append(elapsedMs(timer));
        probeDuringCount.append(median(busy));
        // A count that never arrived leaves counted at -1 and also fails here.
        if (counted != rows) {
            err() << "the side count gave " << counted << Qt::endl;
            return 1;
        }

        timer.restart();
        const QueryResult last = bridge.programSession()->executeNativeQuerySync(pageSql(lastOffset));
        lastPages.append(elapsedMs(timer));
        if (!last.error.isEmpty() || last.rows.isEmpty()) {
            err() << "last page failed: " << last.error << Qt::endl;
            return 1;
        }

        out() << "  run " << run + 1 << ": first page " << ms(firstPages.last()) << " (server "
              << ms(serverPages.last()) << "), types and key after " << ms(wholeLoads.last()) << "; COUNT(*) " << ms(counts.last()) << ", total applied after "
              << ms(countApplied.last()) << "; page 2 " << ms(pageIdle.last()) << " idle, "
              << ms(pageDuringCount.last()) << " during the count" << (pageBeforeCount ? "" : " (count ended first)")
              << "; SELECT 1 " << ms(probeIdle.last()) << " idle, " << ms(probeDuringCount.last())
              << " during the count over " << busy.size() << " probes; last page " << ms(lastPages.last())
              << Qt::endl;
    }

    out() << "median at " << rows << " rows: first page " << ms(median(firstPages)) << ", server's own time "
          << ms(median(serverPages)) << ", types and key after " << ms(median(wholeLoads)) << Qt::endl;
    out() << "  COUNT(*) " << ms(median(counts)) << ", total applied " << ms(median(countApplied))
          << " after the count started" << Qt::endl;
    out() << "  page 2: " << ms(median(pageIdle)) << " with no count, " << ms(median(pageDuringCount))
          << " while counting; SELECT 1: " << ms(median(probeIdle)) << " with no count, "
          << ms(median(probeDuringCount)) << " while counting" << Qt::endl;
    out() << "  Last Page (OFFSET " << lastOffset << "): " << ms(median(lastPages)) << Qt::endl;
    const double serverPage = median(serverPages);
    // The ratio is skipped when the server's time is not positive, so it never divides by zero.
    if (serverPage > 0)
        Bench::ratio(QStringLiteral("first page / server's time"), median(firstPages) / serverPage, QStringLiteral("at most 2.00x"));
    return 0;
}

PELVOR_BENCH_COMMAND("open", runOpenBench);
