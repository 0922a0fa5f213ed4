/*
 * Draws one database's tables and foreign keys in a graphics scene. setTableNames marks the
 * diagram stale, and ensureLoaded then calls reload. reload queries the server on the background
 * pool and hands the parsed reply to buildDiagram on the widget's thread. buildDiagram places the
 * boxes with layoutDiagram, adds an edge for each relation whose two tables both got a box, and
 * fits the view. A generation counter lets only the latest load draw. m_scale mirrors the view's
 * zoom for zoomBy, and m_fitted makes viewport resizes refit until the user zooms.
 */
#include "schema/tablediagramview.h"

#include "core/databasebridge.h"
#include "core/taskpool.h"
#include "schema/diagramedgeitem.h"
#include "schema/diagramgraphicsview.h"
#include "schema/diagramlayout.h"
#include "schema/tablenodeitem.h"
#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QColor>
#include <QFutureWatcher>
#include <QGraphicsScene>
#include <QPalette>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

namespace {

// zoomIn multiplies the scale by this and zoomOut divides by it, within the view's limits: from
// 1.0, two zoomIns give 1.44.
constexpr double ZoomStep = 1.2;
constexpr double DimmedEdgeOpacity = 0.35;
// Fitting never magnifies, and shrinks only so far that names stay
// readable; a larger diagram scrolls.
constexpr double FitMinScale = 0.55;
constexpr double FitMaxScale = 1.0;
// Scene units added on each side of the boxes' bounds before fitting, so boxes spanning 400 by 300
// are fitted as 464 by 364.
constexpr double FitMargin = 32;

} // namespace

TableDiagramView::TableDiagramView(QWidget* parent)
    : QWidget(parent)
{
    m_scene = new QGraphicsScene(this);
    // The view gets no parent here; adding it to the layout below makes it a child of this widget.
    m_view = new DiagramGraphicsView(m_scene);
    m_view->setObjectName(QStringLiteral("dbInfoDiagram"));
    m_view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    m_view->setDragMode(QGraphicsView::ScrollHandDrag);
    m_view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setBackgroundBrush(QColor(themeColor(bgBase)));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // Zoom done inside the view goes through zoomedByUser just like the buttons, so m_scale keeps
    // matching the view's transform.
    m_view->setScaleCallback([this](double scale) { zoomedByUser(scale); });
    // Lets eventFilter see the viewport's resizes, which refit a fitted diagram.
    m_view->viewport()->installEventFilter(this);
    connect(m_scene, &QGraphicsScene::selectionChanged, this, &TableDiagramView::handleSelectionChanged);
    ThemeManager::followTheme(this, [this] { reloadTheme(); });
}

TableDiagramView::~TableDiagramView()
{
    // The scene is deleted with the widget's children, when this object is
    // no longer a TableDiagramView; deleting its selected boxes then emits
    // selectionChanged, which must not reach this object.
    disconnect(m_scene, nullptr, this, nullptr);
}

void TableDiagramView::setDatabase(const QString& database, DatabaseBridge* bridge)
{
    m_database = database;
    m_bridge = bridge;
}

void TableDiagramView::setTableNames(const QStringList& tables)
{
    m_tables = tables;
    m_dirty = true;
}

void TableDiagramView::ensureLoaded()
{
    // The flag is cleared before reload, so a load that draws nothing is not tried again until
    // setTableNames marks the list once more.
    if (m_dirty) {
        m_dirty = false;
        reload();
    } else {
        zoomToFit();
    }
}

void TableDiagramView::reload()
{
    // Every reload outdates a load still on its way, also one that draws
    // nothing: the drawn diagram always belongs to the latest table list.
    const int generation = ++m_loadGeneration;
    // The old diagram is gone at once while the new one loads.
    m_scene->clear();
    if (m_tables.isEmpty() || !m_bridge || m_database.isEmpty())
        return;
    // The task carries a use of the bridge, so a disconnect meanwhile
    // deletes the bridge only once the task is done with it. A bridge that
    // is already closing gives an empty diagram.
    DatabaseBridge::UseGuard use = m_bridge->acquireUse();
    if (!use)
        return;

    // The same possibly shortened list goes to the query and to the parse of its reply.
    const QStringList requested = TableDiagramLoad::limitTableNames(m_tables);
    const QString database = m_database;
    auto* watcher = new QFutureWatcher<TableDiagramLoad::QueryResultPair>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, requested] {
        const TableDiagramLoad::QueryResultPair raw = watcher->result();
        watcher->deleteLater();
        // A reply from an earlier reload is dropped here; only its watcher is freed.
        if (generation != m_loadGeneration)
            return;
        showDiagramData(TableDiagramLoad::parseDiagramData(raw, requested));
    });
    watcher->setFuture(QtConcurrent::run(backgroundTaskPool(), [use, database, requested] {
        return TableDiagramLoad::loadDiagramData(use.bridge()->programSession(), database, requested);
    }));
}

void TableDiagramView::showDiagramData(const TableDiagramLoad::DiagramData& data)
{
    buildDiagram(data.tables, data.columns, data.relations);
    // New boxes start visible, so the current filter is applied to them again.
    setFilterText(m_filterText);
}

void TableDiagramView::buildDiagram(const QList<QString>& tables,
                                    const QHash<QString, QList<DiagramColumnInfo>>& columns,
                                    const QList<DiagramRelation>& relations)
{
    m_scene->clear();

    // The layout sizes each box by its column count.
    QHash<QString, int> columnCounts;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        columnCounts.insert(it.key(), int(it.value().size()));
    const QString arrow = QStringLiteral(" \u2192 ");
    const auto labelOf = [&arrow](const DiagramRelation& relation) {
        return relation.fromColumn + arrow + relation.toTable + QLatin1Char('.') + relation.toColumn;
    };
    // Room left of every box for the labels that end on it.
    QStringList labels;
    // Only relations between two listed tables are counted, which are the ones likely to get an
    // edge below.
    for (const DiagramRelation& relation : relations) {
        if (tables.contains(relation.toTable) && tables.contains(relation.fromTable))
            labels.append(labelOf(relation));
    }
    // The layout aims at the viewport's shape, so a wide window gets a wider arrangement.
    const double aspect = diagramTargetAspect(m_view->viewport()->width(), m_view->viewport()->height());
    const DiagramLayout layout =
        layoutDiagram(tables, columnCounts, relations, aspect, DiagramEdgeItem::labelSpace(labels));

    QHash<QString, TableNodeItem*> boxes;
    // The box callback holds a guarded pointer instead of this, and emits only while the widget
    // still exists.
    const QPointer<TableDiagramView> self(this);
    for (const DiagramBoxPlacement& placement : layout.boxes) {
        auto* box = new TableNodeItem(placement.table, columns.value(placement.table), [self](const QString& name) {
            if (self)
                emit self->tableOpenRequested(name);
        });
        box->setPos(placement.position);
        m_scene->addItem(box);
        boxes.insert(placement.table, box);
    }

    for (const DiagramRelation& relation : relations) {
        // toTable is the referenced (parent) side and fromTable the referencing (child) side; a
        // relation to a table without a box draws nothing.
        TableNodeItem* parentBox = boxes.value(relation.toTable);
        TableNodeItem* childBox = boxes.value(relation.fromTable);
        if (!parentBox || !childBox)
            continue;
        m_scene->addItem(
            new DiagramEdgeItem(parentBox, relation.toColumn, childBox, relation.fromColumn, labelOf(relation)));
    }

    m_scene->setSceneRect(layout.sceneRect);
    zoomToFit();
}

void TableDiagramView::setFilterText(const QString& text)
{
    m_filterText = text.trimmed();
    const bool filtering = !m_filterText.isEmpty();
    const auto items = m_scene->items();
    for (QGraphicsItem* item : items) {
        if (auto* box = dynamic_cast<TableNodeItem*>(item)) {
            // Matching is a case-insensitive substring test: the filter "ord" shows a box named
            // "Orders".
            const bool shown = !filtering || box->tableName().contains(m_filterText, Qt::CaseInsensitive);
            box->setVisible(shown);
            if (shown)
                box->setOpacity(1.0);
        } else if (auto* edge = dynamic_cast<DiagramEdgeItem*>(item)) {
            // Edges stay drawn, dimmed, also those of hidden boxes; the
            // label follows its edge's opacity.
            edge->setOpacity(filtering ? DimmedEdgeOpacity : 1.0);
        }
    }
}

QStringList TableDiagramView::selectedTables() const
{
    QStringList names;
    const auto items = m_scene->selectedItems();
    for (QGraphicsItem* item : items) {
        if (auto* box = dynamic_cast<TableNodeItem*>(item))
            names.append(box->tableName());
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    return names;
}

void TableDiagramView::handleSelectionChanged()
{
    const auto items = m_scene->selectedItems();
    for (QGraphicsItem* item : items) {
        // Only the first selected box in the scene's item order is reported, once per change; a
        // cleared selection emits nothing.
        if (auto* box = dynamic_cast<TableNodeItem*>(item)) {
            emit tableActivated(box->tableName());
            return;
        }
    }
}

void TableDiagramView::zoomIn()
{
    zoomBy(ZoomStep);
}

void TableDiagramView::zoomOut()
{
    zoomBy(1.0 / ZoomStep);
}

void TableDiagramView::zoomBy(double factor)
{
    // The ratio next / m_scale is applied because scale() multiplies the current transform. From
    // 1.0 with factor 1.2 the result is 1.2. At a limit, next equals m_scale and the view does not
    // change.
    const double next = std::clamp(m_scale * factor, DiagramGraphicsView::MinScale, DiagramGraphicsView::MaxScale);
    m_view->scale(next / m_scale, next / m_scale);
    zoomedByUser(next);
}

void TableDiagramView::zoomedByUser(double scale)
{
    m_scale = scale;
    // The fit may have turned the scroll bars off; a zoomed diagram needs them back.
    m_fitted = false;
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

bool TableDiagramView::eventFilter(QObject* watched, QEvent* event)
{
    // Only while fitted, so a size change does not undo the user's own zoom.
    if (watched == m_view->viewport() && event->type() == QEvent::Resize && m_fitted)
        zoomToFit();
    return QWidget::eventFilter(watched, event);
}

void TableDiagramView::zoomToFit()
{
    // Cleared first, so every early return leaves the diagram unfitted and resizes do not refit
    // it.
    m_fitted = false;
    if (!m_view || !m_scene) {
        m_scale = 1.0;
        return;
    }
    const auto items = m_scene->items();
    QRectF bounds;
    for (QGraphicsItem* item : items) {
        // The bounds come from the boxes alone. Items with no width or height are left out.
        if (dynamic_cast<DiagramEdgeItem*>(item))
            continue;
        const QRectF rect = item->sceneBoundingRect();
        if (rect.width() > 0 && rect.height() > 0)
            bounds |= rect;
    }
    // Null bounds (no boxes) get no margin, so the check below resets to scale 1.
    if (!bounds.isNull())
        bounds.adjust(-FitMargin, -FitMargin, FitMargin, FitMargin);
    if (bounds.width() < 1 || bounds.height() < 1) {
        m_view->resetTransform();
        m_scale = 1.0;
        return;
    }
    // A diagram that is shown whole needs no scroll bars. The scene's own
    // rectangle reaches past the boxes, and bars that came for it would
    // narrow the view after the fit and cut the last box. Whether it is
    // shown whole is judged on the view without its bars.
    const QSize room = m_view->maximumViewportSize();
    // For example, with room 800 by 600 and bounds 1600 by 900, whole is min(0.5, 0.667) = 0.5.
    // That is below 0.55, so the bars stay as needed.
    const double whole = std::min(room.width() / bounds.width(), room.height() / bounds.height());
    const Qt::ScrollBarPolicy bars = whole >= FitMinScale ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    m_view->setHorizontalScrollBarPolicy(bars);
    m_view->setVerticalScrollBarPolicy(bars);

    m_view->resetTransform();
    m_view->fitInView(bounds, Qt::KeepAspectRatio);
    // fitInView only computes the scale, which is read from m11 and clamped. In the example 0.5
    // becomes 0.55 and the diagram scrolls; a small diagram that would fit at 1.8 stays at 1.0.
    const double fitted = std::clamp(m_view->transform().m11(), FitMinScale, FitMaxScale);
    // The transform is rebuilt with the clamped uniform scale, and the boxes' centre is placed
    // mid-view.
    m_view->resetTransform();
    m_view->scale(fitted, fitted);
    m_view->centerOn(bounds.center());
    m_scale = fitted;
    m_fitted = true;
}

void TableDiagramView::reloadTheme()
{
    const QColor background(themeColor(bgBase));
    m_view->setBackgroundBrush(background);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    setPalette(palette);
    // The widget paints its own background, so the new window colour shows around the view.
    setAutoFillBackground(true);

    const auto items = m_scene->items();
    for (QGraphicsItem* item : items) {
        // Edges recompute their theme colours; every item is then repainted.
        if (auto* edge = dynamic_cast<DiagramEdgeItem*>(item))
            edge->refreshTheme();
        item->update();
    }
    m_view->viewport()->update();
}
