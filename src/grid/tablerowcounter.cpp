#include "grid/tablerowcounter.h"

#include "core/databasebridge.h"
#include "core/statementstop.h"
#include "core/taskpool.h"
#include "sqltext/sqlquoting.h"

#include <QFutureWatcher>
#include <QtConcurrent>

namespace {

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
    // Ends this count only, wherever it runs.
    StatementStop stop;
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
    m_current = run;
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1").arg(qualifiedName(database, table));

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
        return outcomeOf(use.bridge()->executeBesideProgramSync(sql, run->stop));
    }));
    return true;
}

void TableRowCounter::stop()
{
    const std::shared_ptr<Run> run = std::move(m_current);
    m_current.reset();
    if (run)
        run->stop.stop();
}
