#pragma once

#include <QFont>
#include <QRawFont>
#include <QStyledItemDelegate>

// Paints the query tab's result cells: one line of plain text each, elided
// at the right as the view asks. Text in scripts written from left to right
// without joining (Latin, Greek, Cyrillic, digits, punctuation) is drawn in
// one run at the place the style would put it, without the style's text
// layout, which lays each cell out twice; numbers, dates and times that fit
// go straight from the font's glyphs, without shaping. Anything else
// (several lines, right-to-left or complex scripts, other alignments,
// icons) is painted by the style as before. The background, selection and
// focus frame are always the style's.
class ResultCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ResultCellDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Reads `font`'s glyphs and draws digits and common letters once off
    // screen, at each place a glyph may fall within a pixel, so that the
    // first cells painted find them ready.
    void prepare(const QFont& font) const;

    // Whether `text` is drawn without the style's text layout.
    static bool drawsDirectly(QStringView text);

private:
    // Draws `text` on one line from `origin` (its baseline's left end),
    // elided to `width` as `mode` asks.
    void drawLine(QPainter* painter, const QFont& font, QString text, QPointF origin, int width,
                  Qt::TextElideMode mode) const;

    // The font last drawn with, and its glyphs: a cell's text needs no
    // shaping where each character is one glyph of the font's own.
    mutable QFont m_font;
    mutable QRawFont m_glyphs;
};
