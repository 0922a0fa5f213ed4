#pragma once

#include "clientoptions.h"
#include "queryresult.h"
#include "scriptanswers.h"
#include "sessionlock.h"
#include "statementstop.h"
#include "sqltext/statementkinds.h"
#include "updateoutcome.h"
#include "writeunit.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class SessionEndpoint;
struct st_mysql;
struct st_mysql_res;

// One session on the server: one client connection, used by one owner.
// A connection (DatabaseBridge) has the user's session, where the query
// tabs' statements run with whatever state the user gives it, the
// program's session for its own short work, and a session of its own for
// each long task while it runs (see Role). The statements of this class
// are SQL the program built (QString); the user's text (UserSql) goes
// only through a UserSession, which is a session of its own kind.
//
// Threads. Every operation holds the session's lock from start to end,
// streams included: statements on one session run one at a time, whatever
// thread asks, and none blocks the GUI thread. A query tab's statement may
// go out from the GUI thread, whose event loop then reads its answer as it
// comes (EventDrivenQuery, holding the lock until then); every other one
// runs on the pool. The lock is not recursive: a stream's callback runs
// under it and must not call the same session.
// lastError(), currentDatabase(), isInTransaction(), backslashEscapes()
// may be called from any thread; a statement is stopped through the
// StatementStop handed to its operation (or, on a task's session, the
// task's).
//
// Lost connections (client errors 2006: the statement was not sent, and
// 2013: lost during the query, it may have run). A statement that was never
// sent, or that only reads, goes once more on a new session, with the
// schema that was current, when that cannot lose, double or hide anything;
// otherwise it fails, and a write whose answer was lost says it may have
// run (QueryResult::answerLost). A read that may have run goes once more
// only under the server's proof that it reads (SET STATEMENT tx_read_only
// = 1 FOR it, one statement): a read that writes through what it hides (a
// stored function behind a view) is refused, never run twice. What else
// happens depends on the role:
//  - User: the session holds the user's settings, temporary tables, locks
//    and transaction; what its loss means to the user (told at the next
//    statement, a lost transaction refused until the user's ROLLBACK) is
//    UserSession's.
//  - Program: the program's own work, in a known state (utf8mb4, the
//    server's default sql_mode, one statement to a text); it reopens by
//    itself.
//  - Task: a long task's session, whose state the task set up (a
//    snapshot, a time zone, a transaction): it is never opened anew, a lost
//    session ends the task.
// A session whose reconnect failed (the server was down) opens again at the
// next statement, once the server answers.
class ServerSession
{
    friend class ProvenReRun;
    friend class WriteUnitRunner;
    friend class UserSession;
    friend class EventDrivenQuery;

    // The statement running on the session, for as long as it lives (what
    // the operation's stop may end); the session's transaction state is
    // published when it ends. Made under the session's lock.
    // A COMMIT is never stoppable: a stop that reached it could not tell
    // whether the server had made it. A ROLLBACK is stoppable only by a cut
    // of a task's session whose answer stalls (the server discards the
    // transaction with it), never by a KILL (Reach::CutOnly).
    class KillableStatement
    {
    public:
        enum class Reach { Kill, CutOnly, None };
        explicit KillableStatement(ServerSession* session, Reach reach = Reach::Kill);
        ~KillableStatement();
        KillableStatement(const KillableStatement&) = delete;
        KillableStatement& operator=(const KillableStatement&) = delete;

        // Ends the statement on the server because its reader wants no more
        // of its rows (a stream whose callback stopped): the statement's own
        // stop, not the operation's, which is not stopped by it.
        void endUnread() const;

    private:
        ServerSession* m_session;
        // For the operation's stop and, on a task's session, the task's.
        StatementStop::Running m_forOperation;
        StatementStop::Running m_forTask;
        // The statement's own, for endUnread().
        const StatementStop m_ownStop;
        StatementStop::Running m_forOwn;
    };
    // An operation's hold of the session, for as long as it lives: the
    // session's lock, waited for unless the operation's `stop` comes first
    // (another statement holds the session, or a connect that opens it),
    // and the stop as the one that ends the operation's statements.
    class OperationHold
    {
    public:
        OperationHold(ServerSession* session, const StatementStop& stop);
        ~OperationHold();
        OperationHold(const OperationHold&) = delete;
        OperationHold& operator=(const OperationHold&) = delete;

        // False when the stop came first: nothing is held, nothing may go
        // out, and *errorText is the stop's (StatementStop::stoppedText).
        bool held(QString* errorText) const;

    private:
        ServerSession* m_session;
        const StatementStop* m_stopBefore = nullptr;
        bool m_held = false;
    };
    // Whether a client error is a lost connection: 2006 (the statement was
    // not sent) or 2013 (lost while it ran, it may have run).
    static bool isLostConnection(unsigned int code);
    static QString notConnectedText();
    // How far a stop reaches a statement sent as text (its COMMIT, its
    // ROLLBACK: see KillableStatement).
    static KillableStatement::Reach stopReachOf(const QByteArray& statement);

public:
    enum class Role {
        User,
        Program,
        Task,
    };

    using RawFieldKind = RawField::Kind;

    // The time zone a stream reads TIMESTAMP values in: the session's, or
    // UTC for that stream alone, as dumps and backups read them.
    enum class StreamTimeZone {
        Session,
        Utc,
    };

    using HeaderCallback = std::function<void(const QList<QString>&)>;
    using RowCallback = std::function<bool(const QList<QVariant>&)>;
    using RawHeaderCallback = std::function<void(const QList<QString>&, const QList<RawFieldKind>&)>;
    using RawRowCallback = std::function<bool(int columnCount, const char* const* cells,
                                              const unsigned long* lengths, const RawFieldKind* kinds)>;
    // Told of a statement as it goes out (the user's session only).
    using StatementShown = std::function<void(const QString&)>;

    // A task's session is handed the task's stop (`taskStop`), which every
    // operation on it obeys, from the session's opening on: a stop ends a
    // login or a first statement that waits, and the session is cut when a
    // stopped statement's answer does not come. Other sessions are shared:
    // their stoppable operations take the caller's stop.
    // `statements`: what one text may hold, fixed when the session logs in
    // (see StatementsPerText): one statement, but on the user's sessions
    // and for a task that runs a file's statements as such.
    ServerSession(Role role, std::shared_ptr<SessionEndpoint> endpoint,
                  const StatementStop& taskStop = StatementStop(),
                  StatementsPerText statements = StatementsPerText::One);

    virtual ~ServerSession();

    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    Role role() const { return m_role; }
    void setStatementShown(StatementShown shown);

    // Opens the session now (replacing an open one); false leaves the reason
    // in lastError(). From then on the session is wanted: a lost one is
    // opened again by the next statement (see the roles).
    bool open();
    // The session is wanted but opens only with its first statement.
    void openLater();
    // Opens now (on the calling thread, never the GUI thread) a session
    // wanted by openLater() that has never been open, so that its first
    // statement does not wait for the connect; nothing otherwise. A connect
    // that fails leaves it to that statement to try again and say why.
    void openAhead();
    // Closes the session; statements answer "Not connected" until open().
    void close();

    // Statements. On a session that takes several statements to a text, a
    // text of several returns the first result set, and fails with the
    // error of whichever statement failed (the server runs none after it);
    // any other session refuses such a text whole.
    QueryResult executeNativeQuerySync(const QString& sql);
    // The same with values for the statement's "?" placeholders (bound as
    // executeUpdateSync binds them).
    QueryResult executeNativeQuerySync(const QString& sql, const QList<QVariant>& params);
    // The statement run in `database` (none selected when empty): the schema
    // is selected and the statement sent under one hold of the lock. The
    // result tells how the statement left the session (its database, its
    // quoting mode) and whether its answer was lost.
    // With `stop`, the statement is never sent once it was stopped, and a
    // stop ends it on the server (StatementStop).
    QueryResult executeNativeQueryInDatabaseSync(const QString& database, const QString& sql,
                                                 const StatementStop& stop = StatementStop());
    // The same for a text that must be one statement (an EXPLAIN of the
    // user's text): the server refuses a text that holds a second statement
    // and runs nothing of it. It is never sent again on a new session.
    QueryResult executeSingleStatementSync(const QString& database, const QString& sql,
                                           const StatementStop& stop = StatementStop());
    UpdateOutcome executeScriptSync(const QString& sql, bool emitSignal);
    // The same, telling how many statements of the text succeeded: all of
    // them on success, else those before the one that failed.
    UpdateOutcome executeScriptSync(const QString& sql, bool emitSignal, int* completed);
    // The same for bytes as they stand (a script file's statements), never
    // decoded.
    UpdateOutcome executeScriptSync(const QByteArray& sql, bool emitSignal, int* completed = nullptr);
    // The same, with what the server told of each statement that succeeded
    // (its transaction's state, its warnings).
    UpdateOutcome executeScriptSync(const QByteArray& sql, ScriptAnswers* answers);
    // The first value of the first row, or an invalid value on failure;
    // with `database`, run in that database.
    QVariant executeScalar(const QString& sql, const QString& database = QString());
    // A SHOW CREATE statement run with an empty sql_mode for it alone, so the
    // text always quotes names with backticks and names every table option;
    // with `database`, run in that database (SHOW CREATE VIEW then names the
    // view's tables without it); with `zone` at Utc, in UTC for it alone.
    QueryResult executeShowCreateSync(const QString& sql, const QString& database = QString(),
                                      StreamTimeZone zone = StreamTimeZone::Session);
    UpdateOutcome executeUpdateSync(const QString& sql, const QList<QVariant>& params = {});
    // A write the caller built itself from values (an INSERT ... VALUES of
    // an import): sent as these bytes, not scanned for LOCK TABLES or
    // COMMIT; on failure the statement is not logged (its values may be
    // secrets).
    // With `warnings`, the statement's warnings are read under the same
    // hold of the session (only when the server counted some).
    UpdateOutcome executeBuiltUpdateSync(const QByteArray& statement, ServerWarnings* warnings = nullptr);
    bool beginTransaction();
    UpdateOutcome commitTransaction();
    UpdateOutcome rollbackTransaction();

    // A unit of writes that reaches the server whole or not at all (see
    // WriteUnitRunner), under one hold of the lock.
    // A stop ends the unit's statements, never its COMMIT.
    WriteUnitResult runWriteUnitSync(const QList<WriteStatement>& statements,
                                     WriteUnitMode mode = WriteUnitMode::Transaction,
                                     const QString& database = QString(),
                                     const QList<LockedTable>& lockedTables = {},
                                     const StatementStop& stop = StatementStop());

    // Streams: rows delivered, 0 for a statement without result set, -1 on
    // failure (a stream cut by a broken connection or a killed query
    // included). Callbacks run under the session's lock. A callback that
    // answers false ends the statement on the server at once instead of
    // reading the rest. With `database`, the stream runs in that database.
    // The raw stream fills `valueKinds`, when given, with each column's
    // value kind before onHeader runs.
    qint64 executeStreamingQuery(const QString& sql, const HeaderCallback& onHeader, const RowCallback& onRow,
                                 StreamTimeZone zone = StreamTimeZone::Session, const QString& database = QString());
    qint64 executeRawStreamingQuery(const QString& sql, const RawHeaderCallback& onHeader,
                                    const RawRowCallback& onRow, StreamTimeZone zone = StreamTimeZone::Session,
                                    const QString& database = QString(),
                                    QList<ColumnValueKind>* valueKinds = nullptr,
                                    const StatementStop& stop = StatementStop());

    // The same rows as executeRawStreamingQuery, read through the binary
    // protocol (a prepared statement: see BinaryRowStream), which costs the
    // server far less for numbers, dates and bytes. The cells are the raw
    // stream's, but for FLOAT and DOUBLE, which come as the shortest text of
    // the stored value. Returns binaryStreamUnsupported, before any callback
    // ran and without running the statement, when it cannot be read so (it
    // cannot be prepared, returns no rows, or has a column of a type read
    // only as text): the caller then reads it through the text stream.
    static constexpr qint64 binaryStreamUnsupported = -2;
    qint64 executeBinaryStreamingQuery(const QString& sql, const RawHeaderCallback& onHeader,
                                       const RawRowCallback& onRow, StreamTimeZone zone = StreamTimeZone::Session,
                                       const QString& database = QString(),
                                       QList<ColumnValueKind>* valueKinds = nullptr,
                                       const StatementStop& stop = StatementStop());

    // The first column of a statement's rows; empty on failure, with the
    // reason in lastError().
    QList<QString> listFirstColumnSync(const QString& statement);

    // For short statements of the program's own beside a busy session
    // (SessionEndpoint::runOnIdleSession): when the session is open and
    // idle now, `released` is called once its lock is taken (and only
    // then), the statement runs and true is returned; false at once
    // otherwise. Only the user's
    // and the program's sessions lend themselves.
    bool runIfIdle(const QByteArray& statement, QueryResult* result, const std::function<void()>& released);
    // Returns once no statement runs on the session: one whose answer this
    // thread's event loop was to read (EventDrivenQuery) is read here.
    void finishRunningStatement();
    // Shuts the session's connection down, from any thread: what waits on
    // it fails at once (a stop of a task's session whose answer stalls).
    void cutConnection();

    // Whether the session is inside a transaction (as of the last statement
    // on it), and its current database as the server reported it.
    bool isInTransaction() const;
    QString currentDatabase() const;
    // The session's transaction as the server last reported it (see
    // StatementAnswer::transactionState); empty while it is not tracked.
    QByteArray trackedTransactionState() const;
    // Whether a backslash escapes in quoted text on the session, as of the
    // last answer on it.
    bool backslashEscapes() const;
    // The server's id of the session (0 while none is open); any thread.
    unsigned long serverSessionId() const;

    // True once the session was lost and no new one was opened since.
    bool isSessionLost();
    // Makes the session answer again after it was lost, as the next
    // statement would; true when it answers. Never on the GUI thread.
    bool restoreConnectionSync();
    // After a lost session whose reconnect failed: opens it again once the
    // server answers (tried first on a side connection, so the lock is not
    // held while a server that is down lets the connect time out).
    enum class SessionReopen {
        NothingDone, // the session was not lost, or the next
                     // statement is the one to open it (and say so)
        Reopened,    // a new session is open
        Unavailable, // still none; lastError() says why
    };
    SessionReopen reopenLostSession();

    QString lastError() const;

private:
    // What a session's loss means to its user: the user's session keeps it
    // (UserSession); every other session is opened again, or ends its
    // task, and has nothing to tell. All of these run under the lock.
    // A lost transaction of the user's (lost while open, or while its
    // COMMIT was out) still counts as open until the user's ROLLBACK.
    virtual bool transactionLost() const { return false; }
    // A loss that the user's next statement has to tell.
    virtual bool hasUntoldLoss() const { return false; }
    // Tells an untold loss (false when there is none): in *errorText, as
    // met by a statement (`lostText`: the client's error) or, without it,
    // by one that would go to the new session.
    virtual bool tellLoss(const QString* lostText, QString* errorText);
    // The user's statements after a loss inside a transaction: refused (the
    // text in `errorText`) until a ROLLBACK ends it.
    virtual bool refusedAfterLostTransaction(const QByteArray& statement, QString* errorText);
    // The session was found lost (`commitOut`: while a COMMIT's answer was
    // awaited).
    virtual void noteLoss(bool transactionWasOpen, bool commitOut);
    // A COMMIT or ROLLBACK the server refused closed the session.
    virtual void noteTransactionDropped() {}
    // The owner opened or closed the session: nothing of an earlier one is
    // left to tell.
    virtual void forgetLoss() {}
    // A new session is open (its first statement ran); the handle closed.
    virtual void sessionOpened() {}
    virtual void handleClosed() {}
    // What the user's statement that goes out, or went out, leaves on the
    // session: by its words, and by what the server reported of it.
    virtual void beforeSend(const QByteArray& statement);
    virtual void noteUsersStatement(const QByteArray& statement);
    virtual void noteTableLocks(const QByteArray& statement);
    virtual void noteStateReported() {}
    // Table locks of the user's that are not released yet.
    virtual bool callerHoldsTableLocks() const { return false; }
    // The user's session's state number (UserSession::sessionState).
    virtual quint64 stateGeneration() const { return 0; }

    // All of these expect the session's lock to be held.
    // A new client handle in `schema` (none when empty); with
    // `withoutGoneSchema`, a database that is gone leaves it in none instead
    // of failing.
    bool connectLocked(const QByteArray& schema, bool withoutGoneSchema);
    void startSessionTracking();
    // A new session in the schema that was current (in none when that one
    // is gone); false (handle closed) when it cannot be opened.
    bool reconnect();
    void closeHandle();
    // Makes sure a wanted session has a handle: opens it when a reconnect
    // failed before or it opens with its first statement. False, with the
    // text in `errorText`, when the statement must not go out: no session,
    // or (the user's) a lost session whose loss has to be told first.
    bool ensureOpen(QString* errorText);
    // `builtFromValues`: the caller's own write that takes no table locks
    // and ends no transaction.
    bool sendStatement(const QByteArray& statement, bool allowRepeat, QString* errorText,
                       bool builtFromValues = false);
    // sendStatement's parts around the send itself: what is checked and
    // reset before (false, with the text, when nothing may go out), and what
    // follows a send that succeeded or failed (`wasOpen`: a transaction was
    // open when it went out), which may open a new session and send again.
    bool beginSend(const QByteArray& statement, QString* errorText);
    bool endSend(const QByteArray& statement, bool allowRepeat, bool wasOpen, bool sent, QString* errorText,
                 bool builtFromValues = false);
    bool updateLocked(const QByteArray& statement, bool builtFromValues, QString* errorText);
    // The latest statement's warnings: all of them counted, at most `keep`
    // listed (SHOW WARNINGS changes nothing and clears nothing).
    void readWarningsLocked(ServerWarnings* warnings, qsizetype keep);
    bool selectDatabase(const QString& database, QString* errorText);
    // The statements' entries, for the program's text (QString) and the
    // user's (UserSession): `shown` is shown as the statement, and
    // `usersText` tells that the user wrote it (what it leaves on the
    // user's session counts as the user's state).
    QueryResult nativeQuery(const QByteArray& text, const QString& shown, bool usersText);
    QueryResult queryInDatabase(const QString& database, const QByteArray& text, const QString& shown,
                                bool oneStatement, bool usersText, const StatementStop& stop = StatementStop());
    // What ProvenReRun makes is sent with multiple statements switched off
    // (refuseMultiStatements: the server refuses a second one) and on again
    // after it on a session that takes several (allowMultiStatements).
    void allowMultiStatements();
    // The catalog reads of a purity proof, on the open session, straight to
    // the library: nothing of the user's counts them.
    bool lookUpCatalog(const QByteArray& statement, QueryResult* result);
    bool refuseMultiStatements(QString* errorText);
    void describeSession(QueryResult& result) const;
    void publishQuotingMode();
    int nextResult();
    void noteSessionState();
    static void stopUnreadRows(st_mysql_res* set, const KillableStatement& running);
    bool bindParameters(const QString& sql, const QList<QVariant>& params, QByteArray* text, QString* error);
    void publishTransactionState();
    bool transactionOpen() const;
    void noteConnectionError(bool transactionWasOpen, bool commitOut = false);
    UpdateOutcome endTransaction(bool commit);
    void dropUnendedTransaction(bool commit);
    int drainPendingResults(quint64* affectedTotal);
    QueryResult queryLocked(const QByteArray& statement, bool allowRepeat);
    // queryLocked's reading of the answer to a text that was `sent` (or its
    // failure, when it was not): the first result stored, then takeResults.
    void readAnswer(bool sent, QueryResult& result);
    // queryLocked's reading once the text's first result is stored (`set`,
    // null when it has none or storing failed): its rows, the text's other
    // results, the error of one that failed, a loss to tell.
    void takeResults(st_mysql_res* set, QueryResult& result);
    // What queryInDatabase does before the text goes out: false, with the
    // result to return, when it must not.
    bool readyInDatabase(const QString& database, const QByteArray& text, const QString& shown, bool oneStatement,
                         QueryResult* result);
    // Whether a text can go out in `database` now without waiting for
    // anything but its answer: the session is open and answering, its loss
    // is not to be told, and it is in that database already.
    bool readyToSendNow(const QString& database) const;
    UpdateOutcome runScript(const QByteArray& sql, const QString* shown, int* completed, bool usersText = false,
                            const QString& database = QString(), ScriptAnswers* answers = nullptr);
    // What the server told of the statement whose answer was just read.
    StatementAnswer statementAnswer();
    void noteTransactionState();
    // A script's text as it is shown: its first 200 characters, and its
    // size when it is longer.
    static QString shownScript(const QString& sql);
    bool runOwnStatement(const QByteArray& statement);
    static QByteArray streamText(const QByteArray& sql, StreamTimeZone zone);
    template<typename Fetch>
    qint64 streamLocked(const QByteArray& statement, Fetch&& fetch);
    template<typename Run>
    qint64 streamReady(const QString& database, const QString& shownStatement, const StatementStop& stop, Run&& run);
    template<typename Run>
    qint64 streamReadyLocked(const QString& database, Run&& run);
    // The raw stream of `text`, the lock held and the session ready.
    qint64 rawStreamLocked(const QByteArray& text, const RawHeaderCallback& onHeader, const RawRowCallback& onRow,
                           QList<ColumnValueKind>* valueKinds);
    qint64 binaryStreamLocked(const QByteArray& text, const RawHeaderCallback& onHeader, const RawRowCallback& onRow,
                              QList<ColumnValueKind>* valueKinds, unsigned int* failureCode = nullptr);

    void setLastError(const QString& text);
    void show(const QString& sql);
    bool isCancelled() const;
    // Refuses to send when the operation was stopped, or the task whose
    // session this is (the text in `errorText`).
    bool refusedByStop(QString* errorText);

    const Role m_role;
    const StatementsPerText m_statements;
    const std::shared_ptr<SessionEndpoint> m_endpoint;
    const StatementStop m_taskStop;
    StatementShown m_shown;
    // Under the lock: the stop of the operation that runs.
    const StatementStop* m_operationStop = nullptr;

    st_mysql* m_mysql = nullptr;
    SessionLock m_lock; // the session's lock
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_inTransaction{false};
    std::atomic<bool> m_backslashEscapes{true};

    mutable QMutex m_stateMutex; // what other threads read
    QString m_lastError;
    QString m_currentSchema; // written under both locks
    QByteArray m_transactionState; // written under both locks

    // Under the lock: the owner wants the session open (it is opened again
    // after a loss or a failed reconnect); false until open() or
    // openLater(), and after close().
    bool m_wanted = false;
    // Under the lock: the session died without a new one yet.
    bool m_sessionLost = false;
    // Under the lock: a statement went again with multiple statements off
    // (ProvenReRun::sendAgain); they come back when its answer is read.
    bool m_multiStatementsBackAfterAnswer = false;
    // Under the lock: the lost-connection error the latest send met (0 for
    // none), kept when a new session was opened after it.
    unsigned int m_sendLostCode = 0;
    // Under the lock: the error number of the latest send that failed after
    // it went out (0: none, or it never went out).
    unsigned int m_sendErrorCode = 0;
    bool m_schemaTracked = false;
    // Under the lock: the last statement sent met a lost connection after
    // it went out and was not answered, so it may have run.
    bool m_answerLost = false;
    // Under the lock: the statement going out is the user's text, and
    // whether the server's report that it changed the session's state
    // counts (it does not for SET STATEMENT ... FOR, whose settings end
    // with the statement though the server reports them).
    bool m_usersText = false;
    // A session of the user's (UserSession): it keeps the server's default
    // sql_mode whole; every other session opens in the program's
    // (programsqlmode.h).
    bool m_usersMode = false;
    // Under the lock: a read for the user is running (a stream, a proven
    // read), not a statement of the user's: a loss of the user's state it
    // meets is told to the user's next statement, and it never reads again
    // on a new session without that state.
    bool m_inStream = false;
    quint64 m_sessionNumber = 0;

    std::atomic<unsigned long> m_serverId{0};
    // The socket of the open connection, for cutConnection(); cleared
    // before the connection closes.
    QMutex m_socketMutex;
    qintptr m_socket = -1;
};
