#pragma once

#include "core/connectioninfo.h"
#include "core/connectionmanager.h"
#include "core/tableref.h"
#include "mainwindow/connectionsessions.h"
#include "mainwindow/treeitemkind.h"

#include <QFutureWatcher>
#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QQuickWidget>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class ConnectSpinner;
class StatusLine;
class ConnectionCommands;
class ConnectionDialogs;
class ConnectionTree;
class DatabaseBridge;
class QAction;
class QLineEdit;
class QMenu;
class QQmlEngine;
class QStackedWidget;
class QTabWidget;
class QueryWidget;
class QToolBar;
class QToolButton;
class QTreeWidgetItem;
class DatabasePages;
class TableClipboard;
class ToolbarCommands;
class TreeItemCommands;
class UserWorkQuestion;
class WindowKeyCommands;
class WorkTabs;

// The application's only top-level window: the connection tree with its
// groups on the left, the work tabs (or the welcome page) on the right, one
// toolbar and a status bar. It creates the window's parts and wires them;
// what a part does lives in a class of its own.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window's own profile store, handed to the QML application object.
    ConnectionManager* connectionManager();
    // The window's connections: their records, their bridges and the store.
    ConnectionSessions* connectionSessions() const { return sessions; }
    // The commands of the tree's menus on database and table items.
    TreeItemCommands itemCommands() const;
    // Creates the QML object of `url` in the engine's root context (see
    // ConnectionDialogs::createQmlObject).
    static QObject* createQmlObject(QQmlEngine* engine, const QUrl& url, QObject* parent);
    // The commands of the tree's menus on groups and connections.
    ConnectionCommands* connectionCommands() const { return connectionCommandsPart; }
    // Keeps the engine for the QML dialogs and puts the QML welcome page in
    // place of the widget one. Called once, before the window is shown.
    void setQmlEngine(QQmlEngine* engine);

    // Fills the tree from the stored profiles and the "groups" setting,
    // adding to whatever the tree holds already.
    void loadConnections();
    // Adds one connection item (under its group, created when missing) and
    // records its profile.
    QTreeWidgetItem* addConnectionItem(const ConnectionInfo& info);
    void saveGroups();
    void loadGroups();

    // The profile recorded for a connection item; `found` (when given) says
    // whether the item has one.
    ConnectionInfo profileOf(QTreeWidgetItem* item, bool* found = nullptr) const;
    // A number naming a connection item for as long as it lives, never
    // reused (0 for any other item). Code that may outlive an item keeps
    // this, not the item's address.
    quint64 connectionId(QTreeWidgetItem* item) const;
    QTreeWidgetItem* connectionItemById(quint64 id) const;
    // True while the item has a bridge: connected or connecting.
    bool isConnected(QTreeWidgetItem* connectionItem) const;

    using ProfileStoreResult = ConnectionSessions::ProfileStoreResult;
    // Stores a profile from a connection dialog: a new connection when
    // `editedItem` is null, else the new profile of that item (moved when
    // its group changed). A display name another connection has is refused.
    // The caller reports success.
    ProfileStoreResult storeProfile(QTreeWidgetItem* editedItem, const ConnectionInfo& info);

    // Ends a connection item's connection: its bridge is cancelled and
    // deleted once nothing uses it any more. The item itself (icon,
    // children), the spinner and the tabs are left to the caller.
    void disconnectItem(QTreeWidgetItem* connectionItem);
    // The animated icon shown while an item connects.
    void startConnectSpinner(QTreeWidgetItem* item);
    void stopConnectSpinner(QTreeWidgetItem* item);

    // Replaces a connection item's children with its server's databases,
    // read through `bridge`, and then shows `doneMessage` (its "%1", if any,
    // is the number of databases; nothing when it is empty). A list that arrives after the item was
    // disconnected or reloaded changes nothing.
    void relistDatabases(QTreeWidgetItem* connectionItem, DatabaseBridge* bridge, const QString& doneMessage);

    // Replaces a database item's children with its tables, read through its
    // connection's bridge, then shows `doneMessage` (its "%1", if any, is
    // the number of tables). A list that arrives after the item went, or
    // after its connection ended, changes nothing.
    void relistTables(QTreeWidgetItem* databaseItem, const QString& doneMessage);
    // The work tabs.
    WorkTabs* tabs() const { return workTabs; }

    // The open bridge of the connection an item belongs to (the item itself
    // or its nearest connection ancestor); null when that is not connected.
    DatabaseBridge* bridgeForItem(QTreeWidgetItem* item) const;

    // The first database item named `database` under a connection item.
    QTreeWidgetItem* findDatabaseItem(QTreeWidgetItem* connectionItem, const QString& database) const;
    // Re-lists a database item's tables under it.
    void reloadDatabaseTables(QTreeWidgetItem* databaseItem);
    // Refreshes the open page of `database` on that connection; false when
    // none is open.
    bool refreshDatabasePage(QTreeWidgetItem* connectionItem, const QString& database);
    // Re-reads one table's statistics into its row of the open page of its
    // database on that connection (names matched ignoring case).
    void refreshTableMetadata(QTreeWidgetItem* connectionItem, const QString& dbName, const QString& tableName);
    // Reloads the current page of every data tab of that table on that
    // connection (of every table of the database, for an empty table name),
    // after its rows changed behind the tabs' backs.
    void reloadTableData(const TableRef& table);

    // Tables through the clipboard. copyTables starts a copy and returns
    // whether it started; pasteTables starts a paste and runs `onDone` once
    // every table was pasted.
    bool copyTables(const QString& database, const QStringList& tables, DatabaseBridge* bridge);
    void pasteTables(const QString& database, DatabaseBridge* bridge, const std::function<void()>& onDone = {});
    bool clipboardHasTables();

    // Ask, then drop tables of `database`; return at once. `onDone` runs
    // once one table was dropped, or (for several) once the drops the user
    // confirmed ended, whatever the outcome of each.
    void confirmDropTable(const QString& database, const QString& table, DatabaseBridge* bridge,
                          const std::function<void()>& onDone = {});
    void confirmDropTables(const QString& database, const QStringList& tables, DatabaseBridge* bridge,
                           const std::function<void()>& onDone = {});

private slots:
    void reloadTheme();

public slots:
    void handleNewConnection();
    void handleNewConnectionWithGroup(QString group);
    void handleNewQuery();
    void handleNewGroup();
    void handleImportProfiles();
    void handleExportProfiles();
    void handleBackupClicked();
    void handleFunctionClicked();
    void showAboutDialog();
    void handleItemDoubleClicked(QTreeWidgetItem* item, int column);
    void handleTreeContextMenu(QPoint pos);
    void handleTabContextMenu(QPoint pos);
    void updateCentralView();
    // Focuses the equal tab of the same connection, or adds `widget` as a
    // new tab (taking it either way). The tab's connection is the one above
    // `item`; a caller without a tree item names it as `connectionItem`.
    void focusOrAddTab(QWidget* widget, QString title, QString type, QString db,
                       QString table = QString(), QTreeWidgetItem* item = nullptr,
                       QTreeWidgetItem* connectionItem = nullptr);
    void handleConnectionMoved(QTreeWidgetItem* item, QTreeWidgetItem* newParent);
    // Edits the profile of a connection item in the connection dialog.
    void handleEditConnection(QTreeWidgetItem* item);
    // Creates a database on the open connection of a connection item.
    void handleNewDatabase(QTreeWidgetItem* connectionItem);

private slots:
    void handleWelcomePageStatus(QQuickWidget::Status status);

protected:
    // The window closes once nothing of the user's work would be lost
    // without a question (UserWorkQuestion).
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();
    void setupToolbar();
    void updateThemeAction(QAction* action);
    void applyTreePalette();

    void handleGroupItemChanged(QTreeWidgetItem* item, int column);
    void filterConnectionTree(const QString& text);
    void handleTabCloseRequested(int index);
    void handleTreeItemClicked(QTreeWidgetItem* item, int column);
    // The tab menu's file entries: a copy of the tab's text saved to a
    // file, and a file's text put in the tab.
    void saveQueryOfTab(QueryWidget* tab);
    void openQueryInTab(const QPointer<QWidget>& page);

    ConnectionTree* connectionTree = nullptr;
    QTabWidget* tabWidget = nullptr;
    QWidget* sidebar = nullptr;
    QToolBar* mainToolbar = nullptr;
    QToolButton* settingsButton = nullptr;
    QMenu* connectionMenu = nullptr;
    QMenu* settingsMenu = nullptr;
    QAction* themeAction = nullptr;
    QAction* aboutAction = nullptr;
    QStackedWidget* centralStack = nullptr;
    QWidget* welcomePage = nullptr;
    QLineEdit* searchEdit = nullptr;
    QQmlEngine* qmlEngine = nullptr;
    ConnectSpinner* spinner = nullptr;
    ConnectionSessions* sessions = nullptr;
    StatusLine* statusLine = nullptr;
    WorkTabs* workTabs = nullptr;
    TableClipboard* tableClipboard = nullptr;
    DatabasePages* databasePages = nullptr;
    WindowKeyCommands* keyCommands = nullptr;
    ConnectionCommands* connectionCommandsPart = nullptr;
    ConnectionDialogs* connectionDialogs = nullptr;
    ToolbarCommands* toolbarCommands = nullptr;
    UserWorkQuestion* userWork = nullptr;
};
