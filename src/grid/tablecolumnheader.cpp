/*
 * Paints each column section as two text lines, the column name in bold above a type line, plus a
 * sort triangle and, in the section under the mouse, a three-dot menu button in the right corner.
 * The hovered section and the sort mark are fields that the mouse events and setSortMark() change
 * and paintSection() reads, and each change repaints the viewport. A press inside the button's
 * square emits menuButtonClicked(), and neither that press nor its release reaches the base
 * header. Widths and painting use the same fonts and margins, so a section sized by
 * preferredSectionWidth() shows its text whole.
 */
#include "grid/tablecolumnheader.h"

#include "widgets/themecolors.h"

#include <QColor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>

namespace {

// Both sizeHint() and sectionSizeFromContents() force this height, which leaves room for the two
// text lines.
constexpr int headerHeight = 42;
// The text lines start this far from the section's left edge and keep the
// right strip, where the menu button and the sort arrow sit, free.
constexpr int textLeft = 8;
// The button square spans right-25 to right-5 (menuButtonRect), so a 30 px strip ends the text 5
// px before the button.
constexpr int buttonStrip = 30;

QFont nameFont(QFont font)
{
    font.setBold(true);
    font.setPointSize(9);
    return font;
}

QFont typeFont(QFont font)
{
    font.setBold(false);
    font.setPointSize(8);
    return font;
}

QString typeLine(const TableColumnHeader::ColumnHeaderInfo& info)
{
    // An empty type shows as "unknown". For example, badge "INT" and type "int(11)" give "INT
    // int(11)", with two spaces between them.
    const QString type = info.type.isEmpty() ? QStringLiteral("unknown") : info.type;
    return QStringLiteral("%1  %2").arg(info.badge, type);
}

} // namespace

TableColumnHeader::TableColumnHeader(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
{
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMouseTracking(true);
}

QRect TableColumnHeader::menuButtonRect(const QRect& section)
{
    // Anchored to the section's right edge. For a section spanning x 100..199 with top 0, the
    // square covers x 174..193 and y 5..24.
    return QRect(section.right() - 25, section.top() + 5, 20, 20);
}

TableColumnHeader::ColumnHeaderInfo TableColumnHeader::shownInfo(int logicalIndex) const
{
    // A column missing from columnInfo gets an empty entry. Only its name falls back to the
    // model's display header; type and badge stay empty.
    ColumnHeaderInfo info = columnInfo.value(logicalIndex);
    if (info.name.isEmpty() && model())
        info.name = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    return info;
}

int TableColumnHeader::preferredSectionWidth(int logicalIndex) const
{
    const ColumnHeaderInfo info = shownInfo(logicalIndex);
    // Takes the wider of the two lines, each measured in its own font. A text width of 100 gives
    // 8+100+30+2 = 140; a width of 300 would give 340, which is cut to 320.
    const int text = std::max(QFontMetrics(nameFont(font())).horizontalAdvance(info.name),
                              QFontMetrics(typeFont(font())).horizontalAdvance(typeLine(info)));
    // One pixel each side for the section's outline.
    return std::min(textLeft + text + buttonStrip + 2, maxPreferredWidth);
}

void TableColumnHeader::setSortMark(int logicalIndex, Qt::SortOrder order)
{
    // An unchanged mark skips the repaint.
    if (logicalIndex == sortSection && order == sortOrder)
        return;
    sortSection = logicalIndex;
    sortOrder = order;
    viewport()->update();
}

QSize TableColumnHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setHeight(headerHeight);
    return size;
}

QSize TableColumnHeader::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    size.setHeight(headerHeight);
    return size;
}

void TableColumnHeader::mousePressEvent(QMouseEvent* event)
{
    // Cleared on every press, so a flag left by a press whose release never came cannot swallow a
    // later release.
    menuButtonPressed = false;
    const QPoint position = event->position().toPoint();
    const int index = logicalIndexAt(position);
    if (index < 0) {
        QHeaderView::mousePressEvent(event);
        return;
    }
    // Built in viewport coordinates from the section's position and size, as the button is drawn,
    // so the hit test lines up with the dots.
    const QRect section(sectionViewportPosition(index), 0, sectionSize(index), height());
    if (menuButtonRect(section).contains(position)) {
        // The button owns the press: no sort, selection or drag starts.
        menuButtonPressed = true;
        event->accept();
        emit menuButtonClicked(index, event->globalPosition().toPoint());
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void TableColumnHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (menuButtonPressed) {
        menuButtonPressed = false;
        event->accept();
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}

void TableColumnHeader::mouseMoveEvent(QMouseEvent* event)
{
    const int index = logicalIndexAt(event->position().toPoint());
    // Repaints only when the pointer moves into another section, or off every section (index -1),
    // because the dots follow the hover.
    if (index != hoveredSection) {
        hoveredSection = index;
        viewport()->update();
    }
    QHeaderView::mouseMoveEvent(event);
}

void TableColumnHeader::leaveEvent(QEvent* event)
{
    // Leaving the header hides the dots of every section.
    hoveredSection = -1;
    viewport()->update();
    QHeaderView::leaveEvent(event);
}

void TableColumnHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    // Indices outside the model's columns get the base header's painting.
    if (!model() || logicalIndex < 0 || logicalIndex >= model()->columnCount()) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }

    // The background and outline sit inside save/restore, so their pen does not carry into the
    // text.
    painter->save();
    painter->fillRect(rect, QColor(themeColor(bgControl)));
    painter->setPen(QColor(themeColor(border)));
    painter->drawRect(rect);
    painter->restore();

    const ColumnHeaderInfo info = shownInfo(logicalIndex);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The same fonts as preferredSectionWidth() measures with.
    painter->setFont(nameFont(font()));
    painter->setPen(QColor(themeColor(textWhite)));
    // The name is bottom-aligned in the upper half and the type line top-aligned in the lower
    // half, so the two lines meet at the section's middle. Both stop buttonStrip short of the
    // right edge.
    painter->drawText(rect.adjusted(textLeft, 4, -buttonStrip, -(rect.height() / 2)), Qt::AlignLeft | Qt::AlignBottom,
                      info.name);

    painter->setFont(typeFont(font()));
    painter->setPen(QColor(accentHover));
    painter->drawText(rect.adjusted(textLeft, rect.height() / 2, -buttonStrip, -4), Qt::AlignLeft | Qt::AlignTop,
                      typeLine(info));

    if (sortSection == logicalIndex)
        paintSortMark(painter, rect);

    // Three 2 px dots, at the button's centre and 5 px to either side.
    if (hoveredSection == logicalIndex) {
        QPen dots{QColor(accentHover)};
        dots.setWidth(2);
        painter->setPen(dots);
        const QPoint centre = menuButtonRect(rect).center();
        painter->drawPoint(centre.x() - 5, centre.y());
        painter->drawPoint(centre.x(), centre.y());
        painter->drawPoint(centre.x() + 5, centre.y());
    }
    painter->restore();
}

void TableColumnHeader::paintSortMark(QPainter* painter, const QRect& section) const
{
    // A small triangle under the menu button, pointing up for ascending.
    const QRect button = menuButtonRect(section);
    // QRect::center() rounds down for an even width. For x 174..193 it gives 183, and 183.5 is the
    // true middle.
    const qreal centre = button.center().x() + 0.5;
    const qreal top = button.bottom() + 5;
    const qreal bottom = top + 5;
    QPolygonF arrow;
    if (sortOrder == Qt::AscendingOrder)
        arrow << QPointF(centre - 4, bottom) << QPointF(centre + 4, bottom) << QPointF(centre, top);
    else
        arrow << QPointF(centre - 4, top) << QPointF(centre + 4, top) << QPointF(centre, bottom);
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(themeColor(textWhite)));
    painter->drawPolygon(arrow);
    painter->restore();
}
