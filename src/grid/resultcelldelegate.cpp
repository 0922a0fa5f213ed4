#include "grid/resultcelldelegate.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QStyle>

#include <algorithm>

ResultCellDelegate::ResultCellDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

bool ResultCellDelegate::drawsDirectly(QStringView text)
{
    // Below the first right-to-left block (Hebrew) and no control
    // characters: one line, one direction, no joining.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u >= 0x0590)
            return false;
    }
    return true;
}

void ResultCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (opt.features & (QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator
                        | QStyleOptionViewItem::WrapText)
        || opt.displayAlignment != (Qt::AlignLeft | Qt::AlignVCenter) || opt.direction != Qt::LeftToRight
        || !drawsDirectly(opt.text)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    // What the style's item drawing does, with its text drawn here.
    painter->save();
    painter->setClipRect(opt.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    if (!opt.text.isEmpty()) {
        QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->setPen(opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                     : QPalette::Text));
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
        const QFontMetricsF metrics(opt.font);
        // One line as tall as the font, centred as the style centres it.
        const int lineHeight = qCeil(metrics.ascent() + metrics.descent());
        const int top = textRect.top() + (textRect.height() - lineHeight) / 2;
        drawLine(painter, opt.font, opt.text, QPointF(textRect.left(), top + metrics.ascent()), textRect.width(),
                 opt.textElideMode);
    }
    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(opt);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup group = opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        focus.backgroundColor =
            opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}

void ResultCellDelegate::prepare(const QFont& font) const
{
    if (m_glyphs.isValid() && font == m_font)
        return;
    m_font = font;
    m_glyphs = QRawFont::fromFont(font);
    const QFontMetricsF metrics(font);
    const QString figures = QStringLiteral("0123456789.-:+, ");
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ_()'\"/");
    const int width = qCeil(std::max(metrics.horizontalAdvance(figures), metrics.horizontalAdvance(letters))) + 2;
    const int lineHeight = qCeil(metrics.ascent() + metrics.descent());
    QImage image(width, lineHeight + 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The raster engine keeps a glyph for each quarter of a pixel it may
    // start at.
    for (const qreal offset : {0.0, 0.25, 0.5, 0.75}) {
        const QPointF origin(offset, metrics.ascent());
        drawLine(&painter, font, figures, origin, width, Qt::ElideRight);
        drawLine(&painter, font, letters, origin, width, Qt::ElideRight);
    }
}

void ResultCellDelegate::drawLine(QPainter* painter, const QFont& font, QString text, QPointF origin, int width,
                                  Qt::TextElideMode mode) const
{
    // Letters may kern or join in the font's own way, and a character the
    // font lacks is drawn by another font: only numbers, dates and times in
    // the font's own glyphs go glyph by glyph, whole.
    const bool figures = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-')
               || c == QLatin1Char(':') || c == QLatin1Char(' ') || c == QLatin1Char('+') || c == QLatin1Char(',');
    });
    if (figures && font.letterSpacing() == 0 && font.wordSpacing() == 0) {
        if (!m_glyphs.isValid() || font != m_font) {
            m_font = font;
            m_glyphs = QRawFont::fromFont(font);
        }
        const QList<quint32> glyphs = m_glyphs.isValid() ? m_glyphs.glyphIndexesForString(text) : QList<quint32>();
        if (!glyphs.isEmpty() && glyphs.size() == text.size() && !glyphs.contains(0u)) {
            const QList<QPointF> advances = m_glyphs.advancesForGlyphIndexes(glyphs);
            QList<QPointF> positions;
            positions.reserve(glyphs.size());
            QPointF at = origin;
            for (const QPointF& step : advances) {
                positions.append(at);
                at += step;
            }
            if (at.x() - origin.x() <= width) {
                QGlyphRun run;
                run.setRawFont(m_glyphs);
                run.setGlyphIndexes(glyphs);
                run.setPositions(positions);
                painter->drawGlyphRun(QPointF(), run);
                return;
            }
        }
    }
    // Only so much of a long text can show in the cell: what is measured
    // and elided is that much of it, at the end the elision keeps.
    const qsizetype shown = 4 * qsizetype(qMax(width, 0)) + 64;
    if (text.size() > shown) {
        if (mode == Qt::ElideLeft)
            text = text.right(shown);
        else if (mode == Qt::ElideMiddle)
            text = text.left(shown / 2) + text.right(shown / 2);
        else
            text.truncate(shown);
    }
    if (QFontMetricsF(font).horizontalAdvance(text) > width)
        text = QFontMetrics(font).elidedText(text, mode, width);
    painter->setFont(font);
    painter->drawText(origin, text);
}
