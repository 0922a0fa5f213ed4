/*
 * Builds the SQL text an export runs: the user's query prepared for reading or counting, and a
 * table's column listing, rows and row count, with names quoted for the server.
 */
#include "transfer/exportstatements.h"

#include "sql/floattext.h"
#include "sqltext/sqlquoting.h"

UserSql exportQueryStatement(const UserSql& query)
{
    QStringView text = query.text().trimmed();
    // Only one trailing semicolon is chopped, so "SELECT 1;;" keeps its first one.
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return UserSql::around(u"", UserSql(text.toString()), u"\n");
}

UserSql exportQueryCountStatement(const UserSql& query)
{
    return UserSql::around(u"SELECT COUNT(*) FROM (", exportQueryStatement(query), u") AS TBL_COUNT");
}

QString tableFieldsStatement(const QString& database, const QString& table)
{
    return QStringLiteral("SHOW COLUMNS FROM ") + qualifiedName(database, table);
}

QString exportRowsStatement(const QStringList& columns, const QString& database, const QString& table,
                            const QList<bool>& floatColumns)
{
    QString list;
    // The list is built name by name only when some column is marked; a column past the end of
    // floatColumns counts as unmarked, because value() returns false there.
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

QString exportCountStatement(const QString& database, const QString& table)
{
    return QStringLiteral("SELECT COUNT(*) FROM ") + qualifiedName(database, table);
}
