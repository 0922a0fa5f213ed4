/*
 * Reads a table's columns for the designer with up to four synchronous queries. SHOW FULL COLUMNS
 * gives the grid values; information_schema gives the details and the column CHECKs, plus the
 * geometry reference systems when a spatial type is present. parseColumnStructure joins the side
 * results to each shown column by name, reading their fields by position in the SELECT order
 * written here. A change to a SELECT list must therefore be matched in the cellText indexes. A
 * side query that fails is left out of the join and reported through error, while a SHOW that
 * fails or is empty gives no columns.
 */
#include "schema/columnstructureload.h"

#include "core/serversession.h"
#include "schema/columndefault.h"
#include "schema/columntype.h"
#include "sqltext/sqlquoting.h"

#include <QHash>
#include <QSet>

namespace {

QString detailsStatement(const QString& database, const QString& table)
{
    // Columns come out in ORDINAL_POSITION order. The LEFT JOIN on index PRIMARY leaves
    // SEQ_IN_INDEX and SUB_PART NULL for a column outside the primary key.
    return QStringLiteral(
               "SELECT c.COLUMN_NAME, c.COLUMN_DEFAULT, c.CHARACTER_SET_NAME, c.COLLATION_NAME, c.EXTRA, "
               "c.GENERATION_EXPRESSION, s.SEQ_IN_INDEX, s.SUB_PART "
               "FROM information_schema.COLUMNS c "
               "LEFT JOIN information_schema.STATISTICS s ON s.TABLE_SCHEMA = c.TABLE_SCHEMA "
               "AND s.TABLE_NAME = c.TABLE_NAME AND s.COLUMN_NAME = c.COLUMN_NAME AND s.INDEX_NAME = 'PRIMARY' "
               "WHERE c.TABLE_SCHEMA = %1 AND c.TABLE_NAME = %2 ORDER BY c.ORDINAL_POSITION")
        .arg(sqlNameLiteral(database), sqlNameLiteral(table));
}

QString checksStatement(const QString& database, const QString& table)
{
    // LEVEL = 'Column' keeps only checks of single columns. The join later looks each check up by
    // its CONSTRAINT_NAME taken as the column's name.
    return QStringLiteral(
               "SELECT CONSTRAINT_NAME, CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS "
               "WHERE CONSTRAINT_SCHEMA = %1 AND TABLE_NAME = %2 AND LEVEL = 'Column'")
        .arg(sqlNameLiteral(database), sqlNameLiteral(table));
}

// The spatial reference systems of the table's geometry columns (MariaDB
// keeps them here; SHOW CREATE TABLE does not show them).
QString spatialStatement(const QString& database, const QString& table)
{
    return QStringLiteral("SELECT G_GEOMETRY_COLUMN, SRID FROM information_schema.GEOMETRY_COLUMNS "
                          "WHERE G_TABLE_SCHEMA = %1 AND G_TABLE_NAME = %2")
        .arg(sqlNameLiteral(database), sqlNameLiteral(table));
}

// Gives an empty string both for an index out of range and for SQL NULL, so NULL and empty text
// look alike here. Code that needs the difference reads the QVariant itself, as the default does.
QString cellText(const QVariantList& row, int index)
{
    if (index < 0 || index >= row.size() || row.at(index).isNull())
        return QString();
    return row.at(index).toString();
}

// The EXTRA text of information_schema.COLUMNS: comma-separated words such as
// "on update current_timestamp()", "STORED GENERATED", "INVISIBLE".
void readExtra(const QString& extra, ColumnDefinition& column)
{
    // "on update current_timestamp()" keeps what follows the ten characters of "on update ",
    // giving "current_timestamp()". PERSISTENT GENERATED counts as stored, like STORED GENERATED,
    // and any word not listed is ignored.
    const QStringList parts = extra.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& raw : parts) {
        const QString part = raw.trimmed();
        if (part.startsWith(QLatin1String("on update "), Qt::CaseInsensitive))
            column.onUpdate = part.mid(10).trimmed();
        else if (part.compare(QLatin1String("STORED GENERATED"), Qt::CaseInsensitive) == 0
                 || part.compare(QLatin1String("PERSISTENT GENERATED"), Qt::CaseInsensitive) == 0)
            column.generationStored = true;
        else if (part.compare(QLatin1String("INVISIBLE"), Qt::CaseInsensitive) == 0)
            column.invisible = true;
        else if (part.compare(QLatin1String("WITHOUT SYSTEM VERSIONING"), Qt::CaseInsensitive) == 0)
            column.withoutSystemVersioning = true;
    }
}

} // namespace

QString showColumnsStatement(const QString& database, const QString& table)
{
    return QStringLiteral("SHOW FULL COLUMNS FROM ") + qualifiedName(database, table);
}

QList<ColumnDefinition> loadColumnStructure(ServerSession* session, const QString& database, const QString& table,
                                            QString* error)
{
    if (!session) {
        if (error)
            *error = QStringLiteral("Not connected");
        return {};
    }
    // A SHOW that fails or returns no rows ends the load with no columns, and the other queries
    // are not sent.
    const QueryResult shown = session->executeNativeQuerySync(showColumnsStatement(database, table));
    if (!shown.error.isEmpty() || shown.rows.isEmpty()) {
        if (error)
            *error = shown.error.isEmpty() ? QStringLiteral("The table has no columns.") : shown.error;
        return {};
    }
    // These run whatever their outcome; their errors are looked at only after all of them have
    // been sent.
    const QueryResult details = session->executeNativeQuerySync(detailsStatement(database, table));
    const QueryResult checks = session->executeNativeQuerySync(checksStatement(database, table));
    QueryResult spatial;
    for (const QVariantList& row : shown.rows) {
        // The spatial query is sent at most once, and only when some column's base type is
        // spatial; otherwise spatial stays default-constructed.
        if (isSpatialType(splitColumnType(row.value(shown.columns.indexOf(QStringLiteral("Type"))).toString()).baseType)) {
            spatial = session->executeNativeQuerySync(spatialStatement(database, table));
            break;
        }
    }
    // A save restates a column with what these tell; without them it would
    // drop the column's character set, generation, CHECK or reference
    // system, so a failure of any is told, never taken for "none".
    if (error) {
        // Only the first failure in the order details, checks, spatial is put in error; a later
        // failure is not reported when an earlier one happened.
        if (!details.error.isEmpty())
            *error = QStringLiteral("their character sets, defaults and generation could not be read: ") + details.error;
        else if (!checks.error.isEmpty())
            *error = QStringLiteral("their CHECK constraints could not be read: ") + checks.error;
        else if (!spatial.error.isEmpty())
            *error = QStringLiteral("their reference systems could not be read: ") + spatial.error;
    }
    // Parsing runs even after a side failure, so the caller gets the shown columns plus whatever
    // details could be read.
    return parseColumnStructure(shown, details, checks, spatial);
}

bool isSpatialType(const QString& baseType)
{
    static const QSet<QString> spatial = {
        QStringLiteral("geometry"),   QStringLiteral("point"),           QStringLiteral("linestring"),
        QStringLiteral("polygon"),    QStringLiteral("multipoint"),      QStringLiteral("multilinestring"),
        QStringLiteral("multipolygon"), QStringLiteral("geometrycollection")};
    return spatial.contains(baseType.trimmed().toLower());
}

QList<ColumnDefinition> parseColumnStructure(const QueryResult& shownColumns, const QueryResult& details,
                                             const QueryResult& checks, const QueryResult& spatial)
{
    // SHOW FULL COLUMNS is read by field name, so its column order does not matter. A missing
    // field maps to -1, which cellText turns into an empty value.
    QHash<QString, int> field;
    for (int i = 0; i < shownColumns.columns.size(); ++i)
        field.insert(shownColumns.columns.at(i), i);
    const auto value = [&field](const QVariantList& row, const char* name) {
        return cellText(row, field.value(QLatin1String(name), -1));
    };

    QHash<QString, const QVariantList*> detailRows;
    // A failed side result adds nothing, so those fields keep their struct defaults for every
    // column.
    if (details.error.isEmpty()) {
        for (const QVariantList& row : details.rows)
            detailRows.insert(cellText(row, 0), &row);
    }
    QHash<QString, QString> sridOf;
    if (spatial.error.isEmpty()) {
        for (const QVariantList& row : spatial.rows) {
            const QString srid = cellText(row, 1);
            // An SRID that is empty or "0" counts as no reference system, so that column's srid
            // stays empty.
            if (!srid.isEmpty() && srid != QLatin1String("0"))
                sridOf.insert(cellText(row, 0), srid);
        }
    }
    QHash<QString, QString> columnChecks;
    if (checks.error.isEmpty()) {
        for (const QVariantList& row : checks.rows)
            columnChecks.insert(cellText(row, 0), cellText(row, 1));
    }

    QList<ColumnDefinition> columns;
    for (const QVariantList& row : shownColumns.rows) {
        ColumnDefinition column;
        column.name = value(row, "Field");
        column.originalName = column.name;
        const QString typeText = value(row, "Type");
        const ColumnTypeParts type = splitColumnType(typeText);
        column.type = type.baseType;
        column.length = type.length;
        column.decimals = type.scale;
        column.isUnsigned = type.isUnsigned;
        column.isZerofill = type.isZerofill;
        column.compressed = type.isCompressed;
        // Only the exact text "NO" marks NOT NULL, and only an exact "PRI" Key sets the grid's
        // primary-key flag. That flag is set apart from the keySequence read from the details.
        column.notNull = value(row, "Null") == QLatin1String("NO");
        const QString extra = value(row, "Extra");
        column.isVirtual = extra.contains(QLatin1String("VIRTUAL"));
        column.autoIncrement = extra.contains(QLatin1String("auto_increment"), Qt::CaseInsensitive);
        column.primaryKey = value(row, "Key") == QLatin1String("PRI");
        column.comment = value(row, "Comment");
        column.defaultValue = value(row, "Default");

        if (const QVariantList* detail = detailRows.value(column.name)) {
            // hasDefault comes from the raw QVariant rather than from cellText. A NULL
            // COLUMN_DEFAULT, meaning no default, is thus told apart from a default whose text is
            // empty.
            const QVariant defaultSql = detail->value(1);
            column.hasDefault = !defaultSql.isNull();
            column.defaultSql = cellText(*detail, 1);
            column.charset = cellText(*detail, 2);
            column.collation = cellText(*detail, 3);
            readExtra(cellText(*detail, 4), column);
            column.generationExpression = cellText(*detail, 5);
            // A NULL SEQ_IN_INDEX reads as empty text, and toInt of that gives 0, the value for a
            // column outside the key.
            column.keySequence = cellText(*detail, 6).toInt();
            column.keySubPart = cellText(*detail, 7);
        } else if (!row.value(field.value(QStringLiteral("Default"), -1)).isNull()) {
            // Without the details the shown default is the best there is.
            column.hasDefault = true;
            // With no details row for this column, the shown default is read as if the user had
            // typed it: a shown 5 becomes '5', and a shown current_timestamp() becomes
            // CURRENT_TIMESTAMP.
            column.defaultSql = typedDefaultSql(column.defaultValue);
        }
        // Checks and SRIDs are looked up by name whether or not the details were read; a column
        // with neither gets empty strings.
        column.checkClause = columnChecks.value(column.name);
        column.srid = sridOf.value(column.name);
        columns.append(column);
    }
    return columns;
}
