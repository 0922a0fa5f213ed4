#include "grid/stoppablequery.h"

#include "core/databasebridge.h"
#include "core/statementstop.h"
#include "core/taskpool.h"

#include <QThread>
#include <QtConcurrent>

struct StoppableQuery::State
{
    const StatementStop stop;
    // Released as soon as the statement is done, so that an idle tab never
    // keeps its connection from closing.
    DatabaseBridge::UseGuard use;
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
                               Statements statements, quint64 ranInState, std::function<void(bool)> turn)
    : m_state(std::make_shared<State>())
{
    if (turn)
        m_state->stop.setTurnNotice(std::move(turn));
    if (bridge)
        m_state->use = bridge->acquireUse();
    if (!m_state->use) {
        m_future = QtFuture::makeReadyFuture(notConnected());
        return;
    }
    // The query tab's statement goes out from this thread, whose event loop
    // reads its answer, when the session can take it at once; else a
    // thread of the pool waits for its turn.
    if (statements == Statements::Any && QThread::currentThread()->eventDispatcher()) {
        std::optional<QFuture<QueryResult>> sent = m_state->use.bridge()->userSession()->sendNativeQueryInDatabase(
            database, sql, m_state->stop, [state = m_state] { state->use.reset(); });
        if (sent) {
            m_future = *sent;
            return;
        }
    }
    m_future = QtConcurrent::run(backgroundTaskPool(), [state = m_state, database, sql, statements, ranInState]() -> QueryResult {
        UserSession* session = state->use.bridge()->userSession();
        // The session looks at the stop once it is this statement's turn
        // (another tab's statement may hold it), before anything is sent.
        QueryResult result;
        switch (statements) {
        case Statements::Any:
            result = session->executeNativeQueryInDatabaseSync(database, sql, state->stop);
            break;
        case Statements::Explain:
            result = session->executeExplainSync(database, sql, state->stop);
            break;
        case Statements::ProvenRead:
            result = session->executeProvenReadSync(database, sql, ranInState, false, state->stop);
            break;
        }
        state->use.reset();
        return result;
    });
}

void StoppableQuery::stop(std::function<void(const QString&)> unreached)
{
    if (unreached)
        m_state->stop.setUnreachedNotice(std::move(unreached));
    m_state->stop.stop();
}

bool StoppableQuery::stopRequested() const
{
    return m_state->stop.isStopped();
}
