#include "transfer/exportstatements.h"

#include "sql/floattext.h"
#include "sqltext/sqlquoting.h"

QString prepareExportQuery(const QString& query)
{
    QString text = query.trimmed();
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return text + QLatin1Char('\n');
}

QString queryFieldsStatement(const QString& query)
{
    return QStringLiteral("SET STATEMENT sql_select_limit = 0, tx_read_only = 1 FOR ") + prepareExportQuery(query);
}

QString tableFieldsStatement(const QString& database, const QString& table)
{
    return QStringLiteral("SHOW COLUMNS FROM ") + qualifiedName(database, table);
}

QString exportRowsStatement(const QStringList& columns, const QString& database, const QString& table,
                            const QString& query, const QList<bool>& floatColumns)
{
    if (!query.isEmpty())
        return prepareExportQuery(query);
    QString list;
    if (floatColumns.contains(true)) {
        QStringList selected;
        for (qsizetype i = 0; i < columns.size(); ++i)
            selected << (floatColumns.value(i) ? FloatText::selectExpression(columns.at(i), true) : quotedName(columns.at(i)));
        list = selected.join(QLatin1String(", "));
    } else {
        list = quotedColumnList(columns);
    }
    return QStringLiteral("SELECT %1 FROM `%2`.`%3`").arg(list, escapeIdentifier(database), escapeIdentifier(table));
}

QString exportCountStatement(const QString& database, const QString& table, const QString& query)
{
    if (!query.isEmpty())
        return QStringLiteral("SELECT COUNT(*) FROM (%1) AS TBL_COUNT").arg(prepareExportQuery(query));
    return QStringLiteral("SELECT COUNT(*) FROM ") + qualifiedName(database, table);
}
