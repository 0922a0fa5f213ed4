#pragma once

#include <QGraphicsPathItem>
#include <QString>

class QGraphicsTextItem;
class TableNodeItem;

// One foreign-key column pair of the relations diagram: a curve from the
// referenced column on the right side of its table's box to the referencing
// column on the left side of the other box, with an arrowhead at the
// referencing end and a small label. The boxes are not owned; they live in
// the same scene and go with it.
class DiagramEdgeItem : public QGraphicsPathItem
{
public:
    DiagramEdgeItem(TableNodeItem* parentBox, const QString& parentColumn, TableNodeItem* childBox,
                    const QString& childColumn, const QString& label);
    ~DiagramEdgeItem() override;

    TableNodeItem* parentBox() const { return m_parentBox; }
    TableNodeItem* childBox() const { return m_childBox; }
    QString labelText() const { return m_labelText; }
    // Null when the edge has no label text.
    QGraphicsTextItem* labelItem() const { return m_label; }

    // Recomputes the curve from where the two boxes stand now.
    void updatePath();
    // Re-routes the edge when `box` is one of its two ends.
    void handleNodeMoved(const TableNodeItem* box);
    // Pen and label colour of the active theme.
    void refreshTheme();

private:
    TableNodeItem* m_parentBox;
    TableNodeItem* m_childBox;
    QString m_parentColumn;
    QString m_childColumn;
    QString m_labelText;
    QGraphicsTextItem* m_label = nullptr;
};
