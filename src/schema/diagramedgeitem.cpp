#include "schema/diagramedgeitem.h"

#include "schema/tablenodeitem.h"
#include "widgets/themecolors.h"

#include <QColor>
#include <QFont>
#include <QGraphicsScene>
#include <QPainterPath>
#include <QPen>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr double ArrowLength = 7;
constexpr double ArrowSpread = 0.4; // radians either side of the line
// Below this horizontal distance between the anchors a curve would fold
// back on itself; a straight line reads better.
constexpr double StraightBelow = 4;
// Boxes stand at 1: curves under them, labels over them.
constexpr double LabelZ = 2;
// Between a label and the arrowhead, the curve and the box on its left.
constexpr double LabelClearance = 3;

QPen edgePen()
{
    return QPen(QBrush(QColor(themeColor(diagramEdge))), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
}

} // namespace

DiagramEdgeItem::DiagramEdgeItem(TableNodeItem* parentBox, const QString& parentColumn, TableNodeItem* childBox,
                                 const QString& childColumn, const QString& label)
    : m_parentBox(parentBox)
    , m_childBox(childBox)
    , m_parentColumn(parentColumn)
    , m_childColumn(childColumn)
    , m_labelText(label)
{
    setPen(edgePen());
    setBrush(Qt::NoBrush);
    // Z 0 puts the curve under the boxes at 1 and the labels at LabelZ.
    setZValue(0);
    // No buttons accepted, so clicks fall through to the boxes or the view below.
    setAcceptedMouseButtons(Qt::NoButton);
    if (!label.isEmpty()) {
        m_label = makeLabel(label);
        styleLabel();
    }
    updatePath();
}

QGraphicsTextItem* DiagramEdgeItem::makeLabel(const QString& text)
{
    auto* label = new QGraphicsTextItem(text);
    QFont font = label->font();
    font.setPointSizeF(7);
    label->setFont(font);
    // A margin of 1 keeps the label's plate tight around its text.
    label->document()->setDocumentMargin(1);
    label->setZValue(LabelZ);
    label->setAcceptedMouseButtons(Qt::NoButton);
    label->setAcceptHoverEvents(false);
    label->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    return label;
}

double DiagramEdgeItem::labelSpace(const QStringList& labels)
{
    double widest = 0;
    for (const QString& text : labels) {
        if (text.isEmpty())
            continue;
        // A throwaway label, deleted at the end of the loop body, measures the text with the very
        // font and margin a real label gets.
        const std::unique_ptr<QGraphicsTextItem> label(makeLabel(text));
        widest = std::max(widest, label->boundingRect().width());
    }
    // A widest label of 40 px gives 40 + 7 + 2 × 3 = 53 px; a list with no non-empty text gives 0.
    return widest > 0 ? widest + ArrowLength + 2 * LabelClearance : 0;
}

DiagramEdgeItem::~DiagramEdgeItem()
{
    // The QPointer is null when a scene clear has already deleted the label, and deleting null
    // does nothing.
    delete m_label.data();
}

QVariant DiagramEdgeItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (m_label) {
        switch (change) {
        case ItemSceneHasChanged:
            // The label follows the edge from scene to scene; when the edge leaves every scene,
            // the label leaves too and stays alive, owned by the edge.
            if (m_label->scene() && m_label->scene() != scene())
                m_label->scene()->removeItem(m_label);
            if (scene() && !m_label->scene())
                scene()->addItem(m_label);
            break;
        case ItemOpacityHasChanged:
            m_label->setOpacity(opacity());
            break;
        case ItemVisibleHasChanged:
            m_label->setVisible(isVisible());
            break;
        default:
            break;
        }
    }
    return QGraphicsPathItem::itemChange(change, value);
}

void DiagramEdgeItem::styleLabel()
{
    m_label->setDefaultTextColor(QColor(themeColor(textMuted)));
    // A plate of the page's colour keeps the label legible over a box or a
    // crossing curve.
    QTextFrameFormat plate = m_label->document()->rootFrame()->frameFormat();
    plate.setBackground(QColor(themeColor(bgBase)));
    m_label->document()->rootFrame()->setFrameFormat(plate);
    m_label->update();
}

void DiagramEdgeItem::updatePath()
{
    if (!m_parentBox || !m_childBox)
        return;
    // The parent column's anchor is asked for with true and the child's with false; both are
    // mapped into scene coordinates so anchors of different boxes compare.
    const QPointF start = m_parentBox->mapToScene(m_parentBox->columnAnchor(m_parentColumn, true));
    const QPointF end = m_childBox->mapToScene(m_childBox->columnAnchor(m_childColumn, false));

    QPainterPath path(start);
    const double dx = end.x() - start.x();
    // Anchors at x 100 and 102 give |dx| 2, below 4: a straight line.
    if (std::abs(dx) < StraightBelow) {
        path.lineTo(end);
    } else {
        // Both control points stand at the horizontal midpoint, one at each end's height, so the
        // curve leaves and enters level; start (0,0), end (200,80) give controls (100,0) and
        // (100,80).
        const double mid = start.x() + dx * 0.5;
        path.cubicTo(QPointF(mid, start.y()), QPointF(mid, end.y()), end);
    }

    // The arrowhead follows the straight line from start to end, which
    // reads the same whichever way the curve bends.
    const double angle = std::atan2(end.y() - start.y(), end.x() - start.x());
    // Each barb runs 7 px back from the end at the line's angle plus or minus 0.4 rad.
    for (const double side : {angle - ArrowSpread, angle + ArrowSpread}) {
        path.moveTo(end);
        path.lineTo(end - ArrowLength * QPointF(std::cos(side), std::sin(side)));
    }
    setPath(path);

    if (m_label) {
        const QRectF own = m_label->boundingRect();
        // The label's right edge stands 10 px (ArrowLength + LabelClearance) left of the end, its
        // bottom at the end's height: end (300,150) and a 40 × 14 label give position (250,136).
        m_label->setPos(end.x() - ArrowLength - LabelClearance - own.width(), end.y() - own.height());
    }
}

void DiagramEdgeItem::handleNodeMoved(const TableNodeItem* box)
{
    // An edge ignores moves of boxes it does not join, so any move can be passed to every edge.
    if (box == m_parentBox || box == m_childBox)
        updatePath();
}

void DiagramEdgeItem::refreshTheme()
{
    setPen(edgePen());
    if (m_label)
        styleLabel();
}
