#pragma once

#include "sql/tablediagramload.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class DatabaseBridge;
class DiagramGraphicsView;
class QGraphicsScene;

// The relations diagram of one database: its tables (at most the first 60
// of the list) as boxes in levels by foreign-key depth, each foreign-key
// column pair as a curve. Loads on the thread pool when first shown after a
// change of the table list; offers zoom, a name filter and selection, and
// asks for a table's data on a double-click.
class TableDiagramView : public QWidget
{
    Q_OBJECT

public:
    explicit TableDiagramView(QWidget* parent = nullptr);
    ~TableDiagramView() override;

    // Stores both; loads nothing. The bridge stays its owner's.
    void setDatabase(const QString& database, DatabaseBridge* bridge);
    // Stores the list and marks the diagram as needing a load.
    void setTableNames(const QStringList& tables);
    // Loads when the table list changed since the last load, else fits the
    // drawn diagram into the view.
    void ensureLoaded();
    // Hides the boxes whose name does not contain the trimmed text (ignoring
    // case) and dims every edge while a filter is set.
    void setFilterText(const QString& text);
    // The names of the selected boxes, sorted ignoring case.
    QStringList selectedTables() const;

    // Replaces the drawn diagram with `data` and applies the filter again.
    void showDiagramData(const TableDiagramLoad::DiagramData& data);

    double currentScale() const { return m_scale; }
    QGraphicsScene* scene() const { return m_scene; }
    DiagramGraphicsView* graphicsView() const { return m_view; }

public slots:
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void reloadTheme();

signals:
    void tableOpenRequested(QString tableName);
    void tableActivated(QString tableName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    void buildDiagram(const QList<QString>& tables, const QHash<QString, QList<DiagramColumnInfo>>& columns,
                      const QList<DiagramRelation>& relations);
    void zoomBy(double factor);
    // The user's zoom (a button or Ctrl + wheel) ends the fitted state.
    void zoomedByUser(double scale);
    void handleSelectionChanged();

    QString m_database;
    QPointer<DatabaseBridge> m_bridge;
    QStringList m_tables;
    QString m_filterText;
    DiagramGraphicsView* m_view = nullptr;
    QGraphicsScene* m_scene = nullptr;
    double m_scale = 1.0;
    int m_loadGeneration = 0;
    bool m_dirty = true;
    // Set by a fit, cleared by the user's zoom: while set, the diagram is
    // fitted again whenever the view's size changes (its first show
    // included).
    bool m_fitted = false;
};
