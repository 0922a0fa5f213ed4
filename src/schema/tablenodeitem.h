#pragma once

#include "sql/tablediagramload.h"

#include <QGraphicsObject>
#include <QList>
#include <QPointF>
#include <QString>

#include <functional>

// One table of the relations diagram: a movable, selectable card with a
// header strip carrying the table name and one row per column, keys marked.
// Moving it re-routes the diagram's edges that end on it.
class TableNodeItem : public QGraphicsObject
{
public:
    using DoubleClickHandler = std::function<void(const QString&)>;

    TableNodeItem(const QString& name, const QList<DiagramColumnInfo>& columns,
                  DoubleClickHandler onDoubleClick = {});

    QString tableName() const { return m_name; }
    const QList<DiagramColumnInfo>& columns() const { return m_columns; }
    double height() const;

    // Where an edge attaches for `column` (matched ignoring letter case; the
    // first row when none matches), in box coordinates, on the left or the
    // right side.
    QPointF columnAnchor(const QString& column, bool rightSide) const;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    QString m_name;
    QList<DiagramColumnInfo> m_columns;
    DoubleClickHandler m_onDoubleClick;
    bool m_hovered = false;
};
