#include "schema/designerinfotext.h"

#include "grid/sqlhighlighter.h"
#include "schema/designerstyle.h"
#include "widgets/themecolors.h"

DesignerInfoText::DesignerInfoText(Kind kind, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_kind(kind)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    if (kind == Kind::Sql)
        m_highlighter = new SqlHighlighter(document());
    reloadTheme();
}

void DesignerInfoText::showText(const QString& text)
{
    if (toPlainText() != text)
        setPlainText(text);
}

void DesignerInfoText::reloadTheme()
{
    setStyleSheet(DesignerStyle::infoTextStyleSheet(m_kind == Kind::Sql));
    // The query editor's colours are made for a dark background; on the
    // light one the statement reads better plain.
    if (m_highlighter)
        m_highlighter->setActive(isDarkThemeActive());
}
