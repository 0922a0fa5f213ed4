/*
 * Exercises the table designer's save path against a live server, with keys, foreign keys and
 * column attributes the grid does not show. HostedDesigner opens a table, DesignerDriver feeds it
 * edits as pipe-separated commands and triggers Save, and ModalResponder records each message box
 * the save raises. Each test sets up a scratch database, snapshots the table through showCreate or
 * information_schema, saves, and compares what the server then holds. In the tests that lose the
 * connection, CuttingProxy sits between designer and server and breaks the link at the statement
 * whose text contains a chosen marker. Each test creates the responder before calling save, and
 * its boxes carry the outcome being checked.
 */
#include "testmain.h"

#include "designersavefixture.h"

// Keys, foreign keys and the attributes the designer does not show, saved
// against the real server: what the user did not change survives, and what
// the designer could not read refuses the save.
class TestDesignerSaveKeys : public QObject
{
    Q_OBJECT

private slots:
    // A rule change drops the key in a statement of its own, and the main statement then fails;
    // the key must come back with its old rule.
    void sameNameForeignKeyPutBack();
    // Rows for indexLosingColumns: which columns of the two-column unique key uq_ab are deleted,
    // and what the Indexes tab and the server show afterwards.
    void indexLosingColumns_data();
    void indexLosingColumns();
    // Index and constraint names, and an index comment, are built to break naive quoting; the save
    // must still do exactly what was asked.
    void hostileIndexAndConstraintNames();
    void collationsComeFromTheServer();
    // Rows for unshownAttributesSurvive: column attributes that only the server's definition
    // carries must survive a save that restates the column for a comment.
    void unshownAttributesSurvive_data();
    void unshownAttributesSurvive();
    // Rows for unreadDetailsRefuseSave: each row names the detail query at which the connection is
    // cut.
    void unreadDetailsRefuseSave_data();
    void unreadDetailsRefuseSave();
    // Rows for foreignKeyChangeCut: each row cuts the connection at one of the two statements of a
    // rule change, either before or after the server ran it.
    void foreignKeyChangeCut_data();
    void foreignKeyChangeCut();
};

void TestDesignerSaveKeys::sameNameForeignKeyPutBack()
{
    PELVOR_SCRATCH_DATABASE(db);
    // The fixture holds docs with the key fk_docs_cat, whose delete rule is SET NULL, as the last
    // check reads back.
    QVERIFY2(db.admin().exec(fixtureSql(2)), qPrintable(db.error()));
    // The snapshot is taken before the designer opens, so the final comparison proves the failed
    // save left every part of the table as it was.
    const QString before = showCreate(db.admin(), db.name(), QStringLiteral("docs"));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("docs")));

    // The rule change needs the constraint dropped on its own; the main
    // statement then fails on the body column, which holds a NULL.
    QVERIFY(hosted.driver->apply(QStringLiteral("fkdelete|0|CASCADE")));
    QVERIFY(hosted.driver->apply(QStringLiteral("notnull|3|on")));
    // buildSaveScript only builds the script: preparation holds the separate drop of the key, and
    // recovery holds the statement that re-adds it if the main statement fails; one each, since
    // one key changes.
    const AlterTableScript script = hosted.designer->buildSaveScript();
    QCOMPARE(script.preparation.size(), 1);
    QCOMPARE(script.recovery.size(), 1);
    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(hosted.designer));
    // Exactly one box is expected: the failure, with no earlier success box for the drop.
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
    // The text starts with the server's own error and then says the dropped keys were restored.
    QVERIFY2(responder.last().text.startsWith(QStringLiteral("Query failed: ")), qPrintable(responder.last().text));
    QVERIFY2(responder.last().text.contains(QStringLiteral("added back as they were")),
             qPrintable(responder.last().text));
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("docs")), before);
    // Still SET NULL: recovery re-added the key as it was read, not with the pending CASCADE.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT DELETE_RULE FROM information_schema.REFERENTIAL_CONSTRAINTS "
                                              "WHERE CONSTRAINT_SCHEMA = %1 AND CONSTRAINT_NAME = 'fk_docs_cat'")
                                   .arg(sqlNameLiteral(db.name()))),
             QByteArray("SET NULL"));
    // The edits stay pending, so the user can remove the NULL from the body column and save again.
    QVERIFY(hosted.designer->isModified());
}

void TestDesignerSaveKeys::indexLosingColumns_data()
{
    QTest::addColumn<QString>("rows");          // the fixture's rows (id, a, b)
    QTest::addColumn<QStringList>("deleted");   // rows of the column grid deleted, from the bottom up
    QTest::addColumn<QString>("fields");        // the index row's Fields before Save; empty: the row is gone
    QTest::addColumn<QString>("outcome");       // the box's title
    QTest::addColumn<QString>("indexAfter");    // the unique key's columns on the server afterwards

    // Column rows count from 0 (id, a, b), so deleting row 2 removes b and leaves the key on `a`
    // alone.
    QTest::newRow("unique key losing one column keeps the other")
        << "(1, 1, 10), (2, 2, 20)" << QStringList{"2"} << "`a`" << "Success" << "a";
    // Rows go bottom-up: deleting 1 first would shift b to row 1, so a later "2" would hit
    // nothing. With both columns gone, the key disappears.
    QTest::newRow("unique key losing both columns goes")
        << "(1, 1, 10), (2, 2, 20)" << QStringList{"2", "1"} << "" << "Success" << "";
    // Rows (1, 1, 10) and (2, 1, 20) share a = 1, so a unique key on a alone fails on the server
    // and the key stays on a,b.
    QTest::newRow("rows that repeat the kept column refuse the save")
        << "(1, 1, 10), (2, 1, 20)" << QStringList{"2"} << "`a`" << "Save Failed" << "a,b";
}

void TestDesignerSaveKeys::indexLosingColumns()
{
    QFETCH(QString, rows);
    QFETCH(QStringList, deleted);
    QFETCH(QString, fields);
    QFETCH(QString, outcome);
    QFETCH(QString, indexAfter);

    PELVOR_SCRATCH_DATABASE(db);
    // The table and its rows are sent in one exec, joined by the semicolon.
    QVERIFY2(db.admin().exec(uTable(removed(uColumns(), 4)) + QStringLiteral("; INSERT INTO u (id, a, b) VALUES ")
                             + rows),
             qPrintable(db.error()));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("u")));
    // Deletions are applied in the order the row lists them.
    for (const QString& row : std::as_const(deleted))
        QVERIFY(hosted.driver->apply(QStringLiteral("delete|") + row));

    // The Indexes tab shows what Save will make of the key.
    const QList<IndexDefinition> indexRows = hosted.driver->indexRows();
    // An empty fields value means the key lost its last column and has no row in the tab.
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
    // GROUP_CONCAT ordered by SEQ_IN_INDEX gives "a,b" for the original key; when the key is gone,
    // the test expects an empty value.
    const QByteArray columns = db.admin().scalar(
        QStringLiteral("SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) FROM information_schema.STATISTICS "
                       "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = 'u' AND INDEX_NAME = 'uq_ab'")
            .arg(sqlNameLiteral(db.name())));
    QCOMPARE(QString::fromUtf8(columns), indexAfter);
    // Where the key stays, the server keeps refusing what breaks it.
    if (!indexAfter.isEmpty() && outcome == QLatin1String("Success"))
        QVERIFY(!db.admin().exec(QStringLiteral("INSERT INTO u (id, a) VALUES (9, 1)")));
}

void TestDesignerSaveKeys::hostileIndexAndConstraintNames()
{
    PELVOR_REQUIRE_SERVER();
    HostileDatabase hostileDb;
    QVERIFY2(hostileDb.admin.isOpen(), qPrintable(hostileDb.admin.error()));
    PelvorTest::AdminConnection& admin = hostileDb.admin;
    const QString hostile = HostileDatabase::hostile;
    const QString database = hostileDb.name;
    // quotedName gives the identifier form used in the DDL below, and sqlNameLiteral gives the
    // string-literal form used in the WHERE clauses.
    const QString db = quotedName(database), name = quotedName(hostile);
    // The referenced table, the index on t.r and the foreign key on t all carry the hostile name.
    // The canary table exists only so its survival shows that no injected statement ran.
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
    // The index grid's column 0 is the name. In the key grid, column 0 is the key name, column 2
    // the referenced database and column 3 the referenced table.
    QCOMPARE(indexGrid->rowCount(), 1);
    QCOMPARE(indexGrid->item(0, 0)->text(), hostile);
    QCOMPARE(keyGrid->rowCount(), 1);
    QCOMPARE(keyGrid->item(0, 0)->text(), hostile);
    QCOMPARE(keyGrid->item(0, 2)->text(), database);
    QCOMPARE(keyGrid->item(0, 3)->text(), hostile);

    // The comment text would close a quoted literal and drop canary if it were pasted into the
    // script unescaped.
    QVERIFY(hosted.driver->apply(QStringLiteral("indexcomment|0|x'; DROP TABLE canary; -- ")));
    QVERIFY(hosted.driver->apply(QStringLiteral("fkdelete|0|CASCADE")));
    // Fields after addindex are name, columns, kind, type and an empty comment; the new index is
    // named the hostile name plus "2".
    QVERIFY(hosted.driver->apply(QStringLiteral("addindex|") + hostile + QStringLiteral("2|`r`, `id`|UNIQUE|BTREE|")));
    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(hosted.designer));
    QVERIFY2(sawBox(responder, QStringLiteral("Success"), QStringLiteral("Saved successfully.")),
             qPrintable(boxes(responder)));

    // The rule change went through the separate drop and re-add under the hostile constraint name.
    QCOMPARE(admin.scalar(QStringLiteral("SELECT DELETE_RULE FROM information_schema.REFERENTIAL_CONSTRAINTS "
                                         "WHERE CONSTRAINT_SCHEMA = %1 AND CONSTRAINT_NAME = %2")
                              .arg(sqlNameLiteral(database), sqlNameLiteral(hostile))),
             QByteArray("CASCADE"));
    QCOMPARE(admin.scalar(QStringLiteral("SELECT INDEX_COMMENT FROM information_schema.STATISTICS "
                                         "WHERE TABLE_SCHEMA = %1 AND INDEX_NAME = %2")
                              .arg(sqlNameLiteral(database), sqlNameLiteral(hostile))),
             QByteArray("x'; DROP TABLE canary; -- "));
    // STATISTICS has one row per indexed column, so the new index on (r, id) counts 2.
    QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.STATISTICS "
                                         "WHERE TABLE_SCHEMA = %1 AND INDEX_NAME = %2")
                              .arg(sqlNameLiteral(database), sqlNameLiteral(hostile + QStringLiteral("2")))),
             QByteArray("2"));
    // A count of 1 means canary still exists.
    QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 "
                                         "AND TABLE_NAME = 'canary'")
                              .arg(sqlNameLiteral(database))),
             QByteArray("1"));
}

void TestDesignerSaveKeys::collationsComeFromTheServer()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE m3 (id INT PRIMARY KEY) ENGINE=InnoDB "
                                            "DEFAULT CHARSET=utf8mb3 COLLATE=utf8mb3_unicode_ci")),
             qPrintable(db.error()));
    // Lists the server's collations for a character set in name order, so the expected combo
    // content comes from the server rather than a fixed list.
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
    // An empty list would make the next comparison prove nothing.
    QVERIFY(!wanted.isEmpty());
    QCOMPARE(items(collation), wanted);

    // Another character set lists its own; the collation shown before stays
    // on top until the user picks one of the new set.
    QVERIFY(hosted.driver->apply(QStringLiteral("charset|utf8mb4")));
    wanted = serverCollations(QStringLiteral("utf8mb4"));
    // The server in use lacks this collation, so a combo that offered it could not have been
    // filled from this server.
    QVERIFY(!wanted.contains(QStringLiteral("utf8mb4_0900_ai_ci")));
    // The old collation stays as the first item, followed by the new set's own list in server
    // order.
    QCOMPARE(items(collation), QStringList{QStringLiteral("utf8mb3_unicode_ci")} + wanted);
    QCOMPARE(collation->currentText(), QStringLiteral("utf8mb3_unicode_ci"));
    // The "* " prefix on the tab marks the character-set change as unsaved.
    QCOMPARE(hosted.tabs.tabText(0), QStringLiteral("* m3"));
}

void TestDesignerSaveKeys::unshownAttributesSurvive_data()
{
    QTest::addColumn<QString>("column");    // the column `c` as made
    QTest::addColumn<QString>("commented"); // the same column with COMMENT 'probe'
    QTest::addColumn<QString>("options");   // table options
    QTest::addColumn<QString>("session");   // the server's default, as the program's session starts with it
    QTest::addColumn<bool>("refused");

    // versioned is appended to CREATE TABLE as a table option; keep is run on the designer's own
    // session, which is the session the save goes through.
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
    // The commented form puts COMMENT before CHECK, so table r is created in that order.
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

void TestDesignerSaveKeys::unshownAttributesSurvive()
{
    QFETCH(QString, column);
    QFETCH(QString, commented);
    QFETCH(QString, options);
    QFETCH(QString, session);
    QFETCH(bool, refused);

    PELVOR_SCRATCH_DATABASE(db);
    // %3 carries table options, empty in all but the versioned rows.
    const QString create = QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, %2) ENGINE=InnoDB %3");
    QVERIFY2(db.admin().exec(create.arg(QStringLiteral("t"), column, options)), qPrintable(db.error()));
    // Table r is the server's own rendering of the expected result, so no definition text has to
    // be written out by hand.
    if (!refused)
        QVERIFY2(db.admin().exec(create.arg(QStringLiteral("r"), commented, options)), qPrintable(db.error()));
    const QString before = showCreate(db.admin(), db.name(), QStringLiteral("t"));
    const QString srids = QStringLiteral("SELECT GROUP_CONCAT(G_TABLE_NAME, ':', SRID ORDER BY G_TABLE_NAME) FROM "
                                         "information_schema.GEOMETRY_COLUMNS WHERE G_TABLE_SCHEMA = %1")
                              .arg(sqlNameLiteral(db.name()));

    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("t")));
    // The setting goes to the program's session and not to admin, because the save runs on the
    // program's session.
    if (!session.isEmpty())
        QVERIFY(hosted.bridge->programSession()->executeUpdateSync(session));
    // Row 1 is column c (id is row 0), so only c's comment changes.
    QVERIFY(hosted.driver->apply(QStringLiteral("comment|1|probe")));
    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(hosted.designer));
    // The statement is rebuilt after the save and used only in the failure message.
    const QString statement = hosted.designer->buildSaveScript().statement;
    if (refused) {
        QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
        QVERIFY2(responder.last().text.contains(QStringLiteral("system-versioning period")),
                 qPrintable(responder.last().text));
        // The refused save left the table exactly as created.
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

void TestDesignerSaveKeys::unreadDetailsRefuseSave_data()
{
    QTest::addColumn<QString>("column");    // the column `c` as made
    QTest::addColumn<QString>("commented"); // the same column with COMMENT 'probe'
    QTest::addColumn<QByteArray>("marker"); // the detail query the connection is cut at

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
void TestDesignerSaveKeys::unreadDetailsRefuseSave()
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
    // Read before the designer runs, so the last check shows the save left the reference systems
    // as they were.
    const QByteArray sridsBefore = db.admin().scalar(srids);

    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    HostedDesigner hosted;
    // connectTo only connects; the designer is built by hand below, after the cut is armed, so its
    // first load meets the cut.
    QVERIFY(hosted.connectTo(proxy.profile(db.name())));
    // The server goes away as that query is sent, after the grid's columns
    // were read.
    proxy.cutBeforeSending(marker);
    // After the cut, new connections are refused until setRefusing(false), which keeps the
    // designer waiting.
    proxy.refuseAfterCut();
    PelvorTest::ModalResponder responder;
    hosted.designer = new TableDesigner(db.name(), QStringLiteral("t"), hosted.bridge.get());
    hosted.tabs.addTab(hosted.designer, QStringLiteral("t"));
    hosted.driver = std::make_unique<DesignerDriver>(hosted.designer);
    TableDesigner* designer = hosted.designer;
    QTRY_VERIFY_WITH_TIMEOUT(proxy.triggered(), 10000);
    // Waiting for either state lets a designer that finished its loads fail on the next check
    // instead of timing out here.
    QTRY_VERIFY_WITH_TIMEOUT(designer->isWaitingForConnection() || !designer->hasPendingLoads(), 20000);

    // Told, and nothing can be saved meanwhile.
    QVERIFY(designer->isWaitingForConnection());
    auto* notice = designer->findChild<QLabel*>(QStringLiteral("designerNotice"));
    QVERIFY(notice && notice->isVisibleTo(designer));
    QVERIFY2(notice->text().contains(QStringLiteral("until then nothing can be saved")), qPrintable(notice->text()));
    // save returns true even though the save is refused; the refusal shows only in the box.
    QVERIFY(DesignerDriver::save(designer));
    QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));

    // Back, the designer reads the whole table again; the column's save
    // then keeps the detail.
    proxy.setRefusing(false);
    QTRY_VERIFY_WITH_TIMEOUT(!designer->isWaitingForConnection(), 10000);
    // Reconnecting starts a full reload, and the comment edit must wait for it to finish.
    QVERIFY(hosted.driver->waitForLoads());
    QVERIFY(!notice->isVisibleTo(designer));
    QVERIFY(hosted.driver->apply(QStringLiteral("comment|1|probe")));
    QVERIFY(DesignerDriver::save(designer));
    QVERIFY2(sawBox(responder, QStringLiteral("Success"), QStringLiteral("Saved successfully.")),
             qPrintable(boxes(responder)));
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("t")),
             showCreate(db.admin(), db.name(), QStringLiteral("r"))
                 .replace(QStringLiteral("CREATE TABLE `r`"), QStringLiteral("CREATE TABLE `t`")));
    // An unchanged SRID list shows the restated column kept its reference system.
    QCOMPARE(db.admin().scalar(srids), sridsBefore);
}

void TestDesignerSaveKeys::foreignKeyChangeCut_data()
{
    QTest::addColumn<QByteArray>("marker");   // the statement the connection is cut at
    QTest::addColumn<bool>("serverRanIt");    // it reached the server before the cut
    QTest::addColumn<QString>("rule");        // the key's ON DELETE afterwards; empty: no key

    // The server refuses to drop and add one constraint name in one
    // statement: a rule change is two statements.
    QTest::newRow("cut before the drop") << QByteArray("DROP FOREIGN KEY") << false << "SET NULL";
    // The drop ran but its answer was lost, so the table has no key.
    QTest::newRow("answer to the drop lost") << QByteArray("DROP FOREIGN KEY") << true << "";
    // The drop ran and the add never left, so again no key.
    QTest::newRow("cut between the two") << QByteArray("ADD CONSTRAINT") << false << "";
    // Both statements ran, so the new rule CASCADE is in place.
    QTest::newRow("answer to the change lost") << QByteArray("ADD CONSTRAINT") << true << "CASCADE";
}

void TestDesignerSaveKeys::foreignKeyChangeCut()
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
    // The designer talks to the server through the proxy, while admin checks go direct.
    QVERIFY(hosted.openWith(proxy.profile(db.name()), db.name(), QStringLiteral("docs")));
    QVERIFY(hosted.driver->apply(QStringLiteral("fkdelete|0|CASCADE")));
    // One preparation statement confirms the rule change is split into drop and add, the two
    // statements the cut targets.
    QCOMPARE(hosted.designer->buildSaveScript().preparation.size(), 1);

    // cutAfterServerAnswers lets the statement run and loses its answer; cutBeforeSending stops it
    // before the server sees it.
    if (serverRanIt)
        proxy.cutAfterServerAnswers(marker);
    else
        proxy.cutBeforeSending(marker);
    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(hosted.designer));
    QVERIFY(proxy.triggered());
    // The first box says the outcome is unknown, and that it covers both statements of the save.
    QCOMPARE(responder.seen().first().title, QStringLiteral("Save Outcome Unknown"));
    QVERIFY2(responder.seen().first().text.contains(QStringLiteral("2 statements")),
             qPrintable(responder.seen().first().text));

    // Read again on a new connection, the designer tells what the table
    // holds; a key the table lacks comes back as an unsaved row.
    QVERIFY(responder.waitForCount(2, 20000));
    QVERIFY(hosted.driver->waitForLoads());
    QCOMPARE(QString::fromUtf8(db.admin().scalar(ruleNow)), rule);
    const PelvorTest::ModalResponder::Seen told = responder.seen().at(1);
    // With a key present, the table matches one of the two states the designer can show, so
    // nothing is left unsaved.
    if (!rule.isEmpty()) {
        QCOMPARE(told.title, QStringLiteral("Table Read Again"));
        QVERIFY2(told.text.contains(serverRanIt ? QStringLiteral("The server made the save")
                                                : QStringLiteral("The server made nothing of the save")),
                 qPrintable(told.text));
        QVERIFY(!hosted.designer->isModified());
        return;
    }
    // With no key, the designer restores it as a pending row built from its old definition: column
    // cat, ON DELETE SET NULL.
    QCOMPARE(told.title, QStringLiteral("Foreign Key Missing"));
    QVERIFY2(told.text.contains(QStringLiteral("ADD CONSTRAINT `fk_docs_cat` FOREIGN KEY (`cat`)"))
                 && told.text.contains(QStringLiteral("ON DELETE SET NULL")),
             qPrintable(told.text));
    QVERIFY(hosted.designer->isModified());
    // Saving that pending row re-adds the key, and the table again matches the snapshot taken
    // before the rule change.
    QVERIFY(DesignerDriver::save(hosted.designer));
    QCOMPARE(responder.last().title, QStringLiteral("Success"));
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("docs")), before);
}

PELVOR_TEST_MAIN(TestDesignerSaveKeys)
#include "tst_designersavekeys.moc"
