#pragma once

#include "sql/tablediagramload.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

// The relations diagram's layered layout, apart from any widget: tables stand
// in levels from left to right by foreign-key depth (a referenced table to
// the left of the tables that reference it), each level a grid whose shape
// follows the view's aspect.
namespace DiagramGeometry {

constexpr double BoxWidth = 228;
constexpr double HeaderHeight = 26;
constexpr double RowHeight = 18;
constexpr double Margin = 32;
constexpr double ColumnGap = 24;
constexpr double RowGap = 20;
constexpr double LevelGap = 48;
// Used while the view is too small to say anything about its shape.
constexpr double FallbackAspect = 1.55;

} // namespace DiagramGeometry

// The height of a table box with `columnCount` column rows; a box without
// columns is as high as one with a single column.
double tableNodeHeight(int columnCount);

// The number of grid columns for one level of `count` boxes (heights in
// placement order), `columnGap` apart, that best matches `targetAspect`; the
// smaller count wins a tie.
int chooseGridColumns(int count, const QList<double>& heights, double targetAspect,
                      double columnGap = DiagramGeometry::ColumnGap);

// The target aspect of a viewport of this size: width / height, or the
// fallback when either side is 80 pixels or less.
double diagramTargetAspect(int viewportWidth, int viewportHeight);

// One placed box.
struct DiagramBoxPlacement
{
    QString table;
    int level = 0;
    int gridColumn = 0;
    int gridRow = 0;
    QPointF position; // top-left corner in scene coordinates
    double height = 0;
};

struct DiagramLayout
{
    QHash<QString, int> levels;
    // Per level from 0 to the highest: the number of grid columns, 0 for a
    // level without tables.
    QList<int> gridColumns;
    // Level by level, each level row-major.
    QList<DiagramBoxPlacement> boxes;
    QRectF sceneRect;
};

// Lays out `tables` (in the order given; a repeated name counts once).
// `columnCounts` gives each table's number of column rows (a missing table
// has none); relations whose ends are not both listed are ignored. Every box
// keeps at least `labelSpace` free on its left, between levels and between
// the grid columns of a level, where the labels of the relations that end
// on it stand.
DiagramLayout layoutDiagram(const QStringList& tables, const QHash<QString, int>& columnCounts,
                            const QList<DiagramRelation>& relations, double targetAspect, double labelSpace = 0);
