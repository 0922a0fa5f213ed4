#pragma once

#include "core/queryresult.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class ServerSession;

// One column of a table box in the relations diagram.
struct DiagramColumnInfo
{
    QString name;
    QString type; // full COLUMN_TYPE
    bool isPrimaryKey = false;
    bool isForeignKey = false;
};

// One foreign-key column pair.
struct DiagramRelation
{
    QString fromTable;
    QString fromColumn;
    QString toTable;
    QString toColumn;
};

// The relations diagram's data: loaded on a pool worker, parsed on the
// user-interface thread.
namespace TableDiagramLoad {

constexpr int MaxTables = 60;
constexpr int MaxColumnsPerTable = 50;
constexpr int MaxRelations = 400;

struct QueryResultPair
{
    QueryResult columnsResult;
    QueryResult foreignKeysResult;
};

struct DiagramData
{
    QStringList tables;
    QHash<QString, QList<DiagramColumnInfo>> columns; // an entry for every listed table
    QList<DiagramRelation> relations;
};

// The first 60 names, or the list unchanged when it is no longer.
QStringList limitTableNames(const QStringList& tables);

// The names as string literals (sqlNameLiteral) joined by "," for an IN
// list; empty for no names.
QString quotedNameList(const QStringList& names);

QString columnsQuery(const QString& database, const QString& inList);
QString foreignKeysQuery(const QString& database, const QString& inList);

// Runs both statements on the caller's thread; an empty pair for a null
// session or no tables. Errors stay in the results.
QueryResultPair loadDiagramData(ServerSession* session, const QString& database, const QStringList& tables);

// Columns per listed table (at most 50 each) and relations between listed
// tables (at most 400). Table names match exactly, letter case included.
DiagramData parseDiagramData(const QueryResultPair& results, const QStringList& tables);

} // namespace TableDiagramLoad
