#pragma once

#include <QPlainTextEdit>

class SqlHighlighter;

// A read-only text of the designer: the table's comment, or (as SQL, in a
// fixed-width font with the query editor's colours) the statements a save
// would send.
class DesignerInfoText : public QPlainTextEdit
{
    Q_OBJECT

public:
    enum class Kind { Plain, Sql };

    explicit DesignerInfoText(Kind kind, QWidget* parent = nullptr);

    // Replaces the text when it differs (the view keeps its place otherwise).
    void showText(const QString& text);

public slots:
    void reloadTheme();

private:
    Kind m_kind;
    SqlHighlighter* m_highlighter = nullptr;
};
