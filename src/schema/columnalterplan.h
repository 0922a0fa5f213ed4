#pragma once

#include "schema/columndefinition.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// The column part of the designer's ALTER TABLE, from the columns as loaded
// and the grid rows at save time (both in their own order).
//
// Only what the user changed is written: a dropped column, a new row, a row
// whose definition differs from its loaded column, and a row whose place
// changed. A place counts as changed only where it must: the loaded rows
// that keep their relative order (the longest such run) stay where the
// server has them, and every other row is placed after the row above it.
// A written row carries what the grid does not show (COMPRESSED, the
// reference system of a geometry column, character set and collation, ON
// UPDATE, the generation, INVISIBLE, WITHOUT SYSTEM VERSIONING, its CHECK)
// as loaded; an unchanged default is written in the server's own notation.
// The columns of a system-versioning period cannot be restated: a design
// that would change or move one is refused.
//
// What the user typed never goes into SQL as typed: a written row's type
// must be one of the server's types (serverColumnTypes; or its column's
// type as loaded) and is written as the server names it; its length must be
// a whole number, precision and scale, or the quoted members of an ENUM or
// SET (isColumnLengthText). Anything else refuses the design (`problem`).
// Decimals are the scale of a type that takes one and go into its
// parentheses after the length. A generated column whose kind (Virtual or
// stored) changed is dropped and added again in its place, as the server
// changes the kind no other way.
//
// The primary key is restated only when the flagged rows differ from the
// loaded key: the loaded key's columns keep their order and prefix lengths,
// new ones follow in grid order. No flagged row at all leaves the key alone,
// unless a dropped column was part of it.
struct ColumnAlterPlan
{
    bool dropPrimaryKeyFirst = false;   // "DROP PRIMARY KEY" opens the drop clauses
    QStringList dropColumnClauses;      // "DROP COLUMN `a`"
    QStringList columnClauses;          // "ADD COLUMN ..." and "CHANGE COLUMN ...", grid order
    QStringList keyClauses;             // "DROP PRIMARY KEY", "ADD PRIMARY KEY (...)"
    QSet<QString> droppedColumns;       // loaded names no row carries any more
    QMap<QString, QString> renames;     // loaded name -> new name
    QString problem;                    // a value that cannot go into SQL; nothing may be sent
};

// "ALTER TABLE `db`.`table` " with both names escaped (note the blank).
QString alterTableHeader(const QString& database, const QString& table);

ColumnAlterPlan planColumnChanges(const QList<ColumnDefinition>& loaded, const QList<ColumnDefinition>& rows);

// The definition of one row after its name, as ADD or CHANGE COLUMN writes
// it: "`name` type(length) UNSIGNED ... COMMENT '...'". `loaded` is the row's
// column as loaded, null for a new row. Column names inside the loaded
// expressions (generation, default, CHECK) follow `renames`, as the server
// itself renames them there.
QString columnDefinitionSql(const ColumnDefinition& row, const ColumnDefinition* loaded,
                            const QMap<QString, QString>& renames = {});

// An SQL expression with every backticked column name that `renames` maps
// replaced by its new name, all at once (so two swapped names stay swapped);
// quoted strings are left as they are.
QString renameColumnReferences(const QString& expression, const QMap<QString, QString>& renames);

// True when a row differs from its loaded column in anything the grid shows
// and the statement writes.
bool columnDefinitionChanged(const ColumnDefinition& row, const ColumnDefinition& loaded);

// True when the row of a generated column asks for the other kind (Virtual
// or stored) than it was loaded with; false for a new or ordinary column.
bool generationKindChanged(const ColumnDefinition& row, const ColumnDefinition* loaded);
