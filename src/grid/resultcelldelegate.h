#pragma once

#include <QStyledItemDelegate>

// Paints the query tab's result cells: one line of plain text each, elided
// at the right as the view asks. Text in scripts written from left to right
// without joining (Latin, Greek, Cyrillic, digits, punctuation) is drawn in
// one shaped run at the place the style would put it, without the style's
// text layout, which lays each cell out twice; anything else (several
// lines, right-to-left or complex scripts, other alignments, icons) is
// painted by the style as before. The background, selection and focus frame
// are always the style's.
class ResultCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ResultCellDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Whether `text` is drawn without the style's text layout.
    static bool drawsDirectly(QStringView text);
};
