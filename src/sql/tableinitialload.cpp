#include "tableinitialload.h"

#include "core/databasebridge.h"
#include "sql/sqlquoting.h"

TableInitialLoadBundle loadTableInitial(DatabaseBridge* bridge, const TableInitialLoadRequest& request)
{
    TableInitialLoadBundle bundle;
    if (!bridge)
        return bundle;

    const QString qd = escapeSqlStringLiteralName(request.database);
    const QString qt = escapeSqlStringLiteralName(request.table);
    const QString target =
        QStringLiteral("`%1`.`%2`").arg(escapeIdentifier(request.database), escapeIdentifier(request.table));

    const QueryResult columns = bridge->executeNativeQuerySync(
        QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE, COLUMN_TYPE FROM INFORMATION_SCHEMA.COLUMNS "
                       "WHERE TABLE_SCHEMA = '%1' AND TABLE_NAME = '%2' ORDER BY ORDINAL_POSITION")
            .arg(qd, qt));
    for (const QVariantList& row : columns.rows) {
        if (row.size() < 2)
            continue;
        bundle.columnNames.append(row.at(0).toString());
        bundle.columnTypes.append(row.size() >= 3 ? row.at(2).toString() : row.at(1).toString());
    }

    if (bundle.columnNames.isEmpty()) {
        const QueryResult shown = bridge->executeNativeQuerySync(QStringLiteral("SHOW COLUMNS FROM ") + target);
        for (const QVariantList& row : shown.rows) {
            if (row.isEmpty())
                continue;
            bundle.columnNames.append(row.at(0).toString());
            bundle.columnTypes.append(row.size() >= 2 ? row.at(1).toString() : QString());
        }
    }

    const QueryResult extras = bridge->executeNativeQuerySync(
        QStringLiteral("SELECT COLUMN_NAME, EXTRA FROM INFORMATION_SCHEMA.COLUMNS "
                       "WHERE TABLE_SCHEMA = '%1' AND TABLE_NAME = '%2'")
            .arg(qd, qt));
    for (const QVariantList& row : extras.rows) {
        if (row.size() >= 2 && row.at(1).toString().contains(QLatin1String("auto_increment"), Qt::CaseInsensitive))
            bundle.autoIncrementColumns.append(row.at(0).toString());
    }

    const QueryResult key = bridge->executeNativeQuerySync(
        QStringLiteral("SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE "
                       "WHERE TABLE_SCHEMA = '%1' AND TABLE_NAME = '%2' AND CONSTRAINT_NAME = 'PRIMARY' "
                       "ORDER BY ORDINAL_POSITION")
            .arg(qd, qt));
    for (const QVariantList& row : key.rows) {
        if (!row.isEmpty())
            bundle.primaryKeyColumns.append(row.at(0).toString());
    }

    if (request.countRows) {
        const QVariant count = bridge->executeScalar(QStringLiteral("SELECT COUNT(*) FROM ") + target);
        if (count.isValid()) {
            bool ok = false;
            const qint64 value = count.toLongLong(&ok);
            bundle.totalRowCount = ok ? value : 0;
        }
    } else {
        bundle.totalRowCount = -1;
    }

    QString page = QStringLiteral("SELECT * FROM ") + target;
    if (request.sortEnabled && !request.sortColumn.isEmpty()) {
        page += QStringLiteral(" ORDER BY `%1` %2")
                    .arg(escapeIdentifier(request.sortColumn),
                         request.sortOrder != 0 ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    }
    page += QStringLiteral(" LIMIT %1 OFFSET 0").arg(request.pageSize);
    QueryResult firstPage = bridge->executeNativeQuerySync(page);
    bundle.error = firstPage.error;
    bundle.rows = std::move(firstPage.rows);
    if (bundle.columnNames.isEmpty() && !firstPage.columns.isEmpty())
        bundle.columnNames = firstPage.columns;

    return bundle;
}

QString columnTypeBadge(const QString& type)
{
    const QString t = type.toLower();
    if (t.contains(QLatin1String("int")))
        return QStringLiteral("#");
    if (t.contains(QLatin1String("char")) || t.contains(QLatin1String("text")))
        return QStringLiteral("ABC");
    if (t.contains(QLatin1String("enum")) || t.contains(QLatin1String("set")))
        return QStringLiteral("ooo");
    if (t.contains(QLatin1String("time")) || t.contains(QLatin1String("date")) || t.contains(QLatin1String("timestamp")))
        return QStringLiteral("dt");
    return QString(QChar(0x2022));
}

int minimumColumnWidthForType(const QString& columnType)
{
    const QString t = columnType.toLower();
    for (const char* fragment : {"int", "dec", "float", "doub", "bit", "bool"}) {
        if (t.contains(QLatin1String(fragment)))
            return 80;
    }
    for (const char* fragment : {"char", "text", "blob", "json", "enum", "set"}) {
        if (t.contains(QLatin1String(fragment)))
            return 160;
    }
    return 120;
}
