/*
 * Drives the table commands of a connected main window against a live server, then checks both the
 * server and what the window shows. Each test builds its own scratch database through an admin
 * connection. Before triggering a menu entry through runTreeMenu or runPageMenu, it queues an
 * answer on a ModalResponder for every modal dialog the command will raise. It then compares the
 * tables and rows the admin connection reads with the page's list and the tree's children. A
 * StatusRecorder made before the command lets the test wait for the status message that marks the
 * command's end.
 */
#include "testmain.h"

#include "databasemenufixture.h"

// The table commands of the database page and the tree on the real server:
// each acts on its own table, reloads what shows it, opens its tools and
// says when a lost answer may have changed the table.
class TestTableCommands : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any test; init then runs before each test function and before each of its
    // data rows, so every row starts clean.
    void initTestCase() { initApplication(); }
    void init() { startClean(); }

    void pageMenus_data();
    void pageMenus();
    void pageCommandsActOnTheirTable_data();
    void pageCommandsActOnTheirTable();
    void truncateReloadsWhatShowsTheTable_data();
    void truncateReloadsWhatShowsTheTable();
    void renameNeverReachesAnotherDatabase();
    void treeTableCommands();
    void copyAndPasteThroughTheMenus();
    void toolsOpenForTheirTable_data();
    void toolsOpenForTheirTable();
    void executeSqlFileListsTheNewTables_data();
    void executeSqlFileListsTheNewTables();
    void dumpWritesTheChosenFile_data();
    void dumpWritesTheChosenFile();
    void designFromThePageStampsItsRow();
    void lostAnswerMayHaveChangedTheTable_data();
    void lostAnswerMayHaveChangedTheTable();
};

// Each row names the row right-clicked, with an empty name for empty list space, and the entries
// runPageMenu reports in order, "|" and "(disabled)" included. Paste Tables is expected disabled
// in both rows because this test copies nothing.
void TestTableCommands::pageMenus_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("row") << "t"
                         << QStringList{"Open",           "Design Table",  "New Table",   "|",
                                        "Drop Table",     "Truncate Table", "Duplicate Table", "|",
                                        "Import Wizard",  "Export Wizard", "Dump SQL File", "|",
                                        "Copy Tables",    "Paste Tables (disabled)", "|",
                                        "Rename Table",   "Refresh"};
    QTest::newRow("empty space") << ""
                                 << QStringList{"New Table",     "Paste Tables (disabled)", "|",
                                                "Import Wizard", "Export Wizard",           "|",
                                                "Execute SQL File...", "Refresh"};
}

// The menu is only read: runPageMenu without an entry to pick returns the entries, and a responder
// count of zero shows that opening the menu raised no dialog.
void TestTableCommands::pageMenus()
{
    QFETCH(QString, table);
    QFETCH(QStringList, entries);
    PELVOR_SCRATCH_DATABASE(scratch);
    // The table exists before the window connects, so the page lists it on its first load.
    QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    DatabasePage* page = f.openPage(0, scratch.name());
    QVERIFY(page);
    QCOMPARE(runPageMenu(page, table), entries);
    QCOMPARE(responder.count(), 0);
}

// Columns: row is the table the menu opens on ("" for empty space), pick is the entry path, typed
// is the text queued for a name prompt, tablesAfter is the server's table list expected
// afterwards, status is the status message that ends the command, and box is the last box as
// "title: text". For example, the rename row expects only "r`x" left and a Success box.
void TestTableCommands::pageCommandsActOnTheirTable_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("pick");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("tablesAfter");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("box");

    // The page's table has a name that, unquoted, would end its statement.
    const QString source = QStringLiteral("s`a'b\\c");
    QTest::newRow("new table") << "" << "New Table" << "n`e'w" << QStringList{"n`e'w", source}
                               << "Created table: n`e'w" << "";
    QTest::newRow("duplicate") << source << "Duplicate Table > Structure and Data" << "c`opy"
                               << QStringList{"c`opy", source} << "Table '" + source + "' duplicated to 'c`opy'" << "";
    QTest::newRow("rename") << source << "Rename Table" << "r`x" << QStringList{"r`x"} << ""
                            << "Success: Table renamed from '" + source + "' to 'r`x'";
    // Renaming to the same name expects no status and no box; the test then only checks that the
    // last dialog was not titled Error.
    QTest::newRow("rename to the same name") << source << "Rename Table" << source << QStringList{source} << ""
                                             << "";
    QTest::newRow("drop") << source << "Drop Table" << "" << QStringList{} << "Table dropped." << "";
    // Both wizards refuse without a selected table and leave the tables as they were set up.
    QTest::newRow("import without a table") << "" << "Import Wizard" << "" << QStringList{source} << ""
                                            << "Import Wizard: Please select a table first to import data.";
    QTest::newRow("export without a table") << "" << "Export Wizard" << "" << QStringList{source} << ""
                                            << "Export Wizard: Please select a table first to export data.";
}

void TestTableCommands::pageCommandsActOnTheirTable()
{
    QFETCH(QString, row);
    QFETCH(QString, pick);
    QFETCH(QString, typed);
    QFETCH(QStringList, tablesAfter);
    QFETCH(QString, status);
    QFETCH(QString, box);
    PELVOR_REQUIRE_SERVER();
    const QString source = QStringLiteral("s`a'b\\c");
    // setUp returns an empty string on success and an error text otherwise, which QVERIFY2 prints.
    HostileDatabases dbs(source);
    const QString failed = dbs.setUp();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    PelvorTest::ScratchDatabase& target = dbs.target;
    PelvorTest::AdminConnection& admin = dbs.admin();

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    DatabasePage* page = f.openPage(0, target.name());
    QVERIFY(page);
    // Only commands that prompt for a name get queued text. Drop instead gets a dialog action that
    // ticks the acknowledgement box and then clicks delete.
    if (!typed.isEmpty())
        responder.queueText(typed);
    if (pick == QLatin1String("Drop Table"))
        responder.queueDialogAction([](QDialog* dialog) {
            dialog->findChild<QCheckBox*>(QStringLiteral("dropAcknowledge"))->setChecked(true);
            dialog->findChild<QPushButton*>(QStringLiteral("dropDeleteButton"))->click();
        });
    PelvorTest::StatusRecorder recorder(f.window);
    // The count before the command, so the box wait below counts only dialogs this command raised:
    // one for a box alone, or two when a name prompt came first. The rename row, for instance,
    // waits for asked + 2.
    const int asked = responder.count();
    runPageMenu(page, row, pick);

    // A command that reaches the server tells its end in the status or a box.
    if (!status.isEmpty())
        QVERIFY(recorder.waitFor(status));
    if (!box.isEmpty())
        QVERIFY(responder.waitForCount(asked + (typed.isEmpty() ? 1 : 2)));
    // The admin connection reads the server directly, independent of anything the window caches.
    QCOMPARE(tablesOf(admin, target.name()), tablesAfter);
    // A duplicate must copy the data as well, so the copy's rows must equal the source's.
    if (pick.startsWith(QLatin1String("Duplicate")))
        QCOMPARE(rowsOf(admin, target.name(), typed), rowsOf(admin, target.name(), source));
    if (!status.isEmpty())
        QVERIFY(recorder.waitFor(status));
    // Built in the same "title: text" form as the box column, so the two compare directly.
    const QString lastBox = responder.last().title + QStringLiteral(": ") + responder.last().text;
    if (!box.isEmpty())
        QCOMPARE(lastBox, box);
    else
        QVERIFY2(responder.last().title != QLatin1String("Error"), qPrintable(lastBox));
    // The page and the tree list what the server holds.
    QTRY_COMPARE(listedTables(page), tablesAfter);
    // The tree's children under the database must match the server as well as the page's list.
    QTRY_COMPARE(PelvorTest::childTexts(f.database(0, target.name())), tablesAfter);
    // The other database is as it was.
    QVERIFY(dbs.bystanderUntouched());
}

// addTreeAndPageRows supplies the menu column, giving this test one row that goes through the tree
// and one that goes through the page.
void TestTableCommands::truncateReloadsWhatShowsTheTable_data()
{
    addTreeAndPageRows();
}

void TestTableCommands::truncateReloadsWhatShowsTheTable()
{
    QFETCH(QString, menu);
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY)").arg(qualifiedName(scratch.name(), "t"))));
    QVERIFY(admin.exec(QStringLiteral("INSERT INTO %1 VALUES (1), (2), (3)").arg(qualifiedName(scratch.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    DatabasePage* page = f.openPage(0, scratch.name());
    QVERIFY(page);
    // Double-clicking the tree's table item opens a data tab; the viewer it finds is the one whose
    // reload is checked after the truncate.
    f.window.handleItemDoubleClicked(f.table(0, scratch.name(), QStringLiteral("t")), 0);
    DataTableViewer* viewer = dataTabOf(f.window, scratch.name(), QStringLiteral("t"));
    QVERIFY(viewer);
    QTRY_COMPARE(shownIds(viewer), (QStringList{"1", "2", "3"}));
    // The row-count cell reads 3 before the truncate, so the later 0 proves a reload rather than a
    // stale value.
    page->refreshTable(QStringLiteral("t"));
    QTRY_COMPARE(listCell(page, QStringLiteral("t"), TableListRowsColumn), QStringLiteral("3"));

    // A refresh that finds another table replaces the tree's table items,
    // the one the data tab was opened from among them.
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "u"))));
    {
        PelvorTest::StatusRecorder refreshed(f.window);
        page->refresh();
        QVERIFY(refreshed.waitFor(QStringLiteral("Tables refreshed.")));
    }
    QCOMPARE(PelvorTest::childTexts(f.database(0, scratch.name())), (QStringList{"t", "u"}));

    PelvorTest::StatusRecorder status(f.window);
    // Yes answers the truncate confirmation; a count of exactly one afterwards shows that no other
    // dialog appeared.
    responder.queueButton(QMessageBox::Yes);
    if (menu == QLatin1String("tree"))
        runTreeMenu(f.window, f.table(0, scratch.name(), QStringLiteral("t")), QStringLiteral("Truncate Table"));
    else
        runPageMenu(page, QStringLiteral("t"), QStringLiteral("Truncate Table"));
    QVERIFY(status.waitFor(QStringLiteral("Table truncated.")));
    QCOMPARE(responder.count(), 1);
    QCOMPARE(rowsOf(admin, scratch.name(), QStringLiteral("t")).size(), 0);
    // An empty table shows one new row to type into, its cells NULL.
    QTRY_COMPARE(shownIds(viewer), QStringList{QStringLiteral("(null)")});
    // The viewer came from a tree item the refresh replaced, yet it still reloads after the
    // truncate.
    QTRY_COMPARE(listCell(page, QStringLiteral("t"), TableListRowsColumn), QStringLiteral("0"));
}

// Rename must address the table in its own database, even when the connection has another database
// selected.
void TestTableCommands::renameNeverReachesAnotherDatabase()
{
    PELVOR_SCRATCH_DATABASE(first);
    PelvorTest::ScratchDatabase second(QStringLiteral("second"));
    QVERIFY2(second.isValid(), qPrintable(second.error()));
    PelvorTest::AdminConnection& admin = first.admin();
    for (const QString& db : {first.name(), second.name()})
        QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(db, "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    QTreeWidgetItem* item = f.table(0, first.name(), QStringLiteral("t"));
    QVERIFY(item);
    // The connection has the second database selected, and another
    // connection drops the first one's table.
    QVERIFY(f.bridges[0]->executeUpdate(QStringLiteral("USE ") + quotedName(second.name())).result());
    // With first.t gone, a rename aimed correctly must fail; one sent to the current database
    // would hit second.t instead.
    QVERIFY(admin.exec(QStringLiteral("DROP TABLE %1").arg(qualifiedName(first.name(), "t"))));

    // The unchanged name sends nothing (a rename now would fail in a box).
    responder.queueText(QStringLiteral("t"));
    runTreeMenu(f.window, item, QStringLiteral("Rename Table"));
    // Only the name prompt counted: typing the unchanged name sends nothing and raises no box.
    QCOMPARE(responder.count(), 1);

    responder.queueText(QStringLiteral("t2"));
    runTreeMenu(f.window, item, QStringLiteral("Rename Table"));
    // Three dialogs: the first prompt, the second prompt and the error box from the failed rename.
    QVERIFY(responder.waitForCount(3));
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QVERIFY2(responder.last().text.startsWith(QStringLiteral("Failed to rename table: ")), qPrintable(responder.last().text));
    // The second database's t is still there, so nothing reached it.
    QCOMPARE(tablesOf(admin, second.name()), QStringList{"t"});
    // A failed rename leaves the tree item's text as it was.
    QCOMPARE(item->text(0), QStringLiteral("t"));
}

void TestTableCommands::treeTableCommands()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    PelvorTest::AdminConnection& admin = scratch.admin();
    // Backquote and quote in the name make the rename statement depend on correct quoting.
    const QString name = QStringLiteral("o`l'd");
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), name))));
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "gone"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());

    // Rename: the item takes the new name, the server too; the database
    // stays open in the tree.
    QTreeWidgetItem* item = f.table(0, scratch.name(), name);
    QVERIFY(item);
    QVERIFY(f.database(0, scratch.name())->isExpanded());
    responder.queueText(QStringLiteral("n`e'w"));
    runTreeMenu(f.window, item, QStringLiteral("Rename Table"));
    // Two dialogs: the name prompt and the Success box.
    QVERIFY(responder.waitForCount(2));
    QCOMPARE(tablesOf(admin, scratch.name()), (QStringList{"gone", "n`e'w"}));
    QCOMPARE(responder.last().title, QStringLiteral("Success"));
    QCOMPARE(responder.last().text, QStringLiteral("Table renamed from 'o`l'd' to 'n`e'w'"));
    QTRY_VERIFY(f.table(0, scratch.name(), QStringLiteral("n`e'w")));
    // Rename must not collapse the database item, which was expanded before.
    QVERIFY(f.database(0, scratch.name())->isExpanded());

    // Drop: the item goes, the server's table too.
    PelvorTest::StatusRecorder status(f.window);
    responder.queueDialogAction([](QDialog* dialog) {
        dialog->findChild<QCheckBox*>(QStringLiteral("dropAcknowledge"))->setChecked(true);
        dialog->findChild<QPushButton*>(QStringLiteral("dropDeleteButton"))->click();
    });
    // The drop goes through the same acknowledge-then-delete dialog as on the page.
    runTreeMenu(f.window, f.table(0, scratch.name(), QStringLiteral("gone")), QStringLiteral("Drop Table"));
    QVERIFY(status.waitFor(QStringLiteral("Table dropped.")));
    QCOMPARE(tablesOf(admin, scratch.name()), QStringList{"n`e'w"});
    // The tree drops the item once the server's table is gone, keeping the renamed table.
    QTRY_COMPARE(PelvorTest::childTexts(f.database(0, scratch.name())), QStringList{"n`e'w"});
    QVERIFY(f.database(0, scratch.name())->isExpanded());
}

void TestTableCommands::copyAndPasteThroughTheMenus()
{
    PELVOR_SCRATCH_DATABASE(from);
    PelvorTest::ScratchDatabase to(QStringLiteral("to"));
    PelvorTest::ScratchDatabase toPage(QStringLiteral("page"));
    QVERIFY2(to.isValid() && toPage.isValid(), qPrintable(to.error() + toPage.error()));
    PelvorTest::AdminConnection& admin = from.admin();
    // A binary column holding X'00FF' and a NULL row make the row comparison after pasting check
    // both bytes and NULLs.
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, b VARBINARY(4))")
                           .arg(qualifiedName(from.name(), "t"))));
    QVERIFY(admin.exec(QStringLiteral("INSERT INTO %1 VALUES (1, X'00FF'), (2, NULL)").arg(qualifiedName(from.name(), "t"))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    runTreeMenu(f.window, f.table(0, from.name(), QStringLiteral("t")), QStringLiteral("Copy Table"));
    // QTRY polls until the copy has filled the window's clipboard, before any paste is tried.
    QTRY_VERIFY(f.window.clipboardHasTables());

    // Into a database from its tree menu, under the name offered.
    responder.queueText(QStringLiteral("t"));
    PelvorTest::StatusRecorder status(f.window);
    // runTreeMenu returns the entries it saw, so contains confirms the database menu offered Paste
    // Tables.
    QVERIFY(runTreeMenu(f.window, f.database(0, to.name()), QStringLiteral("Paste Tables")).contains("Paste Tables"));
    // A paste from the tree reports "Pasted 1 table."; the paste from the page below reports a
    // different message.
    QVERIFY(status.waitFor(QStringLiteral("Pasted 1 table.")));
    QCOMPARE(rowsOf(admin, to.name(), QStringLiteral("t")), rowsOf(admin, from.name(), QStringLiteral("t")));
    QTRY_COMPARE(PelvorTest::childTexts(f.database(0, to.name())), QStringList{"t"});

    // Into a page's database from its list.
    DatabasePage* page = f.openPage(0, toPage.name());
    QVERIFY(page);
    responder.queueText(QStringLiteral("t"));
    QVERIFY(runPageMenu(page, QString(), QStringLiteral("Paste Tables")).contains("Paste Tables"));
    QVERIFY(status.waitFor(QStringLiteral("Tables pasted into database.")));
    QCOMPARE(rowsOf(admin, toPage.name(), QStringLiteral("t")), rowsOf(admin, from.name(), QStringLiteral("t")));
    QTRY_COMPARE(listedTables(page), QStringList{"t"});
    // A paste problem could surface under either title, so both are ruled out.
    QVERIFY2(responder.last().title != QLatin1String("Error") && responder.last().title != QLatin1String("Paste Error"),
             qPrintable(responder.last().text));
}

// menu chooses how the tool is reached: tree menu, page menu, a page button, a data-tab button, or
// a button with nothing selected. entry is the menu text or the button's object name. dialogClass
// is the class of the one dialog expected.
void TestTableCommands::toolsOpenForTheirTable_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("dialogClass");
    QTest::newRow("tree export") << "tree" << "Export Wizard" << "ExportDialog";
    QTest::newRow("tree import") << "tree" << "Import Wizard" << "ImportWizard";
    QTest::newRow("page export") << "page" << "Export Wizard" << "ExportDialog";
    QTest::newRow("page import") << "page" << "Import Wizard" << "ImportWizard";
    QTest::newRow("page's export button") << "button" << "exportButton" << "ExportDialog";
    QTest::newRow("page's import button") << "button" << "importButton" << "ImportWizard";
    QTest::newRow("data tab's export button") << "data tab" << "Export Wizard" << "ExportDialog";
    QTest::newRow("data tab's import button") << "data tab" << "Import Wizard" << "ImportWizard";
    QTest::newRow("import button without a selection") << "no selection" << "importButton" << "QMessageBox";
}

void TestTableCommands::toolsOpenForTheirTable()
{
    QFETCH(QString, menu);
    QFETCH(QString, entry);
    QFETCH(QString, dialogClass);
    PELVOR_SCRATCH_DATABASE(scratch);
    const QString table = QStringLiteral("t`x");
    QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT, name TEXT)").arg(qualifiedName(scratch.name(), table))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    DatabasePage* page = f.openPage(0, scratch.name());
    QVERIFY(page);
    QString shown;
    // The callback gathers what the dialog displays into shown and rejects it, so nothing is
    // imported or exported.
    responder.queueDialog([&shown](QDialog* dialog) {
        // What the wizard shows: its title, labels and fields.
        QStringList texts{dialog->windowTitle()};
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            texts.append(label->text());
        for (const QLineEdit* field : dialog->findChildren<QLineEdit*>())
            texts.append(field->text());
        shown = texts.join(QLatin1Char('\n'));
        return int(QDialog::Rejected);
    });
    if (menu == QLatin1String("tree")) {
        runTreeMenu(f.window, f.table(0, scratch.name(), table), entry);
    } else if (menu == QLatin1String("page")) {
        runPageMenu(page, table, entry);
    } else if (menu == QLatin1String("data tab")) {
        f.window.handleItemDoubleClicked(f.table(0, scratch.name(), table), 0);
        auto* tab = f.window.findChild<DataTableViewer*>();
        QVERIFY(tab);
        QToolButton* button = nullptr;
        // Picks the data tab's tool button whose text equals the entry; with several matches the
        // last one wins.
        for (QToolButton* candidate : tab->findChildren<QToolButton*>()) {
            if (candidate->text() == entry)
                button = candidate;
        }
        QVERIFY(button);
        button->click();
    } else {
        // Waits for the list to load, so selectRow(0) selects the only table, t`x.
        QTRY_COMPARE(listedTables(page), QStringList{table});
        if (menu == QLatin1String("button"))
            page->tableList()->selectRow(0);
        else
            page->tableList()->clearSelection();
        // Button rows find the button by object name, so a renamed button makes this pointer null.
        page->findChild<QToolButton*>(entry)->click();
    }
    // Exactly one dialog, and it is the expected tool or box.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().className, dialogClass);
    if (dialogClass == QLatin1String("QMessageBox")) {
        QCOMPARE(responder.last().title, QStringLiteral("Import Wizard"));
        QCOMPARE(responder.last().text, QStringLiteral("Please select a table to import into."));
        return;
    }
    // The table's name must appear in the tool's title, labels or fields, which shows the tool
    // opened for that table.
    QVERIFY2(shown.contains(table), qPrintable(shown));
}

void TestTableCommands::executeSqlFileListsTheNewTables_data()
{
    addTreeAndPageRows();
}

void TestTableCommands::executeSqlFileListsTheNewTables()
{
    QFETCH(QString, menu);
    PELVOR_SCRATCH_DATABASE(scratch);
    QTemporaryDir dir;
    // writeScript returns the script's path, or an empty string if it could not be written, which
    // the next line rejects.
    const QString script = writeScript(dir, QStringLiteral("made.sql"),
                                       "CREATE TABLE made_by_script (id INT);\nINSERT INTO made_by_script VALUES (7);\n");
    QVERIFY(!script.isEmpty());

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    DatabasePage* page = f.openPage(0, scratch.name());
    QVERIFY(page);
    PelvorTest::StatusRecorder status(f.window);
    // The queued path answers the file dialog, whose caption is read back from responder.last().
    responder.queueFilePath(script);
    if (menu == QLatin1String("tree"))
        runTreeMenu(f.window, f.database(0, scratch.name()), QStringLiteral("Execute SQL File..."));
    else
        runPageMenu(page, QString(), QStringLiteral("Execute SQL File..."));
    QCOMPARE(responder.last().title, QStringLiteral("Execute SQL File"));
    // Only the tree path is checked for a status message; both paths are checked for the new table
    // in the page and in the tree.
    if (menu == QLatin1String("tree"))
        QVERIFY(status.waitFor(QStringLiteral("SQL file executed; table list refreshed.")));
    QTRY_COMPARE(listedTables(page), QStringList{"made_by_script"});
    QTRY_COMPARE(PelvorTest::childTexts(f.database(0, scratch.name())), QStringList{"made_by_script"});
    QCOMPARE(rowsOf(scratch.admin(), scratch.name(), QStringLiteral("made_by_script")).size(), 1);
    auto* dialog = f.window.findChild<ExecuteSqlDialog*>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // The QPointer goes null only once the dialog object is destroyed, so the wait shows that
    // closing it also frees it.
    const QPointer<ExecuteSqlDialog> closing = dialog;
    dialog->close();
    QTRY_VERIFY(!closing);
}

void TestTableCommands::dumpWritesTheChosenFile_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<bool>("pickFile");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("proposed");
    // proposed is the file name the save dialog should offer, its %1 taken from the database name;
    // a database "x" gives "x_full_dump.sql".
    QTest::newRow("database from the tree") << "tree" << true << "Dump Database" << "%1_full_dump.sql";
    QTest::newRow("table from the tree") << "tree table" << true << "Dump SQL File" << "t.sql";
    QTest::newRow("table from the tree, cancelled") << "tree table" << false << "Dump SQL File" << "t.sql";
    QTest::newRow("table from the page") << "page" << true << "Dump Table" << "t.sql";
    QTest::newRow("cancelled") << "page" << false << "Dump Table" << "t.sql";
}

void TestTableCommands::dumpWritesTheChosenFile()
{
    QFETCH(QString, menu);
    QFETCH(bool, pickFile);
    QFETCH(QString, caption);
    QFETCH(QString, proposed);
    PELVOR_SCRATCH_DATABASE(scratch);
    QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), "t"))));
    QVERIFY(scratch.admin().exec(QStringLiteral("INSERT INTO %1 VALUES (42)").arg(qualifiedName(scratch.name(), "t"))));
    QTemporaryDir before;
    QTemporaryDir chosen;
    // The remembered dump folder is set beforehand, so the save dialog should propose a path
    // inside it.
    AppSettings::windowScope().setValue(AppSettings::lastDumpFolderKey, before.path());

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    DatabasePage* page = f.openPage(0, scratch.name());
    QVERIFY(page);
    PelvorTest::StatusRecorder status(f.window);
    const QString path = chosen.filePath(QStringLiteral("dump.sql"));
    // Nothing queued: the file dialog is cancelled.
    if (pickFile)
        responder.queueFilePath(path);
    if (menu == QLatin1String("tree"))
        runTreeMenu(f.window, f.database(0, scratch.name()), QStringLiteral("Dump SQL File..."));
    else if (menu == QLatin1String("tree table"))
        runTreeMenu(f.window, f.table(0, scratch.name(), QStringLiteral("t")), QStringLiteral("Dump SQL File"));
    else
        runPageMenu(page, QStringLiteral("t"), QStringLiteral("Dump SQL File"));
    QCOMPARE(responder.last().title, caption);
    // The proposed path is the remembered folder joined with the expected file name.
    QCOMPARE(responder.last().value, before.path() + QLatin1Char('/') + proposed.arg(scratch.name()));

    if (!pickFile) {
        // Cancelling keeps the remembered folder unchanged and opens no dump dialog; the save
        // dialog was the only dialog.
        QCOMPARE(AppSettings::windowScope().value(AppSettings::lastDumpFolderKey).toString(), before.path());
        QVERIFY(!f.window.findChild<DumpSqlDialog*>());
        QCOMPARE(responder.count(), 1);
        return;
    }
    // Picking a file moves the remembered folder to the folder of that file.
    QCOMPARE(AppSettings::windowScope().value(AppSettings::lastDumpFolderKey).toString(), chosen.path());
    QPointer<DumpSqlDialog> dialog = f.window.findChild<DumpSqlDialog*>();
    // A table dump from the tree goes through the data tab and reports in the status bar without a
    // DumpSqlDialog; the other paths show their progress in that dialog.
    if (menu == QLatin1String("tree table")) {
        // The data tab's dump: its progress, then its message.
        QVERIFY(status.waitFor(QStringLiteral("Table dumped successfully: 1 rows to dump.sql")));
        QVERIFY(!dialog);
    } else {
        if (menu == QLatin1String("tree"))
            QVERIFY(status.hasShown(QStringLiteral("Started background dump for database: ") + scratch.name()));
        QVERIFY(dialog);
        // Waits up to 20 seconds for the dump's log to report completion.
        QTRY_VERIFY_WITH_TIMEOUT(PelvorTest::logText(*dialog).contains(QStringLiteral("[DMP] Finished successfully.")),
                                 20000);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // On failure, the first 400 bytes of the file are printed.
    QVERIFY2(text.contains("CREATE TABLE `t`") && text.contains("42"), text.left(400).constData());
    if (dialog)
        dialog->close();
}

void TestTableCommands::designFromThePageStampsItsRow()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    for (const char* table : {"a", "b"})
        QVERIFY(scratch.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT)").arg(qualifiedName(scratch.name(), table))));

    PelvorTest::ModalResponder responder;
    ConnectedWindow f({QStringLiteral("one")});
    QVERIFY(f.ready());
    QPointer<DatabasePage> page = f.openPage(0, scratch.name());
    QVERIFY(page);
    // The other table's stamp, kept so the test can show that saving b leaves a untouched.
    const QString untouched = listCell(page, QStringLiteral("a"), TableListModifiedColumn);
    runPageMenu(page, QStringLiteral("b"), QStringLiteral("Design Table"));
    auto* tabs = f.window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    // Design Table opens the designer as the current tab, carrying the table name in its property.
    const QPointer<TableDesigner> designer = qobject_cast<TableDesigner*>(tabs->currentWidget());
    QVERIFY(designer);
    QCOMPARE(designer->property(WorkTabs::tableProperty).toString(), QStringLiteral("b"));

    // The rows moved since the menu was opened: the table's own row is
    // stamped, found by its name.
    page->tableList()->sortItems(TableListNameColumn, Qt::DescendingOrder);
    PelvorTest::StatusRecorder status(f.window);
    // One second back, because the cell keeps only whole seconds and the written stamp may read
    // earlier than the current time.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    emit designer->schemaUpdated(QStringLiteral("b"));
    QVERIFY(status.hasShown(QStringLiteral("Table schema updated: b")));
    const QDateTime stamped =
        QDateTime::fromString(listCell(page, QStringLiteral("b"), TableListModifiedColumn), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QVERIFY2(stamped.isValid() && stamped >= before && stamped <= QDateTime::currentDateTime(),
             qPrintable(listCell(page, QStringLiteral("b"), TableListModifiedColumn)));
    QCOMPARE(listCell(page, QStringLiteral("a"), TableListModifiedColumn), untouched);

    // A save after the page closed touches nothing of it.
    tabs->removeTab(tabs->indexOf(page));
    delete page;
    emit designer->schemaUpdated(QStringLiteral("b"));
    // The status still reads the save message, and the deleted page is never touched.
    QCOMPARE(PelvorTest::statusOf(f.window), QStringLiteral("Table schema updated: b"));
}

void TestTableCommands::lostAnswerMayHaveChangedTheTable_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("marker");       // the statement whose answer is lost
    QTest::addColumn<QString>("change");          // what the box says may have been made
    QTest::addColumn<QStringList>("tables");      // the server's tables afterwards, and the tree's
    // A null rows value skips the row count, as when t no longer exists; truncate expects "0", and
    // new table leaves t's two rows.
    QTest::addColumn<QByteArray>("rows");         // the rows of t afterwards (when it is there)

    QTest::newRow("truncate") << "Truncate Table" << QByteArray("TRUNCATE TABLE") << "The truncation of table 't'"
                              << QStringList{"t"} << QByteArray("0");
    QTest::newRow("drop") << "Drop Table" << QByteArray("DROP TABLE") << "The drop of table 't'" << QStringList()
                          << QByteArray();
    QTest::newRow("rename") << "Rename Table" << QByteArray("RENAME TABLE") << "The rename of table 't' to 'r'"
                            << QStringList{"r"} << QByteArray();
    QTest::newRow("new table") << "New Table" << QByteArray("CREATE TABLE") << "The creation of table 'n'"
                               << QStringList{"n", "t"} << QByteArray("2");
}

// The server made the change, and its answer was lost on the way: the box
// says the change may have been made (not that it failed), and the tree is
// read again, so it shows what the server holds.
void TestTableCommands::lostAnswerMayHaveChangedTheTable()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, marker);
    QFETCH(QString, change);
    QFETCH(QStringList, tables);
    QFETCH(QByteArray, rows);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT); INSERT INTO %1 VALUES (1), (2)")
                                .arg(qualifiedName(db.name(), "t"))));
    // The proxy carries the window's connection to the server and can cut it after a chosen
    // statement.
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    // The profile points the window at the proxy rather than straight at the server.
    ConnectionInfo profile = proxy.profile();
    profile.displayName = QStringLiteral("cut");
    QTreeWidgetItem* connection = window.addConnectionItem(profile);
    QVERIFY(PelvorTest::connectAndList(window, connection));
    QTreeWidgetItem* database = nullptr;
    // Finds the scratch database's item among the connection's children by its name.
    for (int i = 0; i < connection->childCount(); ++i) {
        if (connection->child(i)->text(0) == db.name())
            database = connection->child(i);
    }
    QVERIFY(database);
    PelvorTest::StatusRecorder status(window);
    // Double-clicking loads the database's tables into the tree before any command runs.
    window.handleItemDoubleClicked(database, 0);
    QVERIFY(status.waitFor(QStringLiteral("Tables loaded.")));
    QCOMPARE(PelvorTest::childTexts(database), QStringList{"t"});

    if (entry == QLatin1String("Truncate Table"))
        responder.queueButton(QMessageBox::Yes);
    else if (entry == QLatin1String("Rename Table"))
        responder.queueText(QStringLiteral("r"));
    else if (entry == QLatin1String("New Table"))
        responder.queueText(QStringLiteral("n"));
    else
        responder.queueDialogAction([](QDialog* dialog) {
            dialog->findChild<QCheckBox*>(QStringLiteral("dropAcknowledge"))->setChecked(true);
            dialog->findChild<QPushButton*>(QStringLiteral("dropDeleteButton"))->click();
        });
    // Arms the proxy to cut once the server has answered the statement that holds marker, so the
    // change is made but the window never sees the answer.
    proxy.cutAfterServerAnswers(marker);
    runTreeMenu(window, database->child(0), entry);
    // Two dialogs: the queued prompt or confirmation, then the outcome box.
    QVERIFY(responder.waitForCount(2));
    // The cut did happen, so the outcome box comes from the lost answer and not from an error of
    // another kind.
    QVERIFY(proxy.triggered());
    QCOMPARE(responder.last().title, QStringLiteral("Statement Outcome Unknown"));
    QVERIFY2(responder.last().text.startsWith(change + QStringLiteral(" may have been made: ")),
             qPrintable(responder.last().text));

    // The server made the change in every row, as the expected tables show.
    QCOMPARE(tablesOf(db.admin(), db.name()), tables);
    if (!rows.isNull())
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(qualifiedName(db.name(), "t"))), rows);
    // The tree was read again: it shows the server's tables.
    QTRY_COMPARE(PelvorTest::childTexts(database), tables);
}

// The class is defined in a .cpp file, so the .moc include that follows supplies its generated
// meta-object code.
PELVOR_TEST_MAIN(TestTableCommands)
#include "tst_tablecommands.moc"
