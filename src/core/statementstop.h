#pragma once

#include <QString>

#include <functional>
#include <memory>

struct RunningTarget;
struct StopState;

class ServerSession;
class SessionEndpoint;

// The one way to stop work that runs statements on a server: a query tab's
// statement, a grid or designer write, a row count, a long task. A stop is
// a value: copies share one state. The worker hands it to the session
// operations it runs; anyone holding a copy may call stop(), from any
// thread, and it returns at once.
//
// What a stop does:
//  - a statement not yet sent is never sent: the session looks at the stop
//    while it waits for its lock (another statement holds the session), and
//    again after it has taken the lock and before anything goes out, and
//    the operation fails with stoppedText() at once; a session that is
//    still logging in for it gives up the login;
//  - the statement running for the stop is ended with KILL QUERY aimed at
//    that statement only (the session's server id while it runs; its end
//    waits for a KILL being sent, so none reaches a later statement). The
//    KILL goes on a side connection, or, when the server refuses one more
//    connection, on a session the connection holds and that is idle; a
//    refused connect is not tried again for this stop. It is sent again,
//    less and less often, while the statement runs (a KILL that reached the
//    server before the statement did is lost);
//  - a session whose work is thrown away on a stop (a task's own), or whose
//    loss its user is told of (the user's), is cut when the server has
//    ended the statement but its answer does not come (a stalled network):
//    the operation fails at once.
// What a stop could not do at once is told (unreached()): a statement that
// no stop ends, or a KILL that no connection could carry.
// A COMMIT is never the target of a KILL nor cut: a stop that reached it
// could not tell whether the server had made it. Nor is a ROLLBACK the
// target of a KILL: it is what a stopped run sends last, to undo its work.
class StatementStop
{
public:
    // A stop of its own, not stopped: work handed a fresh one that nobody
    // else holds cannot be stopped.
    StatementStop();

    void stop() const;
    bool isStopped() const;
    // A stop of its own for work that runs beside this stop's, at the same
    // time, on another thread (a task's row count for its progress): it
    // ends its own statement, and is stopped whenever this one is (at once
    // when this one already is).
    StatementStop follower() const;
    // Whether a session refused to send a statement because of the stop:
    // the statement did not run.
    bool refusedASend() const;

    // The error of an operation the stop kept from being sent.
    static QString stoppedText();

    // What the stop could not do at once to the statement that runs for it
    // (none when it is not stopped).
    enum class Unreached {
        None,
        // A statement that no stop ends (a COMMIT, a ROLLBACK): it runs to
        // its end.
        NotStoppable,
        // The KILL found no connection to go on: the server refuses one more
        // (its limit, or the account's) and no session of the connection is
        // idle, or it could not be reached. It is sent again, while the
        // statement runs.
        NoConnection,
    };
    Unreached unreached() const;
    // What the user is told of it: a sentence that says why (empty for
    // None).
    QString unreachedText() const;
    // `notice` is called, on whichever thread finds it (the stopping one,
    // or a thread of the pool that sends the KILL), once the stop could not
    // do something at once, with unreachedText(); set before stop().
    void setUnreachedNotice(std::function<void(const QString&)> notice) const;

    // `notice` is told, on the thread that waits, when the stop's work waits
    // for its turn on a session that another statement holds (true) and
    // when, after such a wait, it took the session and its statement goes
    // out (false); set before the work starts.
    void setTurnNotice(std::function<void(bool waiting)> notice) const;
    // For the sessions: the work waits for its turn, or took it.
    void noteTurn(bool waiting) const;

    // While it lives, `wake` is called on the stopping thread when the stop
    // comes (at once when it came already): for a wait that looks at the
    // stop, such as a session's lock. `wake` must be short and not wait for
    // anything but a mutex.
    class Wake
    {
    public:
        Wake(const StatementStop& stop, std::function<void()> wake);
        ~Wake();
        Wake(const Wake&) = delete;
        Wake& operator=(const Wake&) = delete;

    private:
        std::shared_ptr<StopState> m_state;
    };

    // For the sessions: the statement of `session` (or of a side connection
    // whose server id is `serverId`) that the stop may end, for as long as
    // the object lives. `disposable`: the session may be cut. Without
    // `killable`, no KILL is sent at the statement (a ROLLBACK, which the
    // stop wants to run: a KILL could only end it before it undoes
    // anything; a COMMIT, which is neither killed nor cut); a disposable
    // session is still cut when its answer stalls.
    class Running
    {
    public:
        Running(const StatementStop* stop, std::shared_ptr<SessionEndpoint> endpoint, ServerSession* session,
                unsigned long serverId, bool disposable, bool killable = true);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        std::shared_ptr<StopState> m_state;
        // The statement this one runs inside of, stoppable again once this
        // one ends.
        std::unique_ptr<RunningTarget> m_previous;
    };

    // A session that kept a statement from going out.
    void noteRefusedSend() const;

private:
    std::shared_ptr<StopState> m_state;
};
