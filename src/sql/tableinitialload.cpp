#include "tableinitialload.h"

#include "core/databasebridge.h"
#include "sql/sqlquoting.h"

#include <QSet>

namespace {

// EXTRA of an invisible column: "INVISIBLE", possibly after other words
// ("STORED GENERATED, INVISIBLE").
bool isInvisibleExtra(const QString& extra)
{
    return extra.contains(QLatin1String("INVISIBLE"), Qt::CaseInsensitive);
}

bool isAutoIncrementExtra(const QString& extra)
{
    return extra.contains(QLatin1String("auto_increment"), Qt::CaseInsensitive);
}

} // namespace

TableInitialLoadBundle loadTableInitial(DatabaseBridge* bridge, const TableInitialLoadRequest& request)
{
    TableInitialLoadBundle bundle;
    if (!bridge)
        return bundle;

    const QString qd = sqlNameLiteral(request.database);
    const QString qt = sqlNameLiteral(request.table);
    const QString target =
        QStringLiteral("`%1`.`%2`").arg(escapeIdentifier(request.database), escapeIdentifier(request.table));

    // The page is SELECT *, which leaves invisible columns out: so do the
    // names, or values would show under the wrong column. Hidden and period
    // columns are remembered for the key.
    QSet<QString> hiddenColumns;
    QSet<QString> periodColumns;
    // The columns and the primary key's columns in one round trip: the
    // columns first, each part in its own order.
    const QueryResult metadata = bridge->executeNativeQuerySync(
        QStringLiteral("SELECT 'column', COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, EXTRA, GENERATION_EXPRESSION, "
                       "ORDINAL_POSITION FROM INFORMATION_SCHEMA.COLUMNS "
                       "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2 "
                       "UNION ALL "
                       "SELECT 'key', COLUMN_NAME, NULL, NULL, NULL, NULL, ORDINAL_POSITION "
                       "FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE "
                       "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2 AND CONSTRAINT_NAME = 'PRIMARY' "
                       "ORDER BY 1, 7")
            .arg(qd, qt));
    QList<QVariantList> columnRows;
    QStringList keyNames;
    for (const QVariantList& row : metadata.rows) {
        if (row.size() < 2)
            continue;
        if (row.at(0).toString() == QLatin1String("key"))
            keyNames.append(row.at(1).toString());
        else
            columnRows.append(row.mid(1));
    }
    for (const QVariantList& row : std::as_const(columnRows)) {
        const QString name = row.at(0).toString();
        const QString generation = row.value(4).toString();
        if (generation == QLatin1String("ROW START") || generation == QLatin1String("ROW END"))
            periodColumns.insert(name);
        if (isInvisibleExtra(row.value(3).toString())) {
            hiddenColumns.insert(name);
            continue;
        }
        bundle.columnNames.append(name);
        bundle.columnTypes.append(row.size() >= 3 ? row.at(2).toString() : row.at(1).toString());
        if (isAutoIncrementExtra(row.value(3).toString()))
            bundle.autoIncrementColumns.append(name);
    }

    if (bundle.columnNames.isEmpty() && hiddenColumns.isEmpty()) {
        const QueryResult shown = bridge->executeNativeQuerySync(QStringLiteral("SHOW COLUMNS FROM ") + target);
        for (const QVariantList& row : shown.rows) {
            if (row.isEmpty())
                continue;
            if (isInvisibleExtra(row.value(5).toString())) {
                hiddenColumns.insert(row.at(0).toString());
                continue;
            }
            bundle.columnNames.append(row.at(0).toString());
            bundle.columnTypes.append(row.size() >= 2 ? row.at(1).toString() : QString());
            if (isAutoIncrementExtra(row.value(5).toString()))
                bundle.autoIncrementColumns.append(row.at(0).toString());
        }
    }
    const QSet<QString> visibleColumns(bundle.columnNames.cbegin(), bundle.columnNames.cend());

    // A system-versioned table's key also holds its row end (an implicit
    // column the listing above never shows, or a period column): the current
    // rows are told apart without it. A key with an invisible column cannot
    // pick one row out of the grid's cells, so the grid gets none.
    const bool columnsKnown = !visibleColumns.isEmpty() || !hiddenColumns.isEmpty();
    bool keyHidden = false;
    for (const QString& name : std::as_const(keyNames)) {
        if (periodColumns.contains(name)
            || (columnsKnown && !visibleColumns.contains(name) && !hiddenColumns.contains(name)))
            continue;
        if (hiddenColumns.contains(name))
            keyHidden = true;
        bundle.primaryKeyColumns.append(name);
    }
    if (keyHidden)
        bundle.primaryKeyColumns.clear();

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
