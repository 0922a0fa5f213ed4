#include "grid/programwrite.h"

#include <QFutureWatcher>
#include <QMutex>
#include <QThread>
#include <QTimer>

struct ProgramWrite::State
{
    QMutex mutex;
    // Released as soon as the write is done, so that an idle tab never
    // keeps its connection from closing.
    DatabaseBridge::UseGuard use;
    Qt::HANDLE thread = nullptr; // the worker while it runs the write
    bool stop = false;
    bool done = false;
    bool notSent = false; // stopped before it began
};

namespace {

// The server's error for a statement ended by KILL QUERY.
constexpr unsigned int kQueryInterrupted = 1317;

// What the program's session of a bridge is doing, as the server's process
// list shows it; read on a side connection, on a worker.
struct SessionLook
{
    bool found = false;
    QString state;
    QString info;
    QString transactionState; // empty where the user may not read it
};

SessionLook lookAtProgramSession(DatabaseBridge* bridge)
{
    SessionLook look;
    const unsigned long id = bridge->programSession()->serverSessionId();
    if (id == 0)
        return look;
    // The InnoDB transaction's state tells a row lock wait, which the process
    // list shows only as the statement's step; reading it needs the PROCESS
    // privilege, so without it the process list alone is read.
    QueryResult result = bridge->executeSideQuerySync(
        QStringLiteral("SELECT p.STATE, p.INFO, (SELECT t.trx_state FROM information_schema.INNODB_TRX t "
                       "WHERE t.trx_mysql_thread_id = p.ID) FROM information_schema.PROCESSLIST p WHERE p.ID = %1")
            .arg(id));
    if (!result.error.isEmpty()) {
        result = bridge->executeSideQuerySync(
            QStringLiteral("SELECT STATE, INFO FROM information_schema.PROCESSLIST WHERE ID = %1").arg(id));
    }
    if (!result.error.isEmpty() || result.rows.isEmpty())
        return look;
    const QList<QVariant>& row = result.rows.first();
    look.found = true;
    look.state = row.value(0).toString();
    look.info = row.value(1).toString();
    look.transactionState = row.value(2).toString();
    return look;
}

} // namespace

ProgramWrite::ProgramWrite(QObject* parent)
    : QObject(parent)
    , m_slowTimer(new QTimer(this))
    , m_lookTimer(new QTimer(this))
{
    m_slowTimer->setSingleShot(true);
    m_slowTimer->setInterval(slowAfterMs);
    connect(m_slowTimer, &QTimer::timeout, this, [this] {
        emit slow();
        look();
        m_lookTimer->start();
    });
    m_lookTimer->setInterval(lookEveryMs);
    connect(m_lookTimer, &QTimer::timeout, this, &ProgramWrite::look);
}

ProgramWrite::~ProgramWrite() = default;

std::shared_ptr<ProgramWrite::State> ProgramWrite::begin(DatabaseBridge* bridge)
{
    m_state.reset();
    m_waitText.clear();
    if (!bridge)
        return nullptr;
    auto state = std::make_shared<State>();
    state->use = bridge->acquireUse();
    if (!state->use)
        return nullptr;
    m_state = state;
    return state;
}

ServerSession* ProgramWrite::enterWorker(State& state)
{
    QMutexLocker locker(&state.mutex);
    if (state.stop) {
        state.notSent = true;
        return nullptr;
    }
    state.thread = QThread::currentThreadId();
    return state.use.bridge()->programSession();
}

void ProgramWrite::endStoppable(State& state)
{
    // Taken after any stop being sent: none reaches a later statement.
    QMutexLocker locker(&state.mutex);
    state.thread = nullptr;
}

void ProgramWrite::leaveWorker(State& state)
{
    QMutexLocker locker(&state.mutex);
    state.thread = nullptr;
    state.done = true;
    state.use.reset();
}

void ProgramWrite::watch(const QFuture<void>& future)
{
    m_slowTimer->start();
    auto* watcher = new QFutureWatcher<void>(this);
    const std::shared_ptr<State> state = m_state;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, state] {
        watcher->deleteLater();
        if (state == m_state)
            finish();
    });
    watcher->setFuture(future);
}

void ProgramWrite::finish()
{
    m_slowTimer->stop();
    m_lookTimer->stop();
    if (!m_waitText.isEmpty()) {
        m_waitText.clear();
        emit waitChanged(m_waitText);
    }
    emit ended();
}

bool ProgramWrite::isRunning() const
{
    if (!m_state)
        return false;
    QMutexLocker locker(&m_state->mutex);
    return !m_state->done;
}

bool ProgramWrite::stopRequested() const
{
    if (!m_state)
        return false;
    QMutexLocker locker(&m_state->mutex);
    return m_state->stop;
}

bool ProgramWrite::endedByStop(const WriteUnitResult& result) const
{
    if (!m_state)
        return false;
    QMutexLocker locker(&m_state->mutex);
    if (!m_state->stop)
        return false;
    if (m_state->notSent)
        return true;
    using Status = WriteUnitResult::Status;
    return result.errorCode == kQueryInterrupted
           && (result.status == Status::RolledBack || result.status == Status::NotStarted);
}

void ProgramWrite::stop()
{
    const std::shared_ptr<State> state = m_state;
    if (!state)
        return;
    DatabaseBridge::UseGuard use;
    {
        QMutexLocker locker(&state->mutex);
        const bool first = !state->stop;
        state->stop = true;
        if (!first || state->done)
            return;
        use = state->use;
    }
    // The stop looks and kills on side connections: never on the GUI thread.
    // It is sent while the write's worker is known to run the write (it
    // cannot finish and move on to other work meanwhile), and only while the
    // session runs a statement other than COMMIT: a COMMIT the server is
    // making is never told as stopped. It goes again until the write is
    // over: a statement that had just ended when the stop reached the server
    // is followed by the next one, which waits as well.
    backgroundTaskPool()->start([state, use] {
        for (;;) {
            {
                QMutexLocker locker(&state->mutex);
                if (state->done)
                    return;
            }
            const SessionLook seen = lookAtProgramSession(use.bridge());
            if (seen.found && !seen.info.isEmpty()
                && !seen.info.trimmed().startsWith(QLatin1String("COMMIT"), Qt::CaseInsensitive)) {
                QMutexLocker locker(&state->mutex);
                if (state->done)
                    return;
                if (state->thread)
                    use.bridge()->programSession()->cancelRunningStatement(state->thread);
            }
            QThread::msleep(10);
        }
    });
}

QString ProgramWrite::waitTextFor(const QString& processState, const QString& transactionState)
{
    if (transactionState.compare(QLatin1String("LOCK WAIT"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Waiting for a row lock held by another session (for example an open transaction in "
                              "a query tab)...");
    if (processState.contains(QLatin1String("lock"), Qt::CaseInsensitive))
        return QStringLiteral("Waiting for a lock held by another session (for example an open transaction, LOCK "
                              "TABLES or FLUSH TABLES ... FOR EXPORT in a query tab): %1...")
            .arg(processState);
    return QString();
}

void ProgramWrite::look()
{
    const std::shared_ptr<State> state = m_state;
    if (m_looking || !state)
        return;
    DatabaseBridge::UseGuard use;
    {
        QMutexLocker locker(&state->mutex);
        if (state->done)
            return;
        use = state->use;
    }
    m_looking = true;
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, state] {
        watcher->deleteLater();
        m_looking = false;
        // A look that comes back after its write ended tells nothing.
        if (state != m_state || !m_lookTimer->isActive())
            return;
        const QString text = watcher->result();
        if (text == m_waitText)
            return;
        m_waitText = text;
        emit waitChanged(text);
    });
    watcher->setFuture(QtConcurrent::run(backgroundTaskPool(), [use] {
        const SessionLook seen = lookAtProgramSession(use.bridge());
        return seen.found ? waitTextFor(seen.state, seen.transactionState) : QString();
    }));
}
