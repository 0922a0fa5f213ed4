/*
 * Draws one table of the relations diagram as a rounded card, and handles its dragging, hover
 * highlight and double-click. The box size comes from the column count alone: `boundingRect` and
 * `height` both go through `tableNodeHeight`, and `paint` lays out the header strip and then one
 * row per column inside that box. `columnAnchor` gives edges their attachment points in box
 * coordinates. `itemChange` tells each `DiagramEdgeItem` in the same scene that this card moved.
 * Selection and the shared `m_hovered` flag together pick the highlight colours and the cursor.
 */
#include "schema/tablenodeitem.h"

#include "schema/diagramedgeitem.h"
#include "schema/diagramlayout.h"
#include "widgets/themecolors.h"

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace DiagramGeometry;

namespace {

// A column's name takes at most this share of the box width; its type gets
// the rest of the row.
constexpr double NameShare = 0.62;
// Left and right padding of all text; the usable text width is `BoxWidth` minus twice this.
constexpr double TextInset = 8;

// "varchar(255)" shows as "varchar", "int(10) unsigned" as "int".
QString shortType(const QString& type)
{
    // `indexOf` gives -1 when there is no "(" and the whole type is kept. Otherwise everything
    // from the parenthesis on is dropped, including trailing words such as "unsigned". Trimming
    // turns "decimal (10,2)" into "decimal".
    const int paren = int(type.indexOf(QLatin1Char('(')));
    return (paren < 0 ? type : type.left(paren)).trimmed();
}

} // namespace

TableNodeItem::TableNodeItem(const QString& name, const QList<DiagramColumnInfo>& columns,
                             DoubleClickHandler onDoubleClick)
    : m_name(name)
    , m_columns(columns)
    , m_onDoubleClick(std::move(onDoubleClick))
{
    // `ItemSendsGeometryChanges` is what makes `itemChange` receive `ItemPositionHasChanged`.
    // Without it, edges would not follow a dragged card.
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    setCursor(Qt::OpenHandCursor);
    // Raises cards above items left at the default Z value of 0.
    setZValue(1);
    // A box of fifty rows is a hundred text runs; drawn once into a pixmap,
    // it repaints cheaply while boxes and curves are dragged about.
    setCacheMode(DeviceCoordinateCache);
}

double TableNodeItem::height() const
{
    // Only the number of columns matters, so two tables with equal column counts get equal
    // heights.
    return tableNodeHeight(int(m_columns.size()));
}

QPointF TableNodeItem::columnAnchor(const QString& column, bool rightSide) const
{
    // Starts at 0, so a column name that matches no row anchors at the first row.
    int row = 0;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).name.compare(column, Qt::CaseInsensitive) == 0) {
            row = i;
            break;
        }
    }
    // The point is the vertical middle of the row: row 2 sits at `HeaderHeight + 2.5 * RowHeight`.
    // x is 0 for the left side and `BoxWidth` for the right.
    return QPointF(rightSide ? BoxWidth : 0, HeaderHeight + RowHeight * row + RowHeight / 2);
}

QRectF TableNodeItem::boundingRect() const
{
    return QRectF(0, 0, BoxWidth, height());
}

void TableNodeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    Q_UNUSED(option);
    Q_UNUSED(widget);
    // Hovering and selection produce the same highlighted look.
    const bool highlighted = isSelected() || m_hovered;
    const QColor accentColor(QString::fromLatin1(accent));
    const QColor headerFill = highlighted ? accentColor : QColor(themeColor(bgPanel));
    const QColor bodyFill(themeColor(highlighted ? accentMuted : bgSurface));
    const QColor borderColor = highlighted ? accentColor : QColor(themeColor(border));
    const QColor titleColor = highlighted ? QColor(Qt::white) : QColor(themeColor(textPrimary));
    const QColor mutedColor(themeColor(textMuted));

    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(borderColor, highlighted ? 2 : 1, Qt::SolidLine));
    painter->setBrush(bodyFill);
    // The body fill covers the whole box first; the header is painted over its top afterwards.
    painter->drawRoundedRect(boundingRect(), 6, 6);

    painter->setPen(Qt::NoPen);
    painter->setBrush(headerFill);
    // The header is inset by 1 so the border stroke around it stays visible. Its corner radius is
    // one less than the outer radius so it stays inside the rounded corners.
    painter->drawRoundedRect(QRectF(1, 1, BoxWidth - 2, HeaderHeight - 1), 5, 5);

    const double textWidth = BoxWidth - 2 * TextInset;
    QFont titleFont = painter->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(9);
    painter->setFont(titleFont);
    painter->setPen(titleColor);
    // A long table name is cut with an ellipsis to the width between the two insets.
    const QString title = QFontMetricsF(titleFont).elidedText(m_name, Qt::ElideRight, textWidth);
    painter->drawText(QRectF(TextInset, 4, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter, title);

    // This starts from the painter's current font, which is the bold title font, so bold has to be
    // switched off explicitly.
    QFont columnFont = painter->font();
    columnFont.setBold(false);
    columnFont.setPointSizeF(8);
    painter->setFont(columnFont);
    const QFontMetricsF metrics(columnFont);

    // A table with no columns gets a muted placeholder in the first row position, and the method
    // returns before the row loop.
    if (m_columns.isEmpty()) {
        painter->setPen(mutedColor);
        painter->drawText(QRectF(TextInset, HeaderHeight, textWidth, RowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          QStringLiteral("(no columns)"));
        return;
    }

    const QColor primaryColor(themeColor(textPrimary));
    const QColor foreignKeyColor(themeColor(foreignKeyMark));
    for (int i = 0; i < m_columns.size(); ++i) {
        const DiagramColumnInfo& column = m_columns.at(i);
        const double y = HeaderHeight + RowHeight * i;
        QColor color = primaryColor;
        QString prefix;
        // Primary key is checked first, so a column that is both a primary and a foreign key shows
        // "PK".
        if (column.isPrimaryKey) {
            color = accentColor;
            prefix = QStringLiteral("PK ");
        } else if (column.isForeignKey) {
            color = foreignKeyColor;
            prefix = QStringLiteral("FK ");
        }
        const QString type = shortType(column.type);
        const QString nameText = prefix + column.name;
        const QString typeText = type.isEmpty() ? QString() : QStringLiteral(" : ") + type;

        // The name takes its text width plus 4, capped at `NameShare` of the box. If `BoxWidth`
        // were 220, a long name would be capped at 136.4 and elided into 136 pixels; a short name
        // leaves more room for the type.
        const double nameWidth = std::min(metrics.horizontalAdvance(nameText) + 4, BoxWidth * NameShare);
        painter->setPen(color);
        painter->drawText(QRectF(TextInset, y, nameWidth, RowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(nameText, Qt::ElideRight, std::floor(nameWidth)));
        if (typeText.isEmpty())
            continue;
        // The type takes whatever remains of the text width after the name, so short names give
        // types more room.
        const double typeWidth = textWidth - nameWidth;
        painter->setPen(mutedColor);
        painter->drawText(QRectF(TextInset + nameWidth, y, typeWidth, RowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(typeText, Qt::ElideRight, std::floor(typeWidth)));
    }
}

void TableNodeItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The hand closes only for the left button, the one that drags.
    if (event->button() == Qt::LeftButton)
        setCursor(Qt::ClosedHandCursor);
    // The base class still has to run for moving and selecting to work.
    QGraphicsObject::mousePressEvent(event);
}

void TableNodeItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // Runs the base first so that `isSelected()` reflects the click before the cursor is chosen.
    QGraphicsObject::mouseReleaseEvent(event);
    setCursor(isSelected() || m_hovered ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void TableNodeItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    Q_UNUSED(event);
    // The handler is optional; an empty `std::function` is skipped, and the handler receives only
    // the table name.
    if (m_onDoubleClick)
        m_onDoubleClick(m_name);
}

void TableNodeItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    Q_UNUSED(event);
    m_hovered = true;
    if (!isSelected())
        setCursor(Qt::OpenHandCursor);
    // The highlight depends on `m_hovered`, so the cached pixmap must be repainted.
    update();
}

void TableNodeItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    Q_UNUSED(event);
    m_hovered = false;
    if (!isSelected())
        setCursor(Qt::ArrowCursor);
    update();
}

QVariant TableNodeItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Every item in the scene is scanned on each move; each edge decides for itself whether it
    // ends on this node. Without a scene there are no edges to notify.
    if (change == ItemPositionHasChanged && scene()) {
        const auto items = scene()->items();
        for (QGraphicsItem* item : items) {
            if (auto* edge = dynamic_cast<DiagramEdgeItem*>(item))
                edge->handleNodeMoved(this);
        }
    }
    // The change value is passed through unaltered.
    return QGraphicsObject::itemChange(change, value);
}
