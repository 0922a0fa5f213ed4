#pragma once

#include "core/statementstop.h"
#include "core/writeunit.h"

#include <QFuture>
#include <QString>

#include <functional>

class DatabaseBridge;
class ServerSession;
class QWidget;

// Empties a whole table after asking "Truncate Table": the one way the data
// tab and the table menus truncate. TRUNCATE TABLE runs alone, as it commits
// by itself, apart from any transaction a query tab has open; when it would
// wait for a lock another session holds (the query tab's LOCK TABLES or
// open transaction), it waits on a session of its own, says what for and
// can be stopped (ServerOperation). The window goes on while it waits; what
// follows runs once it has ended. A failure, a missing connection included,
// is shown in an "Error" box parented to `parent`.
namespace TableTruncation {

// The question; true for Yes while `parent` still exists.
bool confirm(QWidget* parent, const QString& table);
// The statement.
QString statement(const QString& database, const QString& table);
// Sends it on `session` (on a worker), waited for; with `refuseWait`, it
// waits for no other session's lock (ServerOperation).
WriteUnitResult send(ServerSession* session, const QString& database, const QString& table,
                     const StatementStop& stop = StatementStop(), bool refuseWait = false);
// True when the table was emptied; otherwise the "Error" box, or after a
// lost answer the box that says it may have been emptied, and `readAgain`
// (see reportSchemaOutcome); the box's text after `lead`.
bool report(QWidget* parent, const WriteUnitResult& result, const QString& table,
            const std::function<void()>& readAgain, const QString& lead = QString());

// All three, returning at once, with a box beside it while it waits for a
// lock (LockWaitBox): `emptied` runs once the table was emptied,
// `readAgain` when the answer was lost; nothing runs when the answer was
// No, the statement failed (its box), was stopped (its box) or `parent`
// went away meanwhile.
void run(QWidget* parent, DatabaseBridge* bridge, const QString& database, const QString& table,
         std::function<void()> emptied, std::function<void()> readAgain);

} // namespace TableTruncation
