/*
 * Builds and runs the two information_schema queries behind the relations diagram, then turns
 * their rows into per-table column lists and foreign-key relations. limitTableNames caps the
 * tables first. quotedNameList turns them into one IN list that both queries share.
 * loadDiagramData runs the column query and then the foreign-key query synchronously.
 * parseDiagramData reads the foreign keys before the columns, so that each column can be flagged
 * as a foreign key while it is added.
 */
#include "tablediagramload.h"

#include "core/serversession.h"
#include "sqltext/sqlquoting.h"

#include <QSet>

namespace TableDiagramLoad {

QStringList limitTableNames(const QStringList& tables)
{
    // mid(0, MaxTables) keeps the first 60 names in their given order; a list of 60 or fewer comes
    // back as it is.
    return tables.size() > MaxTables ? tables.mid(0, MaxTables) : tables;
}

QString quotedNameList(const QStringList& names)
{
    QString list;
    for (const QString& name : names) {
        // The comma goes before every name but the first, so three names give three literals and
        // two commas.
        if (!list.isEmpty())
            list += QLatin1Char(',');
        list += sqlNameLiteral(name);
    }
    return list;
}

QString columnsQuery(const QString& database, const QString& inList)
{
    return QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, COLUMN_KEY FROM INFORMATION_SCHEMA.COLUMNS "
                          "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME IN (%2) ORDER BY TABLE_NAME, ORDINAL_POSITION")
        .arg(sqlNameLiteral(database), inList);
}

QString foreignKeysQuery(const QString& database, const QString& inList)
{
    // REFERENCED_TABLE_NAME IS NOT NULL leaves out the primary and unique key rows of
    // KEY_COLUMN_USAGE, and the schema test drops keys that point into another database.
    return QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, REFERENCED_TABLE_NAME, REFERENCED_COLUMN_NAME "
                          "FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = %1 AND TABLE_NAME IN (%2) "
                          "AND REFERENCED_TABLE_NAME IS NOT NULL AND REFERENCED_TABLE_SCHEMA = TABLE_SCHEMA "
                          "ORDER BY TABLE_NAME, ORDINAL_POSITION")
        .arg(sqlNameLiteral(database), inList);
}

QueryResultPair loadDiagramData(ServerSession* session, const QString& database, const QStringList& tables)
{
    QueryResultPair pair;
    if (!session || tables.isEmpty())
        return pair;
    const QString inList = quotedNameList(tables);
    if (inList.isEmpty())
        return pair;
    // The second query runs even when the first one failed; each result keeps its own error.
    pair.columnsResult = session->executeNativeQuerySync(columnsQuery(database, inList));
    pair.foreignKeysResult = session->executeNativeQuerySync(foreignKeysQuery(database, inList));
    return pair;
}

DiagramData parseDiagramData(const QueryResultPair& results, const QStringList& tables)
{
    DiagramData data;
    data.tables = tables;
    const QSet<QString> listed(tables.cbegin(), tables.cend());
    const QLatin1Char dot('.');

    // Every foreign-key column is recorded, even past the relation cap or toward an unlisted
    // table, so the column flags below stay complete.
    QSet<QString> foreignKeyColumns;
    for (const QVariantList& row : results.foreignKeysResult.rows) {
        if (row.size() < 4)
            continue;
        const QString fromTable = row.at(0).toString();
        const QString fromColumn = row.at(1).toString();
        foreignKeyColumns.insert(fromTable + dot + fromColumn);
        // Once 400 relations are held, later rows only feed foreignKeyColumns.
        if (data.relations.size() >= MaxRelations || !listed.contains(fromTable))
            continue;
        const QString toTable = row.at(2).toString();
        const QString toColumn = row.at(3).toString();
        if (toTable.isEmpty() || fromColumn.isEmpty() || toColumn.isEmpty() || !listed.contains(toTable))
            continue;
        data.relations.append(DiagramRelation{fromTable, fromColumn, toTable, toColumn});
    }

    for (const QVariantList& row : results.columnsResult.rows) {
        if (row.size() < 4)
            continue;
        const QString table = row.at(0).toString();
        if (!listed.contains(table))
            continue;
        // operator[] creates the table's entry on its first column row; columns past the 50th are
        // dropped, and the rest stay in ORDINAL_POSITION order.
        QList<DiagramColumnInfo>& list = data.columns[table];
        if (list.size() >= MaxColumnsPerTable)
            continue;
        const QString name = row.at(1).toString();
        // Only a COLUMN_KEY of "PRI" marks a primary key column; "UNI" and "MUL" count as neither.
        list.append(DiagramColumnInfo{name, row.at(2).toString(), row.at(3).toString() == QLatin1String("PRI"),
                                      foreignKeyColumns.contains(table + dot + name)});
    }

    // A listed table that got no column row, for instance after a failed query, still gets an
    // empty entry.
    for (const QString& table : tables) {
        if (!data.columns.contains(table))
            data.columns.insert(table, {});
    }
    return data;
}

} // namespace TableDiagramLoad
