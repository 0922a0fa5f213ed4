/*
 * Carries out the connection tree's group and connection commands, between the tree widget, the
 * ConnectionSessions store, the tab widget and the unsaved-work question. Deleting or
 * disconnecting follows one order: a Yes/No box where one is asked, then
 * UserWorkQuestion::beforeConnectionsEnd over the affected tabs, then a continuation. The
 * continuation looks items up again by id or checks them against the tree, because boxes run event
 * loops in which items can vanish. When a group or connection is deleted, the stored profiles are
 * written before the tree item goes, so a failed write leaves both as they were. tabsChanged
 * follows each change that removes tabs or items.
 */
#include "mainwindow/connectioncommands.h"

#include "core/databasebridge.h"
#include "mainwindow/connectionsessions.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/connectspinner.h"
#include "mainwindow/treeitemkind.h"
#include "mainwindow/userworkquestion.h"
#include "mainwindow/worktabs.h"

#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidgetItem>

// Parented to the window, so it is deleted with it.
ConnectionCommands::ConnectionCommands(ConnectionSessions* sessions, ConnectionTree* tree, QTabWidget* tabs,
                                       WorkTabs* workTabs, UserWorkQuestion* userWork, ConnectSpinner* spinner,
                                       QWidget* window)
    : QObject(window)
    , sessions(sessions)
    , tree(tree)
    , tabs(tabs)
    , workTabs(workTabs)
    , userWork(userWork)
    , spinner(spinner)
    , window(window)
{
}

bool ConnectionCommands::askYesNo(const QString& title, const QString& question)
{
    // Any answer but Yes counts as No.
    return QMessageBox::question(window, title, question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QList<QWidget*> ConnectionCommands::tabsOf(const QSet<quint64>& connections) const
{
    QList<QWidget*> pages;
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget* page = tabs->widget(i);
        // An empty set keeps every page. Otherwise a page is kept when its connectionProperty,
        // read as an unsigned 64-bit id, is in the set; a page without the property reads as 0.
        if (connections.isEmpty() || connections.contains(page->property(WorkTabs::connectionProperty).toULongLong()))
            pages.append(page);
    }
    return pages;
}

void ConnectionCommands::reloadConnections(std::function<void()> reloaded)
{
    // The confirmation is asked only when some bridge is open; with none, the reload goes straight
    // to the unsaved-work question.
    if (sessions->hasBridges()
        && !askYesNo(QStringLiteral("Refresh"),
                     QStringLiteral("Refreshing will disconnect all active connections. Continue?")))
        return;
    // An empty connection list together with every tab puts the whole program's work to the
    // question; the lambda runs only when the user lets it go on.
    userWork->beforeConnectionsEnd({}, tabsOf({}), QStringLiteral("These tabs have unsaved changes:"),
                                   QStringLiteral("before the connections are reloaded"),
                                   QStringLiteral("Refreshing the connections"), [this, reloaded = std::move(reloaded)] {
                                       // Every tab goes, without questions; QTabWidget::clear
                                       // would only take the pages out.
                                       while (tabs->count() > 0) {
                                           // Index 0 is removed each time until the count reaches
                                           // 0. deleteLater keeps each page alive until control is
                                           // back in the event loop.
                                           QWidget* page = tabs->widget(0);
                                           tabs->removeTab(0);
                                           page->deleteLater();
                                       }
                                       // Sessions are forgotten and the items cleared before the
                                       // profiles are loaded into the empty tree.
                                       sessions->forgetAll();
                                       tree->clear();
                                       sessions->loadConnections();
                                       emit tabsChanged();
                                       if (reloaded)
                                           reloaded();
                                   });
}

void ConnectionCommands::newGroup()
{
    const QString base = QStringLiteral("New Group");
    QString candidate = base;
    int n = 1;
    // Names are tried as "New Group", "New Group 2", "New Group 3" and so on until findGroupItem
    // finds none. The counter is raised before the first suffix is built, so "New Group 1" is
    // never produced.
    while (tree->findGroupItem(candidate)) {
        ++n;
        candidate = base + QLatin1Char(' ') + QString::number(n);
    }
    QTreeWidgetItem* item = tree->addGroupItem(candidate);
    tree->setCurrentItem(item);
    tree->editItem(item, 0);
    // The groups are saved at once with the placeholder name; a name typed into the editor is
    // handled later by commitGroupName.
    sessions->saveGroups();
    sessions->showStatus(QStringLiteral("Group '") + candidate
                             + QStringLiteral("' created. Press Enter to confirm or Esc to cancel."));
}

void ConnectionCommands::renameGroup(QTreeWidgetItem* group)
{
    // The editable flag is set before editItem, since an item without it cannot be edited.
    group->setFlags(group->flags() | Qt::ItemIsEditable);
    tree->editItem(group, 0);
    sessions->showStatus(QStringLiteral("Editing group name. Press Enter to confirm or Esc to cancel."));
}

void ConnectionCommands::commitGroupName(QTreeWidgetItem* item, int column)
{
    // The slot sees every itemChanged of the tree; only column 0 of a group item is handled.
    if (!item || column != 0 || treeItemKind(item) != GroupItemKind)
        return;

    // The last accepted name is kept under committedGroupNameRole. restorePrevious writes it back
    // with the tree's signals blocked, so the reset does not re-enter this slot. A group with no
    // stored name keeps the text as typed.
    const QString previous = item->data(0, ConnectionTree::committedGroupNameRole).toString();
    auto restorePrevious = [&] {
        if (previous.isEmpty())
            return;
        const QSignalBlocker blocker(tree);
        item->setText(0, previous);
    };

    // Surrounding whitespace is dropped before the checks, so "  Prod " is compared and stored as
    // "Prod".
    const QString name = item->text(0).trimmed();
    if (name.isEmpty()) {
        QMessageBox::warning(window, QStringLiteral("Invalid Name"), QStringLiteral("Group name cannot be empty."),
                             QMessageBox::Ok);
        restorePrevious();
        return;
    }
    // Only top-level group items are compared, by exact text, and the item itself is skipped.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* other = tree->topLevelItem(i);
        if (other != item && treeItemKind(other) == GroupItemKind && other->text(0) == name) {
            QMessageBox::warning(window, QStringLiteral("Duplicate Name"),
                                 QStringLiteral("A group with this name already exists."), QMessageBox::Ok);
            restorePrevious();
            return;
        }
    }

    {
        // The item shows the name its profiles and the setting are given.
        const QSignalBlocker blocker(tree);
        // Signals stay blocked so writing the trimmed text and the committed role does not raise
        // itemChanged again.
        if (item->text(0) != name)
            item->setText(0, name);
        item->setData(0, ConnectionTree::committedGroupNameRole, name);
    }

    QString error;
    if (!sessions->renameGroupOfConnections(item, name, &error)) {
        // The file keeps the old name, and so does the tree.
        restorePrevious();
        {
            const QSignalBlocker blocker(tree);
            // The role was already set to the new name above, so it is reset along with the text.
            item->setData(0, ConnectionTree::committedGroupNameRole, previous);
        }
        sessions->reportProfileWriteFailure(error);
        return;
    }
    sessions->saveGroups();
    sessions->showStatus(QStringLiteral("Group renamed to '") + name + QLatin1Char('\''));
}

void ConnectionCommands::deleteGroup(QTreeWidgetItem* group)
{
    const QString name = group->text(0);
    // The box runs an event loop, so holds() confirms the group is still in the tree before it is
    // used.
    if (!askYesNo(QStringLiteral("Delete Group"),
                  QStringLiteral("Are you sure you want to delete group '%1' and all its connections?").arg(name))
        || !tree->holds(group))
        return;
    QSet<quint64> connections;
    for (int i = 0; i < group->childCount(); ++i) {
        // Children with id 0 are skipped; a group with no identified connections is removed
        // without the unsaved-work question.
        if (const quint64 id = sessions->connectionId(group->child(i)))
            connections.insert(id);
    }
    if (connections.isEmpty())
        return removeGroup(group);
    userWork->beforeConnectionsEnd(connections.values(), tabsOf(connections),
                                   QStringLiteral("Group '%1' has unsaved changes in these tabs:").arg(name),
                                   QStringLiteral("before deleting the group"), QStringLiteral("Deleting the group"),
                                   [this, group] {
                                       // The continuation may run later, so the group pointer is
                                       // checked against the tree again.
                                       if (tree->holds(group))
                                           removeGroup(group);
                                   });
}

void ConnectionCommands::removeGroup(QTreeWidgetItem* group)
{
    // The file goes first: a delete it does not take leaves the tree whole.
    QSet<const QTreeWidgetItem*> leaving;
    // The children are handed to saveProfiles as the items that are leaving.
    for (int i = 0; i < group->childCount(); ++i)
        leaving.insert(group->child(i));
    QString error;
    if (!sessions->saveProfiles(&error, leaving)) {
        sessions->reportProfileWriteFailure(error);
        return;
    }
    // Only children with a stored profile are forgotten; deleting the group item then deletes
    // every child with it.
    for (int i = 0; i < group->childCount(); ++i) {
        QTreeWidgetItem* child = group->child(i);
        if (sessions->hasProfile(child))
            sessions->forgetConnection(child);
    }
    delete group;
    emit tabsChanged();
    sessions->saveGroups();
    sessions->showStatus(QStringLiteral("Group deleted."));
}

void ConnectionCommands::disconnectConnection(QTreeWidgetItem* connectionItem)
{
    const quint64 id = sessions->connectionId(connectionItem);
    const QPointer<DatabaseBridge> bridge = sessions->bridgeOf(connectionItem);
    // Nothing happens unless the item has a non-zero id and a live bridge.
    if (!id || !bridge)
        return;
    // The tabs' unsaved work is asked about first: Cancel, or a save that
    // failed, keeps the connection and every tab.
    userWork->beforeConnectionsEnd(
        {id}, tabsOf({id}),
        QStringLiteral("Connection '%1' has unsaved changes in these tabs:").arg(connectionItem->text(0)),
        QStringLiteral("before disconnecting"), QStringLiteral("Disconnecting"),
        [this, id, bridge] { disconnectNow(id, bridge); });
}

void ConnectionCommands::disconnectNow(quint64 id, const QPointer<DatabaseBridge>& bridge)
{
    // The question may have waited: the item is looked up again.
    QTreeWidgetItem* connectionItem = sessions->connectionItemById(id);
    // The bridge must still be the captured one. An item that has since been given another bridge
    // is left connected.
    if (!connectionItem || !bridge || sessions->bridgeOf(connectionItem) != bridge.data())
        return;
    spinner->start(connectionItem);
    // The 200 ms delay lets the spinner show; the item is looked up again inside because it may go
    // in that time.
    QTimer::singleShot(200, this, [this, id, bridge] {
        // Only the item the command was for, still in the tree and still
        // connected through the same bridge, is disconnected.
        QTreeWidgetItem* item = sessions->connectionItemById(id);
        if (!item)
            return;
        // The spinner stops and the icon resets whenever the item still exists, even if its bridge
        // changed.
        spinner->stop(item);
        item->setIcon(0, QIcon(QStringLiteral(":/icons/connection.svg")));
        if (!bridge || sessions->bridgeOf(item) != bridge.data())
            return;
        sessions->disconnectItem(item);
        // Clearing ForegroundRole drops any colour set on the item.
        item->setData(0, Qt::ForegroundRole, QVariant());
        workTabs->closeTabsOf({WorkTabs::identity(item)});
        // takeChildren detaches the item's child items, and qDeleteAll frees them.
        qDeleteAll(item->takeChildren());
        item->setExpanded(false);
        sessions->showStatus(QStringLiteral("Disconnected."));
        emit tabsChanged();
    });
}

void ConnectionCommands::refreshConnection(QTreeWidgetItem* connectionItem)
{
    // Only a connected item is relisted; without a bridge nothing happens.
    if (DatabaseBridge* bridge = sessions->bridgeOf(connectionItem))
        sessions->relistDatabases(connectionItem, bridge, QStringLiteral("Refreshed %1 databases"));
}

void ConnectionCommands::deleteConnection(QTreeWidgetItem* connectionItem)
{
    // The id is read before the box so the item can be found again after it.
    const quint64 id = sessions->connectionId(connectionItem);
    if (!askYesNo(QStringLiteral("Delete Connection"),
                  QStringLiteral("Are you sure you want to delete connection '%1'?").arg(connectionItem->text(0))))
        return;
    // The box ran an event loop: the item is looked up again.
    connectionItem = sessions->connectionItemById(id);
    if (!connectionItem)
        return;
    userWork->beforeConnectionsEnd(
        {id}, tabsOf({id}),
        QStringLiteral("Connection '%1' has unsaved changes in these tabs:").arg(connectionItem->text(0)),
        QStringLiteral("before deleting the connection"), QStringLiteral("Deleting the connection"),
        [this, id] { removeConnection(id); });
}

void ConnectionCommands::removeConnection(quint64 id)
{
    QTreeWidgetItem* connectionItem = sessions->connectionItemById(id);
    if (!connectionItem)
        return;
    QString error;
    // The profile file is rewritten without this item first; if that fails, the item and its
    // session stay as they are.
    if (!sessions->saveProfiles(&error, {connectionItem})) {
        sessions->reportProfileWriteFailure(error);
        return;
    }
    sessions->forgetConnection(connectionItem);
    // The session is forgotten before the item it is keyed on is deleted.
    delete connectionItem;
    emit tabsChanged();
    sessions->showStatus(QStringLiteral("Connection deleted."));
}
