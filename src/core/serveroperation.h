#pragma once

#include "core/databasebridge.h"
#include "core/queryresult.h"
#include "core/statementstop.h"
#include "core/taskpool.h"
#include "core/usersql.h"
#include "core/writeunit.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QtConcurrent>

#include <functional>
#include <memory>

class SessionWaitWatch;
class UserSession;

// What a stop did to an operation, for telling how it ended.
struct StopSeen
{
    bool stopped = false;     // Stop was asked for
    bool refusedSend = false; // a session kept a statement of it from going out
};

// The one shape of work the program sends to a server on behalf of a
// window: a grid or designer write, a schema command, a page, a copy, the
// routine wizard's text, a long task. Modelled on a job: one stop, one end,
// one outcome.
//
//  - It owns its StatementStop: stop() returns at once, a statement not yet
//    sent is never sent, the one running is ended on the server.
//  - It tells what the server makes it wait for (SessionWaitWatch): slow()
//    once it has run for SessionWaitWatch::slowAfterMs, waiting() once it
//    is known to wait for another session's lock, waitChanged() with the
//    text.
//  - It ends exactly once per run: ended() with one outcome (done, failed,
//    stopped, or not known after a lost answer) and the error text, before
//    anything the caller chained to its end (onEnd) runs.
//
// A run's result type says how it ended through an overload of
// operationOutcome(const Result&, const StopSeen&): a result without one
// does not compile.
//
// Where a run's statements go: for the program's own commands (a drop, a
// truncate, a save, a page), on the program's session with every wait for
// another session's lock refused at once (refusingWait(): a query tab's
// LOCK TABLES, the metadata lock of its open transaction, a row it changed,
// FLUSH TABLES WITH READ LOCK). The server's refusal (1205) means it did
// nothing; it is sent again, as written, on a session of its own, where it
// waits as long as the server lets it while the program's session goes on.
// When the server refuses one more session, it waits on the program's
// session instead, with the same text and stop.
//
// One run at a time per object; a new run gives up the one before. The
// object lives on the GUI thread; deleting it stops a run that waits for a
// lock on a session of its own.
class ServerOperation : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Done,
        Failed,
        Stopped, // ended by its Stop with nothing of it made
        Unknown, // the answer was lost: the server may have made it
    };
    // The server's error for a lock it would not wait for any longer.
    static constexpr unsigned int lockWaitTimeoutError = 1205;
    // The server's error for a statement ended by KILL QUERY (a Stop).
    static constexpr unsigned int queryInterruptedError = 1317;

    explicit ServerOperation(QObject* parent = nullptr);
    ~ServerOperation() override;

    // Runs `attempt` (Result attempt(ServerSession*, bool refuseWait, const
    // StatementStop&, QPromise<Result>&)) on a worker as told above. An
    // attempt with `refuseWait` sends its statements through refusingWait()
    // (or returns lockWaitTimeoutError at once, sending nothing, where it
    // cannot refuse a wait); it hands the stop to every session operation
    // it runs, and may add early results to the promise (the last result is
    // the one it returns). lockWaitRefused(result) tells that nothing of it
    // was made because a wait was refused. Without a bridge, or with one that is
    // closing, `unsent` is the result at once (and the run ends failed).
    template<typename Result, typename Attempt>
    QFuture<Result> run(DatabaseBridge* bridge, Attempt attempt, Result unsent);

    // A text of the user's (the routine wizard's code): `attempt` (Result
    // attempt(UserSession*, const StatementStop&)) runs it on a session
    // opened for it alone (DatabaseBridge::openUserTextSession), never on
    // the program's nor on a task's, and the session closes with the run:
    // what the text leaves there reaches nothing else. It is sent once, as
    // written, and waits where it is; once the watch sees it wait for a
    // lock, that is the run's wait (waiting()). Where no session opens (the
    // server refuses one more, the run was stopped first), the result is
    // `unopened(error)`; `unsent` as for run().
    template<typename Result, typename Attempt, typename Unopened>
    QFuture<Result> runUserText(DatabaseBridge* bridge, Attempt attempt, Unopened unopened, Result unsent);

    // How a statement of a query tab is sent: as any number of statements;
    // as the EXPLAIN of one (UserSession::executeExplainSync: the server
    // refuses a text that holds more); or as a statement of the user's that
    // already ran, run again only where the program proves it pure and the
    // server a read (UserSession::executeProvenReadSync: a count, a later
    // page).
    enum class UserStatements {
        Any,
        Explain,
        ProvenRead,
    };
    // A statement of a query tab, on the connection's user session
    // (DatabaseBridge::userSession), in `database`. It goes out from the
    // calling thread, whose event loop reads the answer, when the session
    // can take it at once (UserSession::sendNativeQueryInDatabase); else on
    // the background pool, where it waits for its turn behind another
    // statement on the session: `turn` is told (on any thread) when it
    // waits so (true), and when it then goes out (false). A stop drops it
    // before it is sent, also while it waits for its turn. A proven read
    // runs only in the session state `ranInState` its statement ran in.
    // Without a bridge, or with one that is closing, the result is "Not
    // connected".
    QFuture<QueryResult> runUserStatement(DatabaseBridge* bridge, const QString& database, const UserSql& sql,
                                          UserStatements statements = UserStatements::Any, quint64 ranInState = 0,
                                          std::function<void(bool waiting)> turn = {});

    // One statement that commits by itself (DROP, RENAME, TRUNCATE, CREATE,
    // ANALYZE) as a write unit of its own (WriteUnitMode::Single).
    QFuture<WriteUnitResult> runSchemaStatement(DatabaseBridge* bridge, const QString& statement);
    // One read of the program's own (a page).
    QFuture<QueryResult> runRead(DatabaseBridge* bridge, const QString& statement);
    // A longer read of the program's own beside its other work (a row
    // count), where DatabaseBridge::executeBesideProgramSync puts it: a side
    // connection, so that it holds up no page; the program's session,
    // refusing every wait for a lock, when the server refuses one more.
    QFuture<QueryResult> runBeside(DatabaseBridge* bridge, const QString& statement);

    // `done` (void done(const Result&)) runs with the run's last result on
    // the GUI thread right after ended(), while the operation lives.
    template<typename Result, typename Done>
    void onEnd(const QFuture<Result>& future, Done done);

    // `statement` (one the program built) refusing at once to wait for a
    // lock (lock_wait_timeout and innodb_lock_wait_timeout at 0 for it
    // alone), joined into its own SET STATEMENT when it has one.
    static QString refusingWait(const QString& statement);
    // A unit's statements so: all of a Transaction unit (its rollback undoes
    // what ran before the refusal), the first of a Single one (those after
    // it wait where they are: the first one took the locks they need).
    static QList<WriteStatement> refusingWait(QList<WriteStatement> statements, WriteUnitMode mode);

    bool isRunning() const;
    // Whether the run waits for a lock on a session of its own now.
    bool isWaiting() const;
    // Ends the run and returns at once (StatementStop): a statement not yet
    // sent is never sent, the one running is ended on the server (never a
    // COMMIT, which the server may already have made).
    void stop();
    // Before stop(): `notice` is told (on any thread) what the stop could
    // not do at once, with why (StatementStop::unreachedText).
    void setUnreachedNotice(std::function<void(const QString&)> notice);
    bool stopRequested() const;
    // How the last run ended, once ended() came.
    Outcome outcome() const { return m_outcome; }
    QString errorText() const { return m_error; }
    // Whether `result`, the last of the current run, tells an end by its
    // Stop with nothing of it made (as outcome() will once ended() came).
    template<typename Result>
    bool endedByStop(const Result& result) const
    {
        return m_state && operationOutcome(result, stopSeen(*m_state)).first == Outcome::Stopped;
    }

    // What the run waits for: once waiting(), the server's state as last
    // seen, or the general text until the first look; before that only what
    // a look found.
    QString waitText() const;

signals:
    void slow();
    void waiting();
    void waitChanged(const QString& text);
    // Exactly once per run, with its outcome: the run's future has finished.
    void ended(ServerOperation::Outcome outcome);

private:
    struct State;

    // On the GUI thread: a new state holding a use of `bridge`, null when
    // there is none to hold.
    std::shared_ptr<State> begin(DatabaseBridge* bridge);
    // On the worker.
    static ServerSession* programSession(State& state);
    static const StatementStop& stopOf(const State& state);
    // The session to wait on: one of its own, or the program's when the
    // server refuses one (or the run was stopped: nothing goes out).
    static ServerSession* enterOwn(State& state);
    static void leaveOwn(State& state);
    static void leave(State& state);
    // The session opened for a text of the user's, null (with the reason)
    // when none opens; closed by leaveText.
    static UserSession* enterText(State& state, QString* error);
    static void leaveText(State& state);
    // The server's id of the session the run's statement goes out on now.
    static unsigned long runningSessionId(const std::weak_ptr<State>& watched);
    static StopSeen stopSeen(const State& state);
    // How the run ended, asked once its future has finished.
    using Judge = std::function<std::pair<Outcome, QString>(const StopSeen&)>;
    void watch(const QFuture<void>& future, Judge judge);
    // watch() judging the last result of `future` (operationOutcome).
    template<typename Result>
    void watchResult(const QFuture<Result>& future);
    void startWaiting();
    void finish(const std::shared_ptr<State>& state, const Judge& judge);

    std::shared_ptr<State> m_state;
    SessionWaitWatch* m_watch = nullptr;
    bool m_waiting = false;
    // The run waits where a wait is seen (a text of the user's, which is
    // not refused its waits).
    bool m_waitsWhereSeen = false;
    Outcome m_outcome = Outcome::Done;
    QString m_error;
    std::function<void()> m_then; // the caller's onEnd for this run
    quint64 m_run = 0;            // a new one per run: older ends are stale
};

// How a run of each result type ended; and whether it tells a wait for a
// lock that the program's session refused (lockWaitTimeoutError), nothing
// of it made.
std::pair<ServerOperation::Outcome, QString> operationOutcome(const WriteUnitResult& result, const StopSeen& stop);
std::pair<ServerOperation::Outcome, QString> operationOutcome(const QueryResult& result, const StopSeen& stop);
bool lockWaitRefused(const WriteUnitResult& result);
bool lockWaitRefused(const QueryResult& result);

template<typename Result, typename Attempt>
QFuture<Result> ServerOperation::run(DatabaseBridge* bridge, Attempt attempt, Result unsent)
{
    const std::shared_ptr<State> state = begin(bridge);
    QFuture<Result> future;
    if (!state) {
        future = QtFuture::makeReadyFuture(std::move(unsent));
    } else {
        future = QtConcurrent::run(backgroundTaskPool(),
                                   [state, attempt = std::move(attempt)](QPromise<Result>& promise) {
                                       Result result = attempt(programSession(*state), true, stopOf(*state), promise);
                                       if (lockWaitRefused(result)) {
                                           // Refused before it did anything: it waits elsewhere.
                                           promise.setProgressRange(0, 1);
                                           promise.setProgressValue(1);
                                           result = attempt(enterOwn(*state), false, stopOf(*state), promise);
                                           leaveOwn(*state);
                                       }
                                       leave(*state);
                                       promise.addResult(std::move(result));
                                   });
    }
    watchResult(future);
    return future;
}

template<typename Result, typename Attempt, typename Unopened>
QFuture<Result> ServerOperation::runUserText(DatabaseBridge* bridge, Attempt attempt, Unopened unopened, Result unsent)
{
    const std::shared_ptr<State> state = begin(bridge);
    QFuture<Result> future;
    if (!state) {
        future = QtFuture::makeReadyFuture(std::move(unsent));
    } else {
        m_waitsWhereSeen = true;
        future = QtConcurrent::run(backgroundTaskPool(), [state, attempt = std::move(attempt),
                                                          unopened = std::move(unopened)](QPromise<Result>& promise) {
            QString error;
            UserSession* session = enterText(*state, &error);
            Result result = session ? attempt(session, stopOf(*state)) : unopened(error);
            leaveText(*state);
            leave(*state);
            promise.addResult(std::move(result));
        });
    }
    watchResult(future);
    return future;
}

template<typename Result>
void ServerOperation::watchResult(const QFuture<Result>& future)
{
    watch(QFuture<void>(future), [future](const StopSeen& seen) {
        const int count = future.resultCount();
        return operationOutcome(count > 0 ? future.resultAt(count - 1) : Result(), seen);
    });
}

template<typename Result, typename Done>
void ServerOperation::onEnd(const QFuture<Result>& future, Done done)
{
    m_then = [future, done = std::move(done)]() mutable {
        const int count = future.resultCount();
        done(count > 0 ? future.resultAt(count - 1) : Result());
    };
}
