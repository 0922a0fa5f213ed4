/*
 * Tests the table designer's Save against a live server. Each test builds scratch tables and opens
 * a TableDesigner as a tab on a DatabaseBridge of its own. It applies pipe-separated edit strings
 * through DesignerDriver, saves while a ModalResponder records the boxes shown, then compares what
 * the server holds (SHOW CREATE TABLE, information_schema, SHOW INDEX) with a table built from the
 * expected SQL or with a model computed here from the grid. Cutting proxies, held locks and long
 * statements on the program's session cover lost answers, reading again after a reconnect, and
 * saves that must wait without blocking the window. After each outcome the tab's "* " mark and
 * isModified() are checked, as the user's view of unsaved work.
 */
#include "testmain.h"

#include "bridgefixture.h"
#include "cuttingproxy.h"
#include "designerdriver.h"
#include "eventloopturns.h"
#include "listedits.h"
#include "livegrid.h"
#include "modalresponder.h"
#include "runningstatement.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "core/taskpool.h"
#include "grid/editablesqlmodel.h"
#include "schema/columnlist.h"
#include "schema/tabledesigner.h"
#include "sqltext/sqlquoting.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <memory>

// Save in the table designer against the real server: each change the grid
// can make reaches the table as the user made it, nothing else changes, and
// the user sees what happened.
class TestDesignerSave : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs each private slot as a test in declaration order; a slot ending in _data fills
    // the rows that the slot of the same name without the suffix reads with QFETCH, and that slot
    // runs once per row.
    void roundTrip_data();
    void roundTrip();
    void fidelity();
    void randomizedDifferential();
    void hostileNames();
    void outcomesTheUserSees();
    void lostAnswer_data();
    void lostAnswer();
    void noEditSaves_data();
    void noEditSaves();
    void sameNameForeignKeyPutBack();
    void removedRowsMark_data();
    void removedRowsMark();
    void indexLosingColumns_data();
    void indexLosingColumns();
    void valuesThatCannotGoIntoSql_data();
    void valuesThatCannotGoIntoSql();
    void typedTypeAndLengthLeaveTheSessionAsItWas_data();
    void typedTypeAndLengthLeaveTheSessionAsItWas();
    void hostileIndexAndConstraintNames();
    void collationsComeFromTheServer();
    void unshownAttributesSurvive_data();
    void unshownAttributesSurvive();
    void unreadDetailsRefuseSave_data();
    void unreadDetailsRefuseSave();
    void foreignKeyChangeCut_data();
    void foreignKeyChangeCut();
    void readsAgainWhenTheConnectionIsBack();
    void saveWaitsOffTheGuiThread();
    void saveWaitsForATabsLock_data();
    void saveWaitsForATabsLock();
    void opensAndEditsWhileTheConnectionIsBusy();
};

namespace {

using PelvorTest::Row;

// Column definitions of the items fixture. The expected tables are rebuilt from these same strings
// with one entry replaced, inserted or removed, so an expected table differs from the fixture only
// where the edit applies.
const char* const idColumn = "id INT NOT NULL AUTO_INCREMENT";
const char* const codeColumn = "code VARCHAR(20) NOT NULL DEFAULT ''";
const char* const qtyColumn = "qty INT NULL DEFAULT 1";
const char* const priceColumn = "price DECIMAL(10,2) NULL";
const char* const noteColumn = "note VARCHAR(100) NULL COMMENT 'a note'";
const char* const madeColumn = "made DATETIME NULL";

// Joins the definitions in their order and appends the key list as given, e.g. key "id, code"
// gives "PRIMARY KEY (id, code)"; roundTrip compares the server's SHOW CREATE TABLE of this text
// with the saved table.
QString itemsTable(const QStringList& columns, const QString& key)
{
    return QStringLiteral("CREATE TABLE items (%1, PRIMARY KEY (%2)) ENGINE=InnoDB")
        .arg(columns.join(QStringLiteral(", ")), key);
}

// Six definitions, index 0 (id) to 5 (made); the row numbers in edits such as "rename|2|amount"
// address these positions in the column grid.
QStringList itemsColumns()
{
    return {QLatin1String(idColumn),   QLatin1String(codeColumn), QLatin1String(qtyColumn),
            QLatin1String(priceColumn), QLatin1String(noteColumn), QLatin1String(madeColumn)};
}

// The fixtures of the round trip: "items" with rows, and a two-column key.
// The parent of the docs fixture, in the tested and in the expected database.
const char* const catsSql = "CREATE TABLE cats (id INT PRIMARY KEY, code INT NOT NULL, UNIQUE KEY uq_code (code)) "
                            "ENGINE=InnoDB; INSERT INTO cats VALUES (1, 1), (2, 2), (3, 3);";

// The docs columns, positions 0 id, 1 cat, 2 title, 3 body, 4 n, addressed by the edits of fixture
// 2.
const char* const docsIdColumn = "id INT NOT NULL AUTO_INCREMENT";
const char* const docsCatColumn = "cat INT NULL";
const char* const docsTitleColumn = "title VARCHAR(60) NOT NULL DEFAULT ''";
const char* const docsBodyColumn = "body TEXT NULL";
const char* const docsNColumn = "n INT NULL";
// The only foreign key of docs. Its ON DELETE SET NULL is the rule that later tests read back to
// tell a restored key from a changed one.
const char* const docsCatKey = "CONSTRAINT fk_docs_cat FOREIGN KEY (cat) REFERENCES cats (id) ON DELETE SET NULL";

// The five docs columns in table order, the shape every docs fixture and every expected docs table
// starts from.
QStringList docsColumns()
{
    return {QLatin1String(docsIdColumn), QLatin1String(docsCatColumn), QLatin1String(docsTitleColumn),
            QLatin1String(docsBodyColumn), QLatin1String(docsNColumn)};
}

// The keys in the order the server shows them: the primary key, the unique
// keys, the others in the order they were made.
QStringList docsKeys()
{
    // The edits address the Indexes grid in another order than this list: roundTrip's expectations
    // show row 0 is idx_body, row 1 idx_cat and row 2 idx_title, while PRIMARY has no row there.
    return {QStringLiteral("PRIMARY KEY (id)"), QStringLiteral("KEY idx_cat (cat)"),
            QStringLiteral("KEY idx_title (title)"), QStringLiteral("KEY idx_body (body(20) DESC)")};
}

// Prepends catsSql so the referenced table exists in whichever database the text runs in; the
// expected database needs its own cats, or its fk_docs_cat could not be created.
QString docsTable(const QStringList& columns, const QStringList& keys, const QStringList& constraints)
{
    return QString::fromLatin1(catsSql)
        + QStringLiteral("CREATE TABLE docs (%1) ENGINE=InnoDB")
              .arg((columns + keys + constraints).join(QStringLiteral(", ")));
}

// A unique key on two columns, a decimal and a generated column.
QStringList uColumns()
{
    return {QStringLiteral("id INT NOT NULL"), QStringLiteral("a INT NULL"), QStringLiteral("b INT NULL"),
            QStringLiteral("amount DECIMAL(10,2) NULL"), QStringLiteral("twice INT AS (a * 2) VIRTUAL")};
}

// An empty uniqueKey leaves the table with the primary key only; the default gives the two-column
// key uq_ab that indexLosingColumns shrinks.
QString uTable(const QStringList& columns, const QString& uniqueKey = QStringLiteral("UNIQUE KEY uq_ab (a, b)"))
{
    QStringList parts = columns;
    parts.append(QStringLiteral("PRIMARY KEY (id)"));
    if (!uniqueKey.isEmpty())
        parts.append(uniqueKey);
    return QStringLiteral("CREATE TABLE u (%1) ENGINE=InnoDB").arg(parts.join(QStringLiteral(", ")));
}

// Fixture numbers 0 and 1 both make a table named items: 0 has the six columns and an
// AUTO_INCREMENT key, 1 a two-column key (a, b).
QString fixtureTable(int fixture)
{
    if (fixture == 3)
        return QStringLiteral("u");
    return fixture == 2 ? QStringLiteral("docs") : QStringLiteral("items");
}

// Every fixture inserts exactly three rows, which roundTrip checks before saving. Fixture 0's
// third row holds a doubled quote and a backslash escaped for SQL, so the kept-values comparison
// also covers text with those characters.
QString fixtureSql(int fixture)
{
    if (fixture == 3) {
        return uTable(uColumns())
            + QStringLiteral(";INSERT INTO u (id, a, b, amount) VALUES (1, 1, 10, 1.25), (2, 2, 20, NULL), "
                             "(3, 3, NULL, 3.50)");
    }
    if (fixture == 2) {
        return docsTable(docsColumns(), docsKeys(), {QLatin1String(docsCatKey)})
            + QStringLiteral(";INSERT INTO docs (cat, title, body, n) VALUES (1, 'a', 'alpha text', 1), "
                             "(2, 'b', 'beta text', 2), (NULL, 'c', NULL, 3)");
    }
    if (fixture == 1) {
        return QStringLiteral("CREATE TABLE items (a INT NOT NULL, b INT NOT NULL, c VARCHAR(10) NULL, "
                              "PRIMARY KEY (a, b)) ENGINE=InnoDB;"
                              "INSERT INTO items VALUES (1, 10, 'x'), (2, 20, 'y'), (3, 30, NULL)");
    }
    return itemsTable(itemsColumns(), QStringLiteral("id"))
        + QStringLiteral(";INSERT INTO items (code, qty, price, note, made) VALUES "
                         "('a', 1, 1.50, 'x', '2024-01-01 10:00:00'), ('b', 2, NULL, NULL, NULL), "
                         "('c''q', 3, 3.25, 'back\\\\slash', '2024-02-02 00:00:00')");
}

// Blocks on the asynchronous connect and returns nullptr when it fails, so callers only need to
// check the pointer.
std::unique_ptr<DatabaseBridge> connectedBridge(const QString& database)
{
    auto bridge = std::make_unique<DatabaseBridge>();
    if (!bridge->connectAsync(PelvorTest::serverConnectionInfo(database)).result())
        return nullptr;
    return bridge;
}

// A designer on one table, hosted as the tab named after the table, on a
// connection of its own, its loads applied.
struct HostedDesigner
{
    // Declared first, so it is destroyed last: members go in reverse order, and the tab widget
    // deletes the designer while the bridge it was given still exists.
    std::unique_ptr<DatabaseBridge> bridge;
    QTabWidget tabs;
    // Owned by tabs once added; the raw pointer is only for calling into it.
    TableDesigner* designer = nullptr;
    // Destroyed before tabs, so the driver never outlives the designer it drives.
    std::unique_ptr<DesignerDriver> driver;

    // Opens on the test server's own profile for the given database.
    bool open(const QString& database, const QString& table)
    {
        return openWith(PelvorTest::serverConnectionInfo(database), database, table);
    }

    // The same on a connection of the given profile (through a proxy, say).
    bool openWith(const ConnectionInfo& profile, const QString& database, const QString& table)
    {
        return connectTo(profile) && show(database, table);
    }

    // Replaces any earlier bridge and connects synchronously; a test can call this alone and make
    // the designer later, so that a proxy cut is armed before the first load.
    bool connectTo(const ConnectionInfo& profile)
    {
        bridge = std::make_unique<DatabaseBridge>();
        return bridge->connectSync(profile);
    }

    // The designer on the connection made before.
    bool show(const QString& database, const QString& table)
    {
        // Needs connectTo first, since the designer gets the raw bridge pointer. Returns whether
        // the designer's loads finished and were applied.
        designer = new TableDesigner(database, table, bridge.get());
        tabs.addTab(designer, table);
        driver = std::make_unique<DesignerDriver>(designer);
        return driver->waitForLoads();
    }
};

// A database named after a hostile name (plus a random tail), dropped at
// the end of the test.
struct HostileDatabase
{
    // Holds a backtick, a single quote and a backslash: each one must be escaped both in a quoted
    // name and in a string literal.
    static inline const QString hostile = QStringLiteral("a`b'c\\d");
    PelvorTest::AdminConnection admin;
    // A random hex tail so repeated or parallel runs never meet an existing database of the same
    // name.
    const QString name = hostile + QString::number(QRandomGenerator::global()->generate(), 16);
    // Drops by the quoted name, which works only if quotedName escapes every character of the
    // hostile prefix.
    ~HostileDatabase() { admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(quotedName(name))); }
};

// SHOW CREATE TABLE without the table's next AUTO_INCREMENT value, which
// depends on its rows.
QString showCreate(PelvorTest::AdminConnection& admin, const QString& database, const QString& table)
{
    // On a missing table it returns a marker text holding the admin error, so a QCOMPARE fails
    // with a readable message instead of indexing an empty row.
    const QList<Row> rows =
        admin.query(QStringLiteral("SHOW CREATE TABLE %1.%2").arg(quotedName(database), quotedName(table)));
    if (rows.isEmpty() || rows.first().size() < 2)
        return QStringLiteral("<no table: %1>").arg(admin.error());
    // The next AUTO_INCREMENT value depends on rows: items with three rows shows AUTO_INCREMENT=4
    // while the empty expected table shows none, so the clause is removed from both sides before
    // comparing.
    static const QRegularExpression nextValue(QStringLiteral(" AUTO_INCREMENT=\\d+"));
    return QString::fromUtf8(rows.first().at(1)).remove(nextValue);
}

// The rows of the given columns as sorted text tuples (NULL as "<null>").
QStringList columnValues(PelvorTest::AdminConnection& admin, const QString& database, const QString& table,
                         const QStringList& columns)
{
    // Names are quoted so the hostile and non-ASCII names of the random runs can be selected.
    QStringList quoted;
    for (const QString& column : columns)
        quoted.append(quotedName(column));
    const QList<Row> rows = admin.query(QStringLiteral("SELECT %1 FROM %2.%3")
                                            .arg(quoted.join(QStringLiteral(", ")), quotedName(database),
                                                 quotedName(table)));
    QStringList tuples;
    for (const Row& row : rows) {
        QStringList cells;
        // NULL becomes "<null>" so that it never compares equal to an empty string.
        for (const QByteArray& cell : row)
            cells.append(cell.isNull() ? QStringLiteral("<null>") : QString::fromUtf8(cell));
        tuples.append(cells.join(QStringLiteral(" | ")));
    }
    // Sorted, so that the row order of the SELECT, which may change after a rebuild, does not
    // matter; both sides of each comparison use this same function.
    tuples.sort();
    return tuples;
}

// Looks through every box seen, not only the last, since a save can show more than one.
bool sawBox(const PelvorTest::ModalResponder& responder, const QString& title, const QString& text)
{
    const QList<PelvorTest::ModalResponder::Seen> seen = responder.seen();
    for (const auto& box : seen) {
        if (box.title == title && box.text == text)
            return true;
    }
    return false;
}

// All seen boxes, one "title: text" line each, for failure messages.
QString boxes(const PelvorTest::ModalResponder& responder)
{
    QStringList lines;
    const QList<PelvorTest::ModalResponder::Seen> seen = responder.seen();
    for (const auto& box : seen)
        lines.append(box.title + QStringLiteral(": ") + box.text);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Each row is one save: fixture number, the edit strings applied in order, the CREATE TABLE the
// server must then show, and the columns whose values must survive.
void TestDesignerSave::roundTrip_data()
{
    QTest::addColumn<int>("fixture");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QString>("expectedCreate");
    QTest::addColumn<QStringList>("kept"); // "old>new" columns whose values must survive
    QTest::addColumn<int>("autoIncrement"); // the table's next value after the save, 0 for any

    const QStringList columns = itemsColumns();
    // The items columns all keep their values under their own names; rows replace or remove the
    // pairs their edits touch.
    const QStringList allKept = {"id>id", "code>code", "qty>qty", "price>price", "note>note", "made>made"};
    const auto items = [](const QStringList& list, const QString& key = QStringLiteral("id")) {
        return itemsTable(list, key);
    };

    // A rename must keep the column's data: kept maps qty to amount, so the values read as qty
    // before the save must come back as amount.
    QTest::newRow("rename") << 0 << QStringList{"rename|2|amount"}
                            << items(replaced(columns, 2, "amount INT NULL DEFAULT 1"))
                            << replaced(allKept, 2, "qty>amount") << 0;
    // Trace: [id, sku, qty, price, note, made]; up|5 gives [.., made, note], up|4 [.., made,
    // price, note], up|3 [id, sku, made, qty, price, note], so made ends up directly after the
    // renamed column.
    QTest::newRow("rename with a column placed after it")
        << 0 << QStringList{"rename|1|sku", "up|5", "up|4", "up|3"}
        << items({idColumn, "sku VARCHAR(20) NOT NULL DEFAULT ''", madeColumn, qtyColumn, priceColumn, noteColumn})
        << replaced(allKept, 1, "code>sku") << 0;
    // The two names are exchanged while each column keeps its own definition; the values follow
    // the definitions, so the old code values must be found under note and the old note values
    // under code.
    QTest::newRow("two names swapped")
        << 0 << QStringList{"rename|1|note", "rename|4|code"}
        << items(replaced(replaced(columns, 1, "note VARCHAR(20) NOT NULL DEFAULT ''"), 4,
                          "code VARCHAR(100) NULL COMMENT 'a note'"))
        << QStringList{"id>id", "code>note", "qty>qty", "price>price", "note>code", "made>made"} << 0;
    // up|5 swaps made with note, the row above it.
    QTest::newRow("move") << 0 << QStringList{"up|5"}
                          << items({idColumn, codeColumn, qtyColumn, priceColumn, madeColumn, noteColumn}) << allKept << 0;
    // Five steps carry id from first to last place; the key stays on id wherever it sits.
    QTest::newRow("move the key column last")
        << 0 << QStringList{"down|0", "down|1", "down|2", "down|3", "down|4"}
        << items({codeColumn, qtyColumn, priceColumn, noteColumn, madeColumn, idColumn}) << allKept << 0;
    // Format "insert|row|name|type|length": the new column takes row 2 and pushes qty down.
    QTest::newRow("insert") << 0 << QStringList{"insert|2|ext|varchar|10"}
                            << items(inserted(columns, 2, "ext VARCHAR(10) NULL")) << allKept << 0;
    // The empty length leaves INT without a width of its own.
    QTest::newRow("append") << 0 << QStringList{"append|tail|int|"} << items(columns + QStringList{"tail INT NULL"})
                            << allKept << 0;
    // The copy goes right after qty, named qty_copy, and the expectation shows it keeps the type
    // but not qty's DEFAULT 1.
    QTest::newRow("duplicate") << 0 << QStringList{"duplicate|2"}
                               << items(inserted(columns, 3, "qty_copy INT(11) NULL")) << allKept << 0;
    // Deleting note also removes it from the values compared.
    QTest::newRow("delete") << 0 << QStringList{"delete|4"} << items(removed(columns, 4)) << removed(allKept, 4) << 0;
    // Deleting b from the key (a, b) leaves the key on a alone; the fixture's a values are 1, 2,
    // 3, so the narrower key holds for every row.
    QTest::newRow("delete one column of a two-column key")
        << 1 << QStringList{"delete|1"}
        << QStringLiteral("CREATE TABLE items (a INT NOT NULL, c VARCHAR(10) NULL, PRIMARY KEY (a)) ENGINE=InnoDB")
        << QStringList{"a>a", "c>c"} << 0;
    // The expectation shows INT's width 11 carried into the new type as BIGINT(11).
    QTest::newRow("type") << 0 << QStringList{"type|2|bigint"}
                          << items(replaced(columns, 2, "qty BIGINT(11) NULL DEFAULT 1")) << allKept << 0;
    QTest::newRow("length") << 0 << QStringList{"length|1|40"}
                            << items(replaced(columns, 1, "code VARCHAR(40) NOT NULL DEFAULT ''")) << allKept << 0;
    QTest::newRow("unsigned") << 0 << QStringList{"unsigned|2|on"}
                              << items(replaced(columns, 2, "qty INT(11) UNSIGNED NULL DEFAULT 1")) << allKept << 0;
    // The server adds UNSIGNED to ZEROFILL, and values read back padded with zeros, so qty is
    // dropped from the kept list.
    QTest::newRow("zerofill") << 0 << QStringList{"zerofill|2|on"}
                              << items(replaced(columns, 2, "qty INT(11) UNSIGNED ZEROFILL NULL DEFAULT 1"))
                              << removed(allKept, 2) << 0;
    // qty holds 1, 2 and 3, with no NULL, so the server accepts NOT NULL without touching data.
    QTest::newRow("not null") << 0 << QStringList{"notnull|2|on"}
                              << items(replaced(columns, 2, "qty INT NOT NULL DEFAULT 1")) << allKept << 0;
    QTest::newRow("default set") << 0 << QStringList{"default|2|5"}
                                 << items(replaced(columns, 2, "qty INT NULL DEFAULT 5")) << allKept << 0;
    // An empty default cell means no default at all, while "null" at the next row writes an
    // explicit DEFAULT NULL.
    QTest::newRow("default cleared") << 0 << QStringList{"default|2|"}
                                     << items(replaced(columns, 2, "qty INT NULL")) << allKept << 0;
    QTest::newRow("default NULL") << 0 << QStringList{"default|2|null"}
                                  << items(replaced(columns, 2, "qty INT NULL DEFAULT NULL")) << allKept << 0;
    QTest::newRow("default CURRENT_TIMESTAMP")
        << 0 << QStringList{"default|5|current_timestamp()"}
        << items(replaced(columns, 5, "made DATETIME NULL DEFAULT CURRENT_TIMESTAMP")) << allKept << 0;
    // The C++ text is it's C:\x; in the expected SQL the quote is doubled and the backslash
    // escaped, so the grid's text must reach the server exactly as typed.
    QTest::newRow("default text with a quote and a backslash")
        << 0 << QStringList{"default|1|it's C:\\x"}
        << items(replaced(columns, 1, "code VARCHAR(20) NOT NULL DEFAULT 'it''s C:\\\\x'")) << allKept << 0;
    // ai off removes AUTO_INCREMENT while the column stays NOT NULL and the key.
    QTest::newRow("auto increment switched off") << 0 << QStringList{"ai|0|off"}
                                                 << items(replaced(columns, 0, "id INT NOT NULL")) << allKept << 0;
    // The comment must keep a quote, a backslash and a non-ASCII character through the save as
    // UTF-8.
    QTest::newRow("comment with a quote, a backslash and an emoji")
        << 0 << QStringList{QString::fromUtf8("comment|4|it's C:\\temp \u2615")}
        << items(replaced(columns, 4, QString::fromUtf8("note VARCHAR(100) NULL COMMENT 'it''s C:\\\\temp \u2615'")))
        << allKept << 0;
    // key|1 sets the key flag on code: the key becomes (id, code) with the loaded key column
    // first.
    QTest::newRow("new key column") << 0 << QStringList{"key|1"} << items(columns, QStringLiteral("id, code"))
                                    << allKept << 0;
    // code is flagged and then moved above id, yet the key stays (id, code): the loaded key column
    // keeps its lead whatever the column order.
    QTest::newRow("new key column ahead of the loaded one")
        << 0 << QStringList{"key|1", "up|1"}
        << items({codeColumn, idColumn, qtyColumn, priceColumn, noteColumn, madeColumn}, QStringLiteral("id, code"))
        << allKept << 0;

    // Indexes, foreign keys and options.
    const QStringList docs = docsColumns();
    const QStringList keys = docsKeys();
    const QStringList catKey = {QLatin1String(docsCatKey)};
    const QStringList docsKept = {"id>id", "cat>cat", "title>title", "body>body", "n>n"};
    // Format "addindex|name|fields|kind|method|comment"; the named method is written, so the
    // server shows USING BTREE, and the new key is listed after the others.
    QTest::newRow("normal index added")
        << 2 << QStringList{"addindex|idx_n|`n`|NORMAL|BTREE|"}
        << docsTable(docs, keys + QStringList{"KEY idx_n (n) USING BTREE"}, catKey) << docsKept << 0;
    // The server lists unique keys right after the primary key, so the expected key goes in at
    // position 1.
    QTest::newRow("unique index added")
        << 2 << QStringList{"addindex|uq_title_n|`title`, `n`|UNIQUE|BTREE|"}
        << docsTable(docs, inserted(keys, 1, "UNIQUE KEY uq_title_n (title, n) USING BTREE"), catKey) << docsKept
        << 0;
    // The expectation has no USING BTREE: the method given is not written for a FULLTEXT index.
    QTest::newRow("fulltext index added")
        << 2 << QStringList{"addindex|ft_body|`body`|FULLTEXT|BTREE|"}
        << docsTable(docs, keys + QStringList{"FULLTEXT KEY ft_body (body)"}, catKey) << docsKept << 0;
    // Row 2 is idx_title; under its new name it shows last, with USING BTREE, like a newly made
    // key.
    QTest::newRow("index renamed")
        << 2 << QStringList{"indexname|2|idx_heading"}
        << docsTable(docs, removed(keys, 2) + QStringList{"KEY idx_heading (title) USING BTREE"}, catKey)
        << docsKept << 0;
    // Row 0 is idx_body; its prefix length and DESC order must survive the rename.
    QTest::newRow("prefix DESC index renamed")
        << 2 << QStringList{"indexname|0|idx_text"}
        << docsTable(docs, removed(keys, 3) + QStringList{"KEY idx_text (body(20) DESC) USING BTREE"}, catKey)
        << docsKept << 0;
    QTest::newRow("index kind changed")
        << 2 << QStringList{"indexkind|2|UNIQUE"}
        << docsTable(docs, inserted(removed(keys, 2), 1, "UNIQUE KEY idx_title (title) USING BTREE"), catKey)
        << docsKept << 0;
    // The column editor's "add:n;up:1" adds n to idx_title and moves it to first place.
    QTest::newRow("index columns changed in the column editor")
        << 2 << QStringList{"indexdialog|2|add:n;up:1"}
        << docsTable(docs, removed(keys, 2) + QStringList{"KEY idx_title (n, title) USING BTREE"}, catKey)
        << docsKept << 0;
    QTest::newRow("index deleted") << 2 << QStringList{"delindex|2"} << docsTable(docs, removed(keys, 2), catKey)
                                   << docsKept << 0;
    // Renaming body changes the name inside idx_body without losing the prefix or DESC.
    QTest::newRow("column of a prefix DESC index renamed")
        << 2 << QStringList{"rename|3|content"}
        << docsTable(replaced(docs, 3, "content TEXT NULL"), replaced(keys, 3, "KEY idx_body (content(20) DESC)"),
                     catKey)
        << replaced(docsKept, 3, "body>content") << 0;
    QTest::newRow("column of a prefix DESC index deleted")
        << 2 << QStringList{"delete|3"} << docsTable(removed(docs, 3), removed(keys, 3), catKey)
        << removed(docsKept, 3) << 0;
    // Format "addfk|name|columns|refschema|reftable|refcolumns|ondelete|onupdate"; an empty schema
    // means the table's own. The server makes the index fk_docs_n for the new key itself, and the
    // default ON UPDATE RESTRICT is not shown.
    QTest::newRow("foreign key added")
        << 2 << QStringList{"addfk|fk_docs_n|n||cats|code|CASCADE|RESTRICT"}
        << docsTable(docs, keys + QStringList{"KEY fk_docs_n (n)"},
                     catKey + QStringList{"CONSTRAINT fk_docs_n FOREIGN KEY (n) REFERENCES cats (code) "
                                          "ON DELETE CASCADE"})
        << docsKept << 0;
    // The index idx_cat stays after its constraint goes.
    QTest::newRow("foreign key deleted") << 2 << QStringList{"delfk|0"} << docsTable(docs, keys, {}) << docsKept
                                         << 0;
    QTest::newRow("foreign key rule changed")
        << 2 << QStringList{"fkdelete|0|CASCADE", "fkupdate|0|NO ACTION"}
        << docsTable(docs, keys,
                     {"CONSTRAINT fk_docs_cat FOREIGN KEY (cat) REFERENCES cats (id) ON DELETE CASCADE "
                      "ON UPDATE NO ACTION"})
        << docsKept << 0;
    // n has no index of its own, so the server adds one named after the constraint, while idx_cat
    // stays.
    QTest::newRow("foreign key columns changed")
        << 2 << QStringList{"fkfields|0|n", "fkreffields|0|code"}
        << docsTable(docs, keys + QStringList{"KEY fk_docs_cat (n)"},
                     {"CONSTRAINT fk_docs_cat FOREIGN KEY (n) REFERENCES cats (code) ON DELETE SET NULL"})
        << docsKept << 0;
    // {ext} stands for the external scratch database's name and is replaced in both the edits and
    // the expectation.
    QTest::newRow("foreign key to a table in another schema")
        << 2 << QStringList{"fkrefschema|0|{ext}", "fkreftable|0|ext_cats"}
        << docsTable(docs, keys,
                     {"CONSTRAINT fk_docs_cat FOREIGN KEY (cat) REFERENCES `{ext}`.ext_cats (id) ON DELETE SET NULL"})
        << docsKept << 0;
    // The rename has to reach the index and the constraint that name cat.
    QTest::newRow("referencing column renamed")
        << 2 << QStringList{"rename|1|category"}
        << docsTable(replaced(docs, 1, "category INT NULL"), replaced(keys, 1, "KEY idx_cat (category)"),
                     {"CONSTRAINT fk_docs_cat FOREIGN KEY (category) REFERENCES cats (id) ON DELETE SET NULL"})
        << replaced(docsKept, 1, "cat>category") << 0;
    QTest::newRow("engine") << 0 << QStringList{"engine|MyISAM"}
                            << items(columns).replace("ENGINE=InnoDB", "ENGINE=MyISAM") << allKept << 0;
    // The server adds the character set to the table options when only the collation is chosen.
    QTest::newRow("collation") << 0 << QStringList{"collation|utf8mb4_bin"}
                               << items(columns) + " DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin" << allKept << 0;
    QTest::newRow("character set")
        << 0 << QStringList{"charset|latin1", "collation|latin1_swedish_ci"}
        << items(columns) + " DEFAULT CHARSET=latin1 COLLATE=latin1_swedish_ci" << allKept << 0;
    // showCreate strips AUTO_INCREMENT, so this expectation matches the fixture and the last
    // column, 100, is checked on its own.
    QTest::newRow("auto increment") << 0 << QStringList{"autoinc|100"} << items(columns) << allKept << 100;

    // Decimals, the kind of a generated column, and a unique key that loses
    // one of its columns.
    const QStringList uKept = {"id>id", "a>a", "b>b", "amount>amount"};
    // A wider scale writes the same numbers with more digits.
    const QStringList scaleKept = {"id>id", "a>a", "b>b"};
    // A nullable column without a default of its own refuses NULL from now
    // on: its NULL default goes with it.
    QTest::newRow("not null on a nullable column without a default")
        << 3 << QStringList{"notnull|1|on"} << uTable(replaced(uColumns(), 1, "a INT NOT NULL")) << uKept << 0;
    // Format "decimals|row|scale": row 3 is amount, its scale goes from 2 to 4.
    QTest::newRow("decimals") << 3 << QStringList{"decimals|3|4"}
                              << uTable(replaced(uColumns(), 3, "amount DECIMAL(10,4) NULL")) << scaleKept << 0;
    QTest::newRow("precision and decimals") << 3 << QStringList{"length|3|12", "decimals|3|3"}
                                            << uTable(replaced(uColumns(), 3, "amount DECIMAL(12,3) NULL"))
                                            << scaleKept << 0;
    // A length cell of "12,4" is taken as precision 12 and scale 4.
    QTest::newRow("precision and scale typed as the length")
        << 3 << QStringList{"length|3|12,4"} << uTable(replaced(uColumns(), 3, "amount DECIMAL(12,4) NULL"))
        << scaleKept << 0;
    // virtual off turns the VIRTUAL generated column into a STORED one with the same expression.
    QTest::newRow("generated column made stored")
        << 3 << QStringList{"virtual|4|off"} << uTable(replaced(uColumns(), 4, "twice INT AS (a * 2) STORED"))
        << uKept << 0;
    // After the kind change, up|4 puts twice above amount; both must happen in one save.
    QTest::newRow("generated column made stored and moved")
        << 3 << QStringList{"virtual|4|off", "up|4"}
        << uTable({"id INT NOT NULL", "a INT NULL", "b INT NULL", "twice INT AS (a * 2) STORED",
                   "amount DECIMAL(10,2) NULL"})
        << uKept << 0;
    // Deleting b leaves uq_ab on a alone, with the fixture's a values 1, 2, 3 still unique.
    QTest::newRow("one column of a two-column unique key deleted")
        << 3 << QStringList{"delete|2"}
        << uTable(removed(uColumns(), 2), QStringLiteral("UNIQUE KEY uq_ab (a) USING BTREE"))
        << removed(uKept, 2) << 0;
}

void TestDesignerSave::roundTrip()
{
    QFETCH(int, fixture);
    QFETCH(QStringList, edits);
    QFETCH(QString, expectedCreate);
    QFETCH(QStringList, kept);
    QFETCH(int, autoIncrement);

    PELVOR_SCRATCH_DATABASE(db);
    // The expected table is built here by the server itself, so the comparison uses the server's
    // own way of writing each clause.
    PelvorTest::ScratchDatabase expected(QStringLiteral("expected"));
    QVERIFY2(expected.isValid(), qPrintable(expected.error()));
    // A schema of its own for the references that leave the table's.
    PelvorTest::ScratchDatabase external(QStringLiteral("external"));
    QVERIFY2(external.isValid(), qPrintable(external.error()));
    QVERIFY2(external.admin().exec(QStringLiteral("CREATE TABLE ext_cats (id INT PRIMARY KEY) ENGINE=InnoDB;"
                                                  "INSERT INTO ext_cats VALUES (1), (2)")),
             qPrintable(external.error()));
    // The expectation and the edits name the external database only through the {ext} placeholder.
    expectedCreate.replace(QStringLiteral("{ext}"), external.name());
    for (QString& edit : edits)
        edit.replace(QStringLiteral("{ext}"), external.name());
    // For fixture 2, fixtureSql and expectedCreate both start with catsSql, so each database gets
    // its own cats.
    QVERIFY2(db.admin().exec(fixtureSql(fixture)), qPrintable(db.error()));
    QVERIFY2(expected.admin().exec(expectedCreate), qPrintable(expected.error()));
    const QString table = fixtureTable(fixture);

    // Splits pairs such as "qty>amount" into the name read before (qty) and the name read after
    // (amount), in matching positions.
    QStringList oldColumns, newColumns;
    for (const QString& pair : std::as_const(kept)) {
        oldColumns.append(pair.section(QLatin1Char('>'), 0, 0));
        newColumns.append(pair.section(QLatin1Char('>'), 1, 1));
    }
    // Read before the designer opens, so nothing the save does can reach these values.
    const QStringList valuesBefore = columnValues(db.admin(), db.name(), table, oldColumns);
    QCOMPARE(valuesBefore.size(), 3);

    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), table));
    TableDesigner* designer = hosted.designer;
    DesignerDriver& driver = *hosted.driver;
    QTabWidget& tabs = hosted.tabs;
    // A refused edit fails the test with that edit's text as the message.
    for (const QString& edit : std::as_const(edits))
        QVERIFY2(driver.apply(edit), qPrintable(edit));
    // The leading "* " is the user's sign of unsaved changes.
    QCOMPARE(tabs.tabText(0), QStringLiteral("* ") + table);

    // Kept from before the save: after the reload the designer has nothing left to send, and the
    // message needs the statement that ran.
    const QString statement = designer->buildSaveScript().statement;
    PelvorTest::ModalResponder responder;
    // Counts emissions of schemaUpdated during the save; exactly one is expected.
    QSignalSpy updated(designer, &TableDesigner::schemaUpdated);
    QVERIFY(DesignerDriver::save(designer));
    QVERIFY2(sawBox(responder, QStringLiteral("Success"), QStringLiteral("Saved successfully.")),
             qPrintable(boxes(responder) + QStringLiteral("\n") + statement));
    QCOMPARE(updated.count(), 1);

    // Compared through showCreate on both sides, so the two next AUTO_INCREMENT values never
    // differ.
    QCOMPARE(showCreate(db.admin(), db.name(), table),
             showCreate(expected.admin(), expected.name(), table));
    // Sorted value tuples under the new names must equal those read under the old names.
    QCOMPARE(columnValues(db.admin(), db.name(), table, newColumns), valuesBefore);

    // The reload shows the saved table, unmarked, and a second save finds
    // nothing to do.
    QVERIFY(driver.waitForLoads());
    QCOMPARE(tabs.tabText(0), table);
    QVERIFY(!designer->isModified());
    // The reloaded design must equal the table, so it builds an empty statement.
    QCOMPARE(designer->buildSaveScript().statement, QString());
    // Decimals typed in the grid come back from the server in their cell.
    for (const QString& edit : std::as_const(edits)) {
        const QStringList parts = edit.split(QLatin1Char('|'));
        if (parts.value(0) == QLatin1String("decimals"))
            QCOMPARE(driver.rows().at(parts.value(1).toInt()).decimals, parts.value(2));
    }
    // Only the "auto increment" row sets a value; 0 means the next value is not checked.
    if (autoIncrement > 0)
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT AUTO_INCREMENT FROM information_schema.TABLES "
                                                  "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
                                       .arg(sqlNameLiteral(db.name()), sqlNameLiteral(table))),
                 QByteArray::number(autoIncrement));
}

// The table carries attributes the grid may not show: a two-column key in reverse order, ON
// UPDATE, a bit default, generated columns, a CHECK, an INVISIBLE column and a foreign key; saves
// must keep each of them.
void TestDesignerSave::fidelity()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB;"
                 "CREATE TABLE fid ("
                 " a INT NOT NULL,"
                 " b VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL DEFAULT '',"
                 " ts TIMESTAMP NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(),"
                 " flag BIT(1) DEFAULT b'1',"
                 " v INT AS (a * 2) VIRTUAL,"
                 " s INT AS (a + 1) STORED,"
                 " note VARCHAR(20) COMMENT 'C:\\\\temp',"
                 " j LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL CHECK (json_valid(j)),"
                 " hidden INT INVISIBLE DEFAULT 3,"
                 " pid INT NULL,"
                 " PRIMARY KEY (b, a),"
                 " CONSTRAINT fk_fid_parent FOREIGN KEY (pid) REFERENCES parent (id)"
                 ") ENGINE=InnoDB DEFAULT CHARSET=latin1;"
                 "INSERT INTO parent VALUES (1);"
                 "INSERT INTO fid (a, b, note, j, pid) VALUES (1, 'x', 'n', '{}', 1), (2, 'y', NULL, NULL, NULL)")),
             qPrintable(db.error()));
    const QString before = showCreate(db.admin(), db.name(), QStringLiteral("fid"));
    const QStringList beforeLines = before.split(QLatin1Char('\n'));

    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("fid")));
    TableDesigner* designer = hosted.designer;
    DesignerDriver& driver = *hosted.driver;
    PelvorTest::ModalResponder responder;

    // No edit: nothing to send.
    QVERIFY(DesignerDriver::save(designer));
    QVERIFY2(sawBox(responder, QStringLiteral("No Changes"), QStringLiteral("No changes detected.")),
             qPrintable(boxes(responder)));
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("fid")), before);

    // One comment edit changes that column's line only.
    QVERIFY(driver.apply(QStringLiteral("comment|6|D:\\data")));
    QVERIFY(DesignerDriver::save(designer));
    QVERIFY2(sawBox(responder, QStringLiteral("Success"), QStringLiteral("Saved successfully.")),
             qPrintable(boxes(responder)));
    QStringList expectedLines = beforeLines;
    // note is the seventh column, so its line is 7; the server writes the backslash doubled and
    // the default NULL explicit.
    expectedLines[7] = QStringLiteral("  `note` varchar(20) DEFAULT NULL COMMENT 'D:\\\\data',");
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("fid")).split(QLatin1Char('\n')), expectedLines);

    // Moving the generated and hidden columns, and renaming the checked one
    // and the one with ON UPDATE, keeps every attribute: only the places and
    // the names change.
    QVERIFY(driver.waitForLoads());
    responder.clear();
    // Trace: up|4 gives a,b,ts,v,flag,...; up|3 a,b,v,ts,flag,s,note,j,hidden,pid; down|5
    // ..,flag,note,s,j,..; rename|7 j to doc; up|8 ..,s,hidden,doc,pid; rename|3 ts to stamp:
    // a,b,v,stamp,flag,note,s,hidden,doc,pid.
    for (const char* edit : {"up|4", "up|3", "down|5", "rename|7|doc", "up|8", "rename|3|stamp"})
        QVERIFY2(driver.apply(QLatin1String(edit)), edit);
    QVERIFY(DesignerDriver::save(designer));
    QVERIFY2(sawBox(responder, QStringLiteral("Success"), QStringLiteral("Saved successfully.")),
             qPrintable(boxes(responder) + QStringLiteral("\n") + designer->buildSaveScript().statement));
    const QStringList after = showCreate(db.admin(), db.name(), QStringLiteral("fid")).split(QLatin1Char('\n'));
    // Lines 1 to 10 of the original hold a, b, ts, flag, v, s, note, j, hidden, pid.
    QStringList expectedOrder = {beforeLines.at(0), beforeLines.at(1), beforeLines.at(2),
                                 beforeLines.at(5),   // v, moved up twice
                                 QString(beforeLines.at(3)).replace(QStringLiteral("`ts`"), QStringLiteral("`stamp`")),
                                 beforeLines.at(4),   // flag
                                 expectedLines.at(7), // note with its new comment
                                 beforeLines.at(6),   // s, moved down past note
                                 beforeLines.at(9),   // hidden, moved above the renamed j
                                 QString(beforeLines.at(8)).replace(QStringLiteral("`j`"), QStringLiteral("`doc`")),
                                 beforeLines.at(10)};
    // Keys, constraints and the closing line with the table options must stay as they were.
    for (int i = 11; i < beforeLines.size(); ++i)
        expectedOrder.append(beforeLines.at(i));
    QCOMPARE(after, expectedOrder);
}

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

// Names with a backtick, a single and a double quote, a backslash, a space and non-ASCII letters;
// callers append a counter, so no two generated names are equal.
const QStringList& namePool()
{
    static const QStringList names = {QStringLiteral("n"),     QStringLiteral("we`ird"), QStringLiteral("qu'ote"),
                                      QStringLiteral("back\\slash"), QString::fromUtf8("\u00fcn\u00ef"),
                                      QString::fromUtf8("\u540d\u524d"), QStringLiteral("sp ace"),
                                      QStringLiteral("x\"y")};
    return names;
}

// Texts used for comments and defaults, with the same characters a literal must escape.
const QStringList& textPool()
{
    static const QStringList texts = {QStringLiteral("it's"), QStringLiteral("C:\\temp"), QStringLiteral("`tick`"),
                                      QString::fromUtf8("na\u00efve \u2615"), QString::fromUtf8("\u65e5\u672c"),
                                      QStringLiteral("a\\'b"), QStringLiteral("plain")};
    return texts;
}

// Case-insensitive after trimming; decimal and bit are not integer types here.
bool isIntegerType(const QString& type)
{
    static const QStringList types = {QStringLiteral("tinyint"), QStringLiteral("smallint"),
                                      QStringLiteral("mediumint"), QStringLiteral("int"), QStringLiteral("bigint")};
    return types.contains(type.trimmed().toLower());
}

// A seeded generator, so one seed always gives the same edits.
struct Rng
{
    QRandomGenerator generator;
    // Returns 0 for n <= 0, so an index into an empty list is computed without failing; every
    // caller checks the list before using that index.
    int below(int n) { return n <= 0 ? 0 : int(generator.bounded(n)); }
    // True for percent values out of 100, e.g. chance(30) for draws 0 to 29.
    bool chance(int percent) { return below(100) < percent; }
    // Needs a non-empty list; the callers only pass the fixed pools or lists they checked.
    QString pick(const QStringList& list) { return list.at(below(int(list.size()))); }
};

// Declared ahead because randomEdit below calls it before its definition.
QString randomColumnEdit(Rng& rng, const QList<ColumnDefinition>& rows, int& nameCounter);

// Wraps escapeIdentifier's result in backticks, giving the form the Fields cells use, e.g. `d`.
QString quotedColumn(const QString& name)
{
    return QLatin1Char('`') + escapeIdentifier(name) + QLatin1Char('`');
}

// One random edit of the Indexes tab, the Foreign Keys tab or the Options tab.
QString randomKeyOrOptionEdit(Rng& rng, const DesignerDriver& driver, int& nameCounter)
{
    // Read from the designer as it stands now, after the earlier edits, so each edit fits the
    // current rows.
    const QList<ColumnDefinition> columns = driver.rows();
    const QList<IndexDefinition> indexes = driver.indexRows();
    const QList<ForeignKeyDefinition> keys = driver.foreignKeyRows();
    const auto newName = [&] { return rng.pick(namePool()) + QString::number(++nameCounter); };
    // Integer columns that are not virtual are the candidates for a new foreign key to rp's INT
    // columns; varchar columns are the candidates for FULLTEXT.
    QStringList integerColumns, textColumns;
    for (const ColumnDefinition& column : columns) {
        if (isIntegerType(column.type) && !column.isVirtual)
            integerColumns.append(column.name);
        if (column.type == QLatin1String("varchar"))
            textColumns.append(column.name);
    }
    // One or two fields; a varchar may get a prefix of 6 (40%) and any field DESC (30%); an
    // identical field text is not added twice.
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
    static const QStringList rules = {QStringLiteral("RESTRICT"), QStringLiteral("CASCADE"),
                                      QStringLiteral("SET NULL"), QStringLiteral("NO ACTION")};
    // Both rows are drawn before the switch; for an empty list they are 0, and each case using
    // them returns an empty edit for an empty list.
    const int indexRow = rng.below(int(indexes.size()));
    const int keyRow = rng.below(int(keys.size()));
    // Thirteen kinds: cases 0 to 11, with the default for the character set or collation.
    switch (rng.below(13)) {
    case 0:
        if (!textColumns.isEmpty() && rng.chance(20))
            return QStringLiteral("addindex|%1|%2|FULLTEXT|BTREE|").arg(newName(), quotedColumn(rng.pick(textColumns)));
        // The method is always BTREE, and half the indexes get a comment from the text pool.
        return QStringLiteral("addindex|%1|%2|%3|BTREE|%4")
            .arg(newName(), randomFields(), rng.chance(30) ? QStringLiteral("UNIQUE") : QStringLiteral("NORMAL"),
                 rng.chance(50) ? QString() : rng.pick(textPool()));
    case 1:
        return indexes.isEmpty() ? QString() : QStringLiteral("delindex|%1").arg(indexRow);
    case 2:
        return indexes.isEmpty() ? QString() : QStringLiteral("indexname|%1|%2").arg(indexRow).arg(newName());
    case 3:
        // Flips the index between UNIQUE and NORMAL, e.g. a NORMAL idx_c becomes UNIQUE.
        return indexes.isEmpty() ? QString()
                                 : QStringLiteral("indexkind|%1|%2").arg(indexRow).arg(
                                       indexes.at(indexRow).kind == QLatin1String("UNIQUE") ? "NORMAL" : "UNIQUE");
    case 4:
        return indexes.isEmpty() ? QString()
                                 : QStringLiteral("indexcomment|%1|%2").arg(indexRow).arg(rng.pick(textPool()));
    case 5:
        return indexes.isEmpty() ? QString() : QStringLiteral("indexfields|%1|%2").arg(indexRow).arg(randomFields());
    case 6:
        if (integerColumns.isEmpty())
            return QString();
        // The empty reference schema means rt's own database; rp.id is the key and rp.code has
        // uq_code, so either can be referenced.
        return QStringLiteral("addfk|%1|%2||rp|%3|%4|%5")
            .arg(newName(), joinColumnNames({rng.pick(integerColumns)}),
                 rng.chance(50) ? QStringLiteral("id") : QStringLiteral("code"), rng.pick(rules), rng.pick(rules));
    case 7:
        return keys.isEmpty() ? QString() : QStringLiteral("delfk|%1").arg(keyRow);
    case 8:
        // Builds fkdelete or fkupdate with one of the four rules.
        return keys.isEmpty() ? QString()
                              : QStringLiteral("fk%1|%2|%3")
                                    .arg(rng.chance(50) ? "delete" : "update")
                                    .arg(keyRow)
                                    .arg(rng.pick(rules));
    case 9:
        if (keys.isEmpty() || integerColumns.isEmpty())
            return QString();
        return QStringLiteral("fkfields|%1|%2").arg(keyRow).arg(joinColumnNames({rng.pick(integerColumns)}));
    case 10:
        return keys.isEmpty() ? QString() : QStringLiteral("fkname|%1|%2").arg(keyRow).arg(newName());
    case 11:
        return QStringLiteral("engine|") + (rng.chance(50) ? QStringLiteral("MyISAM") : QStringLiteral("InnoDB"));
    // 40% switch the character set and return two steps joined by a newline, applied one by one;
    // otherwise the collation changes within the current set.
    default: {
        const QString current = driver.options().charset;
        if (rng.chance(40)) {
            const bool toUtf8 = current == QLatin1String("latin1");
            return toUtf8 ? QStringLiteral("charset|utf8mb4\ncollation|utf8mb4_general_ci")
                          : QStringLiteral("charset|latin1\ncollation|latin1_swedish_ci");
        }
        return current == QLatin1String("latin1")
            ? QStringLiteral("collation|") + (rng.chance(50) ? QStringLiteral("latin1_bin") : QStringLiteral("latin1_general_ci"))
            : QStringLiteral("collation|") + (rng.chance(50) ? QStringLiteral("utf8mb4_bin") : QStringLiteral("utf8mb4_unicode_ci"));
    }
    }
}

// One random edit that fits the designer as it stands.
QString randomEdit(Rng& rng, const DesignerDriver& driver, int& nameCounter)
{
    if (rng.chance(35)) {
        const QString edit = randomKeyOrOptionEdit(rng, driver, nameCounter);
        if (!edit.isEmpty())
            return edit;
    }
    return randomColumnEdit(rng, driver.rows(), nameCounter);
}

// Expects at least one row; the table keeps more than two columns, since case 6 deletes only above
// two.
QString randomColumnEdit(Rng& rng, const QList<ColumnDefinition>& rows, int& nameCounter)
{
    const int count = int(rows.size());
    const int row = rng.below(count);
    const ColumnDefinition& column = rows.at(row);
    const QString at = QString::number(row);
    const auto newName = [&] { return rng.pick(namePool()) + QString::number(++nameCounter); };
    const bool integer = isIntegerType(column.type);
    switch (rng.below(15)) {
    case 0:
        // A fresh name from the pool plus the counter, such as sp ace7.
        return QStringLiteral("rename|%1|%2").arg(at, newName());
    case 1:
        return QStringLiteral("up|") + at;
    case 2:
        return QStringLiteral("down|") + at;
    case 3: {
        static const QStringList kinds = {QStringLiteral("int|"), QStringLiteral("varchar|24"),
                                          QStringLiteral("decimal|6,2"), QStringLiteral("datetime|")};
        return QStringLiteral("insert|%1|%2|%3").arg(at, newName(), rng.pick(kinds));
    }
    case 4:
        return QStringLiteral("append|%1|%2").arg(newName(), rng.chance(50) ? QStringLiteral("int|")
                                                                             : QStringLiteral("varchar|12"));
    case 5:
        return QStringLiteral("duplicate|") + at;
    case 6:
        // Deletes only while more than two columns remain; otherwise it moves the row up instead.
        return count > 2 ? QStringLiteral("delete|") + at : QStringLiteral("up|") + at;
    case 7: {
        // An UNSIGNED or ZEROFILL column gets a NOT NULL toggle instead of a type change.
        if (column.isUnsigned || column.isZerofill)
            return QStringLiteral("notnull|%1|%2").arg(at, column.notNull ? "off" : "on");
        static const QStringList types = {QStringLiteral("int|"), QStringLiteral("bigint|"),
                                          QStringLiteral("varchar|24"), QStringLiteral("decimal|10,2"),
                                          QStringLiteral("datetime|")};
        const QString type = rng.pick(types);
        // Two steps, type then length: "decimal|10,2" at row 3 gives "type|3|decimal" and
        // "length|3|10,2", while "int|" gives an empty length.
        return QStringLiteral("type|%1|%2").arg(at, type.section(QLatin1Char('|'), 0, 0))
            + QStringLiteral("\n") + QStringLiteral("length|%1|%2").arg(at, type.section(QLatin1Char('|'), 1, 1));
    }
    case 8:
        if (column.type == QLatin1String("varchar"))
            return QStringLiteral("length|%1|%2").arg(at).arg(30 + rng.below(20));
        return QStringLiteral("notnull|%1|%2").arg(at, column.notNull ? "off" : "on");
    case 9:
        if (integer)
            return QStringLiteral("unsigned|%1|%2").arg(at, column.isUnsigned ? "off" : "on");
        return QStringLiteral("comment|%1|%2").arg(at, rng.pick(textPool()));
    case 10:
        if (integer)
            return QStringLiteral("zerofill|%1|%2").arg(at, column.isZerofill ? "off" : "on");
        return QStringLiteral("notnull|%1|%2").arg(at, column.notNull ? "off" : "on");
    case 11: {
        QString value;
        const QString type = column.type.toLower();
        // 20% an empty or NULL default; otherwise a value of the column's kind: a whole number,
        // NN.25 for decimals, a timestamp, or a pool text.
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
        // Toggles AUTO_INCREMENT; the server may refuse it, e.g. on a column that is not part of a
        // key.
        return QStringLiteral("ai|%1|%2").arg(at, column.autoIncrement ? "off" : "on");
    case 13:
        // 15% clear the comment.
        return QStringLiteral("comment|%1|%2").arg(at, rng.chance(15) ? QString() : rng.pick(textPool()));
    default:
        // Toggles the key flag on the row.
        return QStringLiteral("key|") + at;
    }
}

// The server's own rewriting of what the designer sent: display widths,
// UNSIGNED implied by ZEROFILL, defaults in the column's format.
// The text between a type's parentheses as the grid holds it: the length,
// then the decimals.
QString typeLength(const ColumnDefinition& row)
{
    // The length and decimals cells as one text, e.g. "10" and "2" give "10,2"; empty decimals
    // give the length alone.
    return row.decimals.isEmpty() ? row.length : row.length + QLatin1Char(',') + row.decimals;
}

// Predicts the server's COLUMN_TYPE text for a grid row, in lower case.
QString expectedTypeText(const ColumnDefinition& row)
{
    QString base = row.type.trimmed().toLower();
    QString length = typeLength(row).trimmed();
    // ZEROFILL implies UNSIGNED on the server, so both count as unsigned.
    const bool isUnsigned = row.isUnsigned || row.isZerofill;
    // BOOLEAN and BOOL are shown by the server as tinyint(1).
    if (base == QLatin1String("boolean") || base == QLatin1String("bool")) {
        base = QStringLiteral("tinyint");
        length = QStringLiteral("1");
    }
    // The display width written when none was given, signed first and unsigned second: an int with
    // no length shows int(11), an unsigned one int(10).
    static const QHash<QString, QPair<int, int>> widths = {
        {QStringLiteral("tinyint"), {4, 3}},   {QStringLiteral("smallint"), {6, 5}},
        {QStringLiteral("mediumint"), {9, 8}}, {QStringLiteral("int"), {11, 10}},
        {QStringLiteral("bigint"), {20, 20}}};
    if (length.isEmpty() && widths.contains(base))
        length = QString::number(isUnsigned ? widths.value(base).second : widths.value(base).first);
    // A decimal without a scale gets scale 0: "decimal" alone becomes decimal(10,0), "decimal"
    // with length 12 becomes decimal(12,0).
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

// Predicts the Default column of SHOW FULL COLUMNS for a typed default and the predicted type
// text; empty and NULL both predict an empty text.
QString expectedShownDefault(const QString& value, const QString& typeText)
{
    if (value.isEmpty() || value.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
        return QString();
    // Any case, with or without precision: CURRENT_TIMESTAMP becomes current_timestamp() and
    // current_timestamp(6) stays current_timestamp(6).
    static const QRegularExpression now(QStringLiteral("^current_timestamp(\\((\\d*)\\))?$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = now.match(value.trimmed());
    if (match.hasMatch())
        return QStringLiteral("current_timestamp(%1)").arg(match.captured(2));
    static const QRegularExpression bits(QStringLiteral("^b'([01]+)'$"));
    const QRegularExpressionMatch bitMatch = bits.match(value);
    if (bitMatch.hasMatch() && !typeText.startsWith(QLatin1String("bit"))) {
        // A bit literal is a number in numeric columns and a byte in text.
        const uint number = bitMatch.captured(1).toUInt(nullptr, 2);
        if (isIntegerType(typeText.section(QLatin1Char('('), 0, 0)) || typeText.startsWith(QLatin1String("decimal")))
            return expectedShownDefault(QString::number(number), typeText);
        // In a text column the bit literal stands for the character with that code.
        return QString(QChar(number));
    }
    static const QRegularExpression integer(QStringLiteral("^-?\\d+$"));
    static const QRegularExpression numeric(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    const QString base = typeText.section(QLatin1Char('('), 0, 0).section(QLatin1Char(' '), 0, 0);
    // Leading zeros go: "007" gives "7"; with zerofill the digits are padded to the width, so 7 in
    // int(5) zerofill gives "00007".
    if (isIntegerType(base) && integer.match(value).hasMatch()) {
        QString digits = QString::number(value.toLongLong());
        if (typeText.contains(QLatin1String("zerofill"))) {
            // The width is the number between the parentheses of the type text.
            const int width = typeText.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0).toInt();
            digits = digits.rightJustified(width, QLatin1Char('0'));
        }
        return digits;
    }
    // An integer column keeps a number with decimals rounded half away from
    // zero ('8.25' is stored as 8, '-8.5' as -9).
    if (isIntegerType(base) && numeric.match(value).hasMatch())
        return expectedShownDefault(QString::number(std::llround(value.toDouble())), typeText);
    // A decimal default is written with the column's scale: "17.25" in decimal(10,4) becomes
    // "17.2500".
    if (base == QLatin1String("decimal") && numeric.match(value).hasMatch()) {
        const int scale = typeText.section(QLatin1Char(','), 1).section(QLatin1Char(')'), 0, 0).toInt();
        return QString::number(value.toDouble(), 'f', scale);
    }
    return value;
}

// One column as SHOW FULL COLUMNS tells it, in the designer's terms.
struct ShownColumn
{
    // The SHOW FULL COLUMNS fields minus Collation and Privileges, so a predicted column and a
    // read one compare as one line.
    QString field, type, null, key, defaultText, extra, comment;

    QString line() const
    {
        return QStringList{field, type, null, key, defaultText, extra, comment}.join(QStringLiteral(" | "));
    }
};

// SHOW FULL COLUMNS gives Field, Type, Collation, Null, Key, Default, Extra, Privileges, Comment;
// indexes 2 and 7 are skipped, and a NULL default becomes an empty text.
QList<ShownColumn> shownColumns(PelvorTest::AdminConnection& admin, const QString& database, const QString& table)
{
    QList<ShownColumn> columns;
    const QList<Row> rows =
        admin.query(QStringLiteral("SHOW FULL COLUMNS FROM %1.%2").arg(quotedName(database), quotedName(table)));
    for (const Row& row : rows) {
        const auto text = [&row](int index) { return QString::fromUtf8(row.value(index)); };
        columns.append({text(0), text(1), text(3), text(4), text(5), text(6), text(8)});
    }
    return columns;
}

// The key's columns in SEQ_IN_INDEX order, e.g. b, a for the fixture's PRIMARY KEY (b, a).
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
    // The values after the name are: 0 type, 1 nullable, 2 default, 3 extra, 4 character set, 5
    // collation, 6 generation expression, 7 comment; randomizedDifferential indexes them by these
    // positions.
    QHash<QString, QStringList> attributes;
    const QList<Row> rows = admin.query(
        QStringLiteral("SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, EXTRA, CHARACTER_SET_NAME, "
                       "COLLATION_NAME, GENERATION_EXPRESSION, COLUMN_COMMENT FROM information_schema.COLUMNS "
                       "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
            .arg(sqlNameLiteral(database), sqlNameLiteral(table)));
    for (const Row& row : rows) {
        QStringList values;
        for (int i = 1; i < row.size(); ++i)
            values.append(row.at(i).isNull() ? QStringLiteral("<null>") : QString::fromUtf8(row.at(i)));
        attributes.insert(QString::fromUtf8(row.value(0)), values);
    }
    return attributes;
}

// Backticked names in an expression replaced all at once.
QString renamedExpression(const QString& expression, const QMap<QString, QString>& renames)
{
    // A backticked name with doubled backticks inside it.
    static const QRegularExpression quotedName(QStringLiteral("`((?:[^`]|``)*)`"));
    QString result;
    qsizetype last = 0;
    auto matches = quotedName.globalMatch(expression);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += expression.mid(last, match.capturedStart() - last);
        // Unescaped, renamed, escaped again; every name maps through the old names only, so a swap
        // of c and d turns `c` into `d` and `d` into `c` rather than both into one.
        const QString name = match.captured(1).replace(QStringLiteral("``"), QStringLiteral("`"));
        result += QLatin1Char('`') + QString(renames.value(name, name)).replace(QLatin1Char('`'), QStringLiteral("``"))
            + QLatin1Char('`');
        last = match.capturedEnd();
    }
    return result + expression.mid(last);
}

// True when any cell the grid shows differs; the key flag is not among them, and key columns are
// handled where this is used.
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
    // The predicted SHOW FULL COLUMNS lines and the predicted key in its order.
    QList<ShownColumn> columns;
    QStringList key;
};

// loadedExtra holds each loaded column's Extra text by name, the only source of generated and ON
// UPDATE details the grid rows lack.
Expectation expectedStructure(const QList<ColumnDefinition>& loaded, const QList<ColumnDefinition>& model,
                              const QHash<QString, QString>& loadedExtra)
{
    QHash<QString, const ColumnDefinition*> loadedByName;
    for (const ColumnDefinition& column : loaded)
        loadedByName.insert(column.name, &column);

    // The key: the flagged rows, the loaded ones first in their loaded order.
    QStringList loadedKey;   // loaded names, in key order (the fixture's key is (b, a))
    // The fixture's key is (b, a); a name counts only while its loaded row has the key flag.
    for (const QString& name : {QStringLiteral("b"), QStringLiteral("a")}) {
        if (loadedByName.contains(name) && loadedByName.value(name)->primaryKey)
            loadedKey.append(name);
    }
    QHash<QString, QString> newNameOf;
    bool droppedKeyColumn = false;
    // New rows have no original name, so the map covers exactly the loaded columns still present,
    // e.g. a renamed to z gives a -> z.
    for (const ColumnDefinition& row : model) {
        if (!row.originalName.isEmpty())
            newNameOf.insert(row.originalName, row.name);
    }
    // True when a loaded key column has no row left in the model.
    for (const QString& name : std::as_const(loadedKey))
        droppedKeyColumn = droppedKeyColumn || !newNameOf.contains(name);
    QStringList flaggedLoaded, flaggedNew;
    for (const ColumnDefinition& row : model) {
        if (!row.primaryKey)
            continue;
        if (loadedKey.contains(row.originalName))
            flaggedLoaded.append(row.originalName);
        else
            flaggedNew.append(row.name);
    }
    Expectation expectation;
    // With no row flagged, the key stays as loaded (under new names) unless one of its columns was
    // deleted, in which case no key is expected.
    if (flaggedLoaded.isEmpty() && flaggedNew.isEmpty()) {
        if (!droppedKeyColumn) {
            for (const QString& name : std::as_const(loadedKey))
                expectation.key.append(newNameOf.value(name));
        }
    } else {
        // Loaded key columns still flagged keep their loaded order, then new flags follow in grid
        // order: flagging n with b and a kept and a renamed z gives (b, z, n).
        for (const QString& name : std::as_const(loadedKey)) {
            if (flaggedLoaded.contains(name))
                expectation.key.append(newNameOf.value(name));
        }
        expectation.key += flaggedNew;
    }

    for (const ColumnDefinition& row : model) {
        const ColumnDefinition* was = row.originalName.isEmpty() ? nullptr : loadedByName.value(row.originalName);
        const QString extraWas = was ? loadedExtra.value(was->name) : QString();
        // The server's Extra says VIRTUAL GENERATED or STORED GENERATED for generated columns.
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
        // No default is predicted for generated or AUTO_INCREMENT columns.
        if (!generated && !row.autoIncrement)
            column.defaultText = expectedShownDefault(row.defaultValue, column.type);
        QStringList extra;
        if (row.autoIncrement)
            extra.append(QStringLiteral("auto_increment"));
        // Generated columns keep their Extra text, as does ON UPDATE; anything else comes from the
        // row's own AUTO_INCREMENT flag.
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
    // A column in both the key and a secondary index still shows PRI and keeps it; every other Key
    // text is cleared.
    for (ShownColumn& column : columns) {
        if (column.key != QLatin1String("PRI"))
            column.key.clear();
    }
    return columns;
}

// One line per column, for comparison and for the failure message.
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
    // The row cells are taken as they stand, with no rewriting, so the comparison passes only if
    // the reload puts the server's own forms, such as int(11), in the grid.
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
        // Extra is taken from the caller's map, by column name.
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
    // Renames are applied first, and a prefix is kept only on a textual column still longer than
    // the prefix.
    QList<IndexColumn> columns;
    const QList<ColumnListItem> items = parseColumnList(text);
    for (const ColumnListItem& item : items) {
        IndexColumn column;
        column.name = renames.value(item.name, item.name);
        // Reads the prefix length and the DESC flag from the text after the name, e.g. "(8) DESC".
        readIndexSuffix(item.suffix, &column.subPart, &column.descending);
        const auto now = std::find_if(columnsNow.begin(), columnsNow.end(),
                                      [&column](const ColumnDefinition& c) { return c.name == column.name; });
        if (now != columnsNow.end() && !column.subPart.isEmpty()) {
            const QString type = now->type.toLower();
            const bool textual = type.contains(QLatin1String("char")) || type.contains(QLatin1String("text"))
                || type.contains(QLatin1String("blob")) || type.contains(QLatin1String("binary"));
            const bool sized = type.contains(QLatin1String("char")) || type.contains(QLatin1String("binary"));
            // e.g. `d`(8) on d varchar(40) keeps the prefix; on d varchar(6) or on d turned int,
            // it is dropped.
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
    // One line per secondary index, "name | columns | kind | comment", in name order from the
    // QMap.
    QMap<QString, QList<IndexColumn>> columns;
    QMap<QString, QString> heads;
    const QList<Row> rows =
        admin.query(QStringLiteral("SHOW INDEX FROM %1.%2").arg(quotedName(database), quotedName(table)));
    // SHOW INDEX gives one row per column of an index: 1 Non_unique, 2 Key_name, 4 Column_name, 5
    // Collation (D for descending), 7 Sub_part, 10 Index_type, 12 Index_comment.
    for (const Row& row : rows) {
        const auto text = [&row](int index) { return QString::fromUtf8(row.value(index)); };
        const QString name = text(2);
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
        // Every row of one index writes the same kind and comment, so the last write stands.
        heads.insert(name, kind + QStringLiteral(" | ") + text(12));
    }
    QStringList lines;
    for (auto it = heads.cbegin(); it != heads.cend(); ++it)
        lines.append(it.key() + QStringLiteral(" | ") + indexColumnListText(columns.value(it.key()))
                     + QStringLiteral(" | ") + it.value());
    return lines;
}

// The foreign keys of the server, one line each, by name.
QStringList serverForeignKeys(PelvorTest::AdminConnection& admin, const QString& database, const QString& table)
{
    // One line per constraint, "name | columns | schema.table | ref columns | delete rule | update
    // rule", columns joined by commas in ORDINAL_POSITION order.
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
        QStringList& line = parts[text(0)];
        // The first row of a constraint sets the referenced table and the rules; each row adds one
        // column pair.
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

// Predicts the secondary indexes and foreign keys the server must hold after a successful save,
// from the rows at Save, with renamed and dropped columns applied.
ExpectedKeys expectedKeys(const QList<IndexDefinition>& loadedIndexes, const QList<ForeignKeyDefinition>& loadedKeys,
                          const QList<IndexDefinition>& indexRows, const QList<ForeignKeyDefinition>& keyRows,
                          const QMap<QString, QString>& renames, const QSet<QString>& dropped, const QString& database,
                          const QList<ColumnDefinition>& columnsNow)
{
    // A column list with prefixes and DESC removed and renames applied, as an index the server
    // makes for a constraint would show it.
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
    // Both the loaded constraints and the rows at Save may leave a server-made index, so both are
    // allowed.
    for (const ForeignKeyDefinition& key : loadedKeys) {
        expected.generated.append({key.name, bareColumns(key.columns)});
        keyNames.insert(key.name);
    }
    for (const ForeignKeyDefinition& row : keyRows) {
        expected.generated.append({row.name, bareColumns(row.columns)});
        // A row without columns or naming a deleted column is not expected on the server.
        if (splitColumnList(row.columns).isEmpty() || columnListUsesAny(row.columns, dropped))
            continue;
        QStringList columns;
        for (const QString& name : splitColumnList(row.columns))
            columns.append(renames.value(name, name));
        // The line has serverForeignKeys' form; an empty reference schema stands for the table's
        // own database.
        expected.foreignKeys.append(QStringList{row.name, columns.join(QLatin1Char(',')),
                                                (row.refSchema.isEmpty() ? database : row.refSchema)
                                                    + QLatin1Char('.') + row.refTable,
                                                splitColumnList(row.refColumns).join(QLatin1Char(',')), row.onDelete,
                                                row.onUpdate}
                                        .join(QStringLiteral(" | ")));
    }
    // Sorted to match serverForeignKeys, whose lines come in constraint-name order.
    expected.foreignKeys.sort();

    for (const IndexDefinition& row : indexRows) {
        if (columnListUsesAny(row.columns, dropped) || splitColumnList(row.columns).isEmpty())
            continue;
        // An untouched index the server made for a constraint stays its own.
        const auto loaded = std::find_if(loadedIndexes.begin(), loadedIndexes.end(), [&row](const IndexDefinition& i) {
            return i.name == row.originalName;
        });
        // An index loaded under a constraint's name and left untouched is the server's own and is
        // only allowed, through generated.
        if (loaded != loadedIndexes.end() && keyNames.contains(row.originalName) && row.name == loaded->name
            && row.columns == loaded->columns && row.kind == loaded->kind && row.comment == loaded->comment)
            continue;
        // Keyed by name, holding "columns | kind | comment" as serverIndexes writes it.
        expected.indexes.insert(row.name, canonicalIndexColumns(row.columns, renames, columnsNow) + QStringLiteral(" | ")
                                              + row.kind + QStringLiteral(" | ") + row.comment);
    }
    return expected;
}

// The differences between the server's indexes and the expected ones.
QStringList indexDifferences(const QStringList& serverLines, const ExpectedKeys& expected)
{
    // Lists each server index that differs from the expectation, that nobody asked for, or that is
    // missing.
    QStringList differences;
    QSet<QString> seen;
    for (const QString& line : serverLines) {
        const QString name = line.section(QStringLiteral(" | "), 0, 0);
        const QString rest = line.section(QStringLiteral(" | "), 1);
        seen.insert(name);
        if (expected.indexes.contains(name)) {
            if (expected.indexes.value(name) != rest)
                differences.append(QStringLiteral("%1: %2, wanted %3").arg(name, rest, expected.indexes.value(name)));
            continue;
        }
        const QString columns = rest.section(QStringLiteral(" | "), 0, 0);
        // A server index is allowed without being asked for only if it is NORMAL, has no comment,
        // and has a name and columns of a constraint.
        const bool generated = rest == columns + QStringLiteral(" | NORMAL | ")
            && expected.generated.contains(qMakePair(name, columns));
        if (!generated)
            differences.append(QStringLiteral("%1: %2, not asked for").arg(name, rest));
    }
    for (auto it = expected.indexes.cbegin(); it != expected.indexes.cend(); ++it) {
        if (!seen.contains(it.key()))
            differences.append(QStringLiteral("%1: missing, wanted %2").arg(it.key(), it.value()));
    }
    return differences;
}
} // namespace

// Applies random edits to a fixed table, saves, and compares the outcome with a model computed
// from the grid before and after, run after run.
void TestDesignerSave::randomizedDifferential()
{
    PELVOR_SCRATCH_DATABASE(db);
    // A fixed seed by default, so that a run fails only when the program
    // or the model changed; PELVOR_DESIGNER_SEED=random explores.
    const QByteArray seedText = qgetenv("PELVOR_DESIGNER_SEED");
    // "random" draws a new seed; an empty variable keeps the fixed one; any other text is read as
    // the seed.
    const quint32 seed = seedText == "random" ? QRandomGenerator::global()->generate()
        : seedText.isEmpty()                  ? 2737387947u
                                              : seedText.toUInt();
    const int runs = qEnvironmentVariableIsSet("PELVOR_DESIGNER_RUNS")
        ? qEnvironmentVariableIntValue("PELVOR_DESIGNER_RUNS")
        : 25;
    // The printed seed and run count let a failing run be repeated by setting these two variables.
    qInfo("randomized differential: seed %u, %d runs (PELVOR_DESIGNER_SEED, PELVOR_DESIGNER_RUNS)", seed, runs);
    Rng rng{QRandomGenerator(seed)};
    // One connection serves every run; each run makes its own tab widget and designer on it.
    auto bridge = connectedBridge(db.name());
    QVERIFY(bridge);
    PelvorTest::AdminConnection& admin = db.admin();
    const QString table = QStringLiteral("rt");
    // Counts across runs, so every generated name is new within the test.
    int nameCounter = 0;
    int saved = 0, refused = 0, unchanged = 0;

    for (int run = 0; run < runs; ++run) {
        // rt goes before rp, since rt's foreign key references rp.
        QVERIFY2(admin.exec(QStringLiteral("DROP TABLE IF EXISTS rt; DROP TABLE IF EXISTS rp;")
                            + QString::fromUtf8(randomFixtureSql)),
                 qPrintable(admin.error()));
        const QString createBefore = showCreate(admin, db.name(), table);
        const QHash<QString, QStringList> attributesBefore = columnAttributes(admin, db.name(), table);
        QHash<QString, QString> extraBefore;
        // The Extra texts from before the save feed expectedStructure, which needs them for
        // generated and ON UPDATE columns.
        const QList<ShownColumn> shownBefore = shownColumns(admin, db.name(), table);
        for (const ShownColumn& column : shownBefore)
            extraBefore.insert(column.field, column.extra);

        // Created per run and destroyed at the end of the loop body with its designer; the driver,
        // declared after it, goes first.
        QTabWidget tabs;
        auto* designer = new TableDesigner(db.name(), table, bridge.get());
        tabs.addTab(designer, table);
        DesignerDriver driver(designer);
        QVERIFY(driver.waitForLoads());
        const QList<ColumnDefinition> loaded = driver.rows();
        const QList<IndexDefinition> loadedIndexes = driver.indexRows();
        const QList<ForeignKeyDefinition> loadedKeys = driver.foreignKeyRows();

        QStringList edits;
        // One to eight edits, each possibly of two steps.
        const int editCount = 1 + rng.below(8);
        for (int i = 0; i < editCount; ++i) {
            // Multi-step edits come joined by newlines and are applied and recorded one step at a
            // time.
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
        // Only engine and collation are read from the server; the character set is not part of the
        // comparison.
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
        // True whenever the Options tab's collation differs from the server's, also for a
        // collation change within the same character set.
        const bool charsetChanged = optionsModel.collation != optionsBefore.collation;
        const QString statement = designer->buildSaveScript().statement;
        const QString context = QStringLiteral("seed %1, run %2\nedits:\n  %3\nstatement:\n  %4\n")
                                    .arg(seed)
                                    .arg(run)
                                    .arg(edits.join(QStringLiteral("\n  ")), statement);

        // The values of the columns whose type stays, by their names before and after.
        QStringList valueColumnsBefore, valueColumnsAfter;
        // Only columns that keep their type, length, decimals and sign flags are compared by
        // value; generated columns are skipped since the server computes them.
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
        // With no compared column the query would have an empty select list, so it is not run.
        const QStringList valuesBefore = valueColumnsBefore.isEmpty()
            ? QStringList()
            : columnValues(admin, db.name(), table, valueColumnsBefore);

        // Kept from before the save, to show on a refusal that the mark and the modified state
        // stay as they were.
        const QString titleAtSave = tabs.tabText(0);
        const bool modifiedAtSave = designer->isModified();
        PelvorTest::ModalResponder responder;
        QVERIFY(DesignerDriver::save(designer));
        // Each save must show exactly one box.
        QVERIFY2(responder.count() == 1, qPrintable(context + boxes(responder)));
        const PelvorTest::ModalResponder::Seen outcome = responder.last();

        // Warnings (a value rounded to fewer decimals) come with a saved change.
        if (outcome.title == QLatin1String("Success") || outcome.title == QLatin1String("Saved with Warnings")) {
            ++saved;
            // loaded and model are the grid before and after the edits.
            const Expectation expected = expectedStructure(loaded, model, extraBefore);
            {
                // Secondary indexes are checked separately below, so their MUL and UNI marks are
                // removed here.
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

            // A loaded column counts as dropped when no model row carries its name as original
            // name.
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
            // The server's secondary indexes, in name order.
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
            // Engine and collation as one text, compared case-insensitively with the Options tab.
            const QByteArray options = admin.scalar(
                QStringLiteral("SELECT CONCAT(ENGINE, ' ', TABLE_COLLATION) FROM information_schema.TABLES "
                               "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = 'rt'")
                    .arg(sqlNameLiteral(db.name())));
            QVERIFY2(QString::fromUtf8(options).compare(optionsModel.engine + QLatin1Char(' ') + optionsModel.collation,
                                                        Qt::CaseInsensitive)
                         == 0,
                     qPrintable(context + QString::fromUtf8(options)));

            // Columns the user left alone keep every attribute (the character
            // set follows a conversion of the whole table).
            const QHash<QString, QStringList> attributesAfter = columnAttributes(admin, db.name(), table);
            // A column whose grid cells are unchanged must keep all nine attributes, with three
            // exceptions handled here.
            for (const ColumnDefinition& row : model) {
                const auto was = std::find_if(loaded.begin(), loaded.end(), [&row](const ColumnDefinition& c) {
                    return c.name == row.originalName;
                });
                if (row.originalName.isEmpty() || was == loaded.end() || gridVisibleChange(row, *was))
                    continue;
                // Positions as columnAttributes writes them: 1 nullable, 4 character set, 5
                // collation, 6 generation expression.
                QStringList before = attributesBefore.value(was->name);
                QStringList after = attributesAfter.value(row.name);
                before[6] = renamedExpression(before[6], renames); // the server renames inside expressions
                if (charsetChanged) {
                    before[4] = after.value(4);
                    before[5] = after.value(5);
                }
                // A column that ends up in the key becomes NOT NULL on the server without the user
                // changing it.
                if (expected.key.contains(row.name))
                    before[1] = QStringLiteral("NO"); // key columns are NOT NULL
                QVERIFY2(after == before, qPrintable(context + row.name + QStringLiteral(": ")
                                                     + before.join(QLatin1Char('|')) + QStringLiteral(" -> ")
                                                     + after.join(QLatin1Char('|'))));
            }

            // Values of kept columns under their new names must equal those read before the save.
            if (!valueColumnsAfter.isEmpty())
                QVERIFY2(columnValues(admin, db.name(), table, valueColumnsAfter) == valuesBefore, qPrintable(context));

            // The reload shows the same model, unmarked.
            QVERIFY(driver.waitForLoads());
            // The grid holds no Extra, so the predicted texts stand in on both sides of the
            // comparison.
            QHash<QString, QString> extraAfter;
            for (const ShownColumn& column : expected.columns)
                extraAfter.insert(column.field, column.extra);
            // The reloaded grid, read as the server would show it, must equal the prediction line
            // for line.
            const QStringList reloaded = lines(gridAsShown(driver.rows(), extraAfter));
            const QStringList wanted = lines(expected.columns);
            QVERIFY2(reloaded == wanted, qPrintable(context + QStringLiteral("reloaded:\n  ")
                                                    + reloaded.join(QStringLiteral("\n  "))
                                                    + QStringLiteral("\nwanted:\n  ")
                                                    + wanted.join(QStringLiteral("\n  "))));
            // After the reload the tab is unmarked.
            QVERIFY2(tabs.tabText(0) == table, qPrintable(context + tabs.tabText(0)));
        } else {
            // Refusals and unchanged saves are counted for the summary printed at the end.
            if (outcome.title == QLatin1String("No Changes"))
                ++unchanged;
            else
                ++refused;
            if (qEnvironmentVariableIsSet("PELVOR_DESIGNER_VERBOSE"))
                qInfo().noquote() << context << outcome.text;
            // A refused save shows only Save Failed, and then the table must be exactly as it was.
            QVERIFY2(outcome.title == QLatin1String("Save Failed") || outcome.title == QLatin1String("No Changes"),
                     qPrintable(context + outcome.title));
            QVERIFY2(showCreate(admin, db.name(), table) == createBefore, qPrintable(context));
            // The mark stays as the edits left it (an edit that changed
            // nothing, such as clearing an empty default, leaves none).
            QVERIFY2(tabs.tabText(0) == titleAtSave, qPrintable(context + tabs.tabText(0)));
            QVERIFY2(designer->isModified() == modifiedAtSave, qPrintable(context));
            // Only No Changes may come without a mark; a refused save always had something to
            // send.
            QVERIFY2(modifiedAtSave || outcome.title == QLatin1String("No Changes"), qPrintable(context));
        }
    }
    // The counts show how often the random edits reached the server, were refused or changed
    // nothing.
    qInfo("randomized differential: %d saved, %d refused by the server, %d without changes", saved, refused,
          unchanged);
}

void TestDesignerSave::hostileNames()
{
    PELVOR_REQUIRE_SERVER();
    HostileDatabase hostileDb;
    QVERIFY2(hostileDb.admin.isOpen(), qPrintable(hostileDb.admin.error()));
    PelvorTest::AdminConnection& admin = hostileDb.admin;
    const QString hostile = HostileDatabase::hostile;
    const QString database = hostileDb.name;
    // A comment that would end a string literal and start a statement if it were not escaped; the
    // canary table shows that no such statement ran.
    const QString comment = QStringLiteral("x'; DROP TABLE canary; -- ");
    // The table and its key column both take the hostile name, and the comment goes in through
    // escapeSqlString.
    QVERIFY2(admin.exec(QStringLiteral("CREATE DATABASE %1;"
                                       "CREATE TABLE %1.canary (id INT PRIMARY KEY);"
                                       "CREATE TABLE %1.%2 (%3 INT NOT NULL, other INT NULL COMMENT '%4', "
                                       "PRIMARY KEY (%3))")
                             .arg(quotedName(database), quotedName(hostile), quotedName(hostile),
                                  escapeSqlString(comment))),
             qPrintable(admin.error()));

    HostedDesigner hosted;
    QVERIFY(hosted.open(database, hostile));
    TableDesigner* designer = hosted.designer;
    DesignerDriver& driver = *hosted.driver;

    // The key column renamed and the commented column moved ahead of it.
    QVERIFY(driver.apply(QStringLiteral("rename|0|") + hostile + QStringLiteral("2")));
    QVERIFY(driver.apply(QStringLiteral("up|1")));
    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(designer));
    QVERIFY2(sawBox(responder, QStringLiteral("Success"), QStringLiteral("Saved successfully.")),
             qPrintable(boxes(responder)));

    const QList<Row> columns = admin.query(
        QStringLiteral("SELECT COLUMN_NAME, COLUMN_COMMENT, COLUMN_KEY FROM information_schema.COLUMNS "
                       "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2 ORDER BY ORDINAL_POSITION")
            .arg(sqlNameLiteral(database), sqlNameLiteral(hostile)));
    // Exactly two columns, other first with its comment intact, and the renamed column still the
    // key.
    QCOMPARE(columns.size(), 2);
    QCOMPARE(QString::fromUtf8(columns.at(0).at(0)), QStringLiteral("other"));
    QCOMPARE(QString::fromUtf8(columns.at(0).at(1)), comment);
    QCOMPARE(QString::fromUtf8(columns.at(1).at(0)), hostile + QStringLiteral("2"));
    QCOMPARE(columns.at(1).at(2), QByteArray("PRI"));
    // The canary is still there.
    QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 "
                                         "AND TABLE_NAME = 'canary'")
                              .arg(sqlNameLiteral(database))),
             QByteArray("1"));
}

void TestDesignerSave::outcomesTheUserSees()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(0)), qPrintable(db.error()));
    const QString before = showCreate(db.admin(), db.name(), QStringLiteral("items"));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("items")));
    TableDesigner* designer = hosted.designer;
    DesignerDriver& driver = *hosted.driver;
    QTabWidget& tabs = hosted.tabs;
    PelvorTest::ModalResponder responder;
    QSignalSpy updated(designer, &TableDesigner::schemaUpdated);

    // A change the server refuses: "Save Failed" with its message, nothing
    // changed, the mark stays (so a closing tab stays open). Not null on a
    // nullable column is refused only for the NULL a row holds.
    QVERIFY(driver.apply(QStringLiteral("notnull|3|on"))); // price holds a NULL
    QVERIFY(DesignerDriver::save(designer));
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
    // A refusal by the server shows the Critical icon.
    QCOMPARE(responder.last().icon, QMessageBox::Critical);
    QCOMPARE(responder.last().text, QStringLiteral("Query failed: Data truncated for column 'price' at row 2"));
    QCOMPARE(updated.count(), 0);
    QVERIFY(designer->isModified());
    QCOMPARE(tabs.tabText(0), QStringLiteral("* items"));
    // Nothing reached the table, and the mark stays.
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("items")), before);

    // The edit made good: the success box, then the signal with the table,
    // then no mark.
    QVERIFY(driver.apply(QStringLiteral("notnull|3|off")));
    QVERIFY(driver.apply(QStringLiteral("comment|4|plain")));
    // Runs when schemaUpdated fires: by then the failed box and the success box must both have
    // been shown, so the signal comes after the box.
    const QMetaObject::Connection afterBox =
        QObject::connect(designer, &TableDesigner::schemaUpdated, designer, [&] {
            QCOMPARE(responder.count(), 2);
            QCOMPARE(responder.last().text, QStringLiteral("Saved successfully."));
        });
    QVERIFY(DesignerDriver::save(designer));
    // Disconnected so that later saves do not run these checks.
    QObject::disconnect(afterBox);
    QCOMPARE(responder.last().title, QStringLiteral("Success"));
    QCOMPARE(responder.last().icon, QMessageBox::Information);
    QCOMPARE(updated.count(), 1);
    // The signal's argument is the table's name.
    QCOMPARE(updated.first().first().toString(), QStringLiteral("items"));
    QCOMPARE(tabs.tabText(0), QStringLiteral("items"));
    QVERIFY(!designer->isModified());

    // Clearing every key flag says nothing about the key: nothing to save,
    // so no mark, and Save says so.
    QVERIFY(driver.waitForLoads());
    QVERIFY(driver.apply(QStringLiteral("key|0")));
    QVERIFY(!designer->isModified());
    QCOMPARE(tabs.tabText(0), QStringLiteral("items"));
    QVERIFY(DesignerDriver::save(designer));
    QCOMPARE(responder.last().title, QStringLiteral("No Changes"));
    QCOMPARE(responder.last().text, QStringLiteral("No changes detected."));
    QVERIFY(!designer->isModified());

    // Narrowing on a server whose default sql_mode clips instead of
    // refusing (the program's session starts with it): the change is made,
    // and the box says what the server clipped.
    QVERIFY(driver.apply(QStringLiteral("key|0")));
    // A code of ten characters and a qty beyond SMALLINT's range, for the two narrowing edits.
    QVERIFY(db.admin().exec(QStringLiteral("INSERT INTO items (code, qty) VALUES ('abcdefghij', 70000)")));
    // An empty sql_mode on the program's session makes the server clip values instead of refusing.
    QVERIFY(hosted.bridge->programSession()->executeUpdateSync(QStringLiteral("SET SESSION sql_mode = ''")));
    // code is cut to three characters and qty to SMALLINT, so the row becomes abc and 32767, the
    // largest SMALLINT.
    QVERIFY(driver.apply(QStringLiteral("length|1|3")));
    QVERIFY(driver.apply(QStringLiteral("type|2|smallint")));
    const int savesBefore = int(updated.count());
    QVERIFY(DesignerDriver::save(designer));
    QCOMPARE(responder.last().title, QStringLiteral("Saved with Warnings"));
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    QVERIFY2(responder.last().text.contains(QStringLiteral("Data truncated for column 'code'"))
                 && responder.last().text.contains(QStringLiteral("Out of range value for column 'qty'")),
             qPrintable(responder.last().text));
    QCOMPARE(int(updated.count()), savesBefore + 1);
    QVERIFY(driver.waitForLoads());
    QVERIFY(!designer->isModified());
    // The new row's values as the server clipped them.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT CONCAT(code, '|', qty) FROM items WHERE code LIKE 'abc%'")),
             QByteArray("abc|32767"));

    // Without a connection: "Save Failed" with "Not connected".
    QVERIFY(driver.apply(QStringLiteral("comment|4|again")));
    // The designer's connection is gone when Save runs.
    hosted.bridge.reset();
    QVERIFY(DesignerDriver::save(designer));
    QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
    QCOMPARE(responder.last().text, QStringLiteral("Not connected"));
}

void TestDesignerSave::lostAnswer_data()
{
    // Both rows cut the connection during the ALTER TABLE; only the proxy knows whether it ran.
    QTest::addColumn<bool>("serverRanIt"); // the ALTER reached the server before the cut
    QTest::newRow("answer lost after the server made the change") << true;
    QTest::newRow("connection cut before the change reached the server") << false;
}

void TestDesignerSave::lostAnswer()
{
    QFETCH(bool, serverRanIt);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(0)), qPrintable(db.error()));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());

    // The designer's connection goes through the proxy.
    HostedDesigner hosted;
    // Only the designer's connection goes through the proxy; the admin connection reads the server
    // directly.
    QVERIFY(hosted.openWith(proxy.profile(db.name()), db.name(), QStringLiteral("items")));
    QVERIFY(hosted.driver->apply(QStringLiteral("append|extra|int|")));
    QCOMPARE(hosted.tabs.tabText(0), QStringLiteral("* items"));

    // After the answer, the server made the change; before sending, it did not; in both cases the
    // designer gets no answer.
    if (serverRanIt)
        proxy.cutAfterServerAnswers("ALTER TABLE");
    else
        proxy.cutBeforeSending("ALTER TABLE");
    PelvorTest::ModalResponder responder;
    QSignalSpy updated(hosted.designer, &TableDesigner::schemaUpdated);
    QVERIFY(DesignerDriver::save(hosted.designer));
    QVERIFY(proxy.triggered());
    QVERIFY(responder.waitForCount(1));
    // The designer cannot tell the two cases apart, so both show the same box with the Warning
    // icon.
    QCOMPARE(responder.last().title, QStringLiteral("Save Outcome Unknown"));
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    QVERIFY2(responder.last().text.contains(QStringLiteral("not known")), qPrintable(responder.last().text));
    QCOMPARE(updated.count(), 0);

    // The designer shows what the server holds, on a new connection, and a
    // second Save has nothing to send twice.
    const QByteArray extras = db.admin().scalar(
        QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = %1 "
                       "AND TABLE_NAME = 'items' AND COLUMN_NAME = 'extra'")
            .arg(sqlNameLiteral(db.name())));
    // The column exists only when the ALTER reached the server.
    QCOMPARE(extras, serverRanIt ? QByteArray("1") : QByteArray("0"));
    // The reload runs on a new connection and shows the server's table.
    QVERIFY(hosted.driver->waitForLoads());
    QStringList names;
    const QList<ColumnDefinition> rows = hosted.driver->rows();
    for (const ColumnDefinition& row : rows)
        names.append(row.name);
    QCOMPARE(names.contains(QStringLiteral("extra")), serverRanIt);
    // Six items columns, plus extra when the change was made.
    QCOMPARE(names.size(), serverRanIt ? 7 : 6);
    QCOMPARE(hosted.tabs.tabText(0), QStringLiteral("items"));
    // The appended column is no longer pending either way, so there is nothing to send twice.
    QVERIFY(DesignerDriver::save(hosted.designer));
    QCOMPARE(responder.last().title, QStringLiteral("No Changes"));
}

// Tables whose loaded design must build no statement at all: opening and saving without an edit
// must leave each one as it was.
void TestDesignerSave::noEditSaves_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("table");

    QTest::newRow("single-column foreign key, prefix and DESC index")
        << fixtureSql(2) << QStringLiteral("docs");
    QTest::newRow("two-column foreign key")
        << QStringLiteral("CREATE TABLE p2 (a INT, b INT, PRIMARY KEY (a, b)) ENGINE=InnoDB;"
                          "CREATE TABLE c2 (id INT PRIMARY KEY, x INT, y INT, KEY xy (x, y), "
                          "CONSTRAINT fk_c2 FOREIGN KEY (x, y) REFERENCES p2 (a, b) ON UPDATE CASCADE) ENGINE=InnoDB")
        << QStringLiteral("c2");
    QTest::newRow("cross-schema foreign key")
        << QStringLiteral("CREATE TABLE x (id INT PRIMARY KEY, r INT, "
                          "CONSTRAINT fk_x FOREIGN KEY (r) REFERENCES `{ext}`.ext_cats (id)) ENGINE=InnoDB")
        << QStringLiteral("x");
    QTest::newRow("fulltext, unique and hash-less indexes")
        << QStringLiteral("CREATE TABLE ft (id INT PRIMARY KEY, t TEXT, u INT, FULLTEXT KEY ft_t (t), "
                          "UNIQUE KEY uq_u (u) COMMENT 'it''s \\\\ unique') ENGINE=InnoDB")
        << QStringLiteral("ft");
    QTest::newRow("utf8mb3 table")
        << QStringLiteral("CREATE TABLE m3 (id INT AUTO_INCREMENT PRIMARY KEY, s VARCHAR(10)) ENGINE=InnoDB "
                          "DEFAULT CHARSET=utf8mb3 COLLATE=utf8mb3_unicode_ci; INSERT INTO m3 (s) VALUES ('a')")
        << QStringLiteral("m3");
}

void TestDesignerSave::noEditSaves()
{
    QFETCH(QString, fixture);
    QFETCH(QString, table);

    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::ScratchDatabase external(QStringLiteral("external"));
    QVERIFY2(external.isValid(), qPrintable(external.error()));
    QVERIFY2(external.admin().exec(QStringLiteral("CREATE TABLE ext_cats (id INT PRIMARY KEY) ENGINE=InnoDB")),
             qPrintable(external.error()));
    // {ext} is replaced by the external database's name before the fixture runs.
    QVERIFY2(db.admin().exec(fixture.replace(QStringLiteral("{ext}"), external.name())), qPrintable(db.error()));
    const QString before = showCreate(db.admin(), db.name(), table);

    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), table));
    QCOMPARE(hosted.tabs.tabText(0), table);
    QVERIFY(!hosted.designer->isModified());
    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(hosted.designer));
    // The statement, which should be empty, goes into the message if the box differs.
    QVERIFY2(sawBox(responder, QStringLiteral("No Changes"), QStringLiteral("No changes detected.")),
             qPrintable(boxes(responder) + QStringLiteral("\n") + hosted.designer->buildSaveScript().statement));
    QCOMPARE(showCreate(db.admin(), db.name(), table), before);
}

void TestDesignerSave::sameNameForeignKeyPutBack()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(2)), qPrintable(db.error()));
    const QString before = showCreate(db.admin(), db.name(), QStringLiteral("docs"));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("docs")));

    // The rule change needs the constraint dropped on its own; the main
    // statement then fails on the body column, which holds a NULL.
    QVERIFY(hosted.driver->apply(QStringLiteral("fkdelete|0|CASCADE")));
    QVERIFY(hosted.driver->apply(QStringLiteral("notnull|3|on")));
    // The changed rule needs the constraint dropped in a statement of its own, with one recovery
    // statement to add it back if the main statement fails.
    const AlterTableScript script = hosted.designer->buildSaveScript();
    QCOMPARE(script.preparation.size(), 1);
    QCOMPARE(script.recovery.size(), 1);
    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(hosted.designer));
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
    QVERIFY2(responder.last().text.startsWith(QStringLiteral("Query failed: ")), qPrintable(responder.last().text));
    // The box must say the dropped constraint was added back.
    QVERIFY2(responder.last().text.contains(QStringLiteral("added back as they were")),
             qPrintable(responder.last().text));
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("docs")), before);
    // The rule is still SET NULL, so the recovery restored the constraint as loaded.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT DELETE_RULE FROM information_schema.REFERENTIAL_CONSTRAINTS "
                                              "WHERE CONSTRAINT_SCHEMA = %1 AND CONSTRAINT_NAME = 'fk_docs_cat'")
                                   .arg(sqlNameLiteral(db.name()))),
             QByteArray("SET NULL"));
    // The edits stay unsaved, ready to be fixed and saved again.
    QVERIFY(hosted.designer->isModified());
}

// Each edit removes or retypes rows of a tab; each one must set the mark.
void TestDesignerSave::removedRowsMark_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("index row removed") << QStringLiteral("delindex|0");
    QTest::newRow("foreign-key row removed") << QStringLiteral("delfk|0");
    // Index row 1 is idx_cat.
    QTest::newRow("index fields typed") << QStringLiteral("indexfields|1|`cat`, `n`");
    QTest::newRow("column deleted") << QStringLiteral("delete|1");
}

void TestDesignerSave::removedRowsMark()
{
    QFETCH(QString, edit);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(2)), qPrintable(db.error()));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("docs")));
    QCOMPARE(hosted.tabs.tabText(0), QStringLiteral("docs"));
    QVERIFY(hosted.driver->apply(edit));
    QCOMPARE(hosted.tabs.tabText(0), QStringLiteral("* docs"));
    QVERIFY(hosted.designer->isModified());

    // A deleted column takes the index and foreign-key rows that name it.
    if (edit == QLatin1String("delete|1")) {
        // The designer's grids are found by object name.
        auto* indexGrid = hosted.designer->findChild<QTableWidget*>(QStringLiteral("indexGrid"));
        auto* keyGrid = hosted.designer->findChild<QTableWidget*>(QStringLiteral("foreignKeyGrid"));
        QStringList indexes;
        for (int row = 0; row < indexGrid->rowCount(); ++row)
            indexes.append(indexGrid->item(row, 0)->text());
        // Deleting cat removes idx_cat and fk_docs_cat, leaving idx_body and idx_title in the
        // Indexes grid and an empty Foreign Keys grid.
        QCOMPARE(indexes, (QStringList{QStringLiteral("idx_body"), QStringLiteral("idx_title")}));
        QCOMPARE(keyGrid->rowCount(), 0);
    }
}

void TestDesignerSave::indexLosingColumns_data()
{
    QTest::addColumn<QString>("rows");          // the fixture's rows (id, a, b)
    QTest::addColumn<QStringList>("deleted");   // rows of the column grid deleted, from the bottom up
    QTest::addColumn<QString>("fields");        // the index row's Fields before Save; empty: the row is gone
    QTest::addColumn<QString>("outcome");       // the box's title
    QTest::addColumn<QString>("indexAfter");    // the unique key's columns on the server afterwards

    // Row 2 is b in u without its generated column (id, a, b, amount); the key keeps a, whose
    // values 1 and 2 are distinct.
    QTest::newRow("unique key losing one column keeps the other")
        << "(1, 1, 10), (2, 2, 20)" << QStringList{"2"} << "`a`" << "Success" << "a";
    // Rows are deleted from the bottom up, so a keeps row 1 after b goes; with both gone the index
    // row goes too.
    QTest::newRow("unique key losing both columns goes")
        << "(1, 1, 10), (2, 2, 20)" << QStringList{"2", "1"} << "" << "Success" << "";
    // Both rows have a = 1, so a key on a alone fails, and the server keeps (a, b).
    QTest::newRow("rows that repeat the kept column refuse the save")
        << "(1, 1, 10), (2, 1, 20)" << QStringList{"2"} << "`a`" << "Save Failed" << "a,b";
}

void TestDesignerSave::indexLosingColumns()
{
    QFETCH(QString, rows);
    QFETCH(QStringList, deleted);
    QFETCH(QString, fields);
    QFETCH(QString, outcome);
    QFETCH(QString, indexAfter);

    PELVOR_SCRATCH_DATABASE(db);
    // The generated column twice is left out, since its expression uses a, which one row deletes.
    QVERIFY2(db.admin().exec(uTable(removed(uColumns(), 4)) + QStringLiteral("; INSERT INTO u (id, a, b) VALUES ")
                             + rows),
             qPrintable(db.error()));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("u")));
    for (const QString& row : std::as_const(deleted))
        QVERIFY(hosted.driver->apply(QStringLiteral("delete|") + row));

    // The Indexes tab shows what Save will make of the key.
    const QList<IndexDefinition> indexRows = hosted.driver->indexRows();
    // The Indexes tab must already show the key as Save will make it.
    if (fields.isEmpty()) {
        QVERIFY(indexRows.isEmpty());
    } else {
        QCOMPARE(indexRows.size(), 1);
        QCOMPARE(indexRows.first().name, QStringLiteral("uq_ab"));
        QCOMPARE(indexRows.first().columns, fields);
    }

    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(hosted.designer));
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, outcome);
    const QByteArray columns = db.admin().scalar(
        QStringLiteral("SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) FROM information_schema.STATISTICS "
                       "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = 'u' AND INDEX_NAME = 'uq_ab'")
            .arg(sqlNameLiteral(db.name())));
    QCOMPARE(QString::fromUtf8(columns), indexAfter);
    // Where the key stays, the server keeps refusing what breaks it.
    if (!indexAfter.isEmpty() && outcome == QLatin1String("Success"))
        QVERIFY(!db.admin().exec(QStringLiteral("INSERT INTO u (id, a) VALUES (9, 1)")));
}

void TestDesignerSave::valuesThatCannotGoIntoSql_data()
{
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QString>("field");

    // An Auto Increment value with anything but digits is refused, naming the field.
    QTest::newRow("auto increment with a letter") << QStringList{"autoinc|12a"} << QStringLiteral("Auto Increment");
    QTest::newRow("auto increment with a statement")
        << QStringList{"autoinc|1; DROP TABLE cats"} << QStringLiteral("Auto Increment");
    // "sub:0:1x" gives the first field of idx_title a prefix length that is not a number.
    QTest::newRow("sub part that is not a number")
        << QStringList{"indexdialog|2|sub:0:1x"} << QStringLiteral("Fields of index \"idx_title\"");
    // A foreign-key change on a table switched to MyISAM is refused, naming Engine.
    QTest::newRow("a changed foreign key on MyISAM")
        << QStringList{"engine|MyISAM", "fkdelete|0|CASCADE"} << QStringLiteral("Engine");
    // Typed fields that would close the list and add a statement are refused, naming the fields of
    // the index.
    QTest::newRow("typed fields with a statement")
        << QStringList{"indexfields|2|`title`); DROP TABLE cats; --"} << QStringLiteral("Fields of index \"idx_title\"");
}

void TestDesignerSave::valuesThatCannotGoIntoSql()
{
    QFETCH(QStringList, edits);
    QFETCH(QString, field);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(2)), qPrintable(db.error()));
    const QString before = showCreate(db.admin(), db.name(), QStringLiteral("docs"));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("docs")));
    for (const QString& edit : std::as_const(edits))
        QVERIFY2(hosted.driver->apply(edit), qPrintable(hosted.driver->error()));
    // Something that could be saved comes along, so only the refusal stops it.
    QVERIFY(hosted.driver->apply(QStringLiteral("comment|4|would be saved")));

    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(hosted.designer));
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
    // A refusal by the designer shows the Warning icon, while a refusal by the server shows
    // Critical.
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    QVERIFY2(responder.last().text.contains(field), qPrintable(responder.last().text));
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("docs")), before);
    // cats still has its three rows, so the DROP TABLE in the typed text never ran.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM cats")), QByteArray("3"));
    QVERIFY(hosted.designer->isModified());
}

void TestDesignerSave::typedTypeAndLengthLeaveTheSessionAsItWas_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("field");

    // Each row types a value followed by a statement that would change the session or shadow a
    // table, with a comment sign to cut the rest.
    QTest::newRow("length, then SET NAMES")
        << "length|1|30) NULL; SET NAMES latin1 #" << QStringLiteral("Length of column \"name\"");
    QTest::newRow("length, then a temporary table")
        << "length|1|10); CREATE TEMPORARY TABLE u (id INT); -- " << QStringLiteral("Length of column \"name\"");
    QTest::newRow("length, then ANSI_QUOTES")
        << "length|1|30) NULL; SET sql_mode = 'ANSI_QUOTES' #" << QStringLiteral("Length of column \"name\"");
    QTest::newRow("type, then SET NAMES")
        << "type|1|INT; SET NAMES latin1; -- " << QStringLiteral("Type of column \"name\"");
}

// A Type or Length cell with a statement after its value: the save is
// refused naming the cell, the table stays as it was, and the program's
// session, on which the grids write, is left as it was: a later grid save
// stores UTF-8 into the real table.
void TestDesignerSave::typedTypeAndLengthLeaveTheSessionAsItWas()
{
    QFETCH(QString, edit);
    QFETCH(QString, field);
    PELVOR_SCRATCH_DATABASE(db);
    // A name that an INT column takes: sent as typed, each edit would run.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(30) NULL) ENGINE=InnoDB;"
                                            "INSERT INTO t VALUES (1, '7');"
                                            "CREATE TABLE u (id INT PRIMARY KEY, w VARCHAR(10) NULL) ENGINE=InnoDB;"
                                            "INSERT INTO u VALUES (1, 'real'), (2, 'real')")),
             qPrintable(db.error()));
    const QString before = showCreate(db.admin(), db.name(), QStringLiteral("t"));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("t")));
    QVERIFY2(hosted.driver->apply(edit), qPrintable(hosted.driver->error()));
    {
        PelvorTest::ModalResponder responder;
        QVERIFY(DesignerDriver::save(hosted.designer));
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
        QVERIFY2(responder.last().text.contains(field), qPrintable(boxes(responder)));
    }
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("t")), before);
    QVERIFY(hosted.designer->isModified());

    // The program's session must still send utf8mb4 and must not have ANSI_QUOTES in its sql_mode.
    ServerSession* program = hosted.bridge->programSession();
    QCOMPARE(program->executeScalar(QStringLiteral("SELECT @@SESSION.character_set_client")),
             QVariant(QStringLiteral("utf8mb4")));
    QVERIFY(!program->executeScalar(QStringLiteral("SELECT @@SESSION.sql_mode")).toString().contains(
        QLatin1String("ANSI_QUOTES")));
    // A grid of the same connection sees the real table and stores the
    // text as typed.
    PelvorTest::LiveGrid grid(hosted.bridge.get(), db.name(), QStringLiteral("u"));
    QVERIFY(grid.open());
    QCOMPARE(grid.model->rowCount(), 2);
    // The text is given as UTF-8 bytes, and the server must store those same bytes.
    QVERIFY(grid.model->setData(grid.model->index(0, 1), QString::fromUtf8("\xC3\xA9t\xC3\xA9")));
    QVERIFY(grid.invoke("saveChanges"));
    // HEX of the stored value equals the typed bytes, so the character set on the session was left
    // as it was.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT HEX(w) FROM u WHERE id = 1")), QByteArray("C3A974C3A9"));
}

void TestDesignerSave::hostileIndexAndConstraintNames()
{
    PELVOR_REQUIRE_SERVER();
    HostileDatabase hostileDb;
    QVERIFY2(hostileDb.admin.isOpen(), qPrintable(hostileDb.admin.error()));
    PelvorTest::AdminConnection& admin = hostileDb.admin;
    const QString hostile = HostileDatabase::hostile;
    const QString database = hostileDb.name;
    const QString db = quotedName(database), name = quotedName(hostile);
    // The hostile name is used for a referenced table, for the index on r and for the constraint.
    QVERIFY2(admin.exec(QStringLiteral("CREATE DATABASE %1;"
                                       "CREATE TABLE %1.canary (id INT PRIMARY KEY);"
                                       "CREATE TABLE %1.%2 (id INT PRIMARY KEY) ENGINE=InnoDB;"
                                       "INSERT INTO %1.%2 VALUES (1);"
                                       "CREATE TABLE %1.t (id INT PRIMARY KEY, r INT, KEY %2 (r), "
                                       "CONSTRAINT %2 FOREIGN KEY (r) REFERENCES %1.%2 (id)) ENGINE=InnoDB;"
                                       "INSERT INTO %1.t VALUES (1, 1)")
                             .arg(db, name)),
             qPrintable(admin.error()));

    HostedDesigner hosted;
    QVERIFY(hosted.open(database, QStringLiteral("t")));
    // The loads read the hostile names back whole.
    auto* indexGrid = hosted.designer->findChild<QTableWidget*>(QStringLiteral("indexGrid"));
    auto* keyGrid = hosted.designer->findChild<QTableWidget*>(QStringLiteral("foreignKeyGrid"));
    // The grids' columns: 0 the name, 2 the referenced schema, 3 the referenced table.
    QCOMPARE(indexGrid->rowCount(), 1);
    QCOMPARE(indexGrid->item(0, 0)->text(), hostile);
    QCOMPARE(keyGrid->rowCount(), 1);
    QCOMPARE(keyGrid->item(0, 0)->text(), hostile);
    QCOMPARE(keyGrid->item(0, 2)->text(), database);
    QCOMPARE(keyGrid->item(0, 3)->text(), hostile);

    // An index comment that would end a literal and run a statement if it were not escaped.
    QVERIFY(hosted.driver->apply(QStringLiteral("indexcomment|0|x'; DROP TABLE canary; -- ")));
    QVERIFY(hosted.driver->apply(QStringLiteral("fkdelete|0|CASCADE")));
    // A new unique index named after the hostile name plus "2", on r and id.
    QVERIFY(hosted.driver->apply(QStringLiteral("addindex|") + hostile + QStringLiteral("2|`r`, `id`|UNIQUE|BTREE|")));
    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(hosted.designer));
    QVERIFY2(sawBox(responder, QStringLiteral("Success"), QStringLiteral("Saved successfully.")),
             qPrintable(boxes(responder)));

    QCOMPARE(admin.scalar(QStringLiteral("SELECT DELETE_RULE FROM information_schema.REFERENTIAL_CONSTRAINTS "
                                         "WHERE CONSTRAINT_SCHEMA = %1 AND CONSTRAINT_NAME = %2")
                              .arg(sqlNameLiteral(database), sqlNameLiteral(hostile))),
             QByteArray("CASCADE"));
    QCOMPARE(admin.scalar(QStringLiteral("SELECT INDEX_COMMENT FROM information_schema.STATISTICS "
                                         "WHERE TABLE_SCHEMA = %1 AND INDEX_NAME = %2")
                              .arg(sqlNameLiteral(database), sqlNameLiteral(hostile))),
             QByteArray("x'; DROP TABLE canary; -- "));
    // The two-column index has two STATISTICS rows.
    QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.STATISTICS "
                                         "WHERE TABLE_SCHEMA = %1 AND INDEX_NAME = %2")
                              .arg(sqlNameLiteral(database), sqlNameLiteral(hostile + QStringLiteral("2")))),
             QByteArray("2"));
    // The canary is still there.
    QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 "
                                         "AND TABLE_NAME = 'canary'")
                              .arg(sqlNameLiteral(database))),
             QByteArray("1"));
}

void TestDesignerSave::collationsComeFromTheServer()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE m3 (id INT PRIMARY KEY) ENGINE=InnoDB "
                                            "DEFAULT CHARSET=utf8mb3 COLLATE=utf8mb3_unicode_ci")),
             qPrintable(db.error()));
    // The server's collations of one character set, sorted by name, as the combo must list them.
    const auto serverCollations = [&db](const QString& charset) {
        QStringList names;
        const QList<Row> rows = db.admin().query(
            QStringLiteral("SELECT COLLATION_NAME FROM information_schema.COLLATIONS WHERE CHARACTER_SET_NAME = '%1' "
                           "ORDER BY COLLATION_NAME")
                .arg(charset));
        for (const Row& row : rows)
            names.append(QString::fromUtf8(row.value(0)));
        return names;
    };
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("m3")));
    auto* charset = hosted.designer->findChild<QComboBox*>(QStringLiteral("charsetCombo"));
    auto* collation = hosted.designer->findChild<QComboBox*>(QStringLiteral("collationCombo"));
    const auto items = [](QComboBox* combo) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts.append(combo->itemText(i));
        return texts;
    };

    // utf8mb3 shows as utf8, with the server's utf8mb3 collations.
    QCOMPARE(charset->currentText(), QStringLiteral("utf8"));
    QCOMPARE(collation->currentText(), QStringLiteral("utf8mb3_unicode_ci"));
    QStringList wanted = serverCollations(QStringLiteral("utf8mb3"));
    QVERIFY(!wanted.isEmpty());
    QCOMPARE(items(collation), wanted);

    // Another character set lists its own; the collation shown before stays
    // on top until the user picks one of the new set.
    QVERIFY(hosted.driver->apply(QStringLiteral("charset|utf8mb4")));
    wanted = serverCollations(QStringLiteral("utf8mb4"));
    // This name is not in the server's list, so the comparison below shows that the combo lists
    // only what the server has.
    QVERIFY(!wanted.contains(QStringLiteral("utf8mb4_0900_ai_ci")));
    // The collation chosen before stays first, above the new set's list, until one of the new set
    // is picked.
    QCOMPARE(items(collation), QStringList{QStringLiteral("utf8mb3_unicode_ci")} + wanted);
    QCOMPARE(collation->currentText(), QStringLiteral("utf8mb3_unicode_ci"));
    QCOMPARE(hosted.tabs.tabText(0), QStringLiteral("* m3"));
}




void TestDesignerSave::unshownAttributesSurvive_data()
{
    QTest::addColumn<QString>("column");    // the column `c` as made
    QTest::addColumn<QString>("commented"); // the same column with COMMENT 'probe'
    QTest::addColumn<QString>("options");   // table options
    QTest::addColumn<QString>("session");   // the server's default, as the program's session starts with it
    QTest::addColumn<bool>("refused");

    // The versioned rows need system_versioning_alter_history = KEEP on the program's session
    // before an ALTER may run.
    const QString versioned = QStringLiteral("WITH SYSTEM VERSIONING");
    const QString keep = QStringLiteral("SET SESSION system_versioning_alter_history = KEEP");
    QTest::newRow("BLOB COMPRESSED") << "c BLOB COMPRESSED" << "c BLOB COMPRESSED COMMENT 'probe'" << "" << ""
                                     << false;
    QTest::newRow("VARCHAR COMPRESSED with its character set")
        << "c VARCHAR(100) COMPRESSED CHARACTER SET latin1 COLLATE latin1_bin NOT NULL DEFAULT 'x'"
        << "c VARCHAR(100) COMPRESSED CHARACTER SET latin1 COLLATE latin1_bin NOT NULL DEFAULT 'x' COMMENT 'probe'"
        << "" << "" << false;
    QTest::newRow("TEXT COMPRESSED") << "c TEXT COMPRESSED NULL" << "c TEXT COMPRESSED NULL COMMENT 'probe'" << ""
                                     << "" << false;
    QTest::newRow("INVISIBLE") << "c INT INVISIBLE DEFAULT 3" << "c INT INVISIBLE DEFAULT 3 COMMENT 'probe'" << ""
                               << "" << false;
    QTest::newRow("WITHOUT SYSTEM VERSIONING")
        << "c INT WITHOUT SYSTEM VERSIONING" << "c INT WITHOUT SYSTEM VERSIONING COMMENT 'probe'" << versioned
        << keep << false;
    QTest::newRow("ON UPDATE")
        << "c TIMESTAMP NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp()"
        << "c TIMESTAMP NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp() COMMENT 'probe'" << ""
        << "" << false;
    // The reference table writes COMMENT before CHECK.
    QTest::newRow("CHECK on the column") << "c INT CHECK (c > 0)" << "c INT COMMENT 'probe' CHECK (c > 0)" << ""
                                         << "" << false;
    QTest::newRow("generated, stored") << "c INT AS (id * 2) STORED" << "c INT AS (id * 2) STORED COMMENT 'probe'"
                                       << "" << "" << false;
    QTest::newRow("generated, virtual and invisible")
        << "c INT AS (id + 1) VIRTUAL INVISIBLE" << "c INT AS (id + 1) VIRTUAL INVISIBLE COMMENT 'probe'" << ""
        << "" << false;
    QTest::newRow("reference system of a geometry")
        << "c POINT REF_SYSTEM_ID=4326 NOT NULL" << "c POINT REF_SYSTEM_ID=4326 NOT NULL COMMENT 'probe'" << ""
        << "" << false;
    QTest::newRow("UNSIGNED ZEROFILL") << "c INT(5) UNSIGNED ZEROFILL" << "c INT(5) UNSIGNED ZEROFILL COMMENT 'probe'"
                                       << "" << "" << false;
    QTest::newRow("JSON") << "c JSON" << "c JSON COMMENT 'probe'" << "" << "" << false;
    QTest::newRow("ENUM with its collation")
        << "c ENUM('a','B') CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"
        << "c ENUM('a','B') CHARACTER SET utf8mb4 COLLATE utf8mb4_bin COMMENT 'probe'" << "" << "" << false;
    // The server refuses to restate a period column: the designer says so
    // instead of sending what would fail or change it.
    QTest::newRow("row start of a period")
        << "c TIMESTAMP(6) GENERATED ALWAYS AS ROW START INVISIBLE, "
           "e TIMESTAMP(6) GENERATED ALWAYS AS ROW END INVISIBLE, PERIOD FOR SYSTEM_TIME(c, e)"
        << "" << versioned << keep << true;
}

void TestDesignerSave::unshownAttributesSurvive()
{
    QFETCH(QString, column);
    QFETCH(QString, commented);
    QFETCH(QString, options);
    QFETCH(QString, session);
    QFETCH(bool, refused);

    PELVOR_SCRATCH_DATABASE(db);
    // %3 holds table options such as WITH SYSTEM VERSIONING, empty for most rows.
    const QString create = QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, %2) ENGINE=InnoDB %3");
    QVERIFY2(db.admin().exec(create.arg(QStringLiteral("t"), column, options)), qPrintable(db.error()));
    // r is made with the comment from the start, so the server's own output shows what t must
    // become.
    if (!refused)
        QVERIFY2(db.admin().exec(create.arg(QStringLiteral("r"), commented, options)), qPrintable(db.error()));
    const QString before = showCreate(db.admin(), db.name(), QStringLiteral("t"));
    // The reference system of a geometry column is read from the catalog, since SHOW CREATE TABLE
    // does not show it.
    const QString srids = QStringLiteral("SELECT GROUP_CONCAT(G_TABLE_NAME, ':', SRID ORDER BY G_TABLE_NAME) FROM "
                                         "information_schema.GEOMETRY_COLUMNS WHERE G_TABLE_SCHEMA = %1")
                              .arg(sqlNameLiteral(db.name()));

    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("t")));
    // Run on the program's session, where the save runs.
    if (!session.isEmpty())
        QVERIFY(hosted.bridge->programSession()->executeUpdateSync(session));
    // Row 1 is c; the comment is the only change asked for.
    QVERIFY(hosted.driver->apply(QStringLiteral("comment|1|probe")));
    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(hosted.designer));
    const QString statement = hosted.designer->buildSaveScript().statement;
    if (refused) {
        QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
        QVERIFY2(responder.last().text.contains(QStringLiteral("system-versioning period")),
                 qPrintable(responder.last().text));
        QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("t")), before);
        return;
    }
    QVERIFY2(sawBox(responder, QStringLiteral("Success"), QStringLiteral("Saved successfully.")),
             qPrintable(boxes(responder) + QStringLiteral("\n") + statement));
    // The table is what the column with its comment makes, and nothing else.
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("t")),
             showCreate(db.admin(), db.name(), QStringLiteral("r"))
                 .replace(QStringLiteral("CREATE TABLE `r`"), QStringLiteral("CREATE TABLE `t`")));
    // SHOW CREATE TABLE does not show a reference system; the catalog does.
    if (column.contains(QLatin1String("REF_SYSTEM_ID")))
        QCOMPARE(db.admin().scalar(srids), QByteArray("r:4326,t:4326"));
}

void TestDesignerSave::unreadDetailsRefuseSave_data()
{
    QTest::addColumn<QString>("column");    // the column `c` as made
    QTest::addColumn<QString>("commented"); // the same column with COMMENT 'probe'
    QTest::addColumn<QByteArray>("marker"); // the detail query the connection is cut at

    // Each marker is a text of the query that reads one detail; the connection is cut as that
    // query is sent.
    QTest::newRow("character set") << "c VARCHAR(20) CHARACTER SET latin1 COLLATE latin1_bin NULL"
                                   << "c VARCHAR(20) CHARACTER SET latin1 COLLATE latin1_bin NULL COMMENT 'probe'"
                                   << QByteArray("LEFT JOIN information_schema.STATISTICS");
    QTest::newRow("CHECK on the column") << "c INT CHECK (c > 0)" << "c INT COMMENT 'probe' CHECK (c > 0)"
                                         << QByteArray("LEVEL = 'Column'");
    QTest::newRow("reference system of a geometry")
        << "c POINT REF_SYSTEM_ID=4326 NOT NULL" << "c POINT REF_SYSTEM_ID=4326 NOT NULL COMMENT 'probe'"
        << QByteArray("GEOMETRY_COLUMNS");
}

// A detail of the columns that the grid does not show (and a save restates)
// cannot be read: the designer says so and refuses to save until it has
// read it, so no save restates the column without it.
void TestDesignerSave::unreadDetailsRefuseSave()
{
    QFETCH(QString, column);
    QFETCH(QString, commented);
    QFETCH(QByteArray, marker);

    PELVOR_SCRATCH_DATABASE(db);
    const QString create = QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, %2) ENGINE=InnoDB");
    QVERIFY2(db.admin().exec(create.arg(QStringLiteral("t"), column)), qPrintable(db.error()));
    QVERIFY2(db.admin().exec(create.arg(QStringLiteral("r"), commented)), qPrintable(db.error()));
    const QString srids = QStringLiteral("SELECT GROUP_CONCAT(G_TABLE_NAME, ':', SRID ORDER BY G_TABLE_NAME) FROM "
                                         "information_schema.GEOMETRY_COLUMNS WHERE G_TABLE_SCHEMA = %1")
                              .arg(sqlNameLiteral(db.name()));
    // The reference systems before the save, to show the save left them as they were.
    const QByteArray sridsBefore = db.admin().scalar(srids);

    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    HostedDesigner hosted;
    // Connects without making the designer, so the cut is armed before the first load.
    QVERIFY(hosted.connectTo(proxy.profile(db.name())));
    // The server goes away as that query is sent, after the grid's columns
    // were read.
    proxy.cutBeforeSending(marker);
    // After the cut the proxy refuses new connections until setRefusing(false).
    proxy.refuseAfterCut();
    PelvorTest::ModalResponder responder;
    // Makes the designer as show() does, without waiting for its loads, since they cannot finish
    // while the proxy refuses.
    hosted.designer = new TableDesigner(db.name(), QStringLiteral("t"), hosted.bridge.get());
    hosted.tabs.addTab(hosted.designer, QStringLiteral("t"));
    hosted.driver = std::make_unique<DesignerDriver>(hosted.designer);
    TableDesigner* designer = hosted.designer;
    QTRY_VERIFY_WITH_TIMEOUT(proxy.triggered(), 10000);
    // Waits until the designer either waits for the connection or has no loads left, so the next
    // line fails clearly if it never started waiting.
    QTRY_VERIFY_WITH_TIMEOUT(designer->isWaitingForConnection() || !designer->hasPendingLoads(), 20000);

    // Told, and nothing can be saved meanwhile.
    QVERIFY(designer->isWaitingForConnection());
    auto* notice = designer->findChild<QLabel*>(QStringLiteral("designerNotice"));
    QVERIFY(notice && notice->isVisibleTo(designer));
    QVERIFY2(notice->text().contains(QStringLiteral("until then nothing can be saved")), qPrintable(notice->text()));
    QVERIFY(DesignerDriver::save(designer));
    QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));

    // Back, the designer reads the whole table again; the column's save
    // then keeps the detail.
    proxy.setRefusing(false);
    QTRY_VERIFY_WITH_TIMEOUT(!designer->isWaitingForConnection(), 10000);
    QVERIFY(hosted.driver->waitForLoads());
    QVERIFY(!notice->isVisibleTo(designer));
    QVERIFY(hosted.driver->apply(QStringLiteral("comment|1|probe")));
    QVERIFY(DesignerDriver::save(designer));
    QVERIFY2(sawBox(responder, QStringLiteral("Success"), QStringLiteral("Saved successfully.")),
             qPrintable(boxes(responder)));
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("t")),
             showCreate(db.admin(), db.name(), QStringLiteral("r"))
                 .replace(QStringLiteral("CREATE TABLE `r`"), QStringLiteral("CREATE TABLE `t`")));
    // The reference systems are as they were.
    QCOMPARE(db.admin().scalar(srids), sridsBefore);
}

void TestDesignerSave::foreignKeyChangeCut_data()
{
    QTest::addColumn<QByteArray>("marker");   // the statement the connection is cut at
    QTest::addColumn<bool>("serverRanIt");    // it reached the server before the cut
    QTest::addColumn<QString>("rule");        // the key's ON DELETE afterwards; empty: no key

    // The server refuses to drop and add one constraint name in one
    // statement: a rule change is two statements.
    QTest::newRow("cut before the drop") << QByteArray("DROP FOREIGN KEY") << false << "SET NULL";
    // The drop ran and the add was never sent, so no key is left.
    QTest::newRow("answer to the drop lost") << QByteArray("DROP FOREIGN KEY") << true << "";
    // The drop ran and the connection went before the add, so no key is left.
    QTest::newRow("cut between the two") << QByteArray("ADD CONSTRAINT") << false << "";
    // Both statements ran, so the key has CASCADE.
    QTest::newRow("answer to the change lost") << QByteArray("ADD CONSTRAINT") << true << "CASCADE";
}

void TestDesignerSave::foreignKeyChangeCut()
{
    QFETCH(QByteArray, marker);
    QFETCH(bool, serverRanIt);
    QFETCH(QString, rule);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(2)), qPrintable(db.error()));
    const QString before = showCreate(db.admin(), db.name(), QStringLiteral("docs"));
    const QString ruleNow = QStringLiteral("SELECT DELETE_RULE FROM information_schema.REFERENTIAL_CONSTRAINTS "
                                           "WHERE CONSTRAINT_SCHEMA = %1 AND CONSTRAINT_NAME = 'fk_docs_cat'")
                                .arg(sqlNameLiteral(db.name()));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    HostedDesigner hosted;
    QVERIFY(hosted.openWith(proxy.profile(db.name()), db.name(), QStringLiteral("docs")));
    QVERIFY(hosted.driver->apply(QStringLiteral("fkdelete|0|CASCADE")));
    // The drop of the constraint is the one preparation statement.
    QCOMPARE(hosted.designer->buildSaveScript().preparation.size(), 1);

    if (serverRanIt)
        proxy.cutAfterServerAnswers(marker);
    else
        proxy.cutBeforeSending(marker);
    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(hosted.designer));
    QVERIFY(proxy.triggered());
    // The first box says the outcome is unknown and how many statements the save had.
    QCOMPARE(responder.seen().first().title, QStringLiteral("Save Outcome Unknown"));
    QVERIFY2(responder.seen().first().text.contains(QStringLiteral("2 statements")),
             qPrintable(responder.seen().first().text));

    // Read again on a new connection, the designer tells what the table
    // holds; a key the table lacks comes back as an unsaved row.
    QVERIFY(responder.waitForCount(2, 20000));
    QVERIFY(hosted.driver->waitForLoads());
    QCOMPARE(QString::fromUtf8(db.admin().scalar(ruleNow)), rule);
    const PelvorTest::ModalResponder::Seen told = responder.seen().at(1);
    // With the key present, the designer tells whether the server made the save or nothing of it,
    // and nothing is left unsaved.
    if (!rule.isEmpty()) {
        QCOMPARE(told.title, QStringLiteral("Table Read Again"));
        QVERIFY2(told.text.contains(serverRanIt ? QStringLiteral("The server made the save")
                                                : QStringLiteral("The server made nothing of the save")),
                 qPrintable(told.text));
        QVERIFY(!hosted.designer->isModified());
        return;
    }
    // With the key gone, the designer names the constraint it will add back, and keeps it as an
    // unsaved row.
    QCOMPARE(told.title, QStringLiteral("Foreign Key Missing"));
    QVERIFY2(told.text.contains(QStringLiteral("ADD CONSTRAINT `fk_docs_cat` FOREIGN KEY (`cat`)"))
                 && told.text.contains(QStringLiteral("ON DELETE SET NULL")),
             qPrintable(told.text));
    QVERIFY(hosted.designer->isModified());
    QVERIFY(DesignerDriver::save(hosted.designer));
    QCOMPARE(responder.last().title, QStringLiteral("Success"));
    // Saving the row puts back the key as loaded, so the table equals the fixture.
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("docs")), before);
}

void TestDesignerSave::readsAgainWhenTheConnectionIsBack()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(0)), qPrintable(db.error()));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    HostedDesigner hosted;
    QVERIFY(hosted.openWith(proxy.profile(db.name()), db.name(), QStringLiteral("items")));
    TableDesigner* designer = hosted.designer;
    QVERIFY(hosted.driver->apply(QStringLiteral("append|extra|int|")));

    // The answer is lost and the server stays out of reach for a while.
    proxy.cutAfterServerAnswers("ALTER TABLE");
    proxy.setRefusing(true);
    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(designer));
    QCOMPARE(responder.last().title, QStringLiteral("Save Outcome Unknown"));
    QVERIFY(designer->isWaitingForConnection());
    auto* notice = designer->findChild<QLabel*>(QStringLiteral("designerNotice"));
    QVERIFY(notice && !notice->isHidden());
    QVERIFY2(notice->text().contains(QStringLiteral("read again")), qPrintable(notice->text()));
    // Meanwhile the design stays as it was, and Save says why it waits.
    QTest::qWait(300);
    // The design still holds the appended column, seven rows.
    QCOMPARE(hosted.driver->rows().size(), 7);
    QVERIFY(DesignerDriver::save(designer));
    QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
    // Save is refused while the connection is not back.
    QVERIFY2(responder.last().text.contains(QStringLiteral("not back yet")), qPrintable(responder.last().text));

    // The server is back: the designer reads the table again by itself.
    proxy.setRefusing(false);
    // Let through again, the designer reconnects and reads by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!designer->isWaitingForConnection(), 10000);
    QVERIFY(hosted.driver->waitForLoads());
    QVERIFY(notice->isHidden());
    QStringList names;
    for (const ColumnDefinition& row : hosted.driver->rows())
        names.append(row.name);
    // The server made the change, so the reread shows extra as a saved column.
    QCOMPARE(names, (QStringList{"id", "code", "qty", "price", "note", "made", "extra"}));
    QVERIFY(!designer->isModified());
    QVERIFY(DesignerDriver::save(designer));
    QCOMPARE(responder.last().title, QStringLiteral("No Changes"));
}

void TestDesignerSave::saveWaitsOffTheGuiThread()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(0)), qPrintable(db.error()));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("items")));
    QVERIFY(hosted.driver->apply(QStringLiteral("comment|4|while busy")));

    // The program's session runs a long statement of its own (a page of
    // another tab, say), which is ended while the save waits for it.
    DatabaseBridge* bridge = hosted.bridge.get();
    const QString sleep = QStringLiteral("SELECT SLEEP(3) AS designer_save_waits");
    // A long statement on the program's session, the one the save also needs.
    const QFuture<QueryResult> other = bridge->executeNativeQuery(sleep);
    // The id returned is the running statement's, which killQuery ends below.
    const QByteArray running = PelvorTest::waitForRunningStatement(db.admin(), sleep);
    QVERIFY(!running.isEmpty());
    // Ended after half a second, while the save waits for the session.
    QTimer::singleShot(500, bridge, [&db, running] { PelvorTest::killQuery(db.admin(), running.toULongLong()); });

    PelvorTest::ModalResponder responder;
    // The window goes on while the other statement runs: a save that
    // waited for the session on the GUI thread would count no turn.
    const PelvorTest::EventLoopTurns turns([&other] { return !other.isFinished(); });
    QElapsedTimer took;
    took.start();
    QVERIFY(DesignerDriver::save(hosted.designer));
    QVERIFY2(turns.count() >= 3, qPrintable(QStringLiteral("the window turned %1 times").arg(turns.count())));
    // Well under the three-second sleep: the save went on once the kill ended the other statement.
    QVERIFY2(took.elapsed() < 2500, qPrintable(QStringLiteral("the save took %1 ms").arg(took.elapsed())));
    QVERIFY(other.isFinished());
    QCOMPARE(responder.last().title, QStringLiteral("Success"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COLUMN_COMMENT FROM information_schema.COLUMNS WHERE "
                                              "TABLE_SCHEMA = %1 AND TABLE_NAME = 'items' AND COLUMN_NAME = 'note'")
                                   .arg(sqlNameLiteral(db.name()))),
             QByteArray("while busy"));
}

// A query tab holds the table (its open transaction read it, LOCK TABLES,
// FLUSH TABLES ... FOR EXPORT): the save waits on the server, off the GUI
// thread, its notice says what it waits for, and its end is told as it is:
// stopped, the server's lock wait timeout, or made once the tab let go.
void TestDesignerSave::saveWaitsForATabsLock_data()
{
    QTest::addColumn<QStringList>("hold");  // the tab's statements
    QTest::addColumn<QString>("release");   // the tab's, to let go
    QTest::addColumn<QString>("end");       // "stop", "release" or "timeout"
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("holds"); // what the notice says the connection's tab holds

    // A transaction that read the table holds its metadata lock until ROLLBACK.
    const QStringList readInTransaction{QStringLiteral("START TRANSACTION"), QStringLiteral("SELECT * FROM items")};
    const QString transaction = QStringLiteral("an open transaction");
    const QString locks = QStringLiteral("table locks (LOCK TABLES or FLUSH TABLES)");
    // Each row: the tab's statements, the statement that lets go, how the wait ends, the box
    // expected, and what the notice says the tab holds.
    QTest::newRow("a transaction that read the table, Stop") << readInTransaction << "ROLLBACK" << "stop"
                                                             << "Save Stopped" << transaction;
    QTest::newRow("a transaction that read the table, released") << readInTransaction << "ROLLBACK" << "release"
                                                                 << "Success" << transaction;
    QTest::newRow("FLUSH TABLES FOR EXPORT, the server's timeout")
        << QStringList{"FLUSH TABLES items FOR EXPORT"} << "UNLOCK TABLES" << "timeout" << "Save Failed" << locks;
    QTest::newRow("LOCK TABLES READ, Stop") << QStringList{"LOCK TABLES items READ"} << "UNLOCK TABLES" << "stop"
                                            << "Save Stopped" << locks;
}

void TestDesignerSave::saveWaitsForATabsLock()
{
    QFETCH(QStringList, hold);
    QFETCH(QString, release);
    QFETCH(QString, end);
    QFETCH(QString, box);
    QFETCH(QString, holds);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(0)), qPrintable(db.error()));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("items")));
    TableDesigner* designer = hosted.designer;
    DatabaseBridge* bridge = hosted.bridge.get();
    // The program's session waits one second for a lock, then the server gives up.
    if (end == QLatin1String("timeout")) {
        // A server that waits a second for a table's lock.
        QVERIFY(bridge->programSession()->executeUpdateSync(QStringLiteral("SET SESSION lock_wait_timeout = 1")));
    }
    const QString before = showCreate(db.admin(), db.name(), QStringLiteral("items"));
    QVERIFY(hosted.driver->apply(QStringLiteral("comment|4|while held")));
    // The user session runs the query tab's statements on the same connection.
    UserSession* tab = bridge->userSession();
    // A check that fails lets go before the write's objects go, so that
    // nothing waits for the tab's lock.
    const auto letGo = qScopeGuard([tab, release] { tab->executeNativeQuerySync(UserSql(release)); });
    // Takes the lock before Save, so the save has to wait for it.
    for (const QString& statement : std::as_const(hold))
        QVERIFY2(tab->executeNativeQueryInDatabaseSync(db.name(), UserSql(statement)).error.isEmpty(), qPrintable(tab->lastError()));

    PelvorTest::ModalResponder responder;
    auto* notice = designer->findChild<QLabel*>(QStringLiteral("designerNotice"));
    auto* stop = designer->findChild<QPushButton*>(QStringLiteral("designerStopButton"));
    QVERIFY(notice && stop);
    // Starts the save directly, without waiting for its end, so the test can watch the wait.
    designer->saveChanges();
    QVERIFY(designer->isSaving());
    if (end != QLatin1String("timeout")) {
        // The notice names the lock, what the tab holds, and how to let go.
        QTRY_COMPARE_WITH_TIMEOUT(notice->text(),
                                  QStringLiteral("Saving the table's structure... Waiting for a lock held by another "
                                                 "session (for example an open transaction, LOCK TABLES or FLUSH "
                                                 "TABLES ... FOR EXPORT in a query tab): Waiting for table metadata "
                                                 "lock... A query tab of this connection holds %1: what it ends there "
                                                 "(COMMIT, ROLLBACK, UNLOCK TABLES) lets this go on.")
                                      .arg(holds),
                                  10000);
        QVERIFY(!stop->isHidden() && stop->isEnabled());
        // The window goes on while the save waits.
        PelvorTest::EventLoopTurns turns([designer] { return designer->isSaving(); });
        QVERIFY(turns.waitForTurns(20));
        QVERIFY(designer->isSaving());
    }
    if (end == QLatin1String("stop")) {
        // Stop changes the notice at once and disables the button until the save ends.
        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(notice->text(), QStringLiteral("Stopping the save..."));
        QVERIFY(!stop->isEnabled());
    } else if (end == QLatin1String("release")) {
        // Letting go in the tab lets the save go on.
        QVERIFY(tab->executeNativeQuerySync(UserSql(release)).error.isEmpty());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!designer->isSaving(), 20000);
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, box);
    QVERIFY(stop->isHidden());
    if (end == QLatin1String("timeout")) {
        // The timeout's box gives the server's message and says the structure was not changed.
        QVERIFY2(responder.last().text.contains(QLatin1String("Lock wait timeout exceeded"))
                     && responder.last().text.endsWith(QLatin1String("The table's structure was not changed.")),
                 qPrintable(responder.last().text));
    }
    if (end != QLatin1String("release")) {
        // Nothing changed, and the design still holds the edit to save again.
        QVERIFY(tab->executeNativeQuerySync(UserSql(release)).error.isEmpty());
        QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("items")), before);
        QVERIFY(designer->isModified());
    } else {
        // The save was made; after the reload nothing is left to save.
        QVERIFY(hosted.driver->waitForLoads());
        QVERIFY(!designer->isModified());
    }
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COLUMN_COMMENT FROM information_schema.COLUMNS WHERE "
                                              "TABLE_SCHEMA = %1 AND TABLE_NAME = 'items' AND COLUMN_NAME = 'note'")
                                   .arg(sqlNameLiteral(db.name()))),
             end == QLatin1String("release") ? QByteArray("while held") : QByteArray("a note"));
}

void TestDesignerSave::opensAndEditsWhileTheConnectionIsBusy()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(0)), qPrintable(db.error()));
    HostedDesigner hosted;
    QVERIFY(hosted.connectTo(PelvorTest::serverConnectionInfo(db.name())));
    DatabaseBridge* bridge = hosted.bridge.get();
    const QString sleep = QStringLiteral("SELECT SLEEP(3) AS designer_opens_while_busy");
    // Starts a three-second sleep on the program's session and returns its future, or an invalid
    // one if the statement never showed as running.
    const auto otherTabRuns = [&] {
        const QFuture<QueryResult> other = bridge->executeNativeQuery(sleep);
        return !PelvorTest::waitForRunningStatement(db.admin(), sleep).isEmpty() ? other : QFuture<QueryResult>();
    };

    // Opened while the program's session runs a long statement of its own:
    // the design is read once the session is free, and the window goes on.
    QFuture<QueryResult> other = otherTabRuns();
    QVERIFY(other.isValid());
    // Counts turns while the other statement runs.
    auto turns = std::make_unique<PelvorTest::EventLoopTurns>([&other] { return !other.isFinished(); });
    // The loads wait for the busy session, and the window keeps turning meanwhile.
    QVERIFY(hosted.show(db.name(), QStringLiteral("items")));
    // The loads could only finish once the other statement had ended.
    QVERIFY(other.isFinished());
    // A wait for the connection would hold the window until the other
    // statement ended, and count no turn while it ran.
    QVERIFY2(turns->count() >= 3, qPrintable(QStringLiteral("the window turned %1 times").arg(turns->count())));

    // A character set picked while the connection is busy lists the
    // server's collations of that set at once.
    other = otherTabRuns();
    QVERIFY(other.isValid());
    turns = std::make_unique<PelvorTest::EventLoopTurns>([&other] { return !other.isFinished(); });
    // A character set picked while the session is busy.
    QVERIFY(hosted.driver->apply(QStringLiteral("charset|latin1")));
    QVERIFY(turns->waitForTurns(3));
    // The sleep still runs, so the collation list did not wait for the session.
    QVERIFY(!other.isFinished());
    auto* collation = hosted.designer->findChild<QComboBox*>(QStringLiteral("collationCombo"));
    QStringList shown;
    for (int i = 0; i < collation->count(); ++i)
        shown.append(collation->itemText(i));
    QStringList wanted;
    for (const Row& row : db.admin().query(QStringLiteral("SELECT COLLATION_NAME FROM information_schema.COLLATIONS "
                                                          "WHERE CHARACTER_SET_NAME = 'latin1' ORDER BY COLLATION_NAME")))
        wanted.append(QString::fromUtf8(row.value(0)));
    // latin1_german2_ci is in the server's latin1 list, so it must be shown.
    QVERIFY(shown.contains(QStringLiteral("latin1_german2_ci")));
    // The only shown name outside the server's latin1 list is the collation selected before, kept
    // on top.
    QCOMPARE(QSet<QString>(shown.begin(), shown.end()) - QSet<QString>(wanted.begin(), wanted.end()),
             QSet<QString>{collation->currentText()});
    // Waits for the sleep to end before the test's objects go.
    QTRY_VERIFY_WITH_TIMEOUT(other.isFinished(), 5000);
}

// Expands to the test's main function for this class; the moc file below holds the meta-object
// code that Q_OBJECT and the slots need.
PELVOR_TEST_MAIN(TestDesignerSave)
#include "tst_designersave.moc"
