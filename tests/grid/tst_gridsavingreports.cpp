/*
 * Tests, against a live server, what the grid tells the user around a write: the "Unsaved Changes"
 * question before a reload or close, warnings when the server clips a value, error boxes that read
 * rows back on tables without transactions, the notice when the user lacks LOCK TABLES, and the
 * table name that leads a box shown over another tab. The tests build a scratch database with a
 * table t, open a LiveGrid on it, and let a ModalResponder answer and record the boxes. They then
 * compare the box text and the admin connection's view of t with the data rows. Several tests save
 * a second time after the cause of a failure is removed and count the write statements the server
 * received, using the helpers in the anonymous namespace.
 */
#include "testmain.h"

#include "gridsavingfixture.h"

// What the grid says around a save on the real server: the question before
// unsaved edits are left, clipped values, and boxes that tell what the
// server holds after a failure, a stop or a table without transactions.
class TestGridSavingReports : public QObject
{
    Q_OBJECT

private slots:
    void unsavedEditsAskFirst_data();
    void unsavedEditsAskFirst();
    void undoAfterASaveChangesNothing_data();
    void undoAfterASaveChangesNothing();
    void clippedValuesAreReported_data();
    void clippedValuesAreReported();
    void tablesWithoutTransactions_data();
    void tablesWithoutTransactions();
    void failedSaveTellsWhatTheServerHolds_data();
    void failedSaveTellsWhatTheServerHolds();
    void keptRowsAreNeverSentAgain_data();
    void keptRowsAreNeverSentAgain();
    void resultBoxOverAnotherTabNamesItsTable_data();
    void resultBoxOverAnotherTabNamesItsTable();
    void tablesNotHeldAreTold_data();
    void tablesNotHeldAreTold();
};

namespace {

// The statements that changed rows (UPDATE, INSERT, DELETE) that reached the
// server on the grid's program session so far, as the server counts them.
qlonglong writesSent(DatabaseBridge* bridge)
{
    // SESSION_STATUS holds counters for the querying session only, so this must run on the grid's
    // own program session; the SELECT itself adds to none of the three counters, so callers can
    // take a before/after difference.
    const QueryResult counts = bridge->programSession()->executeNativeQuerySync(
        QStringLiteral("SELECT SUM(VARIABLE_VALUE) FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME IN "
                       "('COM_UPDATE', 'COM_INSERT', 'COM_DELETE')"));
    // A failed query yields -1; otherwise value() on the first row and column gives the sum, read
    // as a long long.
    return counts.error.isEmpty() ? counts.rows.value(0).value(0).toLongLong() : -1;
}

// Each "Row n (id = k): saved." or "...: not saved." line of a box against
// the server: a saved row holds `typed`, a row not saved its loaded value.
// Empty when they agree, else the first line that does not.
QString lineAgainstServer(AdminConnection& admin, const QString& box, const QMap<int, QByteArray>& loaded,
                          const QMap<int, QByteArray>& typed)
{
    // Anchored at the start of a line; group 1 is the id and group 2 the verdict, so lines such as
    // "New row 3: saved." or the blank and heading lines are skipped; "not saved" still matches
    // because the first alternative fails at its first letter.
    static const QRegularExpression line(QStringLiteral("^Row \\d+ \\(id = (\\d+)\\): (saved|not saved)"));
    for (const QString& text : box.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        const int id = match.captured(1).toInt();
        // One read per matching line, always of column name of t, so this only fits tables shaped
        // like the failure tests' t.
        const QByteArray held = admin.scalar(QStringLiteral("SELECT name FROM t WHERE id = %1").arg(id));
        // Example: "Row 2 (id = 2): not saved." with loaded {2: "b"} expects the server to hold
        // "b"; "Row 1 (id = 1): saved." with typed {1: "x"} expects "x".
        const QByteArray told = match.captured(2) == QLatin1String("saved") ? typed.value(id) : loaded.value(id);
        // The first mismatch is returned with the server's value appended, so the test's failure
        // message shows both the box line and what was found.
        if (held != told)
            return QStringLiteral("%1 / the server holds %2").arg(text, QString::fromUtf8(held));
    }
    return QString();
}

// Saves, and stops the save from the overlay once the grid's session sleeps
// in a trigger.
bool saveAndStopInTrigger(LiveGrid& grid, AdminConnection& admin, qulonglong session)
{
    // The stop button is looked up by object name inside the grid's overlay; a null result makes
    // the helper return false instead of crashing later.
    auto* stop = grid.overlay->findChild<QPushButton*>(QStringLiteral("writeStopButton"));
    // A direct invocation runs saveChanges in this thread now; false also covers a slot name the
    // viewer does not have.
    if (!stop || !QMetaObject::invokeMethod(grid.viewer, "saveChanges", Qt::DirectConnection))
        return false;
    const QString sleeping =
        QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1 AND STATE = 'User sleep'")
            .arg(session);
    // qWaitFor keeps events flowing for up to 20 s until the overlay shows the stop button and the
    // server reports the session in 'User sleep', the state of the SLEEP in the trigger, so the
    // click lands while the statement is still running.
    if (!QTest::qWaitFor([&] { return !stop->isHidden() && admin.scalar(sleeping) == "1"; }, 20000))
        return false;
    QTest::mouseClick(stop, Qt::LeftButton);
    // Success means the write reported its end after the stop.
    return grid.writeEnded();
}

} // namespace

// 23 rows: each of the 12 actions answered Cancel, four of them answered Discard and Save, and
// three where no question is expected.
void TestGridSavingReports::unsavedEditsAskFirst_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("edit");      // "cell", "empty row" (an added row left empty) or "" (none)
    QTest::addColumn<int>("answer");        // the button pressed on "Unsaved Changes"; 0: no question expected
    QTest::addColumn<bool>("goesOn");       // a page was loaded, or the tab may close
    QTest::addColumn<QByteArray>("stored"); // v of id 51 on the server afterwards

    // Names the test does not handle itself are clicked as grid buttons with that text.
    const QStringList actions{"First Page", "Previous Page", "Next Page", "Last Page", "page field", "page size",
                              "sort",       "Refresh",       "Refresh Data", "Ctrl+R", "menu Refresh", "close"};
    // Cancel must stop the action: nothing loads and id 51 keeps its loaded value.
    for (const QString& action : actions)
        QTest::addRow("%s, Cancel", qPrintable(action)) << action << "cell" << int(QMessageBox::Cancel) << false
                                                       << QByteArray("v51");
    for (const char* action : {"Next Page", "sort", "Refresh", "close"}) {
        QTest::addRow("%s, Discard", action) << action << "cell" << int(QMessageBox::Discard) << true
                                             << QByteArray("v51");
        // Save must write the edit before going on, so the server holds "edited".
        QTest::addRow("%s, Save", action) << action << "cell" << int(QMessageBox::Save) << true
                                          << QByteArray("edited");
    }
    // No edits: no box, and the action goes ahead.
    QTest::newRow("Next Page without edits") << "Next Page" << "" << 0 << true << QByteArray("v51");
    QTest::newRow("close without edits") << "close" << "" << 0 << true << QByteArray("v51");
    // An added but empty row counts as a change in the model, yet the test expects neither the tab
    // mark nor the question.
    QTest::newRow("Refresh with an empty new row") << "Refresh" << "empty row" << 0 << true << QByteArray("v51");
}

void TestGridSavingReports::unsavedEditsAskFirst()
{
    QFETCH(QString, action);
    QFETCH(QString, edit);
    QFETCH(int, answer);
    QFETCH(bool, goesOn);
    QFETCH(QByteArray, stored);

    PELVOR_SCRATCH_DATABASE(db);
    // 150 rows from a sequence table, v being 'v' plus the id, so with 50 rows a page there are
    // three pages and id 51 opens page 2.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10));"
                                            "INSERT INTO t SELECT seq, CONCAT('v', seq) FROM seq_1_to_150")),
             qPrintable(db.error()));
    // The grid as a work tab, as the main window shows it.
    QTabWidget tabs;
    QTreeWidget tree;
    // WorkTabs places the grid as the tab widget's first tab, which the tabText(0) checks read.
    WorkTabs workTabs(&tabs, &tree);
    LiveGrid grid(db.name(), QStringLiteral("t"));
    workTabs.focusOrAdd(grid.viewer, QStringLiteral("t"), QStringLiteral("table_data"), db.name(), QStringLiteral("t"),
                        nullptr, nullptr);
    tabs.resize(1000, 600);
    tabs.show();
    // The window must be active so the Return and Ctrl+R key clicks reach their widgets.
    QApplication::setActiveWindow(&tabs);
    QVERIFY(QTest::qWaitForWindowActive(&tabs));
    QVERIFY(grid.settled());
    auto* sizes = grid.viewer->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
    auto* pageEdit = grid.viewer->findChild<QLineEdit*>(QStringLiteral("pageEdit"));
    // 50 rows a page is the starting point that the "page size" action changes to 100 and that
    // Cancel must leave alone.
    sizes->setCurrentText(QStringLiteral("50"));
    QVERIFY(grid.settled());
    // Last Page is enabled only once the grid knows there are more pages; waiting avoids a Next
    // Page click that does nothing.
    QTRY_VERIFY(grid.button(QStringLiteral("Last Page"))->isEnabled());
    QVERIFY(grid.clickAndLoad(QStringLiteral("Next Page")));
    // Column 0 of the first row on page 2 must be id 51, the row the edit and the server check
    // refer to.
    QCOMPARE(grid.cell(0, 0), QVariant(qint64(51)));

    if (edit == QLatin1String("cell")) {
        // Column 1 is v of id 51; a cell edit is what marks the tab with "* ".
        QVERIFY(grid.model->setData(grid.model->index(0, 1), QStringLiteral("edited")));
    } else if (edit == QLatin1String("empty row")) {
        // Add Row leaves an empty new row; hasChanges confirms it counts, although the tab stays
        // unmarked below.
        grid.button(QStringLiteral("Add Row"))->click();
        QVERIFY(grid.model->hasChanges());
    }
    const bool marked = edit == QLatin1String("cell");
    QCOMPARE(tabs.tabText(0), marked ? QStringLiteral("* t") : QStringLiteral("t"));

    // The queued button answers the first box; with none queued the responder only records, so a
    // box that should not come shows in count().
    ModalResponder responder;
    if (answer != 0)
        responder.queueButton(QMessageBox::StandardButton(answer));
    // The number of executed queries before the action tells afterwards whether the grid loaded a
    // page.
    const qsizetype loads = grid.executed.count();
    bool mayClose = false;
    if (action == QLatin1String("close")) {
        // askToCloseWorkTab calls the lambda only when the tab may close, after the question if
        // one is asked.
        askToCloseWorkTab(&tabs, &tabs, 0, [&mayClose] { mayClose = true; });
    } else if (action == QLatin1String("page field")) {
        // Typing page 3 and pressing Return asks the grid to jump pages, which must go through the
        // same question.
        pageEdit->setText(QStringLiteral("3"));
        QTest::keyClick(pageEdit, Qt::Key_Return);
    } else if (action == QLatin1String("page size")) {
        sizes->setCurrentText(QStringLiteral("100"));
    } else if (action == QLatin1String("sort")) {
        // MenuPicker chooses "Sort Descending" once the column menu of column 1 opens;
        // waitForAnswer fails if the menu never appeared.
        MenuPicker picker(QStringLiteral("Sort Descending"));
        grid.clickColumnMenuButton(1);
        QVERIFY(picker.waitForAnswer());
    } else if (action == QLatin1String("Ctrl+R")) {
        grid.view->setFocus();
        QTest::keyClick(grid.view, Qt::Key_R, Qt::ControlModifier);
    } else if (action == QLatin1String("menu Refresh")) {
        MenuPicker picker(QStringLiteral("Refresh"));
        // A context menu event at the centre of row 1, column 1, sent to the viewport where the
        // view takes mouse events.
        const QPoint at = grid.view->visualRect(grid.model->index(1, 1)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid.view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid.view->viewport(), &event);
        QVERIFY(picker.waitForAnswer());
    } else {
        grid.button(action)->click();
    }
    QVERIFY(grid.settled());

    // answer 0 marks the rows where no box may appear at all.
    if (answer == 0) {
        QCOMPARE(responder.count(), 0);
    } else {
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.last().title, QStringLiteral("Unsaved Changes"));
        // The last words depend on the path: a close says "before closing", every reload says
        // "before the grid reloads".
        QCOMPARE(responder.last().text,
                 QStringLiteral("Table 't' has unsaved changes.\nDo you want to save them %1?")
                     .arg(action == QLatin1String("close") ? "before closing" : "before the grid reloads"));
    }
    // A close is judged by the callback, with a retry since it may come later; the other actions
    // by whether any query ran after the action.
    if (action == QLatin1String("close"))
        QTRY_COMPARE(mayClose, goesOn);
    else
        QCOMPARE(grid.executed.count() > loads, goesOn);
    // Read back through the admin connection, so it shows what the server holds, not the grid's
    // cache.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT v FROM t WHERE id = 51")), stored);
    if (goesOn) {
        // Going on, by Discard or Save, leaves no unsaved edits and clears the tab mark.
        QVERIFY(!grid.viewer->hasUnsavedEdits());
        QCOMPARE(tabs.tabText(0), QStringLiteral("t"));
    } else {
        // Cancel: the edit, the page and the controls stay as they were.
        QCOMPARE(grid.cell(0, 1), QVariant(QStringLiteral("edited")));
        QCOMPARE(tabs.tabText(0), QStringLiteral("* t"));
        // Page 2 and size 50 stay, so Cancel is seen to undo nothing in the page controls either.
        QCOMPARE(pageEdit->text(), QStringLiteral("2"));
        QCOMPARE(sizes->currentText(), QStringLiteral("50"));
        QCOMPARE(grid.cell(0, 0), QVariant(qint64(51)));
    }
}

void TestGridSavingReports::undoAfterASaveChangesNothing_data()
{
    // Both rows check that an undo step left from before a save is dead after the save.
    QTest::addColumn<bool>("escape"); // Esc, else the Undo key
    QTest::newRow("Esc") << true;
    QTest::newRow("Undo key") << false;
}

void TestGridSavingReports::undoAfterASaveChangesNothing()
{
    QFETCH(bool, escape);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10));"
                                            "INSERT INTO t VALUES (1, 'one'), (2, 'two')")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    // Typing into both v cells at once leaves an undo step behind.
    QItemSelectionModel* selection = grid.view->selectionModel();
    // Both v cells selected with the current index on row 0, without changing the selection, so
    // typing fills the whole selection.
    selection->select(QItemSelection(grid.model->index(0, 1), grid.model->index(1, 1)), QItemSelectionModel::Select);
    selection->setCurrentIndex(grid.model->index(0, 1), QItemSelectionModel::NoUpdate);
    grid.view->setFocus();
    // One key puts "x" into both cells as one edit, giving the undo step the test then tries.
    QVERIFY(grid.typeIntoSelection(Qt::Key_X));
    QVERIFY(grid.invoke("saveChanges"));
    // A plain successful save raises no box.
    QCOMPARE(responder.count(), 0);
    const QString stored = QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id) FROM t");
    QCOMPARE(db.admin().scalar(stored), QByteArray("x,x"));

    grid.view->setFocus();
    // The Undo key is the platform's first binding for QKeySequence::Undo rather than a fixed key.
    if (escape)
        QTest::keyClick(grid.view, Qt::Key_Escape);
    else
        QTest::keySequence(grid.view, QKeySequence::keyBindings(QKeySequence::Undo).first());
    // After the save the undo changes nothing: no pending change, the cell keeps "x", and a
    // further save leaves the server at "x,x".
    QVERIFY(!grid.model->hasChanges());
    QCOMPARE(grid.cell(0, 1), QVariant(QStringLiteral("x")));
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(db.admin().scalar(stored), QByteArray("x,x"));
}

// A server whose default sql_mode is not strict (the program's session
// starts with it) stores what it can and warns: the save says so, and the
// grid shows what the server holds.
void TestGridSavingReports::clippedValuesAreReported_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("warning");

    // Column 1 is n TINYINT; 300 is out of range and a non-strict server stores the signed maximum
    // 127.
    QTest::newRow("300 into TINYINT") << 1 << "300" << "127" << "Out of range value for column 'n'";
    // Column 2 is s VARCHAR(3): "abcdef" is cut to its first three characters.
    QTest::newRow("abcdef into VARCHAR(3)") << 2 << "abcdef" << "abc" << "Data truncated for column 's'";
    // Column 3 is u in utf8mb3, which cannot hold a four-byte UTF-8 character; the server stores
    // "?" instead.
    QTest::newRow("emoji into utf8mb3") << 3 << QString::fromUtf8("\xF0\x9F\x98\x80") << "?"
                                        << "Incorrect string value";
}

void TestGridSavingReports::clippedValuesAreReported()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, warning);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, n TINYINT, s VARCHAR(3),"
                                            " u VARCHAR(10) CHARACTER SET utf8mb3); INSERT INTO t VALUES (1, 1, 'a', 'a')")),
             qPrintable(db.error()));
    // A separate bridge, so its program session can be put into non-strict mode before the grid is
    // built on it.
    auto bridge = PelvorTest::connectedGridBridge();
    QVERIFY(bridge);
    // An empty sql_mode turns off strict mode on this session, so the server stores a clipped
    // value and warns instead of refusing the statement.
    QVERIFY(bridge->programSession()->executeUpdateSync(QStringLiteral("SET SESSION sql_mode = ''")));
    LiveGrid grid(bridge.get(), db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    QVERIFY(grid.model->setData(grid.model->index(0, column), typed));
    QVERIFY(grid.invoke("saveChanges"));
    // Exactly one box, a warning titled "Save Warnings" that gives the count and the server's
    // warning text.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Save Warnings"));
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    QVERIFY2(responder.last().text.contains(QLatin1String("the server reported 1 warning"))
                 && responder.last().text.contains(warning),
             qPrintable(responder.last().text));
    QVERIFY(grid.settled());
    // The save counts as done: no pending change, and the cell shows the clipped value as stored,
    // compared with the same column of SELECT *.
    QVERIFY(!grid.model->hasChanges());
    QCOMPARE(grid.cell(0, column).toString(), stored);
    QCOMPARE(QString::fromUtf8(db.admin().query(QStringLiteral("SELECT * FROM t")).value(0).value(column)), stored);
}

// MyISAM, Aria and MEMORY cannot take a write back: rows 1 and 2 are
// written as one unit only when both are there as loaded, and what the box
// says is what the server holds.
void TestGridSavingReports::tablesWithoutTransactions_data()
{
    // 15 rows, five cases for each engine without transactions.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QString>("concurrent"); // another session, once the grid has read the rows
    // Case "duplicate key" types "c" into row 2, which collides with row 3 under the UNIQUE key.
    QTest::addColumn<QString>("second");     // typed into row 2 (row 1 gets "x")
    QTest::addColumn<QStringList>("told");   // lines of the box; empty when the write went through
    QTest::addColumn<QByteArray>("rowsAfter");

    for (const char* engine : {"MyISAM", "Aria", "MEMORY"}) {
        // The lambda returns a pointer to the new row so each line can stream its columns through
        // *add(...); rows are named "engine: case".
        auto add = [&](const char* name) { return &QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(engine, name))); };
        *add("save") << engine << false << "" << "y" << QStringList() << QByteArray("1:x,2:y,3:c");
        *add("delete") << engine << true << "" << "" << QStringList() << QByteArray("3:c");
        *add("save, row 2 changed elsewhere")
            << engine << false << "UPDATE t SET name = 'other' WHERE id = 2" << "y"
            << QStringList{"Failed to update existing row: row 2 (id = 2) was changed or deleted on the server since "
                           "it was loaded. Nothing was saved."}
            << QByteArray("1:a,2:other,3:c");
        *add("delete, row 1 changed elsewhere")
            << engine << true << "UPDATE t SET name = 'other' WHERE id = 1" << ""
            << QStringList{"Failed to delete records: row 1 (id = 1) was changed or deleted on the server since it "
                           "was loaded. Nothing was deleted."}
            << QByteArray("1:other,2:b,3:c");
        *add("save, duplicate key on row 2")
            << engine << false << "" << "c"
            << QStringList{"Failed to update existing row: Duplicate entry 'c' for key 'name'",
                           "The table has no transactions: a change made before the failure stays on the server. Read "
                           "back from the server:",
                           "Row 1 (id = 1): saved.", "Row 2 (id = 2): not saved."}
            << QByteArray("1:x,2:b,3:c");
    }
}

void TestGridSavingReports::tablesWithoutTransactions()
{
    QFETCH(QString, engine);
    QFETCH(bool, deleting);
    QFETCH(QString, concurrent);
    QFETCH(QString, second);
    QFETCH(QStringList, told);
    QFETCH(QByteArray, rowsAfter);

    PELVOR_SCRATCH_DATABASE(db);
    // The UNIQUE key on name is what refuses the duplicate case; ids 1 to 3 hold a, b and c.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20) UNIQUE) ENGINE = %1;"
                                            "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')")
                                 .arg(engine)),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;
    // gridRowOf finds the grid row whose column 0 holds the id; the checks below pin ids 1 and 2
    // to the first two rows, matching the row numbers in the box text.
    const int one = gridRowOf(grid, 0, qint64(1));
    const int two = gridRowOf(grid, 0, qint64(2));
    // The rows are told by their place on the page, counted from 1.
    QCOMPARE(one, 0);
    QCOMPARE(two, 1);
    // The other session changes the row after the grid read it and before the edit, so the grid's
    // check against the loaded values must fail.
    if (!concurrent.isEmpty())
        QVERIFY2(db.admin().exec(concurrent), qPrintable(db.error()));

    if (deleting) {
        // Both rows selected; writeAsTheUser is then told to delete rather than save.
        grid.selectRows({one, two});
    } else {
        QVERIFY(grid.model->setData(grid.model->index(one, 1), QStringLiteral("x")));
        QVERIFY(grid.model->setData(grid.model->index(two, 1), second));
    }
    QVERIFY(writeAsTheUser(grid, responder, deleting));
    const QString title = deleting ? QStringLiteral("Delete Error") : QStringLiteral("Save Error");
    // With nothing to tell, the last box, if any, must not carry the error title; its text is
    // printed when it does.
    if (told.isEmpty()) {
        QVERIFY2(responder.last().title != title, qPrintable(responder.last().text));
    } else {
        QCOMPARE(responder.last().title, title);
        const QStringList lines = responder.last().text.split(QLatin1Char('\n'));
        // Each expected line must be one whole line of the box, in any order and among other
        // lines.
        for (const QString& line : std::as_const(told))
            QVERIFY2(lines.contains(line), qPrintable(responder.last().text));
    }
    // Ids with names in id order, e.g. "1:x,2:b,3:c" when row 1 was written before row 2 failed.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id, ':', name ORDER BY id) FROM t")), rowsAfter);
    QVERIFY(grid.settled());
    // The table was let go: another session writes at once.
    QVERIFY2(db.admin().exec(QStringLiteral("SET SESSION lock_wait_timeout = 1; UPDATE t SET name = name WHERE id = 3")),
             qPrintable(db.error()));
}

// Rows 1 and 2 saved together, the second refused in various ways: the box
// says row by row what the server holds (read back, as it is on the
// server), what it calls saved leaves the grid's edits whatever the answer,
// and once the cause is gone a second Save sends only what was not kept.
void TestGridSavingReports::failedSaveTellsWhatTheServerHolds_data()
{
    // 17 rows: four cases for each engine without transactions and five for InnoDB.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setup");        // triggers and their tables
    QTest::addColumn<bool>("stop");            // the save is stopped while a trigger sleeps
    QTest::addColumn<QString>("second");       // typed into row 2 (row 1 gets "x")
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("told");     // the box's lines
    QTest::addColumn<QByteArray>("rowsAfter");
    QTest::addColumn<int>("resent");           // rows the second Save writes

    // A BEFORE trigger refuses row 2 before it changes, so only row 1's update can stay.
    const QString before = QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON t FOR EACH ROW BEGIN IF NEW.id = 2 THEN "
                                          "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by a trigger'; END IF; END");
    // The same trigger made AFTER refuses row 2 once its change is made; without transactions that
    // change stays, so the box must call row 2 saved.
    QString after = before;
    after.replace(QLatin1String("BEFORE"), QLatin1String("AFTER"));
    // Sleeps 30 s on row 2's update, giving saveAndStopInTrigger time to find the sleeping session
    // and stop it.
    const QString sleeping = QStringLiteral("CREATE TRIGGER refuse AFTER UPDATE ON t FOR EACH ROW BEGIN IF NEW.id = 2 "
                                            "THEN SET @pause = SLEEP(30); END IF; END");
    // An InnoDB t with this trigger writes each updated id into a MyISAM table, which a rollback
    // cannot undo; the server then gives warning 1196.
    const QString logged = QStringLiteral("CREATE TABLE log (id INT) ENGINE = MyISAM; CREATE TRIGGER refuse AFTER UPDATE "
                                          "ON t FOR EACH ROW INSERT INTO log VALUES (NEW.id)");
    const QString duplicate = QStringLiteral("Failed to update existing row: Duplicate entry 'c' for key 'name'");
    const QString refused = QStringLiteral("Failed to update existing row: refused by a trigger");
    const QString stopped = QStringLiteral("Failed to update existing row: Query execution was interrupted");
    const QString kept = QStringLiteral("The table has no transactions: a change made before the failure stays on the "
                                        "server. Read back from the server:");
    const QString oneSaved = QStringLiteral("Row 1 (id = 1): saved.");
    const QString twoSaved = QStringLiteral("Row 2 (id = 2): saved.");
    const QString twoNot = QStringLiteral("Row 2 (id = 2): not saved.");

    for (const char* engine : {"MyISAM", "Aria", "MEMORY"}) {
        auto add = [&](const char* kind) { return &QTest::addRow("%s, %s", engine, kind); };
        *add("duplicate key") << engine << "" << false << "c" << "Save Error"
                              << QStringList{duplicate, "", kept, oneSaved, twoNot} << QByteArray("1:x,2:b,3:c") << 1;
        *add("BEFORE trigger fails") << engine << before << false << "y" << "Save Error"
                                     << QStringList{refused, "", kept, oneSaved, twoNot} << QByteArray("1:x,2:b,3:c")
                                     << 1;
        *add("AFTER trigger fails") << engine << after << false << "y" << "Save Error"
                                    << QStringList{refused, "", kept, oneSaved, twoSaved} << QByteArray("1:x,2:y,3:c")
                                    << 0;
        *add("stopped in an AFTER trigger") << engine << sleeping << true << "y" << "Save Error"
                                            << QStringList{stopped, "", kept, oneSaved, twoSaved}
                                            << QByteArray("1:x,2:y,3:c") << 0;
    }
    // InnoDB rolls the whole save back: nothing is saved, the box has only the error, and both
    // rows stay pending.
    QTest::newRow("InnoDB, duplicate key") << "InnoDB" << "" << false << "c" << "Save Error" << QStringList{duplicate}
                                           << QByteArray("1:a,2:b,3:c") << 2;
    QTest::newRow("InnoDB, BEFORE trigger fails") << "InnoDB" << before << false << "y" << "Save Error"
                                                  << QStringList{refused} << QByteArray("1:a,2:b,3:c") << 2;
    QTest::newRow("InnoDB, AFTER trigger fails") << "InnoDB" << after << false << "y" << "Save Error"
                                                 << QStringList{refused} << QByteArray("1:a,2:b,3:c") << 2;
    // Stopped on InnoDB: the rollback leaves nothing, and the box is titled "Save Stopped" instead
    // of "Save Error".
    QTest::newRow("InnoDB, stopped in an AFTER trigger")
        << "InnoDB" << sleeping << true << "y" << "Save Stopped"
        << QStringList{"The save was stopped before the server made it: nothing was saved. The edits are still in the "
                       "grid; Apply Changes saves them."}
        << QByteArray("1:a,2:b,3:c") << 2;
    // t's rows are rolled back, so both are told "not saved", while the box explains that the
    // trigger's table kept its write.
    QTest::newRow("InnoDB, a trigger logs into MyISAM, duplicate key")
        << "InnoDB" << logged << false << "c" << "Save Error"
        << QStringList{duplicate, "",
                       "A trigger wrote to a table without transactions, which the rollback could not take back (the "
                       "server's warning 1196). This table's rows, read back from the server:",
                       "Row 1 (id = 1): not saved.", twoNot}
        << QByteArray("1:a,2:b,3:c") << 2;
}

void TestGridSavingReports::failedSaveTellsWhatTheServerHolds()
{
    QFETCH(QString, engine);
    QFETCH(QString, setup);
    QFETCH(bool, stop);
    QFETCH(QString, second);
    QFETCH(QString, title);
    QFETCH(QStringList, told);
    QFETCH(QByteArray, rowsAfter);
    QFETCH(int, resent);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20) UNIQUE) ENGINE = %1;"
                                            "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')")
                                 .arg(engine)),
             qPrintable(db.error()));
    if (!setup.isEmpty())
        QVERIFY2(db.admin().exec(setup), qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;
    // The session id lets saveAndStopInTrigger find the grid's connection in the server's process
    // list.
    const qulonglong session = PelvorTest::sessionId(*grid.bridge());
    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(1)), 1), QStringLiteral("x")));
    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(2)), 1), second));

    if (stop)
        QVERIFY(saveAndStopInTrigger(grid, db.admin(), session));
    else
        QVERIFY(grid.invoke("saveChanges"));
    const QString select = QStringLiteral("SELECT GROUP_CONCAT(id, ':', name ORDER BY id) FROM t");
    QCOMPARE(db.admin().scalar(select), rowsAfter);
    // One box only, as the failing save asks nothing beforehand.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, title);
    // The box, line by line, then as the server holds the rows.
    const QString box = responder.last().text;
    QStringList lines = box.split(QLatin1Char('\n'));
    const QString reloadQuestion = QStringLiteral("Reload the page to see the rows as the server holds them now? The "
                                                  "unsaved changes of this page are dropped.");
    // When the box ends with the reload question, it and the line before it are dropped, leaving
    // the lines that tell what happened.
    if (lines.endsWith(reloadQuestion))
        lines = lines.mid(0, lines.size() - 2);
    QCOMPARE(lines, told);
    // Rows loaded as a and b, typed as x and the row's second value: each "saved" or "not saved"
    // line must match the server.
    const QString disagreeing = lineAgainstServer(db.admin(), box, {{1, "a"}, {2, "b"}}, {{1, "x"}, {2, second.toUtf8()}});
    QVERIFY2(disagreeing.isEmpty(), qPrintable(disagreeing));
    // The box was answered No: only what the server does not hold is
    // still an edit.
    QCOMPARE(grid.model->pendingEdits().size(), resent);
    QVERIFY(grid.settled());

    // The cause is gone (row 2 retyped where it was refused): Save again.
    responder.clear();
    if (!setup.isEmpty())
        QVERIFY2(db.admin().exec(QStringLiteral("DROP TRIGGER refuse")), qPrintable(db.error()));
    // Only where row 2's edit is still pending is it retyped as "y", which removes the duplicate
    // "c" as a cause.
    if (grid.model->pendingEdits().contains(grid.model->index(gridRowOf(grid, 0, qint64(2)), 1)))
        QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(2)), 1), QStringLiteral("y")));
    // The server's count of write statements before the second save, to see how many rows it
    // sends.
    const qlonglong writesBefore = writesSent(grid.bridge());
    QVERIFY(grid.invoke("saveChanges"));
    QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
    // One UPDATE per row still pending, so rows the box called saved are not written again.
    QCOMPARE(writesSent(grid.bridge()) - writesBefore, qlonglong(resent));
    // Every case ends with both edits on the server.
    QCOMPARE(db.admin().scalar(select), QByteArray("1:x,2:y,3:c"));
    QVERIFY(grid.settled());
    QVERIFY(!grid.model->hasChanges());
}

// New rows and deletes on tables without transactions: a new row the box
// calls saved leaves the grid at once (answering No to the reload), so the
// Save after the failing row was mended inserts it once; an insert or
// delete whose trigger failed after it made its row is told as made.
void TestGridSavingReports::keptRowsAreNeverSentAgain_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setup");
    // Deleting removes rows 1 and 2; otherwise two new rows are added, "c" with n = 1 and "d" with
    // n from the second column.
    QTest::addColumn<bool>("deleting");        // rows 1 and 2 deleted, else two new rows
    QTest::addColumn<QString>("second");       // the second new row's n
    QTest::addColumn<QStringList>("told");     // lines of the box
    QTest::addColumn<QByteArray>("rowsAfter"); // after the first save
    QTest::addColumn<int>("resent");           // statements of the second save
    QTest::addColumn<QByteArray>("rowsAtEnd");

    // Refuses the row named "d" only after it was inserted, so on MyISAM the row stays and the box
    // must say "saved".
    const QString afterInsert =
        QStringLiteral("CREATE TRIGGER refuse AFTER INSERT ON t FOR EACH ROW BEGIN IF NEW.name = 'd' THEN SIGNAL "
                       "SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by a trigger'; END IF; END");
    // Refuses the delete of id 2 after the row is gone; the box then reports row 2 deleted and row
    // 1 not sent.
    const QString afterDelete =
        QStringLiteral("CREATE TRIGGER refuse AFTER DELETE ON t FOR EACH ROW BEGIN IF OLD.id = 2 THEN SIGNAL "
                       "SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by a trigger'; END IF; END");
    // "two" as n is refused by the server; the first new row stays, and the second save inserts
    // only "d" once n is corrected. %1 stands for the database name, filled in by the test.
    for (const char* engine : {"MyISAM", "Aria"}) {
        QTest::addRow("%s, the second new row is refused", engine)
            << engine << "" << false << "two"
            << QStringList{"Failed to insert new row: Incorrect integer value: 'two' for column `%1`.`t`.`n` at row 1",
                           "New row 3: saved.", "New row 4: not saved."}
            << QByteArray("1:a,2:b,3:c") << 1 << QByteArray("1:a,2:b,3:c,4:d");
    }
    QTest::newRow("MyISAM, the second new row's AFTER trigger fails")
        << "MyISAM" << afterInsert << false << "2"
        << QStringList{"Failed to insert new row: refused by a trigger", "New row 3: saved.", "New row 4: saved."}
        << QByteArray("1:a,2:b,3:c,4:d") << 0 << QByteArray("1:a,2:b,3:c,4:d");
    // The table ends empty: the second delete attempt is refused as a whole, then row 1 alone is
    // deleted.
    QTest::newRow("MyISAM, deleting: row 2's AFTER trigger fails")
        << "MyISAM" << afterDelete << true << ""
        << QStringList{"Failed to delete records: refused by a trigger", "Row 2 (id = 2): deleted.",
                       "Row 1 (id = 1): not deleted (not sent)."}
        << QByteArray("1:a") << 1 << QByteArray("");
}

void TestGridSavingReports::keptRowsAreNeverSentAgain()
{
    QFETCH(QString, engine);
    QFETCH(QString, setup);
    QFETCH(bool, deleting);
    QFETCH(QString, second);
    QFETCH(QStringList, told);
    QFETCH(QByteArray, rowsAfter);
    QFETCH(int, resent);
    QFETCH(QByteArray, rowsAtEnd);

    PELVOR_SCRATCH_DATABASE(db);
    // AUTO_INCREMENT ids give the new rows ids 3 and 4; n is NOT NULL INT, which is where "two"
    // fails.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name "
                                            "VARCHAR(20), n INT NOT NULL DEFAULT 0) ENGINE = %1;"
                                            "INSERT INTO t (id, name) VALUES (1, 'a'), (2, 'b')")
                                 .arg(engine)),
             qPrintable(db.error()));
    if (!setup.isEmpty())
        QVERIFY2(db.admin().exec(setup), qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;
    if (deleting) {
        grid.selectRows({gridRowOf(grid, 0, qint64(1)), gridRowOf(grid, 0, qint64(2))});
    } else {
        // The new rows come after the two loaded ones as model rows 2 and 3; column 1 is name,
        // column 2 is n.
        grid.model->addNewRow();
        QVERIFY(grid.model->setData(grid.model->index(2, 1), QStringLiteral("c")));
        QVERIFY(grid.model->setData(grid.model->index(2, 2), QStringLiteral("1")));
        grid.model->addNewRow();
        QVERIFY(grid.model->setData(grid.model->index(3, 1), QStringLiteral("d")));
        QVERIFY(grid.model->setData(grid.model->index(3, 2), second));
    }
    QVERIFY(writeAsTheUser(grid, responder, deleting));
    const QString select = QStringLiteral("SELECT GROUP_CONCAT(id, ':', name ORDER BY id) FROM t");
    QCOMPARE(db.admin().scalar(select), rowsAfter);
    QCOMPARE(responder.last().title, deleting ? QStringLiteral("Delete Error") : QStringLiteral("Save Error"));
    const QStringList lines = responder.last().text.split(QLatin1Char('\n'));
    for (const QString& line : std::as_const(told))
        QVERIFY2(lines.contains(line.arg(db.name())), qPrintable(responder.last().text));
    QVERIFY(grid.settled());

    // Mended (the trigger gone, the refused value retyped), and done again.
    responder.clear();
    if (!setup.isEmpty())
        QVERIFY2(db.admin().exec(QStringLiteral("DROP TRIGGER refuse")), qPrintable(db.error()));
    const qlonglong writesBefore = writesSent(grid.bridge());
    if (deleting) {
        // Rows 1 and 2 are selected again, although row 2 is already gone on the server.
        grid.selectRows({gridRowOf(grid, 0, qint64(1)), gridRowOf(grid, 0, qint64(2))});
        QVERIFY(writeAsTheUser(grid, responder, true));
        // Row 2 is gone: the delete is refused as a whole and reloads.
        QVERIFY(grid.settled());
        // After the reload only row 1 is left to select; this delete must succeed with the status
        // "1 record deleted.".
        grid.selectRows({gridRowOf(grid, 0, qint64(1))});
        responder.clear();
        QVERIFY(writeAsTheUser(grid, responder, true));
        QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("1 record deleted."));
    } else {
        // A new row the box called saved left the grid at once, so only the refused one is still
        // new; its n is set to 2 before the save.
        QCOMPARE(grid.model->newRows().size(), resent);
        if (resent > 0)
            QVERIFY(grid.model->setData(grid.model->index(grid.model->rowCount() - 1, 2), QStringLiteral("2")));
        QVERIFY(writeAsTheUser(grid, responder, false));
        QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
    }
    // The refused whole delete sends no DELETE, so in every case the count equals the resent
    // column.
    QCOMPARE(writesSent(grid.bridge()) - writesBefore, qlonglong(resent));
    QCOMPARE(db.admin().scalar(select), rowsAtEnd);
}

// A user without the LOCK TABLES privilege: the write on a table without
// transactions checks its rows without holding the table, and says so.
void TestGridSavingReports::tablesNotHeldAreTold_data()
{
    QTest::addColumn<QString>("action");
    // Success writes the notice after the status line; a failure puts it at the end of the error
    // box.
    QTest::addColumn<QString>("told");     // the status line, or the box's last line
    QTest::addColumn<QByteArray>("rowsAfter");

    const QString notHeld = QStringLiteral("The table could not be held while its rows were checked (the user lacks the "
                                           "LOCK TABLES privilege): another session could change a row in between.");
    QTest::newRow("save") << "save" << QStringLiteral("Changes saved successfully. ") + notHeld
                          << QByteArray("1:x,2:b,3:c");
    QTest::newRow("delete") << "delete" << QStringLiteral("1 record deleted. ") + notHeld << QByteArray("2:b,3:c");
    // Row 1 typed as "c" collides with row 3, so nothing is saved and the box has to carry the
    // notice.
    QTest::newRow("save refused") << "duplicate" << notHeld << QByteArray("1:a,2:b,3:c");
}

void TestGridSavingReports::tablesNotHeldAreTold()
{
    QFETCH(QString, action);
    QFETCH(QString, told);
    QFETCH(QByteArray, rowsAfter);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20) UNIQUE) ENGINE = "
                                            "MyISAM; INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')")),
             qPrintable(db.error()));
    // The first 24 characters of the database name plus "_nolock" keep the account name to at most
    // 31 characters, one per scratch database.
    const QString user = db.name().left(24) + QStringLiteral("_nolock");
    const QString account = QStringLiteral("'%1'@'%'").arg(user);
    // Only SELECT, INSERT, UPDATE and DELETE on the scratch database; without LOCK TABLES the grid
    // cannot hold the MyISAM table while it checks rows.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE USER %1 IDENTIFIED BY 'no-L0ck-tables';"
                                            "GRANT SELECT, INSERT, UPDATE, DELETE ON %2.* TO %1")
                                 .arg(account, db.quotedName())),
             qPrintable(db.error()));
    // The scope guard drops the account when the test leaves, also after a failed check.
    const auto dropUser = qScopeGuard([&] { db.admin().exec(QStringLiteral("DROP USER IF EXISTS ") + account); });
    // The test server's usual connection settings with the new account, so only the privileges
    // differ.
    ConnectionInfo profile = PelvorTest::serverConnectionInfo();
    profile.username = user;
    profile.password = QStringLiteral("no-L0ck-tables");
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(profile), qPrintable(bridge.lastError()));
    LiveGrid grid(&bridge, db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    const int one = gridRowOf(grid, 0, qint64(1));
    if (action == QLatin1String("delete")) {
        grid.selectRows({one});
        QVERIFY(writeAsTheUser(grid, responder, true));
    } else {
        QVERIFY(grid.model->setData(grid.model->index(one, 1),
                                    action == QLatin1String("save") ? QStringLiteral("x") : QStringLiteral("c")));
        QVERIFY(grid.invoke("saveChanges"));
    }
    if (action == QLatin1String("duplicate")) {
        QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
        QVERIFY2(responder.last().text.endsWith(told), qPrintable(responder.last().text));
    } else {
        // A success must raise no box titled "…Error"; the message goes to the status line, whose
        // latest entry is compared whole.
        QVERIFY2(!responder.last().title.endsWith(QLatin1String("Error")), qPrintable(responder.last().text));
        QCOMPARE(grid.status.last().at(0).toString(), told);
    }
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id, ':', name ORDER BY id) FROM t")), rowsAfter);
}

void TestGridSavingReports::resultBoxOverAnotherTabNamesItsTable_data()
{
    // Six rows: each of save, delete and truncate, with the grid's tab in front or behind when the
    // write ends.
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("inFront"); // the grid's tab is still the current one when the write ends

    for (const char* write : {"save", "delete", "truncate"}) {
        QTest::addRow("%s, another tab in front", write) << QString::fromLatin1(write) << false;
        QTest::addRow("%s, its own tab in front", write) << QString::fromLatin1(write) << true;
    }
}

// A write ends while another tab is in front: its box stands over that tab
// and says which table it is about; over its own tab it needs not.
void TestGridSavingReports::resultBoxOverAnotherTabNamesItsTable()
{
    QFETCH(QString, write);
    QFETCH(bool, inFront);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(10));"
                                            "INSERT INTO t VALUES (1, 'a')")),
             qPrintable(db.error()));
    // The viewer is made the first tab, next to a plain "Query 1" tab that the test can bring to
    // front.
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QTabWidget tabs;
    tabs.addTab(grid.viewer, QStringLiteral("t"));
    auto* other = new QWidget;
    tabs.addTab(other, QStringLiteral("Query 1"));
    // Locals are destroyed in reverse order, so this guard runs before tabs: it takes the viewer
    // out and unparents it, leaving tabs to delete only the other tab and the viewer to grid.
    const auto release = qScopeGuard([&] {
        tabs.removeTab(tabs.indexOf(grid.viewer));
        grid.viewer->setParent(nullptr);
    });
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QVERIFY(grid.settled());
    ModalResponder responder;

    // Each write fails: the row changed since it was read, or the table is gone.
    QVERIFY(db.admin().exec(QStringLiteral("UPDATE t SET name = 'b' WHERE id = 1")));
    if (write == QLatin1String("save")) {
        QVERIFY(grid.model->setData(grid.model->index(0, 1), QStringLiteral("x")));
        QVERIFY(QMetaObject::invokeMethod(grid.viewer, "saveChanges", Qt::DirectConnection));
    } else if (write == QLatin1String("delete")) {
        grid.selectRows({0});
        // Yes answers the delete's confirmation; the error box that follows is then the last one
        // recorded.
        responder.queueButton(QMessageBox::Yes);
        QVERIFY(QMetaObject::invokeMethod(grid.viewer, "deleteSelectedRecords", Qt::DirectConnection));
    } else {
        responder.queueButton(QMessageBox::Yes);
        QVERIFY(db.admin().exec(QStringLiteral("DROP TABLE t")));
        // With t dropped, the truncate fails on the server after its confirmation.
        QVERIFY(QMetaObject::invokeMethod(grid.viewer, "truncateTable", Qt::DirectConnection));
    }
    // The user turns to another tab while the write is out.
    if (!inFront)
        tabs.setCurrentWidget(other);
    QVERIFY(grid.writeEnded());

    // At least one box; with a confirmation first, the result box is the last.
    QVERIFY(responder.count() >= 1);
    const QString lead = QStringLiteral("Table 't' of database '%1':\n\n").arg(db.name());
    // The lead, e.g. "Table 't' of database 'x':" and a blank line, must be there exactly when the
    // grid's tab is not in front.
    QVERIFY2(responder.last().text.startsWith(lead) != inFront, qPrintable(responder.last().text));
}

PELVOR_TEST_MAIN(TestGridSavingReports)
#include "tst_gridsavingreports.moc"
