#pragma once

#include "serversession.h"
#include "usersql.h"

#include <QFuture>
#include <QMutex>

#include <optional>

// A session that runs text the user wrote (UserSql), and the only kind that
// takes it: the connection's user session, where the query tabs' statements
// run with whatever state the user leaves there (DatabaseBridge::
// userSession), or a session opened for one text, closed with it, so that
// nothing the text leaves reaches anything else (DatabaseBridge::
// openUserTextSession). It is a ServerSession underneath (its threads, its
// lock, its stop and what it tells of a lost session) but does not convert
// to one: a program's statement is never sent here, and the user's text
// never reaches the program's sessions.
//
// A statement of the user's runs once, as written. What runs it again (a
// later page, a count, an export's fields and rows) goes through
// executeProvenReadSync or streamProvenRead, which run it only under the
// server's proof that it reads, and say why they did not (ReadRefusal).
class UserSession : private ServerSession
{
public:
    enum class Kind {
        Shared,  // the connection's user session, opened again after a loss
        OneText, // opened for one text: never opened anew (a lost one ends it)
    };

    // A session for one text obeys `stop` from its login on, as a task's
    // does (see ServerSession); the connection's user session takes a stop
    // per statement instead.
    UserSession(Kind kind, std::shared_ptr<SessionEndpoint> endpoint, const StatementStop& stop = StatementStop());

    using ServerSession::HeaderCallback;
    using ServerSession::RawFieldKind;
    using ServerSession::RawHeaderCallback;
    using ServerSession::RawRowCallback;
    using ServerSession::SessionReopen;
    using ServerSession::StatementShown;

    using ServerSession::close;
    using ServerSession::finishRunningStatement;
    using ServerSession::open;
    using ServerSession::openAhead;
    using ServerSession::openLater;
    using ServerSession::setStatementShown;

    using ServerSession::backslashEscapes;
    using ServerSession::currentDatabase;
    using ServerSession::isInTransaction;
    using ServerSession::isSessionLost;
    using ServerSession::lastError;
    using ServerSession::reopenLostSession;
    using ServerSession::restoreConnectionSync;
    using ServerSession::serverSessionId;

    // Whether the user's statements took table locks (LOCK TABLES) that are
    // not released yet; any thread.
    bool holdsTableLocks() const { return m_tableLocksHeld.load(); }
    // Whether the open session may hold state of the user's that a new one
    // would lack (temporary tables, variables, settings); any thread.
    bool holdsSessionState() const { return m_sessionStateHeld.load(); }
    // A number that changes whenever a statement on the session may have
    // changed what a statement reads there (a SET, a temporary table, a
    // lock, a variable: anything but a read that keeps nothing, whichever
    // tab ran it). A statement that ran in one state is run again only in
    // the same one. Any thread.
    quint64 sessionState() const { return m_stateGeneration.load(); }
    // The name the user knows the one who took the session's table locks or
    // open transaction by (the query tab whose statement took them), for
    // the text of a wait they may cause; empty when not known. Any thread.
    QString holderName() const;
    void setHolderName(const QString& name);

    // The user's text, any number of statements: the first result set, and
    // the error of whichever statement failed (the server runs none after
    // it).
    QueryResult executeNativeQuerySync(const UserSql& sql);
    // The same run in `database` (none selected when empty): the schema is
    // selected and the text sent under one hold of the lock; the result
    // tells how the text left the session (its database, its quoting mode)
    // and whether its answer was lost.
    // With `stop`, the text is never sent once it was stopped, and a stop
    // ends it on the server (StatementStop).
    QueryResult executeNativeQueryInDatabaseSync(const QString& database, const UserSql& sql,
                                                 const StatementStop& stop = StatementStop());
    // The same sent from the calling thread, whose event loop reads the
    // answer as it comes (EventDrivenQuery), with `done` run once the
    // future holds the result; nothing, and nothing sent, when the session
    // cannot take the text so now (another statement holds it, it has to
    // open or to tell a loss first, or to change its database): the caller
    // then runs it the blocking way.
    std::optional<QFuture<QueryResult>> sendNativeQueryInDatabase(const QString& database, const UserSql& sql,
                                                                  const StatementStop& stop,
                                                                  std::function<void()> done);
    // The same for a text that must be one statement (an EXPLAIN of the
    // user's text): the server refuses a text that holds a second statement
    // and runs nothing of it. It is never sent again on a new session.
    QueryResult executeSingleStatementSync(const QString& database, const UserSql& sql,
                                           const StatementStop& stop = StatementStop());
    // A text of statements of which every one must succeed (the routine
    // wizard's code), in `database`: how many of them succeeded (all on
    // success, else those before the one that failed), the reason of a
    // failure in lastError().
    UpdateOutcome executeScriptInDatabaseSync(const QString& database, const UserSql& sql, int* completed);

    // The session's time zone ("SYSTEM", "+02:00", a name), in which its
    // statements show TIMESTAMPs; invalid when it cannot be read. It reads
    // the session's state and changes nothing there.
    QVariant timeZone();

    // A statement of the user's that already ran, run again (a later page, a
    // count, an export's fields): only where the program proves it pure and
    // the server proves it a read (ProvenReRun), in the session state it
    // ran in (`ranInState`: QueryResult::sessionState of its run; 0 when it
    // never ran). Not sent inside an open transaction, where the server
    // cannot prove it, nor for a text of several statements. The result
    // says why it was not run (QueryResult::readRefusal, and the error).
    // With `noRows`, the columns come without rows.
    QueryResult executeProvenReadSync(const QString& database, const UserSql& sql, quint64 ranInState,
                                      bool noRows = false, const StatementStop& stop = StatementStop());
    // The rows of such a statement read again (an export of its result),
    // under the same proofs, always in UTF-8 whatever character set the
    // user's session was given, every row whatever row limit it was given:
    // rows delivered, or -1 with the reason in *errorText and, when it was
    // not run again, in *refusal. The callbacks run under the session's
    // lock, as a stream's do.
    qint64 streamProvenRead(const QString& database, const UserSql& sql, quint64 ranInState,
                            const RawHeaderCallback& onHeader, const RawRowCallback& onRow,
                            QList<ColumnValueKind>* valueKinds, ReadRefusal* refusal, QString* errorText,
                            const StatementStop& stop = StatementStop());
    // The plan of the user's statement (one statement: the server refuses a
    // second). What the optimizer may evaluate of it runs as it is only
    // where the program proves it pure; else the explain runs under the
    // server's proof that it only reads, and inside an open transaction,
    // where there is none, it is refused.
    QueryResult executeExplainSync(const QString& database, const UserSql& sql,
                                   const StatementStop& stop = StatementStop());

private:
    // What the session's loss means to the user (the connection's user
    // session; a session for one text ends with its loss instead). The
    // session counts as holding the user's state from the first statement
    // of the user's that is not a plain read leaving nothing behind
    // (readStatementPurity's SessionState, whatever the server's session
    // tracking says, which the user may switch off). When such a session
    // is lost, the user learns it at the next statement on it, whoever met
    // the loss; a session that ran only plain reads is replaced silently.
    // After a loss inside a transaction, statements are refused until the
    // user's ROLLBACK ends it: a COMMIT is never told as a success.
    enum class LostTransaction {
        None,
        Open,          // lost while open: the server discarded it
        CommitUnknown, // lost while its COMMIT was out
    };

    bool transactionLost() const override;
    bool hasUntoldLoss() const override;
    bool tellLoss(const QString* lostText, QString* errorText) override;
    bool refusedAfterLostTransaction(const QByteArray& statement, QString* errorText) override;
    void noteLoss(bool transactionWasOpen, bool commitOut) override;
    void noteTransactionDropped() override;
    void forgetLoss() override;
    void sessionOpened() override;
    void handleClosed() override;
    void beforeSend(const QByteArray& statement) override;
    void noteUsersStatement(const QByteArray& statement) override;
    void noteTableLocks(const QByteArray& statement) override;
    void noteStateReported() override;
    bool callerHoldsTableLocks() const override { return m_callerTableLocks; }
    quint64 stateGeneration() const override { return m_stateGeneration.load(); }

    bool isShared() const { return role() == Role::User; }
    void noteStateChanged();
    // A loss of a session whose reads were not proven to keep nothing (a
    // view that calls a function): proven on the new one, now open; where
    // one is not, the loss is told.
    void proveLostReads();

    // Under the session's lock: what became of a transaction that was open
    // on a lost session.
    LostTransaction m_lostTransaction = LostTransaction::None;
    // Under the lock: the user ran something since the session was opened
    // that may have left state on it (anything but a plain read, see
    // noteUsersStatement), so a new session would silently lack it; and a
    // session with such state was lost and the user has not been told yet.
    bool m_sessionStateChanged = false;
    bool m_untoldLoss = false;
    // Under the lock: the user's reads since the session was opened whose
    // words could not tell that they keep nothing (a name that may be a
    // view calling a function), each with its database and quoting; proven
    // only when the session is lost (m_lostReadsToProve), from the new one.
    struct UnprovenRead
    {
        QString text;
        QString database;
        bool backslashEscapes = true;
    };
    QList<UnprovenRead> m_unprovenReads;
    bool m_lostReadsToProve = false;
    // Under the lock: whether the server's report that the statement going
    // out changed the session's state counts (it does not for SET STATEMENT
    // ... FOR, whose settings end with the statement though the server
    // reports them, nor for a read for the user).
    bool m_stateReportCounts = false;
    // Under the lock: the user took table locks (LOCK TABLES) that are not
    // released yet.
    bool m_callerTableLocks = false;

    // See sessionState().
    std::atomic<quint64> m_stateGeneration{1};
    std::atomic<bool> m_tableLocksHeld{false}; // m_callerTableLocks, for other threads
    std::atomic<bool> m_sessionStateHeld{false}; // m_sessionStateChanged of the open session
    mutable QMutex m_holderMutex;
    QString m_holderName; // under m_holderMutex
};
