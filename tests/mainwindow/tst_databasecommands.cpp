/*
 * Drives the main window's database and table commands and the drop confirmation dialog against a
 * live server. Each test starts from a clean state. Most tests make scratch databases through an
 * admin connection, open a ConnectedWindow with one or two connections, and answer modal boxes
 * ahead of time through a ModalResponder, so that each command runs without a user. Results are
 * checked both on the server (rows, tables, whether a database exists) and in the window (tree
 * children, open tabs, status messages). Each data-driven test pairs a _data slot that declares
 * columns and rows with a slot that fetches them in the same order.
 */
#include "testmain.h"

#include "databasemenufixture.h"

// The tree's database menu on the real server: every command's name quoted,
// drops confirmed by the exact name, duplicates and truncates with their
// rows, and listings that keep what is open and what is shown.
class TestDatabaseCommands : public QObject
{
    Q_OBJECT

private slots:
    // initApplication runs once before any test. startClean runs before each test and before each
    // data row, so every row begins from the same state.
    void initTestCase() { initApplication(); }
    void init() { startClean(); }

    // Each x_data slot feeds the slot of the same name, and QtTest runs that slot once per row.
    void menus_data();
    void menus();
    void dropConfirmationNeedsTheExactName_data();
    void dropConfirmationNeedsTheExactName();
    void namesAreQuoted_data();
    void namesAreQuoted();
    void duplicate_data();
    void duplicate();
    void duplicateKeepsRowsAsTheyAre_data();
    void duplicateKeepsRowsAsTheyAre();
    void truncateThroughTheMenu();
    void refreshOpensNoPage_data();
    void refreshOpensNoPage();
    void relistingKeepsWhatIsOpen_data();
    void relistingKeepsWhatIsOpen();
    void failedListingsKeepWhatIsShown_data();
    void failedListingsKeepWhatIsShown();
    void scriptsReloadTheDataTabs_data();
    void scriptsReloadTheDataTabs();
    void dropDatabaseClosesOnlyItsTabs();
    void closeDatabaseLeavesOtherConnections();
};

void TestDatabaseCommands::menus_data()
{
    // A row gives the kind of item to right-click, the tab to open beforehand, and the menu's
    // expected texts as runTreeMenu returns them, where "|" stands between groups.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("openTab");
    QTest::addColumn<QStringList>("entries");

    // The clipboard holds no tables: Paste Tables waits for a copy.
    const QStringList database{"Refresh",      "Execute SQL File...",     "Dump SQL File...", "New Table...",
                               "Paste Tables (disabled)", "|", "Drop Database..."};
    // Only the first entry depends on the page: it reads Open Database while connection 0 has no
    // db_info tab for the database, and Close Database while it has one.
    QTest::newRow("database, page closed") << "database" << "" << (QStringList{"Open Database"} + database);
    QTest::newRow("database, page open") << "database" << "db_info" << (QStringList{"Close Database"} + database);
    // A page for the same database name on connection 1 leaves connection 0's entry at Open
    // Database, so the open state is kept per connection.
    QTest::newRow("database, only another connection's page open")
        << "database" << "other db_info" << (QStringList{"Open Database"} + database);

    const QStringList table{"Design Table",
                            "New Table",
                            "Copy Table",
                            "Paste Tables (disabled)",
                            "|",
                            "Drop Table",
                            "Truncate Table",
                            "Duplicate Table",
                            "|",
                            "Export Wizard",
                            "Import Wizard",
                            "Dump SQL File",
                            "|",
                            "Rename Table",
                            "Refresh"};
    // The first entry reads Open Table while no tab for t is open.
    QTest::newRow("table, no tab") << "table" << "" << (QStringList{"Open Table"} + table);
    QTest::newRow("table, data tab") << "table" << "table_data" << (QStringList{"Close Table"} + table);
    // A design tab alone, with no data tab, turns the first entry into Close Table just as a data
    // tab does.
    QTest::newRow("table, design tab only") << "table" << "table_design" << (QStringList{"Close Table"} + table);
}

void TestDatabaseCommands::menus()
{
    QFETCH(QString, item);
    QFETCH(QString, openTab);
    QFETCH(QStringList, entries);
    // Table t exists so that the table rows have a tree item to click.
    PELVOR_SCRATCH_DATABASE(scratch);
    QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "t"))));

    PelvorTest::ModalResponder responder;
    // Two connections, one and other, let the "other db_info" row open a page on connection 1.
    ConnectedWindow f({QStringLiteral("one"), QStringLiteral("other")});
    QVERIFY(f.ready());
    // The database rows click the database item under connection 0, and the table rows click its
    // table t.
    QTreeWidgetItem* clicked = item == QLatin1String("database") ? f.database(0, scratch.name())
                                                                 : f.table(0, scratch.name(), QStringLiteral("t"));
    QVERIFY(clicked);
    // An empty openTab opens nothing; "db_info" opens connection 0's page, "other db_info" opens
    // the same page kind on connection 1, and any other tab opens on table t with the clicked
    // item.
    if (openTab == QLatin1String("db_info"))
        f.addTab(openTab, 0, scratch.name());
    else if (openTab == QLatin1String("other db_info"))
        f.addTab(QStringLiteral("db_info"), 1, scratch.name());
    else if (!openTab.isEmpty())
        f.addTab(openTab, 0, scratch.name(), QStringLiteral("t"), clicked);

    // The whole entry list is compared, so its order and the disabled marks count too.
    QCOMPARE(runTreeMenu(f.window, clicked), entries);
    // A count of 0 shows that building the menu brought up no modal box.
    QCOMPARE(responder.count(), 0);
}

void TestDatabaseCommands::dropConfirmationNeedsTheExactName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");
    // Only the exact text turns Delete on; the check is neither case-insensitive nor trimmed, and
    // a prefix is not enough.
    QTest::newRow("the name") << "shop" << true;
    QTest::newRow("another case") << "Shop" << false;
    QTest::newRow("a trailing blank") << "shop " << false;
    QTest::newRow("a leading blank") << " shop" << false;
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("a prefix") << "sho" << false;
}

void TestDatabaseCommands::dropConfirmationNeedsTheExactName()
{
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    // The dialog is built on its own for the name shop, without a window or a server.
    DropDatabaseDialog dialog(QStringLiteral("shop"));
    auto* deleteButton = dialog.findChild<QPushButton*>(QStringLiteral("deleteButton"));
    // Delete starts disabled before anything is typed, so the "nothing" row checks the field as it
    // was left.
    QVERIFY(!deleteButton->isEnabled());
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("confirmationEdit"));
    QCOMPARE(field->placeholderText(), QStringLiteral("Enter database name here"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(field, typed);
    QCOMPARE(deleteButton->isEnabled(), enabled);
    // Delete accepts only while enabled.
    QTest::mouseClick(deleteButton, Qt::LeftButton);
    // With the button disabled, the click does nothing and result() keeps its default, which is
    // not Accepted.
    QCOMPARE(dialog.result() == QDialog::Accepted, enabled);
}

void TestDatabaseCommands::namesAreQuoted_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("new table") << "new table";
    QTest::newRow("duplicate") << "duplicate";
    QTest::newRow("truncate") << "truncate";
    QTest::newRow("drop database") << "drop database";
}

void TestDatabaseCommands::namesAreQuoted()
{
    QFETCH(QString, command);
    PELVOR_REQUIRE_SERVER();
    // The table name holds a backquote, a single quote and a backslash; each of these ends or
    // escapes an SQL identifier or string that is quoted wrongly.
    const QString table = QStringLiteral("t`a'b\\c");
    // HostileDatabases sets up the target database holding that table and a bystander database;
    // setUp returns an empty text on success and the failure otherwise.
    HostileDatabases dbs(table);
    const QString failed = dbs.setUp();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    PelvorTest::ScratchDatabase& target = dbs.target;
    PelvorTest::AdminConnection& admin = dbs.admin();

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    // TableCommands is built directly on the first bridge for the target database with an empty
    // last argument, so each command runs without the tree menu.
    TableCommands commands(&f.window, f.bridges.first(), target.name(), {});
    // The typed name starts with a blank and holds the same three characters, so it must come
    // through untrimmed and quoted.
    const QString typed = QStringLiteral(" n`e'w\\");
    // What the command hands on once it has ended.
    QString made;
    bool ended = false;
    // name records the name a command hands on and marks the command ended; end only marks it
    // ended, for commands that hand on nothing.
    const auto name = [&](const QString& name) {
        made = name;
        ended = true;
    };
    const auto end = [&ended] { ended = true; };
    if (command == QLatin1String("new table")) {
        responder.queueText(typed);
        commands.createTable(name);
        // QTRY_VERIFY keeps the event loop running until the command has ended, since commands
        // finish after they return.
        QTRY_VERIFY(ended);
        QCOMPARE(made, typed);
        // Both the new table and the hostile one must be listed, in the order tablesOf returns.
        QCOMPARE(tablesOf(admin, target.name()), (QStringList{typed, table}));
    } else if (command == QLatin1String("duplicate")) {
        responder.queueText(typed);
        commands.duplicateTable(table, true, name);
        QTRY_VERIFY(ended);
        QCOMPARE(made, typed);
        QCOMPARE(responder.last().title, QStringLiteral("Duplicate Table"));
        QCOMPARE(tablesOf(admin, target.name()), (QStringList{typed, table}));
        // Two rows show that the data came along, since duplicateTable was given true.
        QCOMPARE(rowsOf(admin, target.name(), typed).size(), 2);
    } else if (command == QLatin1String("truncate")) {
        responder.queueButton(QMessageBox::Yes);
        commands.truncateTable(table, end);
        QTRY_VERIFY(ended);
        QCOMPARE(rowsOf(admin, target.name(), table).size(), 0);
    } else {
        queueDropConfirmation(responder, target.name());
        // The first argument receives the step that performs the drop; here that step runs at
        // once.
        commands.dropDatabase([](std::function<void()> drop) { drop(); }, end);
        QTRY_VERIFY(ended);
        QVERIFY(!databaseExists(admin, target.name()));
    }
    // The other database is as it was.
    QVERIFY(dbs.bystanderUntouched());
    // No command in any row brought up an Error box.
    QVERIFY(responder.last().title != QStringLiteral("Error"));
}

void TestDatabaseCommands::duplicate_data()
{
    // copiedRows is -1 where no copy is expected; error is the fixed start of the error box text,
    // which a server message must follow.
    QTest::addColumn<bool>("withData");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<int>("copiedRows");
    QTest::addColumn<QString>("error");
    QTest::newRow("structure and data") << true << "src_copy" << 3 << "";
    QTest::newRow("structure only") << false << "src_copy" << 0 << "";
    // A table named other already exists, so creating the copy's structure fails.
    QTest::newRow("existing name") << true << "other" << -1 << "Failed to create table structure: ";
}

void TestDatabaseCommands::duplicate()
{
    QFETCH(bool, withData);
    QFETCH(QString, copy);
    QFETCH(int, copiedRows);
    QFETCH(QString, error);
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    // src gets three rows, one with a NULL name, so a data copy is checked with a NULL among its
    // values.
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, name VARCHAR(20))")
                           .arg(qualifiedName(scratch.name(), "src"))));
    QVERIFY(admin.exec(QStringLiteral("INSERT INTO %1 VALUES (1, 'a'), (2, NULL), (3, 'c')")
                           .arg(qualifiedName(scratch.name(), "src"))));
    // other is the name clash of the last row; its zero rows show afterwards that the failed copy
    // wrote nothing into it.
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (x INT)").arg(qualifiedName(scratch.name(), "other"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    QTreeWidgetItem* source = f.table(0, scratch.name(), QStringLiteral("src"));
    QVERIFY(source);
    responder.queueText(copy);
    PelvorTest::StatusRecorder status(f.window);
    // The copy is started through the window's item commands on the tree item, as the menu would
    // start it.
    f.window.itemCommands().duplicateTable(source, withData);
    QCOMPARE(responder.seen().first().text, QStringLiteral("Enter name for the copy:"));
    // The prompt's default is the source name plus _copy, so src gives src_copy.
    QCOMPARE(responder.seen().first().value, QStringLiteral("src_copy"));

    if (!error.isEmpty()) {
        // Two boxes come up: the name prompt, then the error.
        QVERIFY(responder.waitForCount(2));
        QCOMPARE(responder.last().title, QStringLiteral("Error"));
        // The text must go on past the fixed start, so that the server's reason is included.
        QVERIFY2(responder.last().text.startsWith(error) && responder.last().text.size() > error.size(),
                 qPrintable(responder.last().text));
        QCOMPARE(rowsOf(admin, scratch.name(), QStringLiteral("other")).size(), 0);
        return;
    }
    // On success only the prompt came up; the outcome is reported in the status bar.
    QCOMPARE(responder.count(), 1);
    QVERIFY(status.waitFor(QStringLiteral("Table 'src' duplicated to '%1'").arg(copy)));
    QCOMPARE(rowsOf(admin, scratch.name(), copy).size(), copiedRows);
    // rowsOf compares whole rows, the NULL included.
    if (withData)
        QCOMPARE(rowsOf(admin, scratch.name(), copy), rowsOf(admin, scratch.name(), QStringLiteral("src")));
    // The database's tables are listed again, the copy among them.
    QVERIFY(status.waitFor(QStringLiteral("Tables loaded.")));
    QVERIFY(f.table(0, scratch.name(), copy));
}

void TestDatabaseCommands::duplicateKeepsRowsAsTheyAre_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("cut");  // "before" the copy reaches the server, "after" it ran; "" none
    QTest::addColumn<QString>("told"); // the end of the warning (%1 the copy, %2 the table); "" none
    // Without a cut, each engine must copy the rows unchanged and give no warning.
    QTest::newRow("InnoDB") << "InnoDB" << "" << "";
    QTest::newRow("MyISAM") << "MyISAM" << "" << "";
    // The link is cut before the data copy reaches the server, so the copy holds 0 of the 3 rows
    // and the warning must say so.
    QTest::newRow("copy cut before it reached the server")
        << "InnoDB" << "before" << "The copy '%1' now holds 0 rows; '%2' holds 3 rows.";
    // The server runs the copy but its answer is lost, so the copy already holds all 3 rows, and
    // the warning must report 3 rather than assume 0.
    QTest::newRow("answer to the copy lost") << "MyISAM" << "after" << "The copy '%1' now holds 3 rows; '%2' holds 3 rows.";
}

// Structure and Data copies each row as it is: a 0 in the AUTO_INCREMENT
// column stays 0, an invisible column keeps its values, a generated one is
// computed again. A copy that failed says what the copy holds.
void TestDatabaseCommands::duplicateKeepsRowsAsTheyAre()
{
    QFETCH(QString, engine);
    QFETCH(QString, cut);
    QFETCH(QString, told);
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    // The table name again holds a backquote, a single quote and a backslash; the copy is named
    // after it with _copy appended.
    const QString table = QStringLiteral("a`b'c\\d");
    const QString copy = table + QStringLiteral("_copy");
    // h is INVISIBLE, so only a named column list reads it, and g is VIRTUAL, derived from id * 2,
    // so ids 0, 1 and 5 give 0, 2 and 10. NO_AUTO_VALUE_ON_ZERO lets id 0 stay 0 instead of taking
    // the next auto value.
    QVERIFY2(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10), "
                                       "h INT INVISIBLE DEFAULT 7, g INT AS (id * 2) VIRTUAL) ENGINE=%2; "
                                       "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO'); "
                                       "INSERT INTO %1 (id, v, h) VALUES (0, 'z', 1), (1, 'a', 2), (5, NULL, 3)")
                            .arg(qualifiedName(scratch.name(), table), engine)),
             qPrintable(admin.error()));
    // rowsIn names h explicitly, since SELECT * skips invisible columns, and orders by id so that
    // two tables compare row for row.
    const auto rowsIn = [&](const QString& name) {
        return admin.query(QStringLiteral("SELECT id, v, h, g FROM %1 ORDER BY id").arg(qualifiedName(scratch.name(), name)));
    };
    QCOMPARE(rowsIn(table).size(), 3);

    // The bridge connects through CuttingProxy, so the link can be cut when a statement containing
    // NO_AUTO_VALUE_ON_ZERO passes through.
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY(bridge.connectSync(proxy.profile(scratch.name())));
    if (cut == QLatin1String("before"))
        proxy.cutBeforeSending("NO_AUTO_VALUE_ON_ZERO");
    else if (cut == QLatin1String("after"))
        proxy.cutAfterServerAnswers("NO_AUTO_VALUE_ON_ZERO");

    PelvorTest::ModalResponder responder;
    responder.queueText(copy);
    QWidget parent;
    QString made;
    // made receives the copy's name once the command ends.
    TableCommands(&parent, &bridge, scratch.name(), {}).duplicateTable(table, true, [&made](const QString& name) {
        made = name;
    });
    // made is set in every row, the failed ones included, because the structure exists either way.
    QTRY_COMPARE(made, copy);
    if (told.isEmpty()) {
        // Without a cut, only the name prompt came up, and every row matches, including the 0 in
        // id and the invisible and generated values.
        QCOMPARE(responder.count(), 1);
        QCOMPARE(rowsIn(copy), rowsIn(table));
        return;
    }
    QVERIFY(proxy.triggered());
    QCOMPARE(responder.count(), 2);
    QCOMPARE(responder.last().title, QStringLiteral("Warning"));
    const QString text = responder.last().text;
    QVERIFY2(text.startsWith(QStringLiteral("Structure copied, but failed to copy data: ")), qPrintable(text));
    // told, filled with the copy and table names, must end the text after a blank line, for
    // example "The copy 'a`b'c\d_copy' now holds 0 rows; 'a`b'c\d' holds 3 rows."
    QVERIFY2(text.endsWith(QStringLiteral("\n\n") + told.arg(copy, table)), qPrintable(text));
    // Cut after the server answered, the copy holds the 3 rows; cut before, it holds none.
    QCOMPARE(rowsIn(copy).size(), cut == QLatin1String("after") ? 3 : 0);
}

void TestDatabaseCommands::truncateThroughTheMenu()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "t"))));
    QVERIFY(admin.exec(QStringLiteral("INSERT INTO %1 VALUES (1), (2)").arg(qualifiedName(scratch.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    QTreeWidgetItem* table = f.table(0, scratch.name(), QStringLiteral("t"));
    QVERIFY(table);

    // No keeps the rows.
    responder.queueButton(QMessageBox::No);
    // Given an entry text, runTreeMenu picks that entry from the menu.
    runTreeMenu(f.window, table, QStringLiteral("Truncate Table"));
    QCOMPARE(responder.last().title, QStringLiteral("Truncate Table"));
    QCOMPARE(responder.last().text,
             QStringLiteral("Are you sure you want to TRUNCATE table 't'?\n\nAll data will be permanently deleted!"));
    // Answering No leaves both rows in place.
    QCOMPARE(rowsOf(admin, scratch.name(), QStringLiteral("t")).size(), 2);

    PelvorTest::StatusRecorder status(f.window);
    responder.queueButton(QMessageBox::Yes);
    runTreeMenu(f.window, table, QStringLiteral("Truncate Table"));
    QVERIFY(status.waitFor(QStringLiteral("Table truncated.")));
    // Two boxes in all, one per question; the success is reported in the status bar only.
    QCOMPARE(responder.count(), 2);
    QCOMPARE(rowsOf(admin, scratch.name(), QStringLiteral("t")).size(), 0);
}

void TestDatabaseCommands::refreshOpensNoPage_data()
{
    QTest::addColumn<bool>("pageOpen");
    QTest::newRow("page closed") << false;
    QTest::newRow("page open") << true;
}

// The database's Refresh lists its tables again, and its page only when
// the page is open: it opens none.
void TestDatabaseCommands::refreshOpensNoPage()
{
    QFETCH(bool, pageOpen);
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    // With pageOpen false, no page is opened and page stays null.
    DatabasePage* page = pageOpen ? f.openPage(0, scratch.name()) : nullptr;
    QCOMPARE(bool(page), pageOpen);
    QCOMPARE(f.tabCount(), pageOpen ? 1 : 0);
    // u is created after the window listed the tables, so only a fresh listing can show it.
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "u"))));

    PelvorTest::StatusRecorder status(f.window);
    runTreeMenu(f.window, f.database(0, scratch.name()), QStringLiteral("Refresh"));
    QCOMPARE(f.tabCount(), pageOpen ? 1 : 0);
    // The two tables t and u give "Refreshed 2 tables in " followed by the database name.
    QVERIFY(status.waitFor(QStringLiteral("Refreshed 2 tables in ") + scratch.name()));
    QTRY_COMPARE(PelvorTest::childTexts(f.database(0, scratch.name())), (QStringList{"t", "u"}));
    if (pageOpen)
        QTRY_COMPARE(listedTables(page), (QStringList{"t", "u"}));
    settle();
    // Checked again after settle, so a tab opened after the status message would still be caught.
    QCOMPARE(f.tabCount(), pageOpen ? 1 : 0);
    QCOMPARE(responder.count(), 0);
}

void TestDatabaseCommands::relistingKeepsWhatIsOpen_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("create another database") << "create";
    QTest::newRow("drop another database") << "drop";
    QTest::newRow("refresh the connection") << "refresh";
}

// Listing a connection's databases again keeps an open database as it was:
// its item unfolded with its tables, its page's tab known to it.
void TestDatabaseCommands::relistingKeepsWhatIsOpen()
{
    QFETCH(QString, command);
    PELVOR_SCRATCH_DATABASE(open);
    // other is the database the drop row removes; created only gets a name (NameOnly), because the
    // create row makes it through the window.
    PelvorTest::ScratchDatabase other(QStringLiteral("other"));
    PelvorTest::ScratchDatabase created(QStringLiteral("created"), PelvorTest::ScratchDatabase::NameOnly);
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    QVERIFY(open.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(open.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    QVERIFY(f.openPage(0, open.name()));
    QTreeWidgetItem* item = f.database(0, open.name());
    QVERIFY(item->isExpanded());
    QCOMPARE(PelvorTest::childTexts(item), QStringList{"t"});
    // The item's WorkTabs identity is kept so it can be compared once the connection is relisted.
    const quint64 identity = WorkTabs::identity(item);
    // Only a new listing shows this one.
    PelvorTest::ScratchDatabase late(QStringLiteral("late"));
    QVERIFY2(late.isValid(), qPrintable(late.error()));

    if (command == QLatin1String("create")) {
        // The create row runs NewDatabaseHelper directly with connection 0's sessions, bridge and
        // item, and a CREATE DATABASE statement with the name quoted.
        NewDatabaseHelper::createDatabase(f.window.connectionSessions(), f.bridges[0], f.connections[0], created.name(),
                                          QStringLiteral("CREATE DATABASE ") + quotedName(created.name()));
        QTRY_VERIFY(f.database(0, created.name()));
    } else if (command == QLatin1String("drop")) {
        queueDropConfirmation(responder, other.name());
        runTreeMenu(f.window, f.database(0, other.name()), QStringLiteral("Drop Database..."));
        QTRY_VERIFY(!databaseExists(open.admin(), other.name()));
    } else {
        runTreeMenu(f.window, f.connections[0], QStringLiteral("Refresh"));
    }
    // late appearing shows that a new listing came in, whichever command ran.
    QTRY_VERIFY(f.database(0, late.name()));
    // other is gone only in the drop row.
    QCOMPARE(bool(f.database(0, other.name())), command != QLatin1String("drop"));

    // The item is fetched again rather than reusing the earlier pointer.
    item = f.database(0, open.name());
    QVERIFY(item);
    QCOMPARE(WorkTabs::identity(item), identity);
    QVERIFY(item->isExpanded());
    QCOMPARE(PelvorTest::childTexts(item), QStringList{"t"});
    // The page's tab still answers a click on its item.
    auto* tabs = f.window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    // Double-clicking t opens its data tab and makes it current, so the click on the database item
    // must bring the page's tab back.
    f.window.handleItemDoubleClicked(f.table(0, open.name(), QStringLiteral("t")), 0);
    QVERIFY(qobject_cast<DataTableViewer*>(tabs->currentWidget()));
    emit PelvorTest::treeOf(f.window)->itemClicked(item, 0);
    QCOMPARE(tabs->currentWidget(), pageOf(f.window, f.connections[0], open.name()));
    QVERIFY(responder.last().title != QStringLiteral("Error"));
}

void TestDatabaseCommands::failedListingsKeepWhatIsShown_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("told"); // the status message's start; %1 the database
    QTest::newRow("connection's refresh") << "connection" << "Could not list the databases: ";
    QTest::newRow("database's refresh") << "database" << "Could not list the tables of %1: ";
    QTest::newRow("table's refresh") << "table" << "Could not list the tables of %1: ";
    QTest::newRow("page's refresh") << "page" << "Could not refresh the tables of %1: ";
}

// With the server down, a refresh says it could not list the names, and
// the tree and the page keep what they showed: a failure is no empty server.
void TestDatabaseCommands::failedListingsKeepWhatIsShown()
{
    QFETCH(QString, command);
    QFETCH(QString, told);
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    for (const char* table : {"t", "u"})
        QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), table))));
    // told gets the database name now, so that "Could not list the tables of %1: " names the
    // scratch database.
    told = told.arg(scratch.name());

    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    PelvorTest::ModalResponder responder;
    // A bare MainWindow with a single connection through the proxy is used, so the server can be
    // taken away after the first listing.
    MainWindow window;
    window.show();
    ConnectionInfo info = proxy.profile();
    info.displayName = QStringLiteral("through the proxy");
    QTreeWidgetItem* connection = window.addConnectionItem(info);
    QVERIFY(PelvorTest::connectAndList(window, connection));
    QTreeWidgetItem* database = nullptr;
    // The scratch database is found among the listed databases by its text.
    for (int i = 0; i < connection->childCount(); ++i) {
        if (connection->child(i)->text(0) == scratch.name())
            database = connection->child(i);
    }
    QVERIFY(database);
    {
        PelvorTest::StatusRecorder status(window);
        // The double-click opens the database's page and lists its tables; the status message
        // marks the end of that listing.
        window.handleItemDoubleClicked(database, 0);
        QVERIFY(status.waitFor(QStringLiteral("Tables refreshed.")));
    }
    DatabasePage* page = pageOf(window, connection, scratch.name());
    QVERIFY(page);
    const QStringList databases = PelvorTest::childTexts(connection);
    QVERIFY(databases.contains(scratch.name()));
    QTRY_COMPARE(PelvorTest::childTexts(database), (QStringList{"t", "u"}));
    QCOMPARE(listedTables(page), (QStringList{"t", "u"}));

    // The server goes down.
    proxy.setRefusing(true);
    proxy.cutAll();
    PelvorTest::StatusRecorder status(window);
    if (command == QLatin1String("connection"))
        runTreeMenu(window, connection, QStringLiteral("Refresh"));
    else if (command == QLatin1String("database"))
        runTreeMenu(window, database, QStringLiteral("Refresh"));
    else if (command == QLatin1String("table"))
        runTreeMenu(window, database->child(0), QStringLiteral("Refresh"));
    else
        page->findChild<QToolButton*>(QStringLiteral("refreshButton"))->click();
    // A matching message must go on past told, so the failure's reason follows it.
    const auto toldFailure = [&status, &told] {
        const QStringList messages = status.messages();
        for (const QString& message : messages) {
            if (message.startsWith(told) && message.size() > told.size())
                return true;
        }
        return false;
    };
    // Waits up to 20 seconds for the failure to be reported; on timeout, every status message is
    // printed.
    QTRY_VERIFY2_WITH_TIMEOUT(toldFailure(), qPrintable(status.messages().join(QLatin1Char('\n'))), 20000);
    settle();

    // After settle, the connection's databases, the tables under the database item and the page's
    // list all match what was shown before.
    QCOMPARE(PelvorTest::childTexts(connection), databases);
    QCOMPARE(PelvorTest::childTexts(database), (QStringList{"t", "u"}));
    QCOMPARE(listedTables(page), (QStringList{"t", "u"}));
    // The engine cell of u still reads InnoDB, so the page kept each row's details, not only the
    // names.
    QCOMPARE(listCell(page, QStringLiteral("u"), TableListEngineColumn), QStringLiteral("InnoDB"));
    // No success message may appear for a refresh that failed.
    for (const QString& message : status.messages()) {
        QVERIFY2(!message.startsWith(QLatin1String("Refreshed")) && message != QLatin1String("Tables refreshed."),
                 qPrintable(message));
    }
    QCOMPARE(responder.count(), 0);
}

void TestDatabaseCommands::scriptsReloadTheDataTabs_data()
{
    QTest::addColumn<QString>("via");
    QTest::newRow("SQL file from the tree") << "tree";
    QTest::newRow("SQL file from the page") << "page";
    QTest::newRow("restore") << "restore";
}

// A script run against the database (an SQL file, a backup restored)
// changes rows behind its open data tabs: each of them shows them anew.
void TestDatabaseCommands::scriptsReloadTheDataTabs()
{
    QFETCH(QString, via);
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    const QStringList tables{"t", "u"};
    for (const QString& table : tables) {
        QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, v VARCHAR(20))")
                               .arg(qualifiedName(scratch.name(), table))));
        QVERIFY(admin.exec(QStringLiteral("INSERT INTO %1 VALUES (1, 'before')").arg(qualifiedName(scratch.name(), table))));
    }
    // The script, as an SQL file or as the database's one backup (which
    // carries a dump's session lines).
    QTemporaryDir dir;
    const bool restore = via == QLatin1String("restore");
    // For restore, the script is written into the backup folder of connection one and this
    // database, under a file name for the current time; otherwise it goes into a temporary folder.
    const QString path = restore ? BackupStore::folder(QStringLiteral("one"), scratch.name()) + QLatin1Char('/')
                                       + BackupStore::fileName(scratch.name(), QDateTime::currentDateTime())
                                 : dir.filePath(QStringLiteral("change.sql"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QTextStream out(&file);
        // Only the backup gets the dump's session header and footer around the two UPDATEs.
        if (restore)
            writeDumpSessionHeader(out, QStringLiteral("utf8mb4"));
        out << "UPDATE t SET v = 'after';\nUPDATE u SET v = 'after';\n";
        if (restore)
            writeDumpSessionFooter(out);
        out.flush();
        // Any write error fails the test before the window opens.
        QVERIFY(file.error() == QFileDevice::NoError);
    }

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    DatabasePage* page = f.openPage(0, scratch.name());
    QVERIFY(page);
    // Each table's data tab is opened and must show "before" in column 1 before the script runs.
    for (const QString& table : tables) {
        f.window.handleItemDoubleClicked(f.table(0, scratch.name(), table), 0);
        QTRY_COMPARE(shownIds(dataTabOf(f.window, scratch.name(), table), 1), QStringList{"before"});
    }

    if (via == QLatin1String("restore")) {
        // The database item is made current, so the backup dialog opens for this database.
        PelvorTest::treeOf(f.window)->setCurrentItem(f.database(0, scratch.name()));
        // The action runs once the dialog is up: it selects the first listed backup, queues Yes
        // for the question, runs the restore, waits up to 60 seconds for two more boxes, then
        // closes the dialog.
        responder.queueDialogAction([&responder](QDialog* dialog) {
            dialog->findChild<QListWidget*>()->setCurrentRow(0);
            responder.queueButton(QMessageBox::Yes);
            const int before = responder.count();
            static_cast<BackupDialog*>(dialog)->handleRestore();
            // The question, then the box that tells how it went.
            responder.waitForCount(before + 2, 60000);
            dialog->close();
        });
        f.window.handleBackupClicked();
        // The first modal seen must be the backup dialog, and the last a Success box; otherwise
        // that box's text is printed.
        QCOMPARE(responder.seen().value(0).className, QStringLiteral("BackupDialog"));
        QVERIFY2(responder.last().title == QLatin1String("Success"), qPrintable(responder.last().text));
    } else {
        // The file dialog is answered with the script's path.
        responder.queueFilePath(path);
        if (via == QLatin1String("tree"))
            runTreeMenu(f.window, f.database(0, scratch.name()), QStringLiteral("Execute SQL File..."));
        else
            runPageMenu(page, QString(), QStringLiteral("Execute SQL File..."));
        auto* dialog = f.window.findChild<ExecuteSqlDialog*>();
        QVERIFY(dialog);
        // The run counts as done once the dialog's log shows the success line, within 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(
            PelvorTest::logText(*dialog).contains(QStringLiteral("[SQL] Execution completed successfully.")), 20000);
    }
    // Column 1 of t's first row on the server must read "after" before the tabs are checked.
    QCOMPARE(rowsOf(admin, scratch.name(), QStringLiteral("t")).value(0).value(1), QByteArray("after"));
    for (const QString& table : tables)
        QTRY_COMPARE(shownIds(dataTabOf(f.window, scratch.name(), table), 1), QStringList{"after"});
}

void TestDatabaseCommands::dropDatabaseClosesOnlyItsTabs()
{
    PELVOR_SCRATCH_DATABASE(doomed);
    PelvorTest::ScratchDatabase kept(QStringLiteral("kept"));
    QVERIFY2(kept.isValid(), qPrintable(kept.error()));
    QVERIFY(doomed.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(doomed.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one"), QStringLiteral("other")});
    QVERIFY(f.ready());
    QTreeWidgetItem* table = f.table(0, doomed.name(), QStringLiteral("t"));
    QVERIFY(table);
    // Each QPointer turns null once its tab's widget is deleted, which is how the closed tabs are
    // checked.
    const QPointer<QWidget> page = f.addTab(QStringLiteral("db_info"), 0, doomed.name());
    const QPointer<QWidget> data = f.addTab(QStringLiteral("table_data"), 0, doomed.name(), QStringLiteral("t"), table);
    const QPointer<QWidget> keptPage = f.addTab(QStringLiteral("db_info"), 0, kept.name());
    // The page for the same database name on connection 1 must stay open, as must the page of
    // kept.
    const QPointer<QWidget> otherConnection = f.addTab(QStringLiteral("db_info"), 1, doomed.name());
    QCOMPARE(f.tabCount(), 4);

    // A wrong name drops nothing.
    queueDropConfirmation(responder, doomed.name().toUpper());
    runTreeMenu(f.window, f.database(0, doomed.name()), QStringLiteral("Drop Database..."));
    QCOMPARE(responder.last().title, QStringLiteral("Drop Database"));
    QVERIFY(databaseExists(doomed.admin(), doomed.name()));
    QCOMPARE(f.tabCount(), 4);

    PelvorTest::StatusRecorder status(f.window);
    queueDropConfirmation(responder, doomed.name());
    runTreeMenu(f.window, f.database(0, doomed.name()), QStringLiteral("Drop Database..."));
    QVERIFY(status.waitFor(QStringLiteral("Database dropped: ") + doomed.name()));
    QVERIFY(!databaseExists(doomed.admin(), doomed.name()));
    // The drop's message must be the first the status bar received.
    QCOMPARE(status.messages().value(0), QStringLiteral("Database dropped: ") + doomed.name());
    settle();
    QVERIFY(!page);
    QVERIFY(!data);
    QVERIFY(keptPage);
    QVERIFY(otherConnection);
    QCOMPARE(f.tabCount(), 2);
    // The connection is listed again, without the database.
    QTRY_VERIFY(!PelvorTest::childTexts(f.connections[0]).contains(QStringLiteral("Loading databases...")));
    QVERIFY(!f.database(0, doomed.name()));
    QVERIFY(f.database(0, kept.name()));
    // Connection 1 still lists the database name, since only connection 0's list was redone.
    QVERIFY(f.database(1, doomed.name()));
    // The relisting added no status message of its own.
    QCOMPARE(status.messages(), QStringList{QStringLiteral("Database dropped: ") + doomed.name()});
    // One box per attempt: the wrong confirmation, then the right one.
    QCOMPARE(responder.count(), 2);
}

void TestDatabaseCommands::closeDatabaseLeavesOtherConnections()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one"), QStringLiteral("other")});
    QVERIFY(f.ready());
    const QPointer<QWidget> page = f.addTab(QStringLiteral("db_info"), 0, scratch.name());
    const QPointer<QWidget> query = f.addTab(QStringLiteral("query_editor"), 0, scratch.name());
    const QPointer<QWidget> otherPage = f.addTab(QStringLiteral("db_info"), 1, scratch.name());

    // runTreeMenu both runs Close Database and returns the menu's texts, whose first entry must
    // have been that command.
    const QStringList entries = runTreeMenu(f.window, f.database(0, scratch.name()), QStringLiteral("Close Database"));
    QCOMPARE(entries.value(0), QStringLiteral("Close Database"));
    QCOMPARE(statusOf(f.window), QStringLiteral("Database %1 closed.").arg(scratch.name()));
    settle();
    // Both of connection 0's tabs for the database close, the query editor as well as the page.
    QVERIFY(!page);
    QVERIFY(!query);
    QVERIFY(otherPage);
    // Of the three tabs, only connection 1's page is left.
    QCOMPARE(f.tabCount(), 1);
    QCOMPARE(runTreeMenu(f.window, f.database(1, scratch.name())).value(0), QStringLiteral("Close Database"));
    // Connection 1 still offers Close Database, while connection 0 offers Open Database again.
    QCOMPARE(runTreeMenu(f.window, f.database(0, scratch.name())).value(0), QStringLiteral("Open Database"));
    QCOMPARE(responder.count(), 0);
}

PELVOR_TEST_MAIN(TestDatabaseCommands)
#include "tst_databasecommands.moc"
