/*
 * Exercises SqlCodeEditor's completion popup and its line-comment toggle by sending real key
 * clicks. The completion tests build an EditorFixture, wait for its window to become active, type
 * through whichever widget takes keys, then read the popup's visibility, its current row and the
 * editor's text, with a QSignalSpy on completionInserted recording what was chosen. The comment
 * tests set a selection in a bare editor, send Ctrl+/ (with or without Shift) and compare the
 * whole text. The last test checks that each toggle comes back with a single Ctrl+Z.
 */
#include "testmain.h"

#include "grid/sqlcodeeditor.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTextBlock>

namespace {

// An editor in a shown, active window with a completer over a few
// keywords, the table "orders" and the column "a`b".
struct EditorFixture
{
    SqlCodeEditor editor;
    QCompleter completer;
    QStandardItemModel model;

    EditorFixture()
    {
        const QStringList words{QStringLiteral("AS"),     QStringLiteral("DELETE"), QStringLiteral("FROM"),
                                QStringLiteral("orders"), QStringLiteral("SELECT"), QStringLiteral("SET"),
                                QStringLiteral("WHERE")};
        for (const QString& word : words)
            model.appendRow(new QStandardItem(word));
        auto* column = new QStandardItem(QStringLiteral("a`b"));
        // The UserRole value "column" marks this entry as a column name; columnIsInsertedQuoted
        // expects it to go in wrapped in backticks, with its own backtick doubled.
        column->setData(QStringLiteral("column"), Qt::UserRole);
        model.appendRow(column);
        completer.setModel(&model);
        // UnsortedModel makes the completer search the rows as appended rather than rely on the
        // model being in order.
        completer.setModelSorting(QCompleter::UnsortedModel);
        // Without wrap-around, moving past the last row of the popup does not jump back to the
        // first.
        completer.setWrapAround(false);
        editor.setCompleter(&completer);
        editor.resize(500, 300);
        // Shown so that the window can become active, which the popup and the key clicks need.
        editor.show();
    }

    QAbstractItemView* popup() const { return completer.popup(); }

    // Keys go where the window system sends them: to the open popup, which
    // hands what it does not handle itself on to the editor.
    void type(const QString& text)
    {
        // One key click per character; toLatin1 limits this to Latin-1 characters, which every
        // typed text here is.
        for (const QChar c : text)
            QTest::keyClick(target(), c.toLatin1());
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(target(), key, modifiers);
    }
    QWidget* target()
    {
        // Non-null only while the completer's popup is open.
        QWidget* popupWidget = QApplication::activePopupWidget();
        return popupWidget ? popupWidget : &editor;
    }
    // The row highlighted in the popup, or an empty string when none is.
    QString currentWord() const { return popup()->currentIndex().data().toString(); }
};

} // namespace

class TestSqlCodeEditor : public QObject
{
    Q_OBJECT

private slots:
    void popupOpensFromTheFirstLetter();
    void returnPicksTheWordWithoutALineBreak();
    void columnIsInsertedQuoted();
    void endOfWordCharacterClosesThePopup();
    void shortcutAfterABlankListsEveryWord();
    void toggleLineComments_data();
    void toggleLineComments();
    void oneUndoRevertsAToggle();
};

void TestSqlCodeEditor::popupOpensFromTheFirstLetter()
{
    EditorFixture f;
    // Without an active window the popup may not open and the key clicks may land nowhere.
    QVERIFY(QTest::qWaitForWindowActive(&f.editor));
    f.type(QStringLiteral("s"));
    QVERIFY(f.popup()->isVisible());
    f.type(QStringLiteral("el"));
    QVERIFY(f.popup()->isVisible());
    QCOMPARE(f.currentWord(), QStringLiteral("SELECT"));
    // "sel" rules out SET, which shares only "se", so SELECT is the one match left.
    QCOMPARE(f.completer.completionCount(), 1);
}

void TestSqlCodeEditor::returnPicksTheWordWithoutALineBreak()
{
    EditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.editor));
    QSignalSpy inserted(&f.editor, &SqlCodeEditor::completionInserted);
    f.type(QStringLiteral("sel"));
    QVERIFY(f.popup()->isVisible());
    f.press(Qt::Key_Return);
    QCOMPARE(f.editor.toPlainText(), QStringLiteral("SELECT"));
    // 6 is the length of "SELECT": the cursor ends just after the inserted word.
    QCOMPARE(f.editor.textCursor().position(), 6);
    QVERIFY(!f.popup()->isVisible());
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.at(0).at(0).toString(), QStringLiteral("SELECT"));

    // Without the popup, Return breaks the line as usual.
    f.press(Qt::Key_Return);
    // Two blocks: this Return inserted a line break, since the popup was already closed.
    QCOMPARE(f.editor.blockCount(), 2);
}

void TestSqlCodeEditor::columnIsInsertedQuoted()
{
    EditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.editor));
    QSignalSpy inserted(&f.editor, &SqlCodeEditor::completionInserted);
    f.editor.setPlainText(QStringLiteral("SELECT "));
    // The cursor goes after the blank so the typed "a" starts a new word.
    f.editor.moveCursor(QTextCursor::End);
    f.type(QStringLiteral("a"));
    QVERIFY(f.popup()->isVisible());

    // The prefix "a" may match AS as well, so the column's row is looked up by exact text instead
    // of trusting the first row.
    QAbstractItemModel* shown = f.completer.completionModel();
    const QModelIndexList found = shown->match(shown->index(0, 0), Qt::DisplayRole, QStringLiteral("a`b"), 1,
                                               Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    f.popup()->setCurrentIndex(found.first());
    f.press(Qt::Key_Return);

    QCOMPARE(f.editor.toPlainText(), QStringLiteral("SELECT `a``b`"));
    QCOMPARE(inserted.size(), 1);
    // The signal carries the bare name, not the quoted text that went into the editor.
    QCOMPARE(inserted.at(0).at(0).toString(), QStringLiteral("a`b"));
}

void TestSqlCodeEditor::endOfWordCharacterClosesThePopup()
{
    EditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.editor));
    f.type(QStringLiteral("orders"));
    QVERIFY(f.popup()->isVisible());
    // The full stop closes the popup and is still inserted after the word.
    f.type(QStringLiteral("."));
    QVERIFY(!f.popup()->isVisible());
    QCOMPARE(f.editor.toPlainText(), QStringLiteral("orders."));

    f.type(QStringLiteral(" w"));
    QVERIFY(f.popup()->isVisible());
    QCOMPARE(f.currentWord(), QStringLiteral("WHERE"));
    f.press(Qt::Key_Escape);
    QVERIFY(!f.popup()->isVisible());
    // Escape closes the popup without inserting anything, leaving the typed "w".
    QCOMPARE(f.editor.toPlainText(), QStringLiteral("orders. w"));
}

void TestSqlCodeEditor::shortcutAfterABlankListsEveryWord()
{
    EditorFixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.editor));
    f.type(QStringLiteral("sel"));
    f.press(Qt::Key_Escape);
    f.type(QStringLiteral(" "));
    // After a blank there is no word to complete, so the popup stays shut.
    QVERIFY(!f.popup()->isVisible());

    f.press(Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(f.popup()->isVisible());
    // An empty prefix matches all 8 rows of the model.
    QCOMPARE(f.completer.completionCount(), f.model.rowCount());
    // Opening the list inserts nothing.
    QCOMPARE(f.editor.toPlainText(), QStringLiteral("sel "));
}

void TestSqlCodeEditor::toggleLineComments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionEnd");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expected");

    // Kept as plain ints in the data table and turned back into KeyboardModifiers at the key
    // click.
    const int ctrl = int(Qt::ControlModifier);
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("three lines with an empty one") << "a\n\nb" << 0 << 4 << ctrl << "-- a\n-- \n-- b";
    // 13 is the whole text: 4 + 1 + 3 + 1 + 4 characters, so all three lines are in the selection.
    QTest::newRow("again removes them") << "-- a\n-- \n-- b" << 0 << 13 << ctrl << "a\n\nb";
    QTest::newRow("slash typed with shift") << "a\nb" << 0 << 3 << ctrlShift << "-- a\n-- b";
    // Cursor at position 5, the end of the line; the dashes go even with no blank after them.
    QTest::newRow("indented, no blank after the dashes") << "  --x" << 5 << 5 << ctrl << "  x";
    QTest::newRow("indented with a blank") << "\t-- a  b" << 0 << 0 << ctrl << "\ta  b";
    QTest::newRow("only one blank goes") << "--  a" << 0 << 0 << ctrl << " a";
    QTest::newRow("one uncommented line comments all")
        << "-- a\nb" << 0 << 6 << ctrl << "-- -- a\n-- b";
    QTest::newRow("empty line is not commented") << "-- a\n" << 0 << 5 << ctrl << "-- -- a\n-- ";
    QTest::newRow("no selection: the cursor's line") << "a\nb\nc" << 2 << 2 << ctrl << "a\n-- b\nc";
    // Position 3 lies inside "bb" (a at 0, line break at 1, b at 2 and 3), so that whole line is
    // toggled while "c" stays as it is.
    QTest::newRow("selection ending inside a line") << "a\nbb\nc" << 0 << 3 << ctrl << "-- a\n-- bb\nc";
}

void TestSqlCodeEditor::toggleLineComments()
{
    QFETCH(QString, text);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionEnd);
    QFETCH(int, modifiers);
    QFETCH(QString, expected);

    SqlCodeEditor editor;
    editor.setPlainText(text);
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(selectionStart);
    cursor.setPosition(selectionEnd, QTextCursor::KeepAnchor);
    // The selection must be on the editor itself, since the toggle works on the editor's cursor.
    editor.setTextCursor(cursor);

    QTest::keyClick(&editor, Qt::Key_Slash, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(editor.toPlainText(), expected);
}

void TestSqlCodeEditor::oneUndoRevertsAToggle()
{
    SqlCodeEditor editor;
    const QString text = QStringLiteral("SELECT 1;\n\n  -- x\nSELECT 2;");
    editor.setPlainText(text);
    editor.selectAll();
    QTest::keyClick(&editor, Qt::Key_Slash, Qt::ControlModifier);
    // Not every line was a comment, so every line gets dashes, the already commented one included.
    QCOMPARE(editor.toPlainText(), QStringLiteral("-- SELECT 1;\n-- \n--   -- x\n-- SELECT 2;"));
    QTest::keyClick(&editor, Qt::Key_Slash, Qt::ControlModifier);
    QCOMPARE(editor.toPlainText(), text);

    // Each Ctrl+Z undoes one whole toggle, not one line of it.
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor.toPlainText(), QStringLiteral("-- SELECT 1;\n-- \n--   -- x\n-- SELECT 2;"));
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(editor.toPlainText(), text);
}

PELVOR_TEST_MAIN(TestSqlCodeEditor)
#include "tst_sqlcodeeditor.moc"
