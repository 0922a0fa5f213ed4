#pragma once

#include "core/serveroperation.h"
#include "core/usersql.h"

#include <QFuture>
#include <QString>

#include <utility>

class DatabaseBridge;

// A text the user edited that must reach nothing else (the routine
// wizard's code), run whole on a session opened for it in the program's
// known state and closed when it ends: what the text leaves there (SET
// NAMES, temporary tables, an open transaction, locks) ends with that
// session, and never reaches the program's pages and saves or the user's
// query tabs. Every statement of the text must succeed.
namespace UserTextRun {

struct Outcome
{
    bool ok = false;
    // How many statements of the text succeeded: all on success, else those
    // before the one that failed (0 when none ran).
    int completed = 0;
    // The text went out and the connection was lost before its answer: its
    // outcome is not known.
    bool answerLost = false;
    // The server's number of the error that ended it (0: none, or no
    // session was opened).
    unsigned int errorCode = 0;
    // Why it failed: the server's text after "Query failed: ", or why no
    // session was opened.
    QString error;
};

// Starts the text as a run of `operation` (its Stop ends it on the server,
// its wait is told, its end is one outcome), in `database` (none selected
// when empty); the future holds the outcome ("Not connected" without a
// bridge or with one that is closing).
QFuture<Outcome> start(ServerOperation* operation, DatabaseBridge* bridge, const UserSql& text,
                       const QString& database);

// How a run ended: stopped only where nothing of the text ran (never sent,
// or its first statement ended by the stop); a lost answer is not known.
std::pair<ServerOperation::Outcome, QString> operationOutcome(const Outcome& outcome, const StopSeen& stop);

} // namespace UserTextRun
