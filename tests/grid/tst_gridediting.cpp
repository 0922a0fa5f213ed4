/*
 * Drives the grid editor the way a user would, through keys, the cell menu, mouse clicks and wheel
 * events. It then checks the cell texts, the clipboard, undo and redo, the confirmation dialogs
 * and the rows stored on a scratch server. Offline tests fill a LiveGrid by hand through
 * fillOffline; server tests create table t in a scratch database, open the grid on it and read the
 * results back with admin queries. Before any key or menu action, the helpers in the anonymous
 * namespace set the selection, the current cell and the focus, because paste, copy and typing act
 * on that selection and start from the current cell. Each data-driven test pairs a _data function
 * that lists its rows with a body that fetches them.
 */
#include "testmain.h"

#include "livegrid.h"
#include "menupicker.h"
#include "modalresponder.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "grid/editablesqlmodel.h"

#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QWheelEvent>

using PelvorTest::LiveGrid;
using PelvorTest::MenuPicker;
using PelvorTest::ModalResponder;
using PelvorTest::Row;

namespace {

// The platform's keys for an action (Redo differs between desktops).
QKeySequence keysFor(QKeySequence::StandardKey key)
{
    // keyBindings can list several sequences for one action. The first one is used, and an action
    // with no binding gives an empty sequence.
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    return bindings.isEmpty() ? QKeySequence() : bindings.first();
}

void pressKeys(QWidget* target, QKeySequence::StandardKey key)
{
    // Sends whatever the desktop binds for the action, so the Undo, Redo, Copy and Paste steps do
    // not depend on a fixed key.
    QTest::keySequence(target, keysFor(key));
}

// A grid without a server, filled by hand: three rows of (a, b, c).
void fillOffline(LiveGrid& grid)
{
    // Headers come first so that each three-value row lines up with columns a, b and c. Every text
    // names its own column and row (b1 is column 1, row 1), so the expected lists below can be
    // read directly.
    grid.model->setHeaders({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    grid.model->setRows({{QStringLiteral("a0"), QStringLiteral("b0"), QStringLiteral("c0")},
                         {QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("c1")},
                         {QStringLiteral("a2"), QStringLiteral("b2"), QStringLiteral("c2")}});
}

void selectCells(LiveGrid& grid, const QList<QModelIndex>& cells)
{
    QItemSelectionModel* selection = grid.view->selectionModel();
    // Clearing first stops a selection left by an earlier step from adding to this one.
    selection->clearSelection();
    for (const QModelIndex& cell : cells)
        selection->select(cell, QItemSelectionModel::Select);
    // The first cell becomes current without changing the selection (NoUpdate), and block pastes
    // and typing start from it. cells must not be empty, since first() is read.
    selection->setCurrentIndex(cells.first(), QItemSelectionModel::NoUpdate);
    // Focus goes to the view so that the key presses which follow reach the grid.
    grid.view->setFocus();
}

// Every cell of the grid, row by row.
QStringList allTexts(const LiveGrid& grid)
{
    QStringList values;
    // The order is row-major, so in the three-by-three offline grid position 4 is row 1, column 1
    // (b1). The expected lists in copiedBlockPastesCellByCell_data follow this order.
    for (int row = 0; row < grid.model->rowCount(); ++row) {
        for (int column = 0; column < grid.model->columnCount(); ++column)
            values.append(grid.model->data(grid.model->index(row, column), Qt::EditRole).toString());
    }
    return values;
}

// Returns the EditRole texts in the order the cells were given, not in grid order. A NULL cell
// yields an empty string through toString.
QStringList texts(const LiveGrid& grid, const QList<QModelIndex>& cells)
{
    QStringList values;
    for (const QModelIndex& cell : cells)
        values.append(grid.model->data(cell, Qt::EditRole).toString());
    return values;
}

// Types `text` at the end of one cell in its editor and ends with Return,
// as a user does.
void typeIntoCell(LiveGrid& grid, const QModelIndex& cell, const QString& text)
{
    selectCells(grid, {cell});
    // Opens the cell's editor. QTRY_VERIFY then keeps processing events until a QLineEdit child of
    // the viewport exists and has focus, so the keys sent next are not lost.
    grid.view->edit(cell);
    QLineEdit* editor = nullptr;
    QTRY_VERIFY((editor = grid.view->viewport()->findChild<QLineEdit*>()) && editor->hasFocus());
    QTest::qWait(0); // the cursor goes to the end once the editor is filled
    // Appends to the text already there: a0 plus X gives the a0X that everyEditIsOneUndoStep
    // expects.
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Return commits and closes the editor. Waiting for it to disappear makes sure the edit is in
    // the model before the caller reads texts or presses Undo.
    QTRY_VERIFY(!grid.view->viewport()->findChild<QLineEdit*>());
}

// Opens the cell menu at a cell, as a right click does, and picks `choice`.
QStringList chooseFromCellMenu(LiveGrid& grid, const QModelIndex& cell, const QString& choice)
{
    // The picker is constructed before the event is sent, and its answer is read afterwards.
    MenuPicker picker(choice);
    const QPoint at = grid.view->visualRect(cell).center();
    // A context event with the Mouse reason at the cell's centre takes the place of a right click.
    // The same point, mapped to global coordinates, goes with it, and the event is sent straight
    // to the viewport.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid.view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid.view->viewport(), &event);
    // When no answer comes back, the list holds only "(no menu)". A caller's contains() check then
    // fails and its QVERIFY2 prints that text.
    return picker.waitForAnswer() ? picker.texts() : QStringList{QStringLiteral("(no menu)")};
}

} // namespace

// Each private slot runs as one test. A slot with a _data twin runs once for every row the twin
// adds, and reads that row's columns with QFETCH.
class TestGridEditing : public QObject
{
    Q_OBJECT

private slots:
    void typingIntoSeveralCellsUndoesAsOne();
    void pasteKeyFillsTheSelection();
    void copiedBlockPastesCellByCell_data();
    void copiedBlockPastesCellByCell();
    void everyEditIsOneUndoStep_data();
    void everyEditIsOneUndoStep();
    void keysDoWhatTheMenuDoes_data();
    void keysDoWhatTheMenuDoes();
    void filteredGridActsOnShownRowsOnly_data();
    void filteredGridActsOnShownRowsOnly();
    void copyWritesRowsAndTabs_data();
    void copyWritesRowsAndTabs();
    void copiedCellPastesTheSameValue_data();
    void copiedCellPastesTheSameValue();
    void shiftWheelScrollsSideways_data();
    void shiftWheelScrollsSideways();
    void undoAfterDiscardBringsNoRowBack();
    void undoneEditIsNoEdit_data();
    void undoneEditIsNoEdit();
    void downKeyAddsARowOnlyOnTheLastPage();
    void cellMenuReachesTheTable();
};

void TestGridEditing::typingIntoSeveralCellsUndoesAsOne()
{
    // Built with nullptr where the server tests pass a database name, and filled by fillOffline
    // instead of a query.
    LiveGrid grid(nullptr, QStringLiteral("d"), QStringLiteral("t"));
    QVERIFY(grid.showActive());
    fillOffline(grid);
    // Three cells in two columns, not a rectangle, with column 1 of row 0 current. before holds
    // their loaded texts in the same order.
    const QList<QModelIndex> cells{grid.model->index(0, 1), grid.model->index(1, 1), grid.model->index(2, 0)};
    const QStringList before{"b0", "b1", "a2"};
    selectCells(grid, cells);

    // A letter pressed in the grid while several cells are selected goes into every selected cell
    // at once and opens an editor that holds it.
    QTest::keyClick(grid.view, Qt::Key_A);
    QCOMPARE(texts(grid, cells), (QStringList{"a", "a", "a"}));
    QLineEdit* editor = nullptr;
    QTRY_VERIFY((editor = grid.view->viewport()->findChild<QLineEdit*>()) && editor->hasFocus());
    QCOMPARE(editor->text(), QStringLiteral("a"));
    QTest::qWait(0);
    QTest::keyClicks(editor, QStringLiteral("bc"));
    // While the editor is open, only the other two cells (mid(1)) are compared, since the current
    // cell's text stays in its editor until Return.
    QCOMPARE(texts(grid, cells).mid(1), (QStringList{"abc", "abc"}));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!grid.view->viewport()->findChild<QLineEdit*>());
    QCOMPARE(texts(grid, cells), (QStringList{"abc", "abc", "abc"}));

    // One Undo restores all three cells, so the first letter and the keys typed after it make a
    // single step.
    pressKeys(grid.view, QKeySequence::Undo);
    QCOMPARE(texts(grid, cells), before);
    // Back at their loaded values, the cells are no edits.
    QVERIFY(!grid.model->hasChanges());
    pressKeys(grid.view, QKeySequence::Redo);
    QCOMPARE(texts(grid, cells), (QStringList{"abc", "abc", "abc"}));
    // The redo was used up.
    QVERIFY(grid.model->setData(cells.at(1), QStringLiteral("q")));
    // Nothing is left to redo, so the expected list still has q in cell 1.
    pressKeys(grid.view, QKeySequence::Redo);
    QCOMPARE(texts(grid, cells), (QStringList{"abc", "q", "abc"}));

    // Two undos, then a redo: the second undo restored the same values and
    // left them to the redo.
    pressKeys(grid.view, QKeySequence::Undo);
    pressKeys(grid.view, QKeySequence::Undo);
    pressKeys(grid.view, QKeySequence::Redo);
    QCOMPARE(texts(grid, cells), before);

    // Esc in the grid, with no editor open, undoes as well.
    QVERIFY(grid.model->setData(cells.at(2), QStringLiteral("typed")));
    QTest::keyClick(grid.view, Qt::Key_Escape);
    // Only cell 2 was changed, by setData. Esc takes it back to a2, and the other two cells
    // already held their loaded values.
    QCOMPARE(texts(grid, cells), before);
}

void TestGridEditing::pasteKeyFillsTheSelection()
{
    LiveGrid grid(nullptr, QStringLiteral("d"), QStringLiteral("t"));
    QVERIFY(grid.showActive());
    fillOffline(grid);
    // The clipboard text has leading spaces and a trailing tab and newline. With several cells
    // selected it goes into each cell trimmed, as plain "pasted".
    QApplication::clipboard()->setText(QStringLiteral("  pasted\t\n"));
    // The cells sit in rows 0 and 2 and in columns 0 and 2, so the selection has gaps.
    const QList<QModelIndex> cells{grid.model->index(0, 0), grid.model->index(0, 2), grid.model->index(2, 2)};
    selectCells(grid, cells);

    pressKeys(grid.view, QKeySequence::Paste);
    QCOMPARE(texts(grid, cells), (QStringList{"pasted", "pasted", "pasted"}));
    // One Undo brings back all three loaded texts.
    pressKeys(grid.view, QKeySequence::Undo);
    QCOMPARE(texts(grid, cells), (QStringList{"a0", "c0", "c2"}));
}

// Several cells on the clipboard (copied in the grid, or lines of
// tab-separated text) go cell by cell from the current cell on, in one undo
// step; what lies beyond the grid is left out.
void TestGridEditing::copiedBlockPastesCellByCell_data()
{
    QTest::addColumn<QList<QPoint>>("copied"); // (column, row) copied in the grid, else `text`
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPoint>("target");        // (column, row)
    QTest::addColumn<QStringList>("after");    // the grid, row by row

    // Relative offsets are kept: a0 and b0 land in row 1, columns 1 and 2, and a1 and b1 land in
    // row 2.
    QTest::newRow("grid block, one down and one right")
        << QList<QPoint>{{0, 0}, {1, 0}, {0, 1}, {1, 1}} << "" << QPoint(1, 1)
        << QStringList{"a0", "b0", "c0", "a1", "a0", "b0", "a2", "a1", "b1"};
    // Column a, pasted into column 2, replaces c0, c1 and c2 with a0, a1 and a2, and column b is
    // left alone.
    QTest::newRow("grid column into the next but one")
        << QList<QPoint>{{0, 0}, {0, 1}, {0, 2}} << "" << QPoint(2, 0)
        << QStringList{"a0", "b0", "a0", "a1", "b1", "a1", "a2", "b2", "a2"};
    // a0 and c0 are two columns apart. Pasted at row 2, column 0, they go to columns 0 and 2, and
    // b2 between them stays.
    QTest::newRow("grid cells apart keep their distance")
        << QList<QPoint>{{0, 0}, {2, 0}} << "" << QPoint(0, 2)
        << QStringList{"a0", "b0", "c0", "a1", "b1", "c1", "a0", "b2", "c0"};
    // An empty copied list means the clipboard text is used. The CR LF line ends and the final
    // line break give two rows, "x y" and "z w", placed from column 1 of row 0.
    QTest::newRow("tab-separated lines, CR LF") << QList<QPoint>{} << "x\ty\r\nz\tw\r\n" << QPoint(1, 0)
                                                << QStringList{"a0", "x", "y", "a1", "z", "w", "a2", "b2", "c2"};
    // Two tabs with nothing between them make an empty middle cell, which overwrites b2 with an
    // empty string.
    QTest::newRow("one line with an empty cell") << QList<QPoint>{} << "1\t\t3" << QPoint(0, 2)
                                                 << QStringList{"a0", "b0", "c0", "a1", "b1", "c1", "1", "", "3"};
    // Three-by-three text is pasted at (1, 1). Only two columns and two rows fit inside the grid,
    // so r, u and the whole third line are dropped.
    QTest::newRow("beyond the grid is left out")
        << QList<QPoint>{} << "p\tq\tr\ns\tt\tu\nv\tw\tx" << QPoint(1, 1)
        << QStringList{"a0", "b0", "c0", "a1", "p", "q", "a2", "s", "t"};
}

void TestGridEditing::copiedBlockPastesCellByCell()
{
    QFETCH(QList<QPoint>, copied);
    QFETCH(QString, text);
    QFETCH(QPoint, target);
    QFETCH(QStringList, after);

    LiveGrid grid(nullptr, QStringLiteral("d"), QStringLiteral("t"));
    QVERIFY(grid.showActive());
    fillOffline(grid);
    // Snapshot kept for the Undo check at the end.
    const QStringList before = allTexts(grid);
    // An empty copied list takes the text route. Otherwise the Copy key fills the clipboard from
    // the grid's own selection.
    if (copied.isEmpty()) {
        QApplication::clipboard()->setText(text);
    } else {
        QList<QModelIndex> cells;
        for (const QPoint& at : std::as_const(copied))
            cells.append(grid.model->index(at.y(), at.x()));
        selectCells(grid, cells);
        pressKeys(grid.view, QKeySequence::Copy);
    }

    // A single target cell is selected and made current, and the block spreads out from it.
    selectCells(grid, {grid.model->index(target.y(), target.x())});
    pressKeys(grid.view, QKeySequence::Paste);
    QCOMPARE(allTexts(grid), after);
    // One Undo must restore every cell, which proves the whole paste is one step.
    pressKeys(grid.view, QKeySequence::Undo);
    QCOMPARE(allTexts(grid), before);
}

void TestGridEditing::everyEditIsOneUndoStep_data()
{
    // Names the action the body runs.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("escape"); // Esc instead of the Undo key
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");

    // Column a of the three rows.
    const QStringList loaded{"a0", "a1", "a2"};
    QTest::newRow("typed into one cell, Undo key") << "editor" << false << loaded << QStringList{"a0X", "a1", "a2"};
    QTest::newRow("typed into one cell, Esc") << "editor" << true << loaded << QStringList{"a0X", "a1", "a2"};
    // With one cell selected, " P\n" goes in exactly as it is, with the space and the newline. In
    // the three-cell row below the same text becomes P.
    QTest::newRow("Paste key into one cell") << "paste key" << false << loaded << QStringList{" P\n", "a1", "a2"};
    QTest::newRow("menu Paste into one cell") << "paste menu" << false << loaded << QStringList{" P\n", "a1", "a2"};
    // typeIntoSelection with the X key writes a lower-case x.
    QTest::newRow("typed into three cells") << "type three" << false << loaded << QStringList{"x", "x", "x"};
    QTest::newRow("Paste key into three cells") << "paste three" << false << loaded << QStringList{"P", "P", "P"};
    // Return ended the typing: the first cell's own edit stays there and
    // is a step of its own.
    QTest::newRow("one cell after typing into three")
        << "editor after typing" << false << QStringList{"x", "x", "x"} << QStringList{"xX", "x", "x"};
}

void TestGridEditing::everyEditIsOneUndoStep()
{
    QFETCH(QString, edit);
    QFETCH(bool, escape);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);

    LiveGrid grid(nullptr, QStringLiteral("d"), QStringLiteral("t"));
    QVERIFY(grid.showActive());
    fillOffline(grid);
    // The same clipboard text is used for every row, so all paste rows share " P\n".
    QApplication::clipboard()->setText(QStringLiteral(" P\n"));
    // Column a of the three rows: the cells that before and after describe.
    const QList<QModelIndex> column{grid.model->index(0, 0), grid.model->index(1, 0), grid.model->index(2, 0)};

    // typeIntoThree selects all of column a and types X into every cell through the grid helper.
    // typeIntoFirst types X at the end of a0 in its editor.
    const auto typeIntoThree = [&] {
        selectCells(grid, column);
        QVERIFY(grid.typeIntoSelection(Qt::Key_X));
    };
    const auto typeIntoFirst = [&] { typeIntoCell(grid, column.at(0), QStringLiteral("X")); };

    if (edit == QLatin1String("editor")) {
        typeIntoFirst();
    } else if (edit == QLatin1String("paste key")) {
        selectCells(grid, {column.at(0)});
        pressKeys(grid.view, QKeySequence::Paste);
    } else if (edit == QLatin1String("paste menu")) {
        selectCells(grid, {column.at(0)});
        chooseFromCellMenu(grid, column.at(0), QStringLiteral("Paste"));
        // Focus is handed back to the view so the Undo and Redo keys that follow go to the grid.
        grid.view->setFocus();
    } else if (edit == QLatin1String("type three")) {
        typeIntoThree();
    } else if (edit == QLatin1String("paste three")) {
        selectCells(grid, column);
        pressKeys(grid.view, QKeySequence::Paste);
    } else if (edit == QLatin1String("editor after typing")) {
        typeIntoThree();
        // In this row before is x, x, x, so this checks the three-cell typing before the
        // single-cell edit goes on top of it.
        QCOMPARE(texts(grid, column), before);
        typeIntoFirst();
    }
    QCOMPARE(texts(grid, column), after);

    // Esc in the grid with no editor open undoes, as the first test also shows.
    if (escape)
        QTest::keyClick(grid.view, Qt::Key_Escape);
    else
        pressKeys(grid.view, QKeySequence::Undo);
    // Only one step is undone. For the last row that leaves x, x, x, not the loaded texts.
    QCOMPARE(texts(grid, column), before);
    // Redo must give back exactly after, which shows the step was kept whole.
    pressKeys(grid.view, QKeySequence::Redo);
    QCOMPARE(texts(grid, column), after);
}

void TestGridEditing::keysDoWhatTheMenuDoes_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QList<QPoint>>("selected"); // (column, row), the first one current
    QTest::addColumn<QString>("clipboard");      // afterwards
    QTest::addColumn<QStringList>("cells");      // the selected cells afterwards

    QTest::newRow("Copy one cell") << "Copy" << QList<QPoint>{{1, 1}} << "b1" << QStringList{"b1"};
    // The two-by-two copy joins cells with a tab and rows with a newline, and adds no line break
    // at the end.
    QTest::newRow("Copy two by two") << "Copy" << QList<QPoint>{{0, 0}, {1, 0}, {0, 1}, {1, 1}} << "a0\tb0\na1\tb1"
                                     << QStringList{"a0", "b0", "a1", "b1"};
    // The clipboard is left as it was after a paste, and the single cell keeps the space and the
    // newline.
    QTest::newRow("Paste into one cell") << "Paste" << QList<QPoint>{{1, 1}} << " P\n" << QStringList{" P\n"};
    // Three cells on the diagonal each receive the trimmed P.
    QTest::newRow("Paste into three cells")
        << "Paste" << QList<QPoint>{{0, 0}, {1, 1}, {2, 2}} << " P\n" << QStringList{"P", "P", "P"};
}

void TestGridEditing::keysDoWhatTheMenuDoes()
{
    QFETCH(QString, entry);
    QFETCH(QList<QPoint>, selected);
    QFETCH(QString, clipboard);
    QFETCH(QStringList, cells);

    // Each row runs twice on a fresh grid, once by key and once through the cell menu, so both
    // routes must give the same clipboard and cells.
    for (const bool byKey : {true, false}) {
        LiveGrid grid(nullptr, QStringLiteral("d"), QStringLiteral("t"));
        QVERIFY(grid.showActive());
        fillOffline(grid);
        // Reset on each pass, so a Copy made in the key pass cannot leave text behind for the menu
        // pass.
        QApplication::clipboard()->setText(QStringLiteral(" P\n"));
        QList<QModelIndex> indexes;
        for (const QPoint& cell : std::as_const(selected))
            indexes.append(grid.model->index(cell.y(), cell.x()));
        selectCells(grid, indexes);

        if (byKey) {
            pressKeys(grid.view, entry == QLatin1String("Copy") ? QKeySequence::Copy : QKeySequence::Paste);
        } else {
            // The menu opens at the first, current cell. The chosen entry must be among the menu
            // texts, and those texts are printed if it is not.
            const QStringList menu = chooseFromCellMenu(grid, indexes.first(), entry);
            QVERIFY2(menu.contains(entry), qPrintable(menu.join(QLatin1Char('|'))));
        }
        // Labels the failure messages with the route that produced them.
        const QString how = byKey ? QStringLiteral("key") : QStringLiteral("menu");
        QVERIFY2(QApplication::clipboard()->text() == clipboard, qPrintable(how));
        QVERIFY2(texts(grid, indexes) == cells, qPrintable(how + QLatin1Char(' ') + texts(grid, indexes).join(',')));
    }
}

void TestGridEditing::filteredGridActsOnShownRowsOnly_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("stored");   // the rows on the server afterwards
    QTest::addColumn<QString>("clipboard");   // afterwards; " P " before
    QTest::addColumn<QString>("question");    // the delete question, if any

    // id=v pairs in id order, as the GROUP_CONCAT query in the body builds them. The search leaves
    // ids 2 and 4 shown.
    const QByteArray untouched("1=keep,2=hit,3=keep,4=hit,5=keep,6=keep");
    QTest::newRow("Paste key") << "paste key" << QByteArray("1=keep,2=P,3=keep,4=P,5=keep,6=keep") << " P " << "";
    QTest::newRow("menu Paste") << "paste menu" << QByteArray("1=keep,2=P,3=keep,4=P,5=keep,6=keep") << " P " << "";
    QTest::newRow("typing into several")
        << "type" << QByteArray("1=keep,2=x,3=keep,4=x,5=keep,6=keep") << " P " << "";
    // Only the two shown cells are copied, one per line. The hidden keep row between them is left
    // out.
    QTest::newRow("Copy key") << "copy key" << untouched << "hit\nhit" << "";
    QTest::newRow("menu Copy") << "copy menu" << untouched << "hit\nhit" << "";
    // Two rows are deleted, and the question counts 2, not the three rows in the Shift range.
    QTest::newRow("Delete key") << "delete key" << QByteArray("1=keep,3=keep,5=keep,6=keep") << " P "
                                << "Are you sure you want to delete 2 records?";
    QTest::newRow("menu Delete Record") << "delete menu" << QByteArray("1=keep,3=keep,5=keep,6=keep") << " P "
                                        << "Are you sure you want to delete 2 records?";
    // Ctrl+A selects all rows, yet only the shown ids 2 and 4 are deleted.
    QTest::newRow("Ctrl+A, Delete key") << "select all, delete key" << QByteArray("1=keep,3=keep,5=keep,6=keep")
                                        << " P " << "Are you sure you want to delete 2 records?";
}

void TestGridEditing::filteredGridActsOnShownRowsOnly()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, stored);
    QFETCH(QString, clipboard);
    QFETCH(QString, question);

    // Provides db as a scratch database. Tables are made through its admin connection, and its
    // error text is printed on failure.
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10));"
                                            "INSERT INTO t VALUES (1, 'keep'), (2, 'hit'), (3, 'keep'), (4, 'hit'),"
                                            " (5, 'keep'), (6, 'keep')")),
             qPrintable(db.error()));
    // Opened on the server table, unlike the offline grids. open must succeed before the model
    // holds any rows.
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    // Answers message boxes. queueButton sets the reply in advance, and count and last read back
    // what was shown.
    ModalResponder responder;
    QApplication::clipboard()->setText(QStringLiteral(" P "));

    // The search text hit leaves ids 2 and 4 visible. Row index 2 (id 3) becomes hidden, as the
    // next line checks.
    grid.viewer->findChild<QLineEdit*>(QStringLiteral("dataTableSearch"))->setText(QStringLiteral("hit"));
    QCOMPARE(grid.view->isRowHidden(2), true);
    // A Shift-click range over column v from id 2 to id 4 takes in the hidden id 3.
    grid.view->setFocus();
    // Row 1 (id 2), column v, becomes current and is the anchor of the Shift range.
    grid.view->setCurrentIndex(grid.model->index(1, 1));
    QTest::mouseClick(grid.view->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      grid.view->visualRect(grid.model->index(3, 1)).center());
    // The hidden id 3 cell is inside the selection, so each command below must leave it out on its
    // own.
    QVERIFY(grid.view->selectionModel()->isSelected(grid.model->index(2, 1)));

    // The menu opens on id 2's v cell, which is both shown and selected.
    const QModelIndex shown = grid.model->index(1, 1);
    if (command == QLatin1String("paste key")) {
        pressKeys(grid.view, QKeySequence::Paste);
    } else if (command == QLatin1String("paste menu")) {
        chooseFromCellMenu(grid, shown, QStringLiteral("Paste"));
    } else if (command == QLatin1String("type")) {
        QVERIFY(grid.typeIntoSelection(Qt::Key_X));
    } else if (command == QLatin1String("copy key")) {
        pressKeys(grid.view, QKeySequence::Copy);
    } else if (command == QLatin1String("copy menu")) {
        chooseFromCellMenu(grid, shown, QStringLiteral("Copy"));
    } else if (command.endsWith(QLatin1String("delete key"))) {
        if (command.startsWith(QLatin1String("select all")))
            QTest::keyClick(grid.view, Qt::Key_A, Qt::ControlModifier);
        // Yes is queued before the key so the confirmation is answered when it appears.
        responder.queueButton(QMessageBox::Yes);
        QTest::keyClick(grid.view, Qt::Key_Delete);
    } else if (command == QLatin1String("delete menu")) {
        responder.queueButton(QMessageBox::Yes);
        chooseFromCellMenu(grid, shown, QStringLiteral("Delete Record"));
    }
    // Waits for the grid to settle. Any pending edits from paste or typing are then saved before
    // the server is read.
    QVERIFY(grid.settled());
    if (grid.model->hasChanges())
        QVERIFY(grid.invoke("saveChanges"));

    // An empty question means no dialog may appear. Otherwise there must be exactly one, with that
    // text.
    if (question.isEmpty()) {
        QCOMPARE(responder.count(), 0);
    } else {
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.last().text, question);
    }
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
    // The stored rows come back as id=v pairs in id order and are compared as bytes.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(id, '=', v) ORDER BY id) FROM t")), stored);
}

void TestGridEditing::copyWritesRowsAndTabs_data()
{
    QTest::addColumn<QVariant>("firstCell");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a, b / c, d") << QVariant(QStringLiteral("a")) << "a\tb\nc\td";
    QTest::newRow("empty first cell") << QVariant(QString()) << "\tb\nc\td";
    // An invalid QVariant is a NULL cell and copies as the text (null). The empty string in the
    // row above copies as nothing before the tab.
    QTest::newRow("NULL first cell") << QVariant() << "(null)\tb\nc\td";
}

void TestGridEditing::copyWritesRowsAndTabs()
{
    QFETCH(QVariant, firstCell);
    QFETCH(QString, expected);

    LiveGrid grid(nullptr, QStringLiteral("d"), QStringLiteral("t"));
    QVERIFY(grid.showActive());
    // Column z holds "-" and lies outside the selection. It is used below only for Copy Field
    // Name.
    grid.model->setHeaders({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    grid.model->setRows({{firstCell, QStringLiteral("b"), QStringLiteral("-")},
                         {QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("-")}});
    // Selected in an order other than the grid's.
    selectCells(grid, {grid.model->index(1, 1), grid.model->index(0, 1), grid.model->index(1, 0),
                       grid.model->index(0, 0)});

    // The menu opens at (0, 0). Copy writes the four cells in grid order, row 0 and then row 1,
    // whatever the order of selection.
    const QStringList menu = chooseFromCellMenu(grid, grid.model->index(0, 0), QStringLiteral("Copy"));
    // Lists every menu entry in order. The empty strings sit between groups of entries.
    QCOMPARE(menu, (QStringList{"Copy", "Copy Field Name", "Paste", "", "Refresh", "", "Delete Record", "",
                                "Truncate Table", "Import Wizard"}));
    QCOMPARE(QApplication::clipboard()->text(), expected);

    // Copy Field Name on column 2 puts that column's header, z, on the clipboard.
    chooseFromCellMenu(grid, grid.model->index(1, 2), QStringLiteral("Copy Field Name"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("z"));
}

// A cell copied and pasted into other rows reaches the server as it was;
// other programs get its whole text.
void TestGridEditing::copiedCellPastesTheSameValue_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");    // SQL for the copied cell
    QTest::addColumn<QString>("text");     // what other programs receive
    QTest::addColumn<int>("targets");      // cells selected for the paste

    // 300 characters do not fit the VARCHAR(20) used by the other rows, so these rows use TEXT.
    const QString longText = QString(300, QLatin1Char('w'));
    // NULL reaches other programs as the text (null), yet the paste must store a real NULL.
    QTest::newRow("NULL") << "VARCHAR(20)" << "NULL" << "(null)" << 1;
    QTest::newRow("NULL into two cells") << "VARCHAR(20)" << "NULL" << "(null)" << 2;
    QTest::newRow("300 characters") << "TEXT" << QStringLiteral("'%1'").arg(longText) << longText << 1;
    // The leading and trailing spaces must survive both the clipboard text and the paste into two
    // cells, where other clipboard text is trimmed.
    QTest::newRow("300 characters into two cells")
        << "TEXT" << QStringLiteral("' %1 '").arg(longText) << QStringLiteral(" %1 ").arg(longText) << 2;
    // The bytes are given as an SQL hex literal, and other programs receive them read as UTF-8.
    QTest::newRow("bytes") << "VARBINARY(20)" << "X'00FF0A2841'" << QString::fromUtf8(QByteArray::fromHex("00FF0A2841"))
                           << 1;
}

void TestGridEditing::copiedCellPastesTheSameValue()
{
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(QString, text);
    QFETCH(int, targets);

    PELVOR_SCRATCH_DATABASE(db);
    // type and value are spliced into the SQL. Row id 1 holds the value under test, and ids 2 and
    // 3 hold plain text.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v %1); INSERT INTO t VALUES "
                                            "(1, %2), (2, 'two'), (3, 'three')")
                                 .arg(type, value)),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    selectCells(grid, {grid.model->index(0, 1)});
    pressKeys(grid.view, QKeySequence::Copy);
    // The text for other programs is checked first. The paste below must still store the original
    // value, not this text.
    QCOMPARE(QApplication::clipboard()->text(), text);

    // Row 1 (id 2) is always a target, plus row 2 (id 3) when targets is 2.
    QList<QModelIndex> cells{grid.model->index(1, 1)};
    if (targets > 1)
        cells.append(grid.model->index(2, 1));
    selectCells(grid, cells);
    pressKeys(grid.view, QKeySequence::Paste);
    // Ctrl+S saves, and writeEnded and settled wait until the write and the grid's follow-up work
    // are done.
    QTest::keyClick(grid.view, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(grid.writeEnded());
    QVERIFY(grid.settled());
    // No dialog appears, so the save raised no question or error.
    QCOMPARE(responder.count(), 0);
    // <=> is NULL-safe equality, so a NULL copied value matches NULL rows. The ids whose v equals
    // id 1's must be 1,2 for one target and 1,2,3 for two.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t WHERE v <=> "
                                              "(SELECT v FROM t WHERE id = 1)")),
             targets > 1 ? QByteArray("1,2,3") : QByteArray("1,2"));
}

void TestGridEditing::shiftWheelScrollsSideways_data()
{
    QTest::addColumn<QPoint>("angleDelta");
    QTest::addColumn<int>("moved");
    // One notch is 120 angle units. With Shift held, a notch moves the horizontal bar by 120:
    // right for a negative delta, and left for a positive one (300 to 180).
    QTest::newRow("one notch towards the user") << QPoint(0, -120) << 120;
    QTest::newRow("delivered as a sideways delta") << QPoint(-120, 0) << 120;
    QTest::newRow("one notch away, back to the start") << QPoint(0, 120) << -120;
}

void TestGridEditing::shiftWheelScrollsSideways()
{
    QFETCH(QPoint, angleDelta);
    QFETCH(int, moved);

    LiveGrid grid(nullptr, QStringLiteral("d"), QStringLiteral("t"));
    QVERIFY(grid.showActive());
    QStringList headers;
    // Thirty columns make the row wider than the view, which gives the horizontal bar a range.
    for (int i = 0; i < 30; ++i)
        headers.append(QStringLiteral("column%1").arg(i));
    grid.model->setHeaders(headers);
    grid.model->setRows({QList<QVariant>(30, QStringLiteral("v"))});
    QScrollBar* bar = grid.view->horizontalScrollBar();
    // Waits until the layout has set a maximum above 500, so 300 plus or minus 120 stays inside
    // the range and is not clamped.
    QTRY_VERIFY(bar->maximum() > 500);
    bar->setValue(300);

    const QPoint at = grid.view->viewport()->rect().center();
    // The pixel delta is empty, so only angleDelta counts. Shift is the only modifier, and the
    // delta is not inverted.
    QWheelEvent wheel(at, grid.view->viewport()->mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton,
                      Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.view->viewport(), &wheel);
    // For example, a delta of (0, -120) expects 420.
    QCOMPARE(bar->value(), 300 + moved);
}

void TestGridEditing::undoAfterDiscardBringsNoRowBack()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
                                            " v VARCHAR(10));"
                                            "INSERT INTO t VALUES (1, 'one'), (2, 'two')")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;
    const int rowsBefore = grid.model->rowCount();

    // Add Row appends an unsaved row at the end and makes its first cell current, as the next two
    // checks show.
    grid.button(QStringLiteral("Add Row"))->click();
    QCOMPARE(grid.model->rowCount(), rowsBefore + 1);
    QCOMPARE(grid.view->currentIndex(), grid.model->index(rowsBefore, 0));
    const int added = rowsBefore;
    // The selection mixes two cells of the new row with v of loaded row 0, so one typed x edits
    // both a new row and a stored one.
    selectCells(grid, {grid.model->index(added, 0), grid.model->index(added, 1), grid.model->index(0, 1)});
    QVERIFY(grid.typeIntoSelection(Qt::Key_X));
    QCOMPARE(grid.model->index(added, 1).data().toString(), QStringLiteral("x"));

    // Yes is queued to confirm the Discard question checked below.
    responder.queueButton(QMessageBox::Yes);
    grid.button(QStringLiteral("Discard Changes"))->click();
    QCOMPARE(responder.last().title, QStringLiteral("Discard Changes"));
    QCOMPARE(responder.last().text, QStringLiteral("Discard all unsaved changes?"));
    // Discard has dropped the new row.
    QCOMPARE(grid.model->rowCount(), rowsBefore);

    // Undo after Discard must not bring back the new row or its x.
    pressKeys(grid.view, QKeySequence::Undo);
    QCOMPARE(grid.model->rowCount(), rowsBefore);
    QVERIFY(grid.model->newRows().isEmpty());
    // The loaded cell comes back to its loaded value, which is no edit.
    QCOMPARE(grid.model->index(0, 1).data().toString(), QStringLiteral("one"));
    QVERIFY(grid.model->pendingEdits().isEmpty());

    // Saving now must write nothing: there are still two rows, and id 1 still holds one.
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("2"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT v FROM t WHERE id = 1")), QByteArray("one"));
}

void TestGridEditing::undoneEditIsNoEdit_data()
{
    QTest::addColumn<bool>("paste"); // the Paste key, else typed into the cell's editor
    QTest::addColumn<bool>("redo");
    QTest::addColumn<QByteArray>("stored"); // name and note of row 1 after Apply

    // stored is id 1's name,note after Apply. The z comes from the other session's update, which
    // runs only when there is no redo.
    QTest::newRow("typed, undone") << false << false << QByteArray("n,z");
    QTest::newRow("pasted, undone") << true << false << QByteArray("n,z");
    QTest::newRow("typed, undone, redone") << false << true << QByteArray("nX,x");
}

// The only edit of a row undone leaves the row as loaded: Apply sends
// nothing for it, so another session's change to that row since is no
// conflict and stays. Redone, it is an edit again and is saved.
void TestGridEditing::undoneEditIsNoEdit()
{
    QFETCH(bool, paste);
    QFETCH(bool, redo);
    QFETCH(QByteArray, stored);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(10), note VARCHAR(10));"
                                            "INSERT INTO t VALUES (1, 'n', 'x'), (2, 'm', 'y')")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    QVERIFY(grid.showActive());
    ModalResponder responder;
    // Finds which model row holds id 1 without assuming the load order: row 0 if its id cell reads
    // 1, else row 1.
    const int one = grid.model->index(0, 0).data().toInt() == 1 ? 0 : 1;
    const QModelIndex name = grid.model->index(one, 1);

    if (paste) {
        selectCells(grid, {name});
        // nX is the same text the other branch types, so both routes produce the same edit.
        QApplication::clipboard()->setText(QStringLiteral("nX"));
        pressKeys(grid.view, QKeySequence::Paste);
    } else {
        typeIntoCell(grid, name, QStringLiteral("X"));
    }
    QCOMPARE(name.data().toString(), QStringLiteral("nX"));
    QVERIFY(grid.viewer->hasUnsavedEdits());

    pressKeys(grid.view, QKeySequence::Undo);
    QCOMPARE(name.data().toString(), QStringLiteral("n"));
    QCOMPARE(grid.viewer->hasUnsavedEdits(), false);
    // The undone cell must carry no BackgroundRole value.
    QVERIFY(!name.data(Qt::BackgroundRole).isValid());
    if (redo) {
        pressKeys(grid.view, QKeySequence::Redo);
        QVERIFY(grid.viewer->hasUnsavedEdits());
    } else {
        // Another session writes to id 1's note. The undone edit sends nothing, so this note
        // survives as z.
        QVERIFY(db.admin().exec(QStringLiteral("UPDATE t SET note = 'z' WHERE id = 1")));
    }

    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(responder.count(), 0);
    // Without redo the result is n,z. With redo the name is saved as nX, and the note stays x
    // because the outside update runs only in the other branch.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT CONCAT(name, ',', note) FROM t WHERE id = 1")), stored);
}

void TestGridEditing::downKeyAddsARowOnlyOnTheLastPage()
{
    PELVOR_SCRATCH_DATABASE(db);
    // seq_1_to_60 supplies ids 1 to 60, so a page size of 50 leaves 10 rows for the second page.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY);"
                                            "INSERT INTO t SELECT seq FROM seq_1_to_60")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    grid.viewer->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"))->setCurrentText(QStringLiteral("50"));
    // Waits until 50 rows are loaded and the loading overlay is hidden.
    QTRY_VERIFY(grid.model->rowCount() == 50 && !grid.overlay->isVisible());

    grid.view->setFocus();
    grid.view->setCurrentIndex(grid.model->index(49, 0));
    // Down on the last row of a page that is not the last changes nothing: there are still 50
    // rows, and row 49 stays current.
    QTest::keyClick(grid.view, Qt::Key_Down);
    QCOMPARE(grid.model->rowCount(), 50);
    QCOMPARE(grid.view->currentIndex(), grid.model->index(49, 0));

    QVERIFY(grid.clickAndLoad(QStringLiteral("Next Page")));
    QCOMPARE(grid.model->rowCount(), 10);
    grid.view->setFocus();
    grid.view->setCurrentIndex(grid.model->index(9, 0));
    // On the last page, Down from the last row appends a new row at index 10 and moves the current
    // cell to it.
    QTest::keyClick(grid.view, Qt::Key_Down);
    QCOMPARE(grid.model->rowCount(), 11);
    QVERIFY(grid.model->isNewRow(10));
    QCOMPARE(grid.view->currentIndex(), grid.model->index(10, 0));
}

void TestGridEditing::cellMenuReachesTheTable()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10));"
                                            "INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    // Refresh shows what another session wrote.
    QVERIFY(db.admin().exec(QStringLiteral("UPDATE t SET v = 'uno' WHERE id = 1")));
    // The count of executed statements before Refresh. Growth afterwards shows that the reload
    // ran.
    const qsizetype loads = grid.executed.count();
    chooseFromCellMenu(grid, grid.model->index(0, 0), QStringLiteral("Refresh"));
    QTRY_VERIFY(grid.executed.count() > loads && !grid.overlay->isVisible());
    QCOMPARE(grid.cell(0, 1), QVariant(QStringLiteral("uno")));

    responder.queueButton(QMessageBox::Yes);
    // Row 1 (id 2) is selected, so Delete Record removes only that row.
    grid.selectRows({1});
    chooseFromCellMenu(grid, grid.model->index(1, 1), QStringLiteral("Delete Record"));
    QVERIFY(grid.writeEnded());
    QCOMPARE(responder.last().title, QStringLiteral("Confirm Delete"));
    QVERIFY(grid.settled());
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id ORDER BY id) FROM t")), QByteArray("1,3"));

    // Truncate asks first; No keeps every row.
    responder.queueButton(QMessageBox::No);
    chooseFromCellMenu(grid, grid.model->index(0, 0), QStringLiteral("Truncate Table"));
    QCOMPARE(responder.last().title, QStringLiteral("Truncate Table"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("2"));
    responder.queueButton(QMessageBox::Yes);
    const QStringList menu = chooseFromCellMenu(grid, grid.model->index(0, 0), QStringLiteral("Truncate Table"));
    QVERIFY(grid.writeEnded());
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
    // The first field of the last status entry carries the success message.
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("Table truncated successfully."));
    QVERIFY(grid.settled());

    // The menu's Import Wizard opens the wizard for this table (answered
    // with Cancel here).
    MenuPicker picker(QStringLiteral("Import Wizard"));
    // The grid is empty after the truncate, so the menu is opened at the viewport centre instead
    // of at a cell.
    const QPoint at = grid.view->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid.view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid.view->viewport(), &event);
    QVERIFY(picker.waitForAnswer());
    // Every entry is enabled, even with no rows.
    QVERIFY(picker.disabledTexts().isEmpty());
    // Polls the responder's record of shown dialogs until one reports the class name ImportWizard.
    QTRY_VERIFY(std::any_of(responder.seen().cbegin(), responder.seen().cend(), [](const ModalResponder::Seen& s) {
        return s.className == QLatin1String("ImportWizard");
    }));
}

// Expands to the test program's main for this class. The moc include supplies the Q_OBJECT code
// for a class declared in a .cpp file.
PELVOR_TEST_MAIN(TestGridEditing)
#include "tst_gridediting.moc"
