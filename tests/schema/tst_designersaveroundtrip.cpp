/*
 * Drives the table designer against a live server and checks what its save does to real tables.
 * roundTrip applies each data row's grid edits through DesignerDriver and saves. It then compares
 * the table's SHOW CREATE text with that of a table built straight from the expected statement in
 * a second scratch schema, checks that column values followed their renames, and checks that the
 * reload leaves nothing to save. fidelity checks that a save touches only the edited lines of a
 * table with many attributes. noEditSaves checks that untouched tables send nothing, and
 * removedRowsMark that removing or retyping rows marks the tab as modified.
 */
#include "testmain.h"

#include "designersavefixture.h"

// Save in the table designer against the real server: each change the grid
// can make reaches the table as the user made it and nothing else changes,
// a save without edits sends nothing, and removed rows stay marked.
class TestDesignerSaveRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void fidelity();
    void noEditSaves_data();
    void noEditSaves();
    void removedRowsMark_data();
    void removedRowsMark();
};

void TestDesignerSaveRoundTrip::roundTrip_data()
{
    // Each row names a fixture by number (fixtureSql gives its setup SQL and fixtureTable its
    // table) and a list of edits. An edit is a pipe-separated string whose first part is the
    // operation and, for edits on a grid row, whose second part is that row.
    QTest::addColumn<int>("fixture");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QString>("expectedCreate");
    QTest::addColumn<QStringList>("kept"); // "old>new" columns whose values must survive
    QTest::addColumn<int>("autoIncrement"); // the table's next value after the save, 0 for any

    const QStringList columns = itemsColumns();
    // Maps every items column to itself. Rows that rename or drop a column change or remove its
    // entry, so roundTrip reads the old values back under the new name.
    const QStringList allKept = {"id>id", "code>code", "qty>qty", "price>price", "note>note", "made>made"};
    // Wraps itemsTable so that rows can pass only a column list and get id as the key by default;
    // rows that grow the key pass "id, code".
    const auto items = [](const QStringList& list, const QString& key = QStringLiteral("id")) {
        return itemsTable(list, key);
    };

    QTest::newRow("rename") << 0 << QStringList{"rename|2|amount"}
                            << items(replaced(columns, 2, "amount INT NULL DEFAULT 1"))
                            << replaced(allKept, 2, "qty>amount") << 0;
    // Trace: up|5 moves made from row 5 to 4, up|4 to 3 and up|3 to 2, so made lands right after
    // the renamed sku, ahead of qty.
    QTest::newRow("rename with a column placed after it")
        << 0 << QStringList{"rename|1|sku", "up|5", "up|4", "up|3"}
        << items({idColumn, "sku VARCHAR(20) NOT NULL DEFAULT ''", madeColumn, qtyColumn, priceColumn, noteColumn})
        << replaced(allKept, 1, "code>sku") << 0;
    // The two renames swap the names, so the data must follow the columns: code's values are
    // expected under note and note's values under code.
    QTest::newRow("two names swapped")
        << 0 << QStringList{"rename|1|note", "rename|4|code"}
        << items(replaced(replaced(columns, 1, "note VARCHAR(20) NOT NULL DEFAULT ''"), 4,
                          "code VARCHAR(100) NULL COMMENT 'a note'"))
        << QStringList{"id>id", "code>note", "qty>qty", "price>price", "note>code", "made>made"} << 0;
    QTest::newRow("move") << 0 << QStringList{"up|5"}
                          << items({idColumn, codeColumn, qtyColumn, priceColumn, madeColumn, noteColumn}) << allKept << 0;
    // Each down moves id one row further: down|0 takes it to row 1, down|1 to row 2, and so on
    // until down|4 leaves it at row 5, the last.
    QTest::newRow("move the key column last")
        << 0 << QStringList{"down|0", "down|1", "down|2", "down|3", "down|4"}
        << items({codeColumn, qtyColumn, priceColumn, noteColumn, madeColumn, idColumn}) << allKept << 0;
    QTest::newRow("insert") << 0 << QStringList{"insert|2|ext|varchar|10"}
                            << items(inserted(columns, 2, "ext VARCHAR(10) NULL")) << allKept << 0;
    QTest::newRow("append") << 0 << QStringList{"append|tail|int|"} << items(columns + QStringList{"tail INT NULL"})
                            << allKept << 0;
    // The copy of qty is expected right after it, at row 3, as qty_copy, nullable and without
    // qty's default.
    QTest::newRow("duplicate") << 0 << QStringList{"duplicate|2"}
                               << items(inserted(columns, 3, "qty_copy INT(11) NULL")) << allKept << 0;
    QTest::newRow("delete") << 0 << QStringList{"delete|4"} << items(removed(columns, 4)) << removed(allKept, 4) << 0;
    // Fixture 1 has a two-column key, and dropping its second column must leave a key on a alone.
    QTest::newRow("delete one column of a two-column key")
        << 1 << QStringList{"delete|1"}
        << QStringLiteral("CREATE TABLE items (a INT NOT NULL, c VARCHAR(10) NULL, PRIMARY KEY (a)) ENGINE=InnoDB")
        << QStringList{"a>a", "c>c"} << 0;
    QTest::newRow("type") << 0 << QStringList{"type|2|bigint"}
                          << items(replaced(columns, 2, "qty BIGINT(11) NULL DEFAULT 1")) << allKept << 0;
    QTest::newRow("length") << 0 << QStringList{"length|1|40"}
                            << items(replaced(columns, 1, "code VARCHAR(40) NOT NULL DEFAULT ''")) << allKept << 0;
    QTest::newRow("unsigned") << 0 << QStringList{"unsigned|2|on"}
                              << items(replaced(columns, 2, "qty INT(11) UNSIGNED NULL DEFAULT 1")) << allKept << 0;
    // qty is left out of kept here, so its values are not compared after the zerofill change.
    QTest::newRow("zerofill") << 0 << QStringList{"zerofill|2|on"}
                              << items(replaced(columns, 2, "qty INT(11) UNSIGNED ZEROFILL NULL DEFAULT 1"))
                              << removed(allKept, 2) << 0;
    QTest::newRow("not null") << 0 << QStringList{"notnull|2|on"}
                              << items(replaced(columns, 2, "qty INT NOT NULL DEFAULT 1")) << allKept << 0;
    QTest::newRow("default set") << 0 << QStringList{"default|2|5"}
                                 << items(replaced(columns, 2, "qty INT NULL DEFAULT 5")) << allKept << 0;
    QTest::newRow("default cleared") << 0 << QStringList{"default|2|"}
                                     << items(replaced(columns, 2, "qty INT NULL")) << allKept << 0;
    QTest::newRow("default NULL") << 0 << QStringList{"default|2|null"}
                                  << items(replaced(columns, 2, "qty INT NULL DEFAULT NULL")) << allKept << 0;
    // The edit types the default as current_timestamp() while the expected table states
    // CURRENT_TIMESTAMP; both sides pass through SHOW CREATE before they are compared.
    QTest::newRow("default CURRENT_TIMESTAMP")
        << 0 << QStringList{"default|5|current_timestamp()"}
        << items(replaced(columns, 5, "made DATETIME NULL DEFAULT CURRENT_TIMESTAMP")) << allKept << 0;
    // The edit holds it's C:\x; the expected SQL doubles the quote and the backslash inside its
    // string literal.
    QTest::newRow("default text with a quote and a backslash")
        << 0 << QStringList{"default|1|it's C:\\x"}
        << items(replaced(columns, 1, "code VARCHAR(20) NOT NULL DEFAULT 'it''s C:\\\\x'")) << allKept << 0;
    QTest::newRow("auto increment switched off") << 0 << QStringList{"ai|0|off"}
                                                 << items(replaced(columns, 0, "id INT NOT NULL")) << allKept << 0;
    QTest::newRow("comment with a quote, a backslash and an emoji")
        << 0 << QStringList{QString::fromUtf8("comment|4|it's C:\\temp \u2615")}
        << items(replaced(columns, 4, QString::fromUtf8("note VARCHAR(100) NULL COMMENT 'it''s C:\\\\temp \u2615'")))
        << allKept << 0;
    // key|1 adds code to the primary key after id.
    QTest::newRow("new key column") << 0 << QStringList{"key|1"} << items(columns, QStringLiteral("id, code"))
                                    << allKept << 0;
    // The key order stays id, code even though up|1 places code ahead of id in the column list.
    QTest::newRow("new key column ahead of the loaded one")
        << 0 << QStringList{"key|1", "up|1"}
        << items({codeColumn, idColumn, qtyColumn, priceColumn, noteColumn, madeColumn}, QStringLiteral("id, code"))
        << allKept << 0;

    // Indexes, foreign keys and options.
    const QStringList docs = docsColumns();
    const QStringList keys = docsKeys();
    const QStringList catKey = {QLatin1String(docsCatKey)};
    const QStringList docsKept = {"id>id", "cat>cat", "title>title", "body>body", "n>n"};
    // These rows use fixture 2, whose table carries the keys from docsKeys and the constraint
    // docsCatKey; each expected statement is built by changing those two lists.
    QTest::newRow("normal index added")
        << 2 << QStringList{"addindex|idx_n|`n`|NORMAL|BTREE|"}
        << docsTable(docs, keys + QStringList{"KEY idx_n (n) USING BTREE"}, catKey) << docsKept << 0;
    QTest::newRow("unique index added")
        << 2 << QStringList{"addindex|uq_title_n|`title`, `n`|UNIQUE|BTREE|"}
        << docsTable(docs, inserted(keys, 1, "UNIQUE KEY uq_title_n (title, n) USING BTREE"), catKey) << docsKept
        << 0;
    // Although the edit asks for BTREE, the expected FULLTEXT key has no USING clause.
    QTest::newRow("fulltext index added")
        << 2 << QStringList{"addindex|ft_body|`body`|FULLTEXT|BTREE|"}
        << docsTable(docs, keys + QStringList{"FULLTEXT KEY ft_body (body)"}, catKey) << docsKept << 0;
    // indexname|2 renames the grid's row 2, which pairs with entry 2 of the keys list; the renamed
    // key is expected at the end of the key list.
    QTest::newRow("index renamed")
        << 2 << QStringList{"indexname|2|idx_heading"}
        << docsTable(docs, removed(keys, 2) + QStringList{"KEY idx_heading (title) USING BTREE"}, catKey)
        << docsKept << 0;
    // Here grid row 0 pairs with entry 3 of the keys list: the key on body must keep its prefix
    // and DESC under the new name.
    QTest::newRow("prefix DESC index renamed")
        << 2 << QStringList{"indexname|0|idx_text"}
        << docsTable(docs, removed(keys, 3) + QStringList{"KEY idx_text (body(20) DESC) USING BTREE"}, catKey)
        << docsKept << 0;
    // The key turns UNIQUE and is expected second in the key list, at index 1.
    QTest::newRow("index kind changed")
        << 2 << QStringList{"indexkind|2|UNIQUE"}
        << docsTable(docs, inserted(removed(keys, 2), 1, "UNIQUE KEY idx_title (title) USING BTREE"), catKey)
        << docsKept << 0;
    // In the column editor add:n appends n to the index and up:1 moves it to the front, giving (n,
    // title).
    QTest::newRow("index columns changed in the column editor")
        << 2 << QStringList{"indexdialog|2|add:n;up:1"}
        << docsTable(docs, removed(keys, 2) + QStringList{"KEY idx_title (n, title) USING BTREE"}, catKey)
        << docsKept << 0;
    QTest::newRow("index deleted") << 2 << QStringList{"delindex|2"} << docsTable(docs, removed(keys, 2), catKey)
                                   << docsKept << 0;
    // Renaming body must carry into its prefix DESC key, keeping the length and the direction.
    QTest::newRow("column of a prefix DESC index renamed")
        << 2 << QStringList{"rename|3|content"}
        << docsTable(replaced(docs, 3, "content TEXT NULL"), replaced(keys, 3, "KEY idx_body (content(20) DESC)"),
                     catKey)
        << replaced(docsKept, 3, "body>content") << 0;
    QTest::newRow("column of a prefix DESC index deleted")
        << 2 << QStringList{"delete|3"} << docsTable(removed(docs, 3), removed(keys, 3), catKey)
        << removed(docsKept, 3) << 0;
    // Besides the constraint, the expected table holds a plain key fk_docs_n on n, and of the two
    // rules in the edit only ON DELETE CASCADE appears.
    QTest::newRow("foreign key added")
        << 2 << QStringList{"addfk|fk_docs_n|n||cats|code|CASCADE|RESTRICT"}
        << docsTable(docs, keys + QStringList{"KEY fk_docs_n (n)"},
                     catKey + QStringList{"CONSTRAINT fk_docs_n FOREIGN KEY (n) REFERENCES cats (code) "
                                          "ON DELETE CASCADE"})
        << docsKept << 0;
    QTest::newRow("foreign key deleted") << 2 << QStringList{"delfk|0"} << docsTable(docs, keys, {}) << docsKept
                                         << 0;
    // Both rules of the one existing constraint, grid row 0, change in a single save.
    QTest::newRow("foreign key rule changed")
        << 2 << QStringList{"fkdelete|0|CASCADE", "fkupdate|0|NO ACTION"}
        << docsTable(docs, keys,
                     {"CONSTRAINT fk_docs_cat FOREIGN KEY (cat) REFERENCES cats (id) ON DELETE CASCADE "
                      "ON UPDATE NO ACTION"})
        << docsKept << 0;
    // Moving the constraint onto n and cats.code expects a new key fk_docs_cat on n next to the
    // existing keys.
    QTest::newRow("foreign key columns changed")
        << 2 << QStringList{"fkfields|0|n", "fkreffields|0|code"}
        << docsTable(docs, keys + QStringList{"KEY fk_docs_cat (n)"},
                     {"CONSTRAINT fk_docs_cat FOREIGN KEY (n) REFERENCES cats (code) ON DELETE SET NULL"})
        << docsKept << 0;
    // {ext} stands for the external scratch schema's name; roundTrip fills it in before the edits
    // or the statement are used.
    QTest::newRow("foreign key to a table in another schema")
        << 2 << QStringList{"fkrefschema|0|{ext}", "fkreftable|0|ext_cats"}
        << docsTable(docs, keys,
                     {"CONSTRAINT fk_docs_cat FOREIGN KEY (cat) REFERENCES `{ext}`.ext_cats (id) ON DELETE SET NULL"})
        << docsKept << 0;
    // Renaming cat must carry through to its index and to the constraint's column.
    QTest::newRow("referencing column renamed")
        << 2 << QStringList{"rename|1|category"}
        << docsTable(replaced(docs, 1, "category INT NULL"), replaced(keys, 1, "KEY idx_cat (category)"),
                     {"CONSTRAINT fk_docs_cat FOREIGN KEY (category) REFERENCES cats (id) ON DELETE SET NULL"})
        << replaced(docsKept, 1, "cat>category") << 0;
    // The expected text is the base table with only the engine replaced.
    QTest::newRow("engine") << 0 << QStringList{"engine|MyISAM"}
                            << items(columns).replace("ENGINE=InnoDB", "ENGINE=MyISAM") << allKept << 0;
    // Setting only the collation is expected to bring the table default charset utf8mb4 into the
    // CREATE text as well.
    QTest::newRow("collation") << 0 << QStringList{"collation|utf8mb4_bin"}
                               << items(columns) + " DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin" << allKept << 0;
    QTest::newRow("character set")
        << 0 << QStringList{"charset|latin1", "collation|latin1_swedish_ci"}
        << items(columns) + " DEFAULT CHARSET=latin1 COLLATE=latin1_swedish_ci" << allKept << 0;
    // The expected CREATE is the unchanged table; the counter is checked on its own through the
    // last value, 100.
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
    // amount goes from DECIMAL(10,2), as the generated-column row below lists it, to
    // DECIMAL(10,4).
    QTest::newRow("decimals") << 3 << QStringList{"decimals|3|4"}
                              << uTable(replaced(uColumns(), 3, "amount DECIMAL(10,4) NULL")) << scaleKept << 0;
    QTest::newRow("precision and decimals") << 3 << QStringList{"length|3|12", "decimals|3|3"}
                                            << uTable(replaced(uColumns(), 3, "amount DECIMAL(12,3) NULL"))
                                            << scaleKept << 0;
    // Typing 12,4 in the length cell alone sets both the precision and the scale.
    QTest::newRow("precision and scale typed as the length")
        << 3 << QStringList{"length|3|12,4"} << uTable(replaced(uColumns(), 3, "amount DECIMAL(12,4) NULL"))
        << scaleKept << 0;
    // virtual|4|off turns the generated column twice from virtual into stored.
    QTest::newRow("generated column made stored")
        << 3 << QStringList{"virtual|4|off"} << uTable(replaced(uColumns(), 4, "twice INT AS (a * 2) STORED"))
        << uKept << 0;
    // up|4 then moves twice above amount.
    QTest::newRow("generated column made stored and moved")
        << 3 << QStringList{"virtual|4|off", "up|4"}
        << uTable({"id INT NOT NULL", "a INT NULL", "b INT NULL", "twice INT AS (a * 2) STORED",
                   "amount DECIMAL(10,2) NULL"})
        << uKept << 0;
    // Deleting b must leave uq_ab on a alone.
    QTest::newRow("one column of a two-column unique key deleted")
        << 3 << QStringList{"delete|2"}
        << uTable(removed(uColumns(), 2), QStringLiteral("UNIQUE KEY uq_ab (a) USING BTREE"))
        << removed(uKept, 2) << 0;
}

void TestDesignerSaveRoundTrip::roundTrip()
{
    QFETCH(int, fixture);
    QFETCH(QStringList, edits);
    QFETCH(QString, expectedCreate);
    QFETCH(QStringList, kept);
    QFETCH(int, autoIncrement);

    PELVOR_SCRATCH_DATABASE(db);
    // This schema holds only the table built from expectedCreate, so the two SHOW CREATE texts can
    // be compared as whole strings.
    PelvorTest::ScratchDatabase expected(QStringLiteral("expected"));
    QVERIFY2(expected.isValid(), qPrintable(expected.error()));
    // A schema of its own for the references that leave the table's.
    PelvorTest::ScratchDatabase external(QStringLiteral("external"));
    QVERIFY2(external.isValid(), qPrintable(external.error()));
    QVERIFY2(external.admin().exec(QStringLiteral("CREATE TABLE ext_cats (id INT PRIMARY KEY) ENGINE=InnoDB;"
                                                  "INSERT INTO ext_cats VALUES (1), (2)")),
             qPrintable(external.error()));
    // The placeholder is filled in both the expected statement and every edit before any of them
    // runs.
    expectedCreate.replace(QStringLiteral("{ext}"), external.name());
    for (QString& edit : edits)
        edit.replace(QStringLiteral("{ext}"), external.name());
    QVERIFY2(db.admin().exec(fixtureSql(fixture)), qPrintable(db.error()));
    QVERIFY2(expected.admin().exec(expectedCreate), qPrintable(expected.error()));
    const QString table = fixtureTable(fixture);

    // Splits each kept pair at '>': "qty>amount" puts qty in oldColumns and amount in newColumns,
    // at the same position.
    QStringList oldColumns, newColumns;
    for (const QString& pair : std::as_const(kept)) {
        oldColumns.append(pair.section(QLatin1Char('>'), 0, 0));
        newColumns.append(pair.section(QLatin1Char('>'), 1, 1));
    }
    // Values are read under the old names before the designer opens. Three entries are required,
    // and the same list must come back under the new names after the save.
    const QStringList valuesBefore = columnValues(db.admin(), db.name(), table, oldColumns);
    QCOMPARE(valuesBefore.size(), 3);

    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), table));
    TableDesigner* designer = hosted.designer;
    DesignerDriver& driver = *hosted.driver;
    QTabWidget& tabs = hosted.tabs;
    // Each edit must succeed, and a failing edit is printed as the message.
    for (const QString& edit : std::as_const(edits))
        QVERIFY2(driver.apply(edit), qPrintable(edit));
    // The leading "* " in the tab text marks unsaved changes.
    QCOMPARE(tabs.tabText(0), QStringLiteral("* ") + table);

    // The statement is taken before saving only so it can be shown when the success box is
    // missing.
    const QString statement = designer->buildSaveScript().statement;
    // The responder and the spy exist before the save, so they catch its message box and its
    // schemaUpdated signal; exactly one signal is expected.
    PelvorTest::ModalResponder responder;
    QSignalSpy updated(designer, &TableDesigner::schemaUpdated);
    QVERIFY(DesignerDriver::save(designer));
    QVERIFY2(sawBox(responder, QStringLiteral("Success"), QStringLiteral("Saved successfully.")),
             qPrintable(boxes(responder) + QStringLiteral("\n") + statement));
    QCOMPARE(updated.count(), 1);

    QCOMPARE(showCreate(db.admin(), db.name(), table),
             showCreate(expected.admin(), expected.name(), table));
    QCOMPARE(columnValues(db.admin(), db.name(), table, newColumns), valuesBefore);

    // The reload shows the saved table, unmarked, and a second save finds
    // nothing to do.
    QVERIFY(driver.waitForLoads());
    QCOMPARE(tabs.tabText(0), table);
    QVERIFY(!designer->isModified());
    QCOMPARE(designer->buildSaveScript().statement, QString());
    // Decimals typed in the grid come back from the server in their cell.
    for (const QString& edit : std::as_const(edits)) {
        // For "decimals|3|4", the decimals cell of grid row 3 must read 4 after the reload.
        const QStringList parts = edit.split(QLatin1Char('|'));
        if (parts.value(0) == QLatin1String("decimals"))
            QCOMPARE(driver.rows().at(parts.value(1).toInt()).decimals, parts.value(2));
    }
    // Only rows with a positive autoIncrement check the counter. The schema and table names are
    // quoted with sqlNameLiteral, and scalar's bytes are compared with QByteArray::number.
    if (autoIncrement > 0)
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT AUTO_INCREMENT FROM information_schema.TABLES "
                                                  "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
                                       .arg(sqlNameLiteral(db.name()), sqlNameLiteral(table))),
                 QByteArray::number(autoIncrement));
}

void TestDesignerSaveRoundTrip::fidelity()
{
    PELVOR_SCRATCH_DATABASE(db);
    // The table mixes attributes a save could drop: column charset and collation, ON UPDATE, a bit
    // default, virtual and stored generated columns, a backslash in a comment, a CHECK, an
    // invisible column, a key ordered b then a, and a foreign key.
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
    // The save with no edit must leave the CREATE text identical.
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("fid")), before);

    // One comment edit changes that column's line only.
    QVERIFY(driver.apply(QStringLiteral("comment|6|D:\\data")));
    QVERIFY(DesignerDriver::save(designer));
    QVERIFY2(sawBox(responder, QStringLiteral("Success"), QStringLiteral("Saved successfully.")),
             qPrintable(boxes(responder)));
    QStringList expectedLines = beforeLines;
    expectedLines[7] = QStringLiteral("  `note` varchar(20) DEFAULT NULL COMMENT 'D:\\\\data',");
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("fid")).split(QLatin1Char('\n')), expectedLines);

    // Moving the generated and hidden columns, and renaming the checked one
    // and the one with ON UPDATE, keeps every attribute: only the places and
    // the names change.
    QVERIFY(driver.waitForLoads());
    // The previous save reloaded the designer; clearing the responder drops its boxes, so only
    // this save's boxes are checked.
    responder.clear();
    // Trace from a b ts flag v s note j hidden pid. up|4 and up|3 lift v to row 2, down|5 moves s
    // below note, and rename|7 renames j. Then up|8 lifts hidden above doc and rename|3 renames
    // ts, giving a b v stamp flag note s hidden doc pid.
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
    // Every line after the ten columns must come back unchanged.
    for (int i = 11; i < beforeLines.size(); ++i)
        expectedOrder.append(beforeLines.at(i));
    QCOMPARE(after, expectedOrder);
}

void TestDesignerSaveRoundTrip::noEditSaves_data()
{
    // Each row is setup SQL plus the table to open; {ext} in the SQL stands for the external
    // schema's name.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("table");

    QTest::newRow("single-column foreign key, prefix and DESC index")
        << fixtureSql(2) << QStringLiteral("docs");
    // A two-column foreign key with an ON UPDATE rule.
    QTest::newRow("two-column foreign key")
        << QStringLiteral("CREATE TABLE p2 (a INT, b INT, PRIMARY KEY (a, b)) ENGINE=InnoDB;"
                          "CREATE TABLE c2 (id INT PRIMARY KEY, x INT, y INT, KEY xy (x, y), "
                          "CONSTRAINT fk_c2 FOREIGN KEY (x, y) REFERENCES p2 (a, b) ON UPDATE CASCADE) ENGINE=InnoDB")
        << QStringLiteral("c2");
    QTest::newRow("cross-schema foreign key")
        << QStringLiteral("CREATE TABLE x (id INT PRIMARY KEY, r INT, "
                          "CONSTRAINT fk_x FOREIGN KEY (r) REFERENCES `{ext}`.ext_cats (id)) ENGINE=InnoDB")
        << QStringLiteral("x");
    // The unique key's comment holds a quote and a backslash, escaped for SQL.
    QTest::newRow("fulltext, unique and hash-less indexes")
        << QStringLiteral("CREATE TABLE ft (id INT PRIMARY KEY, t TEXT, u INT, FULLTEXT KEY ft_t (t), "
                          "UNIQUE KEY uq_u (u) COMMENT 'it''s \\\\ unique') ENGINE=InnoDB")
        << QStringLiteral("ft");
    // A utf8mb3 charset and collation, with one inserted row.
    QTest::newRow("utf8mb3 table")
        << QStringLiteral("CREATE TABLE m3 (id INT AUTO_INCREMENT PRIMARY KEY, s VARCHAR(10)) ENGINE=InnoDB "
                          "DEFAULT CHARSET=utf8mb3 COLLATE=utf8mb3_unicode_ci; INSERT INTO m3 (s) VALUES ('a')")
        << QStringLiteral("m3");
}

void TestDesignerSaveRoundTrip::noEditSaves()
{
    QFETCH(QString, fixture);
    QFETCH(QString, table);

    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::ScratchDatabase external(QStringLiteral("external"));
    QVERIFY2(external.isValid(), qPrintable(external.error()));
    QVERIFY2(external.admin().exec(QStringLiteral("CREATE TABLE ext_cats (id INT PRIMARY KEY) ENGINE=InnoDB")),
             qPrintable(external.error()));
    // The placeholder is replaced in the fetched copy before the SQL runs.
    QVERIFY2(db.admin().exec(fixture.replace(QStringLiteral("{ext}"), external.name())), qPrintable(db.error()));
    const QString before = showCreate(db.admin(), db.name(), table);

    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), table));
    // Opening must leave the tab unmarked and the designer unmodified before the save is tried.
    QCOMPARE(hosted.tabs.tabText(0), table);
    QVERIFY(!hosted.designer->isModified());
    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(hosted.designer));
    QVERIFY2(sawBox(responder, QStringLiteral("No Changes"), QStringLiteral("No changes detected.")),
             qPrintable(boxes(responder) + QStringLiteral("\n") + hosted.designer->buildSaveScript().statement));
    QCOMPARE(showCreate(db.admin(), db.name(), table), before);
}

void TestDesignerSaveRoundTrip::removedRowsMark_data()
{
    // Each edit drops or retypes a row of fixture 2's docs table.
    QTest::addColumn<QString>("edit");
    QTest::newRow("index row removed") << QStringLiteral("delindex|0");
    QTest::newRow("foreign-key row removed") << QStringLiteral("delfk|0");
    QTest::newRow("index fields typed") << QStringLiteral("indexfields|1|`cat`, `n`");
    QTest::newRow("column deleted") << QStringLiteral("delete|1");
}

void TestDesignerSaveRoundTrip::removedRowsMark()
{
    QFETCH(QString, edit);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(2)), qPrintable(db.error()));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("docs")));
    QCOMPARE(hosted.tabs.tabText(0), QStringLiteral("docs"));
    // After the edit the tab must take the "* " mark and isModified must turn true.
    QVERIFY(hosted.driver->apply(edit));
    QCOMPARE(hosted.tabs.tabText(0), QStringLiteral("* docs"));
    QVERIFY(hosted.designer->isModified());

    // A deleted column takes the index and foreign-key rows that name it.
    if (edit == QLatin1String("delete|1")) {
        auto* indexGrid = hosted.designer->findChild<QTableWidget*>(QStringLiteral("indexGrid"));
        auto* keyGrid = hosted.designer->findChild<QTableWidget*>(QStringLiteral("foreignKeyGrid"));
        QStringList indexes;
        for (int row = 0; row < indexGrid->rowCount(); ++row)
            indexes.append(indexGrid->item(row, 0)->text());
        QCOMPARE(indexes, (QStringList{QStringLiteral("idx_body"), QStringLiteral("idx_title")}));
        QCOMPARE(keyGrid->rowCount(), 0);
    }
}

PELVOR_TEST_MAIN(TestDesignerSaveRoundTrip)
#include "tst_designersaveroundtrip.moc"
