#include "core/lockwaitcommand.h"

#include "core/sessionwaitwatch.h"

#include <QFutureWatcher>
#include <QMutex>

struct LockWaitCommand::State
{
    const StatementStop stop;
    QMutex mutex; // what follows; never held while anything is sent
    // Released as soon as the command is done, so that an idle tab never
    // keeps its connection from closing.
    DatabaseBridge::UseGuard use;
    // The session of the command's own while it waits there.
    std::unique_ptr<ServerSession> own;
    ServerSession* waitingOn = nullptr;
    bool done = false;
};

namespace {

// The server's error for a statement ended by KILL QUERY.
constexpr unsigned int kQueryInterrupted = 1317;

const QLatin1String kSetStatement("SET STATEMENT ");

} // namespace

LockWaitCommand::LockWaitCommand(QObject* parent)
    : QObject(parent)
    , m_watch(new SessionWaitWatch(this))
{
    connect(m_watch, &SessionWaitWatch::waitChanged, this, &LockWaitCommand::waitChanged);
}

LockWaitCommand::~LockWaitCommand()
{
    // A command still out when its owner goes is ended: nobody would see
    // its wait nor could stop it.
    if (m_state)
        m_state->stop.stop();
}

QString LockWaitCommand::refusingWait(const QString& statement)
{
    if (statement.startsWith(kSetStatement, Qt::CaseInsensitive))
        return kSetStatement + QStringLiteral("lock_wait_timeout = 0, ") + statement.mid(kSetStatement.size());
    return QStringLiteral("SET STATEMENT lock_wait_timeout = 0 FOR ") + statement;
}

QFuture<WriteUnitResult> LockWaitCommand::runSchemaStatement(DatabaseBridge* bridge, const QString& statement)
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

QFuture<QueryResult> LockWaitCommand::runRead(DatabaseBridge* bridge, const QString& statement)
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

std::shared_ptr<LockWaitCommand::State> LockWaitCommand::begin(DatabaseBridge* bridge)
{
    if (m_state)
        m_state->stop.stop(); // one at a time: an earlier one is given up
    m_state.reset();
    m_watch->stop();
    m_waiting = false;
    if (!bridge)
        return nullptr;
    auto state = std::make_shared<State>();
    state->use = bridge->acquireUse();
    if (!state->use)
        return nullptr;
    m_state = state;
    return state;
}

ServerSession* LockWaitCommand::programSession(const State& state)
{
    return state.use.bridge()->programSession();
}

const StatementStop& LockWaitCommand::stopOf(const State& state)
{
    return state.stop;
}

ServerSession* LockWaitCommand::enterWait(State& state)
{
    std::unique_ptr<ServerSession> own;
    if (!state.stop.isStopped()) {
        QString refused;
        own = state.use.bridge()->openTaskSession(&refused, state.stop);
    }
    // Without a session of its own (a connection limit, or stopped, when the
    // program's session refuses to send it), the program's session waits.
    ServerSession* session = own ? own.get() : state.use.bridge()->programSession();
    QMutexLocker locker(&state.mutex);
    state.own = std::move(own);
    state.waitingOn = session;
    return session;
}

void LockWaitCommand::leaveWait(State& state)
{
    std::unique_ptr<ServerSession> own;
    {
        QMutexLocker locker(&state.mutex);
        own = std::move(state.own);
        state.waitingOn = nullptr;
    }
    // Closed outside the lock: a look at the process list may want it.
}

void LockWaitCommand::leave(State& state)
{
    QMutexLocker locker(&state.mutex);
    state.done = true;
    state.use.reset();
}

void LockWaitCommand::watch(const QFuture<void>& future)
{
    auto* watcher = new QFutureWatcher<void>(this);
    const std::shared_ptr<State> state = m_state;
    connect(watcher, &QFutureWatcherBase::progressValueChanged, this, [this, state](int value) {
        if (value > 0 && state == m_state && !m_waiting)
            startWaiting();
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, state] {
        watcher->deleteLater();
        if (state == m_state)
            finish();
    });
    watcher->setFuture(future);
}

void LockWaitCommand::startWaiting()
{
    m_waiting = true;
    const std::weak_ptr<State> watched = m_state;
    m_watch->start(
        SessionWaitWatch::useWhileRunning(watched),
        [watched](DatabaseBridge*) -> unsigned long {
            const std::shared_ptr<State> state = watched.lock();
            if (!state)
                return 0;
            QMutexLocker locker(&state->mutex);
            return state->waitingOn ? state->waitingOn->serverSessionId() : 0;
        },
        0);
    emit waiting();
}

void LockWaitCommand::finish()
{
    m_waiting = false;
    m_watch->stop();
    emit ended();
}

QString LockWaitCommand::waitText() const
{
    if (!m_waiting)
        return QString();
    const QString seen = m_watch->waitText();
    return seen.isEmpty() ? QStringLiteral("Waiting for a lock held by another session...") : seen;
}

bool LockWaitCommand::isRunning() const
{
    if (!m_state)
        return false;
    QMutexLocker locker(&m_state->mutex);
    return !m_state->done;
}

bool LockWaitCommand::isWaiting() const
{
    return m_waiting;
}

void LockWaitCommand::stop()
{
    // Returns at once: the KILL is sent from a worker, and no lock of this
    // thread is held meanwhile.
    if (m_state)
        m_state->stop.stop();
}

bool LockWaitCommand::stopRequested() const
{
    return m_state && m_state->stop.isStopped();
}

bool LockWaitCommand::stoppedBeforeMade(unsigned int errorCode) const
{
    return m_state && m_state->stop.isStopped()
           && (errorCode == kQueryInterrupted || m_state->stop.refusedASend());
}
