/*
 * Produces a CREATE TABLE statement for one table. It first asks the server with SHOW CREATE
 * TABLE; when that errors or returns empty text, it rebuilds the statement from
 * information_schema. The rebuild reads the table options, the columns in ordinal order (TIMESTAMP
 * defaults in UTC) and the index statistics. It turns each column row into a line through
 * `columnLine` and groups the statistics rows into `DdlIndexInfo` records, whose clauses follow
 * primary first, then unique, then the rest. It ends with engine, AUTO_INCREMENT, character set
 * and row format. Cells are read by position, so the SELECT lists and the indexes used must stay
 * in step.
 */
#include "createtablebuilder.h"

#include "core/serversession.h"
#include "sqltext/sqlquoting.h"

#include <QHash>
#include <QRegularExpression>

namespace {

QString cellText(const QVariantList& row, int index)
{
    // A missing cell reads as empty text.
    return index < row.size() ? row.at(index).toString() : QString();
}

QVariant cell(const QVariantList& row, int index)
{
    // A missing cell gives an invalid `QVariant`, which `buildDefaultClause` treats like NULL.
    return index < row.size() ? row.at(index) : QVariant();
}

// A generated column's clause in place of EXTRA ("VIRTUAL GENERATED",
// "STORED GENERATED", possibly followed by more words such as INVISIBLE).
QString generatedClause(const QString& extra, const QString& expression)
{
    QString rest = extra;
    // Only the whole word GENERATED is removed and the rest kept: "STORED GENERATED" becomes "
    // GENERATED ALWAYS AS (expr) STORED", and "VIRTUAL GENERATED INVISIBLE" keeps "VIRTUAL
    // INVISIBLE".
    rest.remove(QRegularExpression(QStringLiteral("\\bGENERATED\\b"), QRegularExpression::CaseInsensitiveOption));
    rest = rest.simplified();
    QString clause = QStringLiteral(" GENERATED ALWAYS AS (%1)").arg(expression);
    if (!rest.isEmpty())
        clause += QLatin1Char(' ') + rest;
    return clause;
}

QString columnLine(const QVariantList& row, const QString& tableCharset, const QString& tableCollation)
{
    // Positions 0–8 follow the column SELECT in `buildCreateTableFromSchema`.
    const QString name = cellText(row, 0);
    const QString type = cellText(row, 1);
    const bool nullable = cellText(row, 2).compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
    const QVariant columnDefault = cell(row, 3);
    const QString extra = cellText(row, 4);
    QString charset = cellText(row, 5);
    QString collation = cellText(row, 6);
    const QString comment = cellText(row, 7);
    const QString generation = cellText(row, 8);

    // A character column with no own character set takes the table's set and collation, so the
    // line states them explicitly.
    if (charset.isEmpty() && isCharacterColumnType(type) && !tableCharset.isEmpty()) {
        charset = tableCharset;
        collation = tableCollation;
    }

    // The type is written exactly as COLUMN_TYPE gives it, e.g. "varchar(255)" or "int(10)
    // unsigned".
    QString line = QStringLiteral("  `%1` %2").arg(escapeIdentifier(name), type);
    if (!charset.isEmpty()) {
        line += QStringLiteral(" CHARACTER SET ") + charset;
        if (!collation.isEmpty())
            line += QStringLiteral(" COLLATE ") + collation;
    }
    // GENERATED in EXTRA without an expression falls to the plain branch, where EXTRA is copied as
    // it stands.
    const bool generated = extra.contains(QLatin1String("GENERATED"), Qt::CaseInsensitive) && !generation.isEmpty();
    if (generated) {
        // A generated column has no default; its expression replaces EXTRA.
        line += generatedClause(extra, generation);
        if (!nullable)
            line += QStringLiteral(" NOT NULL");
    } else {
        if (!nullable)
            line += QStringLiteral(" NOT NULL");
        // NOT NULL precedes DEFAULT, and EXTRA (e.g. auto_increment) comes after both.
        line += buildDefaultClause(columnDefault, nullable);
        if (!extra.isEmpty())
            line += QLatin1Char(' ') + extra;
    }
    // The comment is escaped and wrapped in single quotes.
    if (!comment.isEmpty())
        line += QStringLiteral(" COMMENT '") + escapeSqlString(comment) + QLatin1Char('\'');
    return line;
}

} // namespace

bool isUsableCreateStatement(const QString& ddl)
{
    // Only empty text is rejected.
    return !ddl.isEmpty();
}

QString buildCreateTableStatement(ServerSession* session, const QString& database, const QString& table)
{
    // SHOW CREATE TABLE returns the name and then the statement, hence cell 1. The UTC zone
    // applies to the stream this call reads.
    const QueryResult result = session->executeShowCreateSync(QStringLiteral("SHOW CREATE TABLE ")
                                                                  + qualifiedName(database, table),
                                                              QString(), ServerSession::StreamTimeZone::Utc);
    if (result.error.isEmpty() && !result.rows.isEmpty()) {
        const QVariantList& row = result.rows.first();
        const QString ddl = row.size() >= 2 ? row.at(1).toString() : QString();
        if (isUsableCreateStatement(ddl))
            return ddl;
    }
    // Also reached when the server call errored; when the rebuild fails too, the result is an
    // empty string.
    return buildCreateTableFromSchema(session, database, table);
}

QString buildCreateTableFromSchema(ServerSession* session, const QString& database, const QString& table)
{
    // A null session gives an empty statement.
    if (!session)
        return QString();
    const QString d = sqlNameLiteral(database);
    const QString t = sqlNameLiteral(table);

    const QueryResult tables = session->executeNativeQuerySync(
        QStringLiteral("SELECT t.ENGINE, t.AUTO_INCREMENT, t.TABLE_COLLATION, t.ROW_FORMAT, ccsa.CHARACTER_SET_NAME "
                       "FROM information_schema.TABLES t "
                       "LEFT JOIN information_schema.COLLATION_CHARACTER_SET_APPLICABILITY ccsa "
                       "  ON t.TABLE_COLLATION = ccsa.COLLATION_NAME "
                       "WHERE t.TABLE_SCHEMA = %1 AND t.TABLE_NAME = %2")
            .arg(d, t));
    // A missing table gives an empty string, not a partial statement.
    if (!tables.error.isEmpty() || tables.rows.isEmpty())
        return QString();
    const QVariantList& options = tables.rows.first();
    const QString engine = cellText(options, 0);
    const QVariant autoIncrement = cell(options, 1);
    const QString tableCollation = cellText(options, 2);
    const QString rowFormat = cellText(options, 3);
    const QString tableCharset = cellText(options, 4);

    // A TIMESTAMP's default is given in the session's zone: read in UTC, as
    // the server's own text is, for the scripts that run it under '+00:00'.
    const QueryResult columns = session->executeNativeQuerySync(
        QStringLiteral("SET STATEMENT time_zone = '+00:00' FOR "
                       "SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, EXTRA, CHARACTER_SET_NAME, "
                       "COLLATION_NAME, COLUMN_COMMENT, GENERATION_EXPRESSION FROM information_schema.COLUMNS "
                       "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2 ORDER BY ORDINAL_POSITION")
            .arg(d, t));
    // A table whose columns cannot be read, or that has none, also gives an empty string.
    if (!columns.error.isEmpty() || columns.rows.isEmpty())
        return QString();

    const QueryResult statistics = session->executeNativeQuerySync(
        QStringLiteral("SELECT INDEX_NAME, NON_UNIQUE, SEQ_IN_INDEX, COLUMN_NAME, SUB_PART, INDEX_TYPE "
                       "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2 "
                       "ORDER BY INDEX_NAME, SEQ_IN_INDEX")
            .arg(d, t));

    // Rows come ordered by index name, then sequence, so each index's columns are appended in key
    // order. `indexOrder` keeps that first-seen order because `QHash` iteration order is
    // unspecified.
    QHash<QString, DdlIndexInfo> indexes;
    QStringList indexOrder;
    for (const QVariantList& row : statistics.rows) {
        const QString indexName = cellText(row, 0);
        auto it = indexes.find(indexName);
        if (it == indexes.end()) {
            DdlIndexInfo info;
            info.name = indexName;
            // Uniqueness and type are taken from an index's first row only; an empty type defaults
            // to BTREE.
            info.nonUnique = cell(row, 1).toInt() != 0;
            info.primary = indexName.compare(QLatin1String("PRIMARY"), Qt::CaseInsensitive) == 0;
            info.indexType = cellText(row, 5);
            if (info.indexType.isEmpty())
                info.indexType = QStringLiteral("BTREE");
            it = indexes.insert(indexName, info);
            indexOrder.append(indexName);
        }
        const QString columnRef = quotedName(cellText(row, 3));
        const QVariant subPart = cell(row, 4);
        bool ok = false;
        // SUB_PART is a prefix length: 10 gives "`name`(10)". NULL, 0 or unreadable text gives the
        // whole column.
        const int prefix = subPart.isValid() && !subPart.isNull() ? subPart.toInt(&ok) : 0;
        if (ok && prefix > 0)
            it->columns.append(columnRef + QStringLiteral("(%1)").arg(prefix));
        else
            it->columns.append(columnRef);
    }

    QStringList lines;
    lines.reserve(columns.rows.size() + indexOrder.size());
    for (const QVariantList& row : columns.rows)
        lines.append(columnLine(row, tableCharset, tableCollation));

    QStringList primary, unique, nonUnique;
    // Groups the indexes so that the primary key comes first and unique indexes come before plain
    // ones, each group in name order.
    for (const QString& indexName : std::as_const(indexOrder)) {
        const DdlIndexInfo& info = indexes[indexName];
        if (info.primary)
            primary.append(indexName);
        else if (!info.nonUnique)
            unique.append(indexName);
        else
            nonUnique.append(indexName);
    }
    for (const QStringList* group : {&primary, &unique, &nonUnique}) {
        for (const QString& indexName : *group) {
            const DdlIndexInfo& info = indexes[indexName];
            // An index that gathered no columns writes no clause.
            if (!info.columns.isEmpty())
                lines.append(buildIndexClause(info));
        }
    }

    // The table name alone, not qualified by its database.
    QString ddl = QStringLiteral("CREATE TABLE `%1` (\n").arg(escapeIdentifier(table));
    ddl += lines.join(QStringLiteral(",\n"));
    ddl += QLatin1Char('\n');
    ddl += QStringLiteral(") ENGINE=") + engine;
    // AUTO_INCREMENT is written only as a positive whole number; NULL, 0 or unreadable values
    // leave it out.
    if (autoIncrement.isValid() && !autoIncrement.isNull()) {
        bool ok = false;
        const qlonglong next = autoIncrement.toLongLong(&ok);
        if (ok && next > 0)
            ddl += QStringLiteral(" AUTO_INCREMENT = %1").arg(next);
    }
    if (!tableCharset.isEmpty()) {
        ddl += QStringLiteral(" DEFAULT CHARSET=") + tableCharset;
        if (!tableCollation.isEmpty())
            ddl += QStringLiteral(" COLLATE=") + tableCollation;
    }
    // A "Default" row format is left out; "Dynamic" becomes "ROW_FORMAT=DYNAMIC".
    if (!rowFormat.isEmpty() && rowFormat.compare(QLatin1String("Default"), Qt::CaseInsensitive) != 0)
        ddl += QStringLiteral(" ROW_FORMAT=") + rowFormat.toUpper();
    return ddl;
}

QString buildDefaultClause(const QVariant& columnDefault, bool nullable)
{
    // A NULL or missing default means no DEFAULT clause at all.
    if (!columnDefault.isValid() || columnDefault.isNull())
        return QString();
    // information_schema gives the default as SQL already: a quoted literal
    // ('C:\\temp', 'NULL'), a number, b'1', NULL, or an expression such as
    // current_timestamp(), curdate() or (1 + 1). Requoting it would change it.
    const QString value = columnDefault.toString().trimmed();
    // Text that is empty after trimming becomes an empty string literal.
    if (value.isEmpty())
        return QStringLiteral(" DEFAULT ''");
    // An unquoted NULL means no default. A NOT NULL column gets no clause, since DEFAULT NULL
    // would contradict it.
    if (value.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
        return nullable ? QStringLiteral(" DEFAULT NULL") : QString();
    return QStringLiteral(" DEFAULT ") + value;
}

bool isCharacterColumnType(const QString& columnType)
{
    // "tinytext" and "mediumtext" match through "text", and "enum('a','b')" and "set('x')" match
    // by prefix; "int" does not match.
    const QString type = columnType.toLower();
    return type.startsWith(QLatin1String("varchar")) || type.startsWith(QLatin1String("char"))
        || type.contains(QLatin1String("text")) || type.startsWith(QLatin1String("enum"))
        || type.startsWith(QLatin1String("set"));
}

QString buildIndexClause(const DdlIndexInfo& index)
{
    // Entries such as "`a`,`b`(10)" are joined by a comma without spaces.
    const QString columns = index.columns.join(QLatin1Char(','));
    if (index.primary)
        return QStringLiteral("  PRIMARY KEY (%1)").arg(columns);
    const QString name = escapeIdentifier(index.name);
    // A FULLTEXT index gets no USING clause.
    if (index.indexType.compare(QLatin1String("FULLTEXT"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("  FULLTEXT INDEX `%1`(%2)").arg(name, columns);
    QString clause = index.nonUnique ? QStringLiteral("  INDEX `%1`(%2)").arg(name, columns)
                                     : QStringLiteral("  UNIQUE INDEX `%1`(%2)").arg(name, columns);
    // USING is added only for BTREE and HASH; any other type adds nothing.
    if (index.indexType.compare(QLatin1String("BTREE"), Qt::CaseInsensitive) == 0
        || index.indexType.compare(QLatin1String("HASH"), Qt::CaseInsensitive) == 0)
        clause += QStringLiteral(" USING ") + index.indexType.toUpper();
    return clause;
}
