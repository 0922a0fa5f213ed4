/*
 * Keeps a plain text editor themed and highlighted, and drives a completer it does not own. Key
 * presses pass through keyPressEvent: an open popup keeps its own keys, Ctrl+/ toggles line
 * comments, and other keys go to the editor before the popup is shown, moved or hidden according
 * to the word now under the cursor. A chosen item comes back through insertCompletion, which
 * replaces the typed prefix. The completer is held as a QPointer, so a deleted completer reads as
 * none.
 */
#include "grid/sqlcodeeditor.h"

#include "grid/sqlhighlighter.h"
#include "sqltext/sqlquoting.h"
#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// Characters that end a word: typing one closes the popup.
const QString& endOfWordCharacters()
{
    // The underscore is in this list too, so typing one hides the popup even in the middle of a
    // name.
    static const QString characters = QStringLiteral("~!@#$%^&*()_+{}|:\"<>?,./;'[]\\-=");
    return characters;
}

bool isCommentedLine(const QString& line)
{
    // Leading whitespace is ignored, so "   -- note" counts as a commented line.
    return line.trimmed().startsWith(QLatin1String("--"));
}

} // namespace

SqlCodeEditor::SqlCodeEditor(QWidget* parent)
    : QPlainTextEdit(parent)
{
    reloadTheme();
    m_highlighter = new SqlHighlighter(document());
    ThemeManager::followTheme(this, [this] { reloadTheme(); });
}

void SqlCodeEditor::reloadTheme()
{
    setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; font-family: 'Consolas', "
                                 "'Courier New', monospace; font-size: 13px; border: none; }")
                      .arg(themeColor(bgBase), themeColor(textPrimary)));
    // The constructor calls this before the highlighter exists, hence the null check.
    if (m_highlighter)
        m_highlighter->reloadTheme();
}

void SqlCodeEditor::setCompleter(QCompleter* completer)
{
    // Removes every connection from the old completer to this editor, so it no longer inserts text
    // here.
    if (m_completer)
        m_completer->disconnect(this);
    m_completer = completer;
    if (!m_completer)
        return;
    m_completer->setWidget(this);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            &SqlCodeEditor::insertCompletion);
}

QString SqlCodeEditor::textUnderCursor() const
{
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::WordUnderCursor);
    return cursor.selectedText();
}

void SqlCodeEditor::insertCompletion(const QModelIndex& index)
{
    // The completer may be attached to another widget; focusInEvent attaches it back here.
    if (!m_completer || m_completer->widget() != this)
        return;
    const QString word = index.data(Qt::DisplayRole).toString();
    // A column is inserted ready to run: between backticks, with any
    // backtick of its name doubled.
    const bool isColumn = index.data(Qt::UserRole).toString() == QLatin1String("column");
    const QString text = isColumn ? quotedName(word) : word;

    QTextCursor cursor = textCursor();
    // Selects the typed prefix leftwards from the cursor so that insertText replaces it. With
    // "sel" typed and SELECT chosen, three characters are selected and replaced by SELECT.
    cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(m_completer->completionPrefix().size()));
    cursor.insertText(text);
    setTextCursor(cursor);
    emit completionInserted(word);
}

void SqlCodeEditor::focusInEvent(QFocusEvent* event)
{
    if (m_completer)
        m_completer->setWidget(this);
    QPlainTextEdit::focusInEvent(event);
}

void SqlCodeEditor::keyPressEvent(QKeyEvent* event)
{
    const bool popupVisible = m_completer && m_completer->popup()->isVisible();
    if (popupVisible) {
        switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        // Without the early return, Return would also break the line in the editor.
        case Qt::Key_Enter:
            // The popup takes these itself.
            event->ignore();
            return;
        default:
            break;
        }
    }

    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    // Matched on the slash key whatever Shift does: some layouts need Shift
    // for "/".
    if (ctrl && event->key() == Qt::Key_Slash) {
        toggleLineComments();
        return;
    }

    const bool isShortcut = ctrl && event->key() == Qt::Key_Space;
    // With a completer, Ctrl+Space never reaches the editor, so it inserts nothing.
    if (!m_completer || !isShortcut)
        QPlainTextEdit::keyPressEvent(event);
    if (!m_completer)
        return;

    // A lone modifier press changes nothing. Ctrl+Space goes on whatever
    // text the platform gives it.
    const bool ctrlOrShift = modifiers & (Qt::ControlModifier | Qt::ShiftModifier);
    const QString typed = event->text();
    if (ctrlOrShift && typed.isEmpty() && !isShortcut)
        return;

    const bool otherModifier = modifiers != Qt::NoModifier && !ctrlOrShift;
    const QString prefix = textUnderCursor();
    QAbstractItemView* popup = m_completer->popup();
    // Ctrl+Space skips these checks, so an empty prefix opens the popup on the whole list.
    if (!isShortcut
        && (otherModifier || typed.isEmpty() || prefix.isEmpty()
            || endOfWordCharacters().contains(typed.back()))) {
        popup->hide();
        return;
    }

    // The current row goes back to the first match only when the prefix changes, so arrow-key
    // choices survive keys that leave the word as it was.
    if (prefix != m_completer->completionPrefix()) {
        m_completer->setCompletionPrefix(prefix);
        popup->setCurrentIndex(m_completer->completionModel()->index(0, 0));
    }
    QRect rect = cursorRect();
    // The popup is as wide as its widest entry plus its scroll bar.
    rect.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width());
    m_completer->complete(rect);
}

// If every line from the selection's first to its last is commented, one marker comes off each,
// with one space after it if there is one: "  -- x" and "  --x" both become "  x". Otherwise "-- "
// goes at the start of every line, even lines already commented. The single edit block makes the
// whole toggle one undo step.
void SqlCodeEditor::toggleLineComments()
{
    QTextCursor cursor = textCursor();
    QTextDocument* doc = document();
    const QTextBlock first = doc->findBlock(cursor.selectionStart());
    // A selection ending at the very start of a line still takes that line in.
    const QTextBlock last = doc->findBlock(cursor.selectionEnd());

    bool allCommented = true;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        allCommented = allCommented && isCommentedLine(block.text());
        if (block == last)
            break;
    }

    cursor.beginEditBlock();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        QTextCursor edit(block);
        if (allCommented) {
            const QString line = block.text();
            qsizetype at = 0;
            while (at < line.size() && line.at(at).isSpace())
                ++at;
            if (line.mid(at, 2) == QLatin1String("--")) {
                const int count = (at + 2 < line.size() && line.at(at + 2) == QLatin1Char(' ')) ? 3 : 2;
                edit.setPosition(block.position() + int(at));
                edit.setPosition(block.position() + int(at) + count, QTextCursor::KeepAnchor);
                edit.removeSelectedText();
            }
        } else {
            // A cursor made from the block sits at its start, so the marker goes before any
            // indentation.
            edit.insertText(QStringLiteral("-- "));
        }
        if (block == last)
            break;
    }
    cursor.endEditBlock();
}
