#include "grid/highlightdelegate.h"

#include "grid/datagridstyle.h"

#include <QBrush>
#include <QColor>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

namespace {

// The text a cell's editor opened with; only a different text is written.
const char* const openedTextProperty = "openedText";

} // namespace

HighlightDelegate::HighlightDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void HighlightDelegate::setFilterText(const QString& text)
{
    m_filterText = text;
}

void HighlightDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_filterText.isEmpty()
        && index.data(Qt::DisplayRole).toString().contains(m_filterText, Qt::CaseInsensitive))
        painter->fillRect(option.rect, QColor(255, 255, 0, 150));
    // The marks of edited cells and new rows are painted here: the grid's
    // style sheet styles its items, and a styled item draws no background
    // of its own.
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.canConvert<QBrush>())
        painter->fillRect(option.rect, background.value<QBrush>());
    QStyledItemDelegate::paint(painter, option, index);
}

void HighlightDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Painted by paint() itself, over the search mark.
    option->backgroundBrush = QBrush();
}

QWidget* HighlightDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    Q_UNUSED(option);
    Q_UNUSED(index);
    // Always a line edit over the value's text: a typed editor (spin box)
    // would round a DOUBLE, refuse to empty an integer cell, and rewrite a
    // cell the user only looked at.
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setPlaceholderText(QStringLiteral("(null)"));
    editor->setStyleSheet(gridEditorStyleSheet());
    editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    QTimer::singleShot(0, editor, [editor] {
        editor->deselect();
        editor->end(false);
    });
    return editor;
}

void HighlightDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    if (!lineEdit) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const QVariant value = index.data(Qt::EditRole);
    const QString text = value.isNull() ? QString() : value.toString();
    lineEdit->setText(text);
    lineEdit->setProperty(openedTextProperty, text);
}

void HighlightDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    if (!lineEdit) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    const QString text = lineEdit->text();
    if (text == lineEdit->property(openedTextProperty).toString())
        return;
    if (m_beforeWrite)
        m_beforeWrite(index);
    model->setData(index, text, Qt::EditRole);
}
