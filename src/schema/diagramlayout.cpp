/*
 * Places tables in a layered diagram. assignLevels gives each table a column by foreign-key depth,
 * with cycles placed last. chooseGridColumns picks a grid shape for each level by scoring every
 * column count against the target aspect, and rowHeights sizes that grid's rows. layoutDiagram
 * ties these steps together and moves left to right, advancing x by each level's grid width plus
 * the level gap. The free functions share only the DiagramGeometry constants.
 */
#include "schema/diagramlayout.h"

#include <QQueue>
#include <QSet>

#include <algorithm>
#include <cmath>

using namespace DiagramGeometry;

double tableNodeHeight(int columnCount)
{
    // Three columns give 18·3+30 = 84; zero or negative counts are raised to one row, so 48.
    return RowHeight * std::max(1, columnCount) + 30;
}

namespace {

double gridWidth(int columns, double columnGap)
{
    // With three columns and a gap of 24: 3·228 + 2·24 = 732.
    return BoxWidth * columns + columnGap * (columns - 1);
}

// The tallest box of each row when `heights` are placed `columns` per row.
QList<double> rowHeights(const QList<double>& heights, int columns)
{
    QList<double> rows;
    // An index that is a multiple of `columns` opens a new row, and later boxes only raise that
    // row's height; heights [84,48,102] in two columns give rows [84,102].
    for (int k = 0; k < heights.size(); ++k) {
        if (k % columns == 0)
            rows.append(heights.at(k));
        else
            rows.last() = std::max(rows.last(), heights.at(k));
    }
    return rows;
}

// Levels by foreign-key depth: 0 for a table that references none of the
// listed tables, else one more than the deepest table it references. Tables
// on a cycle (or behind one) never become free; each gets a level of its own
// after the others, in list order.
QHash<QString, int> assignLevels(const QStringList& names, const QList<DiagramRelation>& relations)
{
    // Relations with either end outside `names` are skipped, as are self-references, so a table
    // that refers to itself does not wait on itself.
    const QSet<QString> listed(names.cbegin(), names.cend());
    QHash<QString, int> inDegree;
    QHash<QString, QStringList> children; // referenced table -> referencing tables
    for (const QString& name : names)
        inDegree.insert(name, 0);
    for (const DiagramRelation& relation : relations) {
        if (relation.toTable == relation.fromTable || !listed.contains(relation.toTable)
            || !listed.contains(relation.fromTable))
            continue;
        // Several column pairs between the same two tables count once.
        QStringList& referencing = children[relation.toTable];
        if (!referencing.contains(relation.fromTable)) {
            referencing.append(relation.fromTable);
            // inDegree counts the distinct listed tables a table references; it becomes free when
            // the last of them has been placed.
            ++inDegree[relation.fromTable];
        }
    }

    // Tables that reference nothing start the queue, in list order.
    QQueue<QString> queue;
    for (const QString& name : names) {
        if (inDegree.value(name) == 0)
            queue.enqueue(name);
    }
    QHash<QString, int> levels;
    QSet<QString> placed;
    while (!queue.isEmpty()) {
        const QString table = queue.dequeue();
        // A child only enters the queue once every parent has raised its level, so the stored
        // value is final here; roots read 0.
        const int level = levels.value(table, 0);
        levels.insert(table, level);
        placed.insert(table);
        const QStringList referencing = children.value(table);
        for (const QString& child : referencing) {
            // The longest path wins: a table referencing A (level 0) and B (level 1) gets level 2.
            levels.insert(child, std::max(levels.value(child, 0), level + 1));
            if (--inDegree[child] == 0)
                queue.enqueue(child);
        }
    }

    int maxLevel = 0;
    for (const int level : std::as_const(levels))
        maxLevel = std::max(maxLevel, level);
    // With a highest level of 2, two tables on a cycle get levels 3 and 4.
    for (const QString& name : names) {
        if (!placed.contains(name))
            levels.insert(name, ++maxLevel);
    }
    return levels;
}

} // namespace

int chooseGridColumns(int count, const QList<double>& heights, double targetAspect, double columnGap)
{
    // Zero or one box needs no search.
    if (count <= 1)
        return 1;
    int best = 1;
    double bestScore = 1e18;
    // Only the first `count` heights are scored.
    const QList<double> boxHeights = heights.mid(0, count);
    for (int columns = 1; columns <= count; ++columns) {
        const double width = gridWidth(columns, columnGap);
        const QList<double> rows = rowHeights(boxHeights, columns);
        double height = RowGap * (rows.size() - 1);
        for (const double rowHeight : rows)
            height += rowHeight;
        // The width-weighted mismatch in aspect plus three times the height favours flatter grids.
        // Take four boxes of 84 with gap 24 and target 1.55: one column scores 222+1188 = 1410,
        // two score 481+564 = 1045, three score 2278, so two wins.
        const double score = std::abs(width / std::max(height, 1.0) - targetAspect) * width + 3 * height;
        // The strict comparison keeps the smaller count on a tie.
        if (score < bestScore) {
            bestScore = score;
            best = columns;
        }
    }
    return best;
}

double diagramTargetAspect(int viewportWidth, int viewportHeight)
{
    if (viewportWidth < 81 || viewportHeight < 81)
        return FallbackAspect;
    return double(viewportWidth) / viewportHeight;
}

DiagramLayout layoutDiagram(const QStringList& tables, const QHash<QString, int>& columnCounts,
                            const QList<DiagramRelation>& relations, double targetAspect, double labelSpace)
{
    // Both gaps widen to at least labelSpace so that relation labels fit between boxes.
    const double levelGap = std::max(LevelGap, labelSpace);
    const double columnGap = std::max(ColumnGap, labelSpace);
    // The first occurrence of a repeated name fixes its position; later ones are dropped before
    // levels are assigned.
    QStringList names;
    {
        QSet<QString> seen;
        for (const QString& table : tables) {
            if (!seen.contains(table)) {
                seen.insert(table);
                names.append(table);
            }
        }
    }

    DiagramLayout layout;
    layout.levels = assignLevels(names, relations);
    int maxLevel = 0;
    for (const int level : std::as_const(layout.levels))
        maxLevel = std::max(maxLevel, level);

    // Levels run from 0 to maxLevel, so every table's level indexes into byLevel.
    QList<QStringList> byLevel(maxLevel + 1);
    for (const QString& name : names)
        byLevel[layout.levels.value(name)].append(name);
    // Stable, so names that differ only in letter case keep their list order.
    for (QStringList& level : byLevel) {
        std::stable_sort(level.begin(), level.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
    }

    // A table that references itself has its label left of its own box,
    // which in the first level would stand in the margin.
    bool labelBeforeFirstLevel = false;
    for (const DiagramRelation& relation : relations) {
        if (relation.fromTable == relation.toTable && layout.levels.value(relation.fromTable, -1) == 0)
            labelBeforeFirstLevel = true;
    }
    // The first level shifts right by labelSpace only when one of its tables references itself.
    double x = Margin + (labelBeforeFirstLevel ? labelSpace : 0);
    double maxX = x;
    double maxY = Margin;
    layout.gridColumns.fill(0, maxLevel + 1);
    for (int level = 0; level <= maxLevel; ++level) {
        const QStringList& members = byLevel.at(level);
        const int count = int(members.size());
        // An empty level keeps 0 in gridColumns and takes no width.
        if (count == 0)
            continue;
        QList<double> heights;
        heights.reserve(count);
        for (const QString& name : members)
            heights.append(tableNodeHeight(columnCounts.value(name, 0)));

        const int columns = chooseGridColumns(count, heights, targetAspect, columnGap);
        layout.gridColumns[level] = columns;
        const QList<double> rows = rowHeights(heights, columns);
        // Each row starts below the tallest box of the row before plus RowGap; rows [84,102] start
        // at 32 and 136.
        QList<double> rowY{Margin};
        for (int r = 1; r < rows.size(); ++r)
            rowY.append(rowY.at(r - 1) + rows.at(r - 1) + RowGap);

        for (int k = 0; k < count; ++k) {
            DiagramBoxPlacement box;
            box.table = members.at(k);
            box.level = level;
            box.gridColumn = k % columns;
            box.gridRow = k / columns;
            // Grid column 1 of the first level, with no label space, sits at 32 + 228 + 24 = 284.
            box.position = QPointF(x + (BoxWidth + columnGap) * box.gridColumn, rowY.at(box.gridRow));
            box.height = heights.at(k);
            maxY = std::max(maxY, box.position.y() + box.height + Margin);
            layout.boxes.append(box);
        }
        // x moves past this level's grid plus levelGap, so the next level starts to its right.
        x += gridWidth(columns, columnGap) + levelGap;
        maxX = std::max(maxX, x);
    }
    // The scene always starts at the origin and extends a Margin beyond the furthest x and y.
    layout.sceneRect = QRectF(0, 0, maxX + Margin, maxY + Margin);
    return layout;
}
