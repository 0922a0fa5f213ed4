#pragma once

#include "core/queryresult.h"
#include "schema/columndefinition.h"

#include <QList>
#include <QString>

class ServerSession;

// The columns of one table for the designer, in table order: what the column
// grid shows (from SHOW FULL COLUMNS) and what it does not but a save must
// keep (from information_schema: the default in the server's notation, the
// character set and collation, ON UPDATE, the generation, INVISIBLE,
// WITHOUT SYSTEM VERSIONING, the column's own CHECK, the reference system of
// a geometry column and the place in the primary key; COMPRESSED from the
// type).
//
// Runs the session's synchronous calls on the caller's thread (a pool worker
// holding a use of the connection). A table that cannot be read (dropped, no
// privilege, no connection) gives an empty list, and the reason in `error`.
// When only the details cannot be read, the columns come without them and
// `error` says which could not be read: a save must not restate them so.
QList<ColumnDefinition> loadColumnStructure(ServerSession* session, const QString& database, const QString& table,
                                            QString* error = nullptr);

// GEOMETRY and its kinds (POINT, POLYGON, ...).
bool isSpatialType(const QString& baseType);

// The statements the load sends, exposed for the tests of their quoting.
QString showColumnsStatement(const QString& database, const QString& table);

// Builds the records from the results: SHOW FULL COLUMNS (read by field
// name), the column details, the column checks and the geometry columns'
// reference systems (read by position, in the order the load selects them).
QList<ColumnDefinition> parseColumnStructure(const QueryResult& shownColumns, const QueryResult& details,
                                             const QueryResult& checks, const QueryResult& spatial = QueryResult());
