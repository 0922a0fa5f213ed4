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
    int hoveredSection = -1;
    // The press went to the menu button: its release is not the header's either.
    bool menuButtonPressed = false;
};
