/*
 * Drives a DataTableViewer built without a server, its EditableSqlModel filled by hand and worked
 * through real key presses. The tests check the cell editor, keyboard shortcuts, page search,
 * change marking, the tool bars and theme switching. ViewerFixture shows and activates the viewer,
 * finds the table view by object name and its model through the view, and opens a line-edit editor
 * over a cell. Each test builds its own fixture, so the only state shared between tests is
 * ThemeManager's instance, which the theme test toggles twice so it ends dark again. Every test
 * checks ready() first, because the view and model pointers stay null when a lookup fails.
 */
#include "testmain.h"

#include "grid/datatableviewer.h"
#include "grid/editablesqlmodel.h"
#include "widgets/thememanager.h"

#include <QApplication>
#include <QImage>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

namespace {

// A shown data tab without a server, its grid filled by hand.
struct ViewerFixture
{
    // The viewer gets a null pointer and so has no connection. It is shown and made the active
    // window because the tests' focus and key checks need an active window.
    ViewerFixture()
        : viewer(QStringLiteral("d"), QStringLiteral("t"), nullptr)
    {
        viewer.resize(900, 500);
        viewer.show();
        QApplication::setActiveWindow(&viewer);
        // The model is reached through the view, and the cast gives null if the view carries some
        // other model type.
        view = viewer.findChild<QTableView*>(QStringLiteral("dataTableView"));
        model = view ? qobject_cast<EditableSqlModel*>(view->model()) : nullptr;
    }

    // Short-circuits, so the window wait runs only once both lookups succeeded. A false result
    // leaves the fixture unusable.
    bool ready() { return view && model && QTest::qWaitForWindowActive(&viewer); }

    // The line edit open over a cell, if any.
    QLineEdit* editor() const { return view->viewport()->findChild<QLineEdit*>(); }

    // Focus and the current index are set before edit() so the editor opens as it would for the
    // user. The method then waits for the line edit to take focus and returns null if no editor
    // appeared or it never got focus; the tests treat null as a failure.
    QLineEdit* openEditor(const QModelIndex& index)
    {
        view->setFocus();
        view->setCurrentIndex(index);
        view->edit(index);
        QLineEdit* lineEdit = editor();
        if (!lineEdit || !QTest::qWaitFor([lineEdit] { return lineEdit->hasFocus(); }))
            return nullptr;
        QTest::qWait(0); // the editor's cursor is placed once the view has filled it
        return lineEdit;
    }

    // A grid of one cell holding `value`, its editor open.
    QLineEdit* openOnlyCell(const QVariant& value)
    {
        model->setHeaders({QStringLiteral("v")});
        model->setRows({{value}});
        return openEditor(model->index(0, 0));
    }

    DataTableViewer viewer;
    QTableView* view = nullptr;
    EditableSqlModel* model = nullptr;
};

// Collects the root's sheet and then each child's as "name=sheet", in findChildren order. Two
// lists are therefore equal only when every widget has the same sheet as before, which is how the
// theme test shows that two toggles restore everything.
QStringList styleSheetsOf(QWidget* root)
{
    QStringList sheets{root->styleSheet()};
    const auto widgets = root->findChildren<QWidget*>();
    for (const QWidget* widget : widgets)
        sheets.append(widget->objectName() + QLatin1Char('=') + widget->styleSheet());
    return sheets;
}

} // namespace

class TestDataTableViewer : public QObject
{
    Q_OBJECT

private slots:
    void openingACellIsNoEdit_data();
    void openingACellIsNoEdit();
    void typedTextIsWritten_data();
    void typedTextIsWritten();
    void deleteInsideTheEditorDeletesACharacter();
    void shortcutsMoveTheFocus_data();
    void shortcutsMoveTheFocus();
    void searchFiltersThePage_data();
    void searchFiltersThePage();
    void changedCellsAreMarked_data();
    void changedCellsAreMarked();
    void bars();
    void themeSwitchesAndReturns();
};

// Each row is a value that merely opening an editor could alter: a double's text, a NULL that must
// not become an empty string, an empty string, a negative integer, and a decimal text whose
// trailing zeros must stay.
void TestDataTableViewer::openingACellIsNoEdit_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("DOUBLE") << QVariant(3.14159);
    QTest::newRow("NULL") << QVariant();
    QTest::newRow("empty VARCHAR") << QVariant(QString());
    QTest::newRow("SMALLINT") << QVariant(int(-12));
    QTest::newRow("DECIMAL text") << QVariant(QStringLiteral("12.500"));
}

// Opening shows the value's text with the cursor at its end and nothing selected; a NULL shows an
// empty field with "(null)" as placeholder. Return without typing must record no change and leave
// the EditRole value equal to the original.
void TestDataTableViewer::openingACellIsNoEdit()
{
    QFETCH(QVariant, value);

    ViewerFixture f;
    QVERIFY(f.ready());
    QLineEdit* editor = f.openOnlyCell(value);
    QVERIFY(editor);
    QCOMPARE(editor->text(), value.isNull() ? QString() : value.toString());
    QCOMPARE(editor->placeholderText(), QStringLiteral("(null)"));
    QVERIFY(!editor->hasSelectedText());
    QCOMPARE(editor->cursorPosition(), editor->text().size());

    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!f.editor());
    QVERIFY(!f.model->hasChanges());
    QCOMPARE(f.model->index(0, 0).data(Qt::EditRole), value);
}

// The test clears the editor with Ctrl+A and Backspace before typing, so `typed` replaces the
// whole value. Rows with cancel set check that Esc keeps the cell as loaded, NULL included, and
// records no change. The others check that an emptied number is stored as an empty string value
// and that a double's typed digits are stored as text.
void TestDataTableViewer::typedTextIsWritten_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("typed"); // after clearing the editor
    QTest::addColumn<bool>("cancel");   // Esc instead of Return
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("SMALLINT emptied") << QVariant(int(7)) << "" << false << QVariant(QString());
    QTest::newRow("DOUBLE keeps every digit") << QVariant(1.5) << "3.14159" << false
                                              << QVariant(QStringLiteral("3.14159"));
    QTest::newRow("NULL given a text") << QVariant() << "abc" << false << QVariant(QStringLiteral("abc"));
    QTest::newRow("typing then Esc") << QVariant(QStringLiteral("kept")) << "zzz" << true
                                     << QVariant(QStringLiteral("kept"));
    QTest::newRow("Esc on a NULL") << QVariant() << "zzz" << true << QVariant();
}

void TestDataTableViewer::typedTextIsWritten()
{
    QFETCH(QVariant, value);
    QFETCH(QString, typed);
    QFETCH(bool, cancel);
    QFETCH(QVariant, expected);

    ViewerFixture f;
    QVERIFY(f.ready());
    QLineEdit* editor = f.openOnlyCell(value);
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, cancel ? Qt::Key_Escape : Qt::Key_Return);

    QTRY_VERIFY(!f.editor());
    QCOMPARE(f.model->hasChanges(), !cancel);
    QCOMPARE(f.model->index(0, 0).data(Qt::EditRole), expected);
    // After the editor closes, focus must be back on the view so keyboard work in the grid carries
    // on.
    QVERIFY(f.view->hasFocus());
}

// The viewer has a QShortcut on Delete for removing rows. Delete pressed inside an open editor
// must remove the character after the cursor and not activate that shortcut, while the same key on
// the view activates it once.
void TestDataTableViewer::deleteInsideTheEditorDeletesACharacter()
{
    ViewerFixture f;
    QVERIFY(f.ready());
    f.model->setHeaders({QStringLiteral("v")});
    f.model->setRows({{QStringLiteral("abc")}, {QStringLiteral("def")}});

    QShortcut* deleteRows = nullptr;
    const auto shortcuts = f.viewer.findChildren<QShortcut*>();
    // If several shortcuts use Delete, the last one found is the one watched.
    for (QShortcut* shortcut : shortcuts) {
        if (shortcut->key() == QKeySequence(Qt::Key_Delete))
            deleteRows = shortcut;
    }
    QVERIFY(deleteRows);
    QSignalSpy activated(deleteRows, &QShortcut::activated);

    QLineEdit* editor = f.openEditor(f.model->index(0, 0));
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Home);
    QTest::keyClick(editor, Qt::Key_Delete);
    QCOMPARE(editor->text(), QStringLiteral("bc"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!f.editor());
    QCOMPARE(activated.count(), 0);
    QCOMPARE(f.model->index(0, 0).data().toString(), QStringLiteral("bc"));

    // Outside an editor the key belongs to the grid's delete.
    QTest::keyClick(f.view, Qt::Key_Delete);
    QCOMPARE(activated.count(), 1);
}

// Ctrl+F from the grid must move focus to the search box and select its text, so new typing
// replaces the old search. Esc in the search box must hand focus back to the grid.
void TestDataTableViewer::shortcutsMoveTheFocus_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<bool>("startInSearch");
    QTest::addColumn<QString>("focusAfter");

    QTest::newRow("Ctrl+F from the grid") << QKeySequence(QStringLiteral("Ctrl+F")) << false << "dataTableSearch";
    QTest::newRow("Esc from the search box") << QKeySequence(Qt::Key_Escape) << true << "dataTableView";
}

void TestDataTableViewer::shortcutsMoveTheFocus()
{
    QFETCH(QKeySequence, keys);
    QFETCH(bool, startInSearch);
    QFETCH(QString, focusAfter);

    ViewerFixture f;
    QVERIFY(f.ready());
    auto* search = f.viewer.findChild<QLineEdit*>(QStringLiteral("dataTableSearch"));
    QVERIFY(search);
    // The search box is filled first so that the selection check after Ctrl+F has text to find.
    search->setText(QStringLiteral("needle"));
    QWidget* start = startInSearch ? static_cast<QWidget*>(search) : f.view;
    start->setFocus();
    QTRY_VERIFY(start->hasFocus());

    QTest::keySequence(start, keys);

    // The focus move is polled because it may land only after queued events. An empty name stands
    // for "no focus widget".
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focusAfter);
    if (focusAfter == QLatin1String("dataTableSearch"))
        QCOMPARE(search->selectedText(), QStringLiteral("needle"));
}

// The page is (alpha, one), (beta, NULL), (42, x) plus a new row with both cells unset. "ALP"
// matches only row 0, so case is ignored. "e" matches "one" in row 0 and "beta" in row 1. "null"
// matches rows 1 and 3, whose cells are NULL. "42" finds the integer through its text. An empty
// search hides nothing.
void TestDataTableViewer::searchFiltersThePage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("shown");

    QTest::newRow("found in one column") << "ALP" << QList<int>{0};
    QTest::newRow("found in either column") << "e" << QList<int>{0, 1};
    QTest::newRow("null finds SQL NULL") << "null" << QList<int>{1, 3};
    QTest::newRow("a number as text") << "42" << QList<int>{2};
    QTest::newRow("empty text shows every row") << "" << QList<int>{0, 1, 2, 3};
    QTest::newRow("nothing found") << "zzz" << QList<int>{};
}

void TestDataTableViewer::searchFiltersThePage()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, shown);

    ViewerFixture f;
    QVERIFY(f.ready());
    f.model->setHeaders({QStringLiteral("name"), QStringLiteral("note")});
    f.model->setRows({{QStringLiteral("alpha"), QStringLiteral("one")},
                      {QStringLiteral("beta"), QVariant()},
                      {qint64(42), QStringLiteral("x")}});
    f.model->addNewRow(); // a new row's unset cells are NULL too
    auto* search = f.viewer.findChild<QLineEdit*>(QStringLiteral("dataTableSearch"));
    // A different text is set first, so the final setText is a real change even for the empty
    // case. That case then shows that clearing a search brings every row back, not merely that
    // nothing was hidden.
    search->setText(QStringLiteral("something first"));
    search->setText(text);

    QList<int> visible;
    // The filter is expected to hide rows in the view while the model keeps all four, so
    // visibility is read from the view.
    for (int row = 0; row < f.model->rowCount(); ++row) {
        if (!f.view->isRowHidden(row))
            visible.append(row);
    }
    QCOMPARE(visible, shown);
}

// Row 0 is left as loaded, row 1 is changed through setData, and row 2 comes from addNewRow. The
// mark names the colour channel that must exceed red.
void TestDataTableViewer::changedCellsAreMarked_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("mark"); // the channel that stands out, if any

    QTest::newRow("loaded cell") << 0 << "";
    QTest::newRow("edited cell") << 1 << "green";
    QTest::newRow("new row") << 2 << "blue";
}

void TestDataTableViewer::changedCellsAreMarked()
{
    QFETCH(int, row);
    QFETCH(QString, mark);

    ViewerFixture f;
    QVERIFY(f.ready());
    f.model->setHeaders({QStringLiteral("v")});
    f.model->setRows({{QStringLiteral("plain")}, {QStringLiteral("before")}});
    QVERIFY(f.model->setData(f.model->index(1, 0), QStringLiteral("after")));
    f.model->addNewRow();
    // Selection and the current index are cleared so no highlight covers the background under
    // test.
    f.view->clearSelection();
    f.view->setCurrentIndex(QModelIndex());

    const QRect cell = f.view->visualRect(f.model->index(row, 0));
    const QImage shot = f.view->viewport()->grab().toImage();
    // Right of the text, inside the cell.
    const QColor colour = shot.pixelColor(cell.right() - 3, cell.center().y());
    // An edited cell passes when green beats red by more than 10, and a new row when blue does. An
    // untouched cell must show exactly #1e1e1e, which holds only while the dark theme is active.
    const int red = colour.red();
    if (mark == QLatin1String("green"))
        QVERIFY2(colour.green() > red + 10, qPrintable(colour.name()));
    else if (mark == QLatin1String("blue"))
        QVERIFY2(colour.blue() > red + 10, qPrintable(colour.name()));
    else
        QCOMPARE(colour, QColor(QStringLiteral("#1e1e1e")));
}

// Buttons with text beside their icon are collected as labelled buttons; the others are collected
// by tooltip, in findChildren order. The test also checks the page-size choices with 1000
// preselected, page "1", a header 42 pixels high and 22-pixel rows.
void TestDataTableViewer::bars()
{
    ViewerFixture f;
    QVERIFY(f.ready());

    QStringList texts, tips;
    QList<bool> enabled;
    const auto buttons = f.viewer.findChildren<QToolButton*>();
    for (const QToolButton* button : buttons) {
        if (!button->text().isEmpty() && button->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) {
            texts.append(button->text());
            enabled.append(button->isEnabled());
        } else if (!button->toolTip().isEmpty()) {
            tips.append(button->toolTip());
        }
    }
    QCOMPARE(texts, (QStringList{"Export Wizard", "Import Wizard", "Dump SQL File", "Refresh"}));
    QCOMPARE(tips, (QStringList{"Add Row", "Delete Selected Row", "Apply Changes", "Discard Changes", "Refresh Data",
                                "First Page", "Previous Page", "Next Page", "Last Page"}));

    auto* combo = f.viewer.findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
    QVERIFY(combo);
    QStringList sizes;
    for (int i = 0; i < combo->count(); ++i)
        sizes.append(combo->itemText(i));
    QCOMPARE(sizes, (QStringList{"50", "100", "250", "500", "1000", "5000"}));
    QCOMPARE(combo->currentText(), QStringLiteral("1000"));
    QCOMPARE(f.viewer.findChild<QLineEdit*>(QStringLiteral("pageEdit"))->text(), QStringLiteral("1"));
    QCOMPARE(f.view->horizontalHeader()->height(), 42);
    QCOMPARE(f.view->verticalHeader()->defaultSectionSize(), 22);
}

// Starts dark, toggles to light and checks the grid's and search box's colours and that some sheet
// changed. It then toggles back and requires every widget's sheet to equal its dark one, leaving
// the shared theme dark for later tests.
void TestDataTableViewer::themeSwitchesAndReturns()
{
    ViewerFixture f;
    QVERIFY(f.ready());
    QVERIFY(ThemeManager::instance()->isDark());
    const QStringList dark = styleSheetsOf(&f.viewer);
    QVERIFY(f.view->styleSheet().contains(QLatin1String("#1e1e1e")));

    ThemeManager::instance()->toggle();
    QVERIFY(f.view->styleSheet().contains(QLatin1String("#ffffff")));
    QVERIFY(f.viewer.findChild<QLineEdit*>(QStringLiteral("dataTableSearch"))->styleSheet().contains(
        QLatin1String("#f3f3f3")));
    QVERIFY(styleSheetsOf(&f.viewer) != dark);

    ThemeManager::instance()->toggle();
    QCOMPARE(styleSheetsOf(&f.viewer), dark);
}

PELVOR_TEST_MAIN(TestDataTableViewer)
#include "tst_datatableviewer.moc"
