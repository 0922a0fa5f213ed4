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
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    return bindings.isEmpty() ? QKeySequence() : bindings.first();
}

void pressKeys(QWidget* target, QKeySequence::StandardKey key)
{
    QTest::keySequence(target, keysFor(key));
}

// A grid without a server, filled by hand: three rows of (a, b, c).
void fillOffline(LiveGrid& grid)
{
    grid.model->setHeaders({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    grid.model->setRows({{QStringLiteral("a0"), QStringLiteral("b0"), QStringLiteral("c0")},
                         {QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("c1")},
                         {QStringLiteral("a2"), QStringLiteral("b2"), QStringLiteral("c2")}});
}

void selectCells(LiveGrid& grid, const QList<QModelIndex>& cells)
{
    QItemSelectionModel* selection = grid.view->selectionModel();
    selection->clearSelection();
    for (const QModelIndex& cell : cells)
        selection->select(cell, QItemSelectionModel::Select);
    selection->setCurrentIndex(cells.first(), QItemSelectionModel::NoUpdate);
    grid.view->setFocus();
}

QStringList texts(const LiveGrid& grid, const QList<QModelIndex>& cells)
{
    QStringList values;
    for (const QModelIndex& cell : cells)
        values.append(grid.model->data(cell, Qt::EditRole).toString());
    return values;
}

// Opens the cell menu at a cell, as a right click does, and picks `choice`.
QStringList chooseFromCellMenu(LiveGrid& grid, const QModelIndex& cell, const QString& choice)
{
    MenuPicker picker(choice);
    const QPoint at = grid.view->visualRect(cell).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid.view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid.view->viewport(), &event);
    return picker.waitForAnswer() ? picker.texts() : QStringList{QStringLiteral("(no menu)")};
}

} // namespace

class TestGridEditing : public QObject
{
    Q_OBJECT

private slots:
    void typingIntoSeveralCellsUndoesAsOne();
    void pasteKeyFillsTheSelection();
    void copyWritesRowsAndTabs_data();
    void copyWritesRowsAndTabs();
    void shiftWheelScrollsSideways_data();
    void shiftWheelScrollsSideways();
    void undoAfterDiscardBringsNoRowBack();
    void downKeyAddsARowOnlyOnTheLastPage();
    void cellMenuReachesTheTable();
};

void TestGridEditing::typingIntoSeveralCellsUndoesAsOne()
{
    LiveGrid grid(nullptr, QStringLiteral("d"), QStringLiteral("t"));
    QVERIFY(grid.showActive());
    fillOffline(grid);
    const QList<QModelIndex> cells{grid.model->index(0, 1), grid.model->index(1, 1), grid.model->index(2, 0)};
    const QStringList before{"b0", "b1", "a2"};
    selectCells(grid, cells);

    QTest::keyClick(grid.view, Qt::Key_A);
    QCOMPARE(texts(grid, cells), (QStringList{"a", "a", "a"}));
    QLineEdit* editor = nullptr;
    QTRY_VERIFY((editor = grid.view->viewport()->findChild<QLineEdit*>()) && editor->hasFocus());
    QCOMPARE(editor->text(), QStringLiteral("a"));
    QTest::qWait(0);
    QTest::keyClicks(editor, QStringLiteral("bc"));
    QCOMPARE(texts(grid, cells).mid(1), (QStringList{"abc", "abc"}));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!grid.view->viewport()->findChild<QLineEdit*>());
    QCOMPARE(texts(grid, cells), (QStringList{"abc", "abc", "abc"}));

    // Return ended it: an edit of the first cell alone stays there.
    grid.view->edit(cells.at(0));
    QTRY_VERIFY((editor = grid.view->viewport()->findChild<QLineEdit*>()) && editor->hasFocus());
    QTest::qWait(0); // the cursor goes to the end once the editor is filled
    QTest::keyClick(editor, Qt::Key_D);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!grid.view->viewport()->findChild<QLineEdit*>());
    QCOMPARE(texts(grid, cells), (QStringList{"abcd", "abc", "abc"}));

    pressKeys(grid.view, QKeySequence::Undo);
    QCOMPARE(texts(grid, cells), before);
    // Restored cells stay marked as edits.
    QVERIFY(grid.model->hasChanges());
    pressKeys(grid.view, QKeySequence::Redo);
    QCOMPARE(texts(grid, cells), (QStringList{"abcd", "abc", "abc"}));
    // The redo was used up.
    QVERIFY(grid.model->setData(cells.at(1), QStringLiteral("q")));
    pressKeys(grid.view, QKeySequence::Redo);
    QCOMPARE(texts(grid, cells), (QStringList{"abcd", "q", "abc"}));

    // Two undos, then a redo: the second undo restored the same values and
    // left them to the redo.
    pressKeys(grid.view, QKeySequence::Undo);
    pressKeys(grid.view, QKeySequence::Undo);
    pressKeys(grid.view, QKeySequence::Redo);
    QCOMPARE(texts(grid, cells), before);

    // Esc in the grid, with no editor open, undoes as well.
    QVERIFY(grid.model->setData(cells.at(2), QStringLiteral("typed")));
    QTest::keyClick(grid.view, Qt::Key_Escape);
    QCOMPARE(texts(grid, cells), before);
}

void TestGridEditing::pasteKeyFillsTheSelection()
{
    LiveGrid grid(nullptr, QStringLiteral("d"), QStringLiteral("t"));
    QVERIFY(grid.showActive());
    fillOffline(grid);
    QApplication::clipboard()->setText(QStringLiteral("  pasted\t\n"));
    const QList<QModelIndex> cells{grid.model->index(0, 0), grid.model->index(0, 2), grid.model->index(2, 2)};
    selectCells(grid, cells);

    pressKeys(grid.view, QKeySequence::Paste);
    QCOMPARE(texts(grid, cells), (QStringList{"pasted", "pasted", "pasted"}));
    pressKeys(grid.view, QKeySequence::Undo);
    QCOMPARE(texts(grid, cells), (QStringList{"a0", "c0", "c2"}));

    // The menu's Paste changes the clicked cell only, with the text as it is.
    const QStringList menu = chooseFromCellMenu(grid, cells.at(1), QStringLiteral("Paste"));
    QVERIFY(menu.contains(QStringLiteral("Paste")));
    QCOMPARE(texts(grid, cells), (QStringList{"a0", "  pasted\t\n", "c2"}));
}

void TestGridEditing::copyWritesRowsAndTabs_data()
{
    QTest::addColumn<QVariant>("firstCell");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a, b / c, d") << QVariant(QStringLiteral("a")) << "a\tb\nc\td";
    QTest::newRow("empty first cell") << QVariant(QString()) << "\tb\nc\td";
    QTest::newRow("NULL first cell") << QVariant() << "(null)\tb\nc\td";
}

void TestGridEditing::copyWritesRowsAndTabs()
{
    QFETCH(QVariant, firstCell);
    QFETCH(QString, expected);

    LiveGrid grid(nullptr, QStringLiteral("d"), QStringLiteral("t"));
    QVERIFY(grid.showActive());
    grid.model->setHeaders({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    grid.model->setRows({{firstCell, QStringLiteral("b"), QStringLiteral("-")},
                         {QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("-")}});
    // Selected in an order other than the grid's.
    selectCells(grid, {grid.model->index(1, 1), grid.model->index(0, 1), grid.model->index(1, 0),
                       grid.model->index(0, 0)});

    const QStringList menu = chooseFromCellMenu(grid, grid.model->index(0, 0), QStringLiteral("Copy"));
    QCOMPARE(menu, (QStringList{"Copy", "Copy Field Name", "Paste", "", "Refresh", "", "Delete Record", "",
                                "Truncate Table", "Import Wizard"}));
    QCOMPARE(QApplication::clipboard()->text(), expected);

    chooseFromCellMenu(grid, grid.model->index(1, 2), QStringLiteral("Copy Field Name"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("z"));
}

void TestGridEditing::shiftWheelScrollsSideways_data()
{
    QTest::addColumn<QPoint>("angleDelta");
    QTest::addColumn<int>("moved");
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
    for (int i = 0; i < 30; ++i)
        headers.append(QStringLiteral("column%1").arg(i));
    grid.model->setHeaders(headers);
    grid.model->setRows({QList<QVariant>(30, QStringLiteral("v"))});
    QScrollBar* bar = grid.view->horizontalScrollBar();
    QTRY_VERIFY(bar->maximum() > 500);
    bar->setValue(300);

    const QPoint at = grid.view->viewport()->rect().center();
    QWheelEvent wheel(at, grid.view->viewport()->mapToGlobal(at), QPoint(), angleDelta, Qt::NoButton,
                      Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.view->viewport(), &wheel);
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

    grid.button(QStringLiteral("Add Row"))->click();
    QCOMPARE(grid.model->rowCount(), rowsBefore + 1);
    QCOMPARE(grid.view->currentIndex(), grid.model->index(rowsBefore, 0));
    const int added = rowsBefore;
    selectCells(grid, {grid.model->index(added, 0), grid.model->index(added, 1), grid.model->index(0, 1)});
    QTest::keyClick(grid.view, Qt::Key_X);
    QTRY_VERIFY(grid.view->viewport()->findChild<QLineEdit*>());
    QTest::keyClick(grid.view->viewport()->findChild<QLineEdit*>(), Qt::Key_Return);
    QTRY_VERIFY(!grid.view->viewport()->findChild<QLineEdit*>());
    QCOMPARE(grid.model->index(added, 1).data().toString(), QStringLiteral("x"));

    responder.queueButton(QMessageBox::Yes);
    grid.button(QStringLiteral("Discard Changes"))->click();
    QCOMPARE(responder.last().title, QStringLiteral("Discard Changes"));
    QCOMPARE(responder.last().text, QStringLiteral("Discard all unsaved changes?"));
    QCOMPARE(grid.model->rowCount(), rowsBefore);

    pressKeys(grid.view, QKeySequence::Undo);
    QCOMPARE(grid.model->rowCount(), rowsBefore);
    QVERIFY(grid.model->newRows().isEmpty());
    // The loaded cell comes back as an edit holding its old value.
    QCOMPARE(grid.model->index(0, 1).data().toString(), QStringLiteral("one"));
    QCOMPARE(grid.model->pendingEdits().size(), 1);

    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("2"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT v FROM t WHERE id = 1")), QByteArray("one"));
}

void TestGridEditing::downKeyAddsARowOnlyOnTheLastPage()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY);"
                                            "INSERT INTO t SELECT seq FROM seq_1_to_60")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    grid.viewer->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"))->setCurrentText(QStringLiteral("50"));
    QTRY_VERIFY(grid.model->rowCount() == 50 && !grid.overlay->isVisible());

    grid.view->setFocus();
    grid.view->setCurrentIndex(grid.model->index(49, 0));
    QTest::keyClick(grid.view, Qt::Key_Down);
    QCOMPARE(grid.model->rowCount(), 50);
    QCOMPARE(grid.view->currentIndex(), grid.model->index(49, 0));

    QVERIFY(grid.clickAndLoad(QStringLiteral("Next Page")));
    QCOMPARE(grid.model->rowCount(), 10);
    grid.view->setFocus();
    grid.view->setCurrentIndex(grid.model->index(9, 0));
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
    const qsizetype loads = grid.executed.count();
    chooseFromCellMenu(grid, grid.model->index(0, 0), QStringLiteral("Refresh"));
    QTRY_VERIFY(grid.executed.count() > loads && !grid.overlay->isVisible());
    QCOMPARE(grid.cell(0, 1), QVariant(QStringLiteral("uno")));

    responder.queueButton(QMessageBox::Yes);
    grid.selectRows({1});
    chooseFromCellMenu(grid, grid.model->index(1, 1), QStringLiteral("Delete Record"));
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
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("Table truncated successfully."));
    QVERIFY(grid.settled());

    // The menu's Import Wizard opens the wizard for this table (answered
    // with Cancel here).
    MenuPicker picker(QStringLiteral("Import Wizard"));
    const QPoint at = grid.view->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid.view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid.view->viewport(), &event);
    QVERIFY(picker.waitForAnswer());
    QVERIFY(picker.disabledTexts().isEmpty());
    QTRY_VERIFY(std::any_of(responder.seen().cbegin(), responder.seen().cend(), [](const ModalResponder::Seen& s) {
        return s.className == QLatin1String("ImportWizard");
    }));
}

PELVOR_TEST_MAIN(TestGridEditing)
#include "tst_gridediting.moc"
