/*
 * Builds one page's SELECT: extra expressions after *, an optional backtick-quoted sort, then
 * LIMIT and OFFSET.
 */
#include "sql/tablepagequery.h"

#include "sqltext/sqlquoting.h"

QString TablePageQuery::statement(const QStringList& exactValues) const
{
    QString sql = QStringLiteral("SELECT *");
    for (const QString& expression : exactValues)
        sql += QStringLiteral(", ") + expression;
    sql += QStringLiteral(" FROM ") + qualifiedName(database, table);
    if (sortEnabled && !sortColumn.isEmpty()) {
        sql += QStringLiteral(" ORDER BY `%1` %2")
                   .arg(escapeIdentifier(sortColumn), sortOrder != 0 ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    }
    // Page 3 of 1000 rows gives OFFSET 2000; the product is taken in 64 bits.
    sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(pageSize).arg(qint64(page - 1) * pageSize);
    return sql;
}
