#pragma once

#include "core/databasebridge.h"
#include "core/statementstop.h"
#include "core/taskpool.h"
#include "core/writeunit.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QtConcurrent>

#include <memory>

class SessionWaitWatch;

// A write of the program's own (a grid save, delete or truncate, the
// designer's ALTER TABLE) on the connection's program session, run on the
// background pool with the bridge held while it runs.
//
// Such a write commits on its own, apart from anything a query tab does, but
// the server may make it wait for a lock another session holds: a row a
// query tab's open transaction changed or locked, a table such a
// transaction read (its metadata lock), a table held with LOCK TABLES or
// frozen with FLUSH TABLES ... FOR EXPORT. Meanwhile the window goes on:
// after a short moment slow() offers a stop, waitChanged() tells what the
// program's session waits for (SessionWaitWatch), and stop() ends the write
// on the server.
class ProgramWrite : public QObject
{
    Q_OBJECT

public:
    explicit ProgramWrite(QObject* parent = nullptr);
    ~ProgramWrite() override;

    // Starts `work` (Result work(ServerSession*, const StatementStop&)) on
    // a worker with the program's session; the work hands the stop to the
    // session operations that write. One write at a time. Without a
    // bridge, or with one that is closing, `unsent` is the result at once;
    // so it is when the write was stopped before it began.
    template<typename Result, typename Work>
    QFuture<Result> start(DatabaseBridge* bridge, Work work, Result unsent);
    // The same, then `after` (void after(ServerSession*, Result&)) on the
    // same worker and session, out of the stop's reach: what follows the
    // write (reading its rows back) is never ended by it.
    template<typename Result, typename Work, typename After>
    QFuture<Result> start(DatabaseBridge* bridge, Work work, After after, Result unsent);

    bool isRunning() const;
    // Ends the write and returns at once (StatementStop): a statement not
    // yet sent is never sent; the one running is ended on the server, never
    // the write's COMMIT, which the server may already have made.
    void stop();
    bool stopRequested() const;
    // Whether the stop ended the write with nothing of it made: it was
    // never sent, or the server ended a statement of it as interrupted and
    // the unit changed nothing (its transaction rolled back, or the
    // statement was its first).
    bool endedByStop(const WriteUnitResult& result) const;

    // What the program's session waits for, as last seen; empty while it
    // waits for nothing known.
    QString waitText() const;

signals:
    // The write has run for slowAfterMs: a stop is offered from now on.
    void slow();
    void waitChanged(const QString& text);
    // The write's future has finished (before the caller's own watcher
    // learns it, or after: the caller does not rely on the order).
    void ended();

private:
    struct State;

    // On the GUI thread: a new state holding a use of `bridge`, null when
    // there is none to hold.
    std::shared_ptr<State> begin(DatabaseBridge* bridge);
    // On the worker: the program's session, or null when the write was
    // stopped before it began.
    static ServerSession* enterWorker(State& state);
    static const StatementStop& stopOf(const State& state);
    static void leaveWorker(State& state);
    void watch(const QFuture<void>& future);
    void finish();

    std::shared_ptr<State> m_state;
    SessionWaitWatch* m_watch = nullptr;
};

template<typename Result, typename Work>
QFuture<Result> ProgramWrite::start(DatabaseBridge* bridge, Work work, Result unsent)
{
    return start(bridge, std::move(work), [](ServerSession*, Result&) {}, std::move(unsent));
}

template<typename Result, typename Work, typename After>
QFuture<Result> ProgramWrite::start(DatabaseBridge* bridge, Work work, After after, Result unsent)
{
    const std::shared_ptr<State> state = begin(bridge);
    if (!state)
        return QtFuture::makeReadyFuture(std::move(unsent));
    QFuture<Result> future = QtConcurrent::run(
        backgroundTaskPool(),
        [state, work = std::move(work), after = std::move(after), unsent = std::move(unsent)]() {
            ServerSession* session = enterWorker(*state);
            if (!session) {
                leaveWorker(*state);
                return unsent;
            }
            Result result = work(session, stopOf(*state));
            after(session, result);
            leaveWorker(*state);
            return result;
        });
    watch(QFuture<void>(future));
    return future;
}
