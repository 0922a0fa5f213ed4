#include "grid/tablerowcounter.h"

#include "core/databasebridge.h"
#include "core/taskpool.h"
#include "sqltext/sqlquoting.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QThread>
#include <QUuid>
#include <QtConcurrent>

#include <atomic>

namespace {

// How long a stop keeps looking for a count that has not reached the server yet.
constexpr qint64 stopSearchMilliseconds = 10000;
constexpr unsigned long stopSearchPauseMilliseconds = 20;

struct CountOutcome
{
    bool ok = false;
    qint64 rows = 0;
};

CountOutcome outcomeOf(const QueryResult& result)
{
    CountOutcome outcome;
    if (!result.error.isEmpty() || result.rows.isEmpty() || result.rows.first().isEmpty())
        return outcome;
    outcome.rows = result.rows.first().first().toLongLong(&outcome.ok);
    outcome.ok = outcome.ok && outcome.rows >= 0;
    return outcome;
}

} // namespace

struct TableRowCounter::Run
{
    // A text carried in the statement, by which a stop finds it in the
    // server's process list (it may run on either connection).
    QString marker;
    std::atomic<bool> stopped{false};
    std::atomic<bool> finished{false};
};

TableRowCounter::TableRowCounter(QObject* parent)
    : QObject(parent)
{
}

TableRowCounter::~TableRowCounter()
{
    stop();
}

bool TableRowCounter::start(DatabaseBridge* bridge, const QString& database, const QString& table)
{
    stop();
    if (!bridge)
        return false;
    DatabaseBridge::UseGuard use = bridge->acquireUse();
    if (!use)
        return false;

    auto run = std::make_shared<Run>();
    run->marker = QStringLiteral("row count ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_current = run;
    m_bridge = bridge;
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 /* %2 */")
                            .arg(qualifiedName(database, table), run->marker);

    auto* watcher = new QFutureWatcher<CountOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, run] {
        watcher->deleteLater();
        if (run != m_current)
            return;
        m_current.reset();
        const CountOutcome outcome = watcher->result();
        if (outcome.ok)
            emit countReady(outcome.rows);
    });
    watcher->setFuture(QtConcurrent::run(backgroundTaskPool(), [use, run, sql] {
        CountOutcome outcome;
        if (!run->stopped) {
            const QueryResult side = use.bridge()->executeSideQuerySync(sql);
            outcome = outcomeOf(side);
            // The count failed on its own: whether a side connection can be
            // opened at all tells a refused connection from a failed count.
            if (!outcome.ok && !run->stopped
                && !use.bridge()->executeSideQuerySync(QStringLiteral("SELECT 1")).error.isEmpty()
                && !run->stopped) {
                outcome = outcomeOf(use.bridge()->programSession()->executeNativeQuerySync(sql));
            }
        }
        run->finished = true;
        return outcome;
    }));
    return true;
}

void TableRowCounter::stop()
{
    const std::shared_ptr<Run> run = std::move(m_current);
    m_current.reset();
    if (!run)
        return;
    run->stopped = true;
    if (run->finished || !m_bridge)
        return;
    DatabaseBridge::UseGuard use = m_bridge->acquireUse();
    if (!use)
        return;
    // The count may not have reached the server yet: look again until it
    // has, or until it has ended on its own.
    const QString lookup = QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST "
                                          "WHERE INFO LIKE %1 AND ID <> CONNECTION_ID()")
                               .arg(sqlValueLiteral(QStringLiteral("%") + run->marker + QStringLiteral("%")));
    static_cast<void>(QtConcurrent::run(backgroundTaskPool(), [use, run, lookup] {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!run->finished && elapsed.elapsed() < stopSearchMilliseconds) {
            const QueryResult found = use.bridge()->executeSideQuerySync(lookup);
            if (found.error.isEmpty() && !found.rows.isEmpty()) {
                for (const QVariantList& row : found.rows) {
                    if (!row.isEmpty())
                        use.bridge()->executeSideQuerySync(QStringLiteral("KILL QUERY %1").arg(row.first().toULongLong()));
                }
                return;
            }
            QThread::msleep(stopSearchPauseMilliseconds);
        }
    }));
}
