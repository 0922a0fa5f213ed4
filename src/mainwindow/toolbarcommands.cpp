/*
 * Carries out toolbar commands that start from the tree's current item. Each command looks up the
 * item's bridge through ConnectionSessions and says in a box when there is none. It then opens a
 * query tab through WorkTabs, or runs the modal backup dialog or function wizard. After a query
 * tab is added, connections keep its connection list, its owning connection and its title mark in
 * step.
 */
#include "mainwindow/toolbarcommands.h"

#include "core/databasebridge.h"
#include "grid/querywidget.h"
#include "mainwindow/connectionsessions.h"
#include "mainwindow/querytabs.h"
#include "mainwindow/tabtransferrequests.h"
#include "mainwindow/treeitemkind.h"
#include "mainwindow/worktabs.h"
#include "schema/functionwizard.h"
#include "transfer/backupdialog.h"

#include <QMap>
#include <QMessageBox>
#include <QStringList>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

ToolbarCommands::ToolbarCommands(ConnectionSessions* sessions, QTreeWidget* tree, QTabWidget* tabs,
                                 WorkTabs* workTabs, QWidget* window)
    : QObject(window)
    , sessions(sessions)
    , tree(tree)
    , tabs(tabs)
    , workTabs(workTabs)
    , window(window)
{
}

void ToolbarCommands::newQuery()
{
    QTreeWidgetItem* item = tree->currentItem();
    if (!item) {
        QMessageBox::warning(window, QStringLiteral("New Query"),
                             QStringLiteral("Please select a connection or database first."));
        return;
    }
    DatabaseBridge* bridge = sessions->bridgeForItem(item);
    if (!bridge) {
        QMessageBox::warning(window, QStringLiteral("New Query"),
                             QStringLiteral("Please test/connect to the database first."));
        return;
    }

    QString connectionName;
    // Walks up from the item to the nearest connection ancestor, so a database or table item also
    // yields its connection's name. The name stays empty when no ancestor is a connection.
    for (QTreeWidgetItem* up = item; up; up = up->parent()) {
        if (treeItemKind(up) == ConnectionItemKind) {
            connectionName = up->text(0);
            break;
        }
    }
    const QString database = WorkTabs::tableRefOf(item).database;

    const QMap<QString, DatabaseBridge*> connections = sessions->bridgesByName();

    // Offers every expanded database item in the whole tree, from any connection, plus the item's
    // own database even when it is folded. For example, expanded "shop" with a table of folded
    // "hr" selected gives ["shop", "hr"].
    QStringList openDatabases;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (treeItemKind(*it) == DatabaseItemKind && (*it)->isExpanded())
            openDatabases.append((*it)->text(0));
    }
    if (!database.isEmpty() && !openDatabases.contains(database))
        openDatabases.append(database);

    auto* tab = new QueryWidget(bridge, connectionName, connections, database, openDatabases, window);
    TabTransferRequests::handle(tab);
    connect(tab, &QueryWidget::modificationChanged, this, [this, tab](bool modified) { markQueryTab(tab, modified); });

    // Every current tab title is passed in, so QueryTabs::nextNumber picks the number from what is
    // already in use.
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles.append(tabs->tabText(i));
    workTabs->focusOrAdd(tab, QStringLiteral("Query ") + QString::number(QueryTabs::nextNumber(titles)),
                         WorkTabs::kindName(WorkTabKind::QueryEditor), database, QString(), item, nullptr);
    // The tab offers the connections that are open now, and belongs to the
    // one it works on: that connection's Disconnect asks about it and
    // closes it.
    connect(sessions, &ConnectionSessions::connectionsChanged, tab,
            [this, tab] { tab->setConnections(sessions->bridgesByName()); });
    connect(tab, &QueryWidget::connectionChosen, this, [this, tab](DatabaseBridge* chosen) {
        if (QTreeWidgetItem* connection = sessions->connectionItemOf(chosen))
            workTabs->moveToConnection(tab, connection);
    });
}

void ToolbarCommands::markQueryTab(QWidget* tab, bool modified)
{
    // A null tab, or one no longer in the tab widget (index -1), is left alone.
    const int index = tab ? tabs->indexOf(tab) : -1;
    if (index < 0)
        return;
    const QString title = tabs->tabText(index);
    const QString marked = QueryTabs::markedTitle(title, modified);
    // The title is written only when the mark actually changes it.
    if (marked != title)
        tabs->setTabText(index, marked);
}

void ToolbarCommands::backup()
{
    const QString title = QStringLiteral("Backup");
    QTreeWidgetItem* item = tree->currentItem();
    if (!item) {
        QMessageBox::warning(window, title, QStringLiteral("Please select a connection or database first."));
        return;
    }
    DatabaseBridge* bridge = sessions->bridgeForItem(item);
    if (!bridge) {
        QMessageBox::warning(window, title, QStringLiteral("Please test/connect to the database first."));
        return;
    }
    QString database;
    QString connectionName;
    // Only database and table items give a database. A connection item leaves it empty and ends at
    // the warning below. For a table, the database is its parent and the connection its
    // grandparent.
    if (treeItemKind(item) == DatabaseItemKind) {
        database = item->text(0);
        connectionName = item->parent() ? item->parent()->text(0) : QString();
    } else if (treeItemKind(item) == TableItemKind && item->parent()) {
        database = item->parent()->text(0);
        connectionName = item->parent()->parent() ? item->parent()->parent()->text(0) : QString();
    }
    if (database.isEmpty()) {
        QMessageBox::warning(window, title,
                             QStringLiteral("Please select a database or a table within a database to backup."));
        return;
    }
    BackupDialog dialog(database, connectionName, bridge, window);
    // A restore rewrites the database behind its open data tabs.
    const quint64 connectionId = WorkTabs::identity(WorkTabs::connectionItemOf(item));
    connect(&dialog, &BackupDialog::restoreFinished, this, [this, connectionId, database] {
        // Reloads with the connection, the database and an empty table name. Nothing is reloaded
        // when the connection has left the tree while the dialog ran.
        if (workTabs->itemInTree(connectionId))
            workTabs->reloadTableData({connectionId, database, QString()});
    });
    // exec is modal and the dialog lives on the stack, so the restoreFinished connection exists
    // only while the dialog runs.
    dialog.exec();
}

void ToolbarCommands::function()
{
    const QString title = QStringLiteral("Function");
    QTreeWidgetItem* item = tree->currentItem();
    // Unlike the other commands, this one falls back to the active bridge when the item has none
    // or nothing is selected. The warning text then depends on whether an item was selected.
    DatabaseBridge* bridge = sessions->bridgeForItem(item);
    if (!bridge)
        bridge = sessions->activeBridge();
    if (!bridge) {
        QMessageBox::warning(window, title,
                             item ? QStringLiteral("Please connect to the selected connection first.")
                                  : QStringLiteral("Please select a connection or database first."));
        return;
    }

    const QString database = WorkTabs::tableRefOf(item).database;
    // A connection item, or no item with an active bridge, yields no database and stops here.
    if (database.isEmpty()) {
        QMessageBox::warning(window, title, QStringLiteral("Please select a database or a table within a database."));
        return;
    }

    FunctionWizard wizard(database, bridge, window);
    wizard.exec();
}
