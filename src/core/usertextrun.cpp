/*
 * Runs a user's text whole on a session opened for it, as one run of a ServerOperation, and turns
 * the run's result into the operation's outcome. start gives runUserText three things: a body that
 * runs the script and copies its counts and error, a result for a session that never opened, and
 * one for a closing bridge. operationOutcome then sorts that Outcome using what the stop saw.
 */
#include "core/usertextrun.h"

#include "core/databasebridge.h"
#include "core/usersession.h"

namespace UserTextRun {

QFuture<Outcome> start(ServerOperation* operation, DatabaseBridge* bridge, const UserSql& text,
                       const QString& database)
{
    // The outcome handed back when the bridge is closing.
    Outcome closing;
    closing.error = QStringLiteral("Not connected");
    return operation->runUserText(
        bridge,
        [text, database](UserSession* session, const StatementStop&) {
            Outcome outcome;
            const UpdateOutcome ran = session->executeScriptInDatabaseSync(database, text, &outcome.completed);
            outcome.ok = ran.ok;
            outcome.answerLost = ran.answerLost;
            outcome.errorCode = ran.errorCode;
            if (!ran.ok)
                outcome.error = QStringLiteral("Query failed: ") + session->lastError();
            return outcome;
        },
        [](const QString& error) {
            Outcome unopened;
            unopened.error = error;
            return unopened;
        },
        closing);
}

std::pair<ServerOperation::Outcome, QString> operationOutcome(const Outcome& outcome, const StopSeen& stop)
{
    if (outcome.ok)
        return {ServerOperation::Outcome::Done, QString()};
    // Checked before the stop: a lost answer may have applied statements, so it is Unknown even
    // after a stop.
    if (outcome.answerLost)
        return {ServerOperation::Outcome::Unknown, outcome.error};
    // No session opened once stopped, a text its session refused to send,
    // or the first statement killed: nothing of it ran.
    const bool nothingRan = outcome.completed == 0
                            && (outcome.errorCode == ServerOperation::queryInterruptedError || stop.refusedSend
                                || outcome.error == StatementStop::stoppedText());
    // With completed at 2 and a stop, this is Failed, not Stopped, because two statements stayed
    // on the server.
    if (stop.stopped && nothingRan)
        return {ServerOperation::Outcome::Stopped, StatementStop::stoppedText()};
    return {ServerOperation::Outcome::Failed, outcome.error};
}

} // namespace UserTextRun
