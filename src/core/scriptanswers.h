#pragma once

#include "queryresult.h"

#include <QByteArray>
#include <QList>

// What the server told of one statement of a script text beside its
// success, read with its answer.
struct StatementAnswer
{
    // A transaction is open on the session after it, as the server's status
    // says (autocommit off alone opens none: the first statement that
    // touches a table does).
    bool transactionOpen = false;
    // The session's transaction as the server tracks it after the statement
    // (session_track_transaction_info = STATE, eight characters such as
    // "I__wW___": 'w' at index 3 once the transaction wrote into a table
    // without transactions); empty while the session does not track it.
    QByteArray transactionState;
    // The warnings the server counted for it, notes included.
    unsigned int warnings = 0;
};

// What the server told of the statements of a script text
// (ServerSession::executeScriptSync), read under the same hold of the
// session as the text.
struct ScriptAnswers
{
    QList<StatementAnswer> statements; // those that succeeded, in order
    // The warnings of the text's last statement, listed, when every
    // statement succeeded and the last had any: the server lists only the
    // latest statement's.
    ServerWarnings lastWarnings;
};
