/*
 * Loads what a table grid needs when it opens: the first page of rows, the column types and
 * auto-increment columns, the usable primary key, exact key values for some key kinds, and
 * optionally the row count. The page goes first, and its column list rules everything after it.
 * One UNION query then brings the columns, the engine's transaction support and the key columns,
 * with SHOW COLUMNS as a fallback when it lists no column. The helpers that follow map column
 * types to grid badges and widths, and judge a bundle by the page-level error checks.
 */
#include "tableinitialload.h"

#include "core/serversession.h"
#include "sqltext/sqlquoting.h"

#include <QHash>
#include <QSet>

namespace {

// EXTRA of an invisible column: "INVISIBLE", possibly after other words
// ("STORED GENERATED, INVISIBLE").
bool isInvisibleExtra(const QString& extra)
{
    // The test is case-insensitive and matches the word anywhere in EXTRA.
    return extra.contains(QLatin1String("INVISIBLE"), Qt::CaseInsensitive);
}

bool isAutoIncrementExtra(const QString& extra)
{
    return extra.contains(QLatin1String("auto_increment"), Qt::CaseInsensitive);
}

} // namespace

namespace {

// What information_schema (or SHOW COLUMNS) says of one column.
struct ColumnFacts
{
    // The full column type, such as "int(10) unsigned", when the row carries one; otherwise the
    // bare data type.
    QString type;
    bool autoIncrement = false;
};

} // namespace

TableInitialLoadBundle loadTableInitial(ServerSession* session, const TableInitialLoadRequest& request,
                                        const TableFirstPageCallback& onFirstPage,
                                        const TableFirstPageRead& readFirstPage)
{
    TableInitialLoadBundle bundle;
    // A null session gives an empty bundle with no error text.
    if (!session)
        return bundle;

    const QString qd = sqlNameLiteral(request.database);
    const QString qt = sqlNameLiteral(request.table);
    const QString target =
        qualifiedName(request.database, request.table);

    // The page first: it waits for no other statement, and its result names
    // the columns SELECT * returns (invisible ones left out), in order.
    QueryResult firstPage = readFirstPage ? readFirstPage(session, request.statement())
                                          : session->executeNativeQuerySync(request.statement());
    bundle.error = firstPage.error;
    bundle.errorCode = firstPage.errorCode;
    // A failed page ends the load here, with its error and code in the bundle and no other
    // statement sent.
    if (!firstPage.error.isEmpty())
        return bundle;
    // The callback gets the page, rows included, before any further statement is sent; the rows
    // are moved out only afterwards.
    if (onFirstPage)
        onFirstPage(firstPage);
    bundle.columnNames = firstPage.columns;
    bundle.columnKinds = firstPage.columnKinds;
    bundle.rows = std::move(firstPage.rows);

    // Hidden and period columns are remembered for the key.
    QSet<QString> hiddenColumns;
    QSet<QString> periodColumns;
    QHash<QString, ColumnFacts> facts;
    QStringList listedNames;
    // The columns, the primary key's columns and whether the engine has
    // transactions in one round trip: the columns first, each part in its
    // own order.
    const QueryResult metadata = session->executeNativeQuerySync(
        QStringLiteral("SELECT 'column', COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, EXTRA, GENERATION_EXPRESSION, "
                       "ORDINAL_POSITION FROM INFORMATION_SCHEMA.COLUMNS "
                       "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2 "
                       "UNION ALL "
                       "SELECT 'engine', e.TRANSACTIONS, t.ENGINE, NULL, NULL, NULL, 0 "
                       "FROM INFORMATION_SCHEMA.TABLES t JOIN INFORMATION_SCHEMA.ENGINES e ON e.ENGINE = t.ENGINE "
                       "WHERE t.TABLE_SCHEMA = %1 AND t.TABLE_NAME = %2 "
                       "UNION ALL "
                       "SELECT 'key', COLUMN_NAME, NULL, NULL, NULL, NULL, ORDINAL_POSITION "
                       "FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE "
                       "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2 AND CONSTRAINT_NAME = 'PRIMARY' "
                       "ORDER BY 1, 7")
            .arg(qd, qt));
    QStringList keyNames;
    // ORDER BY 1, 7 sorts by the tag and then by ordinal position: 'column' rows, then 'engine',
    // then 'key', so key columns arrive in the key's order.
    for (const QVariantList& row : metadata.rows) {
        if (row.size() < 3)
            continue;
        const QString name = row.at(1).toString();
        if (row.at(0).toString() == QLatin1String("key")) {
            keyNames.append(name);
            continue;
        }
        if (row.at(0).toString() == QLatin1String("engine")) {
            // Any TRANSACTIONS value other than "NO", an empty one included, counts as
            // transactional.
            bundle.transactional = name != QLatin1String("NO");
            continue;
        }
        const QString generation = row.value(5).toString();
        // Period columns are noted before the invisible check, so a hidden ROW START or ROW END
        // column is also remembered as one.
        if (generation == QLatin1String("ROW START") || generation == QLatin1String("ROW END"))
            periodColumns.insert(name);
        const QString extra = row.value(4).toString();
        // An invisible column stays out of listedNames and facts, since SELECT * does not return
        // it.
        if (isInvisibleExtra(extra)) {
            hiddenColumns.insert(name);
            continue;
        }
        listedNames.append(name);
        // COLUMN_TYPE is used when the row has a fourth field, DATA_TYPE otherwise.
        facts.insert(name, {row.size() >= 4 ? row.at(3).toString() : row.at(2).toString(), isAutoIncrementExtra(extra)});
    }

    // When information_schema listed no column at all, SHOW COLUMNS is asked instead; its second
    // field is the type and its sixth is Extra.
    if (listedNames.isEmpty() && hiddenColumns.isEmpty()) {
        const QueryResult shown = session->executeNativeQuerySync(QStringLiteral("SHOW COLUMNS FROM ") + target);
        for (const QVariantList& row : shown.rows) {
            if (row.isEmpty())
                continue;
            const QString name = row.at(0).toString();
            if (isInvisibleExtra(row.value(5).toString())) {
                hiddenColumns.insert(name);
                continue;
            }
            listedNames.append(name);
            facts.insert(name, {row.value(1).toString(), isAutoIncrementExtra(row.value(5).toString())});
        }
    }
    // The page's names are the grid's; the listing gives their types.
    if (bundle.columnNames.isEmpty())
        bundle.columnNames = listedNames;
    // Types are filled only when some column is known; a page name missing from facts gets an
    // empty type and no auto-increment flag, which keeps columnTypes aligned with columnNames.
    if (!facts.isEmpty()) {
        for (const QString& name : std::as_const(bundle.columnNames)) {
            const ColumnFacts column = facts.value(name);
            bundle.columnTypes.append(column.type);
            if (column.autoIncrement)
                bundle.autoIncrementColumns.append(name);
        }
    }
    const QSet<QString> visibleColumns(bundle.columnNames.cbegin(), bundle.columnNames.cend());

    // A system-versioned table's key also holds its row end (an implicit
    // column the listing above never shows, or a period column): the current
    // rows are told apart without it. A key with an invisible column cannot
    // pick one row out of the grid's cells, so the grid gets none.
    const bool columnsKnown = !facts.isEmpty() || !hiddenColumns.isEmpty();
    // A key column is skipped when it is a period column, or when the columns are known and it is
    // neither shown nor hidden. For example, a key (id, row_end) whose row_end is not listed keeps
    // only id.
    for (const QString& name : std::as_const(keyNames)) {
        if (periodColumns.contains(name)
            || (columnsKnown && !visibleColumns.contains(name) && !hiddenColumns.contains(name)))
            continue;
        if (hiddenColumns.contains(name))
            bundle.hiddenKeyColumns.append(name);
        bundle.primaryKeyColumns.append(name);
    }
    // One hidden key column clears the whole key, while hiddenKeyColumns stays filled for the
    // caller.
    if (!bundle.hiddenKeyColumns.isEmpty())
        bundle.primaryKeyColumns.clear();

    QStringList exactValues;
    // Only key columns whose kind has an exact expression add one, so a key of integers alone
    // sends no second page query.
    for (const QString& name : std::as_const(bundle.primaryKeyColumns)) {
        const QString expression =
            exactKeyValueExpression(name, bundle.columnKinds.value(bundle.columnNames.indexOf(name)));
        if (!expression.isEmpty())
            exactValues.append(expression);
    }
    if (!exactValues.isEmpty()) {
        QueryResult exactPage = session->executeNativeQuerySync(request.statement(exactValues));
        const qsizetype shown = bundle.columnNames.size();
        // The page's rows are replaced only when the re-read succeeds with exactly the shown
        // columns plus one per expression. Each row is then split into grid cells and trailing key
        // values; otherwise the first page's rows stay and exactKeyValues stays empty.
        if (exactPage.error.isEmpty() && exactPage.columns.size() == shown + exactValues.size()) {
            bundle.rows.clear();
            for (QList<QVariant>& row : exactPage.rows) {
                bundle.exactKeyValues.append(row.mid(shown));
                row.resize(shown);
                bundle.rows.append(std::move(row));
            }
        }
    }

    if (request.countRows) {
        const QVariant count = session->executeScalar(QStringLiteral("SELECT COUNT(*) FROM ") + target);
        // An invalid result leaves totalRowCount as the bundle starts it, a value that is not a
        // number gives 0, and -1 below marks that no count was asked.
        if (count.isValid()) {
            bool ok = false;
            const qint64 value = count.toLongLong(&ok);
            bundle.totalRowCount = ok ? value : 0;
        }
    } else {
        bundle.totalRowCount = -1;
    }
    return bundle;
}

QString exactKeyValueExpression(const QString& column, ColumnValueKind kind)
{
    const QString quoted = quotedName(column);
    // Timestamp keys are read as epoch seconds and Float keys as their DOUBLE value; every other
    // kind gives an empty string, which the loader skips.
    switch (kind) {
    case ColumnValueKind::Timestamp:
        return QStringLiteral("UNIX_TIMESTAMP(%1)").arg(quoted);
    case ColumnValueKind::Float:
        // The stored binary value, which a DOUBLE shows in full.
        return QStringLiteral("CAST(%1 AS DOUBLE)").arg(quoted);
    default:
        return QString();
    }
}

QString columnTypeBadge(const QString& type)
{
    // The tests run in order on the lower-case type and the first match wins: "point" contains
    // "int" and gets "#", "tinytext" gets "ABC" and "datetime" gets "dt"; a type matching none
    // gets a bullet.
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
    // Numeric fragments are tested first (80), then text-like ones (160): "bigint" gives 80,
    // "varchar(255)" gives 160 and "datetime" gives 120.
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

namespace {

QueryResult firstPageOf(const TableInitialLoadBundle& bundle)
{
    // A page holding only the bundle's error and code, with no rows or columns, so that the
    // QueryResult overloads judge a bundle as they would judge its first page.
    QueryResult page;
    page.error = bundle.error;
    page.errorCode = bundle.errorCode;
    return page;
}

} // namespace

std::pair<ServerOperation::Outcome, QString> operationOutcome(const TableInitialLoadBundle& bundle,
                                                              const StopSeen& stop)
{
    return operationOutcome(firstPageOf(bundle), stop);
}

bool lockWaitRefused(const TableInitialLoadBundle& bundle)
{
    return lockWaitRefused(firstPageOf(bundle));
}
