#pragma once

#include "core/queryresult.h"
#include "schema/indexdefinition.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// The secondary indexes of a designed table: their load and their clauses.

// "SHOW INDEX FROM `db`.`table`", names escaped.
QString showIndexStatement(const QString& database, const QString& table);

// The indexes of a SHOW INDEX result in key-name order (UTF-16 code units),
// the primary key left out. Columns come in the index rows' form, prefix
// lengths and descending order included: "`t`(20) DESC, `d`". A result
// without the key-name or column-name column gives no index.
QList<IndexDefinition> parseShowIndex(const QueryResult& result);

// What the index rows change, against the indexes as loaded. The rows carry
// their Fields text in `columns` and their loaded name in `originalName`
// (empty for a new row).
//
// An index is dropped when its row is gone; it is dropped and added again
// when its row changed (name, columns, kind, comment, or the method of a
// NORMAL or UNIQUE index) or when it names a dropped column: then it is made
// on the columns it keeps (a unique key stays unique on them), and goes only
// when it keeps none. Columns compare item
// by item, the renames of the same save applied to both sides (the server
// renames inside indexes itself), so a rename leaves an index alone.
struct IndexChanges
{
    QStringList dropClauses;
    QStringList addClauses;   // a changed index's "DROP INDEX" comes right before its "ADD"
    QString problem;          // a Fields text that cannot go into SQL
};

IndexChanges planIndexChanges(const QList<IndexDefinition>& loaded, const QList<IndexDefinition>& rows,
                              const QSet<QString>& droppedColumns, const QMap<QString, QString>& renames);
