// pelvor-bench window: how long the window stops answering while it shows
// wide structures.
//
//   pelvor-bench window [--columns 1000] [--tables 3000] [--repeat 3]
//
// Last, the theme switched back and forth in a window with work tabs open.
//
// The table designer opened on a table of N columns (mixed types, keys,
// defaults, comments, generated columns) until its loads are applied and
// drawn, one edit of a comment in the middle of it, and closing it, beside
// the same on a table of 10 columns; then the connection tree given the M
// tables of a database as the database page's refresh lists them. Each phase
// reports its wall time and the event loop's longest stall: the longest gap
// between two ticks of a 1 ms timer, so whatever one event's handling (a
// load's fill, a layout, a paint) holds the GUI thread for. The click that
// builds the designer is one such event too, timed on its own.

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "grid/querywidget.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/connectiontreedelegate.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/treechilditems.h"
#include "schema/tabledesigner.h"
#include "widgets/thememanager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTabWidget>
#include <QTableWidget>
#include <QScopeGuard>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>
#include <QtWidgets/qtestsupport_widgets.h>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

using namespace Bench;

// The longest time the event loop went without delivering a tick of a
// 1 ms timer, from start() on.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, &StallMeter::tick);
    }

    void start()
    {
        m_longestNs = 0;
        m_clock.start();
        m_lastNs = 0;
        m_timer.start();
    }

    // The longest gap in ms; the meter stops.
    double stop()
    {
        tick();
        m_timer.stop();
        return m_longestNs / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = std::max(m_longestNs, now - m_lastNs);
        m_lastNs = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
};

// Runs the event loop until `done` holds; false after `timeoutMs`.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 600000)
{
    return QTest::qWaitFor(done, timeoutMs);
}

// Lets the event loop run for `ms`: pending layouts and paints happen.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double elapsedMs(const QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// One column definition of the wide table: a cycle of the kinds the
// designer shows differently (lengths, scales, unsigned, enums, defaults,
// comments, generated columns).
QString wideColumn(int index)
{
    const QString name = QStringLiteral("c%1").arg(index, 4, 10, QLatin1Char('0'));
    switch (index % 10) {
    case 0: return name + QStringLiteral(" VARCHAR(40) NULL DEFAULT NULL COMMENT 'note %1'").arg(index);
    case 1: return name + QStringLiteral(" INT NOT NULL DEFAULT 0");
    case 2: return name + QStringLiteral(" DECIMAL(12,2) NULL");
    case 3: return name + QStringLiteral(" DATETIME NOT NULL DEFAULT current_timestamp()");
    case 4: return name + QStringLiteral(" TEXT NULL");
    case 5: return name + QStringLiteral(" ENUM('a','b','c') NOT NULL DEFAULT 'a'");
    case 6: return name + QStringLiteral(" BIGINT UNSIGNED NULL");
    case 7: return name + QStringLiteral(" DOUBLE NULL COMMENT 'measure'");
    case 8: return name + QStringLiteral(" DATE NULL");
    default:
        return name + QStringLiteral(" INT AS (c%1 * 2) VIRTUAL").arg(index - 8, 4, 10, QLatin1Char('0'));
    }
}

// pelvor_bench.wide_N: an id key and N - 1 columns of wideColumn's cycle
// (N at least 10, so that every kind is there).
// MyISAM, whose row may hold them all (InnoDB refuses such a row size).
QString prepareWideTable(DatabaseBridge& bridge, int columns)
{
    const QString table = QStringLiteral("wide_%1").arg(columns);
    const QVariant present = bridge.programSession()->executeScalar(
        QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS"
                       " WHERE TABLE_SCHEMA = '%1' AND TABLE_NAME = '%2'")
            .arg(benchDatabase(), table));
    if (present.toInt() == columns)
        return table;
    QStringList parts{QStringLiteral("id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY")};
    for (int c = 1; c < columns; ++c)
        parts.append(wideColumn(c));
    const QString target = QStringLiteral("`%1`.`%2`").arg(benchDatabase(), table);
    if (!runStatement(bridge, QStringLiteral("DROP TABLE IF EXISTS ") + target)
        || !runStatement(bridge, QStringLiteral("CREATE TABLE %1 (%2) ENGINE=MyISAM")
                                     .arg(target, parts.join(QStringLiteral(", ")))))
        return QString();
    return table;
}

// pelvor_bench_tree with `tables` small tables.
QString prepareTreeDatabase(DatabaseBridge& bridge, int tables)
{
    const QString database = QStringLiteral("pelvor_bench_tree");
    const QVariant present = bridge.programSession()->executeScalar(
        QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '%1'").arg(database));
    if (present.toInt() == tables)
        return database;
    out() << "creating " << database << " with " << tables << " tables..." << Qt::endl;
    QElapsedTimer timer;
    timer.start();
    if (!runStatement(bridge, QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(database))
        || !runStatement(bridge, QStringLiteral("CREATE DATABASE `%1`").arg(database)))
        return QString();
    for (int i = 0; i < tables; ++i) {
        if (!runStatement(bridge, QStringLiteral("CREATE TABLE `%1`.t%2 (id INT NOT NULL PRIMARY KEY) ENGINE=MyISAM")
                                      .arg(database)
                                      .arg(i, 5, 10, QLatin1Char('0'))))
            return QString();
    }
    out() << "created in " << timer.elapsed() / 1000.0 << " s" << Qt::endl;
    return database;
}

struct DesignerRun
{
    double clickMs = 0;  // the designer built and placed in its tab: what the click holds
    double loadedMs = 0;  // until every load was applied
    double openStallMs = 0;  // the longest stall after the click until drawn
    double editMs = 0;  // one comment typed in the middle row
    double closeMs = 0;  // deleting the designer
};

bool runDesigner(DatabaseBridge& bridge, const QString& table, int columns, DesignerRun& run)
{
    QTabWidget tabs;
    tabs.resize(1400, 800);
    tabs.show();
    if (!QTest::qWaitForWindowExposed(&tabs))
        return false;

    // The click builds the designer and places it, which holds the loop for
    // that long at once; the loads follow on the pool.
    QElapsedTimer clock;
    clock.start();
    auto* designer = new TableDesigner(benchDatabase(), table, &bridge);
    tabs.addTab(designer, QStringLiteral("Design: ") + table);
    tabs.setCurrentWidget(designer);
    run.clickMs = elapsedMs(clock);
    StallMeter meter;
    meter.start();
    if (!waitFor([designer] { return !designer->hasPendingLoads(); })) {
        err() << "the designer did not load" << Qt::endl;
        return false;
    }
    run.loadedMs = elapsedMs(clock);
    settle(500);
    run.openStallMs = meter.stop();

    auto* grid = designer->findChild<QTableWidget*>(QStringLiteral("columnGrid"));
    if (!grid || grid->rowCount() != columns || designer->isModified()) {
        err() << "the designer shows " << (grid ? grid->rowCount() : -1) << " columns of " << columns << Qt::endl;
        return false;
    }
    const int middle = columns / 2;
    QElapsedTimer edit;
    edit.start();
    grid->item(middle, 7)->setText(QStringLiteral("edited"));
    run.editMs = elapsedMs(edit);
    if (!designer->isModified()) {
        err() << "the edit did not mark the designer" << Qt::endl;
        return false;
    }

    QElapsedTimer close;
    close.start();
    delete designer;
    run.closeMs = elapsedMs(close);
    return true;
}

struct TreeRun
{
    double listedMs = 0;  // from the listing's start until the items are in the tree
    double replaceMs = 0;  // the items made and added
    double stallMs = 0;  // the longest stall until the items are drawn
};

bool runTree(DatabaseBridge& bridge, const QString& database, int tables, TreeRun& run)
{
    ConnectionTree tree;
    tree.setItemDelegate(new ConnectionTreeDelegate(&tree));
    tree.setHeaderHidden(true);
    tree.setUniformRowHeights(true);
    tree.resize(260, 900);
    auto* connection = new QTreeWidgetItem(&tree, {QStringLiteral("bench")});
    auto* databaseItem = new QTreeWidgetItem(connection, {database});
    setTreeItemKind(databaseItem, DatabaseItemKind);
    connection->setExpanded(true);
    tree.show();
    if (!QTest::qWaitForWindowExposed(&tree))
        return false;

    StallMeter meter;
    QElapsedTimer clock;
    meter.start();
    clock.start();
    bool filled = false;
    QFutureWatcher<QList<QString>> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &tree, [&] {
        const QList<QString> names = watcher.result();
        QElapsedTimer replace;
        replace.start();
        TreeChildItems::replace(databaseItem, names, TableItemKind);
        run.replaceMs = elapsedMs(replace);
        databaseItem->setExpanded(true);
        filled = true;
    });
    watcher.setFuture(bridge.getTables(database));
    if (!waitFor([&filled] { return filled; }))
        return false;
    run.listedMs = elapsedMs(clock);
    settle(300);
    run.stallMs = meter.stop();
    if (databaseItem->childCount() != tables) {
        err() << "the tree shows " << databaseItem->childCount() << " tables of " << tables << Qt::endl;
        return false;
    }
    return true;
}

struct ThemeRun
{
    double switchMs = 0;  // the switch itself: what the click on the theme action holds
    double stallMs = 0;   // the longest stall from the click until everything is drawn again
};

// The window with work tabs open, as a user has it: data tabs, a designer
// and query tabs of `table` (the current one a data tab), then the theme
// switched back and forth `switches` times.
bool runThemeSwitches(DatabaseBridge& bridge, const QString& table, int switches, QList<ThemeRun>& runs)
{
    // As start-up connects it, before the window: the application's palette
    // and style sheet follow the theme first.
    ThemeManager* theme = ThemeManager::instance();
    const QMetaObject::Connection applied = QObject::connect(
        theme, &ThemeManager::themeChanged, theme, [](bool) { ThemeManager::instance()->applyTheme(qApp); });
    const auto disconnect = qScopeGuard([applied] { QObject::disconnect(applied); });
    MainWindow window;
    window.resize(1400, 900);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    const QMap<QString, DatabaseBridge*> connections{{QStringLiteral("bench"), &bridge}};
    for (int i = 0; i < 3; ++i) {
        window.focusOrAddTab(new QueryWidget(&bridge, QStringLiteral("bench"), connections, benchDatabase(), {}),
                             QStringLiteral("Query %1").arg(i + 1), QStringLiteral("query_editor"), benchDatabase());
    }
    window.focusOrAddTab(new TableDesigner(benchDatabase(), table, &bridge), QStringLiteral("Design: ") + table,
                         QStringLiteral("table_design"), benchDatabase(), table);
    QList<DataTableViewer*> grids;
    for (int i = 0; i < 2; ++i) {
        // Two data tabs of one table are one tab: the second shows a copy.
        const QString shown = i == 0 ? table : QStringLiteral("%1 ").arg(table);
        auto* viewer = new DataTableViewer(benchDatabase(), table, &bridge);
        grids.append(viewer);
        window.focusOrAddTab(viewer, shown, QStringLiteral("table_data"), benchDatabase(), shown);
    }
    // Each data tab loads its first page when it is first shown.
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        settle(50);
    }
    if (!waitFor([&grids] {
            return std::all_of(grids.cbegin(), grids.cend(), [](DataTableViewer* grid) {
                const auto* overlay = grid->findChild<QWidget*>(QStringLiteral("loadingOverlay"));
                return overlay && overlay->isHidden() && !grid->readsStoredValues();
            });
        }))
        return false;
    settle(500);

    for (int i = 0; i < switches; ++i) {
        ThemeRun run;
        StallMeter meter;
        meter.start();
        QElapsedTimer clock;
        clock.start();
        ThemeManager::instance()->toggle();
        run.switchMs = elapsedMs(clock);
        settle(300);
        run.stallMs = meter.stop();
        runs.append(run);
    }
    // Back to the theme it started in.
    if (switches % 2)
        ThemeManager::instance()->toggle();

    // Where a switch's time goes: each receiver's work on its own (the
    // colours stay, the work is the same).
    const auto timed = [](const std::function<void()>& work) {
        QElapsedTimer clock;
        clock.start();
        work();
        return elapsedMs(clock);
    };
    out() << "  the parts of one switch: application palette and style sheet "
          << milliseconds(timed([] { ThemeManager::instance()->applyTheme(qApp); })) << "; the window's own "
          << milliseconds(timed([&window] { QMetaObject::invokeMethod(&window, "reloadTheme", Qt::DirectConnection); }))
          << Qt::endl;
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        QWidget* page = tabs->widget(i);
        out() << "    " << tabs->tabText(i) << (page->isVisible() ? " (shown)" : " (hidden)") << ": "
              << milliseconds(timed([page] { QMetaObject::invokeMethod(page, "reloadTheme", Qt::DirectConnection); }))
              << Qt::endl;
    }
    return true;
}

QString medianAndWorst(const QList<double>& values)
{
    const double worst = *std::max_element(values.cbegin(), values.cend());
    return milliseconds(median(values)) + QStringLiteral(" (worst ") + milliseconds(worst) + QStringLiteral(")");
}

} // namespace

static int runWindowBench(const QStringList& args)
{
    const int columns = int(intOption(args, QStringLiteral("--columns"), 1000));
    const int tables = int(intOption(args, QStringLiteral("--tables"), 3000));
    const int repeats = int(std::max<qlonglong>(1, intOption(args, QStringLiteral("--repeat"), 3)));
    if (columns < 10 || tables < 1) {
        err() << "usage: pelvor-bench window [--columns N (at least 10)] [--tables M] [--repeat R]" << Qt::endl;
        return 2;
    }
    Server server;
    if (!readServer(server))
        return 1;
    DatabaseBridge bridge;
    if (!bridge.connectAsync(profileFor(server)).result()) {
        err() << "connect failed: " << bridge.lastError() << Qt::endl;
        return 1;
    }
    if (!runStatement(bridge, QStringLiteral("CREATE DATABASE IF NOT EXISTS `%1`").arg(benchDatabase())))
        return 1;
    const QString table = prepareWideTable(bridge, columns);
    const QString database = prepareTreeDatabase(bridge, tables);
    if (table.isEmpty() || database.isEmpty())
        return 1;

    // The narrow table shows what opening any designer costs. One run on it
    // goes first unmeasured: what a process does once (the font database,
    // the styles) the program has done for its window by then.
    const QString narrow = prepareWideTable(bridge, 10);
    DesignerRun warmUp;
    if (narrow.isEmpty() || !runDesigner(bridge, narrow, 10, warmUp))
        return 1;
    for (const auto& [name, count] : {std::pair{narrow, 10}, std::pair{table, columns}}) {
        out() << "designer on " << benchDatabase() << "." << name << " (" << count << " columns), " << repeats
              << " runs" << Qt::endl;
        QList<double> clicks, loaded, openStalls, edits, closes;
        for (int i = 0; i < repeats; ++i) {
            DesignerRun run;
            if (!runDesigner(bridge, name, count, run))
                return 1;
            clicks.append(run.clickMs);
            loaded.append(run.loadedMs);
            openStalls.append(run.openStallMs);
            edits.append(run.editMs);
            closes.append(run.closeMs);
            out() << "  run " << i + 1 << ": built and placed in " << milliseconds(run.clickMs)
                  << "; then loaded after " << milliseconds(run.loadedMs) << ", longest stall "
                  << milliseconds(run.openStallMs) << "; one edit " << milliseconds(run.editMs) << "; closing "
                  << milliseconds(run.closeMs) << Qt::endl;
        }
        out() << "  median: built and placed in " << milliseconds(median(clicks)) << "; then loaded after "
              << milliseconds(median(loaded)) << ", longest stall " << medianAndWorst(openStalls) << "; one edit "
              << milliseconds(median(edits)) << "; closing " << milliseconds(median(closes)) << Qt::endl;
    }
    out() << "  peak RSS so far " << QString::number(peakRssMb(), 'f', 1) << " MB" << Qt::endl;

    out() << "tree given the " << tables << " tables of " << database << ", " << repeats << " runs" << Qt::endl;
    QList<double> listed, replaced, treeStalls;
    for (int i = 0; i < repeats; ++i) {
        TreeRun run;
        if (!runTree(bridge, database, tables, run))
            return 1;
        listed.append(run.listedMs);
        replaced.append(run.replaceMs);
        treeStalls.append(run.stallMs);
        out() << "  run " << i + 1 << ": in the tree after " << milliseconds(run.listedMs) << " (items made in "
              << milliseconds(run.replaceMs) << "), longest stall " << milliseconds(run.stallMs) << Qt::endl;
    }
    out() << "  median: in the tree after " << milliseconds(median(listed)) << " (items made in "
          << milliseconds(median(replaced)) << "), longest stall " << medianAndWorst(treeStalls) << Qt::endl;

    const int switches = 2 * repeats;
    out() << "theme switched " << switches << " times in the window with 3 query tabs, a designer and 2 data tabs of "
          << benchDatabase() << "." << narrow << Qt::endl;
    QList<ThemeRun> themeRuns;
    if (!runThemeSwitches(bridge, narrow, switches, themeRuns))
        return 1;
    QList<double> switched, themeStalls;
    for (qsizetype i = 0; i < themeRuns.size(); ++i) {
        switched.append(themeRuns.at(i).switchMs);
        themeStalls.append(themeRuns.at(i).stallMs);
        out() << "  switch " << i + 1 << ": " << milliseconds(themeRuns.at(i).switchMs) << ", longest stall "
              << milliseconds(themeRuns.at(i).stallMs) << Qt::endl;
    }
    out() << "  median: switch " << milliseconds(median(switched)) << ", longest stall " << medianAndWorst(themeStalls)
          << Qt::endl;
    return 0;
}

PELVOR_BENCH_COMMAND("window", runWindowBench);
