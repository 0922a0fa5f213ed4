#pragma once

#include <QCompleter>
#include <QPlainTextEdit>
#include <QPointer>

class QModelIndex;
class SqlHighlighter;

// The query tab's SQL editor: syntax highlighting, a completion popup that
// opens from the first letter of a word (Ctrl+Space opens it anywhere), and
// Ctrl+/ to comment the selected lines in or out.
//
// The words come from a completer the owner sets and keeps. An item whose
// Qt::UserRole text is "column" is inserted as a quoted identifier.
class SqlCodeEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit SqlCodeEditor(QWidget* parent = nullptr);

    // Attaches a completer (not owned); null detaches the current one.
    void setCompleter(QCompleter* completer);
    QCompleter* completer() const { return m_completer; }

    // The word at the text cursor.
    QString textUnderCursor() const;

public slots:
    void reloadTheme();

signals:
    // The word just inserted by the completer, as the list shows it (a
    // column without its quotes).
    void completionInserted(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private slots:
    void insertCompletion(const QModelIndex& index);

private:
    void toggleLineComments();

    QPointer<QCompleter> m_completer;
    SqlHighlighter* m_highlighter = nullptr;
};
