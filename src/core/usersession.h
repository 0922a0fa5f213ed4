#pragma once

#include "serversession.h"
#include "usersql.h"

#include <QFuture>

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

    UserSession(Kind kind, std::shared_ptr<SessionEndpoint> endpoint);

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
    using ServerSession::holdsSessionState;
    using ServerSession::holdsTableLocks;
    using ServerSession::isInTransaction;
    using ServerSession::isSessionLost;
    using ServerSession::lastError;
    using ServerSession::reopenLostSession;
    using ServerSession::restoreConnectionSync;
    using ServerSession::serverSessionId;
    using ServerSession::sessionState;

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
};
