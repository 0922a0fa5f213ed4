/*
 * Sends one table-designer save as a single-mode write unit: the preparation statements first,
 * then the main statement. When the server refused one of them, it runs the recovery statements of
 * the preparation statements that completed. operationOutcome and lockWaitRefused read only the
 * unit's result, through their overloads for a WriteUnitResult.
 */
#include "schema/altertablerun.h"

#include "core/serversession.h"
#include "core/schemastatement.h"

#include <algorithm>

AlterTableRunResult runAlterTableScript(ServerSession* session, const AlterTableScript& script,
                                        const StatementStop& stop, bool refuseWait)
{
    AlterTableRunResult run;
    if (!session) {
        run.unit.error = QStringLiteral("Not connected");
        return run;
    }
    QList<WriteStatement> statements;
    for (const QString& statement : script.preparation)
        statements.append({statement, {}, -1});
    statements.append({script.statement, {}, -1});
    if (refuseWait)
        statements = ServerOperation::refusingWait(statements, WriteUnitMode::Single);
    run.unit = session->runWriteUnitSync(statements, WriteUnitMode::Single, QString(), {}, stop);
    // A failed index of 2 means statements 0 and 1 ran, so prepared is 2. The clamp keeps the
    // count within 0 to the preparation's size, so a failure on the main statement counts every
    // preparation statement as made.
    run.prepared = run.unit.ok() ? int(script.preparation.size())
                                 : std::clamp(run.unit.failedIndex, 0, int(script.preparation.size()));
    if (run.unit.ok() || run.unit.status == WriteUnitResult::Status::OutcomeUnknown)
        return run;

    // Each preparation statement has its recovery statement at the same
    // place: whatever was dropped before the failure goes back as it was,
    // also after a stop.
    for (int i = 0; i < run.prepared && i < script.recovery.size(); ++i) {
        const WriteUnitResult recovery =
            session->runWriteUnitSync({{script.recovery.at(i), {}, -1}}, WriteUnitMode::Single);
        if (!recovery.ok()) {
            run.recoveryFailures.append(writeUnitErrorText(recovery));
            run.unrecovered.append(i);
        }
    }
    return run;
}

std::pair<ServerOperation::Outcome, QString> operationOutcome(const AlterTableRunResult& run, const StopSeen& stop)
{
    return operationOutcome(run.unit, stop);
}

bool lockWaitRefused(const AlterTableRunResult& run)
{
    return lockWaitRefused(run.unit);
}
