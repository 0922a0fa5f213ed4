#include "grid/stoppablequery.h"

#include "core/databasebridge.h"
#include "core/taskpool.h"

#include <QMutex>
#include <QThread>
#include <QtConcurrent>

struct StoppableQuery::State
{
    QMutex mutex;
    // Released as soon as the statement is done, so that an idle tab never
    // keeps its connection from closing.
    DatabaseBridge::UseGuard use;
    Qt::HANDLE thread = nullptr; // the worker while it runs the statement
    bool stop = false;
    bool done = false;
};

namespace {

QueryResult notConnected()
{
    QueryResult result;
    result.error = QStringLiteral("Not connected");
    return result;
}

} // namespace

StoppableQuery::StoppableQuery(DatabaseBridge* bridge, const QString& database, const UserSql& sql,
                               Statements statements)
    : m_state(std::make_shared<State>())
{
    if (bridge)
        m_state->use = bridge->acquireUse();
    if (!m_state->use) {
        m_state->done = true;
        m_future = QtFuture::makeReadyFuture(notConnected());
        return;
    }
    m_future = QtConcurrent::run(backgroundTaskPool(), [state = m_state, database, sql, statements]() -> QueryResult {
        UserSession* session = nullptr;
        {
            QMutexLocker locker(&state->mutex);
            if (state->stop) {
                state->done = true;
                state->use.reset();
                QueryResult stopped;
                stopped.error = QStringLiteral("Stopped before it was sent.");
                return stopped;
            }
            state->thread = QThread::currentThreadId();
            session = state->use.bridge()->userSession();
        }
        QueryResult result;
        switch (statements) {
        case Statements::Any:
            result = session->executeNativeQueryInDatabaseSync(database, sql);
            break;
        case Statements::One:
            result = session->executeSingleStatementSync(database, sql);
            break;
        case Statements::ProvenRead:
            result = session->executeProvenReadSync(database, sql);
            break;
        }
        QMutexLocker locker(&state->mutex);
        state->thread = nullptr;
        state->done = true;
        state->use.reset();
        return result;
    });
}

void StoppableQuery::stop()
{
    DatabaseBridge::UseGuard use;
    {
        QMutexLocker locker(&m_state->mutex);
        const bool first = !m_state->stop;
        m_state->stop = true;
        if (!first || m_state->done)
            return;
        use = m_state->use;
    }
    // The stop opens a side connection: never on the GUI thread. It is sent
    // while the statement's worker is known to be running this statement
    // (the worker cannot finish it and move on to other work meanwhile), and
    // sent again until the statement is over: a stop that reached the
    // server between the selection of the database and the statement
    // itself would otherwise be lost.
    backgroundTaskPool()->start([state = m_state, use] {
        for (;;) {
            {
                QMutexLocker locker(&state->mutex);
                if (state->done)
                    return;
                if (state->thread)
                    use.bridge()->userSession()->cancelRunningStatement(state->thread);
            }
            QThread::msleep(10);
        }
    });
}

bool StoppableQuery::stopRequested() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->stop;
}
