#include "statementstop.h"

#include "besidechannel.h"
#include "mysqlthreadguard.h"
#include "serversession.h"
#include "taskpool.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The pauses between two KILLs of a statement that still runs: short at
// first (a KILL that reached the server just before the statement is lost),
// then longer, so a statement that takes a while to end costs a few
// statements a second.
constexpr unsigned long kFirstPauseMs = 2;
constexpr unsigned long kLongestPauseMs = 200;
// A disposable session is cut once the server has shown it idle this many
// times in a row, for at least this long, while its statement's answer
// still does not come: a thread that is merely slow to read an answer (a
// busy machine) keeps its session, and with it the user's state.
constexpr int kIdleLooksBeforeCut = 2;
constexpr qint64 kIdleMsBeforeCut = 1000;

} // namespace

struct RunningTarget
{
    std::shared_ptr<SessionEndpoint> endpoint;
    ServerSession* session = nullptr; // alive while registered
    unsigned long serverId = 0;       // for a side connection (no session)
    bool disposable = false;
    bool killable = true;

    unsigned long id() const;
    // No stop ends it (a COMMIT; a ROLLBACK on a session that is not cut).
    bool unreachable() const { return !killable && !disposable; }
};

unsigned long RunningTarget::id() const
{
    return session ? session->serverSessionId() : serverId;
}

struct StopState
{
    std::atomic<bool> stopped{false};
    std::atomic<bool> refusedSend{false};

    QMutex mutex; // what follows; never held while anything is sent
    std::optional<RunningTarget> running;
    bool chasing = false;
    std::vector<std::weak_ptr<StopState>> followers;
    std::vector<std::pair<const StatementStop::Wake*, std::function<void()>>> wakes;
    StatementStop::Unreached unreached = StatementStop::Unreached::None;
    QString unreachedText;
    std::function<void(const QString&)> notice;
    std::function<void(bool)> turnNotice;

    // Held while a KILL or a cut is sent for the running statement; the
    // statement's end waits for it, so nothing sent reaches a later one.
    QMutex sendMutex;

    static void stop(const std::shared_ptr<StopState>& state);
    static void chase(const std::shared_ptr<StopState>& state);
    // Notes what the stop could not do (the mutex held); the notice is
    // then given by the caller, once the mutex is let go.
    std::function<void()> noteUnreached(StatementStop::Unreached what, const QString& text);
};

std::function<void()> StopState::noteUnreached(StatementStop::Unreached what, const QString& text)
{
    if (unreached == what && unreachedText == text)
        return {};
    unreached = what;
    unreachedText = text;
    if (!notice)
        return {};
    return [notice = notice, text] { notice(text); };
}

namespace {

QString notStoppableText()
{
    return QStringLiteral("Stop is not applied to a COMMIT or ROLLBACK that runs: ending it could not tell what "
                          "the server kept. It runs to its end.");
}

QString noConnectionText(const QString& reason)
{
    return QStringLiteral("Stop could not reach the server: %1 It is sent again while the statement runs.")
        .arg(reason);
}

} // namespace

StatementStop::StatementStop()
    : m_state(std::make_shared<StopState>())
{
}

QString StatementStop::stoppedText()
{
    return QStringLiteral("Stopped before it was sent.");
}

bool StatementStop::isStopped() const
{
    return m_state->stopped.load(std::memory_order_acquire);
}

bool StatementStop::refusedASend() const
{
    return m_state->refusedSend.load(std::memory_order_acquire);
}

StatementStop::Unreached StatementStop::unreached() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->unreached;
}

QString StatementStop::unreachedText() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->unreachedText;
}

void StatementStop::setUnreachedNotice(std::function<void(const QString&)> notice) const
{
    QMutexLocker locker(&m_state->mutex);
    m_state->notice = std::move(notice);
}

StatementStop::Wake::Wake(const StatementStop& stop, std::function<void()> wake)
    : m_state(stop.m_state)
{
    QMutexLocker locker(&m_state->mutex);
    if (m_state->stopped.load(std::memory_order_acquire))
        wake();
    else
        m_state->wakes.emplace_back(this, std::move(wake));
}

StatementStop::Wake::~Wake()
{
    QMutexLocker locker(&m_state->mutex);
    auto& wakes = m_state->wakes;
    wakes.erase(std::remove_if(wakes.begin(), wakes.end(), [this](const auto& wake) { return wake.first == this; }),
                wakes.end());
}

void StatementStop::setTurnNotice(std::function<void(bool waiting)> notice) const
{
    QMutexLocker locker(&m_state->mutex);
    m_state->turnNotice = std::move(notice);
}

void StatementStop::noteTurn(bool waiting) const
{
    std::function<void(bool)> notice;
    {
        QMutexLocker locker(&m_state->mutex);
        notice = m_state->turnNotice;
    }
    if (notice)
        notice(waiting);
}

void StatementStop::noteRefusedSend() const
{
    m_state->refusedSend.store(true, std::memory_order_release);
}

void StatementStop::stop() const
{
    StopState::stop(m_state);
}

StatementStop StatementStop::follower() const
{
    StatementStop follower;
    QMutexLocker locker(&m_state->mutex);
    auto& followers = m_state->followers;
    followers.erase(std::remove_if(followers.begin(), followers.end(),
                                   [](const std::weak_ptr<StopState>& gone) { return gone.expired(); }),
                    followers.end());
    m_state->followers.push_back(follower.m_state);
    // Nothing runs for it yet: no statement to chase.
    if (m_state->stopped.load(std::memory_order_acquire))
        follower.m_state->stopped.store(true, std::memory_order_release);
    return follower;
}

void StopState::stop(const std::shared_ptr<StopState>& state)
{
    if (state->stopped.exchange(true, std::memory_order_acq_rel))
        return;
    std::vector<std::weak_ptr<StopState>> followers;
    bool chaseNow = false;
    std::function<void()> tell;
    {
        QMutexLocker locker(&state->mutex);
        followers = state->followers;
        // Under the mutex: a wake lives as long as it is listed.
        for (const auto& wake : state->wakes)
            wake.second();
        if (state->running && state->running->unreachable())
            tell = state->noteUnreached(StatementStop::Unreached::NotStoppable, notStoppableText());
        else if (state->running && !state->chasing) {
            state->chasing = true;
            chaseNow = true;
        }
    }
    if (tell)
        tell();
    for (const std::weak_ptr<StopState>& follower : followers) {
        if (const std::shared_ptr<StopState> alive = follower.lock())
            stop(alive);
    }
    // The KILL opens a connection: never on the caller's thread.
    if (chaseNow)
        backgroundTaskPool()->start([state] { chase(state); });
}

void StopState::chase(const std::shared_ptr<StopState>& state)
{
    MySqlThreadGuard threadGuard;
    std::unique_ptr<BesideChannel> channel;
    std::shared_ptr<SessionEndpoint> channelEndpoint;
    unsigned long pause = kFirstPauseMs;
    int idleLooks = 0;
    QElapsedTimer idleSince;
    for (;;) {
        {
            QMutexLocker send(&state->sendMutex);
            RunningTarget target;
            {
                QMutexLocker locker(&state->mutex);
                if (!state->running) {
                    state->chasing = false;
                    return;
                }
                target = *state->running;
            }
            const unsigned long id = target.id();
            if (!channel || channelEndpoint != target.endpoint) {
                channel = std::make_unique<BesideChannel>(target.endpoint, target.session);
                channelEndpoint = target.endpoint;
                idleLooks = 0;
            }
            if (id != 0 && target.killable) {
                const QueryResult killed = channel->run("KILL QUERY " + QByteArray::number(qulonglong(id)));
                std::function<void()> tell;
                if (!killed.error.isEmpty()) {
                    qDebug().noquote() << "[StatementStop] KILL QUERY" << id << "failed:" << killed.error;
                    // No connection carried it (none was opened, or the
                    // server refused one and no session was idle).
                    if (channel->sideConnectionId() == 0) {
                        QMutexLocker locker(&state->mutex);
                        tell = state->noteUnreached(StatementStop::Unreached::NoConnection,
                                                    noConnectionText(killed.error));
                    }
                } else {
                    QMutexLocker locker(&state->mutex);
                    if (state->unreached == StatementStop::Unreached::NoConnection)
                        state->unreached = StatementStop::Unreached::None;
                }
                if (tell)
                    tell();
            }
            if (target.disposable && target.session && id != 0) {
                // The server runs no statement for the session (its COMMAND may
                // say "Killed" all the same), yet the answer does not come: the
                // network stalls. The work is thrown away anyway.
                const QueryResult look = channel->run("SELECT INFO IS NULL FROM information_schema.PROCESSLIST WHERE ID = "
                                                      + QByteArray::number(qulonglong(id)));
                const bool idle = look.error.isEmpty() && !look.rows.isEmpty()
                                  && look.rows.first().value(0).toInt() == 1;
                idleLooks = idle ? idleLooks + 1 : 0;
                if (idleLooks == 1)
                    idleSince.start();
                if (idleLooks >= kIdleLooksBeforeCut && idleSince.elapsed() >= kIdleMsBeforeCut)
                    target.session->cutConnection();
            }
        }
        QThread::msleep(pause);
        pause = qMin(pause * 2, kLongestPauseMs);
    }
}

StatementStop::Running::Running(const StatementStop* stop, std::shared_ptr<SessionEndpoint> endpoint,
                                ServerSession* session, unsigned long serverId, bool disposable, bool killable)
{
    if (!stop)
        return;
    m_state = stop->m_state;
    bool chase = false;
    std::function<void()> tell;
    {
        QMutexLocker locker(&m_state->mutex);
        if (m_state->running)
            m_previous = std::make_unique<RunningTarget>(*m_state->running);
        m_state->running = RunningTarget{std::move(endpoint), session, serverId, disposable, killable};
        // A stop that came before reaches this statement too (it was not
        // refused: a statement of opening a session, say).
        chase = m_state->stopped.load(std::memory_order_acquire) && !m_state->chasing;
        if (chase && m_state->running->unreachable()) {
            chase = false;
            tell = m_state->noteUnreached(StatementStop::Unreached::NotStoppable, notStoppableText());
        }
        if (chase)
            m_state->chasing = true;
    }
    if (tell)
        tell();
    if (chase)
        backgroundTaskPool()->start([state = m_state] { StopState::chase(state); });
}

StatementStop::Running::~Running()
{
    if (!m_state)
        return;
    // Waits for a KILL being sent, so that it cannot reach a later statement.
    QMutexLocker send(&m_state->sendMutex);
    QMutexLocker locker(&m_state->mutex);
    if (m_previous)
        m_state->running = *m_previous;
    else
        m_state->running.reset();
}
