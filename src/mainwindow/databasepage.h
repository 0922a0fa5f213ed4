#pragma once

#include "core/queryresult.h"
#include "mainwindow/tablelistwidget.h"

#include <QFuture>
#include <QPointer>

#include <functional>
#include <QStringList>
#include <QVariantList>
#include <QWidget>

#include <memory>

class DatabaseBridge;
class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;
class QTreeWidgetItem;
class TableDiagramView;

// The work tab of one database of one connection: a tool bar, a filter box,
// the list of its tables with their statistics, and a status bar. Every
// command on the page acts on the page's own connection and database.
//
// The page knows nothing of the window: opening, designing, copying and
// pasting tables and the tree's table children are asked for through its
// signals, which the window wires.
class DatabasePage : public QWidget
{
    Q_OBJECT

public:
    // `connectionItem` is the tree item of the page's connection, kept only
    // as an identity (never followed).
    DatabasePage(const QString& database, DatabaseBridge* bridge, QTreeWidgetItem* connectionItem,
                 QWidget* parent = nullptr);
    ~DatabasePage() override;

    QString databaseName() const { return m_database; }
    DatabaseBridge* bridge() const;
    QTreeWidgetItem* connectionItem() const { return m_connectionItem; }
    TableListWidget* tableList() const { return m_list; }
    TableDiagramView* diagram() const { return m_diagram; }

    // The tables the commands act on: the selected rows' names in list
    // order (each row once), or the diagram's selection while it is shown.
    QStringList selectedTableNames() const;

public slots:
    // Re-reads the table names and their statistics. A refresh started
    // later supersedes one still running; one that fails keeps the rows
    // shown and says so in the status bar.
    void refresh();
    // The page's refresh, for as long as the page is there: what a command
    // whose answer was lost reads again.
    std::function<void()> refreshLater();
    // Re-reads one table's statistics into its row (found by name, ignoring
    // case); nothing when the list has no such table.
    void refreshTable(const QString& table);
    // Asks for a name and creates a table with an id key.
    void createTable();
    // Asks, then drops the selected tables.
    void dropSelectedTables();
    // Asks for a new name of the table in `row` and renames it.
    void renameTable(int row);
    // The wizards for the table of the first selected row; importing asks
    // for a selection when there is none, exporting does nothing then.
    void importIntoSelectedTable();
    void exportSelectedTable();
    // Writes the current time into the Modified Date cell of the table's
    // row, when the list still has one.
    void stampModifiedDate(const QString& table);
    void reloadTheme();

signals:
    void statusMessage(QString message);
    void tableOpenRequested(QString table);
    void tableDesignRequested(QString table);
    // The names of the last refresh, in the server's order, for the tree.
    void tableNamesChanged(QStringList names);
    void copyTablesRequested(QStringList tables);
    void pasteTablesRequested();

private:
    void setupUi();
    QToolButton* addToolButton(QWidget* bar, const QString& objectName, const QString& text, const QString& iconFile,
                               const QString& toolTip, bool monochrome);
    QToolButton* addStatusButton(QWidget* bar, const QString& objectName, const QString& text,
                                 const QString& iconFile, const QString& toolTip);
    void applyFilter(const QString& text);
    void toggleSortOrder();
    void openSelectedTable();
    void designSelectedTable();
    void showView(int id);
    int rowOfTable(const QString& table, Qt::CaseSensitivity sensitivity) const;
    // The table of the first selected row (whatever the view), or empty.
    QString firstSelectedTable() const;

    void handleTablesListed(int request, const QueryResult& listing, const QFuture<QueryResult>& statistics);
    // Fills the list once both statements answered; a failure of either
    // keeps the rows shown and says so.
    void handleStatisticsRead(int request, const QueryResult& listing, const QueryResult& statistics);

    QString m_database;
    QPointer<DatabaseBridge> m_bridge;
    QTreeWidgetItem* m_connectionItem = nullptr;
    int m_refreshRequest = 0;

    TableListWidget* m_list = nullptr;
    QLineEdit* m_filter = nullptr;
    QAction* m_filterIcon = nullptr;
    QStackedWidget* m_views = nullptr;
    TableDiagramView* m_diagram = nullptr;
    QButtonGroup* m_viewButtons = nullptr;
    QToolButton* m_sortButton = nullptr;
    QToolButton* m_dropButton = nullptr;
    QToolButton* m_zoomInButton = nullptr;
    QToolButton* m_zoomOutButton = nullptr;

    // The callables the list's properties point at; they go with the page.
    std::unique_ptr<TableListCallback> m_copyCallback;
    std::unique_ptr<TableListCallback> m_pasteCallback;
    std::unique_ptr<TableListCallback> m_refreshCallback;
};
