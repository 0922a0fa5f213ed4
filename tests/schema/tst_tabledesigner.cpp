/*
 * Tests TableDesigner against a live server, mostly through its Fields grid. Each test builds a
 * Fixture: a scratch database named after the test function, usually holding the orders table,
 * plus a connected DatabaseBridge and a QTabWidget that hosts the designers. A designer is opened
 * as a tab and the test waits until hasPendingLoads is false before reading or editing anything.
 * rowSummary and gridSummary flatten grid rows into pipe-joined strings that are compared with the
 * orders* constants. Edits are made three ways: by setting items directly, by invoking private
 * slots by name, or by mouse and key events on the grid's viewport. ModalResponder records message
 * boxes, and tests that toggle ThemeManager toggle it back before asserting.
 */
#include "testmain.h"

#include "modalresponder.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "schema/columnstructureload.h"
#include "schema/tabledesigner.h"
#include "sqltext/sqlquoting.h"
#include "widgets/thememanager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QMessageBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QThreadPool>
#include <QToolButton>

#include <memory>

// The designer's Fields tab against the real server: what the column load
// puts in the grid, the row operations, the "* " mark, and the loads that
// meet hostile names, dropped tables and early closes.
class TestTableDesigner : public QObject
{
    Q_OBJECT

private slots:
    void loadedCells_data();
    void loadedCells();
    void rowOperations_data();
    void rowOperations();
    void detailsPanelEditsItsRow();
    void modifiedMark();
    void markFollowsTheDesign_data();
    void markFollowsTheDesign();
    void cellsOfferOnlyWhatIsSaved_data();
    void cellsOfferOnlyWhatIsSaved();
    void readOnlyTabsShowTheTable();
    void sqlPreviewFollowsTheDesign();
    void columnsFitTheirContent();
    void cellsEditLikeTheUserDoes_data();
    void cellsEditLikeTheUserDoes();
    void checkCellsFollowTheTheme();
    void wideTableHoldsNoWidgetPerRow();
    void hostileNamesLoad_data();
    void hostileNamesLoad();
    void droppedTableIsTold();
    void closedWhileLoading();
    void toolbarFollowsTabsAndTheme();
};

namespace {

// Five columns, each taking a different load path: unsigned zerofill auto-increment key, a
// function default, a NULL default with a comment, a virtual generated column, and an enum value
// holding a parenthesis. They load in this order, as the five orders* rows below.
const char* const ordersSql = R"SQL(
CREATE TABLE orders (
  id INT(10) UNSIGNED ZEROFILL NOT NULL AUTO_INCREMENT,
  placed_at TIMESTAMP NOT NULL DEFAULT current_timestamp(),
  note VARCHAR(40) NULL DEFAULT NULL COMMENT 'free text',
  doubled INT AS (id * 2) VIRTUAL,
  status ENUM('a)','b') NOT NULL DEFAULT 'a)',
  PRIMARY KEY (id)
) ENGINE=InnoDB;
)SQL";

// Blocks on the connect future. It returns null when the connection fails, which Fixture::prepare
// reports.
std::unique_ptr<DatabaseBridge> connectedBridge(const QString& database)
{
    auto bridge = std::make_unique<DatabaseBridge>();
    if (!bridge->connectAsync(PelvorTest::serverConnectionInfo(database)).result())
        return nullptr;
    return bridge;
}

// False for a missing item as well as an unticked one.
bool checkCell(QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item && item->checkState() == Qt::Checked;
}

// Whether the user may tick or clear a check cell.
bool checkCellEditable(QTableWidget* grid, int row, int column)
{
    // The ItemIsUserCheckable flag decides whether a click or Space can change the tick.
    const QTableWidgetItem* item = grid->item(row, column);
    return item && item->flags().testFlag(Qt::ItemIsUserCheckable);
}

// Every cell of a column row in one line, hidden cells included:
// name|loaded name|type|length|decimals|not null|virtual|key|comment|default|ai|unsigned|zerofill
QString rowSummary(QTableWidget* grid, int row)
{
    const auto text = [grid, row](int column) {
        const QTableWidgetItem* item = grid->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    };
    // The key mark counts only when both the UserRole flag and the drawn icon are present, so
    // neither alone yields PK.
    const QTableWidgetItem* key = grid->item(row, 6);
    const bool hasKey = key && key->data(Qt::UserRole).toBool() && !key->icon().isNull();
    // The name as loaded lives in the name item's UserRole. New and duplicated rows have none, so
    // their second field is empty, as in "id_copy||int...".
    const QTableWidgetItem* name = grid->item(row, 0);
    // Columns 0 to 3 and 7 to 11 give their text, while 4, 5 and 6 give only NN, V or PK when set.
    // A blank field therefore means a check that is not ticked.
    return QStringList{text(0),
                       name ? name->data(Qt::UserRole).toString() : QStringLiteral("<none>"),
                       text(1),
                       text(2),
                       text(3),
                       checkCell(grid, row, 4) ? QStringLiteral("NN") : QString(),
                       checkCell(grid, row, 5) ? QStringLiteral("V") : QString(),
                       hasKey ? QStringLiteral("PK") : QString(),
                       text(7),
                       text(8),
                       text(9),
                       text(10),
                       text(11)}
        .join(QLatin1Char('|'));
}

QStringList gridSummary(QTableWidget* grid)
{
    QStringList rows;
    for (int row = 0; row < grid->rowCount(); ++row)
        rows.append(rowSummary(grid, row));
    return rows;
}

// The editor of a delegate-drawn cell, opened as F2 opens it and closed
// again without a change.
class OpenEditor
{
public:
    // edit() opens the delegate's editor inside the viewport. m_combo stays null when no editor
    // opens or the editor is not a combo.
    OpenEditor(QTableWidget* grid, int row, int column)
    {
        grid->setCurrentCell(row, column);
        grid->edit(grid->model()->index(row, column));
        m_combo = grid->viewport()->findChild<QComboBox*>();
    }
    // Escape closes the editor without committing. The deferred deletes are then flushed so that a
    // later findChild in the viewport cannot find the old combo.
    ~OpenEditor()
    {
        if (m_combo)
            QTest::keyClick(m_combo, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QComboBox* combo() const { return m_combo; }

private:
    QComboBox* m_combo = nullptr;
};

// Found by object name because the designer holds several QTableWidgets (index, key, checks and
// triggers grids).
QTableWidget* columnGridOf(TableDesigner* designer)
{
    return designer->findChild<QTableWidget*>(QStringLiteral("columnGrid"));
}

// A designer hosted as a tab of `tabs`, its loads applied.
TableDesigner* openDesigner(QTabWidget& tabs, const QString& title, const QString& database, const QString& table,
                            DatabaseBridge* bridge)
{
    // addTab gives the tab widget ownership. On a 20 s timeout null is returned, and the designer
    // stays in the tab and is freed with it.
    auto* designer = new TableDesigner(database, table, bridge);
    tabs.addTab(designer, title);
    if (!QTest::qWaitFor([designer] { return !designer->hasPendingLoads(); }, 20000))
        return nullptr;
    return designer;
}

// A scratch database (with the orders table unless told otherwise), a
// connection to it and a tab widget that hosts the designers.
struct Fixture
{
    // Named after the running test function, so each test works in its own database.
    PelvorTest::ScratchDatabase db{QString::fromLatin1(QTest::currentTestFunction())};
    std::unique_ptr<DatabaseBridge> bridge;
    QTabWidget tabs;
    QString error;

    bool prepare(bool withOrders = true)
    {
        // Short-circuits: with withOrders false, no table is created, which droppedTableIsTold
        // relies on.
        if (!db.isValid() || (withOrders && !db.admin().exec(QString::fromUtf8(ordersSql)))) {
            error = db.error();
            return false;
        }
        bridge = connectedBridge(db.name());
        // Set on both paths but read only when prepare returns false, so a null bridge has a
        // message.
        error = QStringLiteral("no connection to the scratch database");
        return bridge != nullptr;
    }

    TableDesigner* open(const QString& title, const QString& table = QStringLiteral("orders"))
    {
        return openDesigner(tabs, title, db.name(), table, bridge.get());
    }
};

// Declares the fixture in the caller's scope, so the database and connection live until the test
// function returns.
#define PREPARE_FIXTURE(fixture, withOrders) \
    PELVOR_REQUIRE_SERVER();                 \
    Fixture fixture;                         \
    QVERIFY2(fixture.prepare(withOrders), qPrintable(fixture.error))

// A random 32-bit value in hex, added to a database name so that repeated runs do not collide.
QString uniqueSuffix()
{
    return QString::number(QRandomGenerator::global()->generate(), 16);
}

// The orders rows as loaded. doubled shows length 11 though its statement gave none. status keeps
// its quoted values in the length cell but shows the bare default a).
const char* const ordersId = "id|id|int|10||NN||PK|||1|1|1";
const char* const ordersPlacedAt = "placed_at|placed_at|timestamp|||NN||||current_timestamp()|||";
const char* const ordersNote = "note|note|varchar|40|||||free text||||";
const char* const ordersDoubled = "doubled|doubled|int|11|||V||||||";
const char* const ordersStatus = "status|status|enum|'a)','b'||NN||||a)|||";

} // namespace

void TestTableDesigner::loadedCells_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("summary");

    QTest::newRow("unsigned zerofill auto-increment key") << 0 << QString::fromLatin1(ordersId);
    QTest::newRow("current_timestamp() default") << 1 << QString::fromLatin1(ordersPlacedAt);
    QTest::newRow("NULL default and a comment") << 2 << QString::fromLatin1(ordersNote);
    QTest::newRow("virtual generated column") << 3 << QString::fromLatin1(ordersDoubled);
    QTest::newRow("enum value holding a parenthesis") << 4 << QString::fromLatin1(ordersStatus);
}

void TestTableDesigner::loadedCells()
{
    QFETCH(int, row);
    QFETCH(QString, summary);

    PREPARE_FIXTURE(fixture, true);

    // Created before the load so that any box it raised would be counted; the count must stay 0.
    PelvorTest::ModalResponder responder;
    QTabWidget& tabs = fixture.tabs;
    TableDesigner* designer = fixture.open(QStringLiteral("orders"));
    QVERIFY(designer);
    QTableWidget* grid = columnGridOf(designer);
    // One row per column of orders, in table order.
    QCOMPARE(grid->rowCount(), 5);
    QCOMPARE(rowSummary(grid, row), summary);

    // The load fills the grid the way an edit would, yet leaves no mark.
    QCOMPARE(tabs.tabText(0), QStringLiteral("orders"));
    QVERIFY(!designer->isModified());
    // The first row is current and fills the details panel.
    QCOMPARE(grid->currentRow(), 0);
    // These details-panel checks are ticked because row 0 is id, which is unsigned and
    // auto-increment.
    QVERIFY(designer->findChild<QCheckBox*>(QStringLiteral("unsignedCheck"))->isChecked());
    QVERIFY(designer->findChild<QCheckBox*>(QStringLiteral("autoIncrementCheck"))->isChecked());
    QCOMPARE(responder.count(), 0);
}

void TestTableDesigner::rowOperations_data()
{
    // Comma-separated steps run by rowOperations. An expectedCurrentRow of -2 means the current
    // row is not checked, which is used after deletes.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("currentRow");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("expectedCurrentRow");

    const QString id = QString::fromLatin1(ordersId);
    const QString placedAt = QString::fromLatin1(ordersPlacedAt);
    const QString note = QString::fromLatin1(ordersNote);
    const QString doubled = QString::fromLatin1(ordersDoubled);
    const QString status = QString::fromLatin1(ordersStatus);

    QTest::newRow("up and back down keeps the row whole")
        << "up,down" << 1 << QStringList{id, placedAt, note, doubled, status} << 1;
    // The current row follows the moved column, from 0 to 1.
    QTest::newRow("moving the key column down")
        << "down" << 0 << QStringList{placedAt, id, note, doubled, status} << 1;
    // A move past either end changes nothing, so the row keeps its place and no mark appears.
    QTest::newRow("up on the first row") << "up" << 0 << QStringList{id, placedAt, note, doubled, status} << 0;
    QTest::newRow("down on the last row") << "down" << 4 << QStringList{id, placedAt, note, doubled, status} << 4;
    // The copy goes below its source, takes the name with "_copy" and has no loaded name. NN, type
    // and length are kept, while key, default, auto-increment, unsigned and zerofill are dropped.
    QTest::newRow("duplicate is a new column without key, default or flags")
        << "duplicate" << 0
        << QStringList{id, QStringLiteral("id_copy||int|10||NN|||||||"), placedAt, note, doubled, status} << 0;
    // The copy has no expression: an ordinary column, Virtual not ticked.
    QTest::newRow("duplicate of a generated column")
        << "duplicate" << 3
        << QStringList{id, placedAt, note, doubled, QStringLiteral("doubled_copy||int|11|||||||||"), status} << 3;
    QTest::newRow("duplicate keeps the comment")
        << "duplicate" << 2
        << QStringList{id, placedAt, note, QStringLiteral("note_copy||varchar|40|||||free text||||"), doubled, status}
        << 2;
    // Delete removes every selected row, here placed_at and doubled, not only the current one.
    QTest::newRow("two rows selected by their names") << "select 1 and 3,delete" << 0
                                                      << QStringList{id, note, status} << -2;
    // With nothing selected, delete falls back on the current row.
    QTest::newRow("delete the current row without a selection")
        << "clear selection,delete" << 4 << QStringList{id, placedAt, note, doubled} << -2;
    // Down on the last row appends a blank int row and moves onto it, 4 to 5.
    QTest::newRow("down key on the last row appends a row")
        << "key down" << 4
        << QStringList{id, placedAt, note, doubled, status, QStringLiteral("||int||||||||||")} << 5;
    QTest::newRow("down key elsewhere only moves") << "key down" << 2
                                                   << QStringList{id, placedAt, note, doubled, status} << 3;
    // Held down, the key adds no more nameless columns for Save to send.
    QTest::newRow("down key held at the last row appends one row")
        << "key down,key down,key down" << 4
        << QStringList{id, placedAt, note, doubled, status, QStringLiteral("||int||||||||||")} << 5;
    // The type step needs an editor that has focus inside the grid, so the appended row must open
    // one on its name cell. Once that row has a name, down may append again, reaching row 6.
    QTest::newRow("a name typed in the new row lets down append the next")
        << "key down,type x,key down" << 4
        << QStringList{id, placedAt, note, doubled, status, QStringLiteral("x||int||||||||||"),
                       QStringLiteral("||int||||||||||")}
        << 6;
}

void TestTableDesigner::rowOperations()
{
    QFETCH(QString, operation);
    QFETCH(int, currentRow);
    QFETCH(QStringList, expected);
    QFETCH(int, expectedCurrentRow);

    PREPARE_FIXTURE(fixture, true);

    PelvorTest::ModalResponder responder;
    QTabWidget& tabs = fixture.tabs;
    TableDesigner* designer = fixture.open(QStringLiteral("orders"));
    QVERIFY(designer);
    QTableWidget* grid = columnGridOf(designer);
    // Shown and exposed so that focus and key events reach the grid.
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    grid->setCurrentCell(currentRow, 0);

    const QStringList steps = operation.split(QLatin1Char(','));
    for (const QString& step : steps) {
        if (step == QLatin1String("up")) {
            // invokeMethod reaches the private slots by name and returns false for an unknown
            // name, which fails the test.
            QVERIFY(QMetaObject::invokeMethod(designer, "moveColumnUp"));
        } else if (step == QLatin1String("down")) {
            QVERIFY(QMetaObject::invokeMethod(designer, "moveColumnDown"));
        } else if (step == QLatin1String("duplicate")) {
            QVERIFY(QMetaObject::invokeMethod(designer, "duplicateColumn"));
        } else if (step == QLatin1String("delete")) {
            QVERIFY(QMetaObject::invokeMethod(designer, "removeColumn"));
        } else if (step == QLatin1String("clear selection")) {
            grid->clearSelection();
        } else if (step == QLatin1String("select 1 and 3")) {
            grid->clearSelection();
            grid->item(1, 0)->setSelected(true);
            grid->item(3, 0)->setSelected(true);
        } else if (step == QLatin1String("key down")) {
            // Into the cell's editor when one is open, as the key reaches it.
            QWidget* focus = QApplication::focusWidget();
            // When focus is outside the grid, the key goes to the grid itself.
            if (!focus || !grid->isAncestorOf(focus)) {
                grid->setFocus();
                focus = grid;
            }
            QTest::keyClick(focus, Qt::Key_Down);
        } else if (step.startsWith(QLatin1String("type "))) {
            QWidget* editor = QApplication::focusWidget();
            QVERIFY(editor && editor != grid && grid->isAncestorOf(editor));
            QTest::keyClicks(editor, step.mid(5));
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }

    QCOMPARE(gridSummary(grid), expected);
    // Skipped for -2, after deletes.
    if (expectedCurrentRow != -2)
        QCOMPARE(grid->currentRow(), expectedCurrentRow);
    // A move undone leaves the design as loaded, and so no mark.
    const bool changed = expected != QStringList{QString::fromLatin1(ordersId), QString::fromLatin1(ordersPlacedAt),
                                                 QString::fromLatin1(ordersNote), QString::fromLatin1(ordersDoubled),
                                                 QString::fromLatin1(ordersStatus)};
    QCOMPARE(designer->isModified(), changed);
    QCOMPARE(tabs.tabText(0), changed ? QStringLiteral("* orders") : QStringLiteral("orders"));
}

void TestTableDesigner::detailsPanelEditsItsRow()
{
    PREPARE_FIXTURE(fixture, true);

    QTabWidget& tabs = fixture.tabs;
    TableDesigner* designer = fixture.open(QStringLiteral("orders"));
    QVERIFY(designer);
    QTableWidget* grid = columnGridOf(designer);
    auto* defaultCombo = designer->findChild<QComboBox*>(QStringLiteral("defaultValueCombo"));
    auto* unsignedCheck = designer->findChild<QCheckBox*>(QStringLiteral("unsignedCheck"));
    QVERIFY(defaultCombo && unsignedCheck);

    // Making a row current loads its values into the details panel.
    grid->setCurrentCell(1, 0);
    QCOMPARE(defaultCombo->currentText(), QStringLiteral("current_timestamp()"));
    QVERIFY(!unsignedCheck->isChecked());

    grid->setCurrentCell(2, 0);
    QCOMPARE(defaultCombo->currentText(), QString());
    // Both panel edits write back into row 2 at once: the default into column 8 and unsigned into
    // column 10, as the summary shows.
    defaultCombo->setEditText(QStringLiteral("none yet"));
    unsignedCheck->setChecked(true);
    QCOMPARE(rowSummary(grid, 2), QStringLiteral("note|note|varchar|40|||||free text|none yet||1|"));
    // The other rows are untouched.
    QCOMPARE(rowSummary(grid, 1), QString::fromLatin1(ordersPlacedAt));
    QCOMPARE(tabs.tabText(0), QStringLiteral("* orders"));

    // Without a row the panel's editors are disabled and keep their text.
    grid->setRowCount(0);
    grid->setCurrentCell(-1, -1);
    QMetaObject::invokeMethod(designer, "onCurrentRowChanged", Q_ARG(int, -1));
    QVERIFY(!defaultCombo->isEnabled());
    QVERIFY(!unsignedCheck->isEnabled());
    QCOMPARE(defaultCombo->currentText(), QStringLiteral("none yet"));
}

void TestTableDesigner::modifiedMark()
{
    PREPARE_FIXTURE(fixture, true);

    QTabWidget& tabs = fixture.tabs;
    TableDesigner* orders = fixture.open(QStringLiteral("orders"));
    // A second designer on the same table, whose title already starts with "*".
    TableDesigner* starred = fixture.open(QStringLiteral("*starred"));
    QVERIFY(orders && starred);
    QCOMPARE(tabs.tabText(0), QStringLiteral("orders"));

    // Every kind of edit marks once.
    QTableWidget* grid = columnGridOf(orders);
    // Column 7 is the comment, 1 the type and 4 Not null. The second and third edits keep a single
    // "* ".
    grid->item(2, 7)->setText(QStringLiteral("changed"));
    QCOMPARE(tabs.tabText(0), QStringLiteral("* orders"));
    grid->item(1, 1)->setText(QStringLiteral("datetime"));
    grid->item(2, 4)->setCheckState(Qt::Checked);
    QCOMPARE(tabs.tabText(0), QStringLiteral("* orders"));
    QVERIFY(orders->isModified());

    // A title that starts with "*" gets no second mark, but the flag is set.
    columnGridOf(starred)->setCurrentCell(1, 0);
    // Toggles the key on row 1, placed_at, which is a real design change.
    QVERIFY(QMetaObject::invokeMethod(starred, "togglePrimaryKey"));
    QCOMPARE(tabs.tabText(1), QStringLiteral("*starred"));
    QVERIFY(starred->isModified());

    // A designer outside a tab widget keeps its flag without a title.
    TableDesigner loose(fixture.db.name(), QStringLiteral("orders"), fixture.bridge.get());
    // The loose designer still waits for its loads, and isModified tracks edits without any tab
    // title.
    QVERIFY(QTest::qWaitFor([&loose] { return !loose.hasPendingLoads(); }, 20000));
    QVERIFY(!loose.isModified());
    QVERIFY(QMetaObject::invokeMethod(&loose, "addColumn"));
    QVERIFY(loose.isModified());
}

void TestTableDesigner::markFollowsTheDesign_data()
{
    QTest::addColumn<QStringList>("edits");   // cell|row|column|text, type|row|text, check|row|column|on/off, key|row
    QTest::addColumn<bool>("marked");

    QTest::newRow("comment typed") << QStringList{"cell|2|7|changed"} << true;
    // Typing the loaded text back clears the mark, because the mark compares against the loaded
    // design rather than counting edits.
    QTest::newRow("comment typed and undone") << QStringList{"cell|2|7|changed", "cell|2|7|free text"} << false;
    QTest::newRow("comment typed and undone, then typed") << QStringList{"cell|2|7|x", "cell|2|7|free text", "cell|2|7|y"}
                                                         << true;
    QTest::newRow("type changed and back")
        << QStringList{"type|1|datetime", "type|1|timestamp"} << false;
    QTest::newRow("not null ticked and cleared") << QStringList{"check|2|4|on", "check|2|4|off"} << false;
    QTest::newRow("the only key column cleared") << QStringList{"key|0"} << false;
    QTest::newRow("key cleared and set again") << QStringList{"key|0", "key|0"} << false;
    // Clearing Virtual on the generated column is a change, and ticking it again restores the
    // loaded design.
    QTest::newRow("generated column made stored") << QStringList{"check|3|5|off"} << true;
    QTest::newRow("generated column made stored and back") << QStringList{"check|3|5|off", "check|3|5|on"} << false;
}

void TestTableDesigner::markFollowsTheDesign()
{
    QFETCH(QStringList, edits);
    QFETCH(bool, marked);

    PREPARE_FIXTURE(fixture, true);
    TableDesigner* designer = fixture.open(QStringLiteral("orders"));
    QVERIFY(designer);
    QTableWidget* grid = columnGridOf(designer);
    // std::as_const keeps the range-for from detaching the list.
    for (const QString& edit : std::as_const(edits)) {
        const QStringList parts = edit.split(QLatin1Char('|'));
        const int row = parts.value(1).toInt();
        if (parts.first() == QLatin1String("cell")) {
            grid->item(row, parts.value(2).toInt())->setText(parts.value(3));
        } else if (parts.first() == QLatin1String("type")) {
            grid->item(row, 1)->setText(parts.value(2));
        } else if (parts.first() == QLatin1String("check")) {
            const int column = parts.value(2).toInt();
            // Only a cell the user could tick is changed, so a row cannot reach a state the UI
            // forbids.
            QVERIFY(checkCellEditable(grid, row, column));
            grid->item(row, column)->setCheckState(parts.value(3) == QLatin1String("on") ? Qt::Checked
                                                                                        : Qt::Unchecked);
        } else {
            // Any other first part is taken as key|row.
            grid->setCurrentCell(row, 0);
            QVERIFY(QMetaObject::invokeMethod(designer, "togglePrimaryKey"));
        }
    }
    QCOMPARE(designer->isModified(), marked);
    QCOMPARE(fixture.tabs.tabText(0), marked ? QStringLiteral("* orders") : QStringLiteral("orders"));

    // Save agrees with the mark: without one it finds nothing to do.
    PelvorTest::ModalResponder responder;
    if (!marked) {
        designer->saveChanges();
        // When no mark is expected, Save must report "No Changes" and leave the title unmarked.
        QCOMPARE(responder.last().title, QStringLiteral("No Changes"));
        QCOMPARE(fixture.tabs.tabText(0), QStringLiteral("orders"));
    }
}

void TestTableDesigner::cellsOfferOnlyWhatIsSaved_data()
{
    QTest::addColumn<QString>("cell");   // what is looked at
    QTest::addColumn<bool>("editable");

    // Row numbers refer to orders. "new X" adds a row typed X, and "method|KIND" adds an index row
    // of that kind.
    QTest::newRow("decimals of an integer") << "decimals|0" << false;
    QTest::newRow("decimals of a varchar") << "decimals|2" << false;
    // Decimals are editable only for types that take a scale, such as decimal and double.
    QTest::newRow("decimals of a new decimal row") << "decimals|new decimal" << true;
    QTest::newRow("decimals of a new double row") << "decimals|new double" << true;
    QTest::newRow("virtual of an ordinary column") << "virtual|2" << false;
    QTest::newRow("virtual of a generated column") << "virtual|3" << true;
    QTest::newRow("virtual of a new row") << "virtual|new int" << false;
    // The method cell is enabled only for NORMAL and UNIQUE.
    QTest::newRow("method of a NORMAL index") << "method|NORMAL" << true;
    QTest::newRow("method of a UNIQUE index") << "method|UNIQUE" << true;
    QTest::newRow("method of a FULLTEXT index") << "method|FULLTEXT" << false;
    QTest::newRow("method of a SPATIAL index") << "method|SPATIAL" << false;
}

void TestTableDesigner::cellsOfferOnlyWhatIsSaved()
{
    QFETCH(QString, cell);
    QFETCH(bool, editable);

    PREPARE_FIXTURE(fixture, true);
    TableDesigner* designer = fixture.open(QStringLiteral("orders"));
    QVERIFY(designer);
    QTableWidget* grid = columnGridOf(designer);
    const QString kind = cell.section(QLatin1Char('|'), 0, 0);
    const QString where = cell.section(QLatin1Char('|'), 1);

    if (kind == QLatin1String("method")) {
        auto* indexGrid = designer->findChild<QTableWidget*>(QStringLiteral("indexGrid"));
        QVERIFY(QMetaObject::invokeMethod(designer, "addIndexRow"));
        const int row = indexGrid->rowCount() - 1;
        // Index rows use cell widgets: column 2 is the kind combo, and the enabled state of the
        // method widget in column 3 is checked.
        qobject_cast<QComboBox*>(indexGrid->cellWidget(row, 2))->setCurrentText(where);
        QCOMPARE(indexGrid->cellWidget(row, 3)->isEnabled(), editable);
        return;
    }
    int row = where.toInt();
    if (where.startsWith(QLatin1String("new "))) {
        QVERIFY(QMetaObject::invokeMethod(designer, "addColumn"));
        row = grid->rowCount() - 1;
        // The new row's type is typed into column 1, and the flags follow it.
        grid->item(row, 1)->setText(where.mid(4));
    }
    // Decimals is column 3, tested by its edit flag, while Virtual is check column 5.
    if (kind == QLatin1String("decimals"))
        QCOMPARE(bool(grid->item(row, 3)->flags() & Qt::ItemIsEditable), editable);
    else
        QCOMPARE(checkCellEditable(grid, row, 5), editable);
}

void TestTableDesigner::readOnlyTabsShowTheTable()
{
    PREPARE_FIXTURE(fixture, true);
    // A comment with a doubled quote and a semicolon, a check constraint and two triggers, all
    // held in one string of several statements.
    QVERIFY2(fixture.db.admin().exec(QStringLiteral(
                 "ALTER TABLE orders COMMENT 'orders of the shop; it''s kept', "
                 "ADD CONSTRAINT chk_note CHECK (note <> 'x');"
                 "CREATE TRIGGER orders_stamp BEFORE INSERT ON orders FOR EACH ROW SET NEW.note = 'new';"
                 "CREATE TRIGGER orders_gone AFTER DELETE ON orders FOR EACH ROW SET @gone = OLD.id")),
             qPrintable(fixture.db.error()));
    TableDesigner* designer = fixture.open(QStringLiteral("orders"));
    QVERIFY(designer);
    // Returns <no list> when no grid has that name, so a failed comparison shows why.
    const auto rowsOf = [designer](const char* name) {
        QStringList rows;
        auto* list = designer->findChild<QTableWidget*>(QLatin1String(name));
        if (!list)
            return QStringList{QStringLiteral("<no list>")};
        for (int row = 0; row < list->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < list->columnCount(); ++column)
                cells.append(list->item(row, column)->text());
            rows.append(cells.join(QLatin1Char('|')));
        }
        return rows;
    };
    // The check expression comes back as the server writes it, with the column in backticks.
    QCOMPARE(rowsOf("checksList"), QStringList{QStringLiteral("chk_note|`note` <> 'x'")});
    QCOMPARE(rowsOf("triggersList"),
             (QStringList{QStringLiteral("orders_stamp|BEFORE|INSERT|SET NEW.note = 'new'"),
                          QStringLiteral("orders_gone|AFTER|DELETE|SET @gone = OLD.id")}));
    auto* comment = designer->findChild<QPlainTextEdit*>(QStringLiteral("tableComment"));
    QVERIFY(comment);
    // The doubled quote shows once, and the semicolon inside the literal does not cut the comment.
    QCOMPARE(comment->toPlainText(), QStringLiteral("orders of the shop; it's kept"));
    QVERIFY(comment->isReadOnly());
    // These tabs only show; their grids allow no editing.
    for (const char* name : {"checksList", "triggersList"}) {
        auto* list = designer->findChild<QTableWidget*>(QLatin1String(name));
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    }
    QVERIFY(!designer->isModified());
}

void TestTableDesigner::sqlPreviewFollowsTheDesign()
{
    PREPARE_FIXTURE(fixture, true);
    TableDesigner* designer = fixture.open(QStringLiteral("orders"));
    QVERIFY(designer);
    auto* tabs = designer->findChild<QTabWidget*>();
    auto* preview = designer->findChild<QPlainTextEdit*>(QStringLiteral("sqlPreview"));
    QVERIFY(tabs && preview);
    QVERIFY(preview->isReadOnly());
    // The last tab is the SQL Preview.
    tabs->setCurrentIndex(tabs->count() - 1);
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("SQL Preview"));
    // Empty while the design matches the load.
    QCOMPARE(preview->toPlainText(), QString());

    // Each edit shows the statement Save would send, as it stands.
    QTableWidget* grid = columnGridOf(designer);
    grid->item(2, 7)->setText(QStringLiteral("it's shown"));
    const QString statement = designer->buildSaveScript().statement;
    QVERIFY2(statement.contains(QStringLiteral("shown")), qPrintable(statement));
    // The preview is the statement from buildSaveScript plus a trailing ';'.
    QCOMPARE(preview->toPlainText(), statement + QLatin1Char(';'));
    // Restoring the loaded comment empties the preview again.
    grid->item(2, 7)->setText(QStringLiteral("free text"));
    QCOMPARE(preview->toPlainText(), QString());

    // A change made while another tab is shown is there when it is opened.
    tabs->setCurrentIndex(0);
    // Renames status while Fields is current, so the preview must be rebuilt when its tab is
    // opened.
    grid->item(4, 0)->setText(QStringLiteral("state"));
    tabs->setCurrentIndex(tabs->count() - 1);
    QCOMPARE(preview->toPlainText(), designer->buildSaveScript().statement + QLatin1Char(';'));
    QVERIFY(preview->toPlainText().contains(QStringLiteral("CHANGE COLUMN `status` `state`")));

    // A value that cannot be saved is named instead of a statement.
    designer->findChild<QLineEdit*>(QStringLiteral("autoIncrementEdit"))->setText(QStringLiteral("12a"));
    QVERIFY2(preview->toPlainText().startsWith(QStringLiteral("-- ")), qPrintable(preview->toPlainText()));
    QVERIFY(preview->toPlainText().contains(QStringLiteral("Auto Increment")));
}

void TestTableDesigner::columnsFitTheirContent()
{
    PREPARE_FIXTURE(fixture, true);
    // A FULLTEXT key and a 300-character enum value give the widths long content to meet.
    QVERIFY(fixture.db.admin().exec(QStringLiteral("ALTER TABLE orders ADD FULLTEXT KEY ft_note (note), "
                                                   "MODIFY status ENUM('a)','b','%1') NOT NULL DEFAULT 'a)'")
                                        .arg(QString(300, QLatin1Char('c')))));
    TableDesigner* designer = fixture.open(QStringLiteral("orders"));
    QVERIFY(designer);
    fixture.tabs.resize(1400, 700);
    fixture.tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.tabs));

    // No header and no cell widget is cut: "Not null", the type combo, the
    // index kind "FULLTEXT" (a combo's text field holds its longest item).
    // A type cell shows its combo while it is edited.
    const auto fits = [](QTableWidget* grid, int column) {
        const int width = grid->columnWidth(column);
        if (width < grid->horizontalHeader()->sectionSizeHint(column))
            return false;
        for (int row = 0; row < grid->rowCount(); ++row) {
            QWidget* cell = grid->cellWidget(row, column);
            std::unique_ptr<OpenEditor> editor;
            // An editable cell without a widget gets its editor opened. The OpenEditor closes it
            // when the iteration ends.
            if (!cell && (grid->model()->flags(grid->model()->index(row, column)) & Qt::ItemIsEditable)) {
                editor = std::make_unique<OpenEditor>(grid, row, column);
                cell = editor->combo();
            }
            if (auto* combo = qobject_cast<QComboBox*>(cell)) {
                // The edit field rect comes from the style, narrower than the combo by its arrow
                // and frame, so the check measures the visible text room.
                QStyleOptionComboBox option;
                option.initFrom(combo);
                option.editable = combo->isEditable();
                const QRect field =
                    combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
                for (int i = 0; i < combo->count(); ++i) {
                    if (field.width() < combo->fontMetrics().horizontalAdvance(combo->itemText(i)))
                        return false;
                }
            } else if (cell && width < cell->sizeHint().width()) {
                return false;
            }
        }
        return true;
    };
    QTableWidget* grid = columnGridOf(designer);
    // Columns 1 to 6: type, length, decimals, Not null, Virtual and key.
    for (int column : {1, 2, 3, 4, 5, 6})
        QVERIFY2(fits(grid, column), qPrintable(grid->horizontalHeaderItem(column)->text()));
    // Each editor opened by fits has been closed again.
    QVERIFY(grid->viewport()->findChild<QComboBox*>() == nullptr);
    auto* indexGrid = designer->findChild<QTableWidget*>(QStringLiteral("indexGrid"));
    // One row, the FULLTEXT key added above.
    QCOMPARE(indexGrid->rowCount(), 1);
    for (int column : {2, 3})
        QVERIFY2(fits(indexGrid, column), qPrintable(indexGrid->horizontalHeaderItem(column)->text()));
    // A long value list does not take the whole width.
    QVERIFY2(grid->columnWidth(2) <= 400, qPrintable(QString::number(grid->columnWidth(2))));

    // A key added by hand shows its schema and its rules whole ("RESTRICT",
    // not "RESTRIC").
    auto* keyGrid = designer->findChild<QTableWidget*>(QStringLiteral("foreignKeyGrid"));
    const int keys = keyGrid->rowCount();
    // A key added by hand defaults its schema, in column 2, to the connection's database.
    QVERIFY(QMetaObject::invokeMethod(designer, "addForeignKey"));
    QCOMPARE(keyGrid->rowCount(), keys + 1);
    QCOMPARE(keyGrid->item(keys, 2)->text(), fixture.db.name());
    for (int column : {2, 5})
        QVERIFY2(fits(keyGrid, column), qPrintable(keyGrid->horizontalHeaderItem(column)->text()));
    // The schema column is at least as wide as the database name it shows.
    QVERIFY(keyGrid->columnWidth(2) >= keyGrid->fontMetrics().horizontalAdvance(fixture.db.name()));

    // The first index added by hand to a table that had none shows its
    // kind whole ("NORMAL", not "NORMAl").
    QVERIFY(fixture.db.admin().exec(QStringLiteral("CREATE TABLE plain (id INT PRIMARY KEY, v INT)")));
    TableDesigner* plain = fixture.open(QStringLiteral("plain"), QStringLiteral("plain"));
    QVERIFY(plain);
    auto* plainIndexes = plain->findChild<QTableWidget*>(QStringLiteral("indexGrid"));
    QCOMPARE(plainIndexes->rowCount(), 0);
    QVERIFY(QMetaObject::invokeMethod(plain, "addIndexRow"));
    QCOMPARE(plainIndexes->rowCount(), 1);
    fixture.tabs.setCurrentWidget(plain);
    // Opens the Indexes tab so the grid is laid out, and QTRY retries while the layout settles.
    plain->findChild<QTabWidget*>()->setCurrentIndex(1);
    QVERIFY(QTest::qWaitForWindowExposed(plainIndexes));
    for (int column : {2, 3})
        QTRY_VERIFY2(fits(plainIndexes, column), qPrintable(plainIndexes->horizontalHeaderItem(column)->text()));
}

void TestTableDesigner::cellsEditLikeTheUserDoes_data()
{
    QTest::addColumn<QString>("action");  // what the user does, see below
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("summary"); // the row afterwards
    QTest::addColumn<bool>("marked");

    // "arrow pick X" clicks near the right edge of row 2's type cell and picks X from the list.
    QTest::newRow("type picked from the list the arrow opens")
        << "arrow pick text" << 2 << "note|note|text|40|||||free text||||" << true;
    QTest::newRow("type typed and committed with Enter")
        << "type mediumint, enter" << 2 << "note|note|mediumint|40|||||free text||||" << true;
    QTest::newRow("type typed and dropped with Escape")
        << "type mediumint, escape" << 2 << QString::fromLatin1(ordersNote) << false;
    // "length 10,2" goes into column 2, and with a decimal type it splits into length 10 and
    // decimals 2.
    QTest::newRow("scale typed with a decimal type")
        << "type decimal, enter, length 10,2" << 2 << "note|note|decimal|10|2||||free text||||" << true;
    QTest::newRow("not null ticked by a click") << "click 4" << 2 << "note|note|varchar|40||NN|||free text||||"
                                               << true;
    QTest::newRow("not null cleared by a click") << "click 4" << 1 << "placed_at|placed_at|timestamp|||||||current_timestamp()|||"
                                                << true;
    QTest::newRow("not null ticked and cleared") << "click 4, click 4" << 2 << QString::fromLatin1(ordersNote) << false;
    QTest::newRow("not null ticked with Space") << "space 4" << 2 << "note|note|varchar|40||NN|||free text||||"
                                               << true;
    // A click 2 px inside the cell's left edge is outside the centred box and ticks nothing.
    QTest::newRow("a click beside the box does not tick") << "click beside 4" << 2 << QString::fromLatin1(ordersNote)
                                                         << false;
    // The Virtual cell of an ordinary column is not checkable, so neither the click nor Space
    // changes it.
    QTest::newRow("virtual of an ordinary column does not tick")
        << "click 5, space 5" << 2 << QString::fromLatin1(ordersNote) << false;
    QTest::newRow("virtual of a generated column cleared") << "click 5" << 3 << "doubled|doubled|int|11|||||||||"
                                                          << true;
}

// Works the cells through the grid's viewport as the user does, the grid
// shown: a click on a type cell's arrow opens its list, F2 its editor.
void TestTableDesigner::cellsEditLikeTheUserDoes()
{
    QFETCH(QString, action);
    QFETCH(int, row);
    QFETCH(QString, summary);
    QFETCH(bool, marked);

    PREPARE_FIXTURE(fixture, true);
    TableDesigner* designer = fixture.open(QStringLiteral("orders"));
    QVERIFY(designer);
    fixture.tabs.resize(1200, 600);
    fixture.tabs.show();
    // The window must be active for key clicks to reach the focus widget.
    fixture.tabs.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fixture.tabs));
    QTableWidget* grid = columnGridOf(designer);
    QWidget* viewport = grid->viewport();
    const auto cellRect = [grid, row](int column) { return grid->visualItemRect(grid->item(row, column)); };
    // The type editor is a QComboBox in the viewport, or null when none is open.
    const auto editor = [viewport] { return viewport->findChild<QComboBox*>(); };

    for (const QString& step : action.split(QStringLiteral(", "))) {
        // The last space-separated word is the argument, for example "10,2" from "length 10,2" or
        // "4" from "click 4".
        const QString argument = step.section(QLatin1Char(' '), -1);
        if (step.startsWith(QLatin1String("arrow pick "))) {
            const QRect cell = cellRect(1);
            // 8 px in from the right edge, where the type cell's arrow is drawn.
            QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(cell.right() - 8, cell.center().y()));
            QTRY_VERIFY(editor() && editor()->view()->isVisible());
            QAbstractItemView* list = editor()->view();
            // findText gives -1 for a missing type, which makes an invalid index that the QVERIFY
            // catches.
            const QModelIndex item = list->model()->index(editor()->findText(argument), 0);
            QVERIFY(item.isValid());
            list->scrollTo(item);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
            // The pick reaches the cell at once, the editor still open.
            QTRY_COMPARE(grid->item(row, 1)->text(), argument);
        } else if (step.startsWith(QLatin1String("type "))) {
            grid->setCurrentCell(row, 1);
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_F2);
            QTRY_VERIFY(editor());
            // Selects the whole text so the typed type replaces it.
            editor()->lineEdit()->selectAll();
            QTest::keyClicks(editor(), argument);
        } else if (step == QLatin1String("enter") || step == QLatin1String("escape")) {
            QVERIFY(editor());
            QTest::keyClick(editor(), step == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Escape);
            // The editor goes away later, so QTRY waits for it.
            QTRY_VERIFY(!editor());
        } else if (step.startsWith(QLatin1String("length "))) {
            // The length is set on the item directly.
            grid->item(row, 2)->setText(argument);
        } else if (step.startsWith(QLatin1String("click beside "))) {
            const QRect cell = cellRect(argument.toInt());
            QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(cell.left() + 2, cell.center().y()));
        } else if (step.startsWith(QLatin1String("click "))) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, cellRect(argument.toInt()).center());
        } else if (step.startsWith(QLatin1String("space "))) {
            grid->setCurrentCell(row, argument.toInt());
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_Space);
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
    QCOMPARE(rowSummary(grid, row), summary);
    QCOMPARE(designer->isModified(), marked);
    QCOMPARE(fixture.tabs.tabText(0), marked ? QStringLiteral("* orders") : QStringLiteral("orders"));
}

// The check cells are drawn in the colours of the theme in force, and follow
// a change of theme.
void TestTableDesigner::checkCellsFollowTheTheme()
{
    PREPARE_FIXTURE(fixture, true);
    TableDesigner* designer = fixture.open(QStringLiteral("orders"));
    QVERIFY(designer);
    fixture.tabs.resize(1200, 600);
    fixture.tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.tabs));
    QTableWidget* grid = columnGridOf(designer);
    grid->clearSelection();
    // The selection is cleared and the current cell moved to row 4, so rows 0 and 2 draw without
    // highlight.
    grid->setCurrentCell(4, 7);
    // Inside the box of an unticked and of a ticked Not null cell, clear of
    // the border and of the tick.
    const auto boxColour = [grid](int row) {
        // Only the cell is grabbed, and the sample is 4 px up and left of its centre: inside the
        // box, clear of the tick.
        const QRect cell = grid->visualItemRect(grid->item(row, 4));
        const QImage image = grid->viewport()->grab(cell).toImage();
        return image.pixelColor(image.width() / 2 - 4, image.height() / 2 - 4);
    };
    const QColor dark = boxColour(2);
    // Row 0, id, is ticked, and its box must have this fill.
    QCOMPARE(boxColour(0), QColor(QStringLiteral("#28a745")));

    // Toggled back before any comparison, so a failure cannot leave the global theme switched.
    ThemeManager::instance()->toggle();
    const QColor light = boxColour(2);
    ThemeManager::instance()->toggle();
    QCOMPARE(dark, QColor(QStringLiteral("#3e3e42")));
    QCOMPARE(light, QColor(QStringLiteral("#d4d4d4")));
    QCOMPARE(boxColour(2), dark);
}

// A table of a few hundred columns opens with no widget per row: every cell
// is an item, drawn and edited by the grid's delegates, so the designer
// holds as many widgets as on a table of five columns.
void TestTableDesigner::wideTableHoldsNoWidgetPerRow()
{
    PREPARE_FIXTURE(fixture, true);
    QStringList columns{QStringLiteral("id INT NOT NULL PRIMARY KEY")};
    // Rows c1 to c299 follow id, giving 300 in all; odd i gives INT and even i gives VARCHAR(20).
    for (int i = 1; i < 300; ++i)
        columns.append(QStringLiteral("c%1 %2 NULL").arg(i).arg(i % 2 ? QStringLiteral("INT") : QStringLiteral("VARCHAR(20)")));
    QVERIFY2(fixture.db.admin().exec(QStringLiteral("CREATE TABLE wide (%1) ENGINE=MyISAM").arg(columns.join(QStringLiteral(", ")))),
             qPrintable(fixture.db.error()));

    TableDesigner* small = fixture.open(QStringLiteral("orders"));
    TableDesigner* wide = fixture.open(QStringLiteral("wide"), QStringLiteral("wide"));
    QVERIFY(small && wide);
    fixture.tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixture.tabs));
    QTableWidget* grid = columnGridOf(wide);
    QCOMPARE(grid->rowCount(), 300);
    // Equal widget counts for 5 and 300 rows show that no widget is made per row.
    QCOMPARE(wide->findChildren<QWidget*>().size(), small->findChildren<QWidget*>().size());
    // c299 is odd, so int; c298 is even, so varchar.
    QCOMPARE(rowSummary(grid, 299), QStringLiteral("c299|c299|int|11|||||||||"));
    QCOMPARE(rowSummary(grid, 298), QStringLiteral("c298|c298|varchar|20|||||||||"));
    QVERIFY(!wide->isModified());
}

void TestTableDesigner::hostileNamesLoad_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("quote, backtick, backslash") << QStringLiteral("a`b'c\\d");
    QTest::newRow("statement after a backtick") << QStringLiteral("x`; DROP TABLE canary; --");
}

void TestTableDesigner::hostileNamesLoad()
{
    QFETCH(QString, name);

    PELVOR_REQUIRE_SERVER();
    PelvorTest::AdminConnection admin;
    QVERIFY2(admin.isOpen(), qPrintable(admin.error()));
    // Only the database gets the suffix; the table keeps the bare hostile name.
    const QString database = name + uniqueSuffix();
    // Backticks are doubled inside backtick quotes for the admin's own statements.
    const QString quotedDb = QLatin1Char('`') + QString(database).replace(QLatin1Char('`'), QStringLiteral("``"))
        + QLatin1Char('`');
    const QString quotedTable = QLatin1Char('`') + QString(name).replace(QLatin1Char('`'), QStringLiteral("``"))
        + QLatin1Char('`');
    QVERIFY2(admin.exec(QStringLiteral("CREATE DATABASE %1").arg(quotedDb)), qPrintable(admin.error()));
    // Its destructor drops the database on every exit, including the early return of a failed
    // QVERIFY.
    struct Dropper {
        PelvorTest::AdminConnection& admin;
        QString db;
        ~Dropper() { admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(db)); }
    } dropper{admin, quotedDb};
    // canary must survive the load. x exists so that a name cut at its backtick would still find a
    // table, whose id column the grid check would then show instead of k and n.
    QVERIFY2(admin.exec(QStringLiteral("CREATE TABLE %1.canary (id INT PRIMARY KEY);"
                                       "CREATE TABLE %1.%2 (k VARCHAR(8) CHARACTER SET latin1 NOT NULL, "
                                       "n INT NULL DEFAULT 7, PRIMARY KEY (k));"
                                       "CREATE TABLE %1.x (id INT)")
                             .arg(quotedDb, quotedTable)),
             qPrintable(admin.error()));

    // The hostile database is the connection's current one, so a statement
    // smuggled out of a name would act on it.
    auto bridge = connectedBridge(database);
    QVERIFY(bridge);
    QTabWidget tabs;
    TableDesigner* designer = openDesigner(tabs, name, database, name, bridge.get());
    QVERIFY(designer);
    // Nothing smuggled out of a name ran.
    QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 "
                                         "AND TABLE_NAME = 'canary'")
                              .arg(sqlNameLiteral(database))),
             QByteArray("1"));
    QCOMPARE(gridSummary(columnGridOf(designer)),
             (QStringList{QStringLiteral("k|k|varchar|8||NN||PK|||||"), QStringLiteral("n|n|int|11||||||7|||")}));

    // The details behind the grid come through their literals too.
    const QList<ColumnDefinition> columns = loadColumnStructure(bridge.get()->programSession(), database, name);
    QCOMPARE(columns.size(), 2);
    QCOMPARE(columns.at(0).charset, QStringLiteral("latin1"));
    QCOMPARE(columns.at(0).keySequence, 1);
    QCOMPARE(columns.at(1).defaultSql, QStringLiteral("7"));
}

void TestTableDesigner::droppedTableIsTold()
{
    // Without orders, and no "gone" table is created, so the load fails.
    PREPARE_FIXTURE(fixture, false);
    PelvorTest::ModalResponder responder;
    QTabWidget& tabs = fixture.tabs;
    TableDesigner* designer = fixture.open(QStringLiteral("gone"), QStringLiteral("gone"));
    QVERIFY(designer);
    QTableWidget* grid = columnGridOf(designer);
    QCOMPARE(grid->rowCount(), 0);
    QCOMPARE(tabs.tabText(0), QStringLiteral("gone"));
    QVERIFY(!designer->isModified());
    // No box, but the designer says the table could not be read: an empty
    // grid is not a table without columns.
    QCOMPARE(responder.count(), 0);
    auto* notice = designer->findChild<QLabel*>(QStringLiteral("designerNotice"));
    auto* readAgain = designer->findChild<QPushButton*>(QStringLiteral("designerReadAgainButton"));
    QVERIFY(notice && readAgain);
    QVERIFY(notice->isVisibleTo(designer));
    QVERIFY2(notice->text().contains(QStringLiteral("could not be read"))
                 && notice->text().contains(QStringLiteral("Columns: "))
                 && notice->text().contains(QStringLiteral("doesn't exist")),
             qPrintable(notice->text()));
    QVERIFY(readAgain->isVisibleTo(designer));

    // Down in the empty grid appends the first row and makes it current.
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    grid->setFocus();
    // Down in the empty grid appends row 0, which also marks the title.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->currentRow(), 0);
    QCOMPARE(tabs.tabText(0), QStringLiteral("* gone"));
    grid->item(0, 0)->setText(QStringLiteral("c"));

    // Save is refused, and says why.
    QVERIFY(QMetaObject::invokeMethod(designer, "saveChanges"));
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
    QVERIFY2(responder.last().text.contains(QStringLiteral("doesn't exist")), qPrintable(responder.last().text));
    // A refused Save leaves the designer not saving.
    QVERIFY(!designer->isSaving());

    // Once the table is there, Read Again shows it and the notice goes.
    QVERIFY(fixture.db.admin().exec(QStringLiteral("CREATE TABLE gone (k INT NOT NULL, PRIMARY KEY (k))")));
    // Read Again reloads, and the test waits for the new loads to end.
    readAgain->click();
    QVERIFY(QTest::qWaitFor([designer] { return !designer->hasPendingLoads(); }, 20000));
    QCOMPARE(gridSummary(grid), QStringList{QStringLiteral("k|k|int|11||NN||PK|||||")});
    QVERIFY(!notice->isVisibleTo(designer));
    // Every part has now been read.
    QVERIFY(!designer->hasUnreadParts());
    // The reload also drops the "* " mark.
    QCOMPARE(tabs.tabText(0), QStringLiteral("gone"));
}

void TestTableDesigner::closedWhileLoading()
{
    PREPARE_FIXTURE(fixture, true);

    // A statement ahead of the load keeps it waiting for the connection.
    DatabaseBridge* bridge = fixture.bridge.get();
    // The future is kept so the test can wait for the sleep before checking the connection.
    QFuture<QueryResult> sleeper = bridge->executeNativeQuery(QStringLiteral("SELECT SLEEP(1)"));
    auto* designer = new TableDesigner(fixture.db.name(), QStringLiteral("orders"), bridge);
    // A QFutureWatcherBase child shows that the load has started; the designer is deleted only
    // then.
    QVERIFY(QTest::qWaitFor([designer] { return designer->findChild<QFutureWatcherBase*>() != nullptr; }, 5000));
    QVERIFY(designer->hasPendingLoads());
    delete designer;

    sleeper.waitForFinished();
    // The load behind it finishes into nothing; the connection stays usable.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
    QCoreApplication::processEvents();
    // A synchronous query on the same session must succeed after the abandoned load.
    const QueryResult after = bridge->programSession()->executeNativeQuerySync(QStringLiteral("SELECT 1"));
    QVERIFY2(after.error.isEmpty(), qPrintable(after.error));
}

void TestTableDesigner::toolbarFollowsTabsAndTheme()
{
    // With a null bridge nothing loads; only the UI the constructor builds is checked.
    TableDesigner designer(QStringLiteral("nowhere"), QStringLiteral("nothing"), nullptr);
    auto* tabs = designer.findChild<QTabWidget*>();
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 8);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles.append(tabs->tabText(i));
    QCOMPARE(titles, (QStringList{"Fields", "Indexes", "Foreign Keys", "Options", "Checks", "Triggers", "Comment",
                                  "SQL Preview"}));

    const auto toolbarPages = designer.findChildren<QStackedWidget*>();
    QStackedWidget* pages = nullptr;
    for (QStackedWidget* stack : toolbarPages) {
        // The toolbar stack is the QStackedWidget with four pages; if several had four, the last
        // found would win.
        if (stack->count() == 4)
            pages = stack;
    }
    QVERIFY(pages);
    const auto buttonTexts = [pages] {
        QStringList texts;
        const QList<QToolButton*> buttons = pages->currentWidget()->findChildren<QToolButton*>();
        for (QToolButton* button : buttons)
            texts.append(button->text());
        return texts;
    };
    // The separator after Save stands only where tools follow it.
    auto* saveSeparator = designer.findChild<QFrame*>(QStringLiteral("saveSeparator"));
    QVERIFY(saveSeparator);
    // Fields shows six tools, Indexes and Foreign Keys two each, and Options and Comment show an
    // empty page with the separator hidden.
    QCOMPARE(buttonTexts(), (QStringList{"Add", "Insert", "Delete", "PK", "Up", "Down"}));
    QVERIFY(!saveSeparator->isHidden());
    tabs->setCurrentIndex(1);
    QCOMPARE(buttonTexts(), (QStringList{"Add Index", "Delete Index"}));
    QVERIFY(!saveSeparator->isHidden());
    tabs->setCurrentIndex(2);
    QCOMPARE(buttonTexts(), (QStringList{"Add Foreign Key", "Delete Foreign Key"}));
    QVERIFY(!saveSeparator->isHidden());
    tabs->setCurrentIndex(3);
    QVERIFY(buttonTexts().isEmpty());
    QVERIFY(saveSeparator->isHidden());
    tabs->setCurrentIndex(6);
    QVERIFY(buttonTexts().isEmpty());
    QVERIFY(saveSeparator->isHidden());
    tabs->setCurrentIndex(0);
    QCOMPARE(buttonTexts().size(), 6);
    QVERIFY(!saveSeparator->isHidden());

    // Returns the 16x16 icon of the first button with that text, or a null image when there is
    // none.
    const auto iconImage = [&designer](const QString& text) {
        const QList<QToolButton*> buttons = designer.findChildren<QToolButton*>();
        for (QToolButton* button : buttons) {
            if (button->text() == text)
                return button->icon().pixmap(16, 16).toImage();
        }
        return QImage();
    };
    const QImage saveDark = iconImage(QStringLiteral("Save"));
    const QImage addDark = iconImage(QStringLiteral("Add"));
    QVERIFY(!saveDark.isNull() && !addDark.isNull());

    // A designer follows a switch while it is on screen (one behind other
    // tabs follows when it is next shown).
    designer.show();
    ThemeManager::instance()->toggle();
    // Captured before toggling back, so the global theme is restored before any assertion.
    const bool lightNow = !ThemeManager::instance()->isDark();
    const QImage saveLight = iconImage(QStringLiteral("Save"));
    const QImage addLight = iconImage(QStringLiteral("Add"));
    ThemeManager::instance()->toggle();
    QVERIFY(lightNow);
    // The Save icon stays the same in both themes while Add's icon changes, and Add returns to its
    // dark image.
    QCOMPARE(saveLight, saveDark);
    QVERIFY(addLight != addDark);
    QCOMPARE(iconImage(QStringLiteral("Add")), addDark);
}

PELVOR_TEST_MAIN(TestTableDesigner)
#include "tst_tabledesigner.moc"
