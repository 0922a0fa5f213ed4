#pragma once

#include "core/writeunit.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

class DatabaseBridge;

// Statements that commit by themselves (CREATE, DROP, RENAME, ALTER) sent on
// a shared connection by a command of the GUI thread: one write unit in
// Single mode, so that nothing is sent while another user of the connection
// has a transaction open (the statement would commit it). Returns at once;
// the command goes on when the future has finished (see whenFinished),
// never blocking the window on the session. With `database`, that database
// is selected first. Without a connection the future is ready with "Not
// connected".
QFuture<WriteUnitResult> startSchemaStatements(DatabaseBridge* bridge, const QList<WriteStatement>& statements,
                                               const QString& database = QString());
// One statement.
QFuture<WriteUnitResult> startSchemaStatement(DatabaseBridge* bridge, const QString& statement,
                                              const QString& database = QString());

// What a failed unit tells the user: "Query failed: " and the library's
// text for a statement that failed with an error of the server or the
// library (a database that is gone, say); the unit's own text otherwise (a
// refusal while a transaction is open, a lost answer); "Not connected" when
// there is no other.
QString writeUnitErrorText(const WriteUnitResult& result);

// The text of a box about writes the server made with warnings: `lead`
// (such as "The table was changed"), how many warnings there were and the
// first of their texts.
QString writeWarningsText(const QString& lead, quint64 count, const QStringList& warnings);
