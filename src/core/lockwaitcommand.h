#pragma once

#include "core/databasebridge.h"
#include "core/statementstop.h"
#include "core/taskpool.h"
#include "core/writeunit.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QtConcurrent>

#include <memory>

class SessionWaitWatch;

// A command of the program's own that another session's lock may hold up:
// a drop or rename of a table, a page of a table. A query tab's LOCK TABLES,
// or the metadata lock of its open transaction, would make it wait on the
// program's session as long as lock_wait_timeout lets it (a day, a year),
// with every page and tree read of the connection queued behind it.
//
// So every such command goes through run(): the statement is sent on the
// program's session refused at once should it have to wait
// (refusingWait()); the server's refusal (1205) means it did nothing, and it
// is sent again, as written, on a session of its own, where it waits as long
// as the server lets it while the program's session goes on. From then on
// waiting() has been emitted, waitChanged() tells what the server makes it
// wait for (SessionWaitWatch) and stop() ends the wait with nothing made.
// When the server refuses one more session (a connection limit), it waits
// on the program's session instead, with the same text and stop.
//
// One command at a time per object; the object lives on the GUI thread.
class LockWaitCommand : public QObject
{
    Q_OBJECT

public:
    // The server's error for a lock it would not wait for any longer.
    static constexpr unsigned int lockWaitTimeoutError = 1205;

    explicit LockWaitCommand(QObject* parent = nullptr);
    ~LockWaitCommand() override;

    // Runs `attempt` (Result attempt(ServerSession*, bool refuseWait, const
    // StatementStop&, QPromise<Result>&)) on a worker as told above. An
    // attempt with `refuseWait` sends its statement through refusingWait();
    // it hands the stop to the session operation it runs, and may add early
    // results to the promise (the last result is the one it returns). It
    // must do nothing when its statement fails with lockWaitTimeoutError.
    // Without a bridge, or with one that is closing, `unsent` is the
    // result at once.
    template<typename Result, typename Attempt>
    QFuture<Result> run(DatabaseBridge* bridge, Attempt attempt, Result unsent);

    // One statement that commits by itself (DROP TABLE, RENAME TABLE) as a
    // write unit of its own (WriteUnitMode::Single).
    QFuture<WriteUnitResult> runSchemaStatement(DatabaseBridge* bridge, const QString& statement);
    // One read of the program's own (a page).
    QFuture<QueryResult> runRead(DatabaseBridge* bridge, const QString& statement);

    // `statement` (one the program built) with lock_wait_timeout at 0 for it
    // alone, joined into its own SET STATEMENT when it has one.
    static QString refusingWait(const QString& statement);

    bool isRunning() const;
    // Whether the command waits for a lock now (after waiting()).
    bool isWaiting() const;
    // Ends the command and returns at once (StatementStop): a statement not
    // yet sent is never sent, the one that waits is ended on the server.
    void stop();
    bool stopRequested() const;
    // Whether the stop ended the command with nothing of it made: a
    // statement it kept from going out, or one the server ended as
    // interrupted.
    template<typename Result>
    bool endedByStop(const Result& result) const
    {
        return stoppedBeforeMade(result.errorCode);
    }

    // What the command waits for, while it waits; empty otherwise.
    QString waitText() const;

signals:
    // The command waits for a lock another session holds: from now on a
    // Stop is offered.
    void waiting();
    void waitChanged(const QString& text);
    // The command's future has finished.
    void ended();

private:
    struct State;

    // On the GUI thread: a new state holding a use of `bridge`, null when
    // there is none to hold.
    std::shared_ptr<State> begin(DatabaseBridge* bridge);
    // On the worker.
    static ServerSession* programSession(const State& state);
    static const StatementStop& stopOf(const State& state);
    // The session to wait on: one of its own, or the program's when the
    // server refuses one (or the command was stopped: nothing goes out).
    static ServerSession* enterWait(State& state);
    static void leaveWait(State& state);
    static void leave(State& state);
    void watch(const QFuture<void>& future);
    void startWaiting();
    void finish();
    bool stoppedBeforeMade(unsigned int errorCode) const;

    std::shared_ptr<State> m_state;
    SessionWaitWatch* m_watch = nullptr;
    bool m_waiting = false;
};

template<typename Result, typename Attempt>
QFuture<Result> LockWaitCommand::run(DatabaseBridge* bridge, Attempt attempt, Result unsent)
{
    const std::shared_ptr<State> state = begin(bridge);
    if (!state)
        return QtFuture::makeReadyFuture(std::move(unsent));
    QFuture<Result> future =
        QtConcurrent::run(backgroundTaskPool(), [state, attempt = std::move(attempt)](QPromise<Result>& promise) {
            Result result = attempt(programSession(*state), true, stopOf(*state), promise);
            if (result.errorCode == lockWaitTimeoutError) {
                // Refused before it did anything: it waits elsewhere.
                promise.setProgressRange(0, 1);
                promise.setProgressValue(1);
                ServerSession* session = enterWait(*state);
                result = attempt(session, false, stopOf(*state), promise);
                leaveWait(*state);
            }
            leave(*state);
            promise.addResult(std::move(result));
        });
    watch(QFuture<void>(future));
    return future;
}
