#pragma once

#include "connectioninfo.h"
#include "databasecharsetinfo.h"
#include "queryresult.h"
#include "sshtunnel.h"
#include "writeunit.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

class SerialTaskQueue;
struct SideConnectionTarget;
struct st_mysql;
struct st_mysql_res;

// The one road to a server: one object per opened connection profile, lent
// to every tab, dialog and task of that connection.
//
// Threads. The bridge lives on the thread that made it (the GUI thread);
// its signals are delivered there. Every operation that uses the client
// connection holds the bridge lock from start to end, so statements on one
// bridge run one at a time, whatever thread asks. The lock is not recursive:
// a stream's callback runs under it and must not call the same bridge.
// lastError() and connectionInfo() may be read from any thread; they hand
// out copies.
//
// Queued work. The asynchronous operations of one bridge run one after
// another, in the order asked, on the program's background pool (never on
// Qt's global pool, which painting needs): however many wait behind a long
// statement, they hold no thread while they wait.
//
// Side connections. executeSideQuery() and cancelRunningStatement() open a
// short-lived second connection with the same profile (through the same
// SSH tunnel) and so never wait for the bridge lock: a row count beside a
// running page load, or the stop of a running statement with KILL QUERY of
// this bridge's own session.
//
// Lost connections. On client errors 2006 (server gone: the statement was
// not sent) and 2013 (lost during the query: it may have run) the bridge
// reconnects once and sends the statement once more, restoring the schema
// that was current (the session reports it as it changes), but only when
// that cannot lose or double a write and hides nothing:
//  - never while a transaction is open (the server status says so, or a
//    transaction was open when the session was lost and the caller has not
//    ended it yet with commit/rollback): the statement fails, and every
//    later one fails too until the caller commits or rolls back, so no
//    statement of a broken transaction is ever autocommitted on a new
//    session and COMMIT never reports a success it did not have;
//  - after 2013 only for texts that merely read or set up the session
//    (see isSafeToRepeat()); a write fails with the error instead;
//  - never once the caller changed the session's state (a SET of a session
//    or user variable, a temporary table, a prepared statement, LOCK
//    TABLES): the bridge opens a new session at once, but the statement
//    that met the loss fails with a text saying that the settings are
//    gone; the statements after it run on the new session.
//
// Character sets. Every text the bridge sends is UTF-8. The program's own
// writes (executeUpdate*, executeBuiltUpdateSync and the write units) run
// with the session's character set utf8mb4: when a user's SET NAMES (in a
// query tab) made it another one, as the server reports with its answers,
// it is set to utf8mb4 for that write alone and put back right after,
// under the same hold of the lock, and queryExecuted says so once per
// change. The user's own statements keep the user's setting.
//
// Lifetime. A bridge may be deleted while pool tasks still want it:
//  - its own asynchronous operations (connectAsync, executeNativeQuery,
//    executeUpdate, executeSideQuery, the list queries, disconnectAsync)
//    take a use when they start; one still queued when the bridge goes does
//    not touch it and yields the "not connected" answer (false, an empty
//    list, or a result with the error "Not connected");
//  - a long task started by another class (an export, a dump, a loader)
//    takes a UseGuard on the GUI thread before it starts and carries it
//    into the task:
//
//        DatabaseBridge::UseGuard use = bridge->acquireUse();
//        if (!use)
//            return; // the bridge is closing
//        QtConcurrent::run(backgroundTaskPool(), [use, ...] {
//            use.bridge()->executeStreamingQuery(...);
//        });
//
//  - the owner closes a bridge with cancelConnection() and
//    deleteLaterWhenIdle(): the bridge is deleted on its own thread as soon
//    as no use is held; from then on acquireUse() refuses new uses.
//  - deleting a bridge directly waits in the destructor until every held
//    use has been released (a running export would block the deleting
//    thread until it ends). Never delete a bridge on a thread that itself
//    holds one of its uses.
class DatabaseBridge : public QObject
{
    Q_OBJECT

    struct Life;
    class StatementScope;
    class ProgramCharsetScope;

public:
    // Column kind handed with the raw row stream.
    enum RawFieldKind : qint32 {
        Integer = 0,
        Decimal = 1,
        DateTime = 2,
        Binary = 3,
        Text = 4,
    };
    Q_ENUM(RawFieldKind)

    // The time zone a stream reads TIMESTAMP values in: the session's, or
    // UTC for that stream alone (the session's zone is set to '+00:00' and
    // restored under the same hold of the lock, so no other statement on
    // the connection sees it), as dumps and backups read them.
    enum class StreamTimeZone {
        Session,
        Utc,
    };

    using HeaderCallback = std::function<void(const QList<QString>&)>;
    using RowCallback = std::function<bool(const QList<QVariant>&)>;
    using RawHeaderCallback = std::function<void(const QList<QString>&, const QList<RawFieldKind>&)>;
    using RawRowCallback = std::function<bool(int columnCount, const char* const* cells,
                                              const unsigned long* lengths, const RawFieldKind* kinds)>;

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
        UseGuard(std::shared_ptr<Life> life, DatabaseBridge* bridge);

        std::shared_ptr<Life> m_life;
        DatabaseBridge* m_bridge = nullptr;
    };

    explicit DatabaseBridge(QObject* parent = nullptr);
    ~DatabaseBridge() override;

    // Connecting and closing. Both connects clear the cancel flag, store the
    // profile and replace any earlier connection; false leaves the reason in
    // lastError() (unchanged when the attempt was cancelled). connectSync
    // runs on the calling thread and takes the bridge lock itself.
    // cancelConnection() ends a connect in progress promptly, from any thread.
    QFuture<bool> connectAsync(const ConnectionInfo& info);
    bool connectSync(const ConnectionInfo& info);
    void cancelConnection();
    // Closes the connection on the pool, then emits disconnected().
    QFuture<void> disconnectAsync();

    // After a lost connection whose reconnect failed (the server was down),
    // the bridge stays without a session: every statement answers "Not
    // connected" until one is opened again. This opens it again once the
    // server answers (tried first on a side connection, so the bridge lock
    // is not held while a server that is down lets the connect time out),
    // restoring the current database. It never replaces a session that a
    // transaction was open on (its caller has to end that first), nor opens
    // a bridge that its owner closed; a lost session that held settings of
    // its users (a SET, a temporary table) is left to the next statement,
    // whose reconnect says that they are gone. Runs in the bridge's queue.
    enum class SessionReopen {
        Open,        // nothing to do: the session was not lost, or the next
                     // statement reconnects it
        Reopened,    // a new session is open
        Unavailable, // still none; lastError() says why
    };
    QFuture<SessionReopen> reopenLostSession();

    // Statements. A text of several statements returns the first result
    // set, and fails with the error of whichever statement failed (the
    // server runs none after it).
    QueryResult executeNativeQuerySync(const QString& sql);
    QFuture<QueryResult> executeNativeQuery(const QString& sql);
    // The statement run in `database` (none selected when empty): the schema
    // is selected and the statement sent under one hold of the bridge lock,
    // so no other user of the connection can change the schema in between.
    // A failed selection fails the statement, which is then not sent.
    // queryExecuted carries the statement only.
    // The result tells how the statement left the session (its database,
    // its quoting mode) and whether its answer was lost.
    QueryResult executeNativeQueryInDatabaseSync(const QString& database, const QString& sql);
    QFuture<QueryResult> executeNativeQueryInDatabase(const QString& database, const QString& sql);
    // The same for a text that must be one statement (an EXPLAIN of the
    // user's text): sent with the connection's multi-statement texts off
    // for it alone, so the server refuses a text that holds a second
    // statement and runs nothing of it, however the text is quoted. It is
    // not sent again on a new session after a lost connection.
    QueryResult executeSingleStatementSync(const QString& database, const QString& sql);
    bool executeScriptSync(const QString& sql, bool emitSignal);
    // The same, telling how many statements of the text succeeded: all of
    // them on success, else those before the one that failed (the server
    // runs none after it). A caller that goes on after a failure starts
    // after that statement and so never sends one twice. A statement that
    // returns more than one result (CALL) must be sent alone.
    bool executeScriptSync(const QString& sql, bool emitSignal, int* completed);
    // The same for bytes as they stand (a script file's statements), never
    // decoded: the signal alone shows their beginning read as UTF-8.
    bool executeScriptSync(const QByteArray& sql, bool emitSignal, int* completed = nullptr);
    // The first value of the first row, or an invalid value on failure;
    // with `database`, run in that database as executeNativeQueryInDatabase
    // does.
    QVariant executeScalar(const QString& sql, const QString& database = QString());
    // A SHOW CREATE statement (TABLE, VIEW, ...) run with the session's
    // sql_mode emptied for it alone and restored at once, under one hold of
    // the bridge lock: the text then always quotes names with backticks and
    // names every table option, whatever ANSI_QUOTES or NO_TABLE_OPTIONS the
    // session holds, so that scripts can run it back. Statements of other
    // users of the connection keep the session's own mode. With `database`,
    // the statement runs with that database as the current one (and the
    // session's own is restored after it): SHOW CREATE VIEW then names the
    // view's tables without their database, so the text runs back in any.
    // With `zone` at Utc, the session's time zone is '+00:00' for it alone
    // (so are the TIMESTAMP defaults in the text), as streams read it.
    QueryResult executeShowCreateSync(const QString& sql, const QString& database = QString(),
                                      StreamTimeZone zone = StreamTimeZone::Session);
    bool executeUpdateSync(const QString& sql, const QList<QVariant>& params = {});
    // A write the caller built itself from values (an INSERT ... VALUES of
    // an import): sent as these bytes, and known to take no table locks and
    // to end no transaction, so it is not scanned for LOCK TABLES or COMMIT
    // as a text from outside is (a batch of thousands of rows would be read
    // to its end). Otherwise as executeUpdateSync; on failure the statement
    // is not logged (its values may be secrets).
    bool executeBuiltUpdateSync(const QByteArray& statement);
    QFuture<bool> executeUpdate(const QString& sql, const QList<QVariant>& params = {});
    bool beginTransaction();
    bool commitTransaction();
    bool rollbackTransaction();

    // A unit of writes that reaches the server whole or not at all (see
    // WriteUnitResult), under one hold of the bridge lock, so no other user
    // of the connection sends anything in between. It never starts inside a
    // transaction another user of the connection opened (it would end it),
    // and never runs a statement of the unit on a session other than the
    // one it began on: a lost connection ends the unit, nothing is sent
    // again. Warnings of every statement are collected. With `database`,
    // that database is selected first. `lockedTables` are the tables a
    // CheckFirst unit holds. Posts no queryExecuted.
    WriteUnitResult runWriteUnitSync(const QList<WriteStatement>& statements,
                                     WriteUnitMode mode = WriteUnitMode::Transaction,
                                     const QString& database = QString(),
                                     const QList<LockedTable>& lockedTables = {});
    QFuture<WriteUnitResult> runWriteUnit(const QList<WriteStatement>& statements,
                                          WriteUnitMode mode = WriteUnitMode::Transaction,
                                          const QString& database = QString(),
                                          const QList<LockedTable>& lockedTables = {});
    // Whether the session is inside a transaction (as of the last statement
    // on it), and its current database as the server reported it. Both may
    // be read from any thread.
    bool isInTransaction() const;
    QString currentDatabase() const;
    // Whether a backslash escapes in quoted text on the session (its
    // sql_mode lacks NO_BACKSLASH_ESCAPES), as of the last answer on it.
    // May be read from any thread.
    bool backslashEscapes() const;

    // Streams: rows delivered, 0 for a statement without result set, -1 on
    // failure (a stream cut by a broken connection or a killed query
    // included). Callbacks run under the bridge lock. A callback that
    // answers false ends the statement on the server at once (KILL QUERY
    // through a side connection) instead of reading the rest. With
    // `database`, the stream runs in that database, selected under the same
    // hold of the lock (a failed selection fails the stream). The raw
    // stream fills `valueKinds`, when given, with each column's value kind
    // (FLOAT and DOUBLE told apart from DECIMAL) before onHeader runs.
    qint64 executeStreamingQuery(const QString& sql, const HeaderCallback& onHeader, const RowCallback& onRow,
                                 StreamTimeZone zone = StreamTimeZone::Session, const QString& database = QString());
    qint64 executeRawStreamingQuery(const QString& sql, const RawHeaderCallback& onHeader,
                                    const RawRowCallback& onRow, StreamTimeZone zone = StreamTimeZone::Session,
                                    const QString& database = QString(),
                                    QList<ColumnValueKind>* valueKinds = nullptr);

    // Runs one statement on a side connection and returns its first result
    // set, without waiting for the bridge lock; the side connection opens
    // the session's current database. No retry, no notification. The error
    // is "Not connected" while the bridge has no connection. The
    // synchronous form blocks its caller (never the GUI thread); the other
    // runs on the background pool.
    QueryResult executeSideQuerySync(const QString& sql);
    QFuture<QueryResult> executeSideQuery(const QString& sql);

    // Ends the statement this bridge's connection is running, from any
    // thread: KILL QUERY of the bridge's own session, sent on a side
    // connection; the operation that ran it then fails with the server's
    // "interrupted" error. Touches no other session and no later statement.
    // False when nothing was running (or the stop could not be sent). It
    // waits for the side connection's connect (up to its time-out when the
    // server does not answer), so a dialog's Cancel runs it on a worker.
    // With `onlyFromThread`, only a statement sent from that thread is
    // stopped: a task stops its own statement, never another user's.
    bool cancelRunningStatement(Qt::HANDLE onlyFromThread = nullptr);

    // Lists: an empty list on failure, with the failure's text in lastError().
    QFuture<QList<QString>> getDatabases();
    QFuture<QList<QString>> getTables(const QString& database);
    QFuture<QList<QString>> getColumns(const QString& database, const QString& table);

    DatabaseCharsetInfo getDatabaseCharset(const QString& database);
    QHash<QString, QString> getTableCharsets(const QString& database);
    QString getTableCharset(const QString& database, const QString& table);

    // True once the session was lost (the server went away or ended it)
    // and no new one was opened since: the statements of a transaction that
    // was open on it are gone, and the next ones fail until it is ended.
    bool isSessionLost();
    // Makes the connection answer again after it was lost, as the next
    // statement would (a lost session is opened anew, with its database),
    // also when an earlier attempt to open it anew failed and left the
    // bridge without a connection; never while a transaction that was open
    // on the lost session has not been ended by its user, and never once
    // the bridge is being closed. True when the connection answers. The
    // synchronous form runs on the calling thread (never the GUI thread);
    // the other on the bridge's queue.
    bool restoreConnectionSync();
    QFuture<bool> restoreConnection();

    ConnectionInfo connectionInfo() const;
    bool isCancelled() const;
    QString lastError() const;

    // A use for a task that outlives the caller's stack; empty once the
    // bridge is closing. Call on a thread that knows the bridge is alive.
    UseGuard acquireUse();
    // Deletes the bridge (deleteLater, on its own thread) once no use is held.
    void deleteLaterWhenIdle();

    // True when every statement of the text only reads (SELECT, SHOW,
    // DESCRIBE, EXPLAIN without ANALYZE) or only sets up a session (USE,
    // START TRANSACTION, BEGIN), and none may write when it runs again (a
    // SELECT of a stored function, a sequence, ":="; see
    // repeatingChangesData): sending it again after it may already have
    // run changes nothing. `backslashEscapes` is false for a session whose
    // sql_mode holds NO_BACKSLASH_ESCAPES, where a backslash ends no quote.
    // A call of one of the server's own names is judged here as the
    // server's; the repeat itself first asks the new session whether such a
    // name is one of its database's stored functions.
    static bool isSafeToRepeat(const QByteArray& statement, bool backslashEscapes = true);
    // True when the text's first statement ends a transaction (COMMIT,
    // ROLLBACK, but not ROLLBACK TO a savepoint).
    static bool endsTransaction(const QByteArray& statement);

signals:
    void queryExecuted(QString sql);
    void disconnected();

private:
    // All of these expect the bridge lock to be held.
    bool connectLocked(const ConnectionInfo& info);
    bool realConnect(const QByteArray& host, unsigned int port, const QByteArray& socket);
    void startSessionTracking();
    bool reconnect();
    void closeHandle();
    // `builtFromValues`: the caller's own write that takes no table locks
    // and ends no transaction (see executeBuiltUpdateSync).
    bool sendStatement(const QByteArray& statement, bool allowRepeat, QString* errorText,
                       bool builtFromValues = false);
    bool updateLocked(const QByteArray& statement, bool builtFromValues, QString* errorText);
    // Makes `database` the session's current one (nothing when empty, or
    // when the session is known to be in it); a failure's text goes to
    // `errorText` and lastError().
    bool selectDatabase(const QString& database, QString* errorText);
    // True when the statement calls, without its database, a name that is
    // a stored function of the session's current database (or when that
    // cannot be read).
    bool callsStoredFunction(const QByteArray& statement, bool backslashEscapes);
    // The statement in `database`; with `oneStatement`, the connection's
    // multi-statement texts off for it alone (refuseMultiStatements).
    QueryResult queryInDatabase(const QString& database, const QString& sql, bool oneStatement);
    bool refuseMultiStatements(QString* errorText);
    // Fills what the result tells of the session after its statement.
    void describeSession(QueryResult& result) const;
    void publishQuotingMode();
    int nextResult();
    void noteSessionState();
    // Reads the session's character set as the server reported it with the
    // latest answer; true when it reported any system variable.
    bool noteSessionCharset();
    // Tells of a change of the session's character set, once per change.
    void noteProgramCharsetSwitch(const QByteArray& sessionCharset);
    void stopUnreadRows(st_mysql_res* set);
    void appendParameter(QByteArray& text, const QVariant& value);
    // The text with each "?" of its code (not of a quoted name, a string or
    // a comment) replaced by its bound value; false (and the reason) when
    // the counts differ.
    bool bindParameters(const QString& sql, const QList<QVariant>& params, QByteArray* text, QString* error);
    void readWarnings(WriteUnitResult& result);
    void failUnit(WriteUnitResult& result, WriteUnitResult::Status status, int index, const QString& error);
    // One statement of a unit bound, sent and its answer read; its row
    // count, insert id and warnings go into the result.
    enum class UnitStep { Ran, NotBound, Failed };
    UnitStep runUnitStatement(const WriteStatement& statement, bool allowRepeat, WriteUnitResult& result,
                              QString* error);
    // Whether the statement that just ran reached another number of rows
    // than it expected (noted in the result, the text in `error`).
    bool rowCountDiffers(const WriteStatement& statement, WriteUnitResult& result, QString* error);
    // ROLLBACK of a unit's transaction; false when the server answered that
    // a table without transactions kept its changes (warning 1196).
    bool rollbackUndidAll();
    void runCheckFirstUnit(const QList<WriteStatement>& statements, const QList<LockedTable>& lockedTables,
                           WriteUnitResult& result);
    // The checks of a CheckFirst unit, sent together; false (and the result
    // filled in) when one failed or counted other rows.
    bool runUnitChecks(const QList<WriteStatement>& statements, WriteUnitResult& result);
    // Notes table locks a caller takes (LOCK TABLES) or releases.
    void noteTableLocks(const QByteArray& statement);
    void publishTransactionState();
    bool transactionOpen() const;
    void noteConnectionError(bool transactionWasOpen);
    // COMMIT or ROLLBACK, then autocommit again.
    bool endTransaction(bool commit);
    int drainPendingResults(quint64* affectedTotal);
    QueryResult queryLocked(const QByteArray& statement, bool allowRepeat);
    bool runScript(const QByteArray& sql, const QString* shown, int* completed);
    bool runOwnStatement(const QByteArray& statement);
    QList<QString> listFirstColumn(const QByteArray& statement);
    QFuture<QList<QString>> listInTask(const QString& statement);
    template<typename Fetch>
    qint64 runStream(const QByteArray& statement, StreamTimeZone zone, Fetch&& fetch);
    template<typename Fetch>
    qint64 streamLocked(const QByteArray& statement, Fetch&& fetch);
    template<typename T, typename Work>
    QFuture<T> queueTask(Work&& work);

    void setLastError(const QString& text);
    void postQueryExecuted(const QString& sql);

    // The SSH tunnel: started by the connect before the client connection
    // when the profile asks for one, stopped by cancel, disconnect, the next
    // connect and the destructor.
    bool startSshTunnel();
    void stopSshTunnel();

    static UseGuard tryAcquire(const std::shared_ptr<Life>& life);
    // Where a side connection goes: the profile, the tunnel's socket and,
    // when asked, the session's current database.
    SideConnectionTarget sideTarget(bool withSchema);

    st_mysql* m_mysql = nullptr;
    QString m_lastError;               // guarded by m_stateMutex
    QMutex m_mutex;                    // the bridge lock
    ConnectionInfo m_connectionInfo;   // written under both locks
    QString m_currentSchema;           // written under both locks
    SshTunnel m_tunnel;                // holds the tunnel lock
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_inTransaction{false};
    std::atomic<bool> m_backslashEscapes{true};

    mutable QMutex m_stateMutex;
    // Under the bridge lock: the session died without a reconnect yet, and
    // whether a transaction was open on it that the caller has not ended.
    bool m_sessionLost = false;
    bool m_transactionLost = false;
    // Under the bridge lock: the caller changed the session's state since it
    // was opened, so a new session would silently lack it.
    bool m_sessionStateChanged = false;
    // Under the bridge lock: the lost-connection error the latest send met
    // (0 for none), kept when a new session was opened after it, so that a
    // write that may have run is never taken for one that did not.
    unsigned int m_sendLostCode = 0;
    // Under the bridge lock: the server reports the session's database as
    // it changes, so m_currentSchema is the session's own.
    bool m_schemaTracked = false;
    // Under the bridge lock: the last statement sent met a lost connection
    // after it went out and was not answered, so it may have run.
    bool m_answerLost = false;
    // Under the bridge lock: a number per session opened, so that a setting
    // of one session is never put back on the next.
    quint64 m_sessionNumber = 0;
    // Under the bridge lock: the session's character set as far as its
    // answers told it. One bit per variable (character_set_client,
    // _connection, _results): whether its value is known, and whether it is
    // another than utf8mb4, in which the program's texts are encoded. What
    // is not known is read from the server before a write of the program.
    quint8 m_charsetKnown = 0;
    quint8 m_charsetOther = 0;
    quint64 m_charsetReports = 0; // changes of them the server reported
    bool m_charsetSwitchNoted = false;
    // Under the bridge lock: a caller took table locks (LOCK TABLES) that
    // it has not released; a unit of the program would end them.
    bool m_callerTableLocks = false;

    // What cancelRunningStatement() may stop: the session id and whether a
    // statement runs on it (with a serial number per statement). Held while
    // a stop is sent, so a statement cannot end, and the next begin, under
    // a KILL aimed at it.
    QMutex m_statementMutex;
    unsigned long m_sessionId = 0;
    bool m_statementRunning = false;
    Qt::HANDLE m_statementThread = nullptr;
    quint64 m_statementSerial = 0;

    std::shared_ptr<SerialTaskQueue> m_queue;

    std::shared_ptr<Life> m_life;
};
