/*
 * Reloads a fixture table, applies a seeded random series of edits to the table designer, saves,
 * and checks what the server holds against what the edited grid describes. For each run, a driver
 * applies edits generated from the designer's current columns, indexes, foreign keys and options.
 * A save reported as Success or Saved with Warnings is compared with the server in several ways:
 * SHOW FULL COLUMNS, the primary key order, SHOW INDEX, the foreign keys, the engine and
 * collation, the attributes of untouched columns, the surviving data and the reloaded grid. Any
 * other outcome must be Save Failed or No Changes, leaving the table's CREATE statement and the
 * tab's modified mark as they were. The generators read the driver's state on every call, because
 * each applied edit changes what the next one can target.
 */
#include "testmain.h"

#include "designersavefixture.h"

// Random edits in the table designer saved against the real server: the
// table the server holds afterwards is the one the edits describe.
class TestDesignerSaveRandom : public QObject
{
    Q_OBJECT

private slots:
    // Runs the whole loop; the seed and the number of runs come from environment variables read at
    // its definition.
    void randomizedDifferential();
};

namespace {

// ---- the randomized differential test ----

const char* const randomFixtureSql = R"SQL(
CREATE TABLE rp (id INT PRIMARY KEY, code INT NOT NULL, UNIQUE KEY uq_code (code)) ENGINE=InnoDB;
INSERT INTO rp VALUES (1, 1), (2, 2), (3, 3);
CREATE TABLE rt (
  a INT NOT NULL,
  b VARCHAR(16) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL DEFAULT '',
  c INT NULL DEFAULT 5,
  d VARCHAR(40) NULL COMMENT 'C:\\temp',
  ts TIMESTAMP NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(),
  f BIT(1) DEFAULT b'1',
  v INT AS (a * 2) VIRTUAL,
  s INT AS (c + 1) STORED,
  e DECIMAL(8,2) NULL,
  pid INT NULL,
  PRIMARY KEY (b, a),
  KEY idx_c (c),
  KEY idx_d (d(8) DESC) COMMENT 'it''s',
  UNIQUE KEY uq_e (e),
  CONSTRAINT fk_rt_p FOREIGN KEY (pid) REFERENCES rp (id) ON DELETE SET NULL
) ENGINE=InnoDB DEFAULT CHARSET=latin1;
INSERT INTO rt (a, b, c, d, ts, f, e, pid) VALUES
  (1, '1', 1, '10', '2024-01-01 10:00:00', b'0', 1.50, 1),
  (2, '2', NULL, NULL, '2024-01-02 10:00:00', b'1', NULL, 2),
  (3, '3', 3, '30', '2024-01-03 10:00:00', NULL, 3.25, NULL);
)SQL";

// Each name except the plain "n" holds a character that SQL identifiers or literals must quote or
// escape: a backtick, a quote, a backslash, non-ASCII letters, a space or a double quote. Callers
// append a counter, so a picked name never repeats.
const QStringList& namePool()
{
    // A function-local static, built once on first use and shared by every later call.
    static const QStringList names = {QStringLiteral("n"),     QStringLiteral("we`ird"), QStringLiteral("qu'ote"),
                                      QStringLiteral("back\\slash"), QString::fromUtf8("\u00fcn\u00ef"),
                                      QString::fromUtf8("\u540d\u524d"), QStringLiteral("sp ace"),
                                      QStringLiteral("x\"y")};
    return names;
}

// Texts for comments and text defaults, mixing quotes, backslashes, backticks and non-ASCII
// characters with one plain entry.
const QStringList& textPool()
{
    static const QStringList texts = {QStringLiteral("it's"), QStringLiteral("C:\\temp"), QStringLiteral("`tick`"),
                                      QString::fromUtf8("na\u00efve \u2615"), QString::fromUtf8("\u65e5\u672c"),
                                      QStringLiteral("a\\'b"), QStringLiteral("plain")};
    return texts;
}

// Trims and lowercases before looking the name up, so "INT " matches. A text carrying a length or
// an attribute, such as "int(11)" or "int unsigned", does not match, which is why callers cut such
// text at '(' or ' ' first.
bool isIntegerType(const QString& type)
{
    static const QStringList types = {QStringLiteral("tinyint"), QStringLiteral("smallint"),
                                      QStringLiteral("mediumint"), QStringLiteral("int"), QStringLiteral("bigint")};
    return types.contains(type.trimmed().toLower());
}

// Every random choice of the test goes through this one seeded generator, so a seed replays the
// same edits in the same order.
struct Rng
{
    QRandomGenerator generator;
    // An n of zero or less gives 0 without drawing. Callers that pass an empty list's size get row
    // 0 and must check for emptiness themselves.
    int below(int n) { return n <= 0 ? 0 : int(generator.bounded(n)); }
    // Draws from 0 to 99. For example, chance(30) is true for the draws 0 through 29.
    bool chance(int percent) { return below(100) < percent; }
    // Needs a non-empty list, since the drawn index is used with at().
    QString pick(const QStringList& list) { return list.at(below(int(list.size()))); }
};

// Declared ahead because randomEdit, defined before it, falls back to it.
QString randomColumnEdit(Rng& rng, const QList<ColumnDefinition>& rows, int& nameCounter);

// Wraps escapeIdentifier's result in backticks, giving the form that randomFields and the FK
// column lists hand to the driver.
QString quotedColumn(const QString& name)
{
    return QLatin1Char('`') + escapeIdentifier(name) + QLatin1Char('`');
}

// One random edit of the Indexes tab, the Foreign Keys tab or the Options tab.
QString randomKeyOrOptionEdit(Rng& rng, const DesignerDriver& driver, int& nameCounter)
{
    // Snapshots of the three tabs taken once, so row numbers drawn below refer to the rows as they
    // stand before this edit.
    const QList<ColumnDefinition> columns = driver.rows();
    const QList<IndexDefinition> indexes = driver.indexRows();
    const QList<ForeignKeyDefinition> keys = driver.foreignKeyRows();
    // The counter is shared through the reference with every other generator and every run. Pool
    // names therefore get distinct suffixes, such as "sp ace7" and then "n8".
    const auto newName = [&] { return rng.pick(namePool()) + QString::number(++nameCounter); };
    QStringList integerColumns, textColumns;
    // Integer columns that are not virtual are the only candidates for foreign-key columns (cases
    // 6 and 9). Only an exact "varchar" type counts as text for FULLTEXT and prefixes.
    for (const ColumnDefinition& column : columns) {
        if (isIntegerType(column.type) && !column.isVirtual)
            integerColumns.append(column.name);
        if (column.type == QLatin1String("varchar"))
            textColumns.append(column.name);
    }
    // Builds one or two index fields. A varchar may get a "(6)" prefix (40%) and any field may get
    // " DESC" (30%). Only identical field texts are skipped, so "`a`" and "`a` DESC" can both
    // appear. With no columns, the result is an empty string.
    const auto randomFields = [&] {
        QStringList fields;
        const int count = 1 + rng.below(2);
        for (int i = 0; i < count && !columns.isEmpty(); ++i) {
            const ColumnDefinition& column = columns.at(rng.below(int(columns.size())));
            QString field = quotedColumn(column.name);
            if (column.type == QLatin1String("varchar") && rng.chance(40))
                field += QStringLiteral("(6)");
            if (rng.chance(30))
                field += QStringLiteral(" DESC");
            if (!fields.contains(field))
                fields.append(field);
        }
        return fields.join(QStringLiteral(", "));
    };
    // Referential actions that both the add and the change cases draw from, independently for
    // delete and update.
    static const QStringList rules = {QStringLiteral("RESTRICT"), QStringLiteral("CASCADE"),
                                      QStringLiteral("SET NULL"), QStringLiteral("NO ACTION")};
    // Both rows are drawn before the switch on every call. With an empty list each is 0, and the
    // cases that need a row return an empty string instead.
    const int indexRow = rng.below(int(indexes.size()));
    const int keyRow = rng.below(int(keys.size()));
    // Thirteen outcomes: 0 through 11 are the cases, and 12 falls to the default charset/collation
    // branch.
    switch (rng.below(13)) {
    case 0:
        // A FULLTEXT index needs a text column. It is tried 20% of the time, on a single whole
        // column, with no comment.
        if (!textColumns.isEmpty() && rng.chance(20))
            return QStringLiteral("addindex|%1|%2|FULLTEXT|BTREE|").arg(newName(), quotedColumn(rng.pick(textColumns)));
        // The fields after "addindex" are the new name, the column list, the kind, BTREE, and a
        // comment that is empty half the time.
        return QStringLiteral("addindex|%1|%2|%3|BTREE|%4")
            .arg(newName(), randomFields(), rng.chance(30) ? QStringLiteral("UNIQUE") : QStringLiteral("NORMAL"),
                 rng.chance(50) ? QString() : rng.pick(textPool()));
    case 1:
        // An empty result here and in the other index and key cases tells randomEdit to fall back
        // to a column edit.
        return indexes.isEmpty() ? QString() : QStringLiteral("delindex|%1").arg(indexRow);
    case 2:
        return indexes.isEmpty() ? QString() : QStringLiteral("indexname|%1|%2").arg(indexRow).arg(newName());
    case 3:
        // Flips between UNIQUE and NORMAL. Any kind other than UNIQUE, FULLTEXT included, becomes
        // UNIQUE.
        return indexes.isEmpty() ? QString()
                                 : QStringLiteral("indexkind|%1|%2").arg(indexRow).arg(
                                       indexes.at(indexRow).kind == QLatin1String("UNIQUE") ? "NORMAL" : "UNIQUE");
    case 4:
        return indexes.isEmpty() ? QString()
                                 : QStringLiteral("indexcomment|%1|%2").arg(indexRow).arg(rng.pick(textPool()));
    case 5:
        return indexes.isEmpty() ? QString() : QStringLiteral("indexfields|%1|%2").arg(indexRow).arg(randomFields());
    case 6:
        // The FK column is a single integer column, referencing either rp.id or rp.code, which are
        // the fixture's primary and unique keys. The empty field leaves the schema unset, which
        // expectedKeys reads as the current database.
        if (integerColumns.isEmpty())
            return QString();
        return QStringLiteral("addfk|%1|%2||rp|%3|%4|%5")
            .arg(newName(), joinColumnNames({rng.pick(integerColumns)}),
                 rng.chance(50) ? QStringLiteral("id") : QStringLiteral("code"), rng.pick(rules), rng.pick(rules));
    case 7:
        return keys.isEmpty() ? QString() : QStringLiteral("delfk|%1").arg(keyRow);
    case 8:
        // Produces "fkdelete|row|rule" or "fkupdate|row|rule" for the drawn key.
        return keys.isEmpty() ? QString()
                              : QStringLiteral("fk%1|%2|%3")
                                    .arg(rng.chance(50) ? "delete" : "update")
                                    .arg(keyRow)
                                    .arg(rng.pick(rules));
    case 9:
        // Changing a key's columns needs both an existing key and an integer column to point it
        // at.
        if (keys.isEmpty() || integerColumns.isEmpty())
            return QString();
        return QStringLiteral("fkfields|%1|%2").arg(keyRow).arg(joinColumnNames({rng.pick(integerColumns)}));
    case 10:
        return keys.isEmpty() ? QString() : QStringLiteral("fkname|%1|%2").arg(keyRow).arg(newName());
    case 11:
        // Half the picks name the engine the fixture already has. That edit can leave the options
        // unchanged.
        return QStringLiteral("engine|") + (rng.chance(50) ? QStringLiteral("MyISAM") : QStringLiteral("InnoDB"));
    default: {
        // The charset comes from the designer's Options tab, not from the server, so it reflects
        // earlier edits of this run.
        const QString current = driver.options().charset;
        // A charset switch is two steps, separated by a newline that the test loop splits, so the
        // collation always matches the new charset.
        if (rng.chance(40)) {
            const bool toUtf8 = current == QLatin1String("latin1");
            return toUtf8 ? QStringLiteral("charset|utf8mb4\ncollation|utf8mb4_general_ci")
                          : QStringLiteral("charset|latin1\ncollation|latin1_swedish_ci");
        }
        // Otherwise only the collation changes, within the current charset. Any charset other than
        // latin1 is treated as utf8mb4.
        return current == QLatin1String("latin1")
            ? QStringLiteral("collation|") + (rng.chance(50) ? QStringLiteral("latin1_bin") : QStringLiteral("latin1_general_ci"))
            : QStringLiteral("collation|") + (rng.chance(50) ? QStringLiteral("utf8mb4_bin") : QStringLiteral("utf8mb4_unicode_ci"));
    }
    }
}

// One random edit that fits the designer as it stands.
QString randomEdit(Rng& rng, const DesignerDriver& driver, int& nameCounter)
{
    // About 35% of edits try the key and option tabs. An empty answer falls through, so every call
    // returns a non-empty edit.
    if (rng.chance(35)) {
        const QString edit = randomKeyOrOptionEdit(rng, driver, nameCounter);
        if (!edit.isEmpty())
            return edit;
    }
    return randomColumnEdit(rng, driver.rows(), nameCounter);
}

// Needs a non-empty grid, since rows.at(row) runs before any case is chosen.
QString randomColumnEdit(Rng& rng, const QList<ColumnDefinition>& rows, int& nameCounter)
{
    const int count = int(rows.size());
    const int row = rng.below(count);
    const ColumnDefinition& column = rows.at(row);
    const QString at = QString::number(row);
    const auto newName = [&] { return rng.pick(namePool()) + QString::number(++nameCounter); };
    const bool integer = isIntegerType(column.type);
    // Fifteen outcomes. The default case, 14, toggles the row's key flag.
    switch (rng.below(15)) {
    case 0:
        return QStringLiteral("rename|%1|%2").arg(at, newName());
    case 1:
        return QStringLiteral("up|") + at;
    case 2:
        return QStringLiteral("down|") + at;
    case 3: {
        // Each kind is "type|length", so an insert reads like "insert|2|n5|decimal|6,2", with an
        // empty length for int and datetime.
        static const QStringList kinds = {QStringLiteral("int|"), QStringLiteral("varchar|24"),
                                          QStringLiteral("decimal|6,2"), QStringLiteral("datetime|")};
        return QStringLiteral("insert|%1|%2|%3").arg(at, newName(), rng.pick(kinds));
    }
    case 4:
        // Appends go at the end of the grid, with a name and either int or varchar(12).
        return QStringLiteral("append|%1|%2").arg(newName(), rng.chance(50) ? QStringLiteral("int|")
                                                                             : QStringLiteral("varchar|12"));
    case 5:
        return QStringLiteral("duplicate|") + at;
    case 6:
        // Deleting only with more than two rows keeps at least two columns, since no other edit
        // removes one. The fallback is a move up.
        return count > 2 ? QStringLiteral("delete|") + at : QStringLiteral("up|") + at;
    case 7: {
        // A column that is UNSIGNED or ZEROFILL is not retyped here. It gets a NOT NULL toggle
        // instead.
        if (column.isUnsigned || column.isZerofill)
            return QStringLiteral("notnull|%1|%2").arg(at, column.notNull ? "off" : "on");
        static const QStringList types = {QStringLiteral("int|"), QStringLiteral("bigint|"),
                                          QStringLiteral("varchar|24"), QStringLiteral("decimal|10,2"),
                                          QStringLiteral("datetime|")};
        // A retype is two steps. For example, "decimal|10,2" becomes "type|3|decimal" then
        // "length|3|10,2". For "int|" the length step clears the length.
        const QString type = rng.pick(types);
        return QStringLiteral("type|%1|%2").arg(at, type.section(QLatin1Char('|'), 0, 0))
            + QStringLiteral("\n") + QStringLiteral("length|%1|%2").arg(at, type.section(QLatin1Char('|'), 1, 1));
    }
    case 8:
        // For a varchar, sets a new length from 30 to 49. For any other type, toggles NOT NULL.
        if (column.type == QLatin1String("varchar"))
            return QStringLiteral("length|%1|%2").arg(at).arg(30 + rng.below(20));
        return QStringLiteral("notnull|%1|%2").arg(at, column.notNull ? "off" : "on");
    case 9:
        // UNSIGNED toggles only on integer types. Other columns get a comment from the pool.
        if (integer)
            return QStringLiteral("unsigned|%1|%2").arg(at, column.isUnsigned ? "off" : "on");
        return QStringLiteral("comment|%1|%2").arg(at, rng.pick(textPool()));
    case 10:
        if (integer)
            return QStringLiteral("zerofill|%1|%2").arg(at, column.isZerofill ? "off" : "on");
        return QStringLiteral("notnull|%1|%2").arg(at, column.notNull ? "off" : "on");
    // Default values fit the column's type most of the time. One in five draws clears the default
    // or sets NULL. Decimals get values such as "17.25", date and time columns get
    // CURRENT_TIMESTAMP or a fixed time, and any other type gets a pool text.
    case 11: {
        QString value;
        const QString type = column.type.toLower();
        if (rng.chance(20))
            value = rng.chance(50) ? QString() : QStringLiteral("NULL");
        else if (integer)
            value = QString::number(rng.below(100));
        else if (type == QLatin1String("decimal"))
            value = QStringLiteral("%1.25").arg(rng.below(50));
        else if (type == QLatin1String("datetime") || type == QLatin1String("timestamp"))
            value = rng.chance(50) ? QStringLiteral("CURRENT_TIMESTAMP") : QStringLiteral("2024-05-06 07:08:09");
        else
            value = rng.pick(textPool());
        return QStringLiteral("default|%1|%2").arg(at, value);
    }
    case 12:
        // Toggles AUTO_INCREMENT on whatever row was drawn, whatever its type, so the server may
        // refuse the save.
        return QStringLiteral("ai|%1|%2").arg(at, column.autoIncrement ? "off" : "on");
    case 13:
        // 15% of comment edits clear the comment.
        return QStringLiteral("comment|%1|%2").arg(at, rng.chance(15) ? QString() : rng.pick(textPool()));
    default:
        return QStringLiteral("key|") + at;
    }
}

// The server's own rewriting of what the designer sent: display widths,
// UNSIGNED implied by ZEROFILL, defaults in the column's format.
// The text between a type's parentheses as the grid holds it: the length,
// then the decimals.
QString typeLength(const ColumnDefinition& row)
{
    // For example, length "8" and decimals "2" give "8,2". Without decimals it is the length
    // alone, which may be empty.
    return row.decimals.isEmpty() ? row.length : row.length + QLatin1Char(',') + row.decimals;
}

// Builds the COLUMN_TYPE text the server reports for a grid row. For example, "INT" with no length
// and ZEROFILL set gives "int(10) unsigned zerofill", and "decimal" with length "6" gives
// "decimal(6,0)". An explicit length is kept as written.
QString expectedTypeText(const ColumnDefinition& row)
{
    QString base = row.type.trimmed().toLower();
    QString length = typeLength(row).trimmed();
    const bool isUnsigned = row.isUnsigned || row.isZerofill;
    // BOOLEAN and BOOL are reported as tinyint(1), so both base and length are replaced.
    if (base == QLatin1String("boolean") || base == QLatin1String("bool")) {
        base = QStringLiteral("tinyint");
        length = QStringLiteral("1");
    }
    // Pairs of display widths, signed first, unsigned second. Signed int shows 11 because of its
    // minus sign, and unsigned int shows 10.
    static const QHash<QString, QPair<int, int>> widths = {
        {QStringLiteral("tinyint"), {4, 3}},   {QStringLiteral("smallint"), {6, 5}},
        {QStringLiteral("mediumint"), {9, 8}}, {QStringLiteral("int"), {11, 10}},
        {QStringLiteral("bigint"), {20, 20}}};
    if (length.isEmpty() && widths.contains(base))
        length = QString::number(isUnsigned ? widths.value(base).second : widths.value(base).first);
    // A decimal without a scale gets ",0". A decimal with no length at all gets "10,0".
    if (base == QLatin1String("decimal") && !length.contains(QLatin1Char(',')))
        length = (length.isEmpty() ? QStringLiteral("10") : length) + QStringLiteral(",0");
    QString text = base;
    if (!length.isEmpty())
        text += QLatin1Char('(') + length + QLatin1Char(')');
    if (isUnsigned)
        text += QStringLiteral(" unsigned");
    if (row.isZerofill)
        text += QStringLiteral(" zerofill");
    return text;
}

// Predicts the Default column of SHOW FULL COLUMNS for a default as the grid holds it, given the
// expected type text. An empty value or NULL, in any case, predicts an empty cell.
QString expectedShownDefault(const QString& value, const QString& typeText)
{
    if (value.isEmpty() || value.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
        return QString();
    static const QRegularExpression now(QStringLiteral("^current_timestamp(\\((\\d*)\\))?$"),
                                        QRegularExpression::CaseInsensitiveOption);
    // CURRENT_TIMESTAMP with or without a precision is normalised to lowercase with parentheses.
    // "CURRENT_TIMESTAMP" gives "current_timestamp()", and "current_timestamp(3)" keeps its 3.
    const QRegularExpressionMatch match = now.match(value.trimmed());
    if (match.hasMatch())
        return QStringLiteral("current_timestamp(%1)").arg(match.captured(2));
    static const QRegularExpression bits(QStringLiteral("^b'([01]+)'$"));
    const QRegularExpressionMatch bitMatch = bits.match(value);
    // Bit columns skip this branch, and their literal is returned unchanged at the end.
    if (bitMatch.hasMatch() && !typeText.startsWith(QLatin1String("bit"))) {
        // A bit literal is a number in numeric columns and a byte in text.
        const uint number = bitMatch.captured(1).toUInt(nullptr, 2);
        if (isIntegerType(typeText.section(QLatin1Char('('), 0, 0)) || typeText.startsWith(QLatin1String("decimal")))
            return expectedShownDefault(QString::number(number), typeText);
        // In any non-numeric column, the number becomes a single character with that code.
        return QString(QChar(number));
    }
    static const QRegularExpression integer(QStringLiteral("^-?\\d+$"));
    static const QRegularExpression numeric(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    // The base type is cut at '(' and then at ' ', so "int(10) unsigned zerofill" yields "int" and
    // "bigint unsigned" yields "bigint".
    const QString base = typeText.section(QLatin1Char('('), 0, 0).section(QLatin1Char(' '), 0, 0);
    if (isIntegerType(base) && integer.match(value).hasMatch()) {
        // Reparsing drops leading zeros, so "007" gives "7".
        QString digits = QString::number(value.toLongLong());
        if (typeText.contains(QLatin1String("zerofill"))) {
            // The display width is read between the parentheses. For "int(10) unsigned zerofill"
            // it is 10, so "42" becomes "0000000042".
            const int width = typeText.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0).toInt();
            digits = digits.rightJustified(width, QLatin1Char('0'));
        }
        return digits;
    }
    // An integer column keeps a number with decimals rounded half away from
    // zero ('8.25' is stored as 8, '-8.5' as -9).
    if (isIntegerType(base) && numeric.match(value).hasMatch())
        return expectedShownDefault(QString::number(std::llround(value.toDouble())), typeText);
    if (base == QLatin1String("decimal") && numeric.match(value).hasMatch()) {
        // The scale is the number after the comma. "5" in decimal(10,2) becomes "5.00", and in
        // decimal(10,0) it becomes "5".
        const int scale = typeText.section(QLatin1Char(','), 1).section(QLatin1Char(')'), 0, 0).toInt();
        return QString::number(value.toDouble(), 'f', scale);
    }
    // Anything else, such as text, a date or a non-numeric value in a numeric column, is expected
    // exactly as given.
    return value;
}

// One column as SHOW FULL COLUMNS tells it, in the designer's terms.
struct ShownColumn
{
    // Field, Type, Null, Key, Default, Extra and Comment, in the order line() joins them.
    QString field, type, null, key, defaultText, extra, comment;

    QString line() const
    {
        // One comparable line per column, fields joined with " | ", used both for equality checks
        // and for failure messages.
        return QStringList{field, type, null, key, defaultText, extra, comment}.join(QStringLiteral(" | "));
    }
};

// Reads the server's columns in table order.
QList<ShownColumn> shownColumns(PelvorTest::AdminConnection& admin, const QString& database, const QString& table)
{
    QList<ShownColumn> columns;
    const QList<Row> rows =
        admin.query(QStringLiteral("SHOW FULL COLUMNS FROM %1.%2").arg(quotedName(database), quotedName(table)));
    for (const Row& row : rows) {
        const auto text = [&row](int index) { return QString::fromUtf8(row.value(index)); };
        // SHOW FULL COLUMNS returns Field, Type, Collation, Null, Key, Default, Extra, Privileges
        // and Comment. Positions 2 and 7, collation and privileges, are skipped.
        columns.append({text(0), text(1), text(3), text(4), text(5), text(6), text(8)});
    }
    return columns;
}

// Ordered by SEQ_IN_INDEX, so the comparison checks the key's column order. The fixture gives b
// then a.
QStringList primaryKey(PelvorTest::AdminConnection& admin, const QString& database, const QString& table)
{
    QStringList names;
    const QList<Row> rows = admin.query(
        QStringLiteral("SELECT COLUMN_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = %1 "
                       "AND TABLE_NAME = %2 AND INDEX_NAME = 'PRIMARY' ORDER BY SEQ_IN_INDEX")
            .arg(sqlNameLiteral(database), sqlNameLiteral(table)));
    for (const Row& row : rows)
        names.append(QString::fromUtf8(row.value(0)));
    return names;
}

// Every attribute of every column, keyed by name, for "untouched keeps all".
QHash<QString, QStringList> columnAttributes(PelvorTest::AdminConnection& admin, const QString& database,
                                             const QString& table)
{
    QHash<QString, QStringList> attributes;
    const QList<Row> rows = admin.query(
        QStringLiteral("SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, EXTRA, CHARACTER_SET_NAME, "
                       "COLLATION_NAME, GENERATION_EXPRESSION, COLUMN_COMMENT FROM information_schema.COLUMNS "
                       "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
            .arg(sqlNameLiteral(database), sqlNameLiteral(table)));
    for (const Row& row : rows) {
        QStringList values;
        // The name is the map key. The values start at COLUMN_TYPE: 0 type, 1 nullable, 2 default,
        // 3 extra, 4 charset, 5 collation, 6 generation expression, 7 comment.
        for (int i = 1; i < row.size(); ++i)
            values.append(row.at(i).isNull() ? QStringLiteral("<null>") : QString::fromUtf8(row.at(i)));
        attributes.insert(QString::fromUtf8(row.value(0)), values);
    }
    return attributes;
}

// Backticked names in an expression replaced all at once.
QString renamedExpression(const QString& expression, const QMap<QString, QString>& renames)
{
    // Matches a backticked name, with a doubled backtick standing for one inside it.
    static const QRegularExpression quotedName(QStringLiteral("`((?:[^`]|``)*)`"));
    QString result;
    qsizetype last = 0;
    auto matches = quotedName.globalMatch(expression);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += expression.mid(last, match.capturedStart() - last);
        // Unescapes before the lookup and escapes again after it. For example, "(`a` * 2)" with a
        // renamed to "we`ird1" gives "(`we``ird1` * 2)".
        const QString name = match.captured(1).replace(QStringLiteral("``"), QStringLiteral("`"));
        // Each name is replaced from the original map, never from an earlier replacement's output,
        // so a swap of a and b does not chain. Text outside backticks is copied unchanged.
        result += QLatin1Char('`') + QString(renames.value(name, name)).replace(QLatin1Char('`'), QStringLiteral("``"))
            + QLatin1Char('`');
        last = match.capturedEnd();
    }
    return result + expression.mid(last);
}

// Compares only what the grid shows for a column. The key flag and the original name are left out,
// so a column whose only change is its key flag still counts as untouched.
bool gridVisibleChange(const ColumnDefinition& row, const ColumnDefinition& loaded)
{
    return row.name != loaded.name || row.type != loaded.type || row.length != loaded.length
        || row.decimals != loaded.decimals || row.isUnsigned != loaded.isUnsigned
        || row.isZerofill != loaded.isZerofill || row.notNull != loaded.notNull
        || row.defaultValue != loaded.defaultValue || row.autoIncrement != loaded.autoIncrement
        || row.comment != loaded.comment || row.isVirtual != loaded.isVirtual;
}

// What the server must hold after a successful save of `model` over
// `loaded` (both as the grid showed them), and the key in its order.
struct Expectation
{
    // One expected SHOW FULL COLUMNS row per model row, in grid order, with only "PRI" ever in the
    // key field.
    QList<ShownColumn> columns;
    // Current column names in the key's expected order. An empty list means no primary key.
    QStringList key;
};

Expectation expectedStructure(const QList<ColumnDefinition>& loaded, const QList<ColumnDefinition>& model,
                              const QHash<QString, QString>& loadedExtra)
{
    // Pointers into loaded, which the caller keeps alive for the whole call.
    QHash<QString, const ColumnDefinition*> loadedByName;
    for (const ColumnDefinition& column : loaded)
        loadedByName.insert(column.name, &column);

    // The key: the flagged rows, the loaded ones first in their loaded order.
    QStringList loadedKey;   // loaded names, in key order (the fixture's key is (b, a))
    for (const QString& name : {QStringLiteral("b"), QStringLiteral("a")}) {
        if (loadedByName.contains(name) && loadedByName.value(name)->primaryKey)
            loadedKey.append(name);
    }
    QHash<QString, QString> newNameOf;
    bool droppedKeyColumn = false;
    // Maps each original name still present in the grid to its current name. A deleted loaded
    // column has no entry.
    for (const ColumnDefinition& row : model) {
        if (!row.originalName.isEmpty())
            newNameOf.insert(row.originalName, row.name);
    }
    // True when any column of the loaded key was deleted from the grid.
    for (const QString& name : std::as_const(loadedKey))
        droppedKeyColumn = droppedKeyColumn || !newNameOf.contains(name);
    QStringList flaggedLoaded, flaggedNew;
    // A flagged loaded column outside the old key, such as c, counts as new and is listed under
    // its current name.
    for (const ColumnDefinition& row : model) {
        if (!row.primaryKey)
            continue;
        if (loadedKey.contains(row.originalName))
            flaggedLoaded.append(row.originalName);
        else
            flaggedNew.append(row.name);
    }
    Expectation expectation;
    // With no flagged rows, the old key survives, renamed, unless one of its columns was deleted,
    // in which case no key is expected.
    if (flaggedLoaded.isEmpty() && flaggedNew.isEmpty()) {
        if (!droppedKeyColumn) {
            for (const QString& name : std::as_const(loadedKey))
                expectation.key.append(newNameOf.value(name));
        }
    } else {
        // Otherwise, the still-flagged old key columns come first, in their old order, followed by
        // the other flagged rows in grid order. For example, unflagging b and flagging n3 gives a,
        // n3.
        for (const QString& name : std::as_const(loadedKey)) {
            if (flaggedLoaded.contains(name))
                expectation.key.append(newNameOf.value(name));
        }
        expectation.key += flaggedNew;
    }

    for (const ColumnDefinition& row : model) {
        // Rows without an original name, such as inserted or appended ones, have no loaded
        // counterpart.
        const ColumnDefinition* was = row.originalName.isEmpty() ? nullptr : loadedByName.value(row.originalName);
        const QString extraWas = was ? loadedExtra.value(was->name) : QString();
        // Whether the loaded column was generated is read from the server's Extra text, not from
        // the grid.
        const bool generated = extraWas.contains(QLatin1String("GENERATED"));
        ShownColumn column;
        column.field = row.name;
        column.type = expectedTypeText(row);
        const bool inKey = expectation.key.contains(row.name);
        // The server keeps key and AUTO_INCREMENT columns NOT NULL whatever
        // the statement declared.
        column.null = generated || (!row.notNull && !inKey && !row.autoIncrement) ? QStringLiteral("YES")
                                                                                  : QStringLiteral("NO");
        column.key = inKey ? QStringLiteral("PRI") : QString();
        // No default is expected for generated or AUTO_INCREMENT columns.
        if (!generated && !row.autoIncrement)
            column.defaultText = expectedShownDefault(row.defaultValue, column.type);
        QStringList extra;
        if (row.autoIncrement)
            extra.append(QStringLiteral("auto_increment"));
        // Only a generated column's Extra text and an ON UPDATE clause are carried over from the
        // loaded column. A new column carries nothing but auto_increment.
        if (generated)
            extra.append(extraWas);
        else if (extraWas.startsWith(QLatin1String("on update")))
            extra.append(extraWas);
        column.extra = extra.join(QStringLiteral(", "));
        // A NOT NULL TIMESTAMP with ON UPDATE and no default gets the zero
        // time from the server.
        if (column.defaultText.isEmpty() && !row.autoIncrement && column.null == QLatin1String("NO")
            && column.type.startsWith(QLatin1String("timestamp")) && column.extra.startsWith(QLatin1String("on update")))
            column.defaultText = QStringLiteral("0000-00-00 00:00:00");
        column.comment = row.comment;
        expectation.columns.append(column);
    }
    return expectation;
}

// The shown columns of the server without "MUL"/"UNI" keys, which only
// secondary indexes give.
QList<ShownColumn> withPrimaryKeyOnly(QList<ShownColumn> columns)
{
    // The expectation marks only primary key columns, so MUL and UNI are cleared from the server's
    // side before comparing.
    for (ShownColumn& column : columns) {
        if (column.key != QLatin1String("PRI"))
            column.key.clear();
    }
    return columns;
}

// Turns columns into comparable lines, keeping their order.
QStringList lines(const QList<ShownColumn>& columns)
{
    QStringList result;
    for (const ShownColumn& column : columns)
        result.append(column.line());
    return result;
}

// The designer's grid read back as SHOW FULL COLUMNS would show it.
QList<ShownColumn> gridAsShown(const QList<ColumnDefinition>& rows, const QHash<QString, QString>& extras)
{
    QList<ShownColumn> columns;
    for (const ColumnDefinition& row : rows) {
        ShownColumn column;
        column.field = row.name;
        const QString length = typeLength(row);
        column.type = row.type + (length.isEmpty() ? QString() : QLatin1Char('(') + length + QLatin1Char(')'))
            + (row.isUnsigned ? QStringLiteral(" unsigned") : QString())
            + (row.isZerofill ? QStringLiteral(" zerofill") : QString());
        column.null = row.notNull ? QStringLiteral("NO") : QStringLiteral("YES");
        column.key = row.primaryKey ? QStringLiteral("PRI") : QString();
        column.defaultText = row.defaultValue;
        column.extra = extras.value(row.name);
        column.comment = row.comment;
        columns.append(column);
    }
    return columns;
}

// An index list in one form: "`a`(8) DESC, `b`". The server keeps a prefix
// only where it shortens a textual column: a column whose type changed to a
// number, or whose length fell to the prefix or below, is indexed whole.
QString canonicalIndexColumns(const QString& text, const QMap<QString, QString>& renames,
                              const QList<ColumnDefinition>& columnsNow)
{
    // Canonicalises an index column list so it can be compared with the server's.
    QList<IndexColumn> columns;
    const QList<ColumnListItem> items = parseColumnList(text);
    for (const ColumnListItem& item : items) {
        IndexColumn column;
        // Old column names are mapped to their new names before the lookup against the current
        // columns.
        column.name = renames.value(item.name, item.name);
        readIndexSuffix(item.suffix, &column.subPart, &column.descending);
        const auto now = std::find_if(columnsNow.begin(), columnsNow.end(),
                                      [&column](const ColumnDefinition& c) { return c.name == column.name; });
        // A column that is no longer in the grid, or a field without a prefix, is kept as parsed.
        if (now != columnsNow.end() && !column.subPart.isEmpty()) {
            const QString type = now->type.toLower();
            const bool textual = type.contains(QLatin1String("char")) || type.contains(QLatin1String("text"))
                || type.contains(QLatin1String("blob")) || type.contains(QLatin1String("binary"));
            const bool sized = type.contains(QLatin1String("char")) || type.contains(QLatin1String("binary"));
            // For example, `d`(8) on a varchar(40) keeps its prefix, but after d's length becomes
            // 6 it is `d`. Text and blob types have no length and keep their prefix.
            if (!textual || (sized && !now->length.isEmpty() && now->length.toInt() <= column.subPart.toInt()))
                column.subPart.clear();
        }
        columns.append(column);
    }
    return indexColumnListText(columns);
}

// The secondary indexes of the server, one line each, by name.
QStringList serverIndexes(PelvorTest::AdminConnection& admin, const QString& database, const QString& table)
{
    // Keyed by index name, so the lines come out sorted by name.
    QMap<QString, QList<IndexColumn>> columns;
    QMap<QString, QString> heads;
    const QList<Row> rows =
        admin.query(QStringLiteral("SHOW INDEX FROM %1.%2").arg(quotedName(database), quotedName(table)));
    // SHOW INDEX returns one row per indexed column. The positions used are 1 Non_unique, 2
    // Key_name, 4 Column_name, 5 Collation (D for descending), 7 Sub_part, 10 Index_type and 12
    // Index_comment.
    for (const Row& row : rows) {
        const auto text = [&row](int index) { return QString::fromUtf8(row.value(index)); };
        const QString name = text(2);
        // The primary key is checked separately through primaryKey and SHOW FULL COLUMNS.
        if (name == QLatin1String("PRIMARY"))
            continue;
        IndexColumn column;
        column.name = text(4);
        column.subPart = row.value(7).isNull() ? QString() : text(7);
        column.descending = text(5) == QLatin1String("D");
        columns[name].append(column);
        const QString kind = text(10) == QLatin1String("FULLTEXT") ? QStringLiteral("FULLTEXT")
            : text(1) == QLatin1String("0")                        ? QStringLiteral("UNIQUE")
                                                                   : QStringLiteral("NORMAL");
        // Each row of an index rewrites the same head, whose kind comes from the index type or
        // Non_unique.
        heads.insert(name, kind + QStringLiteral(" | ") + text(12));
    }
    QStringList lines;
    // Lines read "name | columns | kind | comment", the form that indexDifferences splits.
    for (auto it = heads.cbegin(); it != heads.cend(); ++it)
        lines.append(it.key() + QStringLiteral(" | ") + indexColumnListText(columns.value(it.key()))
                     + QStringLiteral(" | ") + it.value());
    return lines;
}

// The foreign keys of the server, one line each, by name.
QStringList serverForeignKeys(PelvorTest::AdminConnection& admin, const QString& database, const QString& table)
{
    // One row per constraint column, ordered by constraint name and column position, so a
    // multi-column key lists its columns in order.
    const QList<Row> rows = admin.query(
        QStringLiteral("SELECT k.CONSTRAINT_NAME, k.COLUMN_NAME, k.REFERENCED_TABLE_SCHEMA, k.REFERENCED_TABLE_NAME, "
                       "k.REFERENCED_COLUMN_NAME, r.DELETE_RULE, r.UPDATE_RULE FROM information_schema.KEY_COLUMN_USAGE k "
                       "JOIN information_schema.REFERENTIAL_CONSTRAINTS r ON k.CONSTRAINT_SCHEMA = r.CONSTRAINT_SCHEMA "
                       "AND k.CONSTRAINT_NAME = r.CONSTRAINT_NAME AND k.TABLE_NAME = r.TABLE_NAME "
                       "WHERE k.TABLE_SCHEMA = %1 AND k.TABLE_NAME = %2 AND k.REFERENCED_TABLE_NAME IS NOT NULL "
                       "ORDER BY k.CONSTRAINT_NAME, k.ORDINAL_POSITION")
            .arg(sqlNameLiteral(database), sqlNameLiteral(table)));
    QMap<QString, QStringList> parts;
    for (const Row& row : rows) {
        const auto text = [&row](int index) { return QString::fromUtf8(row.value(index)); };
        // Lines are grouped by constraint name in a QMap, which yields them sorted by name.
        QStringList& line = parts[text(0)];
        if (line.isEmpty())
            line = {QString(), text(2) + QLatin1Char('.') + text(3), QString(), text(5), text(6)};
        line[0] += (line[0].isEmpty() ? QString() : QStringLiteral(",")) + text(1);
        line[2] += (line[2].isEmpty() ? QString() : QStringLiteral(",")) + text(4);
    }
    QStringList lines;
    for (auto it = parts.cbegin(); it != parts.cend(); ++it)
        lines.append(it.key() + QStringLiteral(" | ") + it.value().join(QStringLiteral(" | ")));
    return lines;
}

// What the index and foreign-key rows at Save must have become: the
// indexes the user asked for, by name, and the constraints. The server
// makes, renames and drops the indexes it creates for foreign keys itself
// ("generated" ones: named after a constraint, on its columns): those are
// left to it, and only allowed, not required.
struct ExpectedKeys
{
    QMap<QString, QString> indexes;     // name -> "columns | kind | comment"
    QStringList foreignKeys;            // one line each, by name
    QList<QPair<QString, QString>> generated;   // (name, columns) an index of the server's own may have
};

// Derives the expected index and key lines from the tabs' rows at save time. Renames and dropped
// columns both use loaded names as keys.
ExpectedKeys expectedKeys(const QList<IndexDefinition>& loadedIndexes, const QList<ForeignKeyDefinition>& loadedKeys,
                          const QList<IndexDefinition>& indexRows, const QList<ForeignKeyDefinition>& keyRows,
                          const QMap<QString, QString>& renames, const QSet<QString>& dropped, const QString& database,
                          const QList<ColumnDefinition>& columnsNow)
{
    // Reduces a column list to renamed names with no prefix or DESC, the form the server gives an
    // index it creates for a constraint.
    const auto bareColumns = [&renames](const QString& list) {
        QStringList names;
        for (const QString& name : splitColumnList(list))
            names.append(renames.value(name, name));
        QList<IndexColumn> columns;
        for (const QString& name : std::as_const(names))
            columns.append({name, QString(), false});
        return indexColumnListText(columns);
    };
    ExpectedKeys expected;
    QSet<QString> keyNames;
    // Every loaded and every current constraint name is allowed to have such an index, since the
    // server may keep, rename or drop it.
    for (const ForeignKeyDefinition& key : loadedKeys) {
        expected.generated.append({key.name, bareColumns(key.columns)});
        keyNames.insert(key.name);
    }
    for (const ForeignKeyDefinition& row : keyRows) {
        expected.generated.append({row.name, bareColumns(row.columns)});
        // A key with no columns, or one using a deleted column, is not expected to exist after the
        // save.
        if (splitColumnList(row.columns).isEmpty() || columnListUsesAny(row.columns, dropped))
            continue;
        QStringList columns;
        for (const QString& name : splitColumnList(row.columns))
            columns.append(renames.value(name, name));
        // Column lists are renamed, and an empty schema means the table's own database.
        expected.foreignKeys.append(QStringList{row.name, columns.join(QLatin1Char(',')),
                                                (row.refSchema.isEmpty() ? database : row.refSchema)
                                                    + QLatin1Char('.') + row.refTable,
                                                splitColumnList(row.refColumns).join(QLatin1Char(',')), row.onDelete,
                                                row.onUpdate}
                                        .join(QStringLiteral(" | ")));
    }
    // Sorted so the expected list can be compared directly with the server's name-ordered lines.
    expected.foreignKeys.sort();

    for (const IndexDefinition& row : indexRows) {
        // Indexes on a deleted column, or with no columns, are not expected.
        if (columnListUsesAny(row.columns, dropped) || splitColumnList(row.columns).isEmpty())
            continue;
        // An untouched index the server made for a constraint stays its own.
        const auto loaded = std::find_if(loadedIndexes.begin(), loadedIndexes.end(), [&row](const IndexDefinition& i) {
            return i.name == row.originalName;
        });
        // Skipped only when the loaded index bears a loaded constraint's name and its name,
        // columns, kind and comment are all unchanged. Any edit makes it an index the user asked
        // for.
        if (loaded != loadedIndexes.end() && keyNames.contains(row.originalName) && row.name == loaded->name
            && row.columns == loaded->columns && row.kind == loaded->kind && row.comment == loaded->comment)
            continue;
        expected.indexes.insert(row.name, canonicalIndexColumns(row.columns, renames, columnsNow) + QStringLiteral(" | ")
                                              + row.kind + QStringLiteral(" | ") + row.comment);
    }
    return expected;
}

// The differences between the server's indexes and the expected ones.
QStringList indexDifferences(const QStringList& serverLines, const ExpectedKeys& expected)
{
    // Compares the server's index lines with the expected ones and returns one message per
    // difference, or an empty list when they match.
    QStringList differences;
    QSet<QString> seen;
    for (const QString& line : serverLines) {
        const QString name = line.section(QStringLiteral(" | "), 0, 0);
        const QString rest = line.section(QStringLiteral(" | "), 1);
        seen.insert(name);
        // An expected index must match its columns, kind and comment exactly.
        if (expected.indexes.contains(name)) {
            if (expected.indexes.value(name) != rest)
                differences.append(QStringLiteral("%1: %2, wanted %3").arg(name, rest, expected.indexes.value(name)));
            continue;
        }
        const QString columns = rest.section(QStringLiteral(" | "), 0, 0);
        // An unexpected index is tolerated only if it is NORMAL, has an empty comment, and has a
        // name and columns listed among the generated pairs.
        const bool generated = rest == columns + QStringLiteral(" | NORMAL | ")
            && expected.generated.contains(qMakePair(name, columns));
        if (!generated)
            differences.append(QStringLiteral("%1: %2, not asked for").arg(name, rest));
    }
    // Expected names the server does not have are reported as missing.
    for (auto it = expected.indexes.cbegin(); it != expected.indexes.cend(); ++it) {
        if (!seen.contains(it.key()))
            differences.append(QStringLiteral("%1: missing, wanted %2").arg(it.key(), it.value()));
    }
    return differences;
}

} // namespace

void TestDesignerSaveRandom::randomizedDifferential()
{
    // Provides the scratch database used below through db.
    PELVOR_SCRATCH_DATABASE(db);
    // A fixed seed by default, so that a run fails only when the program
    // or the model changed; PELVOR_DESIGNER_SEED=random explores.
    const QByteArray seedText = qgetenv("PELVOR_DESIGNER_SEED");
    // "random" draws a new seed, an unset variable gives the fixed default, and any other text is
    // parsed as a number. Text that does not parse gives 0.
    const quint32 seed = seedText == "random" ? QRandomGenerator::global()->generate()
        : seedText.isEmpty()                  ? 2737387947u
                                              : seedText.toUInt();
    // 25 runs unless PELVOR_DESIGNER_RUNS is set.
    const int runs = qEnvironmentVariableIsSet("PELVOR_DESIGNER_RUNS")
        ? qEnvironmentVariableIntValue("PELVOR_DESIGNER_RUNS")
        : 25;
    // Prints the seed so a failing run can be replayed with the same seed.
    qInfo("randomized differential: seed %u, %d runs (PELVOR_DESIGNER_SEED, PELVOR_DESIGNER_RUNS)", seed, runs);
    Rng rng{QRandomGenerator(seed)};
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    PelvorTest::AdminConnection& admin = db.admin();
    const QString table = QStringLiteral("rt");
    // Kept across runs, so generated names stay distinct for the whole test.
    int nameCounter = 0;
    int saved = 0, refused = 0, unchanged = 0;

    for (int run = 0; run < runs; ++run) {
        // The fixture is rebuilt on every run, so each run starts from the same table. rt is
        // dropped before rp, since rt's foreign key references rp.
        QVERIFY2(admin.exec(QStringLiteral("DROP TABLE IF EXISTS rt; DROP TABLE IF EXISTS rp;")
                            + QString::fromUtf8(randomFixtureSql)),
                 qPrintable(admin.error()));
        // Server state captured before the designer opens: the CREATE text for refused saves, and
        // attributes and Extra for successful ones.
        const QString createBefore = showCreate(admin, db.name(), table);
        const QHash<QString, QStringList> attributesBefore = columnAttributes(admin, db.name(), table);
        QHash<QString, QString> extraBefore;
        const QList<ShownColumn> shownBefore = shownColumns(admin, db.name(), table);
        for (const ShownColumn& column : shownBefore)
            extraBefore.insert(column.field, column.extra);

        // The designer sits in a tab so that its title, which carries the modified mark, can be
        // checked. The widget takes ownership of it through addTab.
        QTabWidget tabs;
        auto* designer = new TableDesigner(db.name(), table, bridge.get());
        tabs.addTab(designer, table);
        DesignerDriver driver(designer);
        // Loads must finish before the rows are read. Otherwise the baseline would be incomplete.
        QVERIFY(driver.waitForLoads());
        const QList<ColumnDefinition> loaded = driver.rows();
        const QList<IndexDefinition> loadedIndexes = driver.indexRows();
        const QList<ForeignKeyDefinition> loadedKeys = driver.foreignKeyRows();

        QStringList edits;
        // One to eight edits. An edit may hold several newline-separated steps, each of which is
        // recorded for the failure message and must be accepted by the driver.
        const int editCount = 1 + rng.below(8);
        for (int i = 0; i < editCount; ++i) {
            const QStringList steps = randomEdit(rng, driver, nameCounter).split(QLatin1Char('\n'));
            for (const QString& step : steps) {
                edits.append(step);
                QVERIFY2(driver.apply(step), qPrintable(driver.error()));
            }
        }
        const QList<ColumnDefinition> model = driver.rows();
        const QList<IndexDefinition> indexModel = driver.indexRows();
        const QList<ForeignKeyDefinition> keyModel = driver.foreignKeyRows();
        const TableOptions optionsModel = driver.options();
        // Options as the server reports them before the save. Only the collation is compared,
        // since it implies the charset.
        const TableOptions optionsBefore = [&] {
            TableOptions options;
            const QList<Row> rows = admin.query(
                QStringLiteral("SELECT ENGINE, TABLE_COLLATION FROM information_schema.TABLES "
                               "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = 'rt'")
                    .arg(sqlNameLiteral(db.name())));
            options.engine = QString::fromUtf8(rows.value(0).value(0));
            options.collation = QString::fromUtf8(rows.value(0).value(1));
            return options;
        }();
        const bool charsetChanged = optionsModel.collation != optionsBefore.collation;
        // The statement is only shown in failure messages, together with the seed, the run and the
        // edits.
        const QString statement = designer->buildSaveScript().statement;
        const QString context = QStringLiteral("seed %1, run %2\nedits:\n  %3\nstatement:\n  %4\n")
                                    .arg(seed)
                                    .arg(run)
                                    .arg(edits.join(QStringLiteral("\n  ")), statement);

        // The values of the columns whose type stays, by their names before and after.
        QStringList valueColumnsBefore, valueColumnsAfter;
        // Generated columns and new rows are skipped. A column qualifies only if its name before,
        // type, length, decimals, UNSIGNED and ZEROFILL all match a loaded column.
        for (const ColumnDefinition& row : model) {
            if (row.originalName.isEmpty() || extraBefore.value(row.originalName).contains(QLatin1String("GENERATED")))
                continue;
            for (const ColumnDefinition& was : loaded) {
                // A column that becomes AUTO_INCREMENT has its NULLs numbered by the server.
                if (was.name == row.originalName && was.type == row.type && was.length == row.length
                    && was.decimals == row.decimals && was.isUnsigned == row.isUnsigned && was.isZerofill == row.isZerofill
                    && (was.autoIncrement || !row.autoIncrement)) {
                    valueColumnsBefore.append(was.name);
                    valueColumnsAfter.append(row.name);
                }
            }
        }
        // No query is made when no column qualifies.
        const QStringList valuesBefore = valueColumnsBefore.isEmpty()
            ? QStringList()
            : columnValues(admin, db.name(), table, valueColumnsBefore);

        // The title and modified mark are recorded before saving, for the refused case, which must
        // leave them as they were.
        const QString titleAtSave = tabs.tabText(0);
        const bool modifiedAtSave = designer->isModified();
        PelvorTest::ModalResponder responder;
        // Exactly one message box must answer the save, and its title decides which branch runs.
        QVERIFY(DesignerDriver::save(designer));
        QVERIFY2(responder.count() == 1, qPrintable(context + boxes(responder)));
        const PelvorTest::ModalResponder::Seen outcome = responder.last();

        // Warnings (a value rounded to fewer decimals) come with a saved change.
        if (outcome.title == QLatin1String("Success") || outcome.title == QLatin1String("Saved with Warnings")) {
            ++saved;
            const Expectation expected = expectedStructure(loaded, model, extraBefore);
            {
                // The server's MUL and UNI markers are cleared, since the expectation knows only
                // PRI.
                const QStringList actual = lines(withPrimaryKeyOnly(shownColumns(admin, db.name(), table)));
                const QStringList wanted = lines(expected.columns);
                QVERIFY2(actual == wanted,
                         qPrintable(context + QStringLiteral("server:\n  ") + actual.join(QStringLiteral("\n  "))
                                    + QStringLiteral("\nmodel:\n  ") + wanted.join(QStringLiteral("\n  "))));
                const QStringList key = primaryKey(admin, db.name(), table);
                QVERIFY2(key == expected.key,
                         qPrintable(context + QStringLiteral("key ") + key.join(QLatin1Char(','))
                                    + QStringLiteral(" wanted ") + expected.key.join(QLatin1Char(','))));
            }

            // Dropped starts with every loaded name and loses each one still in the grid. Renames
            // maps old names to new ones for the columns whose name changed.
            QMap<QString, QString> renames;
            QSet<QString> dropped;
            for (const ColumnDefinition& was : loaded)
                dropped.insert(was.name);
            for (const ColumnDefinition& row : model) {
                dropped.remove(row.originalName);
                if (!row.originalName.isEmpty() && row.name != row.originalName)
                    renames.insert(row.originalName, row.name);
            }

            // Indexes, constraints and options as the tabs held them.
            const ExpectedKeys keys =
                expectedKeys(loadedIndexes, loadedKeys, indexModel, keyModel, renames, dropped, db.name(), model);
            const QStringList indexes = serverIndexes(admin, db.name(), table);
            const QStringList indexProblems = indexDifferences(indexes, keys);
            QVERIFY2(indexProblems.isEmpty(), qPrintable(context + QStringLiteral("indexes:\n  ")
                                                         + indexes.join(QStringLiteral("\n  "))
                                                         + QStringLiteral("\ndifferences:\n  ")
                                                         + indexProblems.join(QStringLiteral("\n  "))));
            const QStringList foreignKeys = serverForeignKeys(admin, db.name(), table);
            QVERIFY2(foreignKeys == keys.foreignKeys, qPrintable(context + QStringLiteral("foreign keys:\n  ")
                                                                 + foreignKeys.join(QStringLiteral("\n  "))
                                                                 + QStringLiteral("\nwanted:\n  ")
                                                                 + keys.foreignKeys.join(QStringLiteral("\n  "))));
            const QByteArray options = admin.scalar(
                QStringLiteral("SELECT CONCAT(ENGINE, ' ', TABLE_COLLATION) FROM information_schema.TABLES "
                               "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = 'rt'")
                    .arg(sqlNameLiteral(db.name())));
            // Compared without regard to case against the Options tab's engine and collation.
            QVERIFY2(QString::fromUtf8(options).compare(optionsModel.engine + QLatin1Char(' ') + optionsModel.collation,
                                                        Qt::CaseInsensitive)
                         == 0,
                     qPrintable(context + QString::fromUtf8(options)));

            // Columns the user left alone keep every attribute (the character
            // set follows a conversion of the whole table).
            const QHash<QString, QStringList> attributesAfter = columnAttributes(admin, db.name(), table);
            // Checks the columns the user did not visibly change.
            for (const ColumnDefinition& row : model) {
                const auto was = std::find_if(loaded.begin(), loaded.end(), [&row](const ColumnDefinition& c) {
                    return c.name == row.originalName;
                });
                if (row.originalName.isEmpty() || was == loaded.end() || gridVisibleChange(row, *was))
                    continue;
                QStringList before = attributesBefore.value(was->name);
                QStringList after = attributesAfter.value(row.name);
                // Position 6 is the generation expression, so renamed columns inside it are
                // renamed in the expected text too.
                before[6] = renamedExpression(before[6], renames); // the server renames inside expressions
                // A charset change converts every text column, so the expected charset and
                // collation, positions 4 and 5, are taken from after.
                if (charsetChanged) {
                    before[4] = after.value(4);
                    before[5] = after.value(5);
                }
                if (expected.key.contains(row.name))
                    before[1] = QStringLiteral("NO"); // key columns are NOT NULL
                QVERIFY2(after == before, qPrintable(context + row.name + QStringLiteral(": ")
                                                     + before.join(QLatin1Char('|')) + QStringLiteral(" -> ")
                                                     + after.join(QLatin1Char('|'))));
            }

            // Values of unchanged-type columns are read under their new names and must match the
            // values read before the save.
            if (!valueColumnsAfter.isEmpty())
                QVERIFY2(columnValues(admin, db.name(), table, valueColumnsAfter) == valuesBefore, qPrintable(context));

            // The reload shows the same model, unmarked.
            QVERIFY(driver.waitForLoads());
            QHash<QString, QString> extraAfter;
            for (const ShownColumn& column : expected.columns)
                extraAfter.insert(column.field, column.extra);
            // The expected Extra text stands in for the grid's, keyed by column name.
            const QStringList reloaded = lines(gridAsShown(driver.rows(), extraAfter));
            const QStringList wanted = lines(expected.columns);
            QVERIFY2(reloaded == wanted, qPrintable(context + QStringLiteral("reloaded:\n  ")
                                                    + reloaded.join(QStringLiteral("\n  "))
                                                    + QStringLiteral("\nwanted:\n  ")
                                                    + wanted.join(QStringLiteral("\n  "))));
            // The tab title must be the bare table name, with no modified mark.
            QVERIFY2(tabs.tabText(0) == table, qPrintable(context + tabs.tabText(0)));
        } else {
            // Counted separately, for the summary printed at the end.
            if (outcome.title == QLatin1String("No Changes"))
                ++unchanged;
            else
                ++refused;
            // PELVOR_DESIGNER_VERBOSE prints every refused or empty save along with the dialog's
            // text.
            if (qEnvironmentVariableIsSet("PELVOR_DESIGNER_VERBOSE"))
                qInfo().noquote() << context << outcome.text;
            QVERIFY2(outcome.title == QLatin1String("Save Failed") || outcome.title == QLatin1String("No Changes"),
                     qPrintable(context + outcome.title));
            // A refused save must leave the table exactly as it was.
            QVERIFY2(showCreate(admin, db.name(), table) == createBefore, qPrintable(context));
            // The mark stays as the edits left it (an edit that changed
            // nothing, such as clearing an empty default, leaves none).
            QVERIFY2(tabs.tabText(0) == titleAtSave, qPrintable(context + tabs.tabText(0)));
            QVERIFY2(designer->isModified() == modifiedAtSave, qPrintable(context));
            // A save that is refused rather than empty must have had a modified designer.
            QVERIFY2(modifiedAtSave || outcome.title == QLatin1String("No Changes"), qPrintable(context));
        }
    }
    // The summary shows how many runs reached the structural checks and how many did not.
    qInfo("randomized differential: %d saved, %d refused by the server, %d without changes", saved, refused,
          unchanged);
}

// Expands to the test program's entry point for this class.
PELVOR_TEST_MAIN(TestDesignerSaveRandom)
#include "tst_designersaverandom.moc"
