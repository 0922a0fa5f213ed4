#pragma once

#include <QString>

class DatabaseBridge;

namespace PelvorTest {

enum class ScriptRows {
    Streamed, // through the value stream, as the dumps read them
    Buffered, // from one buffered result
};

// A table written as the program's dumps write it, through the routines
// they share: the session header, DROP TABLE and the CREATE TABLE text when
// asked, the rows read as UTC with their columns named (invisible ones
// included) in batched INSERT statements, the footer. Returns the script;
// `error` receives what failed.
QString writeTableScript(DatabaseBridge& bridge, const QString& database, const QString& table, bool withCreate,
                         QString* error, ScriptRows rows = ScriptRows::Streamed);

// Cuts a script into statements and runs each executable one through the
// bridge on a session of its own, as the SQL-file tools do, going on after
// a failure; the
// statements that would leave the chosen database are skipped. Returns the
// failures with their statements, one a line, or an empty text; `run`
// receives the number of statements sent.
QString runScript(DatabaseBridge& bridge, const QString& script, int* run = nullptr);

} // namespace PelvorTest
