#pragma once

#include "core/serveroperation.h"
#include "core/statementstop.h"
#include "core/writeunit.h"
#include "schema/altertablescript.h"

#include <QStringList>

class ServerSession;

// What became of one save of the table designer.
struct AlterTableRunResult
{
    // The unit of the preparation statements and the main statement.
    WriteUnitResult unit;
    // Preparation statements the server made for sure (those before the
    // one that failed; all of them when the main statement was reached).
    int prepared = 0;
    // The recovery statements of the prepared ones that failed, each with
    // the reason; empty when all were put back or none was needed.
    QStringList recoveryFailures;
    // Their indexes (into the preparation).
    QList<int> unrecovered;
};

// Runs a save's statements on `session` (the program's) on the calling
// thread (a pool worker holding a use of the connection), each on its own,
// as they commit by themselves: the preparation, then the main statement.
// When the server refused one, what the preparation removed is put back by
// the recovery statements. After a lost answer nothing more is sent: the
// caller reads the table again.
// With `refuseWait`, the first statement waits for no lock another session
// holds (ServerOperation).
AlterTableRunResult runAlterTableScript(ServerSession* session, const AlterTableScript& script,
                                        const StatementStop& stop = StatementStop(), bool refuseWait = false);

// How a save ended (ServerOperation).
std::pair<ServerOperation::Outcome, QString> operationOutcome(const AlterTableRunResult& run, const StopSeen& stop);
bool lockWaitRefused(const AlterTableRunResult& run);
