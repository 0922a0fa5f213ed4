#include "grid/programwrite.h"

#include "core/futurecontinuation.h"
#include "core/sessionwaitwatch.h"

#include <QMutex>

struct ProgramWrite::State
{
    const StatementStop stop;
    QMutex mutex; // what follows; never held while anything is sent
    // Released as soon as the write is done, so that an idle tab never
    // keeps its connection from closing.
    DatabaseBridge::UseGuard use;
    bool done = false;
    bool notSent = false; // stopped before it began
};

namespace {

// The server's error for a statement ended by KILL QUERY.
constexpr unsigned int kQueryInterrupted = 1317;

} // namespace

ProgramWrite::ProgramWrite(QObject* parent)
    : QObject(parent)
    , m_watch(new SessionWaitWatch(this))
{
    connect(m_watch, &SessionWaitWatch::slow, this, &ProgramWrite::slow);
    connect(m_watch, &SessionWaitWatch::waitChanged, this, &ProgramWrite::waitChanged);
}

ProgramWrite::~ProgramWrite() = default;

std::shared_ptr<ProgramWrite::State> ProgramWrite::begin(DatabaseBridge* bridge)
{
    m_state.reset();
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
    if (state.stop.isStopped()) {
        state.notSent = true;
        return nullptr;
    }
    return state.use.bridge()->programSession();
}

const StatementStop& ProgramWrite::stopOf(const State& state)
{
    return state.stop;
}

void ProgramWrite::leaveWorker(State& state)
{
    QMutexLocker locker(&state.mutex);
    state.done = true;
    state.use.reset();
}

void ProgramWrite::watch(const QFuture<void>& future)
{
    m_watch->start(
        SessionWaitWatch::useWhileRunning(std::weak_ptr<State>(m_state)),
        [](DatabaseBridge* bridge) { return bridge->programSession()->serverSessionId(); });
    const std::shared_ptr<State> state = m_state;
    whenFinished(this, future, [this, state] {
        if (state == m_state)
            finish();
    });
}

void ProgramWrite::finish()
{
    m_watch->stop();
    emit ended();
}

QString ProgramWrite::waitText() const
{
    return m_watch->waitText();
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
    return m_state && m_state->stop.isStopped();
}

bool ProgramWrite::endedByStop(const WriteUnitResult& result) const
{
    if (!m_state)
        return false;
    if (!m_state->stop.isStopped())
        return false;
    {
        QMutexLocker locker(&m_state->mutex);
        if (m_state->notSent)
            return true;
    }
    using Status = WriteUnitResult::Status;
    return (result.errorCode == kQueryInterrupted || m_state->stop.refusedASend())
           && (result.status == Status::RolledBack || result.status == Status::NotStarted);
}

void ProgramWrite::stop()
{
    // Returns at once: the KILL is sent from a worker, and no lock of this
    // thread is held meanwhile.
    if (m_state)
        m_state->stop.stop();
}
