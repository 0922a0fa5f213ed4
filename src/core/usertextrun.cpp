#include "core/usertextrun.h"

#include "core/databasebridge.h"
#include "core/taskpool.h"

#include <QtConcurrent>

namespace UserTextRun {

QFuture<Outcome> start(DatabaseBridge* bridge, const UserSql& text, const QString& database)
{
    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    if (!use) {
        Outcome closing;
        closing.error = QStringLiteral("Not connected");
        return QtFuture::makeReadyFuture(closing);
    }
    return QtConcurrent::run(backgroundTaskPool(), [use, text, database] {
        Outcome outcome;
        const std::unique_ptr<UserSession> session = use.bridge()->openUserTextSession(&outcome.error);
        if (!session)
            return outcome;
        const UpdateOutcome ran = session->executeScriptInDatabaseSync(database, text, &outcome.completed);
        outcome.ok = ran.ok;
        outcome.answerLost = ran.answerLost;
        if (!ran.ok)
            outcome.error = QStringLiteral("Query failed: ") + session->lastError();
        return outcome;
    });
}

} // namespace UserTextRun
