/*
 * Integration tests of the grid's writes (Save, Delete and Truncate) against a live server: they
 * check what reaches the table, which edits the grid keeps afterwards and what its boxes and
 * status line say. Each slot makes a scratch database and table and opens a LiveGrid. It then
 * edits through the model or selects rows, invokes the viewer's slots, and answers boxes through
 * ModalResponder, which queues buttons and records each box. The helpers read rows back, count the
 * UPDATE, INSERT and DELETE statements a session sent, and check a result box line by line against
 * the server. Cases cover transactional and non-transactional engines, rows changed by another
 * session, killed sessions and connections cut by a proxy, triggers that refuse or sleep, unusual
 * names and key types, and the Unsaved Changes question; a seeded random test keeps a Mirror of
 * the expected table and compares it with the server after every round.
 */
#include "testmain.h"

#include "bridgefixture.h"
#include "cuttingproxy.h"
#include "livegrid.h"
#include "menupicker.h"
#include "modalresponder.h"
#include "testserver.h"
#include "timezones.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "grid/editablesqlmodel.h"
#include "mainwindow/tabclosequestion.h"
#include "mainwindow/worktabs.h"
#include "sqltext/sqlquoting.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

using PelvorTest::AdminConnection;
using PelvorTest::LiveGrid;
using PelvorTest::MenuPicker;
using PelvorTest::ModalResponder;
using PelvorTest::Row;

namespace {

QList<Row> tableRows(AdminConnection& admin, const QString& sql)
{
    return admin.query(sql);
}

Row row(std::initializer_list<const char*> cells)
{
    // A nullptr cell gives a null QByteArray, the form a NULL takes in the rows read back for
    // comparison.
    Row values;
    for (const char* cell : cells)
        values.append(cell ? QByteArray(cell) : QByteArray());
    return values;
}

// The grid row whose loaded key column holds `key`.
int gridRowOf(const LiveGrid& grid, int keyColumn, const QVariant& key)
{
    // Searches by loadedValue, the value as read from the server, so a row whose key cell holds an
    // unsaved edit is still found by its old key; gives -1 when no loaded row matches.
    for (int r = 0; r < grid.model->loadedRowCount(); ++r) {
        if (grid.model->loadedValue(r, keyColumn) == key)
            return r;
    }
    return -1;
}

// The rows of tests that try a save and a delete alike.
void saveAndDeleteRows()
{
    QTest::addColumn<bool>("deleting");
    QTest::newRow("save") << false;
    QTest::newRow("delete") << true;
}

// Saves, or deletes the selected rows with the question answered Yes.
bool writeAsTheUser(LiveGrid& grid, ModalResponder& responder, bool deleting)
{
    // A delete asks Confirm Delete first, and the queued Yes lets it go on.
    if (deleting)
        responder.queueButton(QMessageBox::Yes);
    return grid.invoke(deleting ? "deleteSelectedRecords" : "saveChanges");
}

// The statements that changed rows (UPDATE, INSERT, DELETE) that reached the
// server on the grid's program session so far, as the server counts them.
qlonglong writesSent(DatabaseBridge* bridge)
{
    // Runs on the program session itself, because SESSION_STATUS counts only the asking session's
    // statements, and a SELECT adds nothing to these three counters. The difference taken around a
    // save is the number of writing statements it sent; -1 means the query failed.
    const QueryResult counts = bridge->programSession()->executeNativeQuerySync(
        QStringLiteral("SELECT SUM(VARIABLE_VALUE) FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME IN "
                       "('COM_UPDATE', 'COM_INSERT', 'COM_DELETE')"));
    return counts.error.isEmpty() ? counts.rows.value(0).value(0).toLongLong() : -1;
}

// Each "Row n (id = k): saved." or "...: not saved." line of a box against
// the server: a saved row holds `typed`, a row not saved its loaded value.
// Empty when they agree, else the first line that does not.
QString lineAgainstServer(AdminConnection& admin, const QString& box, const QMap<int, QByteArray>& loaded,
                          const QMap<int, QByteArray>& typed)
{
    // Captures the id and whether the row is called saved; lines of another form, such as the
    // error text, are skipped.
    static const QRegularExpression line(QStringLiteral("^Row \\d+ \\(id = (\\d+)\\): (saved|not saved)"));
    for (const QString& text : box.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        const int id = match.captured(1).toInt();
        const QByteArray held = admin.scalar(QStringLiteral("SELECT name FROM t WHERE id = %1").arg(id));
        // Example: "Row 2 (id = 2): not saved." with loaded {2: "b"} passes only if the server's
        // name for id 2 is 'b'.
        const QByteArray told = match.captured(2) == QLatin1String("saved") ? typed.value(id) : loaded.value(id);
        if (held != told)
            return QStringLiteral("%1 / the server holds %2").arg(text, QString::fromUtf8(held));
    }
    return QString();
}

// Saves, and stops the save from the overlay once the grid's session sleeps
// in a trigger.
bool saveAndStopInTrigger(LiveGrid& grid, AdminConnection& admin, qulonglong session)
{
    // Without the Stop button there is nothing to click, and the helper fails.
    auto* stop = grid.overlay->findChild<QPushButton*>(QStringLiteral("writeStopButton"));
    if (!stop || !QMetaObject::invokeMethod(grid.viewer, "saveChanges", Qt::DirectConnection))
        return false;
    // The grid's session sleeps in the trigger once the server lists it in the 'User sleep' state.
    const QString sleeping =
        QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1 AND STATE = 'User sleep'")
            .arg(session);
    // saveChanges is called directly, and this wait expects it to come back while the write is
    // still out. It spins the event loop until the Stop button shows and the trigger sleeps, for
    // at most 20 s, short of the trigger's 30 s SLEEP.
    if (!QTest::qWaitFor([&] { return !stop->isHidden() && admin.scalar(sleeping) == "1"; }, 20000))
        return false;
    QTest::mouseClick(stop, Qt::LeftButton);
    // writeEnded waits for the stopped write to finish.
    return grid.writeEnded();
}

// A grid on a connection of the test's own (which the test then uses as a
// query tab would) over t (id, name) holding (1, 'a') and (2, 'b').
struct SharedConnectionGrid
{
    // May be null when no connection could be made; open() checks for that before using it.
    std::unique_ptr<DatabaseBridge> bridge = PelvorTest::connectedGridBridge();
    std::unique_ptr<LiveGrid> grid;

    bool open(PelvorTest::ScratchDatabase& db)
    {
        // AUTO_INCREMENT lets a new row typed without an id take 3.
        if (!bridge
            || !db.admin().exec(QStringLiteral("CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name "
                                               "VARCHAR(20)); INSERT INTO t VALUES (1, 'a'), (2, 'b')")))
            return false;
        grid = std::make_unique<LiveGrid>(bridge.get(), db.name(), QStringLiteral("t"));
        // Built on this bridge, so the test can use the same connection's user session as a query
        // tab would.
        return grid->open();
    }
};

} // namespace

class TestGridSaving : public QObject
{
    Q_OBJECT

private slots:
    void savesEditsAndNewRowInOneTransaction();
    void failureInTheMiddleChangesNothing();
    void editedKeysReachTheLoadedRow_data();
    void editedKeysReachTheLoadedRow();
    void backtickNamesSaveDeleteAndTruncate();
    void binaryAndUnsignedKeys_data();
    void binaryAndUnsignedKeys();
    void lostConnectionKeepsNothing_data();
    void lostConnectionKeepsNothing();
    void randomEditsMatchAMirror();
    void unsavedEditsAskFirst_data();
    void unsavedEditsAskFirst();
    void undoAfterASaveChangesNothing_data();
    void undoAfterASaveChangesNothing();
    void keysAndConcurrentChanges_data();
    void keysAndConcurrentChanges();
    void bitValuesAreNumbers_data();
    void bitValuesAreNumbers();
    void keyWithInvisibleColumnIsNamed_data();
    void keyWithInvisibleColumnIsNamed();
    void lostProgramSessionReopensForTheWrite_data();
    void lostProgramSessionReopensForTheWrite();
    void queryTabTransactionIsNeitherJoinedNorEnded_data();
    void queryTabTransactionIsNeitherJoinedNorEnded();
    void clippedValuesAreReported_data();
    void clippedValuesAreReported();
    void lostCommitAnswerIsNeverSentAgain();
    void tablesWithoutTransactions_data();
    void tablesWithoutTransactions();
    void lookalikeKeysReachTheirRow_data();
    void lookalikeKeysReachTheirRow();
    void questionMarkNames_data();
    void questionMarkNames();
    void failedSaveTellsWhatTheServerHolds_data();
    void failedSaveTellsWhatTheServerHolds();
    void keptRowsAreNeverSentAgain_data();
    void keptRowsAreNeverSentAgain();
    void lostSessionWithoutTransactions_data();
    void lostSessionWithoutTransactions();
    void resultBoxOverAnotherTabNamesItsTable_data();
    void resultBoxOverAnotherTabNamesItsTable();
    void tablesNotHeldAreTold_data();
    void tablesNotHeldAreTold();
    void floatChangeOfAnotherWindowIsKept_data();
    void floatChangeOfAnotherWindowIsKept();
    void changeBeforeExactValuesIsKept_data();
    void changeBeforeExactValuesIsKept();
};

void TestGridSaving::savesEditsAndNewRowInOneTransaction()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20), note VARCHAR(20));"
                 "INSERT INTO t VALUES (7, 'a', 'n7'), (8, 'b', 'n8')")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    // The row is found by key, so the test does not rest on the order in which the rows arrive.
    const int seven = gridRowOf(grid, 0, qint64(7));
    QVERIFY(grid.model->setData(grid.model->index(seven, 1), QStringLiteral("x")));
    // A null QString empties the cell, and the server stores NULL.
    QVERIFY(grid.model->setData(grid.model->index(seven, 2), QString()));
    // The new row gets no id; AUTO_INCREMENT gives it 9, after 8.
    grid.model->addNewRow();
    const int added = grid.model->rowCount() - 1;
    QVERIFY(grid.model->setData(grid.model->index(added, 1), QStringLiteral("new")));

    QVERIFY(grid.invoke("saveChanges"));

    // No box at all: the save went through without a question or an error.
    QCOMPARE(responder.count(), 0);
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("Changes saved successfully."));
    // The success message's second argument is 3000.
    QCOMPARE(grid.status.last().at(1).toInt(), 3000);
    QCOMPARE(tableRows(db.admin(), QStringLiteral("SELECT id, name, note FROM t ORDER BY id")),
             (QList<Row>{row({"7", "x", nullptr}), row({"8", "b", "n8"}), row({"9", "new", nullptr})}));
    // The edits are the grid's values now; the new row comes back with a reload.
    QVERIFY(!grid.model->hasChanges());
    QCOMPARE(grid.model->rowCount(), 2);
    // Row 7's loaded value is now the saved 'x'.
    QCOMPARE(grid.model->loadedValue(seven, 1), QVariant(QStringLiteral("x")));
}

void TestGridSaving::failureInTheMiddleChangesNothing()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20) UNIQUE);"
                                            "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(1)), 1), QStringLiteral("z")));
    // Renaming row 2 to 'c' collides with row 3's unique name.
    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(2)), 1), QStringLiteral("c")));
    QVERIFY(grid.invoke("saveChanges"));

    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
    QCOMPARE(responder.last().icon, QMessageBox::Critical);
    QCOMPARE(responder.last().text,
             QStringLiteral("Failed to update existing row: Duplicate entry 'c' for key 'name'"));
    // Row 1's 'z' is not on the server either: the two edits succeed or fail together.
    QCOMPARE(tableRows(db.admin(), QStringLiteral("SELECT id, name FROM t ORDER BY id")),
             (QList<Row>{row({"1", "a"}), row({"2", "b"}), row({"3", "c"})}));
    QVERIFY(grid.model->hasChanges());
    // Both edits stay pending for another attempt, and no success line is shown.
    QCOMPARE(grid.model->pendingEdits().size(), 2);
    QVERIFY(grid.status.isEmpty());
}

void TestGridSaving::editedKeysReachTheLoadedRow_data()
{
    QTest::addColumn<QString>("newKey");
    QTest::addColumn<bool>("deleteInstead");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QList<Row>>("expected");

    // The UPDATE finds row 7 by its loaded key and moves it to 9; an edit to the taken 8 fails
    // with the duplicate error and leaves both rows; a delete with an unsaved key edit to 8
    // removes the loaded row 7, never row 8.
    QTest::newRow("7 to 9 moves row 7") << "9" << false << "" << QList<Row>{row({"8", "eight"}), row({"9", "seven"})};
    QTest::newRow("7 to the taken 8 changes nothing")
        << "8" << false << "Failed to update existing row: Duplicate entry '8' for key 'PRIMARY'"
        << QList<Row>{row({"7", "seven"}), row({"8", "eight"})};
    QTest::newRow("delete with an unsaved key edit to 8")
        << "8" << true << "" << QList<Row>{row({"8", "eight"})};
}

void TestGridSaving::editedKeysReachTheLoadedRow()
{
    QFETCH(QString, newKey);
    QFETCH(bool, deleteInstead);
    QFETCH(QString, error);
    QFETCH(QList<Row>, expected);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20));"
                                            "INSERT INTO t VALUES (7, 'seven'), (8, 'eight')")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    const int seven = gridRowOf(grid, 0, qint64(7));
    // Row 7's key cell now holds newKey, unsaved.
    QVERIFY(grid.model->setData(grid.model->index(seven, 0), newKey));
    if (deleteInstead) {
        responder.queueButton(QMessageBox::Yes);
        grid.selectRows({seven});
        const qsizetype loads = grid.executed.count();
        QVERIFY(grid.invoke("deleteSelectedRecords"));
        QCOMPARE(responder.last().title, QStringLiteral("Confirm Delete"));
        QCOMPARE(responder.last().text, QStringLiteral("Are you sure you want to delete 1 record?"));
        QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("1 record deleted."));
        // The delete reloads the page.
        QTRY_VERIFY(grid.executed.count() > loads && !grid.overlay->isVisible());
        // After the reload, only row 8 is left.
        QCOMPARE(grid.model->rowCount(), 1);
    } else {
        QVERIFY(grid.invoke("saveChanges"));
        QCOMPARE(responder.count(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty())
            QCOMPARE(responder.last().text, error);
    }
    QCOMPARE(tableRows(db.admin(), QStringLiteral("SELECT id, name FROM t ORDER BY id")), expected);
}

void TestGridSaving::backtickNamesSaveDeleteAndTruncate()
{
    PELVOR_SCRATCH_DATABASE(db);
    // A database whose name needs backtick quoting, as in the loading tests.
    PelvorTest::BacktickDatabase hostile(db.admin(), db.name());
    QVERIFY2(hostile.isValid(), qPrintable(db.error()));
    const QString table = QStringLiteral("`%1`.`t``y`").arg(hostile.quoted());
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE %1 (`i``d` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
                                            " `n'm\\` VARCHAR(20), `v``w` VARCHAR(20));"
                                            "INSERT INTO %1 VALUES (1, 'a', 'p'), (2, 'b', 'q'), (3, 'c', 'r')")
                                 .arg(table)),
             qPrintable(db.error()));
    LiveGrid grid(hostile.name(), QStringLiteral("t`y"));
    QVERIFY(grid.open());
    QCOMPARE(grid.model->headers(), (QStringList{"i`d", "n'm\\", "v`w"}));
    ModalResponder responder;
    const QString select = QStringLiteral("SELECT `i``d`, `n'm\\`, `v``w` FROM %1 ORDER BY 1").arg(table);

    // Values with a quote and a backslash, and one wrapped in backticks, must reach the server as
    // typed.
    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(1)), 1), QStringLiteral("it's\\")));
    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(2)), 2), QStringLiteral("`w`")));
    grid.model->addNewRow();
    QVERIFY(grid.model->setData(grid.model->index(grid.model->rowCount() - 1, 2), QStringLiteral("new")));
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(responder.count(), 0);
    QCOMPARE(tableRows(db.admin(), select), (QList<Row>{row({"1", "it's\\", "p"}), row({"2", "b", "`w`"}),
                                                       row({"3", "c", "r"}), row({"4", nullptr, "new"})}));

    // The reload turns the saved edits and the new row into loaded rows that can be selected for
    // the delete.
    QVERIFY(grid.reload());
    responder.queueButton(QMessageBox::Yes);
    grid.selectRows({gridRowOf(grid, 0, qint64(2)), gridRowOf(grid, 0, qint64(3))});
    QVERIFY(grid.invoke("deleteSelectedRecords"));
    QCOMPARE(responder.last().text, QStringLiteral("Are you sure you want to delete 2 records?"));
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("2 records deleted."));
    QCOMPARE(tableRows(db.admin(), select), (QList<Row>{row({"1", "it's\\", "p"}), row({"4", nullptr, "new"})}));
    QVERIFY(grid.settled());

    // Truncate announces the table's change once, with the database and table names unquoted.
    QSignalSpy metadata(grid.viewer, &DataTableViewer::tableMetadataChanged);
    responder.queueButton(QMessageBox::Yes);
    QVERIFY(grid.invoke("truncateTable"));
    QCOMPARE(responder.last().title, QStringLiteral("Truncate Table"));
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    QCOMPARE(responder.last().text,
             QStringLiteral("Are you sure you want to TRUNCATE table 't`y'?\n\nAll data will be permanently deleted!"));
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("Table truncated successfully."));
    QCOMPARE(metadata.count(), 1);
    QCOMPARE(metadata.at(0), (QList<QVariant>{hostile.name(), QStringLiteral("t`y")}));
    QVERIFY(tableRows(db.admin(), select).isEmpty());
    // The reloaded page is empty and offers a row to type into.
    QTRY_VERIFY(!grid.overlay->isVisible() && grid.model->newRows().size() == 1);
}

void TestGridSaving::binaryAndUnsignedKeys_data()
{
    QTest::addColumn<QString>("keyType");
    QTest::addColumn<QStringList>("keys"); // SQL literals, in key order
    QTest::addColumn<QString>("hexKey");   // HEX() of the key as read back

    // The keys are listed in ascending order, so grid row 1 holds the middle key. The BINARY(16)
    // keys are compared through HEX(), and the BIGINT UNSIGNED keys all lie above the largest
    // qint64.
    QTest::newRow("BINARY(16)") << "BINARY(16)"
                                << QStringList{"X'00000000000000000000000000000001'",
                                               "X'00000000000000000000000000000027'",
                                               "X'FF000000000000000000000000000000'"}
                                << "HEX(k)";
    QTest::newRow("BIGINT UNSIGNED above 2^63") << "BIGINT UNSIGNED"
                                                << QStringList{"9223372036854775809", "9223372036854775813",
                                                               "18446744073709551615"}
                                                << "k";
}

void TestGridSaving::binaryAndUnsignedKeys()
{
    QFETCH(QString, keyType);
    QFETCH(QStringList, keys);
    QFETCH(QString, hexKey);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (k %1 NOT NULL PRIMARY KEY, v VARCHAR(10));"
                                            "INSERT INTO t VALUES (%2, 'one'), (%3, 'two'), (%4, 'three')")
                                 .arg(keyType, keys.at(0), keys.at(1), keys.at(2))),
             qPrintable(db.error()));
    const QString select = QStringLiteral("SELECT %1, v FROM t ORDER BY k").arg(hexKey);
    const QList<Row> before = tableRows(db.admin(), select);
    QCOMPARE(before.size(), 3);
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    // The middle row's value, then the middle row itself.
    QVERIFY(grid.model->setData(grid.model->index(1, 1), QStringLiteral("edited")));
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(responder.count(), 0);
    QList<Row> expected = before;
    // Cell [1][1] is v of the middle row; the rows on either side must stay as they were.
    expected[1][1] = "edited";
    QCOMPARE(tableRows(db.admin(), select), expected);
    QVERIFY(grid.settled());

    responder.queueButton(QMessageBox::Yes);
    grid.selectRows({1});
    QVERIFY(grid.invoke("deleteSelectedRecords"));
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("1 record deleted."));
    // Only the middle row goes.
    expected.removeAt(1);
    QCOMPARE(tableRows(db.admin(), select), expected);
}

void TestGridSaving::lostConnectionKeepsNothing_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::newRow("save") << false;
    QTest::newRow("delete") << true;
}

void TestGridSaving::lostConnectionKeepsNothing()
{
    QFETCH(bool, deleting);

    PELVOR_SCRATCH_DATABASE(db);
    // Both triggers sleep 30 s on the row named 'sleepy', id 2: during an update whose new name is
    // still 'sleepy', or during its delete. The sleep gives the other thread time to kill the
    // session while the write is out.
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20));"
                 "INSERT INTO t VALUES (1, 'a'), (2, 'sleepy'), (3, 'c');"
                 "CREATE TRIGGER slow_update BEFORE UPDATE ON t FOR EACH ROW "
                 "BEGIN IF NEW.name = 'sleepy' THEN SET @pause = SLEEP(30); END IF; END;"
                 "CREATE TRIGGER slow_delete BEFORE DELETE ON t FOR EACH ROW "
                 "BEGIN IF OLD.name = 'sleepy' THEN SET @pause = SLEEP(30); END IF; END")),
             qPrintable(db.error()));
    auto bridge = PelvorTest::connectedGridBridge();
    QVERIFY(bridge);
    // The program session's connection id, which the killer thread looks for in PROCESSLIST.
    const QueryResult id = bridge->programSession()->executeNativeQuerySync(QStringLiteral("SELECT CONNECTION_ID()"));
    QVERIFY(id.error.isEmpty() && !id.rows.isEmpty());
    const qulonglong gridSession = id.rows.at(0).at(0).toULongLong();

    LiveGrid grid(bridge.get(), db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;
    const int first = gridRowOf(grid, 0, qint64(1));
    const int sleepy = gridRowOf(grid, 0, qint64(2));
    if (deleting) {
        // Rows go highest first: row 3, then the sleeping one.
        responder.queueButton(QMessageBox::Yes);
        grid.selectRows({first, sleepy, gridRowOf(grid, 0, qint64(3))});
    } else {
        QVERIFY(grid.model->setData(grid.model->index(first, 1), QStringLiteral("first")));
        // Only row 2's key changes, so its name stays 'sleepy' and its UPDATE sleeps in the
        // trigger.
        QVERIFY(grid.model->setData(grid.model->index(sleepy, 0), QStringLiteral("22")));
    }
    const qsizetype loads = grid.executed.count();

    // The operation blocks this thread; the trigger's sleep is the moment
    // to kill the grid's session from another one.
    std::atomic<bool> killed{false};
    // The killer uses its own AdminConnection because this thread is blocked in the write. It
    // polls every 20 ms for up to 20 s, kills the session once it sleeps, and stores in killed
    // whether the KILL succeeded.
    std::thread killer([&] {
        AdminConnection admin;
        const QString sleeping = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1 "
                                                "AND STATE = 'User sleep'")
                                     .arg(gridSession);
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (admin.scalar(sleeping) == "1") {
                killed = admin.exec(QStringLiteral("KILL CONNECTION %1").arg(gridSession));
                return;
            }
            QThread::msleep(20);
        }
    });
    // Blocks until the write has failed and its box was answered.
    QVERIFY(grid.invoke(deleting ? "deleteSelectedRecords" : "saveChanges"));
    killer.join();

    QVERIFY(killed);
    QCOMPARE(responder.last().title, deleting ? QStringLiteral("Delete Error") : QStringLiteral("Save Error"));
    const QString prefix =
        deleting ? QStringLiteral("Failed to delete records: ") : QStringLiteral("Failed to update existing row: ");
    QVERIFY2(responder.last().text.startsWith(prefix), qPrintable(responder.last().text));
    // Even what was sent before the kill left nothing behind: all three rows are as they were.
    QCOMPARE(tableRows(db.admin(), QStringLiteral("SELECT id, name FROM t ORDER BY id")),
             (QList<Row>{row({"1", "a"}), row({"2", "sleepy"}), row({"3", "c"})}));
    // No success line is shown.
    QVERIFY(grid.status.isEmpty());
    // Nothing reloads: the grid keeps what the user chose or typed.
    QTest::qWait(0);
    QCOMPARE(grid.executed.count(), loads);
    // A failed save keeps the user's edits; a failed delete had none to keep.
    QCOMPARE(grid.model->hasChanges(), !deleting);
}

namespace {

// The table of the random test as the test expects it to be.
class Mirror
{
public:
    // The non-key columns of one row, in the form the server reads them back.
    struct Values
    {
        QVariant t;  // QString or null
        QVariant d;  // canonical DECIMAL text or null
        QVariant bl; // QByteArray or null
    };
    using Key = std::pair<qint64, QString>;

    // Rows keyed by the composite primary key (a, b), so a key collision shows up as an existing
    // map key.
    QMap<Key, Values> rows;

    // One stored cell into a key and its values, by grid column.
    static void place(int column, const QVariant& stored, Key& key, Values& values)
    {
        // Columns 0 and 1 are the key parts; 2, 3 and 4 are t, d and bl.
        switch (column) {
        case 0: key.first = stored.toLongLong(); break;
        case 1: key.second = stored.toString(); break;
        case 2: values.t = stored; break;
        case 3: values.d = stored; break;
        default: values.bl = stored; break;
        }
    }

    // What the server reads back, as sortable text rows.
    QList<Row> asRows() const
    {
        // Builds rows in the shape of the test's SELECT a, HEX(b), HEX(t), d, HEX(bl). Strings
        // become UTF-8 and then upper-case hex, byte arrays become hex, DECIMAL text stays as it
        // is, and null stays a null QByteArray. For b = "k'" the hex is "4B27".
        QList<Row> result;
        for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
            const auto hexOrNull = [](const QVariant& v) -> QByteArray {
                if (v.isNull())
                    return QByteArray();
                // t holds a QString, bl a QByteArray; both end up as the hex of the same bytes.
                return v.typeId() == QMetaType::QByteArray ? v.toByteArray().toHex().toUpper()
                                                           : v.toString().toUtf8().toHex().toUpper();
            };
            result.append({QByteArray::number(it.key().first), it.key().second.toUtf8().toHex().toUpper(),
                           hexOrNull(it.value().t), it.value().d.isNull() ? QByteArray() : it.value().d.toByteArray(),
                           hexOrNull(it.value().bl)});
        }
        // Sorted, like the server's rows, so the two lists compare position by position.
        std::sort(result.begin(), result.end());
        return result;
    }
};

// Values a user may type per column; the last of each key and DECIMAL pool
// is refused by the server (an emptied key is NULL, text is no number).
const QStringList intKeys = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", ""};
// The seed rows take textKeys[i % 5], so the empty last entry never keys a row at the start.
const QStringList textKeys = {"k", "k'", "k\\", QString::fromUtf8("\xF0\x9F\x98\x80"), "q\"", ""};
const QStringList texts = {"", "a'b", "c\\d", QString::fromUtf8("\xF0\x9F\x98\x80"), "x\"y", "plain", "%1"};
const QStringList decimals = {"", "0.00", "12.50", "-3.25", "a'b"};
const QStringList blobs = {"", "a'b", "c\\d", QString::fromUtf8("\xF0\x9F\x98\x80"), "\\0x"};
// Bit n set means that pool n's last entry is refused: 0b01011 >> 3 is 1 for column d, while
// 0b01011 >> 2 is 0b10, whose low bit 0 leaves t with none.
constexpr int columnsWithRefusedValue = 0b01011; // a, b and d

const QStringList& poolFor(int column)
{
    // In grid column order: a, b, t, d, bl.
    static const QList<const QStringList*> pools = {&intKeys, &textKeys, &texts, &decimals, &blobs};
    return *pools.at(column);
}

// The value a grid text becomes on the server, or nothing when the server
// refuses it.
std::optional<QVariant> storedValue(int column, const QString& text)
{
    // An empty text in a key column is refused; in any other column it becomes NULL, a null
    // QVariant.
    if (text.isEmpty())
        return column <= 1 ? std::nullopt : std::optional<QVariant>(QVariant());
    switch (column) {
    case 3:
        // Texts outside the pool are predicted refused, and so is "a'b", which is no number. The
        // accepted texts already have two decimals, the way DECIMAL(10,2) reads back.
        if (!decimals.contains(text) || text == QLatin1String("a'b"))
            return std::nullopt;
        return QVariant(text.toUtf8());
    case 4:
        // BLOB values are stored as the text's UTF-8 bytes.
        return QVariant(text.toUtf8());
    default:
        // Columns a, b and t keep the text; place() turns a's text into a number.
        return QVariant(text);
    }
}

} // namespace

void TestGridSaving::randomEditsMatchAMirror()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE r (a INT NOT NULL, b VARCHAR(20) NOT NULL, t TEXT NULL,"
                                            " d DECIMAL(10,2) NULL, bl BLOB NULL, PRIMARY KEY (a, b))")),
             qPrintable(db.error()));

    // The seed comes from PELVOR_RANDOM_SEED when it is set, otherwise at random, and is logged so
    // that a failing run can be repeated.
    const quint32 seed = qEnvironmentVariableIsSet("PELVOR_RANDOM_SEED")
        ? quint32(qEnvironmentVariableIntValue("PELVOR_RANDOM_SEED"))
        : QRandomGenerator::global()->generate();
    qInfo("random grid edits: seed %u (set PELVOR_RANDOM_SEED to repeat)", seed);
    QRandomGenerator random(seed);
    // A refused value one time in twenty, so that most saves go through.
    const auto pickFor = [&random](int column) {
        const QStringList& pool = poolFor(column);
        const bool canRefuse = (columnsWithRefusedValue >> column) & 1;
        if (canRefuse && random.bounded(20) == 0)
            return pool.last();
        // The uniform draw leaves out the refused last entry: for a, bounded(12) picks "1" to
        // "12", never the empty text.
        return pool.at(int(random.bounded(quint32(pool.size() - (canRefuse ? 1 : 0)))));
    };

    Mirror mirror;
    // Twelve seed rows (i, textKeys[i % 5]), all distinct because i differs.
    for (int i = 1; i <= 12; ++i) {
        const Mirror::Key key{i, textKeys.at(i % 5)};
        if (mirror.rows.contains(key))
            continue;
        // Backslashes are escaped before quotes, so the backslash added for a quote is not doubled
        // in turn.
        mirror.rows.insert(key, {QStringLiteral("t%1").arg(i), QByteArray("1.00"), QByteArray("b")});
        QVERIFY(db.admin().exec(QStringLiteral("INSERT INTO r VALUES (%1, '%2', 't%1', 1.00, 'b')")
                                    .arg(i)
                                    .arg(QString(key.second).replace("\\", "\\\\").replace("'", "\\'"))));
    }
    const QString compare = QStringLiteral("SELECT a, HEX(b), HEX(t), d, HEX(bl) FROM r");

    LiveGrid grid(db.name(), QStringLiteral("r"));
    QVERIFY(grid.open());
    ModalResponder responder;

    // Keys come from the loaded values, as they were before any unsaved edit.
    const auto keyOfRow = [&grid](int row) {
        return Mirror::Key{grid.model->loadedValue(row, 0).toLongLong(), grid.model->loadedValue(row, 1).toString()};
    };

    int operations = 0;
    int saves = 0;
    int failures = 0;
    // Each deleted row, edited cell or new row counts as one operation, until 2000.
    while (operations < 2000) {
        const int loaded = grid.model->loadedRowCount();
        // Three batches in ten delete, as long as there are rows to delete.
        const bool deleteBatch = loaded > 0 && random.bounded(10) < 3;
        responder.clear();

        if (deleteBatch) {
            QList<int> chosen;
            // One to three distinct rows, never more than are loaded.
            const int count = 1 + int(random.bounded(std::min(3, loaded)));
            while (chosen.size() < count) {
                const int r = int(random.bounded(loaded));
                if (!chosen.contains(r))
                    chosen.append(r);
            }
            // An unsaved key edit never changes which row goes.
            if (random.bounded(3) == 0)
                QVERIFY(grid.model->setData(grid.model->index(chosen.first(), 0), pickFor(0)));
            // The mirror drops the rows by their loaded keys: the delete is expected to succeed
            // whatever key edit was typed, and its only box to be the confirmation.
            for (int r : std::as_const(chosen))
                mirror.rows.remove(keyOfRow(r));
            responder.queueButton(QMessageBox::Yes);
            grid.selectRows(chosen);
            QVERIFY(grid.invoke("deleteSelectedRecords"));
            QVERIFY2(responder.count() == 1, qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(responder.last().text)));
            operations += int(chosen.size());
        } else {
            // Edits and new rows, then Save; the mirror predicts the outcome.
            QMap<int, QMap<int, QString>> edits;
            // edits keeps the last text given to each cell, the one setData left in it.
            QList<QMap<int, QString>> added;
            const int count = 1 + int(random.bounded(5));
            for (int i = 0; i < count; ++i) {
                // Seven steps in ten edit a loaded cell; the rest add a new row.
                if (loaded > 0 && random.bounded(10) < 7) {
                    const int r = int(random.bounded(loaded));
                    const int column = int(random.bounded(5));
                    const QString text = pickFor(column);
                    edits[r][column] = text;
                    QVERIFY(grid.model->setData(grid.model->index(r, column), text));
                } else {
                    grid.model->addNewRow();
                    const int r = grid.model->rowCount() - 1;
                    QMap<int, QString> values;
                    for (int column = 0; column < 5; ++column) {
                        // Keys are usually given, other cells often left out.
                        if (random.bounded(20) < (column <= 1 ? 19 : 12)) {
                            values[column] = pickFor(column);
                            QVERIFY(grid.model->setData(grid.model->index(r, column), values[column]));
                        }
                    }
                    added.append(values);
                }
                ++operations;
            }

            // The outcome is predicted on a copy, which replaces the mirror only if the grid's
            // save succeeds. Edited rows are applied in row order, each leaving its old key and
            // taking its new one. A refused value, or a new key already held by another row,
            // predicts that the whole save is refused.
            Mirror after = mirror;
            bool ok = true;
            for (auto it = edits.constBegin(); ok && it != edits.constEnd(); ++it) {
                const Mirror::Key oldKey = keyOfRow(it.key());
                Mirror::Values values = after.rows.value(oldKey);
                Mirror::Key newKey = oldKey;
                for (auto cell = it.value().constBegin(); ok && cell != it.value().constEnd(); ++cell) {
                    const std::optional<QVariant> stored = storedValue(cell.key(), cell.value());
                    if (!stored) {
                        ok = false;
                        break;
                    }
                    Mirror::place(cell.key(), *stored, newKey, values);
                }
                if (!ok)
                    break;
                after.rows.remove(oldKey);
                if (after.rows.contains(newKey)) {
                    ok = false;
                    break;
                }
                after.rows.insert(newKey, values);
            }
            for (const QMap<int, QString>& values : std::as_const(added)) {
                if (!ok)
                    break;
                // A new row left wholly empty is expected to write nothing.
                if (values.isEmpty())
                    continue;
                // A new row lacking either key part cannot be stored.
                if (!values.contains(0) || !values.contains(1)) {
                    ok = false;
                    break;
                }
                Mirror::Key key;
                Mirror::Values row;
                for (auto cell = values.constBegin(); cell != values.constEnd(); ++cell) {
                    const std::optional<QVariant> stored = storedValue(cell.key(), cell.value());
                    if (!stored) {
                        ok = false;
                        break;
                    }
                    Mirror::place(cell.key(), *stored, key, row);
                }
                // A refused value, or a key already present, refuses the whole save.
                if (!ok || after.rows.contains(key)) {
                    ok = false;
                    break;
                }
                after.rows.insert(key, row);
            }

            QVERIFY(grid.invoke("saveChanges"));
            ++saves;
            // Any box here can only be the save's error, so an empty responder means the save went
            // through.
            const bool saved = responder.count() == 0;
            QVERIFY2(saved == ok, qPrintable(QStringLiteral("seed %1, save %2: expected %3, box \"%4\"")
                                                 .arg(seed)
                                                 .arg(saves)
                                                 .arg(ok ? "success" : "failure", responder.last().text)));
            if (saved) {
                mirror = after;
            } else {
                ++failures;
                QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
                QVERIFY(grid.model->hasChanges());
                // Dropping the refused edits brings the grid back to what the server holds before
                // the next round.
                grid.model->discardChanges();
            }
            // The reload turns saved rows and edits into loaded rows, which later rounds pick by
            // key.
            QVERIFY(grid.reload());
        }

        QVERIFY(grid.settled());
        QList<Row> server = tableRows(db.admin(), compare);
        std::sort(server.begin(), server.end());
        const QList<Row> expected = mirror.asRows();
        int differing = 0;
        // After sorting, rows are compared position by position; each mismatch, and each row one
        // list has beyond the other, counts once.
        for (qsizetype i = 0; i < std::max(server.size(), expected.size()); ++i)
            differing += (i < server.size() && i < expected.size() && server.at(i) == expected.at(i)) ? 0 : 1;
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("seed %1 after %2 operations: %3 rows differ")
                                                .arg(seed)
                                                .arg(operations)
                                                .arg(differing)));
    }
    // The summary goes to the log whatever the outcome of the final check.
    qInfo("%d operations, %d saves of which %d refused", operations, saves, failures);
    // The run met both outcomes.
    QVERIFY(failures > 0 && failures < saves);
}

void TestGridSaving::unsavedEditsAskFirst_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("edit");      // "cell", "empty row" (an added row left empty) or "" (none)
    QTest::addColumn<int>("answer");        // the button pressed on "Unsaved Changes"; 0: no question expected
    QTest::addColumn<bool>("goesOn");       // a page was loaded, or the tab may close
    QTest::addColumn<QByteArray>("stored"); // v of id 51 on the server afterwards

    // Each of the twelve actions meets the question and is cancelled: nothing loads, the tab stays
    // open, and v of id 51 keeps its value. Four of them are also answered Discard, which goes on
    // without saving, and Save, which stores 'edited' first.
    const QStringList actions{"First Page", "Previous Page", "Next Page", "Last Page", "page field", "page size",
                              "sort",       "Refresh",       "Refresh Data", "Ctrl+R", "menu Refresh", "close"};
    for (const QString& action : actions)
        QTest::addRow("%s, Cancel", qPrintable(action)) << action << "cell" << int(QMessageBox::Cancel) << false
                                                       << QByteArray("v51");
    for (const char* action : {"Next Page", "sort", "Refresh", "close"}) {
        QTest::addRow("%s, Discard", action) << action << "cell" << int(QMessageBox::Discard) << true
                                             << QByteArray("v51");
        QTest::addRow("%s, Save", action) << action << "cell" << int(QMessageBox::Save) << true
                                          << QByteArray("edited");
    }
    // Without edits nothing is asked; an added row left empty is not asked about either.
    QTest::newRow("Next Page without edits") << "Next Page" << "" << 0 << true << QByteArray("v51");
    QTest::newRow("close without edits") << "close" << "" << 0 << true << QByteArray("v51");
    QTest::newRow("Refresh with an empty new row") << "Refresh" << "empty row" << 0 << true << QByteArray("v51");
}

void TestGridSaving::unsavedEditsAskFirst()
{
    QFETCH(QString, action);
    QFETCH(QString, edit);
    QFETCH(int, answer);
    QFETCH(bool, goesOn);
    QFETCH(QByteArray, stored);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10));"
                                            "INSERT INTO t SELECT seq, CONCAT('v', seq) FROM seq_1_to_150")),
             qPrintable(db.error()));
    // The grid as a work tab, as the main window shows it.
    QTabWidget tabs;
    QTreeWidget tree;
    // WorkTabs shows the viewer as a work tab in tabs, as the main window does, and its tab text
    // marks unsaved edits.
    WorkTabs workTabs(&tabs, &tree);
    LiveGrid grid(db.name(), QStringLiteral("t"));
    workTabs.focusOrAdd(grid.viewer, QStringLiteral("t"), QStringLiteral("table_data"), db.name(), QStringLiteral("t"),
                        nullptr, nullptr);
    tabs.resize(1000, 600);
    tabs.show();
    // An active window, so that the Ctrl+R press and the page field's Return reach their widgets.
    QApplication::setActiveWindow(&tabs);
    QVERIFY(QTest::qWaitForWindowActive(&tabs));
    QVERIFY(grid.settled());
    auto* sizes = grid.viewer->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
    auto* pageEdit = grid.viewer->findChild<QLineEdit*>(QStringLiteral("pageEdit"));
    // Page size 50 and Next Page put ids 51 to 100 on the page, with id 51 first.
    sizes->setCurrentText(QStringLiteral("50"));
    QVERIFY(grid.settled());
    QTRY_VERIFY(grid.button(QStringLiteral("Last Page"))->isEnabled());
    QVERIFY(grid.clickAndLoad(QStringLiteral("Next Page")));
    QCOMPARE(grid.cell(0, 0), QVariant(qint64(51)));

    if (edit == QLatin1String("cell")) {
        QVERIFY(grid.model->setData(grid.model->index(0, 1), QStringLiteral("edited")));
    } else if (edit == QLatin1String("empty row")) {
        grid.button(QStringLiteral("Add Row"))->click();
        QVERIFY(grid.model->hasChanges());
    }
    // Only a cell edit marks the tab with "* "; an empty added row does not.
    const bool marked = edit == QLatin1String("cell");
    QCOMPARE(tabs.tabText(0), marked ? QStringLiteral("* t") : QStringLiteral("t"));

    ModalResponder responder;
    if (answer != 0)
        responder.queueButton(QMessageBox::StandardButton(answer));
    const qsizetype loads = grid.executed.count();
    bool mayClose = false;
    if (action == QLatin1String("close")) {
        // Asks the close question for tab 0; the callback runs only when the tab may close.
        askToCloseWorkTab(&tabs, &tabs, 0, [&mayClose] { mayClose = true; });
    } else if (action == QLatin1String("page field")) {
        pageEdit->setText(QStringLiteral("3"));
        QTest::keyClick(pageEdit, Qt::Key_Return);
    } else if (action == QLatin1String("page size")) {
        sizes->setCurrentText(QStringLiteral("100"));
    } else if (action == QLatin1String("sort")) {
        MenuPicker picker(QStringLiteral("Sort Descending"));
        grid.clickColumnMenuButton(1);
        QVERIFY(picker.waitForAnswer());
    } else if (action == QLatin1String("Ctrl+R")) {
        grid.view->setFocus();
        QTest::keyClick(grid.view, Qt::Key_R, Qt::ControlModifier);
    } else if (action == QLatin1String("menu Refresh")) {
        MenuPicker picker(QStringLiteral("Refresh"));
        const QPoint at = grid.view->visualRect(grid.model->index(1, 1)).center();
        // A context menu event at cell (1, 1) in the view's viewport, answered with the menu's
        // Refresh entry.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid.view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid.view->viewport(), &event);
        QVERIFY(picker.waitForAnswer());
    } else {
        // The remaining actions are the toolbar buttons named as the action.
        grid.button(action)->click();
    }
    QVERIFY(grid.settled());

    // Zero means no question was expected, and none may appear.
    if (answer == 0) {
        QCOMPARE(responder.count(), 0);
    } else {
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.last().title, QStringLiteral("Unsaved Changes"));
        // The question gives its reason: before closing, or before the grid reloads.
        QCOMPARE(responder.last().text,
                 QStringLiteral("Table 't' has unsaved changes.\nDo you want to save them %1?")
                     .arg(action == QLatin1String("close") ? "before closing" : "before the grid reloads"));
    }
    // For the other actions, a page query was recorded exactly when the action went on.
    if (action == QLatin1String("close"))
        QTRY_COMPARE(mayClose, goesOn);
    else
        QCOMPARE(grid.executed.count() > loads, goesOn);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT v FROM t WHERE id = 51")), stored);
    // Going on leaves no unsaved edits behind, and the tab loses its mark.
    if (goesOn) {
        QVERIFY(!grid.viewer->hasUnsavedEdits());
        QCOMPARE(tabs.tabText(0), QStringLiteral("t"));
    } else {
        // Cancel: the edit, the page and the controls stay as they were.
        QCOMPARE(grid.cell(0, 1), QVariant(QStringLiteral("edited")));
        // Cancel keeps the tab marked.
        QCOMPARE(tabs.tabText(0), QStringLiteral("* t"));
        QCOMPARE(pageEdit->text(), QStringLiteral("2"));
        QCOMPARE(sizes->currentText(), QStringLiteral("50"));
        QCOMPARE(grid.cell(0, 0), QVariant(qint64(51)));
    }
}

void TestGridSaving::undoAfterASaveChangesNothing_data()
{
    QTest::addColumn<bool>("escape"); // Esc, else the Undo key
    QTest::newRow("Esc") << true;
    QTest::newRow("Undo key") << false;
}

void TestGridSaving::undoAfterASaveChangesNothing()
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
    selection->select(QItemSelection(grid.model->index(0, 1), grid.model->index(1, 1)), QItemSelectionModel::Select);
    selection->setCurrentIndex(grid.model->index(0, 1), QItemSelectionModel::NoUpdate);
    grid.view->setFocus();
    // Both cells become "x", and the save stores them.
    QVERIFY(grid.typeIntoSelection(Qt::Key_X));
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(responder.count(), 0);
    const QString stored = QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id) FROM t");
    // Both rows hold "x" on the server.
    QCOMPARE(db.admin().scalar(stored), QByteArray("x,x"));

    grid.view->setFocus();
    // Esc or Undo after the save must find nothing to take back: no change appears, and the cell
    // keeps the saved "x".
    if (escape)
        QTest::keyClick(grid.view, Qt::Key_Escape);
    else
        QTest::keySequence(grid.view, QKeySequence::keyBindings(QKeySequence::Undo).first());
    QVERIFY(!grid.model->hasChanges());
    QCOMPARE(grid.cell(0, 1), QVariant(QStringLiteral("x")));
    // A second save leaves the server as it was.
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(db.admin().scalar(stored), QByteArray("x,x"));
}

// Keys whose shown value does not reach the row, and rows that changed on
// the server after the grid read them. Two rows are written at once (edited
// to "edited" and "also", or deleted together): the server then holds both
// changes, or the whole unit was refused and the server is as it was.
void TestGridSaving::keysAndConcurrentChanges_data()
{
    QTest::addColumn<QString>("keyType");
    QTest::addColumn<QStringList>("keys"); // SQL literals, inserted as r0, r1, ... in UTC
    QTest::addColumn<QString>("zone");     // the grid session's time zone, empty for the server's
    QTest::addColumn<QString>("readBack"); // the key as the check reads it
    QTest::addColumn<QString>("concurrent"); // run by another session once the grid has read the rows
    QTest::addColumn<bool>("refused");

    // 05:30 and 06:30 UTC both read 01:30 in New York, before and after
    // the clocks went back; the second row is the one written.
    QTest::newRow("TIMESTAMP in a DST fold")
        << "TIMESTAMP" << QStringList{"'2024-11-03 06:30:00'", "'2024-11-03 05:30:00'", "'2024-11-03 07:30:00'"}
        << "America/New_York" << "UNIX_TIMESTAMP(k)" << "" << false;
    // FLOAT keeps about seven significant digits, a DOUBLE such as 0.1 + 0.2 differs from its
    // decimal text, and BIT keys are read back as numbers through k + 0. The last four rows change
    // r0 from another session after the grid has read it, so the unit is refused.
    QTest::newRow("FLOAT with 7 digits") << "FLOAT" << QStringList{"1234567", "0.1234567"} << ""
                                         << "CAST(k AS DOUBLE)" << "" << false;
    QTest::newRow("FLOAT max") << "FLOAT" << QStringList{"3.4028234663852886e38", "-1.17549435e-38"} << ""
                               << "CAST(k AS DOUBLE)" << "" << false;
    QTest::newRow("DOUBLE") << "DOUBLE" << QStringList{"0.1e0 + 0.2e0", "1.7976931348623157e308", "1e0 / 3e0"}
                            << "" << "k" << "" << false;
    QTest::newRow("BIT(8)") << "BIT(8)" << QStringList{"5", "255", "0"} << "" << "k + 0" << "" << false;
    QTest::newRow("BIT(64)") << "BIT(64)" << QStringList{"18446744073709551615", "1"} << "" << "k + 0" << ""
                             << false;
    QTest::newRow("row deleted by another session")
        << "INT" << QStringList{"7", "8"} << "" << "k" << "DELETE FROM t WHERE k = 7" << true;
    QTest::newRow("row re-keyed by another session")
        << "INT" << QStringList{"7", "8"} << "" << "k" << "UPDATE t SET k = 9 WHERE k = 7" << true;
    QTest::newRow("key reused by another session")
        << "INT" << QStringList{"7", "8"} << "" << "k" << "DELETE FROM t WHERE k = 7; INSERT INTO t VALUES (7, 'other')"
        << true;
    QTest::newRow("value changed by another session")
        << "INT" << QStringList{"7", "8"} << "" << "k" << "UPDATE t SET v = 'r0 too' WHERE k = 7" << true;
}

void TestGridSaving::keysAndConcurrentChanges()
{
    QFETCH(QString, keyType);
    QFETCH(QStringList, keys);
    QFETCH(QString, zone);
    QFETCH(QString, readBack);
    QFETCH(QString, concurrent);
    QFETCH(bool, refused);

    PELVOR_SCRATCH_DATABASE(db);
    // The zone's rules are loaded into the server before any session uses the zone.
    if (!zone.isEmpty()) {
        QString error;
        QVERIFY2(PelvorTest::loadTimeZone(zone, &error), qPrintable(error));
    }
    const QString select = QStringLiteral("SELECT %1, v FROM t ORDER BY k").arg(readBack);

    // Each case runs twice, save then delete, each time on a fresh table and a fresh bridge.
    for (const bool deleting : {false, true}) {
        QStringList values;
        for (int i = 0; i < keys.size(); ++i)
            values.append(QStringLiteral("(%1, 'r%2')").arg(keys.at(i)).arg(i));
        // The admin session inserts in UTC, so TIMESTAMP literals are taken as UTC instants.
        QVERIFY2(db.admin().exec(QStringLiteral("DROP TABLE IF EXISTS t; SET time_zone = '+00:00';"
                                                "CREATE TABLE t (k %1 NOT NULL PRIMARY KEY, v VARCHAR(20));"
                                                "INSERT INTO t VALUES %2")
                                     .arg(keyType, values.join(QStringLiteral(", ")))),
                 qPrintable(db.error()));
        auto bridge = PelvorTest::connectedGridBridge();
        QVERIFY(bridge);
        // A server whose default time zone is `zone`, as the program's
        // session starts with it.
        if (!zone.isEmpty())
            QVERIFY(bridge->programSession()->executeUpdateSync(QStringLiteral("SET time_zone = '%1'").arg(zone)));
        LiveGrid grid(bridge.get(), db.name(), QStringLiteral("t"));
        QVERIFY(grid.open());
        ModalResponder responder;
        // The other session's change comes after the grid read its rows and before the write.
        if (!concurrent.isEmpty())
            QVERIFY2(db.admin().exec(concurrent), qPrintable(db.error()));
        // Read after that change: what a refused unit must leave untouched.
        const QList<Row> before = tableRows(db.admin(), select);

        // r0 is the row the test is about, r1 goes with it in the same unit.
        const int target = gridRowOf(grid, 1, QStringLiteral("r0"));
        // Rows are found by v, which is unique, since the keys may show alike.
        const int other = gridRowOf(grid, 1, QStringLiteral("r1"));
        QVERIFY(target >= 0 && other >= 0);
        QList<Row> expected = before;
        if (deleting) {
            // The delete's confirmation is answered Yes.
            responder.queueButton(QMessageBox::Yes);
            grid.selectRows({target, other});
            QVERIFY(grid.invoke("deleteSelectedRecords"));
            // Both written rows leave the expected table.
            expected.erase(std::remove_if(expected.begin(), expected.end(),
                                          [](const Row& r) { return r.at(1) == "r0" || r.at(1) == "r1"; }),
                           expected.end());
        } else {
            QVERIFY(grid.model->setData(grid.model->index(target, 1), QStringLiteral("edited")));
            QVERIFY(grid.model->setData(grid.model->index(other, 1), QStringLiteral("also")));
            QVERIFY(grid.invoke("saveChanges"));
            for (Row& r : expected) {
                if (r.at(1) == "r0")
                    r[1] = "edited";
                else if (r.at(1) == "r1")
                    r[1] = "also";
            }
        }
        // The error title that would mark a refused write.
        const QString title = deleting ? QStringLiteral("Delete Error") : QStringLiteral("Save Error");
        if (refused) {
            QCOMPARE(responder.last().title, title);
            QVERIFY2(responder.last().text.contains(QLatin1String("was changed or deleted on the server since it "
                                                                  "was loaded")),
                     qPrintable(responder.last().text));
            // A refusal leaves even r1, which nothing else touched, as it was.
            QCOMPARE(tableRows(db.admin(), select), before);
        } else {
            // The last box, if any, is not the write's error.
            QVERIFY2(responder.last().title != title, qPrintable(responder.last().text));
            QCOMPARE(tableRows(db.admin(), select), expected);
        }
        QVERIFY(grid.settled());
    }
}

// A BIT cell shows the number it holds and takes a typed number (or b'...')
// as that number, not as the codes of its characters.
void TestGridSaving::bitValuesAreNumbers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored"); // b + 0 after the save; null when refused
    QTest::addColumn<QString>("error");

    // A typed decimal or b'...' is stored as that number; an emptied cell becomes NULL, shown as
    // "(null)"; refused text keeps the old 5.
    QTest::newRow("decimal") << "6" << QByteArray("6") << "";
    QTest::newRow("binary literal") << "b'101'" << QByteArray("5") << "";
    QTest::newRow("largest") << "255" << QByteArray("255") << "";
    QTest::newRow("emptied is NULL") << "" << QByteArray() << "";
    QTest::newRow("no number")
        << "six" << QByteArray("5")
        << "Failed to update existing row: 'six' is no value for the BIT column b: type a number, or b'...' with "
           "binary digits";
}

void TestGridSaving::bitValuesAreNumbers()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    QFETCH(QString, error);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, b BIT(8) NULL);"
                                            "INSERT INTO t VALUES (1, 5), (2, NULL)")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;
    const int one = gridRowOf(grid, 0, qint64(1));
    // Both the display and the edit role show the number 5, not a character.
    QCOMPARE(grid.model->index(one, 1).data(Qt::DisplayRole).toString(), QStringLiteral("5"));
    QCOMPARE(grid.model->index(one, 1).data(Qt::EditRole).toString(), QStringLiteral("5"));

    // setData takes the text as typed; the check of the value comes with the save.
    QVERIFY(grid.model->setData(grid.model->index(one, 1), typed));
    QVERIFY(grid.invoke("saveChanges"));
    if (error.isEmpty()) {
        QCOMPARE(responder.count(), 0);
        QVERIFY(grid.settled());
        // After the reload the cell shows the stored number, or "(null)".
        QCOMPARE(grid.model->index(one, 1).data(Qt::DisplayRole).toString(),
                 stored.isNull() ? QStringLiteral("(null)") : QString::fromLatin1(stored));
    } else {
        QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
        QCOMPARE(responder.last().text, error);
    }
    // b + 0 reads the BIT as a number; a null result is the NULL of the emptied case.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT b + 0 FROM t WHERE id = 1")), stored);
}

// A key with a part the grid does not show is refused by its name.
void TestGridSaving::keyWithInvisibleColumnIsNamed_data()
{
    saveAndDeleteRows();
}

void TestGridSaving::keyWithInvisibleColumnIsNamed()
{
    QFETCH(bool, deleting);
    PELVOR_SCRATCH_DATABASE(db);
    // id is INVISIBLE, so SELECT * and the grid leave it out; the two rows differ only in id, both
    // having x = 1.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT NOT NULL INVISIBLE DEFAULT 0, x INT NOT NULL,"
                                            " PRIMARY KEY (id, x)); INSERT INTO t (id, x) VALUES (1, 1), (2, 1)")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;
    if (deleting) {
        // No confirmation is queued, and the refusal comes as the only box.
        grid.selectRows({0});
        QVERIFY(grid.invoke("deleteSelectedRecords"));
        QCOMPARE(responder.last().title, QStringLiteral("Delete Error"));
        QCOMPARE(responder.last().text, QStringLiteral("Cannot delete saved records: the primary key of this table "
                                                       "has an invisible column (id), which the grid does not show."));
    } else {
        // Only x is edited; the save is refused before anything is written.
        QVERIFY(grid.model->setData(grid.model->index(0, 0), QStringLiteral("5")));
        QVERIFY(grid.invoke("saveChanges"));
        QCOMPARE(responder.last().title, QStringLiteral("Cannot Update"));
        QCOMPARE(responder.last().text,
                 QStringLiteral("The primary key of this table has an invisible column (id), which the grid does not "
                                "show, so its rows cannot be told apart. Updates are disabled to prevent data "
                                "corruption."));
    }
    QCOMPARE(responder.count(), 1);
    // Both rows stay as they were.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id, ':', x ORDER BY id) FROM t")),
             QByteArray("1:1,2:1"));
}

// The program's session is lost while a query tab holds a setting on the
// user's: the grid's write opens a new session of the program's by itself
// and writes each row once, and the tab keeps its setting.
void TestGridSaving::lostProgramSessionReopensForTheWrite_data()
{
    saveAndDeleteRows();
}

void TestGridSaving::lostProgramSessionReopensForTheWrite()
{
    QFETCH(bool, deleting);
    PELVOR_SCRATCH_DATABASE(db);
    SharedConnectionGrid shared;
    QVERIFY2(shared.open(db), qPrintable(db.error()));
    LiveGrid& grid = *shared.grid;
    ModalResponder responder;
    const QString select = QStringLiteral("SELECT id, name FROM t ORDER BY id");

    const int first = gridRowOf(grid, 0, qint64(1));
    // Delete both rows, or edit row 1 and add a row named 'new'.
    if (deleting) {
        grid.selectRows({first, gridRowOf(grid, 0, qint64(2))});
    } else {
        QVERIFY(grid.model->setData(grid.model->index(first, 1), QStringLiteral("x")));
        grid.model->addNewRow();
        QVERIFY(grid.model->setData(grid.model->index(grid.model->rowCount() - 1, 1), QStringLiteral("new")));
    }
    // A query tab's setting lives on the user's session; the program's
    // session, which holds none, is lost.
    QVERIFY(PelvorTest::userRuns(*shared.bridge->userSession(), QStringLiteral("SET @tab_setting = 1")));
    // Kills the program session by its connection id and waits until the server no longer lists
    // it, before the write starts.
    QVERIFY(PelvorTest::killSessionAndWait(db.admin(), PelvorTest::sessionId(*shared.bridge)));

    // The write goes on a new session of the program's, once.
    QVERIFY(writeAsTheUser(grid, responder, deleting));
    // No error box; a delete's confirmation passes this check.
    QVERIFY2(!responder.last().title.endsWith(QLatin1String("Error")), qPrintable(responder.last().text));
    // Each row is written once: the new row takes id 3, and a repeated insert would have added id
    // 4.
    QCOMPARE(tableRows(db.admin(), select),
             deleting ? QList<Row>{} : (QList<Row>{row({"1", "x"}), row({"2", "b"}), row({"3", "new"})}));
    // The tab keeps its setting and hears of no loss.
    const QueryResult setting = shared.bridge->userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT @tab_setting")));
    QVERIFY2(setting.error.isEmpty(), qPrintable(setting.error));
    // The user's session still holds @tab_setting, so the write did not touch it.
    QCOMPARE(setting.rows.value(0).value(0).toString(), QStringLiteral("1"));
}

// A query tab's transaction is the user's: a grid write commits on its own,
// neither joining it nor ending it.
void TestGridSaving::queryTabTransactionIsNeitherJoinedNorEnded_data()
{
    saveAndDeleteRows();
}

void TestGridSaving::queryTabTransactionIsNeitherJoinedNorEnded()
{
    QFETCH(bool, deleting);
    PELVOR_SCRATCH_DATABASE(db);
    SharedConnectionGrid shared;
    QVERIFY2(shared.open(db), qPrintable(db.error()));
    LiveGrid& grid = *shared.grid;
    ModalResponder responder;

    // What a query tab sends.
    UserSession& tab = *shared.bridge->userSession();
    // The tab's transaction holds an uncommitted row 9.
    QVERIFY(tab.executeNativeQuerySync(UserSql(QStringLiteral("START TRANSACTION"))).error.isEmpty());
    QVERIFY(tab.executeNativeQuerySync(UserSql(QStringLiteral("INSERT INTO %1.t VALUES (9, 'tab')").arg(db.quotedName())))
                .error.isEmpty());

    const int first = gridRowOf(grid, 0, qint64(1));
    if (deleting)
        grid.selectRows({first});
    else
        QVERIFY(grid.model->setData(grid.model->index(first, 1), QStringLiteral("x")));
    // The grid writes row 1 while the tab's transaction is open.
    QVERIFY(writeAsTheUser(grid, responder, deleting));
    QVERIFY2(!responder.last().title.endsWith(QLatin1String("Error")), qPrintable(responder.last().text));
    QVERIFY(!grid.model->hasChanges());
    // Committed: another session sees it while the tab's row is still the
    // tab's alone.
    QCOMPARE(tableRows(db.admin(), QStringLiteral("SELECT id, name FROM t ORDER BY id")),
             deleting ? QList<Row>{row({"2", "b"})} : (QList<Row>{row({"1", "x"}), row({"2", "b"})}));

    // The tab's transaction is still open after the grid's commit.
    QVERIFY(tab.isInTransaction());
    // Rolling back removes only the tab's row 9; the grid's change stays, since it was committed
    // on its own.
    QVERIFY(tab.executeNativeQuerySync(UserSql(QStringLiteral("ROLLBACK"))).error.isEmpty());
    QCOMPARE(tableRows(db.admin(), QStringLiteral("SELECT id, name FROM t ORDER BY id")),
             deleting ? QList<Row>{row({"2", "b"})} : (QList<Row>{row({"1", "x"}), row({"2", "b"})}));
}

// A server whose default sql_mode is not strict (the program's session
// starts with it) stores what it can and warns: the save says so, and the
// grid shows what the server holds.
void TestGridSaving::clippedValuesAreReported_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("warning");

    // TINYINT tops out at 127, and VARCHAR(3) keeps "abc".
    QTest::newRow("300 into TINYINT") << 1 << "300" << "127" << "Out of range value for column 'n'";
    QTest::newRow("abcdef into VARCHAR(3)") << 2 << "abcdef" << "abc" << "Data truncated for column 's'";
    QTest::newRow("emoji into utf8mb3") << 3 << QString::fromUtf8("\xF0\x9F\x98\x80") << "?"
                                        << "Incorrect string value";
}

void TestGridSaving::clippedValuesAreReported()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, warning);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, n TINYINT, s VARCHAR(3),"
                                            " u VARCHAR(10) CHARACTER SET utf8mb3); INSERT INTO t VALUES (1, 1, 'a', 'a')")),
             qPrintable(db.error()));
    auto bridge = PelvorTest::connectedGridBridge();
    QVERIFY(bridge);
    // Turns strict mode off on the program session, so the server clips the value and warns
    // instead of refusing it.
    QVERIFY(bridge->programSession()->executeUpdateSync(QStringLiteral("SET SESSION sql_mode = ''")));
    LiveGrid grid(bridge.get(), db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    QVERIFY(grid.model->setData(grid.model->index(0, column), typed));
    QVERIFY(grid.invoke("saveChanges"));
    // A single box, a warning, not an error.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Save Warnings"));
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    // The box counts the server's warnings and quotes them.
    QVERIFY2(responder.last().text.contains(QLatin1String("the server reported 1 warning"))
                 && responder.last().text.contains(warning),
             qPrintable(responder.last().text));
    QVERIFY(grid.settled());
    QVERIFY(!grid.model->hasChanges());
    // The grid reloads and shows the clipped value the server holds.
    QCOMPARE(grid.cell(0, column).toString(), stored);
    QCOMPARE(QString::fromUtf8(db.admin().query(QStringLiteral("SELECT * FROM t")).value(0).value(column)), stored);
}

// The server ran COMMIT and the answer never came: the save says that its
// outcome is unknown, keeps nothing that a second Save would insert again,
// and reloads what the server holds.
void TestGridSaving::lostCommitAnswerIsNeverSentAgain()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name "
                                            "VARCHAR(20)); INSERT INTO t VALUES (1, 'a')")),
             qPrintable(db.error()));
    // The proxy sits between the bridge and the server and can cut the connection at a chosen
    // statement.
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile()), qPrintable(bridge.lastError()));
    LiveGrid grid(&bridge, db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    QVERIFY(grid.model->setData(grid.model->index(0, 1), QStringLiteral("x")));
    grid.model->addNewRow();
    QVERIFY(grid.model->setData(grid.model->index(1, 1), QStringLiteral("new")));
    // The connection is cut once the server has answered COMMIT, so the commit is made but its
    // answer is lost.
    proxy.cutAfterServerAnswers("COMMIT");
    QVERIFY(grid.invoke("saveChanges"));
    // The cut did happen during this save.
    QVERIFY(proxy.triggered());
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
    // The box says the outcome is unknown instead of calling the save failed.
    QVERIFY2(responder.last().text.contains(QLatin1String("it is not known whether the server saved the rows")),
             qPrintable(responder.last().text));
    // Nothing stays pending, so no later save can send the rows a second time.
    QVERIFY(!grid.model->hasChanges());
    QVERIFY(grid.settled());

    // The grid reloaded through a new connection and shows the server's rows.
    QCOMPARE(grid.model->loadedRowCount(), 2);
    // The new row, id 2, is a loaded row now.
    QCOMPARE(grid.cell(1, 1).toString(), QStringLiteral("new"));
    // Save again: nothing is pending, nothing goes out.
    QVERIFY(grid.invoke("saveChanges"));
    // The second save shows no box and sends nothing, and the server holds the new row once.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(tableRows(db.admin(), QStringLiteral("SELECT id, name FROM t ORDER BY id")),
             (QList<Row>{row({"1", "x"}), row({"2", "new"})}));
}

// MyISAM, Aria and MEMORY cannot take a write back: rows 1 and 2 are
// written as one unit only when both are there as loaded, and what the box
// says is what the server holds.
void TestGridSaving::tablesWithoutTransactions_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QString>("concurrent"); // another session, once the grid has read the rows
    QTest::addColumn<QString>("second");     // typed into row 2 (row 1 gets "x")
    QTest::addColumn<QStringList>("told");   // lines of the box; empty when the write went through
    QTest::addColumn<QByteArray>("rowsAfter");

    // Each engine gets the same five cases. A row changed elsewhere refuses the whole unit before
    // any write; a duplicate key on row 2 leaves row 1's update on the server, since nothing can
    // be taken back.
    for (const char* engine : {"MyISAM", "Aria", "MEMORY"}) {
        // newRow returns a stream by reference; keeping its address lets each case's data be
        // appended with *add(...) << ....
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

void TestGridSaving::tablesWithoutTransactions()
{
    QFETCH(QString, engine);
    QFETCH(bool, deleting);
    QFETCH(QString, concurrent);
    QFETCH(QString, second);
    QFETCH(QStringList, told);
    QFETCH(QByteArray, rowsAfter);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20) UNIQUE) ENGINE = %1;"
                                            "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')")
                                 .arg(engine)),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;
    const int one = gridRowOf(grid, 0, qint64(1));
    const int two = gridRowOf(grid, 0, qint64(2));
    // The rows are told by their place on the page, counted from 1.
    QCOMPARE(one, 0);
    QCOMPARE(two, 1);
    // The other session changes a row after the grid read it.
    if (!concurrent.isEmpty())
        QVERIFY2(db.admin().exec(concurrent), qPrintable(db.error()));

    if (deleting) {
        // Rows 1 and 2 are deleted together.
        grid.selectRows({one, two});
    } else {
        // Row 1 gets "x", and row 2 gets the case's text.
        QVERIFY(grid.model->setData(grid.model->index(one, 1), QStringLiteral("x")));
        QVERIFY(grid.model->setData(grid.model->index(two, 1), second));
    }
    QVERIFY(writeAsTheUser(grid, responder, deleting));
    const QString title = deleting ? QStringLiteral("Delete Error") : QStringLiteral("Save Error");
    // An empty told means that the write went through.
    if (told.isEmpty()) {
        QVERIFY2(responder.last().title != title, qPrintable(responder.last().text));
    } else {
        QCOMPARE(responder.last().title, title);
        const QStringList lines = responder.last().text.split(QLatin1Char('\n'));
        // Each expected line must appear in the box, with other lines allowed around it.
        for (const QString& line : std::as_const(told))
            QVERIFY2(lines.contains(line), qPrintable(responder.last().text));
    }
    // What the server holds afterwards, as id:name pairs.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id, ':', name ORDER BY id) FROM t")), rowsAfter);
    QVERIFY(grid.settled());
    // The table was let go: another session writes at once.
    QVERIFY2(db.admin().exec(QStringLiteral("SET SESSION lock_wait_timeout = 1; UPDATE t SET name = name WHERE id = 3")),
             qPrintable(db.error()));
}

// Two rows that a value read as text cannot tell apart (YEAR 0000 and 2000
// from the text '0'): a save or delete of one reaches that one only.
void TestGridSaving::lookalikeKeysReachTheirRow_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QVariant>("key");       // the target row's first cell as the grid holds it
    QTest::addColumn<QString>("readBack");   // a row as the check reads it (the rows in text order)
    QTest::addColumn<QByteArray>("saved");   // after the target's v became 'edited'
    QTest::addColumn<QByteArray>("deleted"); // after the target was deleted

    // The two BIGINT UNSIGNED keys, like the two DECIMAL(40,30) keys, round to the same double;
    // '1' is the ENUM's second member, so its index 2 is the other member's name.
    QTest::newRow("YEAR key 0000 beside 2000")
        << "k YEAR PRIMARY KEY, v VARCHAR(20)" << "(0000, 'same'), (2000, 'same')" << QVariant(0)
        << "CONCAT(k, ':', v)" << QByteArray("0000:edited,2000:same") << QByteArray("2000:same");
    QTest::newRow("YEAR 0000 outside the key")
        << "id INT PRIMARY KEY, y YEAR, v VARCHAR(20)" << "(1, 0000, 'same'), (2, 2000, 'same')" << QVariant(qint64(1))
        << "CONCAT(id, ':', y, ':', v)" << QByteArray("1:0000:edited,2:2000:same") << QByteArray("2:2000:same");
    QTest::newRow("BIGINT UNSIGNED at its top")
        << "k BIGINT UNSIGNED PRIMARY KEY, v VARCHAR(20)"
        << "(18446744073709551615, 'same'), (18446744073709551614, 'same')"
        << QVariant(qulonglong(18446744073709551615ULL)) << "CONCAT(k, ':', v)"
        << QByteArray("18446744073709551614:same,18446744073709551615:edited")
        << QByteArray("18446744073709551614:same");
    QTest::newRow("DECIMAL in its last digit")
        << "k DECIMAL(40,30) PRIMARY KEY, v VARCHAR(20)"
        << "(1.000000000000000000000000000001, 'same'), (1.000000000000000000000000000002, 'same')"
        << QVariant(QStringLiteral("1.000000000000000000000000000001")) << "CONCAT(k, ':', v)"
        << QByteArray("1.000000000000000000000000000001:edited,1.000000000000000000000000000002:same")
        << QByteArray("1.000000000000000000000000000002:same");
    QTest::newRow("ENUM of digits, by name")
        << "k ENUM('2', '1') PRIMARY KEY, v VARCHAR(20)" << "('1', 'same'), ('2', 'same')" << QVariant(QStringLiteral("1"))
        << "CONCAT(k, ':', v)" << QByteArray("1:edited,2:same") << QByteArray("2:same");
    QTest::newRow("ZEROFILL") << "k INT(5) ZEROFILL PRIMARY KEY, v VARCHAR(20)" << "(42, 'same'), (420, 'same')"
                              << QVariant(qint64(42)) << "CONCAT(k, ':', v)" << QByteArray("00042:edited,00420:same")
                              << QByteArray("00420:same");
}

void TestGridSaving::lookalikeKeysReachTheirRow()
{
    QFETCH(QString, columns);
    QFETCH(QString, rows);
    QFETCH(QVariant, key);
    QFETCH(QString, readBack);
    QFETCH(QByteArray, saved);
    QFETCH(QByteArray, deleted);

    PELVOR_SCRATCH_DATABASE(db);
    // Lists the rows in text order, joined by commas.
    const QString check = QStringLiteral("SELECT GROUP_CONCAT(r ORDER BY r) FROM (SELECT %1 AS r FROM t) x").arg(readBack);
    // Each case runs twice, save then delete, on a table made anew.
    for (const bool deleting : {false, true}) {
        QVERIFY2(db.admin().exec(QStringLiteral("DROP TABLE IF EXISTS t; CREATE TABLE t (%1); INSERT INTO t VALUES %2")
                                     .arg(columns, rows)),
                 qPrintable(db.error()));
        LiveGrid grid(db.name(), QStringLiteral("t"));
        QVERIFY(grid.open());
        ModalResponder responder;
        // The key as the grid holds it; if the target is not found, the failure names the first
        // row's key.
        const int target = gridRowOf(grid, 0, key);
        QVERIFY2(target >= 0, qPrintable(grid.model->loadedValue(0, 0).toString()));
        if (deleting) {
            grid.selectRows({target});
        } else {
            // v's column differs between cases, so it is looked up by header name.
            const int v = int(grid.model->headers().indexOf(QStringLiteral("v")));
            QVERIFY(grid.model->setData(grid.model->index(target, v), QStringLiteral("edited")));
        }
        QVERIFY(writeAsTheUser(grid, responder, deleting));
        QVERIFY2(!responder.last().title.endsWith(QLatin1String("Error")), qPrintable(responder.last().text));
        QCOMPARE(grid.status.last().at(0).toString(),
                 deleting ? QStringLiteral("1 record deleted.") : QStringLiteral("Changes saved successfully."));
        // Only the target changed or went; its lookalike is as it was.
        QCOMPARE(db.admin().scalar(check), deleting ? deleted : saved);
        QVERIFY(grid.settled());
    }
}

// A "?" in a database, table or column name is part of the name. On a
// table without transactions the rows are read back after the save, by the
// same names: a read-back that missed them would warn.
void TestGridSaving::questionMarkNames_data()
{
    QTest::addColumn<QString>("databaseSuffix");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("engine");

    QTest::newRow("column") << "" << "t" << "why?" << "InnoDB";
    QTest::newRow("table") << "" << "t?" << "v" << "InnoDB";
    QTest::newRow("database") << "?" << "t" << "v" << "InnoDB";
    QTest::newRow("all of them, quoted") << "'?'" << "`t?`" << "v?'?" << "InnoDB";
    QTest::newRow("all of them, quoted, MyISAM") << "'?'" << "`t?`" << "v?'?" << "MyISAM";
    QTest::newRow("quotes and a backslash, Aria") << "a`b'c\\d" << "a`b'c\\d?" << "a`b'c\\d?" << "Aria";
}

void TestGridSaving::questionMarkNames()
{
    QFETCH(QString, databaseSuffix);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, engine);

    // The scratch database is made by hand here, since its name takes a suffix.
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ScratchDatabase db(QStringLiteral("questionMarkNames"), PelvorTest::ScratchDatabase::Create,
                                   databaseSuffix);
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    // qualifiedName and quotedName quote the names with their ? inside.
    const QString target = qualifiedName(db.name(), table);
    const QString v = quotedName(column);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, %2 "
                                            "VARCHAR(20)) ENGINE = %3; INSERT INTO %1 VALUES (1, 'a'), (2, 'b')")
                                 .arg(target, v, engine)),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), table);
    QVERIFY(grid.open());
    ModalResponder responder;
    const QString select = QStringLiteral("SELECT GROUP_CONCAT(id, ':', %1 ORDER BY id) FROM %2").arg(v, target);

    // The values hold a ? too.
    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(1)), 1), QStringLiteral("x?")));
    grid.model->addNewRow();
    QVERIFY(grid.model->setData(grid.model->index(grid.model->rowCount() - 1, 1), QStringLiteral("?")));
    QVERIFY(grid.invoke("saveChanges"));
    QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
    // The new row takes id 3, and both values keep their ?.
    QCOMPARE(db.admin().scalar(select), QByteArray("1:x?,2:b,3:?"));

    QVERIFY(grid.settled());
    // After the reload, rows 1 and 3 are loaded rows that can be deleted.
    QVERIFY(grid.reload());
    grid.selectRows({gridRowOf(grid, 0, qint64(1)), gridRowOf(grid, 0, qint64(3))});
    QVERIFY(writeAsTheUser(grid, responder, true));
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("2 records deleted."));
    QCOMPARE(db.admin().scalar(select), QByteArray("2:b"));
    // The rest runs only on tables without transactions.
    if (engine == QLatin1String("InnoDB"))
        return;

    // Two new rows, the second too long: the first is read back and told
    // as saved, and leaves the grid.
    QVERIFY(grid.settled());
    responder.clear();
    grid.model->addNewRow();
    QVERIFY(grid.model->setData(grid.model->index(1, 1), QStringLiteral("n?")));
    grid.model->addNewRow();
    // Twenty-five characters exceed VARCHAR(20), so this row is refused, while the first new row,
    // id 4, stays.
    QVERIFY(grid.model->setData(grid.model->index(2, 1), QString(25, QLatin1Char('?'))));
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(db.admin().scalar(select), QByteArray("2:b,4:n?"));
    QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
    const QStringList lines = responder.last().text.split(QLatin1Char('\n'));
    // New rows are numbered by their place on the page, counted from 1: after the delete, loaded
    // row id 2 is 1, so the new rows are 2 and 3.
    QVERIFY2(lines.contains(QLatin1String("New row 2: saved.")) && lines.contains(QLatin1String("New row 3: not saved.")),
             qPrintable(responder.last().text));
    // The new row called saved leaves the grid; the refused one stays to be saved again.
    QCOMPARE(grid.model->newRows().size(), 1);
}

// Rows 1 and 2 saved together, the second refused in various ways: the box
// says row by row what the server holds (read back, as it is on the
// server), what it calls saved leaves the grid's edits whatever the answer,
// and once the cause is gone a second Save sends only what was not kept.
void TestGridSaving::failedSaveTellsWhatTheServerHolds_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setup");        // triggers and their tables
    QTest::addColumn<bool>("stop");            // the save is stopped while a trigger sleeps
    QTest::addColumn<QString>("second");       // typed into row 2 (row 1 gets "x")
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("told");     // the box's lines
    QTest::addColumn<QByteArray>("rowsAfter");
    QTest::addColumn<int>("resent");           // rows the second Save writes

    // Refuses any update of the row with id 2; in its AFTER form, the row has already changed when
    // it fails.
    const QString before = QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON t FOR EACH ROW BEGIN IF NEW.id = 2 THEN "
                                          "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by a trigger'; END IF; END");
    QString after = before;
    // BEFORE appears once in the text, so the copy differs only in when it fires.
    after.replace(QLatin1String("BEFORE"), QLatin1String("AFTER"));
    // Sleeps 30 s after updating id 2, so that the save can be stopped there.
    const QString sleeping = QStringLiteral("CREATE TRIGGER refuse AFTER UPDATE ON t FOR EACH ROW BEGIN IF NEW.id = 2 "
                                            "THEN SET @pause = SLEEP(30); END IF; END");
    // Logs each update into a MyISAM table, which an InnoDB rollback cannot take back.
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
        // Without transactions row 1's change stays, and row 2 stays too when an AFTER trigger
        // fails or is stopped after changing it, so the second save sends 1 or 0 rows. The empty
        // string is the box's blank line after the error.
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
    // InnoDB takes the unit back: the server keeps 1:a,2:b and both edits are sent again.
    QTest::newRow("InnoDB, duplicate key") << "InnoDB" << "" << false << "c" << "Save Error" << QStringList{duplicate}
                                           << QByteArray("1:a,2:b,3:c") << 2;
    QTest::newRow("InnoDB, BEFORE trigger fails") << "InnoDB" << before << false << "y" << "Save Error"
                                                  << QStringList{refused} << QByteArray("1:a,2:b,3:c") << 2;
    QTest::newRow("InnoDB, AFTER trigger fails") << "InnoDB" << after << false << "y" << "Save Error"
                                                 << QStringList{refused} << QByteArray("1:a,2:b,3:c") << 2;
    // Stopped on InnoDB, nothing was made, and the box says so under its own title.
    QTest::newRow("InnoDB, stopped in an AFTER trigger")
        << "InnoDB" << sleeping << true << "y" << "Save Stopped"
        << QStringList{"The save was stopped before the server made it: nothing was saved. The edits are still in the "
                       "grid; Apply Changes saves them."}
        << QByteArray("1:a,2:b,3:c") << 2;
    // The log row stays after the rollback; the box reads t's rows back and finds neither saved.
    QTest::newRow("InnoDB, a trigger logs into MyISAM, duplicate key")
        << "InnoDB" << logged << false << "c" << "Save Error"
        << QStringList{duplicate, "",
                       "A trigger wrote to a table without transactions, which the rollback could not take back (the "
                       "server's warning 1196). This table's rows, read back from the server:",
                       "Row 1 (id = 1): not saved.", twoNot}
        << QByteArray("1:a,2:b,3:c") << 2;
}

void TestGridSaving::failedSaveTellsWhatTheServerHolds()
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
    // The engine decides whether the failure can be taken back.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20) UNIQUE) ENGINE = %1;"
                                            "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')")
                                 .arg(engine)),
             qPrintable(db.error()));
    if (!setup.isEmpty())
        QVERIFY2(db.admin().exec(setup), qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;
    // The grid's session, which saveAndStopInTrigger watches for the sleep.
    const qulonglong session = PelvorTest::sessionId(*grid.bridge());
    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(1)), 1), QStringLiteral("x")));
    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(2)), 1), second));

    if (stop)
        QVERIFY(saveAndStopInTrigger(grid, db.admin(), session));
    else
        QVERIFY(grid.invoke("saveChanges"));
    const QString select = QStringLiteral("SELECT GROUP_CONCAT(id, ':', name ORDER BY id) FROM t");
    QCOMPARE(db.admin().scalar(select), rowsAfter);
    // A single box answers for the whole save.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, title);
    // The box, line by line, then as the server holds the rows.
    const QString box = responder.last().text;
    QStringList lines = box.split(QLatin1Char('\n'));
    const QString reloadQuestion = QStringLiteral("Reload the page to see the rows as the server holds them now? The "
                                                  "unsaved changes of this page are dropped.");
    // Drops the trailing reload question and the blank line before it.
    if (lines.endsWith(reloadQuestion))
        lines = lines.mid(0, lines.size() - 2);
    QCOMPARE(lines, told);
    // Row 1 was typed "x" and row 2 second; each saved line must match the typed value on the
    // server, each not-saved line the loaded one.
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
    // Where row 2's edit is still pending, it is retyped as "y", since a duplicate "c" would fail
    // again.
    if (grid.model->pendingEdits().contains(grid.model->index(gridRowOf(grid, 0, qint64(2)), 1)))
        QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(2)), 1), QStringLiteral("y")));
    const qlonglong writesBefore = writesSent(grid.bridge());
    QVERIFY(grid.invoke("saveChanges"));
    QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
    // The second save sends only the rows still pending: 1, 0 or 2 statements, depending on the
    // case.
    QCOMPARE(writesSent(grid.bridge()) - writesBefore, qlonglong(resent));
    QCOMPARE(db.admin().scalar(select), QByteArray("1:x,2:y,3:c"));
    QVERIFY(grid.settled());
    QVERIFY(!grid.model->hasChanges());
}

// New rows and deletes on tables without transactions: a new row the box
// calls saved leaves the grid at once (answering No to the reload), so the
// Save after the failing row was mended inserts it once; an insert or
// delete whose trigger failed after it made its row is told as made.
void TestGridSaving::keptRowsAreNeverSentAgain_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("deleting");        // rows 1 and 2 deleted, else two new rows
    QTest::addColumn<QString>("second");       // the second new row's n
    QTest::addColumn<QStringList>("told");     // lines of the box
    QTest::addColumn<QByteArray>("rowsAfter"); // after the first save
    QTest::addColumn<int>("resent");           // statements of the second save
    QTest::addColumn<QByteArray>("rowsAtEnd");

    // Refuses the insert of the row named 'd' after the row has been made.
    const QString afterInsert =
        QStringLiteral("CREATE TRIGGER refuse AFTER INSERT ON t FOR EACH ROW BEGIN IF NEW.name = 'd' THEN SIGNAL "
                       "SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by a trigger'; END IF; END");
    // Refuses the delete of id 2 after the row is gone.
    const QString afterDelete =
        QStringLiteral("CREATE TRIGGER refuse AFTER DELETE ON t FOR EACH ROW BEGIN IF OLD.id = 2 THEN SIGNAL "
                       "SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by a trigger'; END IF; END");
    for (const char* engine : {"MyISAM", "Aria"}) {
        // The second new row's n, 'two', is no integer. New rows 3 and 4 are grid rows 2 and 3
        // counted from 1, and the %1 in the error is the database name, filled in at the check.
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
    // Rows go highest id first: row 2 goes, its trigger fails, and row 1 is never sent.
    QTest::newRow("MyISAM, deleting: row 2's AFTER trigger fails")
        << "MyISAM" << afterDelete << true << ""
        << QStringList{"Failed to delete records: refused by a trigger", "Row 2 (id = 2): deleted.",
                       "Row 1 (id = 1): not deleted (not sent)."}
        << QByteArray("1:a") << 1 << QByteArray("");
}

void TestGridSaving::keptRowsAreNeverSentAgain()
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
    // n has a default, so a new row needs only a name.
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
        grid.model->addNewRow();
        // The first new row, grid row 2, is ('c', n = 1); the second gets the name 'd' and the
        // case's n.
        QVERIFY(grid.model->setData(grid.model->index(2, 1), QStringLiteral("c")));
        QVERIFY(grid.model->setData(grid.model->index(2, 2), QStringLiteral("1")));
        grid.model->addNewRow();
        QVERIFY(grid.model->setData(grid.model->index(3, 1), QStringLiteral("d")));
        QVERIFY(grid.model->setData(grid.model->index(3, 2), second));
    }
    // Two new rows are saved, or rows 1 and 2 are deleted.
    QVERIFY(writeAsTheUser(grid, responder, deleting));
    const QString select = QStringLiteral("SELECT GROUP_CONCAT(id, ':', name ORDER BY id) FROM t");
    QCOMPARE(db.admin().scalar(select), rowsAfter);
    // Whichever write it was, the box carries its error title.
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
        grid.selectRows({gridRowOf(grid, 0, qint64(1)), gridRowOf(grid, 0, qint64(2))});
        // Row 2 is already gone on the server, so this delete is refused as a whole and the page
        // reloads.
        QVERIFY(writeAsTheUser(grid, responder, true));
        // Row 2 is gone: the delete is refused as a whole and reloads.
        QVERIFY(grid.settled());
        // Only row 1 is left to delete.
        grid.selectRows({gridRowOf(grid, 0, qint64(1))});
        responder.clear();
        QVERIFY(writeAsTheUser(grid, responder, true));
        QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("1 record deleted."));
    } else {
        // Only the new rows not called saved remain: one in the refused case, none where the
        // trigger failed.
        QCOMPARE(grid.model->newRows().size(), resent);
        if (resent > 0)
            QVERIFY(grid.model->setData(grid.model->index(grid.model->rowCount() - 1, 2), QStringLiteral("2")));
        QVERIFY(writeAsTheUser(grid, responder, false));
        QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
    }
    // Writes sent by the second attempt: one for each row still to write; the refused delete adds
    // none to the one that succeeds.
    QCOMPARE(writesSent(grid.bridge()) - writesBefore, qlonglong(resent));
    QCOMPARE(db.admin().scalar(select), rowsAtEnd);
}

// A table without transactions on a connection that is lost: before the
// save the session is opened anew and the save goes through; while it runs
// the rows are read back on a new session and told as the server holds
// them, and nothing is kept to be sent again.
void TestGridSaving::lostSessionWithoutTransactions_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("cut");       // "before the save", "answer", "before sending"
    QTest::addColumn<QByteArray>("marker"); // of the statement the cut meets
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QStringList>("told");  // lines of the box; empty when the save went through
    QTest::addColumn<QByteArray>("rowsAfter");

    // Before the save the proxy cuts everything, and the save opens a new session and goes
    // through. In the other cases the cut meets the second UPDATE: after its answer both rows are
    // made, before sending only row 1.
    const QString lost = QStringLiteral("The connection was lost while a row was being saved, and the table has no "
                                        "transactions:");
    for (const char* engine : {"MyISAM", "Aria"}) {
        auto add = [&](const char* name) { return &QTest::addRow("%s, %s", engine, name); };
        *add("lost before the save") << engine << "before the save" << QByteArray() << 0 << QStringList()
                                     << QByteArray("1:x,2:y");
        *add("row 2's answer lost") << engine << "answer" << QByteArray("UPDATE") << 2
                                    << QStringList{lost, "Row 1 (id = 1): saved.", "Row 2 (id = 2): saved."}
                                    << QByteArray("1:x,2:y");
        *add("cut before row 2 reached the server")
            << engine << "before sending" << QByteArray("UPDATE") << 2
            << QStringList{lost, "Row 1 (id = 1): saved.", "Row 2 (id = 2): not saved."} << QByteArray("1:x,2:b");
    }
}

void TestGridSaving::lostSessionWithoutTransactions()
{
    QFETCH(QString, engine);
    QFETCH(QString, cut);
    QFETCH(QByteArray, marker);
    QFETCH(int, occurrence);
    QFETCH(QStringList, told);
    QFETCH(QByteArray, rowsAfter);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE = %1; "
                                            "INSERT INTO t VALUES (1, 'a'), (2, 'b')")
                                 .arg(engine)),
             qPrintable(db.error()));
    // Every statement of the bridge passes through the proxy.
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile()), qPrintable(bridge.lastError()));
    LiveGrid grid(&bridge, db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;
    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(1)), 1), QStringLiteral("x")));
    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(2)), 1), QStringLiteral("y")));

    // cutAll drops the present connection; the other two wait for the second UPDATE that passes.
    if (cut == QLatin1String("before the save"))
        proxy.cutAll();
    else if (cut == QLatin1String("answer"))
        proxy.cutAfterServerAnswers(marker, occurrence);
    else
        proxy.cutBeforeSending(marker, occurrence);
    // Save both edits through whatever cut is set.
    QVERIFY(grid.invoke("saveChanges"));
    const QString select = QStringLiteral("SELECT GROUP_CONCAT(id, ':', name ORDER BY id) FROM t");
    // A failing check shows the box's text.
    QVERIFY2(db.admin().scalar(select) == rowsAfter, qPrintable(responder.last().text));
    if (told.isEmpty()) {
        QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
        // The first case succeeds without a box.
        QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("Changes saved successfully."));
    } else {
        // The cut did happen during this save.
        QVERIFY(proxy.triggered());
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
        const QStringList lines = responder.last().text.split(QLatin1Char('\n'));
        for (const QString& line : std::as_const(told))
            QVERIFY2(lines.contains(line), qPrintable(responder.last().text));
    }
    QVERIFY(grid.settled());
    // Nothing is pending afterwards, whatever the outcome.
    QVERIFY(!grid.model->hasChanges());
    // Save again: nothing goes out twice.
    QVERIFY(grid.invoke("saveChanges"));
    // A repeated save leaves the rows as they were.
    QCOMPARE(db.admin().scalar(select), rowsAfter);
}

// A user without the LOCK TABLES privilege: the write on a table without
// transactions checks its rows without holding the table, and says so.
void TestGridSaving::tablesNotHeldAreTold_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("told");     // the status line, or the box's last line
    QTest::addColumn<QByteArray>("rowsAfter");

    const QString notHeld = QStringLiteral("The table could not be held while its rows were checked (the user lacks the "
                                           "LOCK TABLES privilege): another session could change a row in between.");
    QTest::newRow("save") << "save" << QStringLiteral("Changes saved successfully. ") + notHeld
                          << QByteArray("1:x,2:b,3:c");
    QTest::newRow("delete") << "delete" << QStringLiteral("1 record deleted. ") + notHeld << QByteArray("2:b,3:c");
    QTest::newRow("save refused") << "duplicate" << notHeld << QByteArray("1:a,2:b,3:c");
}

void TestGridSaving::tablesNotHeldAreTold()
{
    QFETCH(QString, action);
    QFETCH(QString, told);
    QFETCH(QByteArray, rowsAfter);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20) UNIQUE) ENGINE = "
                                            "MyISAM; INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')")),
             qPrintable(db.error()));
    // A user of this test's own, named after the database.
    const QString user = db.name().left(24) + QStringLiteral("_nolock");
    const QString account = QStringLiteral("'%1'@'%'").arg(user);
    // Grants the four data statements on the database, but not LOCK TABLES.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE USER %1 IDENTIFIED BY 'no-L0ck-tables';"
                                            "GRANT SELECT, INSERT, UPDATE, DELETE ON %2.* TO %1")
                                 .arg(account, db.quotedName())),
             qPrintable(db.error()));
    // Drops the user when the test returns, whether it passed or failed.
    const auto dropUser = qScopeGuard([&] { db.admin().exec(QStringLiteral("DROP USER IF EXISTS ") + account); });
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
        // 'c' collides with row 3's unique name, so the duplicate case is refused.
        QVERIFY(grid.model->setData(grid.model->index(one, 1),
                                    action == QLatin1String("save") ? QStringLiteral("x") : QStringLiteral("c")));
        QVERIFY(grid.invoke("saveChanges"));
    }
    if (action == QLatin1String("duplicate")) {
        QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
        // The refusal's box ends with the notice.
        QVERIFY2(responder.last().text.endsWith(told), qPrintable(responder.last().text));
    } else {
        QVERIFY2(!responder.last().title.endsWith(QLatin1String("Error")), qPrintable(responder.last().text));
        // On success the notice follows the usual status text after a space.
        QCOMPARE(grid.status.last().at(0).toString(), told);
    }
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id, ':', name ORDER BY id) FROM t")), rowsAfter);
}

// Two windows on one row: the second one's save of another column finds
// the FLOAT the first one changed, however small the change, and
// overwrites nothing.
void TestGridSaving::floatChangeOfAnotherWindowIsKept_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("loaded");   // f as both windows read it
    QTest::addColumn<QString>("typed");    // f as the first window saves it; empty: it saves nothing
    QTest::addColumn<bool>("refused");     // the second window's save

    for (const char* engine : {"InnoDB", "MyISAM"}) {
        // 16777218 and 16777216 are both exact in FLOAT, 2 apart; 1.234567 to 1.234568 changes a
        // digit past the sixth; NULL to 0 is a change too. With typed empty, the first window
        // saves nothing.
        QTest::addRow("%s, 0.1 changed to 0.25", engine) << engine << "0.1" << "0.25" << true;
        QTest::addRow("%s, a change past the sixth digit", engine) << engine << "1.234567" << "1.234568" << true;
        QTest::addRow("%s, NULL changed to 0", engine) << engine << "NULL" << "0" << true;
        QTest::addRow("%s, 16777218 changed to 16777216", engine) << engine << "16777218" << "16777216" << true;
        QTest::addRow("%s, left alone", engine) << engine << "0.1" << "" << false;
        QTest::addRow("%s, NULL left alone", engine) << engine << "NULL" << "" << false;
    }
}

void TestGridSaving::floatChangeOfAnotherWindowIsKept()
{
    QFETCH(QString, engine);
    QFETCH(QString, loaded);
    QFETCH(QString, typed);
    QFETCH(bool, refused);

    PELVOR_SCRATCH_DATABASE(db);
    // Row 2 is there so that row 1 is not the table's only row.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, f FLOAT NULL, v VARCHAR(20)) ENGINE = "
                                            "%1; INSERT INTO t VALUES (1, %2, 'a'), (2, 0.5, 'b')")
                                 .arg(engine, loaded)),
             qPrintable(db.error()));
    LiveGrid first(db.name(), QStringLiteral("t"));
    // Both windows read row 1 before either one saves.
    LiveGrid second(db.name(), QStringLiteral("t"));
    QVERIFY(first.open());
    QVERIFY(second.open());
    ModalResponder responder;
    // CAST to DOUBLE shows f's full stored value.
    const QString select = QStringLiteral("SELECT CONCAT_WS(':', id, CAST(f AS DOUBLE), v) FROM t WHERE id = 1");
    if (!typed.isEmpty()) {
        QVERIFY(first.model->setData(first.model->index(gridRowOf(first, 0, qint64(1)), 1), typed));
        QVERIFY(first.invoke("saveChanges"));
        QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
    }
    const QByteArray afterFirst = db.admin().scalar(select);

    // The second window edits only v, column 2.
    QVERIFY(second.model->setData(second.model->index(gridRowOf(second, 0, qint64(1)), 2), QStringLiteral("b")));
    QVERIFY(second.invoke("saveChanges"));
    // Refused exactly when the first window changed f.
    if (refused) {
        QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
        // The refusal names row 1 by its place and its id.
        QVERIFY2(responder.last().text.startsWith(QLatin1String("Failed to update existing row: row 1 (id = 1) was "
                                                                "changed or deleted on the server since it was loaded.")),
                 qPrintable(responder.last().text));
        // Refused: f keeps the first window's value, and v stays 'a'.
        QCOMPARE(db.admin().scalar(select), afterFirst);
    } else {
        QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
        // Only v changed, from 'a' to 'b'.
        QCOMPARE(db.admin().scalar(select), QByteArray(afterFirst).replace(":a", ":b"));
    }
}

void TestGridSaving::resultBoxOverAnotherTabNamesItsTable_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("inFront"); // the grid's tab is still the current one when the write ends

    for (const char* write : {"save", "delete", "truncate"}) {
        QTest::addRow("%s, another tab in front", write) << QString::fromLatin1(write) << false;
        QTest::addRow("%s, its own tab in front", write) << QString::fromLatin1(write) << true;
    }
}

// A write ends while another tab is in front: its box stands over that tab
// and says which table it is about; over its own tab it needs not.
void TestGridSaving::resultBoxOverAnotherTabNamesItsTable()
{
    QFETCH(QString, write);
    QFETCH(bool, inFront);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(10));"
                                            "INSERT INTO t VALUES (1, 'a')")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QTabWidget tabs;
    // tabs takes the viewer as its first page, and the other tab, made with new, is owned by tabs.
    tabs.addTab(grid.viewer, QStringLiteral("t"));
    auto* other = new QWidget;
    tabs.addTab(other, QStringLiteral("Query 1"));
    // Declared after tabs, this guard runs before tabs is destroyed and takes the viewer out, so
    // that tabs does not delete it along with its pages.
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
        // Called directly, as in saveAndStopInTrigger, so the tab switch below happens while the
        // write is out.
        QVERIFY(QMetaObject::invokeMethod(grid.viewer, "saveChanges", Qt::DirectConnection));
    } else if (write == QLatin1String("delete")) {
        grid.selectRows({0});
        responder.queueButton(QMessageBox::Yes);
        QVERIFY(QMetaObject::invokeMethod(grid.viewer, "deleteSelectedRecords", Qt::DirectConnection));
    } else {
        responder.queueButton(QMessageBox::Yes);
        QVERIFY(db.admin().exec(QStringLiteral("DROP TABLE t")));
        QVERIFY(QMetaObject::invokeMethod(grid.viewer, "truncateTable", Qt::DirectConnection));
    }
    // The user turns to another tab while the write is out.
    if (!inFront)
        tabs.setCurrentWidget(other);
    QVERIFY(grid.writeEnded());

    // Truncate shows its question before the error, so there may be two boxes.
    QVERIFY(responder.count() >= 1);
    // The lead that names the table and its database.
    const QString lead = QStringLiteral("Table 't' of database '%1':\n\n").arg(db.name());
    // The lead appears exactly when the grid's tab is not the current one.
    QVERIFY2(responder.last().text.startsWith(lead) != inFront, qPrintable(responder.last().text));
}

// Another window saves the row after the second window showed its page but
// before what is read beside that page (the table's key and columns, then
// a FLOAT's stored value or a TIMESTAMP key's instant) came in: the second
// window keeps the row as it showed it, and its save of the same column is
// refused as one of a row changed since it was loaded.
void TestGridSaving::changeBeforeExactValuesIsKept_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("columns"); // the key `k`, then `name`
    QTest::addColumn<QString>("values");  // of the one row, whose name is 'n'

    const QString floats = QStringLiteral("k INT PRIMARY KEY, name VARCHAR(20), f FLOAT, d DOUBLE");
    for (const char* engine : {"MyISAM", "InnoDB"})
        QTest::addRow("%s, a FLOAT and a DOUBLE beside the name", engine) << engine << floats << "1, 'n', 1.5, 0.25";
    QTest::newRow("MyISAM, a TIMESTAMP key") << "MyISAM" << "k TIMESTAMP PRIMARY KEY, name VARCHAR(20)"
                                             << "'2024-01-02 03:04:05', 'n'";
}

void TestGridSaving::changeBeforeExactValuesIsKept()
{
    QFETCH(QString, engine);
    QFETCH(QString, columns);
    QFETCH(QString, values);

    PELVOR_SCRATCH_DATABASE(db);
    // A single row, whose key is k and whose name is 'n'.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (%1) ENGINE = %2; INSERT INTO t VALUES (%3)")
                                 .arg(columns, engine, values)),
             qPrintable(db.error()));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile()), qPrintable(bridge.lastError()));
    // At the end, every connection through the proxy is cut, so a held answer cannot keep the grid
    // waiting after the test.
    auto releaseAtEnd = qScopeGuard([&proxy] { proxy.cutAll(); });

    // The second window's page shows; what its load reads next waits.
    proxy.holdAnswerTo("INFORMATION_SCHEMA.COLUMNS");
    LiveGrid second(&bridge, db.name(), QStringLiteral("t"));
    QVERIFY(second.showActive());
    // The page is in and the proxy holds the COLUMNS answer, so the second window's load is only
    // part done.
    QVERIFY(QTest::qWaitFor([&] { return second.model->loadedRowCount() == 1 && proxy.holdingAnswer(); }, 20000));
    QCOMPARE(second.cell(0, 1).toString(), QStringLiteral("n"));

    // The first window uses its own bridge, not the proxy, so its queries are not held.
    LiveGrid first(db.name(), QStringLiteral("t"));
    QVERIFY(first.open());
    ModalResponder responder;
    QVERIFY(first.model->setData(first.model->index(0, 1), QStringLiteral("a")));
    QVERIFY(first.invoke("saveChanges"));
    QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));

    // Releasing the answer lets the second window finish reading after the first window's save.
    proxy.releaseHeld();
    QVERIFY(second.settled());
    // The second window still shows the row as it first read it.
    QCOMPARE(second.cell(0, 1).toString(), QStringLiteral("n"));
    // The second window edits the same column the first one saved.
    QVERIFY(second.model->setData(second.model->index(0, 1), QStringLiteral("b")));
    QVERIFY(second.invoke("saveChanges"));
    // The only box is the refusal; the first window's save showed none.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
    QVERIFY2(responder.last().text.startsWith(QLatin1String("Failed to update existing row: row 1 (k = "))
                 && responder.last().text.contains(QLatin1String(
                     ") was changed or deleted on the server since it was loaded. Nothing was saved.")),
             qPrintable(responder.last().text));
    // The first window's 'a' stays.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT name FROM t")), QByteArray("a"));
}

PELVOR_TEST_MAIN(TestGridSaving)
#include "tst_gridsaving.moc"
