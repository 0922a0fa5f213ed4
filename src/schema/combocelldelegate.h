#pragma once

#include <QFont>
#include <QIcon>
#include <QStringList>
#include <QStyledItemDelegate>

// Edits a grid's text cells in an editable combo that offers `items`, and
// draws them like one while they are not being edited: the text and a down
// arrow. A click on the arrow opens the editor with its list shown. One
// editor exists at a time, so a long grid holds no widget per cell; a pick
// from the list reaches the cell at once, typed text when the editor
// closes.
class ComboCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ComboCellDelegate(QStringList items, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Wide enough for the cell's text and for the editor to show its longest
    // item whole.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the arrow of a cell lies.
    static QRect arrowRect(const QRect& cell);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private slots:
    void commitPick();

private:
    int widestItem(const QStyleOptionViewItem& option) const;
    const QIcon& arrowIcon() const;

    QStringList items;
    // Set while a click on the arrow opens the editor.
    bool listOnOpen = false;
    // The arrow of the active theme, made once per theme.
    mutable QString arrowPath;
    mutable QIcon arrow;
    // The widest item's width in the font it was measured in.
    mutable QFont measuredFont;
    mutable int measuredWidth = -1;
};
