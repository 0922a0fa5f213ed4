#include "mainwindow/connectionsessions.h"

#include "core/appsettings.h"
#include "core/countedtext.h"
#include "core/databasebridge.h"
#include "core/sandboxprofile.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/connectsecretprompt.h"
#include "mainwindow/connectspinner.h"
#include "mainwindow/namelisting.h"
#include "mainwindow/profileimportmerge.h"
#include "mainwindow/treechilditems.h"
#include "mainwindow/treeitemkind.h"
#include "mainwindow/worktabs.h"

#include <QIcon>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QTreeWidgetItem>
#include <QWidget>

ConnectionSessions::ConnectionSessions(ConnectionTree* tree, WorkTabs* tabs, ConnectSpinner* spinner, QWidget* window)
    : QObject(window)
    , tree(tree)
    , tabs(tabs)
    , spinner(spinner)
    , window(window)
    , profileStore(nullptr)
{
}

void ConnectionSessions::loadConnections()
{
    {
        const QSignalBlocker blocker(tree);
        const QList<ConnectionInfo> profiles = SandboxProfile::withCurrentPort(profileStore.loadConnections());
        for (const ConnectionInfo& info : profiles)
            addConnectionItem(info);
        loadGroups();
    }
    saveGroups();
}

QTreeWidgetItem* ConnectionSessions::addConnectionItem(const ConnectionInfo& info)
{
    QTreeWidgetItem* group = nullptr;
    if (!info.group.isEmpty()) {
        group = tree->findGroupItem(info.group);
        if (!group)
            group = tree->addGroupItem(info.group);
    }
    auto* item = new QTreeWidgetItem(QStringList{info.displayName});
    if (group)
        group->addChild(item);
    else
        tree->addTopLevelItem(item);
    item->setIcon(0, QIcon(QStringLiteral(":/icons/connection.svg")));
    setTreeItemKind(item, ConnectionItemKind);
    item->setToolTip(0, QStringLiteral("Host: ") + info.host);
    itemProfiles.insert(item, ConnectionManager::withoutUnsavedSecrets(info));
    return item;
}

void ConnectionSessions::loadGroups()
{
    groupNames = AppSettings::windowScope().value(QLatin1String(AppSettings::groupsKey)).toStringList();
    for (const QString& name : std::as_const(groupNames)) {
        if (!tree->findGroupItem(name))
            tree->addGroupItem(name);
    }
}

void ConnectionSessions::saveGroups()
{
    groupNames = tree->groupNames();
    AppSettings::windowScope().setValue(QLatin1String(AppSettings::groupsKey), groupNames);
}

ConnectionInfo ConnectionSessions::profileOf(QTreeWidgetItem* item, bool* found) const
{
    const auto it = itemProfiles.constFind(item);
    if (found)
        *found = it != itemProfiles.constEnd();
    return it == itemProfiles.constEnd() ? ConnectionInfo() : it.value();
}

quint64 ConnectionSessions::connectionId(QTreeWidgetItem* item) const
{
    return itemProfiles.contains(item) ? WorkTabs::identity(item) : 0;
}

QTreeWidgetItem* ConnectionSessions::connectionItemById(quint64 id) const
{
    if (!id)
        return nullptr;
    for (auto it = itemProfiles.constBegin(); it != itemProfiles.constEnd(); ++it) {
        if (WorkTabs::identity(it.key()) == id)
            return it.key();
    }
    return nullptr;
}

DatabaseBridge* ConnectionSessions::bridgeForItem(QTreeWidgetItem* item) const
{
    for (QTreeWidgetItem* at = item; at; at = at->parent()) {
        if (treeItemKind(at) == ConnectionItemKind && itemProfiles.contains(at))
            return itemBridges.value(at);
    }
    return nullptr;
}

void ConnectionSessions::connectItem(QTreeWidgetItem* item)
{
    bool found = false;
    ConnectionInfo info = profileOf(item, &found);
    if (!found)
        return; // a placeholder row

    DatabaseBridge* bridge = itemBridges.value(item);
    if (bridge && item->childCount() > 0) {
        item->setExpanded(!item->isExpanded());
        return;
    }
    // One connect at a time per item: the entry lives until the connect's
    // result has been handled.
    if (pendingConnects.value(item))
        return;

    // Secrets the profile does not keep are asked for now and live only in
    // this connection's bridge. The box runs an event loop: the item is
    // looked up again.
    const quint64 id = connectionId(item);
    if (!ConnectSecretPrompt::complete(window, info)) {
        emit statusMessage(QStringLiteral("Connection cancelled."), 0);
        return;
    }
    item = connectionItemById(id);
    if (!item || pendingConnects.value(item))
        return;
    bridge = itemBridges.value(item);

    if (!bridge) {
        bridge = new DatabaseBridge(window);
        itemBridges.insert(item, bridge);
        // The bridge tells the statements of the user's session: the query
        // tabs' own.
        connect(bridge, &DatabaseBridge::queryExecuted, this,
                [this](const QString& sql) { showStatement(QStringLiteral("[SQL]: ") + sql); });
    }

    emit statusMessage(QStringLiteral("Connecting to ") + info.host + QStringLiteral("..."), 0);
    spinner->start(item);

    const QFuture<bool> future = bridge->connectAsync(info);
    auto* watcher = new QFutureWatcher<bool>(this);
    pendingConnects.insert(item, watcher);
    const QPointer<DatabaseBridge> guarded(bridge);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, item, guarded, watcher] { finishConnect(item, guarded, watcher); });
    watcher->setFuture(future);
}

void ConnectionSessions::finishConnect(QTreeWidgetItem* item, const QPointer<DatabaseBridge>& bridge,
                                       QFutureWatcher<bool>* watcher)
{
    // After a disconnect and a new connect the entry belongs to the new
    // attempt, which keeps it (and the spinner) until its own result.
    if (pendingConnects.value(item) == watcher)
        pendingConnects.remove(item);

    // The item was disconnected (and maybe connected again) meanwhile: the
    // result is nobody's any more. The item may even be gone, so it is only
    // used as a key here.
    if (!bridge || itemBridges.value(item) != bridge.data()) {
        if (!pendingConnects.value(item))
            spinner->stop(item);
        if (bridge)
            bridge->deleteLaterWhenIdle();
        watcher->deleteLater();
        return;
    }

    bool connected = false;
    QString error;
    try {
        connected = watcher->result();
        if (!connected)
            error = bridge->lastError();
    } catch (...) {
        connected = false;
        error = QStringLiteral("Unknown error occurred during connection");
    }

    spinner->stop(item);

    if (connected) {
        emit statusMessage(QStringLiteral("Connected. Loading databases..."), 0);
        activeConnectionItem = item;
        item->setIcon(0, QIcon(QStringLiteral(":/icons/connection_active.svg")));
        // A new connection lists its databases from scratch.
        qDeleteAll(item->takeChildren());
        relistDatabases(item, bridge, QStringLiteral("Databases loaded."));
        emit connectionsChanged();
    } else {
        if (bridge->isCancelled()) {
            emit statusMessage(QStringLiteral("Connection cancelled."), 0);
        } else {
            if (error.isEmpty())
                error = QStringLiteral("Failed to connect to database. Please check your connection settings.");
            QMessageBox::critical(window, QStringLiteral("Connection Error"), error, QMessageBox::Ok);
            emit statusMessage(QStringLiteral("Connection failed."), 0);
        }
        // The box ran an event loop: forget only what is still ours.
        if (bridge && itemBridges.value(item) == bridge.data()) {
            itemBridges.remove(item);
            bridge->deleteLaterWhenIdle();
        }
        if (itemProfiles.contains(item))
            item->setIcon(0, QIcon(QStringLiteral(":/icons/connection.svg")));
    }
    watcher->deleteLater();
}

void ConnectionSessions::disconnectItem(QTreeWidgetItem* connectionItem)
{
    DatabaseBridge* bridge = itemBridges.take(connectionItem);
    if (activeConnectionItem == connectionItem)
        activeConnectionItem = nullptr;
    pendingConnects.remove(connectionItem);
    if (!bridge)
        return;
    bridge->cancelConnection();
    // The connect task, the bridge's other tasks and long tasks of other
    // classes hold uses of the bridge: it goes when the last one has ended.
    bridge->deleteLaterWhenIdle();
    emit connectionsChanged();
}

void ConnectionSessions::forgetConnection(QTreeWidgetItem* connectionItem)
{
    tabs->closeTabsOf({WorkTabs::identity(connectionItem)});
    disconnectItem(connectionItem);
    spinner->stop(connectionItem);
    itemProfiles.remove(connectionItem);
}

DatabaseBridge* ConnectionSessions::activeBridge() const
{
    return activeConnectionItem ? itemBridges.value(activeConnectionItem) : nullptr;
}

QTreeWidgetItem* ConnectionSessions::connectionItemOf(const DatabaseBridge* bridge) const
{
    for (auto it = itemBridges.cbegin(); bridge && it != itemBridges.cend(); ++it) {
        if (it.value() == bridge)
            return it.key();
    }
    return nullptr;
}

QMap<QString, DatabaseBridge*> ConnectionSessions::bridgesByName() const
{
    QMap<QString, DatabaseBridge*> connections;
    for (auto it = itemBridges.cbegin(); it != itemBridges.cend(); ++it)
        connections.insert(it.key()->text(0), it.value());
    return connections;
}

void ConnectionSessions::forgetAll()
{
    activeConnectionItem = nullptr;
    // A bridge may still be in use (a connect in flight, a dump, a table
    // copy): each connection ends as a disconnect ends it, and its bridge
    // goes once nothing uses it.
    const QList<QTreeWidgetItem*> connected = itemBridges.keys();
    for (QTreeWidgetItem* item : connected)
        disconnectItem(item);
    itemBridges.clear();
    pendingConnects.clear();
    itemProfiles.clear();
    spinner->stopAll();
}

bool ConnectionSessions::addImportedProfiles(const QList<ConnectionInfo>& imported, int* added, int* alreadyThere)
{
    const ProfileImportMerge merge(profilesInTreeOrder(), imported);
    const QStringList groupsBefore = tree->groupNames();
    QList<QTreeWidgetItem*> items;
    for (const ConnectionInfo& info : merge.added())
        items.append(addConnectionItem(info));
    QString error;
    if (!items.isEmpty() && !saveProfiles(&error)) {
        for (QTreeWidgetItem* item : std::as_const(items)) {
            itemProfiles.remove(item);
            delete item;
        }
        dropGroupsNotIn(groupsBefore);
        reportProfileWriteFailure(error);
        return false;
    }
    *added = items.size();
    *alreadyThere = merge.alreadyThere();
    return true;
}

bool ConnectionSessions::renameGroupOfConnections(QTreeWidgetItem* group, const QString& name, QString* error)
{
    QHash<QTreeWidgetItem*, QString> oldGroups;
    for (int c = 0; c < group->childCount(); ++c) {
        const auto it = itemProfiles.find(group->child(c));
        if (it != itemProfiles.end()) {
            oldGroups.insert(it.key(), it->group);
            it->group = name;
        }
    }
    if (saveProfiles(error))
        return true;
    // The file keeps the old name, and so do the profiles.
    for (auto old = oldGroups.cbegin(); old != oldGroups.cend(); ++old)
        itemProfiles[old.key()].group = old.value();
    return false;
}

void ConnectionSessions::relistDatabases(QTreeWidgetItem* connectionItem, DatabaseBridge* bridge, const QString& doneMessage)
{
    // Only the item's own open connection lists its databases.
    if (!connectionItem || !bridge || itemBridges.value(connectionItem) != bridge)
        return;

    // Databases listed before stay while the list is read, and keep their
    // tables, their unfolding and their tabs when they are listed again.
    if (connectionItem->childCount() == 0)
        new QTreeWidgetItem(connectionItem, QStringList{QStringLiteral("Loading databases...")});
    connectionItem->setExpanded(true);

    auto* watcher = new QFutureWatcher<QueryResult>(this);
    const QPointer<DatabaseBridge> lister(bridge);
    connect(watcher, &QFutureWatcher<QueryResult>::finished, this,
            [this, watcher, connectionItem, lister, doneMessage] {
                watcher->deleteLater();
                // The item may have gone with a reload or a disconnect while
                // the list was read: only an item still recorded with the
                // same open bridge is filled.
                if (!lister || !itemProfiles.contains(connectionItem)
                    || itemBridges.value(connectionItem) != lister.data())
                    return;
                const QueryResult listing = watcher->result();
                if (!listing.error.isEmpty()) {
                    // A listing that failed says so; the databases shown
                    // stay, only the placeholder goes.
                    TreeChildItems::dropPlaceholders(connectionItem);
                    emit statusMessage(QStringLiteral("Could not list the databases: ") + listing.error, 0);
                    return;
                }
                const QStringList names = NameListing::names(listing);
                TreeChildItems::update(connectionItem, names, DatabaseItemKind);
                connectionItem->setExpanded(true);
                if (!doneMessage.isEmpty())
                    emit statusMessage(withCount(doneMessage, names.size()), 0);
            });
    watcher->setFuture(NameListing::databases(bridge));
}

ConnectionSessions::ProfileStoreResult ConnectionSessions::storeProfile(QTreeWidgetItem* editedItem, const ConnectionInfo& info)
{
    if (editedItem && !itemProfiles.contains(editedItem))
        return ProfileStoreResult::ItemGone;
    if (connectionNameTaken(info.displayName, editedItem)) {
        QMessageBox::warning(
            window, QStringLiteral("Duplicate Name"),
            QStringLiteral("A connection named '%1' already exists. Please choose another name.").arg(info.displayName),
            QMessageBox::Ok);
        return ProfileStoreResult::NameTaken;
    }

    // The tree shows what the file holds: a new profile joins it once it
    // is stored, and an edit that could not be stored is undone.
    if (!editedItem) {
        if (!profileStore.saveConnection(ConnectionManager::withoutUnsavedSecrets(info))) {
            reportProfileWriteFailure(profileStore.lastError());
            return ProfileStoreResult::WriteFailed;
        }
        addConnectionItem(info);
        return ProfileStoreResult::Stored;
    }

    const ConnectionInfo old = itemProfiles.value(editedItem);
    const QStringList groupsBefore = tree->groupNames();
    QTreeWidgetItem* const oldParent = editedItem->parent();
    const int oldIndex = oldParent ? oldParent->indexOfChild(editedItem) : tree->indexOfTopLevelItem(editedItem);
    auto show = [this, editedItem](const ConnectionInfo& profile) {
        itemProfiles.insert(editedItem, ConnectionManager::withoutUnsavedSecrets(profile));
        editedItem->setText(0, profile.displayName);
        editedItem->setToolTip(0, QStringLiteral("Host: ") + profile.host);
    };
    show(info);
    if (info.group != old.group)
        placeConnectionInGroup(editedItem, info.group);
    QString error;
    if (!saveProfiles(&error)) {
        show(old);
        if (info.group != old.group) {
            putConnectionItem(editedItem, oldParent, oldIndex);
            dropGroupsNotIn(groupsBefore);
            saveGroups();
        }
        reportProfileWriteFailure(error);
        return ProfileStoreResult::WriteFailed;
    }
    if (itemBridges.contains(editedItem) && info.displayName != old.displayName)
        emit connectionsChanged();
    return ProfileStoreResult::Stored;
}

QList<ConnectionInfo> ConnectionSessions::profilesInTreeOrder(const QSet<const QTreeWidgetItem*>& leaving) const
{
    QList<ConnectionInfo> profiles;
    QSet<const QTreeWidgetItem*> written = leaving;
    auto take = [&](const QTreeWidgetItem* item) {
        const auto it = itemProfiles.constFind(const_cast<QTreeWidgetItem*>(item));
        if (it != itemProfiles.constEnd() && !written.contains(item)) {
            profiles.append(it.value());
            written.insert(item);
        }
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* top = tree->topLevelItem(i);
        if (treeItemKind(top) == GroupItemKind) {
            for (int c = 0; c < top->childCount(); ++c)
                take(top->child(c));
        } else {
            take(top);
        }
    }
    // A recorded profile that is not where the tree keeps connections is
    // still written, so a save never loses one.
    for (auto it = itemProfiles.constBegin(); it != itemProfiles.constEnd(); ++it)
        take(it.key());
    return profiles;
}

bool ConnectionSessions::saveProfiles(QString* error, const QSet<const QTreeWidgetItem*>& leaving)
{
    if (profileStore.saveConnections(profilesInTreeOrder(leaving)))
        return true;
    *error = profileStore.lastError();
    return false;
}

bool ConnectionSessions::connectionNameTaken(const QString& name, const QTreeWidgetItem* except) const
{
    for (auto it = itemProfiles.constBegin(); it != itemProfiles.constEnd(); ++it) {
        if (it.key() != except && it.value().displayName == name)
            return true;
    }
    // An edited profile keeping its own name takes nobody else's.
    if (except && itemProfiles.value(const_cast<QTreeWidgetItem*>(except)).displayName == name)
        return false;
    // A stored profile without an item (the file changed behind the tree)
    // must not be replaced either.
    const QList<ConnectionInfo> stored = profileStore.loadConnections();
    for (const ConnectionInfo& info : stored) {
        if (info.displayName == name)
            return true;
    }
    return false;
}

void ConnectionSessions::placeConnectionInGroup(QTreeWidgetItem* item, const QString& group)
{
    QTreeWidgetItem* groupItem = nullptr;
    if (!group.isEmpty()) {
        groupItem = tree->findGroupItem(group);
        if (!groupItem) {
            groupItem = tree->addGroupItem(group);
            saveGroups();
        }
    }
    putConnectionItem(item, groupItem);
}

void ConnectionSessions::putConnectionItem(QTreeWidgetItem* item, QTreeWidgetItem* parent, int index)
{
    if (QTreeWidgetItem* oldParent = item->parent())
        oldParent->removeChild(item);
    else
        tree->takeTopLevelItem(tree->indexOfTopLevelItem(item));

    if (!parent) {
        tree->insertTopLevelItem(index < 0 ? tree->topLevelItemCount() : index, item);
        return;
    }
    parent->insertChild(index < 0 ? parent->childCount() : index, item);
    parent->setExpanded(true);
}

void ConnectionSessions::dropGroupsNotIn(const QStringList& kept)
{
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        if (treeItemKind(top) == GroupItemKind && top->childCount() == 0 && !kept.contains(top->text(0)))
            delete top;
    }
}

void ConnectionSessions::reportProfileWriteFailure(const QString& cause)
{
    QMessageBox::critical(window, QStringLiteral("Error"),
                          QStringLiteral("Failed to save the connection profiles to %1: %2.")
                              .arg(ConnectionManager::connectionsFilePath(), cause),
                          QMessageBox::Ok);
}

void ConnectionSessions::moveConnection(QTreeWidgetItem* item, QTreeWidgetItem* newParent)
{
    if (!item)
        return;
    const auto profile = itemProfiles.find(item);
    if (profile == itemProfiles.end())
        return;

    // Groups are the only items that take connections.
    if (newParent && treeItemKind(newParent) != GroupItemKind)
        return;
    const QString group = newParent ? newParent->text(0) : QString();
    if (profile->group == group)
        return;
    const QString oldGroup = profile->group;
    profile->group = group;

    QTreeWidgetItem* const oldParent = item->parent();
    const int oldIndex = oldParent ? oldParent->indexOfChild(item) : tree->indexOfTopLevelItem(item);
    putConnectionItem(item, newParent);

    // Written after the move, so that the file keeps the tree's order; a
    // move the file did not take is undone.
    QString error;
    if (!saveProfiles(&error)) {
        profile->group = oldGroup;
        putConnectionItem(item, oldParent, oldIndex);
        reportProfileWriteFailure(error);
        return;
    }

    const QString where = group.isEmpty() ? QStringLiteral("root")
                                          : QStringLiteral("group '") + group + QLatin1Char('\'');
    emit statusMessage(QStringLiteral("Connection '%1' moved to %2").arg(profile->displayName, where), 0);
}
