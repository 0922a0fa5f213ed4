#pragma once

#include "core/connectioninfo.h"
#include "core/connectionmanager.h"

#include <QFutureWatcher>
#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QStringList>

class ConnectionTree;
class DatabaseBridge;
class QAction;
class QLineEdit;
class QMenu;
class QQmlEngine;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidgetItem;

// The application's only top-level window: the connection tree with its
// groups on the left, the work tabs (or the welcome page) on the right, one
// toolbar and a status bar.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window's own profile store, handed to the QML application object.
    ConnectionManager* connectionManager();
    void setQmlEngine(QQmlEngine* engine);

    // Fills the tree from the stored profiles and the "groups" setting,
    // adding to whatever the tree holds already.
    void loadConnections();
    // Adds one connection item (under its group, created when missing) and
    // records its profile.
    QTreeWidgetItem* addConnectionItem(const ConnectionInfo& info);
    void saveGroups();
    void loadGroups();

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
    void focusOrAddTab(QWidget* widget, QString title, QString type, QString db,
                       QString table = QString(), QTreeWidgetItem* item = nullptr);
    void refreshTableMetadata(QString dbName, QString tableName);
    void handleConnectionMoved(QTreeWidgetItem* item, QTreeWidgetItem* newParent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();
    void setupToolbar();
    void updateThemeAction(QAction* action);
    void restyleDatabasePages();
    void applyTreePalette();

    void handleGroupItemChanged(QTreeWidgetItem* item, int column);
    void filterConnectionTree(const QString& text);
    void handleTabCloseRequested(int index);
    void handleTreeItemClicked(QTreeWidgetItem* item, int column);
    void spinnerTick();

    QTreeWidgetItem* findGroupItem(const QString& name) const;
    QTreeWidgetItem* appendGroupItem(const QString& name);
    // Every recorded profile, in the order the tree shows them.
    QList<ConnectionInfo> profilesInTreeOrder() const;
    void saveProfiles();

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
    QMap<QTreeWidgetItem*, ConnectionInfo> itemProfiles;
    QMap<QTreeWidgetItem*, DatabaseBridge*> itemBridges;
    QHash<QTreeWidgetItem*, QPointer<QFutureWatcher<bool>>> pendingConnects;
    QTreeWidgetItem* activeConnectionItem = nullptr;
    QStringList groupNames;
    ConnectionManager profileManager;
    QTimer* spinnerTimer = nullptr;
    QMap<QTreeWidgetItem*, int> spinnerAngles;
};
