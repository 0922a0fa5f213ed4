#pragma once

#include "core/queryresult.h"
#include "core/usersql.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>

class DatabaseBridge;

// One statement of the query tab, run in a database on the user's session
// (DatabaseBridge::userSession) with its bridge held while it runs, and a
// stop that ends it on the server. It goes out from the calling thread,
// whose event loop reads the answer, when the session can take it at once
// (UserSession::sendNativeQueryInDatabase); else on the background pool.
//
// The stop (StatementStop) returns at once. A statement not yet sent is then
// never sent, also one that waits for another tab's statement on the shared
// session; a running one is ended on the server, aimed only at this
// statement: its result then carries the server's "interrupted" error.
class StoppableQuery
{
public:
    // How the text is sent: as any number of statements; as the EXPLAIN of
    // one (UserSession::executeExplainSync: the server refuses a text that
    // holds more); or as a statement of the user's that already ran, run
    // again only where the program proves it pure and the server a read
    // (UserSession::executeProvenReadSync: a count, a later page).
    enum class Statements {
        Any,
        Explain,
        ProvenRead,
    };

    // Starts at once; without a bridge, or with one that is closing, the
    // future holds the error "Not connected". A proven read runs only in
    // the session state `ranInState` its statement ran in. `turn` is told
    // (on any thread) when the statement waits for its turn behind another
    // statement on the session (true), and when it then goes out (false).
    StoppableQuery(DatabaseBridge* bridge, const QString& database, const UserSql& sql,
                   Statements statements = Statements::Any, quint64 ranInState = 0,
                   std::function<void(bool waiting)> turn = {});

    QFuture<QueryResult> future() const { return m_future; }
    // Any number of times; only the first one acts. `unreached` is told
    // (on any thread) what the stop could not do at once, with why
    // (StatementStop::unreachedText).
    void stop(std::function<void(const QString&)> unreached = {});
    bool stopRequested() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    QFuture<QueryResult> m_future;
};
