#pragma once

#include "core/queryresult.h"
#include "schema/tableextras.h"

#include <QString>

class ServerSession;

// Reads a table's CHECK constraints (the table's own and those of its
// columns), its triggers and its comment from information_schema. Runs the
// session's synchronous calls on the caller's thread (a pool worker holding a
// use of the connection); whatever cannot be read stays empty, and the
// records' error says what it was.
TableExtras loadTableExtras(ServerSession* session, const QString& database, const QString& table);

// The statements the load sends, exposed for the tests of their quoting.
QString checkConstraintsStatement(const QString& database, const QString& table);
QString triggersStatement(const QString& database, const QString& table);
QString tableCommentStatement(const QString& database, const QString& table);

// The records from the three results, read by position in the order the
// statements select them; a failed result gives nothing but the error.
TableExtras parseTableExtras(const QueryResult& checks, const QueryResult& triggers, const QueryResult& comment);
