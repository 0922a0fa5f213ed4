// pelvor-bench query [--rows N] [--repeat R]
//
// The query tab on "SELECT * FROM" the stream table of N rows (made when
// missing), each run in a child process of its own so that its peak memory
// is its own: at page sizes 100 and 5000 the time until the first page is
// shown, until the exact total is shown, of a jump to the last page and of
// the same run again in that tab;
// beside it "mariadb --batch --quick" reading the whole result and the
// server's own time for the first page statement (its duration in the
// server's profile, SHOW PROFILES, median of three run back to back), and
// the same statement through a bridge on the calling thread after the same
// idle pause the tab's run follows (no thread hop, no widgets: what the
// client library and the machine's wake-ups cost alone), and the tab's first
// page and its run again as ratios to that bare round trip. Last, the peak
// memory of "SELECT * ... LIMIT N", which the tab holds whole as the user
// asked. Each page size runs R children (5 by default), each followed by
// its own bare round trip: the figures are their medians, with the range of
// the tab's first pages beside them, since a single run on a shared
// machine can be off by half.
//
// How the tab is timed: the clock starts right before the Run and stops when
// the view's model holds the page's rows, read at the first moment the event
// loop is back at its top after that (ConditionWatch): the handler that put
// the rows there has returned, nothing of it is left out, and the loop's
// sleep between events is not sampled by a polling timer.

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "grid/querypaging.h"
#include "grid/querywidget.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLoggingCategory>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

// Under valgrind --tool=callgrind --instr-atstart=no, each timed span of a
// child is a dump of its own (a run to its page, then what the loop does
// after it until painted); elsewhere these are no-ops.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_DUMP_STATS_AT(name)
#endif
#include <functional>

namespace {

using namespace Bench;

// Watches a condition and reads a clock once it holds, at the first moment
// the event loop is back at its top after that: the condition is checked
// before every event the application delivers on its own thread, and the
// clock is read when the event dispatcher next wakes up or is about to
// sleep, that is once the event during which the condition came true (and
// whatever the same pass of the loop delivers with it) has been handled in
// full, never in the middle of it. Nothing polls: the loop sleeps between
// events.
class ConditionWatch : public QObject
{
public:
    ConditionWatch(const std::function<bool()>& done, const QElapsedTimer& clock, QEventLoop& loop)
        : m_done(done)
        , m_clock(clock)
        , m_loop(loop)
    {
        QCoreApplication::instance()->installEventFilter(this);
        const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &ConditionWatch::atLoopTop);
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ConditionWatch::atLoopTop);
    }

    // The clock's reading in ns once the condition held; -1 before.
    qint64 reading() const { return m_reading; }

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        m_held = m_held || m_done();
        return false;
    }

private:
    void atLoopTop()
    {
        m_held = m_held || m_done();
        if (!m_held || m_reading >= 0)
            return;
        m_reading = m_clock.nsecsElapsed();
        m_loop.quit();
    }

    std::function<bool()> m_done;
    const QElapsedTimer& m_clock;
    QEventLoop& m_loop;
    bool m_held = false;
    qint64 m_reading = -1;
};

// Runs the event loop until `done` holds and returns `clock`'s reading in
// seconds at that point (see ConditionWatch); -1 after `timeoutMs`. The
// loop sleeps between events: nothing polls.
double waitFor(const std::function<bool()>& done, const QElapsedTimer& clock, int timeoutMs = 600000)
{
    if (done())
        return clock.nsecsElapsed() / 1e9;
    QEventLoop loop;
    ConditionWatch watch(done, clock, loop);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return watch.reading() < 0 ? -1 : watch.reading() / 1e9;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs = 600000)
{
    QElapsedTimer clock;
    clock.start();
    return waitFor(done, clock, timeoutMs) >= 0;
}

// Lets the event loop run for `ms`.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Whether a view that already shows a page has been given another one since
// the watch began: a new model, or its model reset, holding rows.
class NewPageWatch
{
public:
    explicit NewPageWatch(const QAbstractItemView* view)
        : m_view(view)
        , m_model(view->model())
    {
        if (m_model)
            m_reset = QObject::connect(m_model, &QAbstractItemModel::modelReset, [this] { m_wasReset = true; });
    }
    ~NewPageWatch() { QObject::disconnect(m_reset); }

    bool shown() const
    {
        const QAbstractItemModel* model = m_view->model();
        return model && (model != m_model || m_wasReset) && model->rowCount() > 0;
    }

private:
    const QAbstractItemView* m_view;
    const QAbstractItemModel* m_model;
    QMetaObject::Connection m_reset;
    bool m_wasReset = false;
};

// Whether `view`'s viewport has painted since `shown` held: the page
// reached the screen, not only the model.
class PaintWatch : public QObject
{
public:
    PaintWatch(QAbstractItemView* view, std::function<bool()> shown)
        : m_viewport(view->viewport())
        , m_shown(std::move(shown))
    {
        m_viewport->installEventFilter(this);
    }

    bool painted() const { return m_painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_viewport && event->type() == QEvent::Paint && m_shown())
            m_painted = true;
        return false;
    }

private:
    QWidget* m_viewport;
    std::function<bool()> m_shown;
    bool m_painted = false;
};

// Times in ms to a hundredth: the first page's goal is under a millisecond.
QString secondsText(double seconds)
{
    return QString::number(seconds * 1000.0, 'f', 2) + QStringLiteral(" ms");
}

// One tab, one run and the same run again; prints "first firstPainted
// total last again againPainted rows" in seconds: each page once the model
// holds it and once the view painted it (total, last and again are -1 when
// the run is not paged). With `afterTab`, another tab of the connection
// ran the statement and was closed first: the measured tab is new, the
// program is not.
int queryChild(const QString& table, const QString& mode, bool afterTab)
{
    Server server;
    if (!readServer(server))
        return 2;
    DatabaseBridge bridge;
    if (!bridge.connectSync(profileFor(server, benchDatabase()))) {
        err() << bridge.lastError() << Qt::endl;
        return 1;
    }
    // A tab of the connection, shown and in the bench's database; null when
    // it never got there.
    const auto openTab = [&bridge]() -> std::unique_ptr<QueryWidget> {
        auto tab = std::make_unique<QueryWidget>(&bridge, QStringLiteral("bench"),
                                                 QMap<QString, DatabaseBridge*>{{QStringLiteral("bench"), &bridge}},
                                                 benchDatabase(), QStringList{benchDatabase()});
        tab->resize(1200, 800);
        tab->show();
        if (!waitFor([&] { return !tab->currentDatabaseName().isEmpty(); }, 30000))
            return nullptr;
        return tab;
    };
    if (afterTab) {
        const std::unique_ptr<QueryWidget> opened = openTab();
        if (!opened)
            return 1;
        QueryWidget& before = *opened;
        before.findChild<QComboBox*>(QStringLiteral("pageSizeCombo"))->setCurrentText(QStringLiteral("100"));
        before.setQueryText(QStringLiteral("SELECT * FROM `%1`").arg(table));
        settle(200);
        auto* view = before.findChild<QTableView*>(QStringLiteral("resultsView"));
        QMetaObject::invokeMethod(&before, "runQuery");
        if (!waitFor([&] { return view->model() && view->model()->rowCount() > 0; }, 30000))
            return 1;
        // Its count too: the session is idle again when the new tab runs.
        auto* label = before.findChild<QLabel*>(QStringLiteral("pageLabel"));
        if (!waitFor([&] { return label->text().contains(QLatin1String("Total:")); }, 30000))
            return 1;
    }
    const std::unique_ptr<QueryWidget> opened = openTab();
    if (!opened)
        return 1;
    QueryWidget& tab = *opened;

    auto* view = tab.findChild<QTableView*>(QStringLiteral("resultsView"));
    auto* label = tab.findChild<QLabel*>(QStringLiteral("pageLabel"));
    auto* stop = tab.findChild<QToolButton*>(QStringLiteral("stopButton"));
    auto* last = tab.findChild<QToolButton*>(QStringLiteral("lastPageButton"));
    QString sql = QStringLiteral("SELECT * FROM `%1`").arg(table);
    const bool whole = mode.startsWith(QLatin1String("limit"));
    if (whole)
        sql += QStringLiteral(" LIMIT ") + mode.mid(5);
    else
        tab.findChild<QComboBox*>(QStringLiteral("pageSizeCombo"))->setCurrentText(mode);
    tab.setQueryText(sql);
    // Let the tab's own USE and table list settle, and the editor show the
    // text, as it has when a user runs it, before the clock starts.
    settle(200);

    QElapsedTimer timer;
    const auto hasRows = [&] { return view->model() && view->model()->rowCount() > 0; };
    double firstPainted = -1;
    {
        PaintWatch paint(view, hasRows);
        CALLGRIND_START_INSTRUMENTATION;
        timer.start();
        QMetaObject::invokeMethod(&tab, "runQuery");
        const double first = waitFor(hasRows, timer);
        CALLGRIND_DUMP_STATS_AT("first-page");
        firstPainted = first < 0 ? -1 : waitFor([&] { return paint.painted(); }, timer);
        CALLGRIND_DUMP_STATS_AT("first-painted");
        CALLGRIND_STOP_INSTRUMENTATION;
        if (firstPainted < 0)
            return 1;
        out() << first << ' ' << firstPainted << ' ';
    }
    double total = -1, lastPage = -1;
    if (!whole) {
        total = waitFor([&] { return label->text().contains(QLatin1String("Total:")); }, timer);
        if (total < 0)
            return 1;
        waitFor([&] { return !stop->isEnabled(); });
        timer.restart();
        last->click();
        lastPage = waitFor([&] { return !stop->isEnabled() && !last->isEnabled(); }, timer);
        if (lastPage < 0)
            return 1;
    }
    // The same statement run again: the first page in a tab that has shown
    // a result before, as every run after a tab's first one.
    double again = -1, againPainted = -1;
    if (!whole) {
        settle(200);
        NewPageWatch page(view);
        PaintWatch paint(view, [&] { return page.shown(); });
        CALLGRIND_START_INSTRUMENTATION;
        timer.restart();
        QMetaObject::invokeMethod(&tab, "runQuery");
        again = waitFor([&] { return page.shown(); }, timer);
        CALLGRIND_DUMP_STATS_AT("again-page");
        againPainted = again < 0 ? -1 : waitFor([&] { return paint.painted(); }, timer);
        CALLGRIND_DUMP_STATS_AT("again-painted");
        CALLGRIND_STOP_INSTRUMENTATION;
        if (againPainted < 0)
            return 1;
    }
    out() << total << ' ' << lastPage << ' ' << again << ' ' << againPainted << ' ' << view->model()->rowCount()
          << Qt::endl;
    return 0;
}

struct ChildFigures
{
    Run run;
    double first = 0;
    double firstPainted = 0;
    double total = 0;
    double last = 0;
    double again = 0;
    double againPainted = 0;
};

bool runQueryChild(const QByteArray& table, const QByteArray& mode, ChildFigures& figures, bool afterTab = false)
{
    figures.run = runChild({selfPath(), "query-child", table, mode, afterTab ? "after-tab" : "first-tab"}, true);
    const QList<QByteArray> parts = figures.run.output.trimmed().split(' ');
    if (!figures.run.ok || parts.size() != 7) {
        err() << "query child " << mode << " failed: " << figures.run.output << Qt::endl;
        return false;
    }
    figures.first = parts.at(0).toDouble();
    figures.firstPainted = parts.at(1).toDouble();
    figures.total = parts.at(2).toDouble();
    figures.last = parts.at(3).toDouble();
    figures.again = parts.at(4).toDouble();
    figures.againPainted = parts.at(5).toDouble();
    return true;
}

// The server's own time for `sql`: the median of three runs as the
// server's profile (SHOW PROFILES on a profiling connection) tells them,
// with no network, client or buffering in it.
double medianServerTime(DatabaseBridge& profiler, const QString& sql)
{
    QList<double> times;
    for (int i = 0; i < 3; ++i)
        times.append(serverTimeMs(profiler, sql) / 1000.0);
    std::sort(times.begin(), times.end());
    return times.at(1);
}

// The page statement through `bridge` on this thread after `pauseMs` of
// idle, as the tab's run follows its settling: the median of five, in s.
double medianIdleRoundTrip(DatabaseBridge& bridge, const QString& sql, int pauseMs)
{
    QList<double> times;
    for (int i = 0; i < 5; ++i) {
        settle(pauseMs);
        QElapsedTimer timer;
        timer.start();
        const QueryResult page = bridge.programSession()->executeNativeQuerySync(sql);
        if (!page.error.isEmpty())
            return -1;
        times.append(timer.nsecsElapsed() / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times.at(2);
}

} // namespace

static int runQueryBench(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const qlonglong rows = intOption(args, QStringLiteral("--rows"), 1000000);
    const int repeats = int(intOption(args, QStringLiteral("--repeat"), 5));
    if (rows <= 0 || repeats <= 0) {
        err() << "usage: pelvor-bench query [--rows N] [--repeat R]" << Qt::endl;
        return 2;
    }
    Server server;
    if (!readServer(server))
        return 2;
    DatabaseBridge bridge;
    if (!bridge.connectSync(profileFor(server))) {
        err() << bridge.lastError() << Qt::endl;
        return 1;
    }
    const QString table = prepareStreamTable(bridge, rows);
    if (table.isEmpty() || !bridge.programSession()->executeUpdateSync(QStringLiteral("USE pelvor_bench")))
        return 1;
    const QString select = QStringLiteral("SELECT * FROM `%1`").arg(table);
    DatabaseBridge profiler;
    if (!profiler.connectSync(profileFor(server, benchDatabase()))
        || !runStatement(profiler, QStringLiteral("SET profiling = 1"))) {
        err() << profiler.lastError() << Qt::endl;
        return 1;
    }

    const Run client = runChild(clientArgs(server, benchDatabase()) << "--batch" << "--quick" << "-e" << select.toUtf8(),
                                false, server.password.toUtf8());
    if (!client.ok) {
        err() << "mariadb --batch --quick failed" << Qt::endl;
        return 1;
    }
    out() << Qt::endl << "SELECT * FROM " << table << " (" << rows << " rows) in the query tab, each run a process of its own"
          << Qt::endl;
    report(QStringLiteral("mariadb --batch --quick"), client, rows);

    for (const int pageSize : {100, 5000}) {
        const QString page = QueryPaging(UserSql(select)).pageStatement(1, pageSize).text().toString();
        QList<ChildFigures> tabs;
        QList<double> bares;
        for (int run = 0; run < repeats; ++run) {
            ChildFigures tab;
            if (!runQueryChild(table.toUtf8(), QByteArray::number(pageSize), tab))
                return 1;
            tabs.append(tab);
            bares.append(medianIdleRoundTrip(bridge, page, 200));
        }
        const auto medianOf = [&tabs](double ChildFigures::*figure) {
            QList<double> values;
            for (const ChildFigures& tab : std::as_const(tabs))
                values.append(tab.*figure);
            return median(values);
        };
        const auto rangeOf = [&tabs](double ChildFigures::*figure) {
            double low = tabs.first().*figure, high = low;
            for (const ChildFigures& tab : std::as_const(tabs)) {
                low = std::min(low, tab.*figure);
                high = std::max(high, tab.*figure);
            }
            return QStringLiteral(" (%1 to %2 ms)").arg(low * 1000.0, 0, 'f', 2).arg(high * 1000.0, 0, 'f', 2);
        };
        qlonglong peakKb = 0;
        for (const ChildFigures& tab : std::as_const(tabs))
            peakKb = std::max<qlonglong>(peakKb, tab.run.peakKb);
        const double first = medianOf(&ChildFigures::first);
        const double firstPainted = medianOf(&ChildFigures::firstPainted);
        const double total = medianOf(&ChildFigures::total);
        const double last = medianOf(&ChildFigures::last);
        const double again = medianOf(&ChildFigures::again);
        const double againPainted = medianOf(&ChildFigures::againPainted);
        const double server = medianServerTime(profiler, page);
        const double bare = median(bares);
        out() << "page size " << pageSize << ", median of " << repeats << " runs: first page shown "
              << secondsText(first) << rangeOf(&ChildFigures::first) << " (painted " << secondsText(firstPainted)
              << "), total shown " << secondsText(total) << ", last page " << secondsText(last) << ", peak RSS "
              << QString::number(peakKb / 1024.0, 'f', 1) << " MB; server's own first page (SHOW PROFILES) "
              << QString::number(server * 1000.0, 'f', 2) << " ms" << Qt::endl;
        ratio(QStringLiteral("  total shown / client"), total / client.seconds, QStringLiteral("at most 1.25"));
        ratio(QStringLiteral("  first page / server's page"), first / server, QStringLiteral("at most 2"));
        out() << "  run again in the same tab: first page shown " << secondsText(again)
              << rangeOf(&ChildFigures::again) << " (painted " << secondsText(againPainted) << ")" << Qt::endl;
        ratio(QStringLiteral("  again / server's page"), again / server, QStringLiteral("at most 2"));
        out() << "  the page statement alone through a bridge on this thread after 200 ms idle (after each run): "
              << secondsText(bare) << Qt::endl;
        ratio(QStringLiteral("  bare round trip / server's page"), bare / server, QString());
        // What the tab adds to the client's own round trip: the first page in
        // a new tab and again in the same tab.
        ratio(QStringLiteral("  first page / bare round trip"), first / bare, QStringLiteral("at most 2"));
        ratio(QStringLiteral("  again / bare round trip"), again / bare, QStringLiteral("at most 2"));
        // The same once the view painted the page: what the user sees.
        ratio(QStringLiteral("  first page painted / bare round trip"), firstPainted / bare, QString());
        ratio(QStringLiteral("  again painted / bare round trip"), againPainted / bare, QString());
        if (pageSize != 100)
            continue;
        // A new tab of a program that has run a statement before: what a
        // tab adds, without what the program's first statement costs once.
        QList<double> newTabs;
        for (int run = 0; run < repeats; ++run) {
            ChildFigures tab;
            if (!runQueryChild(table.toUtf8(), QByteArray::number(pageSize), tab, true))
                return 1;
            newTabs.append(tab.first);
        }
        const double newTab = median(newTabs);
        out() << "  first page in a new tab after another tab ran: " << secondsText(newTab) << Qt::endl;
        ratio(QStringLiteral("  new tab's first page / bare round trip"), newTab / bare, QString());
    }

    ChildFigures whole;
    if (!runQueryChild(table.toUtf8(), "limit" + QByteArray::number(rows), whole))
        return 1;
    out() << "LIMIT " << rows << " (held whole, no bound): shown " << secondsText(whole.first) << ", peak RSS "
          << QString::number(whole.run.peakKb / 1024.0, 'f', 1) << " MB" << Qt::endl;
    return 0;
}

static int runQueryChildCommand(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (args.size() < 2)
        return 2;
    return queryChild(args.at(0), args.at(1), args.value(2) == QLatin1String("after-tab"));
}

PELVOR_BENCH_COMMAND("query", runQueryBench);
PELVOR_BENCH_COMMAND("query-child", runQueryChildCommand);
