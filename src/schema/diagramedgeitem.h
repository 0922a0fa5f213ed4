#pragma once

#include <QGraphicsPathItem>
#include <QGraphicsTextItem>
#include <QPointer>
#include <QString>
#include <QStringList>

class TableNodeItem;

// One foreign-key column pair of the relations diagram: a curve from the
// referenced column on the right side of its table's box to the referencing
// column on the left side of the other box, with an arrowhead at the
// referencing end and a small label. The boxes are not owned; they live in
// the same scene and go with it.
//
// Curves run under the boxes, but a label is read above them: it is an item
// of its own in the edge's scene, stacked over every box on a plate of the
// page's colour, owned by the edge and dimmed with it. The label stands just
// above the curve's end, left of the arrowhead: in the free space that the
// layout keeps left of each box (labelSpace()), on the row of the column it
// points at, so the labels of one box stand one row apart.
class DiagramEdgeItem : public QGraphicsPathItem
{
public:
    DiagramEdgeItem(TableNodeItem* parentBox, const QString& parentColumn, TableNodeItem* childBox,
                    const QString& childColumn, const QString& label);
    ~DiagramEdgeItem() override;

    // The free width left of a box that holds the widest of these labels
    // beside its arrowhead.
    static double labelSpace(const QStringList& labels);

    TableNodeItem* parentBox() const { return m_parentBox; }
    TableNodeItem* childBox() const { return m_childBox; }
    QString labelText() const { return m_labelText; }
    // Null when the edge has no label text.
    QGraphicsTextItem* labelItem() const { return m_label.data(); }

    // Recomputes the curve from where the two boxes stand now.
    void updatePath();
    // Re-routes the edge when `box` is one of its two ends.
    void handleNodeMoved(const TableNodeItem* box);
    // Pen and label colour of the active theme.
    void refreshTheme();

protected:
    // Takes the label into and out of the edge's scene, and gives it the
    // edge's opacity and visibility.
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    // A label item as the edges show it (font, margin, stacking).
    static QGraphicsTextItem* makeLabel(const QString& text);
    void styleLabel();

    TableNodeItem* m_parentBox;
    TableNodeItem* m_childBox;
    QString m_parentColumn;
    QString m_childColumn;
    QString m_labelText;
    // Deleted with the edge, or before it by a scene being cleared.
    QPointer<QGraphicsTextItem> m_label;
};
