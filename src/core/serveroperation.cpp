#include "core/serveroperation.h"

#include "core/schemastatement.h"
#include "core/sessionwaitwatch.h"
#include "core/usersession.h"

#include <QFutureWatcher>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <optional>

struct ServerOperation::State
{
    const StatementStop stop;
    QMutex mutex; // what follows; never held while anything is sent
    // Released as soon as the run is done, so that an idle tab never keeps
    // its connection from closing.
    DatabaseBridge::UseGuard use;
    // The session of the run's own while it runs there.
    std::unique_ptr<ServerSession> own;
    // The session opened for a text of the user's while it runs there.
    std::unique_ptr<UserSession> text;
    // The session the run's statement goes out on now (for the watch).
    ServerSession* runningOn = nullptr;
    bool done = false;
};

namespace {

const QLatin1String kSetStatement("SET STATEMENT ");

bool endedByStop(unsigned int errorCode, const StopSeen& stop)
{
    return stop.stopped && (errorCode == ServerOperation::queryInterruptedError || stop.refusedSend);
}

// The session of its own waits for a lock as long as the program's
// session would have (its lock_wait_timeout and innodb_lock_wait_timeout).
void waitAsTheProgramWould(ServerSession* program, ServerSession* own)
{
    const QueryResult limits = program->executeNativeQueryInDatabaseSync(
        QString(), QStringLiteral("SELECT @@SESSION.lock_wait_timeout, @@SESSION.innodb_lock_wait_timeout"));
    if (!limits.error.isEmpty() || limits.rows.isEmpty() || limits.rows.first().size() < 2)
        return;
    bool tableOk = false;
    bool rowOk = false;
    const qulonglong table = limits.rows.first().at(0).toULongLong(&tableOk);
    const qulonglong row = limits.rows.first().at(1).toULongLong(&rowOk);
    if (tableOk && rowOk)
        own->executeUpdateSync(QStringLiteral("SET SESSION lock_wait_timeout = %1, innodb_lock_wait_timeout = %2")
                                   .arg(table)
                                   .arg(row));
}

} // namespace

std::pair<ServerOperation::Outcome, QString> operationOutcome(const WriteUnitResult& result, const StopSeen& stop)
{
    using Status = WriteUnitResult::Status;
    if (result.ok())
        return {ServerOperation::Outcome::Done, QString()};
    if (result.status == Status::OutcomeUnknown)
        return {ServerOperation::Outcome::Unknown, writeUnitErrorText(result)};
    // Stopped with nothing of it made: never sent, or the unit changed
    // nothing (rolled back, or the statement was its first).
    if (endedByStop(result.errorCode, stop)
        && (result.status == Status::NotStarted || result.status == Status::RolledBack))
        return {ServerOperation::Outcome::Stopped, StatementStop::stoppedText()};
    return {ServerOperation::Outcome::Failed, writeUnitErrorText(result)};
}

std::pair<ServerOperation::Outcome, QString> operationOutcome(const QueryResult& result, const StopSeen& stop)
{
    if (result.error.isEmpty())
        return {ServerOperation::Outcome::Done, QString()};
    if (endedByStop(result.errorCode, stop))
        return {ServerOperation::Outcome::Stopped, StatementStop::stoppedText()};
    if (result.answerLost)
        return {ServerOperation::Outcome::Unknown, result.error};
    return {ServerOperation::Outcome::Failed, result.error};
}

bool lockWaitRefused(const WriteUnitResult& result)
{
    using Status = WriteUnitResult::Status;
    return result.errorCode == ServerOperation::lockWaitTimeoutError
           && (result.status == Status::NotStarted || result.status == Status::RolledBack);
}

bool lockWaitRefused(const QueryResult& result)
{
    return result.errorCode == ServerOperation::lockWaitTimeoutError;
}

ServerOperation::ServerOperation(QObject* parent)
    : QObject(parent)
    , m_watch(new SessionWaitWatch(this))
{
    connect(m_watch, &SessionWaitWatch::slow, this, &ServerOperation::slow);
    // A run that waits where a wait is seen: waiting() comes first, and the
    // text it is seen with is already there for a box shown on it.
    connect(m_watch, &SessionWaitWatch::waitChanged, this, [this](const QString& text) {
        if (m_waitsWhereSeen && !m_waiting && !text.isEmpty() && isRunning()) {
            m_waiting = true;
            emit waiting();
        }
    });
    connect(m_watch, &SessionWaitWatch::waitChanged, this, &ServerOperation::waitChanged);
}

ServerOperation::~ServerOperation()
{
    // A run that waits for another session's lock when its owner goes is
    // ended: nobody would see its wait nor could stop it. One that does not
    // wait (a save asked for as its tab closes) goes on to its end.
    if (m_state && m_waiting)
        m_state->stop.stop();
}

QString ServerOperation::refusingWait(const QString& statement)
{
    const QString refuse = QStringLiteral("lock_wait_timeout = 0, innodb_lock_wait_timeout = 0");
    if (statement.startsWith(kSetStatement, Qt::CaseInsensitive))
        return kSetStatement + refuse + QStringLiteral(", ") + statement.mid(kSetStatement.size());
    return kSetStatement + refuse + QStringLiteral(" FOR ") + statement;
}

QList<WriteStatement> ServerOperation::refusingWait(QList<WriteStatement> statements, WriteUnitMode mode)
{
    for (qsizetype i = 0; i < statements.size(); ++i) {
        if (mode == WriteUnitMode::Transaction || i == 0)
            statements[i].sql = refusingWait(statements.at(i).sql);
    }
    return statements;
}

QFuture<WriteUnitResult> ServerOperation::runSchemaStatement(DatabaseBridge* bridge, const QString& statement)
{
    WriteUnitResult unsent;
    unsent.error = QStringLiteral("Not connected");
    return run(
        bridge,
        [statement](ServerSession* session, bool refuseWait, const StatementStop& stop, QPromise<WriteUnitResult>&) {
            const QString sql = refuseWait ? refusingWait(statement) : statement;
            return session->runWriteUnitSync({{sql, {}, -1}}, WriteUnitMode::Single, QString(), {}, stop);
        },
        unsent);
}

QFuture<QueryResult> ServerOperation::runUserStatement(DatabaseBridge* bridge, const QString& database,
                                                       const UserSql& sql, UserStatements statements,
                                                       quint64 ranInState, std::function<void(bool)> turn)
{
    const std::shared_ptr<State> state = begin(bridge);
    QFuture<QueryResult> future;
    if (!state) {
        QueryResult unsent;
        unsent.error = QStringLiteral("Not connected");
        future = QtFuture::makeReadyFuture(unsent);
    } else {
        if (turn)
            state->stop.setTurnNotice(std::move(turn));
        // Out from this thread, whose event loop reads its answer, when the
        // session can take it at once; else a thread of the pool waits for
        // its turn.
        std::optional<QFuture<QueryResult>> sent;
        if (statements == UserStatements::Any && QThread::currentThread()->eventDispatcher()) {
            sent = state->use.bridge()->userSession()->sendNativeQueryInDatabase(database, sql, state->stop,
                                                                                [state] { leave(*state); });
        }
        if (sent) {
            future = *sent;
        } else {
            future = QtConcurrent::run(backgroundTaskPool(), [state, database, sql, statements, ranInState] {
                UserSession* session = state->use.bridge()->userSession();
                // The session looks at the stop once it is this statement's
                // turn (another tab's statement may hold it), before anything
                // is sent.
                QueryResult result;
                switch (statements) {
                case UserStatements::Any:
                    result = session->executeNativeQueryInDatabaseSync(database, sql, state->stop);
                    break;
                case UserStatements::Explain:
                    result = session->executeExplainSync(database, sql, state->stop);
                    break;
                case UserStatements::ProvenRead:
                    result = session->executeProvenReadSync(database, sql, ranInState, false, state->stop);
                    break;
                }
                leave(*state);
                return result;
            });
        }
    }
    watchResult(future);
    return future;
}

QFuture<QueryResult> ServerOperation::runRead(DatabaseBridge* bridge, const QString& statement)
{
    QueryResult unsent;
    unsent.error = QStringLiteral("Not connected");
    return run(
        bridge,
        [statement](ServerSession* session, bool refuseWait, const StatementStop& stop, QPromise<QueryResult>&) {
            return session->executeNativeQueryInDatabaseSync(QString(), refuseWait ? refusingWait(statement) : statement,
                                                             stop);
        },
        unsent);
}

QFuture<QueryResult> ServerOperation::runBeside(DatabaseBridge* bridge, const QString& statement)
{
    const std::shared_ptr<State> state = begin(bridge);
    QFuture<QueryResult> future;
    if (!state) {
        QueryResult unsent;
        unsent.error = QStringLiteral("Not connected");
        future = QtFuture::makeReadyFuture(unsent);
    } else {
        future = QtConcurrent::run(backgroundTaskPool(), [state, statement] {
            QueryResult result = state->use.bridge()->executeBesideProgramSync(statement, state->stop);
            leave(*state);
            return result;
        });
    }
    watchResult(future);
    return future;
}

std::shared_ptr<ServerOperation::State> ServerOperation::begin(DatabaseBridge* bridge)
{
    if (m_state)
        m_state->stop.stop(); // one at a time: an earlier one is given up
    m_state.reset();
    m_watch->stop();
    m_waiting = false;
    m_waitsWhereSeen = false;
    m_then = nullptr;
    m_outcome = Outcome::Done;
    m_error.clear();
    ++m_run;
    if (!bridge)
        return nullptr;
    auto state = std::make_shared<State>();
    state->use = bridge->acquireUse();
    if (!state->use)
        return nullptr;
    m_state = state;
    return state;
}

ServerSession* ServerOperation::programSession(State& state)
{
    ServerSession* session = state.use.bridge()->programSession();
    QMutexLocker locker(&state.mutex);
    state.runningOn = session;
    return session;
}

const StatementStop& ServerOperation::stopOf(const State& state)
{
    return state.stop;
}

ServerSession* ServerOperation::enterOwn(State& state)
{
    std::unique_ptr<ServerSession> own;
    if (!state.stop.isStopped()) {
        QString refused;
        own = state.use.bridge()->openTaskSession(&refused, state.stop);
    }
    if (own)
        waitAsTheProgramWould(state.use.bridge()->programSession(), own.get());
    // Without a session of its own (a connection limit, or stopped, when the
    // program's session refuses to send it), the program's session waits.
    ServerSession* session = own ? own.get() : state.use.bridge()->programSession();
    QMutexLocker locker(&state.mutex);
    state.own = std::move(own);
    state.runningOn = session;
    return session;
}

void ServerOperation::leaveOwn(State& state)
{
    std::unique_ptr<ServerSession> own;
    {
        QMutexLocker locker(&state.mutex);
        own = std::move(state.own);
        state.runningOn = nullptr;
    }
    // Closed outside the lock: a look at the process list may want it.
}

UserSession* ServerOperation::enterText(State& state, QString* error)
{
    std::unique_ptr<UserSession> text;
    if (state.stop.isStopped())
        *error = StatementStop::stoppedText();
    else
        text = state.use.bridge()->openUserTextSession(error, state.stop);
    QMutexLocker locker(&state.mutex);
    state.text = std::move(text);
    return state.text.get();
}

void ServerOperation::leaveText(State& state)
{
    std::unique_ptr<UserSession> text;
    {
        QMutexLocker locker(&state.mutex);
        text = std::move(state.text);
    }
    // Closed outside the lock: a look at the process list may want it.
}

unsigned long ServerOperation::runningSessionId(const std::weak_ptr<State>& watched)
{
    const std::shared_ptr<State> state = watched.lock();
    if (!state)
        return 0;
    QMutexLocker locker(&state->mutex);
    if (state->runningOn)
        return state->runningOn->serverSessionId();
    return state->text ? state->text->serverSessionId() : 0;
}

void ServerOperation::leave(State& state)
{
    QMutexLocker locker(&state.mutex);
    state.done = true;
    state.runningOn = nullptr;
    state.use.reset();
}

StopSeen ServerOperation::stopSeen(const State& state)
{
    return {state.stop.isStopped(), state.stop.refusedASend()};
}

void ServerOperation::watch(const QFuture<void>& future, Judge judge)
{
    const std::shared_ptr<State> state = m_state;
    if (state) {
        const std::weak_ptr<State> watched = state;
        m_watch->start(SessionWaitWatch::useWhileRunning(watched),
                       [watched](DatabaseBridge*) { return runningSessionId(watched); });
    }
    auto* watcher = new QFutureWatcher<void>(this);
    const quint64 run = m_run;
    connect(watcher, &QFutureWatcherBase::progressValueChanged, this, [this, state, run](int value) {
        if (value > 0 && state && run == m_run && !m_waiting)
            startWaiting();
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, state, run, judge = std::move(judge)] {
        watcher->deleteLater();
        if (run == m_run)
            finish(state, judge);
    });
    watcher->setFuture(future);
}

void ServerOperation::startWaiting()
{
    m_waiting = true;
    // It knows it waits: the first look comes at once.
    const std::weak_ptr<State> watched = m_state;
    m_watch->start(
        SessionWaitWatch::useWhileRunning(watched),
        [watched](DatabaseBridge*) { return runningSessionId(watched); }, 0);
    emit waiting();
    emit waitChanged(waitText());
}

void ServerOperation::finish(const std::shared_ptr<State>& state, const Judge& judge)
{
    m_waiting = false;
    const std::pair<Outcome, QString> end = judge(state ? stopSeen(*state) : StopSeen());
    m_outcome = end.first;
    m_error = end.second;
    if (!state) {
        m_outcome = Outcome::Failed;
    }
    m_watch->stop();
    const std::function<void()> then = std::exchange(m_then, nullptr);
    const QPointer<ServerOperation> self(this);
    emit ended(m_outcome);
    if (self && then)
        then();
}

QString ServerOperation::waitText() const
{
    const QString seen = m_watch->waitText();
    if (!m_waiting || !seen.isEmpty())
        return seen;
    return QStringLiteral("Waiting for a lock held by another session...");
}

bool ServerOperation::isRunning() const
{
    if (!m_state)
        return false;
    QMutexLocker locker(&m_state->mutex);
    return !m_state->done;
}

bool ServerOperation::isWaiting() const
{
    return m_waiting;
}

void ServerOperation::stop()
{
    // Returns at once: the KILL is sent from a worker, and no lock of this
    // thread is held meanwhile.
    if (m_state)
        m_state->stop.stop();
}

void ServerOperation::setUnreachedNotice(std::function<void(const QString&)> notice)
{
    if (m_state)
        m_state->stop.setUnreachedNotice(std::move(notice));
}

bool ServerOperation::stopRequested() const
{
    return m_state && m_state->stop.isStopped();
}
