/*
 * Reads a table's secondary indexes from SHOW INDEX, rebuilds each index's definition, and plans
 * ALTER TABLE clauses from the edited rows. planIndexChanges drops indexes whose row is gone or
 * that use a dropped column. It then rebuilds each row on the columns it keeps, after the renames.
 * A changed index is dropped just before its new ADD. A malformed Fields text stops the plan with
 * a problem.
 */
#include "schema/indexchanges.h"

#include "schema/columnlist.h"
#include "sqltext/sqlquoting.h"

#include <QHash>

#include <algorithm>
#include <map>

namespace {

bool methodCounts(const QString& kind)
{
    return kind != QLatin1String("FULLTEXT") && kind != QLatin1String("SPATIAL");
}

QString keyword(const QString& kind)
{
    if (kind == QLatin1String("UNIQUE"))
        return QStringLiteral("UNIQUE INDEX");
    if (kind == QLatin1String("FULLTEXT"))
        return QStringLiteral("FULLTEXT INDEX");
    if (kind == QLatin1String("SPATIAL"))
        return QStringLiteral("SPATIAL INDEX");
    return QStringLiteral("INDEX");
}

// The items of a column list with their prefix and order; false when a
// suffix is anything else.
bool readIndexColumns(const QString& text, QList<IndexColumn>* columns)
{
    // Parsing stops at the first bad suffix, and on that failure the caller discards the list.
    const QList<ColumnListItem> items = parseColumnList(text);
    for (const ColumnListItem& item : items) {
        IndexColumn column;
        column.name = item.name;
        if (!readIndexSuffix(item.suffix, &column.subPart, &column.descending))
            return false;
        columns->append(column);
    }
    return true;
}

} // namespace

QString showIndexStatement(const QString& database, const QString& table)
{
    // Both names are quoted as identifiers.
    return QStringLiteral("SHOW INDEX FROM ") + quotedName(database) + QLatin1Char('.') + quotedName(table);
}

QList<IndexDefinition> parseShowIndex(const QueryResult& result)
{
    int keyName = -1, columnName = -1, nonUnique = -1, indexType = -1, comment = -1, plainComment = -1;
    int subPart = -1, collation = -1;
    // Result columns are found by name, ignoring case, so their order does not matter.
    for (int i = 0; i < result.columns.size(); ++i) {
        const QString name = result.columns.at(i).toUpper();
        if (name == QLatin1String("KEY_NAME"))
            keyName = i;
        else if (name == QLatin1String("COLUMN_NAME"))
            columnName = i;
        else if (name == QLatin1String("NON_UNIQUE"))
            nonUnique = i;
        else if (name == QLatin1String("INDEX_TYPE"))
            indexType = i;
        else if (name == QLatin1String("INDEX_COMMENT"))
            comment = i;
        else if (name == QLatin1String("COMMENT") && plainComment < 0)
            plainComment = i;
        else if (name == QLatin1String("SUB_PART"))
            subPart = i;
        else if (name == QLatin1String("COLLATION"))
            collation = i;
    }
    if (comment < 0)
        comment = plainComment;
    // Without key and column names no index can be built.
    if (keyName < 0 || columnName < 0)
        return {};

    const auto text = [](const QVariantList& row, int index) {
        // An absent column (index −1), a short row or NULL reads as an empty string.
        return index < 0 || index >= row.size() || row.at(index).isNull() ? QString() : row.at(index).toString();
    };
    std::map<QString, IndexDefinition> indexes;   // QString orders by UTF-16 code units
    QHash<QString, QList<IndexColumn>> columns;
    for (const QVariantList& row : result.rows) {
        const QString key = text(row, keyName);
        // The primary key is not an index row here.
        if (key == QLatin1String("PRIMARY"))
            continue;
        if (indexes.find(key) == indexes.end()) {
            IndexDefinition index;
            index.originalName = index.name = key;
            // An absent Non_unique reads as 0, which gives UNIQUE.
            index.kind = text(row, nonUnique).toInt() != 0 ? QStringLiteral("NORMAL") : QStringLiteral("UNIQUE");
            index.method = text(row, indexType);
            // A FULLTEXT or SPATIAL index type overrides the uniqueness kind.
            if (index.method == QLatin1String("FULLTEXT") || index.method == QLatin1String("SPATIAL"))
                index.kind = index.method;
            index.comment = text(row, comment);
            indexes.emplace(key, index);
        }
        IndexColumn column;
        column.name = text(row, columnName);
        column.subPart = text(row, subPart);
        // Collation "D" marks a descending column; anything else reads as ascending.
        column.descending = text(row, collation) == QLatin1String("D");
        columns[key].append(column);
    }
    QList<IndexDefinition> list;
    for (auto& entry : indexes) {
        // Rows of one key arrive in result order, and their columns are joined in that order.
        entry.second.columns = indexColumnListText(columns.value(entry.first));
        list.append(entry.second);
    }
    return list;
}

IndexChanges planIndexChanges(const QList<IndexDefinition>& loaded, const QList<IndexDefinition>& rows,
                              const QSet<QString>& droppedColumns, const QMap<QString, QString>& renames)
{
    IndexChanges changes;
    QSet<QString> present;
    for (const IndexDefinition& row : rows) {
        if (!row.originalName.isEmpty())
            present.insert(row.originalName);
    }
    QSet<QString> dropSet;
    for (const IndexDefinition& index : loaded) {
        if (!present.contains(index.name) || columnListUsesAny(index.columns, droppedColumns))
            dropSet.insert(index.name);
    }
    // A new row was never on the server: it has nothing to drop.
    for (const IndexDefinition& row : rows) {
        if (!row.originalName.isEmpty() && columnListUsesAny(row.columns, droppedColumns))
            dropSet.insert(row.originalName);
    }
    // Sorted, so the drops come out in the same order on every run.
    QStringList dropNames(dropSet.begin(), dropSet.end());
    dropNames.sort();
    for (const QString& name : std::as_const(dropNames))
        changes.dropClauses.append(QStringLiteral("DROP INDEX ") + quotedName(name));

    QHash<QString, const IndexDefinition*> loadedByName;
    for (const IndexDefinition& index : loaded)
        loadedByName.insert(index.name, &index);

    for (const IndexDefinition& row : rows) {
        // The dropped columns leave the index; it is made again on the
        // columns it keeps, and goes only when it keeps none.
        QList<IndexColumn> columns;
        // Dropped columns are removed first and the renames applied after, so the index keeps its
        // surviving columns under their new names.
        const QString kept = columnListWithout(row.columns, droppedColumns);
        if (!readIndexColumns(rewriteColumnList(kept, renames, {}), &columns)) {
            changes.problem = QStringLiteral("The Fields of index \"%1\" can hold only column names, each with an "
                                             "optional prefix length such as (20) and ASC or DESC.")
                                  .arg(row.name);
            return changes;
        }
        // An index left with no columns is not re-added; when it was loaded, its drop is already
        // planned.
        if (columns.isEmpty())
            continue;
        const QString fields = indexColumnListText(columns);

        // A row whose index lost a dropped column is made again as it
        // stands now.
        if (!row.originalName.isEmpty() && !dropSet.contains(row.originalName)) {
            const IndexDefinition* index = loadedByName.value(row.originalName);
            // A row whose loaded name is not among the loaded indexes adds nothing.
            if (!index)
                continue;
            QList<IndexColumn> loadedColumns;
            // The loaded columns get the same renames, so a rename alone does not count as a
            // change.
            readIndexColumns(rewriteColumnList(index->columns, renames, {}), &loadedColumns);
            const bool changed = row.name != index->name || fields != indexColumnListText(loadedColumns)
                || row.kind != index->kind || row.comment != index->comment
                || (methodCounts(row.kind) && row.method != index->method);
            if (!changed)
                continue;
            // The drop goes among the add clauses, just before its ADD, and not into dropClauses.
            changes.addClauses.append(QStringLiteral("DROP INDEX ") + quotedName(row.originalName));
        }
        QString clause = QStringLiteral("ADD %1 %2 (%3)").arg(keyword(row.kind), quotedName(row.name), fields);
        // Only BTREE and HASH are written as USING; any other method leaves the choice to the
        // server.
        if (methodCounts(row.kind) && (row.method == QLatin1String("BTREE") || row.method == QLatin1String("HASH")))
            clause += QStringLiteral(" USING ") + row.method;
        if (!row.comment.isEmpty())
            clause += QStringLiteral(" COMMENT '") + escapeSqlString(row.comment) + QLatin1Char('\'');
        changes.addClauses.append(clause);
    }
    return changes;
}
