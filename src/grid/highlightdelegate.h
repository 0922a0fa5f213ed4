#pragma once

#include <QStyledItemDelegate>

#include <functional>

// The data grid's item delegate: a yellow background under every cell
// whose text holds the search text, and a plain line editor over a cell's
// text that writes back only what the user changed.
class HighlightDelegate : public QStyledItemDelegate
{
public:
    explicit HighlightDelegate(QObject* parent = nullptr);

    // The caller repaints the view.
    void setFilterText(const QString& text);
    // Called with the cell just before an editor writes a changed text into it.
    void setBeforeWrite(std::function<void(const QModelIndex&)> hook) { m_beforeWrite = std::move(hook); }
    QString filterText() const { return m_filterText; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    QString m_filterText;
    std::function<void(const QModelIndex&)> m_beforeWrite;
};
