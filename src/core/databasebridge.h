#pragma once

#include "connectioninfo.h"
#include "queryresult.h"
#include "serversession.h"
#include "usersession.h"
#include "writeunit.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class SerialTaskQueue;
class SessionEndpoint;

// One opened connection profile, lent to every tab, dialog and task of that
// connection. It holds the connection's sessions (ServerSession), each a
// client connection of its own with the same profile, through the same SSH
// tunnel (SessionEndpoint):
//  - the user's session (a UserSession: the only kind that takes the
//    user's text): the query tabs' statements, with every USE, SET,
//    transaction, temporary table and lock the user leaves there, and what
//    reads the query tab's rows again (a later page, a count, an export of
//    the query's result). It opens with its first statement.
//  - the program's session: everything the program does by itself in short
//    steps (the tree, pages, grid writes, the designer, the diagram, schema
//    commands), in a known state that nothing the user types reaches, one
//    statement to a text. It opens with the connection and reopens by
//    itself after a loss.
//  - a session per long task (dump, backup, export, import, SQL file,
//    restore, table copy and paste), opened by the task (openTaskSession)
//    and closed when it ends; and a user's session of its own for a text
//    the user edits that must reach nothing else (the routine wizard's
//    code: openUserTextSession).
//
// Threads. The bridge lives on the thread that made it (the GUI thread);
// its signals are delivered there. The sessions' synchronous operations run
// on workers, never on the GUI thread. The asynchronous operations below run
// on the program's session, one after another in the order asked, on the
// program's background pool (never on Qt's global pool, which painting
// needs): however many wait behind a long statement, they hold no thread
// while they wait.
//
// Lifetime. A bridge may be deleted while pool tasks still want it:
//  - its own asynchronous operations take a use when they start; one still
//    queued when the bridge goes does not touch it and yields the "not
//    connected" answer (false, an empty list, or a result with the error
//    "Not connected");
//  - a long task started by another class (an export, a dump, a loader)
//    takes a UseGuard on the GUI thread before it starts and carries it
//    into the task:
//
//        DatabaseBridge::UseGuard use = bridge->acquireUse();
//        if (!use)
//            return; // the bridge is closing
//        QtConcurrent::run(backgroundTaskPool(), [use, ...] {
//            use.bridge()->programSession()->executeNativeQuerySync(...);
//        });
//
//  - the owner closes a bridge with cancelConnection() and
//    deleteLaterWhenIdle(): the bridge is deleted on its own thread as soon
//    as no use is held; from then on acquireUse() refuses new uses.
//  - deleting a bridge directly waits in the destructor until every held
//    use has been released. Never delete a bridge on a thread that itself
//    holds one of its uses.
class DatabaseBridge : public QObject
{
    Q_OBJECT

    struct UseCount;

public:
    using RawFieldKind = RawField::Kind;
    static constexpr RawFieldKind Integer = RawField::Integer;
    static constexpr RawFieldKind Decimal = RawField::Decimal;
    static constexpr RawFieldKind DateTime = RawField::DateTime;
    static constexpr RawFieldKind Binary = RawField::Binary;
    static constexpr RawFieldKind Text = RawField::Text;
    using StreamTimeZone = ServerSession::StreamTimeZone;
    using HeaderCallback = ServerSession::HeaderCallback;
    using RowCallback = ServerSession::RowCallback;
    using RawHeaderCallback = ServerSession::RawHeaderCallback;
    using RawRowCallback = ServerSession::RawRowCallback;
    using SessionReopen = ServerSession::SessionReopen;

    // One use of a bridge: while any guard holds it, the bridge is not
    // destroyed. Copies take a use of their own; an empty guard holds none.
    class UseGuard
    {
    public:
        UseGuard() = default;
        UseGuard(const UseGuard& other);
        UseGuard(UseGuard&& other) noexcept;
        UseGuard& operator=(UseGuard other) noexcept;
        ~UseGuard();

        DatabaseBridge* bridge() const { return m_bridge; }
        explicit operator bool() const { return m_bridge != nullptr; }
        void reset();

    private:
        friend class DatabaseBridge;
        UseGuard(std::shared_ptr<UseCount> life, DatabaseBridge* bridge);

        std::shared_ptr<UseCount> m_life;
        DatabaseBridge* m_bridge = nullptr;
    };

    explicit DatabaseBridge(QObject* parent = nullptr);
    ~DatabaseBridge() override;

    // Connecting and closing. Both connects clear the cancel flag, store the
    // profile, replace any earlier sessions and open the program's session;
    // false leaves the reason in lastError() (unchanged when the attempt was
    // cancelled). connectSync runs on the calling thread.
    // cancelConnection() ends a connect in progress promptly, from any thread.
    QFuture<bool> connectAsync(const ConnectionInfo& info);
    bool connectSync(const ConnectionInfo& info);
    void cancelConnection();
    // Closes the sessions on the pool, then emits disconnected().
    QFuture<void> disconnectAsync();

    // The sessions. Both live as long as the bridge.
    UserSession* userSession() const { return m_user.get(); }
    ServerSession* programSession() const { return m_program.get(); }
    // Opens the user's session on the pool now, ahead of the first
    // statement of the user's, which would otherwise wait for the connect
    // (see ServerSession::openAhead()).
    void openUserSessionAhead();
    // A session of the task's own, opened now on the calling thread (never
    // the GUI thread) in the program's known state; null when the server
    // refuses another session (max_connections, a per-user limit), with the
    // reason in *error: a task never falls back to another session. The
    // session obeys `stop` from its login on (see ServerSession). It takes
    // one statement to a text, but for a task that sends a file's
    // statements many to a text (`statements` Several).
    std::unique_ptr<ServerSession> openTaskSession(QString* error, const StatementStop& stop = StatementStop(),
                                                   StatementsPerText statements = StatementsPerText::One);
    // A session for one text of the user's, opened now on the calling
    // thread (never the GUI thread) in the program's known state; what the
    // text leaves there (SET NAMES, temporary tables, an open transaction)
    // ends when it is closed. Null as for openTaskSession. The session obeys
    // `stop` from its login on.
    std::unique_ptr<UserSession> openUserTextSession(QString* error, const StatementStop& stop = StatementStop());

    // Asynchronous work on the program's session (see above).
    QFuture<QueryResult> executeNativeQuery(const QString& sql);
    QFuture<QueryResult> executeNativeQueryInDatabase(const QString& database, const QString& sql);
    QFuture<bool> executeUpdate(const QString& sql, const QList<QVariant>& params = {});
    QFuture<WriteUnitResult> runWriteUnit(const QList<WriteStatement>& statements,
                                          WriteUnitMode mode = WriteUnitMode::Transaction,
                                          const QString& database = QString(),
                                          const QList<LockedTable>& lockedTables = {});
    QFuture<QList<QString>> getDatabases();
    QFuture<QList<QString>> getTables(const QString& database);
    QFuture<QList<QString>> getColumns(const QString& database, const QString& table);
    // After a lost program session whose reconnect failed (the server was
    // down): opens it again once the server answers.
    QFuture<SessionReopen> reopenLostSession();
    // Makes the program's session answer again after it was lost; true
    // when it answers.
    QFuture<bool> restoreConnection();

    // Runs one short statement on a short-lived connection of its own (a
    // look at the process list beside a waiting write) and returns its
    // first result set, in `database` (none when empty); when the server
    // refuses one more connection, on a session of the connection that is
    // idle (BesideChannel). No retry, no notification. The error is "Not
    // connected" while the bridge has no connection. The synchronous form
    // blocks its caller (never the GUI thread); the other runs on the
    // background pool.
    QueryResult executeSideQuerySync(const QString& sql, const QString& database = QString());
    QFuture<QueryResult> executeSideQuery(const QString& sql, const QString& database = QString());
    // A longer read of the program's own beside its other work (a row
    // count): on a side connection, so that it holds up no page; when the
    // server refuses one more connection, on the program's session. `stop`
    // ends it wherever it runs, and nothing else.
    QueryResult executeBesideProgramSync(const QString& sql, const StatementStop& stop);
    // The same on the background pool, beside the caller's own statements
    // (a task's row count for its progress, while its rows stream).
    QFuture<QueryResult> executeBesideProgram(const QString& sql, const StatementStop& stop);

    ConnectionInfo connectionInfo() const;
    bool isCancelled() const;
    // The reason a connect failed (the program's session's last error).
    QString lastError() const;

    // A use for a task that outlives the caller's stack; empty once the
    // bridge is closing. Call on a thread that knows the bridge is alive.
    UseGuard acquireUse();
    // Deletes the bridge (deleteLater, on its own thread) once no use is held.
    void deleteLaterWhenIdle();


signals:
    // A statement of the user's session went out.
    void queryExecuted(QString sql);
    void disconnected();

private:
    bool connectNow(const ConnectionInfo& info);
    template<typename T, typename Work>
    QFuture<T> queueProgramTask(Work&& work);
    QFuture<QList<QString>> listInTask(const QString& statement);
    // `work` on the background pool with a use of the bridge, outside the
    // program's queue.
    QFuture<QueryResult> runBeside(std::function<QueryResult(DatabaseBridge*)> work);

    static UseGuard tryAcquire(const std::shared_ptr<UseCount>& life);

    std::shared_ptr<SessionEndpoint> m_endpoint;
    std::unique_ptr<UserSession> m_user;
    std::unique_ptr<ServerSession> m_program;
    std::shared_ptr<SerialTaskQueue> m_queue; // the program's session's
    std::shared_ptr<UseCount> m_life;
};
