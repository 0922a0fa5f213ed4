/*
 * Tests the table designer's free functions with Qt's data-driven tests: each _data slot adds
 * named rows, and the slot of the same name fetches one row and compares what the function
 * returns. The column plan is fed by a fixed six-column table from loadedTable, edited through the
 * small text language of editedRows. indexFrom, keyFrom and renameMap build the loaded and edited
 * index and foreign-key rows, and lists built with replaced and removed describe an edit as a
 * variation of the loaded list. Rows that expect a refusal carry a problem text instead of
 * clauses, and IndexFieldDialog is driven through child widgets it finds by object name.
 */
#include "testmain.h"

#include "listedits.h"

#include "schema/columnalterplan.h"
#include "schema/columndefault.h"
#include "schema/columnlist.h"
#include "schema/columntype.h"
#include "schema/designertitle.h"
#include "schema/foreignkeychanges.h"
#include "schema/indexchanges.h"
#include "schema/tableoptionchanges.h"
#include "schema/indexfielddialog.h"

#include <QComboBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

// The designer's plain functions: the type split of the column load, the
// column lists of the index and foreign-key rows, the tab mark and the SQL
// of a typed default, and the clauses of index, foreign-key and option edits.
class TestDesignerHelpers : public QObject
{
    Q_OBJECT

private slots:
    // Each pair is one data-driven test: QtTest runs the slot once for every row that the matching
    // _data slot adds, under that row's name.
    void typeSplit_data();
    void typeSplit();
    void splitColumnList_data();
    void splitColumnList();
    void columnListUsesAny_data();
    void columnListUsesAny();
    void modifiedMark_data();
    void modifiedMark();
    void typedDefault_data();
    void typedDefault();
    void columnPlan_data();
    void columnPlan();
    void renameColumnReferences_data();
    void renameColumnReferences();
    void rewriteColumnList_data();
    void rewriteColumnList();
    void indexFieldDialog_data();
    void indexFieldDialog();
    void indexClauses_data();
    void indexClauses();
    void foreignKeyClauses_data();
    void foreignKeyClauses();
    void optionClauses_data();
    void optionClauses();
};

namespace {

// Builds a column as the load would give it. Because name equals originalName, the plan sees no
// rename until an edit changes name. A keySequence above zero makes the column a NOT NULL key
// column at that place in the key. Zero leaves it nullable and outside the key.
ColumnDefinition loadedColumn(const QString& name, const QString& type, const QString& length, int keySequence)
{
    ColumnDefinition column;
    // Both names start alike; editedRows's rename changes only name, so the plan can tell the old
    // name from the new one.
    column.name = column.originalName = name;
    column.type = type;
    column.length = length;
    // Here a key column is always NOT NULL and any other column starts nullable; loadedTable
    // overrides this for d.
    column.notNull = keySequence > 0;
    column.primaryKey = keySequence > 0;
    column.keySequence = keySequence;
    return column;
}

// a INT key (second), b VARCHAR(10) utf8mb4_bin key (first), c INT DEFAULT 5, d TIMESTAMP ON UPDATE,
// e DECIMAL(10,2), f INT AS (a * 2) VIRTUAL.
QList<ColumnDefinition> loadedTable()
{
    // a is the second key column and b the first, so the key's loaded order (b, a) differs from
    // the row order (a, b). The "key restated" row of columnPlan_data expects ADD PRIMARY KEY
    // (`b`, `a`, `c`), which shows the plan keeps the loaded order.
    QList<ColumnDefinition> columns = {loadedColumn("a", "int", "11", 2), loadedColumn("b", "varchar", "10", 1),
                                       loadedColumn("c", "int", "11", 0), loadedColumn("d", "timestamp", "", 0),
                                       loadedColumn("e", "decimal", "10", 0), loadedColumn("f", "int", "11", 0)};
    // The scale is held apart from length, so e reads as decimal(10,2) once the plan joins them.
    columns[4].decimals = "2";
    // The expression is kept in backtick form, which columnPlan_data expects back verbatim in
    // GENERATED ALWAYS AS (`a` * 2).
    columns[5].generationExpression = "`a` * 2";
    columns[5].isVirtual = true;
    // Character set and collation are kept on b, so a comment edit must restate them, as the
    // "comment edit" row expects.
    columns[1].charset = "utf8mb4";
    columns[1].collation = "utf8mb4_bin";
    // defaultValue is what the grid shows and defaultSql is the server's notation. The rows of
    // columnPlan_data expect DEFAULT 5 unquoted while the value is unchanged, and a quoted literal
    // once it is typed.
    columns[2].defaultValue = "5";
    columns[2].hasDefault = true;
    columns[2].defaultSql = "5";
    // d is NOT NULL without being in the key, which overrides loadedColumn. With its DEFAULT and
    // ON UPDATE it is the column whose whole definition a move must restate.
    columns[3].notNull = true;
    columns[3].defaultValue = "current_timestamp()";
    columns[3].hasDefault = true;
    columns[3].defaultSql = "current_timestamp()";
    columns[3].onUpdate = "current_timestamp()";
    return columns;
}

// The grid after a list of edits: "move|from|to", "rename|row|name",
// "comment|row|text", "default|row|text", "delete|row", "key|row", "add|row|name",
// "length|row|text", "type|row|text", "decimals|row|text", "virtual|row|on/off".
QList<ColumnDefinition> editedRows(const QStringList& edits)
{
    // Edits apply in order to a fresh copy of the loaded table, so the row number in a later edit
    // refers to the list after earlier moves, deletes and adds. For example, "add|6|n" then
    // "type|6|" edits the new seventh row.
    QList<ColumnDefinition> rows = loadedTable();
    for (const QString& edit : edits) {
        // value(1) gives an empty string when the field is absent, so toInt yields row 0; every
        // edit kind except a bare one indexes part[2].
        const QStringList part = edit.split('|');
        const int row = part.value(1).toInt();
        // Each branch changes one field of one row. length rejoins everything after the row with
        // '|', so a typed length holding the separator survives the split. key toggles the flag
        // rather than setting it, and virtual is on only for the exact text "on".
        if (part[0] == "move")
            rows.move(row, part[2].toInt());
        else if (part[0] == "rename")
            rows[row].name = part[2];
        else if (part[0] == "comment")
            rows[row].comment = part[2];
        else if (part[0] == "default")
            rows[row].defaultValue = part[2];
        else if (part[0] == "delete")
            rows.removeAt(row);
        else if (part[0] == "key")
            rows[row].primaryKey = !rows[row].primaryKey;
        else if (part[0] == "length")
            rows[row].length = part.mid(2).join('|');
        else if (part[0] == "type")
            rows[row].type = part[2];
        else if (part[0] == "decimals")
            rows[row].decimals = part[2];
        else if (part[0] == "virtual")
            rows[row].isVirtual = part[2] == "on";
        else if (part[0] == "add") {
            // An added column has an empty originalName, type int and no length. The plan writes
            // it as a new column, e.g. "ADD COLUMN `n` int NULL".
            ColumnDefinition column;
            column.name = part[2];
            column.type = "int";
            rows.insert(row, column);
        }
    }
    return rows;
}

} // namespace

// Rows split a type text as the server reports it into base type, the text inside the parentheses,
// the scale after the comma, and the unsigned and zerofill flags. Enum and set members keep their
// quotes. A parenthesis, a flag word, a doubled quote or a backslash inside a quoted member does
// not end the list. An unclosed parenthesis still yields its contents.
void TestDesignerHelpers::typeSplit_data()
{
    QTest::addColumn<QString>("typeText");
    QTest::addColumn<QString>("baseType");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<bool>("isUnsigned");
    QTest::addColumn<bool>("isZerofill");

    // "int(10) unsigned zerofill" splits into int, 10, no scale and both flags.
    QTest::newRow("width, unsigned and zerofill") << "int(10) unsigned zerofill" << "int" << "10" << "" << true << true;
    QTest::newRow("unsigned without width") << "int unsigned" << "int" << "" << "" << true << false;
    // Flags are matched in any case, and the base type keeps its case as given.
    QTest::newRow("upper-case flags") << "BIGINT(20) UNSIGNED" << "BIGINT" << "20" << "" << true << false;
    QTest::newRow("precision and scale") << "decimal(10,2)" << "decimal" << "10" << "2" << false << false;
    QTest::newRow("double with a scale, unsigned") << "double(8,3) unsigned" << "double" << "8" << "3" << true << false;
    QTest::newRow("float with a precision only") << "float(7)" << "float" << "7" << "" << false << false;
    QTest::newRow("no parentheses") << "timestamp" << "timestamp" << "" << "" << false << false;
    QTest::newRow("enum") << "enum('a','b')" << "enum" << "'a','b'" << "" << false << false;
    // The ')' inside the quoted member 'a)' must not be taken as the end of the list.
    QTest::newRow("enum value holding a parenthesis")
        << "enum('a)','b')" << "enum" << "'a)','b'" << "" << false << false;
    // After C++ unescaping the text is enum('c''d)','e\\f)'); the doubled quote and the backslash
    // pair both stay inside their members.
    QTest::newRow("enum value with a quote and a backslash")
        << "enum('c''d)','e\\\\f)')" << "enum" << "'c''d)','e\\\\f)'" << "" << false << false;
    // "unsigned" here is a member's text inside quotes, so isUnsigned stays false.
    QTest::newRow("enum value naming a flag") << "set('x unsigned')" << "set" << "'x unsigned'" << "" << false << false;
    // Without a closing parenthesis the length is still read as 20.
    QTest::newRow("unclosed parenthesis") << "varchar(20" << "varchar" << "20" << "" << false << false;
}

void TestDesignerHelpers::typeSplit()
{
    QFETCH(QString, typeText);
    QFETCH(QString, baseType);
    QFETCH(QString, length);
    QFETCH(QString, scale);
    QFETCH(bool, isUnsigned);
    QFETCH(bool, isZerofill);

    // All five parts are compared, so a row checks the flags as well as the length.
    const ColumnTypeParts parts = splitColumnType(typeText);
    QCOMPARE(parts.baseType, baseType);
    QCOMPARE(parts.length, length);
    QCOMPARE(parts.scale, scale);
    QCOMPARE(parts.isUnsigned, isUnsigned);
    QCOMPARE(parts.isZerofill, isZerofill);
}

// Rows turn the Fields text of an index or a key into plain column names, without backticks,
// prefix lengths or ASC/DESC, whether the names are quoted or bare.
void TestDesignerHelpers::splitColumnList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("quoted names") << "`a`, `b`" << QStringList{"a", "b"};
    QTest::newRow("order and prefix") << "`a` ASC, `b`(10) DESC" << QStringList{"a", "b"};
    QTest::newRow("bare names") << "a,b,c" << QStringList{"a", "b", "c"};
    QTest::newRow("bare name with order") << " b DESC , c" << QStringList{"b", "c"};
    // Inside backticks a doubled backtick is one backtick of the name.
    QTest::newRow("doubled backtick") << "`a``b`, `c`" << QStringList{"a`b", "c"};
    // A comma inside backticks belongs to the name and does not split the list.
    QTest::newRow("comma inside backticks") << "`x,y`(5), z" << QStringList{"x,y", "z"};
    // Empty items are skipped, so ", `a`,, " yields only a, and empty or blank text yields an
    // empty list.
    QTest::newRow("empty items skipped") << ", `a`,, " << QStringList{"a"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("blank") << "   " << QStringList{};
}

void TestDesignerHelpers::splitColumnList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    // The :: prefix calls the free function, which the slot of the same name would otherwise hide;
    // the same holds in the other slots below.
    QCOMPARE(::splitColumnList(text), names);
}

// Rows ask whether any name in the set is the name of a whole item of the list, compared exactly
// and case-sensitively.
void TestDesignerHelpers::columnListUsesAny_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("uses");

    QTest::newRow("second item with prefix and order") << "`a` ASC, `b`(10) DESC" << QStringList{"b"} << true;
    // "ab" is an item of its own and does not count as using "a".
    QTest::newRow("no partial match") << "ab, c" << QStringList{"a"} << false;
    QTest::newRow("case-sensitive") << "`Id`" << QStringList{"id"} << false;
    QTest::newRow("escaped name") << "`a``b`" << QStringList{"a`b"} << true;
    QTest::newRow("empty list") << "" << QStringList{"a"} << false;
    QTest::newRow("blank list") << "  " << QStringList{"a"} << false;
    QTest::newRow("no names") << "`a`" << QStringList{} << false;
}

void TestDesignerHelpers::columnListUsesAny()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QFETCH(bool, uses);
    // The names go in as a QSet, as the function takes a set.
    QCOMPARE(::columnListUsesAny(text, QSet<QString>(names.begin(), names.end())), uses);
}

// withModifiedMark puts "* " before a title once. withoutModifiedMark strips a leading star with
// or without its blank. A star elsewhere in the title is text.
void TestDesignerHelpers::modifiedMark_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("marked");
    QTest::addColumn<QString>("unmarked");

    QTest::newRow("plain") << "orders" << "* orders" << "orders";
    QTest::newRow("already marked") << "* orders" << "* orders" << "orders";
    // "*orders" already counts as marked, so no second mark is added, yet removing the mark still
    // gives "orders".
    QTest::newRow("star without blank") << "*orders" << "*orders" << "orders";
    QTest::newRow("star inside") << "a*b" << "* a*b" << "a*b";
}

void TestDesignerHelpers::modifiedMark()
{
    QFETCH(QString, title);
    QFETCH(QString, marked);
    QFETCH(QString, unmarked);
    QCOMPARE(withModifiedMark(title), marked);
    QCOMPARE(withoutModifiedMark(title), unmarked);
}

// null and current_timestamp, in any case, become SQL keywords in upper case; empty parentheses
// are dropped and a precision is kept. Any other text becomes a quoted literal with quotes and
// backslashes doubled, so typed text cannot end the literal.
void TestDesignerHelpers::typedDefault_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sql");

    QTest::newRow("null") << "null" << "NULL";
    QTest::newRow("current_timestamp") << "current_timestamp" << "CURRENT_TIMESTAMP";
    QTest::newRow("with parentheses") << "CURRENT_TIMESTAMP()" << "CURRENT_TIMESTAMP";
    QTest::newRow("with precision") << "current_timestamp(3)" << "CURRENT_TIMESTAMP(3)";
    QTest::newRow("number") << "0" << "'0'";
    // After C++ unescaping, it's C:\temp becomes 'it''s C:\\temp'.
    QTest::newRow("quote and backslash") << "it's C:\\temp" << "'it''s C:\\\\temp'";
    QTest::newRow("injection stays a literal") << "x'; DROP TABLE t; -- " << "'x''; DROP TABLE t; -- '";
    // Only current_timestamp is taken as a function; now() becomes the literal 'now()'.
    QTest::newRow("other function") << "now()" << "'now()'";
}

void TestDesignerHelpers::typedDefault()
{
    QFETCH(QString, typed);
    QFETCH(QString, sql);
    QCOMPARE(typedDefaultSql(typed), sql);
}

// Each row lists edits for editedRows and the clauses in the order columnPlan gathers them: DROP
// PRIMARY KEY first if the plan asks for it, then the drops, the column clauses and the key
// clauses.
void TestDesignerHelpers::columnPlan_data()
{
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QStringList>("clauses");   // or, starting with "problem:", a text the refusal holds

    QTest::newRow("no edit") << QStringList{} << QStringList{};
    // Moving d from row 3 to row 1 puts it after a. Only d gets a clause, restated with its
    // default and ON UPDATE and placed with AFTER `a`.
    QTest::newRow("one column moved up writes that column only")
        << QStringList{"move|3|1"}
        << QStringList{"CHANGE COLUMN `d` `d` timestamp NOT NULL DEFAULT current_timestamp() "
                       "ON UPDATE current_timestamp() AFTER `a`"};
    QTest::newRow("a column moved to the front")
        << QStringList{"move|2|0"} << QStringList{"CHANGE COLUMN `c` `c` int(11) NULL DEFAULT 5 FIRST"};
    QTest::newRow("a comment edit keeps the place and the character set")
        << QStringList{"comment|1|it's \\ here"}
        << QStringList{"CHANGE COLUMN `b` `b` varchar(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL "
                       "COMMENT 'it''s \\\\ here'"};
    QTest::newRow("a deleted column only drops")
        << QStringList{"delete|2"} << QStringList{"DROP COLUMN `c`"};
    // c is renamed to c`2, written with a doubled backtick. The new column at row 3 follows it,
    // and its AFTER names the new name.
    QTest::newRow("rename, and a new column placed after the new name")
        << QStringList{"rename|2|c`2", "add|3|n"}
        << QStringList{"CHANGE COLUMN `c` `c``2` int(11) NULL DEFAULT 5", "ADD COLUMN `n` int NULL AFTER `c``2`"};
    // After the move d is first and c is in row 3, and the clauses follow that grid order. c's
    // typed default becomes a quoted literal with its quote doubled, while d's unchanged default
    // keeps current_timestamp().
    QTest::newRow("a typed default is a literal, an unchanged one keeps the server's notation")
        << QStringList{"default|2|x'); DROP TABLE t; --", "move|3|0"}
        << QStringList{"CHANGE COLUMN `d` `d` timestamp NOT NULL DEFAULT current_timestamp() "
                       "ON UPDATE current_timestamp() FIRST",
                       "CHANGE COLUMN `c` `c` int(11) NULL DEFAULT 'x''); DROP TABLE t; --'"};
    // key|2 toggles c into the key. The key is dropped and added again with the loaded order b, a
    // kept and c appended.
    QTest::newRow("the key restated in its loaded order, a new column after")
        << QStringList{"key|2"} << QStringList{"DROP PRIMARY KEY", "ADD PRIMARY KEY (`b`, `a`, `c`)"};
    // Deleting b (row 1) drops the column and restates the key with a alone.
    QTest::newRow("a key column dropped leaves the other")
        << QStringList{"delete|1"} << QStringList{"DROP COLUMN `b`", "DROP PRIMARY KEY", "ADD PRIMARY KEY (`a`)"};
    // Clearing the flag of both key columns yields no clause at all.
    QTest::newRow("every key flag cleared says nothing about the key")
        << QStringList{"key|0", "key|1"} << QStringList{};
    // key|0 clears a and delete|1 removes b. The key is dropped with no ADD PRIMARY KEY, and this
    // DROP PRIMARY KEY comes ahead of DROP COLUMN.
    QTest::newRow("every key flag cleared and a key column dropped")
        << QStringList{"key|0", "delete|1"} << QStringList{"DROP PRIMARY KEY", "DROP COLUMN `b`"};
    QTest::newRow("decimals are the scale of the type")
        << QStringList{"decimals|4|4"} << QStringList{"CHANGE COLUMN `e` `e` decimal(10,4) NULL"};
    QTest::newRow("precision and decimals")
        << QStringList{"length|4|12", "decimals|4|0"} << QStringList{"CHANGE COLUMN `e` `e` decimal(12,0) NULL"};
    // A refusal's problem text names the column, here "e".
    QTest::newRow("decimals that are no number stop the save")
        << QStringList{"decimals|4|2); DROP TABLE t; --"} << QStringList{"problem:Decimals of column \"e\""};
    // An emptied length leaves the decimals no precision to go with, so the save is refused.
    QTest::newRow("decimals without a precision stop the save")
        << QStringList{"length|4|", "decimals|4|3"} << QStringList{"problem:Decimals of column \"e\""};
    // " BIGINT " is trimmed and lower-cased and keeps the loaded length, giving bigint(11).
    QTest::newRow("a typed type is written as the server names it")
        << QStringList{"type|2| BIGINT "} << QStringList{"CHANGE COLUMN `c` `c` bigint(11) NULL DEFAULT 5"};
    // "INT" and " 11" match the loaded int and 11 once normalised, so there is no clause.
    QTest::newRow("a type typed as loaded changes nothing") << QStringList{"type|2|INT", "length|2| 11"} << QStringList{};
    // The doubled blank collapses and the words are lower-cased. The emptied length leaves no
    // parentheses.
    QTest::newRow("a type of two words")
        << QStringList{"type|2|double  PRECISION", "length|2|"} << QStringList{"CHANGE COLUMN `c` `c` double precision NULL DEFAULT 5"};
    QTest::newRow("a type with a statement after it stops the save")
        << QStringList{"type|2|INT; SET NAMES latin1; -- "} << QStringList{"problem:Type of column \"c\""};
    // A word outside the server's type names is refused, as is the empty type of the added row n
    // in the next row.
    QTest::newRow("a type the server does not know stops the save")
        << QStringList{"type|2|integr"} << QStringList{"problem:Type of column \"c\""};
    QTest::newRow("an empty type stops the save") << QStringList{"add|6|n", "type|6|"} << QStringList{"problem:Type of column \"n\""};
    // The length must be a plain number; trailing SQL is refused, and so is "1e3" below.
    QTest::newRow("a length with SET NAMES after it stops the save")
        << QStringList{"length|1|30) NULL; SET NAMES latin1 #"} << QStringList{"problem:Length of column \"b\""};
    QTest::newRow("a length with a temporary table after it stops the save")
        << QStringList{"length|2|10); CREATE TEMPORARY TABLE u (id INT); -- "}
        << QStringList{"problem:Length of column \"c\""};
    QTest::newRow("a length that is no number stops the save")
        << QStringList{"length|1|1e3"} << QStringList{"problem:Length of column \"b\""};
    // The members are copied inside the parentheses as typed, their spacing included; each doubled
    // quote and backslash pair stays inside its member.
    QTest::newRow("enum members in quotes, a quote and a backslash doubled")
        << QStringList{"type|2|enum", "length|2|'a', 'it''s','b\\\\c',''"}
        << QStringList{"CHANGE COLUMN `c` `c` enum('a', 'it''s','b\\\\c','') NULL DEFAULT 5"};
    QTest::newRow("set members in quotes") << QStringList{"type|2|SET", "length|2|'x','y'"}
                                           << QStringList{"CHANGE COLUMN `c` `c` set('x','y') NULL DEFAULT 5"};
    // In 'a\' a backslash stands before the closing quote, which the server would read as an
    // escaped quote, so the save is refused.
    QTest::newRow("an enum member whose quote a backslash would escape stops the save")
        << QStringList{"type|2|enum", "length|2|'a\\', 'b'"} << QStringList{"problem:Length of column \"c\""};
    QTest::newRow("an enum member left open stops the save")
        << QStringList{"type|2|enum", "length|2|'a','b"} << QStringList{"problem:Length of column \"c\""};
    QTest::newRow("enum members followed by a statement stop the save")
        << QStringList{"type|2|enum", "length|2|'a'); DROP TABLE t; -- '"} << QStringList{"problem:Length of column \"c\""};
    // Precision and scale typed together under length, with decimals emptied, give decimal(12,3).
    // With the loaded decimals 2 still set, the next row is refused.
    QTest::newRow("precision and scale typed under length")
        << QStringList{"length|4|12,3", "decimals|4|"} << QStringList{"CHANGE COLUMN `e` `e` decimal(12,3) NULL"};
    QTest::newRow("precision and scale under length beside decimals stop the save")
        << QStringList{"length|4|12,3"} << QStringList{"problem:Decimals of column \"e\""};
    // Turning the virtual column f stored drops it and adds it again in the same place, after e.
    QTest::newRow("a generated column made stored is made again in its place")
        << QStringList{"virtual|5|off"}
        << QStringList{"DROP COLUMN `f`", "ADD COLUMN `f` int(11) GENERATED ALWAYS AS (`a` * 2) STORED AFTER `e`"};
    // A rename together with the change to stored is refused, and the problem names the loaded
    // name "f".
    QTest::newRow("a generated column renamed and made stored stops the save")
        << QStringList{"virtual|5|off", "rename|5|g"} << QStringList{"problem:Column \"f\""};
    QTest::newRow("a generated column renamed keeps its kind")
        << QStringList{"rename|5|g"} << QStringList{"CHANGE COLUMN `f` `g` int(11) GENERATED ALWAYS AS (`a` * 2) VIRTUAL"};
}

// The plan compares the loaded table with the edited rows. A single expected entry starting
// "problem:" checks that plan.problem contains the text after that 8-character prefix. Otherwise
// the plan must hold no problem.
void TestDesignerHelpers::columnPlan()
{
    QFETCH(QStringList, edits);
    QFETCH(QStringList, clauses);

    const ColumnAlterPlan plan = planColumnChanges(loadedTable(), editedRows(edits));
    if (clauses.size() == 1 && clauses.first().startsWith(QLatin1String("problem:"))) {
        QVERIFY2(plan.problem.contains(clauses.first().mid(8)), qPrintable(plan.problem));
        return;
    }
    QCOMPARE(plan.problem, QString());
    QStringList all;
    // The plan reports the first key drop as a flag, so the clause text is added here to compare
    // one list.
    if (plan.dropPrimaryKeyFirst)
        all.append(QStringLiteral("DROP PRIMARY KEY"));
    all += plan.dropColumnClauses + plan.columnClauses + plan.keyClauses;
    QCOMPARE(all, clauses);
}

// Rows rewrite backticked names in a generated-column expression through the map, all at once.
// Text inside single- or double-quoted strings is left alone, including strings with doubled
// quotes and backslash escapes.
void TestDesignerHelpers::renameColumnReferences_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QStringList>("renames"); // "old>new"
    QTest::addColumn<QString>("result");

    QTest::newRow("one name") << "`a` * 2" << QStringList{"a>x"} << "`x` * 2";
    // With a>b and b>a applied at once the result is `b` - `a`; applying one rename after the
    // other would give `a` - `a`.
    QTest::newRow("two names swapped at once") << "`a` - `b`" << QStringList{"a>b", "b>a"} << "`b` - `a`";
    QTest::newRow("names inside strings stay") << "concat(`a`, '`a`', \"`a`\")" << QStringList{"a>x"}
                                               << "concat(`x`, '`a`', \"`a`\")";
    QTest::newRow("escaped quotes inside a string")
        << "if(`c` = 'it''s \\' `a`', `a`, 0)" << QStringList{"a>x"} << "if(`c` = 'it''s \\' `a`', `x`, 0)";
    // The name q`t appears as `q``t`. The new name q``u is written with each of its backticks
    // doubled, giving `q````u`.
    QTest::newRow("doubled backticks") << "json_valid(`q``t`)" << QStringList{"q`t>q``u"}
                                       << "json_valid(`q````u`)";
}

void TestDesignerHelpers::renameColumnReferences()
{
    QFETCH(QString, expression);
    QFETCH(QStringList, renames);
    QFETCH(QString, result);
    // section(0, 0) takes the text before the first '>', and section(1) the rest.
    QMap<QString, QString> map;
    for (const QString& pair : renames)
        map.insert(pair.section('>', 0, 0), pair.section('>', 1));
    QCOMPARE(::renameColumnReferences(expression, map), result);
}

// Rows quote bare names, apply renames while keeping prefix and order, empty the whole list when
// it holds a dropped column, and leave a blank list as it is.
void TestDesignerHelpers::rewriteColumnList_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("renames"); // "old>new"
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("result");

    QTest::newRow("bare names quoted") << "a,b" << QStringList{} << QStringList{} << "`a`, `b`";
    QTest::newRow("rename keeps prefix and order")
        << "`t`(20) DESC, `d` ASC" << QStringList{"t>text"} << QStringList{} << "`text`(20) DESC, `d` ASC";
    QTest::newRow("bare name with order") << "b DESC" << QStringList{"b>c"} << QStringList{} << "`c` DESC";
    QTest::newRow("new name with a backtick") << "`a`" << QStringList{"a>x`y"} << QStringList{} << "`x``y`";
    // b is dropped, so the result is empty even though a would survive under the name z.
    QTest::newRow("a dropped column empties the list")
        << "`a`, `b`(5)" << QStringList{"a>z"} << QStringList{"b"} << "";
    QTest::newRow("blank stays as it is") << "  " << QStringList{} << QStringList{"a"} << "  ";
}

void TestDesignerHelpers::rewriteColumnList()
{
    QFETCH(QString, list);
    QFETCH(QStringList, renames);
    QFETCH(QStringList, dropped);
    QFETCH(QString, result);
    QMap<QString, QString> map;
    for (const QString& pair : renames)
        map.insert(pair.section('>', 0, 0), pair.section('>', 1));
    QCOMPARE(::rewriteColumnList(list, map, QSet<QString>(dropped.begin(), dropped.end())), result);
}

// The dialog shows one row per backticked item: a name combo, a sub-part cell and an order combo.
// A loaded item without an order shows ASC. Bare items are left out, and an unknown name shows the
// first column. The steps click its tool buttons, and fields is the text it returns.
void TestDesignerHelpers::indexFieldDialog_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("rows");     // "name|sub part|order" as the dialog shows them
    QTest::addColumn<QString>("steps");        // up:row, down:row, add, remove:row, none
    QTest::addColumn<QString>("fields");

    const QStringList columns = {"id", "title", "we`ird", "body"};
    QTest::newRow("empty list") << "" << columns << QStringList{} << "none" << "";
    QTest::newRow("loaded names get an order")
        << "`id`, `title`" << columns << QStringList{"id||ASC", "title||ASC"} << "none" << "`id` ASC, `title` ASC";
    QTest::newRow("prefix and DESC") << "`body`(20) DESC" << columns << QStringList{"body|20|DESC"} << "none"
                                     << "`body`(20) DESC";
    QTest::newRow("backtick in a name")
        << "`we``ird` DESC, `id`" << columns << QStringList{"we`ird||DESC", "id||ASC"} << "none"
        << "`we``ird` DESC, `id` ASC";
    QTest::newRow("items without backticks are dropped")
        << "id, `title`" << columns << QStringList{"title||ASC"} << "none" << "`title` ASC";
    QTest::newRow("unknown name shows the first column")
        << "`gone`" << columns << QStringList{"id||ASC"} << "none" << "`id` ASC";
    QTest::newRow("move up the last row")
        << "`id`, `title`, `body`(9)" << columns << QStringList{"id||ASC", "title||ASC", "body|9|ASC"} << "up:2"
        << "`id` ASC, `body`(9) ASC, `title` ASC";
    QTest::newRow("move down the first row")
        << "`id` DESC, `title`" << columns << QStringList{"id||DESC", "title||ASC"} << "down:0"
        << "`title` ASC, `id` DESC";
    QTest::newRow("up on the first and down on the last do nothing")
        << "`id`, `title`" << columns << QStringList{"id||ASC", "title||ASC"} << "up:0;down:1"
        << "`id` ASC, `title` ASC";
    QTest::newRow("add and remove")
        << "`id`" << columns << QStringList{"id||ASC"} << "add;remove:0" << "`id` ASC";
    // With no column names the combo is empty, and the text is "`` ASC".
    QTest::newRow("no column names") << "`a`" << QStringList{} << QStringList{"||ASC"} << "none" << "`` ASC";
}

void TestDesignerHelpers::indexFieldDialog()
{
    QFETCH(QString, list);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, rows);
    QFETCH(QString, steps);
    QFETCH(QString, fields);

    // The dialog is built but not shown; its table and buttons are found by object name.
    IndexFieldDialog dialog(list, columns);
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("fieldTable"));
    QVERIFY(table);
    QStringList shown;
    for (int row = 0; row < table->rowCount(); ++row) {
        // Cells 0 and 2 hold combo widgets and cell 1 an item, so a row reads as "name|sub
        // part|order".
        shown.append(qobject_cast<QComboBox*>(table->cellWidget(row, 0))->currentText() + '|'
                     + table->item(row, 1)->text() + '|'
                     + qobject_cast<QComboBox*>(table->cellWidget(row, 2))->currentText());
    }
    QCOMPARE(shown, rows);

    // Steps are separated by ';'. "add" has no row, so its section(1) is empty and gives 0. Any
    // other action first makes its row current, so the button acts on that row.
    for (const QString& step : steps.split(';')) {
        const QString action = step.section(':', 0, 0);
        const int row = step.section(':', 1).toInt();
        if (action == "none")
            continue;
        if (action != "add")
            table->setCurrentCell(row, 0);
        // Any action other than up, down and add clicks the remove button.
        const char* button = action == "up" ? "moveUpButton"
            : action == "down"              ? "moveDownButton"
            : action == "add"               ? "addButton"
                                            : "removeButton";
        dialog.findChild<QToolButton*>(QLatin1String(button))->click();
    }
    QCOMPARE(dialog.fieldsText(), fields);
    // The moved entry stays selected.
    if (steps.startsWith("up:2"))
        QCOMPARE(table->currentRow(), 1);
}

namespace {

// Turns "old>new" pairs into a map; section(1) keeps everything after the first '>' as the new
// name.
QMap<QString, QString> renameMap(const QStringList& renames)
{
    QMap<QString, QString> map;
    for (const QString& pair : renames)
        map.insert(pair.section('>', 0, 0), pair.section('>', 1));
    return map;
}

// "name|columns|kind|method|comment"; a row whose loaded name differs from
// its name is written "original>name|...", a new row ">name|...".
IndexDefinition indexFrom(const QString& text)
{
    // Fields are split on '|', and value() gives an empty string for a missing field, so a short
    // text leaves the later fields empty.
    const QStringList parts = text.split('|');
    IndexDefinition index;
    const QString names = parts.value(0);
    // "a>b" gives original a and name b. ">b" gives an empty original, marking a new row. A text
    // without '>' uses the same name for both.
    index.originalName = names.contains('>') ? names.section('>', 0, 0) : names;
    index.name = names.section('>', -1);
    index.columns = parts.value(1);
    index.kind = parts.value(2);
    index.method = parts.value(3);
    index.comment = parts.value(4);
    return index;
}

// The loaded side of indexClauses. The untouched row there carries BTREE for ft_body, unlike
// FULLTEXT here, and still expects no clause.
QList<IndexDefinition> loadedIndexes()
{
    return {indexFrom("ft_body|`body`|FULLTEXT|FULLTEXT|"), indexFrom("idx_b|`b`(20) DESC, `a`|NORMAL|BTREE|"),
            indexFrom("uq_a|`a`|UNIQUE|BTREE|it's")};
}

// "name|columns|refschema|reftable|refcolumns|ondelete|onupdate", names as
// for indexFrom.
ForeignKeyDefinition keyFrom(const QString& text)
{
    // Same layout and name rules as indexFrom, with three reference fields and two rules.
    const QStringList parts = text.split('|');
    ForeignKeyDefinition key;
    const QString names = parts.value(0);
    key.originalName = names.contains('>') ? names.section('>', 0, 0) : names;
    key.name = names.section('>', -1);
    key.columns = parts.value(1);
    key.refSchema = parts.value(2);
    key.refTable = parts.value(3);
    key.refColumns = parts.value(4);
    key.onDelete = parts.value(5);
    key.onUpdate = parts.value(6);
    return key;
}

QList<ForeignKeyDefinition> loadedKeys()
{
    // One key on one column, and one on two columns that references another schema.
    return {keyFrom("fk_a|a|db|p|id|CASCADE|RESTRICT"), keyFrom("fk_bc|b,c|other|q|x,y|SET NULL|NO ACTION")};
}

} // namespace

// planIndexChanges gets the loaded indexes, the grid rows, the dropped columns and the renames,
// and gives drop clauses, which come before the add clauses. A nonempty problem expects a refusal
// whose text contains it, here the index name.
void TestDesignerHelpers::indexClauses_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("renames");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("clauses"); // drops, then adds
    QTest::addColumn<QString>("problem");

    const QStringList loaded = {"ft_body|`body`|FULLTEXT|BTREE|", "idx_b|`b`(20) DESC, `a`|NORMAL|BTREE|",
                                "uq_a|`a`|UNIQUE|BTREE|it's"};
    QTest::newRow("untouched, FULLTEXT included") << loaded << QStringList{} << QStringList{} << QStringList{}
                                                  << "";
    // The column editor writes ASC on every item, which matches an item loaded without an order,
    // so there is no clause.
    QTest::newRow("the column editor's ASC is the loaded order")
        << replaced(loaded, 1, "idx_b|`b`(20) DESC, `a` ASC|NORMAL|BTREE|") << QStringList{} << QStringList{}
        << QStringList{} << "";
    // A column rename alone gives no index clause, as the server renames the column inside its
    // indexes.
    QTest::newRow("a renamed column leaves its indexes to the server")
        << loaded << QStringList{"b>c`d"} << QStringList{} << QStringList{} << "";
    // The index renamed to idx`new is dropped and added with a doubled backtick, the rename a>z
    // applied, and b's prefix and DESC kept.
    QTest::newRow("renamed index keeps prefix and order")
        << replaced(loaded, 1, "idx_b>idx`new|`b`(20) DESC, `a`|NORMAL|BTREE|") << QStringList{"a>z"}
        << QStringList{}
        << QStringList{"DROP INDEX `idx_b`", "ADD INDEX `idx``new` (`b`(20) DESC, `z`) USING BTREE"} << "";
    // The deleted row drops uq_a. Dropping column b makes idx_b be rebuilt with a alone.
    QTest::newRow("deleted row, and an index that keeps its other column")
        << removed(loaded, 2) << QStringList{} << QStringList{"b"}
        << QStringList{"DROP INDEX `idx_b`", "DROP INDEX `uq_a`", "ADD INDEX `idx_b` (`a`) USING BTREE"} << "";
    QTest::newRow("an index keeps the column left, under its new name")
        << loaded << QStringList{"a>z"} << QStringList{"b"}
        << QStringList{"DROP INDEX `idx_b`", "ADD INDEX `idx_b` (`z`) USING BTREE"} << "";
    // Dropping a and body leaves ft_body and uq_a without columns, so they are only dropped. idx_b
    // keeps `b`(20) DESC.
    QTest::newRow("an index left without columns goes")
        << loaded << QStringList{} << QStringList{"a", "body"}
        << QStringList{"DROP INDEX `ft_body`", "DROP INDEX `idx_b`", "DROP INDEX `uq_a`",
                       "ADD INDEX `idx_b` (`b`(20) DESC) USING BTREE"}
        << "";
    QTest::newRow("kind and comment changed")
        << replaced(loaded, 2, "uq_a|`a`|NORMAL|HASH|x'y\\") << QStringList{} << QStringList{}
        << QStringList{"DROP INDEX `uq_a`", "ADD INDEX `uq_a` (`a`) USING HASH COMMENT 'x''y\\\\'"} << "";
    // A new row without fields adds nothing. A FULLTEXT index is written without a USING method,
    // though its row says HASH.
    QTest::newRow("new rows, one without fields")
        << loaded + QStringList{">idx_n||NORMAL|BTREE|", ">ft2|`body`, `t`|FULLTEXT|HASH|"} << QStringList{}
        << QStringList{} << QStringList{"ADD FULLTEXT INDEX `ft2` (`body`, `t`)"} << "";
    QTest::newRow("a sub part that is no number stops the save")
        << replaced(loaded, 1, "idx_b|`b`(2x) DESC|NORMAL|BTREE|") << QStringList{} << QStringList{}
        << QStringList{} << "idx_b";
    QTest::newRow("typed text after a name stops the save")
        << replaced(loaded, 1, "idx_b|`b`) ; DROP TABLE t; --|NORMAL|BTREE|") << QStringList{} << QStringList{}
        << QStringList{} << "idx_b";
}

void TestDesignerHelpers::indexClauses()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, renames);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, clauses);
    QFETCH(QString, problem);

    QList<IndexDefinition> rowList;
    for (const QString& row : rows)
        rowList.append(indexFrom(row));
    const IndexChanges changes = planIndexChanges(loadedIndexes(), rowList, QSet<QString>(dropped.begin(), dropped.end()),
                                                  renameMap(renames));
    if (!problem.isEmpty()) {
        QVERIFY2(changes.problem.contains(problem), qPrintable(changes.problem));
        return;
    }
    QCOMPARE(changes.problem, QString());
    QCOMPARE(changes.dropClauses + changes.addClauses, clauses);
}

// planForeignKeyChanges is called as planIndexChanges is. Its clauses are drops, then adds.
// separateDrops names keys dropped in a statement of their own, and restoreClauses is expected to
// hold the loaded definition of each of them.
void TestDesignerHelpers::foreignKeyClauses_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("renames");
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("clauses");       // drops, then adds
    QTest::addColumn<QStringList>("separateDrops");
    QTest::addColumn<QStringList>("restore");

    const QStringList loaded = {"fk_a|a|db|p|id|CASCADE|RESTRICT", "fk_bc|b,c|other|q|x,y|SET NULL|NO ACTION"};
    QTest::newRow("untouched, two columns and another schema")
        << loaded << QStringList{} << QStringList{} << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("a renamed column leaves the constraint to the server")
        << loaded << QStringList{"b>b2"} << QStringList{} << QStringList{} << QStringList{} << QStringList{};
    // Changing a rule under the same name puts no drop among the clauses. Instead fk_a is listed
    // in separateDrops, the new definition is added, and the loaded one is kept for restore.
    QTest::newRow("rule changed under the same name")
        << replaced(loaded, 0, "fk_a|a|db|p|id|SET NULL|RESTRICT") << QStringList{} << QStringList{}
        << QStringList{"ADD CONSTRAINT `fk_a` FOREIGN KEY (`a`) REFERENCES `db`.`p` (`id`) ON DELETE SET NULL "
                       "ON UPDATE RESTRICT"}
        << QStringList{"fk_a"}
        << QStringList{"ADD CONSTRAINT `fk_a` FOREIGN KEY (`a`) REFERENCES `db`.`p` (`id`) ON DELETE CASCADE "
                       "ON UPDATE RESTRICT"};
    // The added definition applies the rename c>c`2, while the restore clause keeps the loaded
    // column c and schema other.
    QTest::newRow("only the referenced schema changed")
        << replaced(loaded, 1, "fk_bc|b,c|db|q|x,y|SET NULL|NO ACTION") << QStringList{"c>c`2"} << QStringList{}
        << QStringList{"ADD CONSTRAINT `fk_bc` FOREIGN KEY (`b`, `c``2`) REFERENCES `db`.`q` (`x`, `y`) "
                       "ON DELETE SET NULL ON UPDATE NO ACTION"}
        << QStringList{"fk_bc"}
        << QStringList{"ADD CONSTRAINT `fk_bc` FOREIGN KEY (`b`, `c`) REFERENCES `other`.`q` (`x`, `y`) "
                       "ON DELETE SET NULL ON UPDATE NO ACTION"};
    // A renamed key is dropped and added within the clauses, with nothing separate and nothing to
    // restore.
    QTest::newRow("renamed: dropped and added in one statement")
        << replaced(loaded, 0, "fk_a>fk_a2|a|db|p|id|CASCADE|RESTRICT") << QStringList{} << QStringList{}
        << QStringList{"DROP FOREIGN KEY `fk_a`",
                       "ADD CONSTRAINT `fk_a2` FOREIGN KEY (`a`) REFERENCES `db`.`p` (`id`) ON DELETE CASCADE "
                       "ON UPDATE RESTRICT"}
        << QStringList{} << QStringList{};
    // Deleting the row of fk_a drops it, and dropping column c drops fk_bc. The new row without
    // fields adds nothing.
    QTest::newRow("deleted row, a dropped column, a new row without fields")
        << QStringList{loaded.at(1), ">fk_n||db|p|id|RESTRICT|RESTRICT"} << QStringList{} << QStringList{"c"}
        << QStringList{"DROP FOREIGN KEY `fk_a`", "DROP FOREIGN KEY `fk_bc`"} << QStringList{} << QStringList{};
    // In names a backtick is doubled, while a quote and a backslash stay as they are inside
    // backticks. The typed referenced fields "`i``d`, j" split into two names.
    QTest::newRow("hostile names in a new row, typed referenced fields split")
        << loaded + QStringList{">a`b'c\\d|a|x`y|t`z|`i``d`, j|RESTRICT|SET DEFAULT"} << QStringList{}
        << QStringList{}
        << QStringList{"ADD CONSTRAINT `a``b'c\\d` FOREIGN KEY (`a`) REFERENCES `x``y`.`t``z` (`i``d`, `j`) "
                       "ON DELETE RESTRICT ON UPDATE SET DEFAULT"}
        << QStringList{} << QStringList{};
}

void TestDesignerHelpers::foreignKeyClauses()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, renames);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, clauses);
    QFETCH(QStringList, separateDrops);
    QFETCH(QStringList, restore);

    QList<ForeignKeyDefinition> rowList;
    for (const QString& row : rows)
        rowList.append(keyFrom(row));
    const ForeignKeyChanges changes = planForeignKeyChanges(
        loadedKeys(), rowList, QSet<QString>(dropped.begin(), dropped.end()), renameMap(renames));
    // Every row of this test expects no problem.
    QCOMPARE(changes.problem, QString());
    QCOMPARE(changes.dropClauses + changes.addClauses, clauses);
    QCOMPARE(changes.separateDrops, separateDrops);
    QCOMPARE(changes.restoreClauses, restore);
}

// Each list gives engine, charset, collation and auto increment in that order. Clauses come as
// engine, then AUTO_INCREMENT, then CONVERT TO CHARACTER SET.
void TestDesignerHelpers::optionClauses_data()
{
    QTest::addColumn<QStringList>("loaded");    // engine, charset, collation, auto increment
    QTest::addColumn<QStringList>("current");
    QTest::addColumn<QStringList>("clauses");
    QTest::addColumn<QString>("problem");

    const QStringList innodb = {"InnoDB", "utf8mb4", "utf8mb4_general_ci", "42"};
    QTest::newRow("untouched") << innodb << innodb << QStringList{} << "";
    // A loaded utf8mb3 and a current utf8 count as the same charset.
    QTest::newRow("utf8mb3 shown as utf8, untouched")
        << QStringList{"InnoDB", "utf8mb3", "utf8mb3_unicode_ci", ""}
        << QStringList{"InnoDB", "utf8", "utf8mb3_unicode_ci", ""} << QStringList{} << "";
    QTest::newRow("an engine the list lacks, untouched")
        << QStringList{"Aria", "latin1", "latin1_swedish_ci", ""} << QStringList{"Aria", "latin1", "latin1_swedish_ci", ""}
        << QStringList{} << "";
    // A collation change alone gives a CONVERT clause that repeats the charset.
    QTest::newRow("collation only")
        << innodb << QStringList{"InnoDB", "utf8mb4", "utf8mb4_bin", "42"}
        << QStringList{"CONVERT TO CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"} << "";
    QTest::newRow("every option, in order")
        << innodb << QStringList{"MyISAM", "latin1", "latin1_bin", "100"}
        << QStringList{"ENGINE = MyISAM", "AUTO_INCREMENT = 100", "CONVERT TO CHARACTER SET latin1 COLLATE latin1_bin"}
        << "";
    // An emptied auto increment is written as 0.
    QTest::newRow("auto increment emptied") << innodb << QStringList{"InnoDB", "utf8mb4", "utf8mb4_general_ci", ""}
                                            << QStringList{"AUTO_INCREMENT = 0"} << "";
    // The engine changes too, yet no clause is expected: a refusal empties the whole list.
    QTest::newRow("auto increment with a letter")
        << innodb << QStringList{"MyISAM", "utf8mb4", "utf8mb4_general_ci", "12a"} << QStringList{}
        << "Auto Increment";
    QTest::newRow("auto increment with a statement")
        << innodb << QStringList{"InnoDB", "utf8mb4", "utf8mb4_general_ci", "1; DROP TABLE t"} << QStringList{}
        << "Auto Increment";
    QTest::newRow("collation that is no name")
        << innodb << QStringList{"InnoDB", "utf8mb4", "x COLLATE y", "42"} << QStringList{} << "Collation";
}

void TestDesignerHelpers::optionClauses()
{
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, current);
    QFETCH(QStringList, clauses);
    QFETCH(QString, problem);

    // The four strings fill TableOptions by position; at() needs all four entries, so every row
    // lists four values.
    const auto options = [](const QStringList& values) {
        return TableOptions{values.at(0), values.at(1), values.at(2), values.at(3)};
    };
    const OptionChanges changes = planTableOptionChanges(options(loaded), options(current));
    QCOMPARE(changes.clauses, clauses);
    // A nonempty expected problem must begin the refusal text, and an empty one requires no
    // problem.
    QVERIFY2(problem.isEmpty() ? changes.problem.isEmpty() : changes.problem.startsWith(problem),
             qPrintable(changes.problem));
}

PELVOR_TEST_MAIN(TestDesignerHelpers)
#include "tst_designerhelpers.moc"
