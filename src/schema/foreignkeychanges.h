#pragma once

#include "core/queryresult.h"
#include "schema/foreignkeydefinition.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// The foreign keys of a designed table: their load and their clauses.

// The information_schema look-up of the table's foreign keys, one row per
// column, in constraint-name and ordinal order.
QString foreignKeysStatement(const QString& database, const QString& table);

// The constraints of that result (read by position) in constraint-name order
// (UTF-16 code units); columns joined as joinColumnNames() writes them.
QList<ForeignKeyDefinition> parseForeignKeys(const QueryResult& result);

// The actions a foreign key can take, as the combo offers them.
QStringList foreignKeyActions();

// "CONSTRAINT `n` FOREIGN KEY (`a`) REFERENCES `s`.`t` (`x`) ON DELETE .. ON UPDATE ..",
// every name escaped.
QString foreignKeyDefinitionSql(const ForeignKeyDefinition& key);

// What the foreign-key rows change, against the constraints as loaded. The
// rows carry their Fields and Ref Fields texts in `columns` and `refColumns`
// and their loaded name in `originalName` (empty for a new row).
//
// A constraint is dropped when its row is gone or it names a dropped column.
// A row changes when its name, its columns (name by name, the save's renames
// applied to both sides, as the server renames inside constraints itself),
// its referenced schema, table or columns, or a rule differ. The server
// cannot drop and add a constraint of one name in one statement: such a
// constraint is dropped by a statement of its own before the main one
// (`separateDrops`), and `restoreClauses` add it back as it was should the
// main statement fail.
struct ForeignKeyChanges
{
    QStringList dropClauses;
    QStringList addClauses;
    QStringList separateDrops;    // constraint names
    QStringList restoreClauses;   // "ADD CONSTRAINT ..." as loaded
    QString problem;
};

ForeignKeyChanges planForeignKeyChanges(const QList<ForeignKeyDefinition>& loaded,
                                        const QList<ForeignKeyDefinition>& rows, const QSet<QString>& droppedColumns,
                                        const QMap<QString, QString>& renames);
