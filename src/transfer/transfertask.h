#pragma once

#include "core/databasebridge.h"
#include "core/statementstop.h"
#include "transfer/runrecord.h"

#include <atomic>
#include <memory>

// What every long transfer task (dump, export, import, backup, restore)
// shares: the bridge held for the whole run, so a disconnect or a closed
// window deletes it only once the task is done; the session the task runs
// on; and a stop that the task's loops see at their next row, batch or
// statement, while the statement the task is running on the server is
// ended at once.
//
// A task runs on a session of its own (DatabaseBridge::openTaskSession),
// opened when it starts and closed when it ends, in the program's known
// state, so nothing a user left on the connection (a SET NAMES, a
// temporary table, an open transaction) reaches what it reads or writes,
// and nothing it sets reaches the user. Only the export of a query tab's
// result runs on the user's session (SessionKind::User): it reads what the
// tab's query gives, there.
//
// A task is a plain object: it reports through callbacks and runs on one
// worker thread (its run() calls startOnThisThread() first); the dialog
// that shows it only starts it, stops it and waits for its end.
class TransferTask
{
public:
    enum class SessionKind {
        Own,       // a session opened for the task, one statement to a text
        OwnScript, // the same taking several statements to a text: for a
                   // task that sends a file's statements many to a text
        User,      // the connection's user session
    };

    explicit TransferTask(DatabaseBridge::UseGuard use, SessionKind kind = SessionKind::Own);
    virtual ~TransferTask();

    TransferTask(const TransferTask&) = delete;
    TransferTask& operator=(const TransferTask&) = delete;

    DatabaseBridge* bridge() const { return m_use.bridge(); }
    // The session the task runs on; null before startOnThisThread()
    // succeeded. A task on the user's session has that one instead. Any
    // thread.
    ServerSession* session() const { return m_session.load(std::memory_order_acquire); }
    UserSession* userSession() const { return m_userSession.load(std::memory_order_acquire); }

    // Any thread, any time, also more than once. Returns at once: the
    // task's session opening, or the statement it runs, is ended
    // (StatementStop), and nothing more is sent.
    void requestStop() { m_stop.stop(); }
    bool stopRequested() const { return m_stop.isStopped(); }
    // The task's stop, for the operations of a session the task does not own
    // (the user's, SessionKind::User); its own session obeys it by itself.
    const StatementStop& stop() const { return m_stop; }

protected:
    // Binds the task to the calling thread (its statements run there) and
    // opens its session; called first by run(). False, with the reason in
    // *error, when there is no session: the server refused another one, or
    // the bridge is not connected.
    bool startOnThisThread(QString* error);
    // Reads the engines of the tables `record` holds writes of (named
    // without a database: in `database`) from the server: on the task's
    // session, or on a side connection once that is lost.
    void readEngines(RunRecord* record, const QString& database);

private:
    DatabaseBridge::UseGuard m_use;
    const SessionKind m_kind;
    const StatementStop m_stop;
    std::unique_ptr<ServerSession> m_own;
    std::atomic<ServerSession*> m_session{nullptr};
    std::atomic<UserSession*> m_userSession{nullptr};
};
