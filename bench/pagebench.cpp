/*
 * Times a refresh of the database page's table list against the mariadb client running two listing
 * statements. A database of N small tables is built once and reused while its table count matches.
 * Each run times the page from refresh() to its "Tables refreshed." status, then the client's
 * listing and a client SELECT 1; their difference estimates the listing beyond the client's start
 * and connect. Medians and two ratios close the output.
 */
#include "benchsupport.h"

#include "core/databasebridge.h"
#include "mainwindow/databasepage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

using Bench::err;
using Bench::median;
using Bench::out;
using Bench::runScript;
const auto ms = Bench::milliseconds;

// A database of `count` small tables (made once, kept between runs).
bool prepareDatabase(DatabaseBridge& bridge, const QString& database, int count)
{
    // An existing database with exactly `count` tables is reused; any other count, or none, drops
    // it and rebuilds it.
    const QVariant present = bridge.programSession()->executeScalar(
        QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = '%1'").arg(database));
    if (present.isValid() && present.toInt() == count)
        return true;

    out() << "creating " << database << " with " << count << " tables..." << Qt::endl;
    QElapsedTimer timer;
    timer.start();
    if (!runScript(bridge, QStringLiteral("DROP DATABASE IF EXISTS `%1`; CREATE DATABASE `%1`").arg(database))) {
        err() << "cannot create the database" << Qt::endl;
        return false;
    }
    // Tables are created 250 to a script, each with two rows; 3000 tables take 12 scripts.
    constexpr int chunk = 250;
    for (int first = 0; first < count; first += chunk) {
        QString script;
        for (int i = first; i < std::min(count, first + chunk); ++i) {
            // Names are padded to five digits, t_00007 for i = 7, so name order is number order up
            // to 99999 tables; both %1 and both %2 get the same values.
            script += QStringLiteral("CREATE TABLE `%1`.t_%2 (id INT PRIMARY KEY, name VARCHAR(40)) ENGINE=InnoDB "
                                     "COMMENT 'table number %2'; INSERT INTO `%1`.t_%2 VALUES (1, 'one'), (2, 'two');")
                          .arg(database)
                          .arg(i, 5, 10, QLatin1Char('0'));
        }
        if (!runScript(bridge, script)) {
            err() << "cannot create the tables" << Qt::endl;
            return false;
        }
    }
    out() << "created in " << timer.elapsed() / 1000.0 << " s" << Qt::endl;
    return true;
}

// One page refresh, from the click to "Tables refreshed.", in ms; -1 when
// it did not end within a minute.
double timeRefresh(DatabasePage& page)
{
    QEventLoop loop;
    QElapsedTimer timer;
    bool done = false;
    // The slot sets done before quitting, so a message sent during refresh() itself is not missed.
    const auto connection = QObject::connect(&page, &DatabasePage::statusMessage, &loop, [&](const QString& text) {
        if (text == QLatin1String("Tables refreshed.")) {
            done = true;
            loop.quit();
        }
    });
    // Bounds a refresh to a minute: it quits the loop with done still false, so the result is -1.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // What the last refresh left to do (painting the list, deleting its
    // watchers) happens before the user's next click, not in its time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    timer.start();
    // refresh() may report before it returns; done is then already true and exec() is skipped,
    // since a quit before exec() would not end the loop.
    page.refresh();
    if (!done)
        loop.exec();
    const double elapsed = timer.nsecsElapsed() / 1e6;
    // Removed so the slot, which refers to this call's locals, is not left connected for later
    // refreshes.
    QObject::disconnect(connection);
    return done ? elapsed : -1;
}

} // namespace

static int runPageBench(const QStringList& args)
{
    const int tables = int(Bench::intOption(args, QStringLiteral("--tables"), 3000));
    // Repeats below 1 become 1; a table count of zero or less is refused.
    const int repeats = std::max(1, int(Bench::intOption(args, QStringLiteral("--repeat"), 5)));
    if (tables <= 0) {
        err() << "usage: pelvor-bench page --tables N [--repeat R]" << Qt::endl;
        return 2;
    }
    Bench::Server server;
    if (!Bench::readServer(server))
        return 2;

    DatabaseBridge bridge;
    if (!bridge.connectSync(Bench::profileFor(server))) {
        err() << "connect failed: " << bridge.lastError() << Qt::endl;
        return 1;
    }
    // Named by the table count, so each size keeps its own database between runs.
    const QString database = QStringLiteral("pelvor_bench_page_%1").arg(tables);
    if (!prepareDatabase(bridge, database, tables))
        return 1;

    DatabasePage page(database, &bridge, nullptr);
    page.resize(1000, 700);
    page.show();

    // The client's listing for comparison: the table names, then the tables' details ordered by
    // name, sent as one -e argument.
    const QByteArray statements =
        QStringLiteral("SHOW TABLES FROM `%1`; SELECT TABLE_NAME, TABLE_ROWS, DATA_LENGTH, ENGINE, UPDATE_TIME, "
                       "TABLE_COMMENT FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = '%1' ORDER BY TABLE_NAME")
            .arg(database)
            .toUtf8();
    QList<QByteArray> clientRun = Bench::clientArgs(server);
    clientRun << "--batch" << "-e" << statements;
    // A client run of SELECT 1 alone measures its start-up and connect, which are subtracted
    // below.
    QList<QByteArray> clientIdle = Bench::clientArgs(server);
    clientIdle << "--batch" << "-e" << "SELECT 1";

    out() << "page of " << database << ": " << tables << " tables, " << repeats << " runs" << Qt::endl;
    QList<double> ours, client, clientNet;
    for (int run = 0; run < repeats; ++run) {
        const double refresh = timeRefresh(page);
        // A run that timed out or listed a different number of tables ends the bench.
        if (refresh < 0 || page.tableList()->rowCount() != tables) {
            err() << "the refresh did not list " << tables << " tables" << Qt::endl;
            return 1;
        }
        const Bench::Run listing = Bench::runChild(clientRun, false, server.password.toUtf8());
        const Bench::Run idle = Bench::runChild(clientIdle, false, server.password.toUtf8());
        if (!listing.ok || !idle.ok) {
            err() << "the mariadb client failed" << Qt::endl;
            return 1;
        }
        ours.append(refresh);
        client.append(listing.seconds * 1000);
        // Listing minus idle time in ms, floored at 0.001 so the ratio below never divides by zero
        // or a negative: 0.180 s and 0.150 s give 30 ms.
        clientNet.append(std::max(0.001, (listing.seconds - idle.seconds) * 1000));
        out() << "  run " << run + 1 << ": Refresh to \"Tables refreshed.\" " << ms(ours.last())
              << "; mariadb client " << ms(client.last()) << " (" << ms(clientNet.last())
              << " beyond its start and connect)" << Qt::endl;
    }
    out() << "median: page " << ms(median(ours)) << ", mariadb client " << ms(median(client)) << " ("
          << ms(median(clientNet)) << " beyond its start and connect)" << Qt::endl;
    Bench::ratio(QStringLiteral("page refresh / client statements"), median(ours) / median(client),
                 QStringLiteral("<= 1.5x"));
    Bench::ratio(QStringLiteral("page refresh / client statements beyond its start"),
                 median(ours) / median(clientNet), QString());
    return 0;
}

PELVOR_BENCH_COMMAND("page", runPageBench);
