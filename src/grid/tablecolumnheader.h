#pragma once

#include <QHeaderView>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QString>

// The data grid's horizontal header: each section shows the column name
// over a line with a type badge and the column type, and the section under
// the mouse shows a menu button (three dots) in its right corner.
class TableColumnHeader : public QHeaderView
{
    Q_OBJECT

public:
    struct ColumnHeaderInfo
    {
        QString name;
        QString type;  // full column type, such as varchar(255)
        QString badge; // short type tag
    };

    TableColumnHeader(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Logical index -> what its section shows; replaced as a whole by the grid.
    QMap<int, ColumnHeaderInfo> columnInfo;

    // The 20 x 20 square of the menu button inside a section's rectangle.
    static QRect menuButtonRect(const QRect& section);

    // The width that shows a section's name, its type line and its menu
    // button whole, at most maxPreferredWidth.
    int preferredSectionWidth(int logicalIndex) const;
    static constexpr int maxPreferredWidth = 320;

    // The column the rows are sorted by, marked with an arrow; -1 for none.
    void setSortMark(int logicalIndex, Qt::SortOrder order);
    int sortMarkSection() const { return sortSection; }
    Qt::SortOrder sortMarkOrder() const { return sortOrder; }

    QSize sizeHint() const override;

signals:
    // A press on a section's menu button; `pos` in global coordinates.
    void menuButtonClicked(int logicalIndex, QPoint pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    ColumnHeaderInfo shownInfo(int logicalIndex) const;
    void paintSortMark(QPainter* painter, const QRect& section) const;

    int hoveredSection = -1;
    int sortSection = -1;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    // The press went to the menu button: its release is not the header's either.
    bool menuButtonPressed = false;
};
