/*
 * Both listings hand a fixed statement to the bridge's native query and return its future; names()
 * reads the results.
 */
#include "mainwindow/namelisting.h"

#include "core/databasebridge.h"
#include "sqltext/sqlquoting.h"

namespace NameListing {

QFuture<QueryResult> databases(DatabaseBridge* bridge)
{
    return bridge->executeNativeQuery(QStringLiteral("SHOW DATABASES"));
}

QFuture<QueryResult> tables(DatabaseBridge* bridge, const QString& database)
{
    return bridge->executeNativeQuery(QStringLiteral("SHOW TABLES FROM ") + quotedName(database));
}

QStringList names(const QueryResult& result)
{
    QStringList names;
    names.reserve(result.rows.size());
    for (const QVariantList& row : result.rows)
        names.append(row.isEmpty() || row.first().isNull() ? QString(QLatin1String("")) : row.first().toString());
    return names;
}

} // namespace NameListing
