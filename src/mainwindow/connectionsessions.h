#pragma once

#include "core/connectioninfo.h"
#include "core/connectionmanager.h"

#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

class ConnectSpinner;
class ConnectionTree;
class DatabaseBridge;
class QTreeWidgetItem;
class QWidget;
class WorkTabs;

// The window's connections: the profile recorded for each connection item
// of the tree, the open bridge of each connected one and the connects in
// flight, with the verbs that change them, and the one profile store the
// window reads and writes through. Boxes it shows are parented to `window`,
// which also owns the bridges; what it has to say in the status bar it
// sends as statusMessage.
class ConnectionSessions : public QObject
{
    Q_OBJECT

public:
    ConnectionSessions(ConnectionTree* tree, WorkTabs* tabs, ConnectSpinner* spinner, QWidget* window);

    ConnectionManager* store() { return &profileStore; }
    // The window the boxes about connections are parented to.
    QWidget* boxParent() const { return window; }
    // Shows `message` in the window's status bar.
    void showStatus(const QString& message, int timeout = 0) { emit statusMessage(message, timeout); }
    // Shows a statement that went out, labelled: "[SQL]" one of the user's,
    // "[System SQL]" one of the program's own.
    void showStatement(const QString& text) { emit statementShown(text); }

    // Fills the tree from the stored profiles and the "groups" setting,
    // adding to whatever the tree holds already.
    void loadConnections();
    // Adds one connection item (under its group, created when missing) and
    // records its profile.
    QTreeWidgetItem* addConnectionItem(const ConnectionInfo& info);
    void loadGroups();
    void saveGroups();

    // The profile recorded for a connection item; `found` (when given) says
    // whether the item has one.
    ConnectionInfo profileOf(QTreeWidgetItem* item, bool* found = nullptr) const;
    bool hasProfile(QTreeWidgetItem* item) const { return itemProfiles.contains(item); }
    bool hasProfiles() const { return !itemProfiles.isEmpty(); }
    // A number naming a connection item for as long as it lives, never
    // reused (0 for any other item).
    quint64 connectionId(QTreeWidgetItem* item) const;
    QTreeWidgetItem* connectionItemById(quint64 id) const;

    // True while the item has a bridge: connected or connecting.
    bool isConnected(QTreeWidgetItem* connectionItem) const { return itemBridges.contains(connectionItem); }
    bool hasBridges() const { return !itemBridges.isEmpty(); }
    // The bridge of that connection item itself; null when it has none.
    DatabaseBridge* bridgeOf(QTreeWidgetItem* connectionItem) const { return itemBridges.value(connectionItem); }
    // The open bridge of the connection an item belongs to (the item itself
    // or its nearest connection ancestor); null when that is not connected.
    DatabaseBridge* bridgeForItem(QTreeWidgetItem* item) const;
    // The bridge of the connection connected last; null when that ended.
    DatabaseBridge* activeBridge() const;
    // Every connection with a bridge, by its item's name.
    QMap<QString, DatabaseBridge*> bridgesByName() const;
    // The connection item whose bridge `bridge` is; null for none.
    QTreeWidgetItem* connectionItemOf(const DatabaseBridge* bridge) const;

    // Connects a connection item (its secrets asked for first when the
    // profile does not keep them); a connected item with children folds or
    // unfolds instead. One connect at a time per item.
    void connectItem(QTreeWidgetItem* item);
    // Ends a connection item's connection: its bridge is cancelled and
    // deleted once nothing uses it any more. The item itself (icon,
    // children), the spinner and the tabs are left to the caller.
    void disconnectItem(QTreeWidgetItem* connectionItem);
    // Takes a connection item out of the records: its tabs close, its
    // connection ends, its spinner stops. The item itself stays.
    void forgetConnection(QTreeWidgetItem* connectionItem);
    // Ends every connection and forgets every record (the tree is the
    // caller's to clear).
    void forgetAll();

    // Replaces a connection item's children with its server's databases,
    // read through `bridge`, and then shows `doneMessage` (its "%1", if any,
    // is the number of databases; nothing when it is empty). A list that
    // arrives after the item was disconnected or reloaded changes nothing.
    void relistDatabases(QTreeWidgetItem* connectionItem, DatabaseBridge* bridge, const QString& doneMessage);

    enum class ProfileStoreResult {
        Stored,      // in the tree and in the connection file
        NameTaken,   // another connection has the name; the user was told
        WriteFailed, // the file could not be written; the user was told, the tree is unchanged
        ItemGone,    // the edited item is no longer in the tree; nothing changed
    };
    // Stores a profile from a connection dialog: a new connection when
    // `editedItem` is null, else the new profile of that item (moved when
    // its group changed). A display name another connection has is refused.
    // The caller reports success.
    ProfileStoreResult storeProfile(QTreeWidgetItem* editedItem, const ConnectionInfo& info);
    // Adds the imported profiles the tree lacks and stores them; false, with
    // the tree unchanged and the user told, when the file was not written.
    // `added` and `alreadyThere` count the profiles.
    bool addImportedProfiles(const QList<ConnectionInfo>& imported, int* added, int* alreadyThere);
    // A renamed group item gives its connections its name; false, with the
    // cause in `error` and the profiles unchanged, when the file kept the
    // old one.
    bool renameGroupOfConnections(QTreeWidgetItem* group, const QString& name, QString* error);
    // A connection item dropped under `newParent` (a group, or the top level
    // when null) takes that group; the move is undone when the file does not
    // take it.
    void moveConnection(QTreeWidgetItem* item, QTreeWidgetItem* newParent);

    // Every recorded profile, in the order the tree shows them, but those of
    // the `leaving` items.
    QList<ConnectionInfo> profilesInTreeOrder(const QSet<const QTreeWidgetItem*>& leaving = {}) const;
    // Writes the tree's profiles (but the leaving ones); false, with the
    // cause in `error`, when the connection file could not be written.
    bool saveProfiles(QString* error, const QSet<const QTreeWidgetItem*>& leaving = {});
    // True when another connection (recorded or stored) already has `name`.
    bool connectionNameTaken(const QString& name, const QTreeWidgetItem* except) const;
    void reportProfileWriteFailure(const QString& cause);

signals:
    void statusMessage(const QString& message, int timeout);
    void statementShown(const QString& text);
    // A connection connected or ended, or a connected one was renamed:
    // bridgesByName() changed.
    void connectionsChanged();

private:
    void finishConnect(QTreeWidgetItem* item, const QPointer<DatabaseBridge>& bridge, QFutureWatcher<bool>* watcher);
    // Moves a connection item under the group of that name (created when
    // missing), or to the top level for an empty name.
    void placeConnectionInGroup(QTreeWidgetItem* item, const QString& group);
    // Moves a connection item under `parent` (a group; the top level when
    // null) at `index` (at the end when negative).
    void putConnectionItem(QTreeWidgetItem* item, QTreeWidgetItem* parent, int index = -1);
    // Deletes the empty group items whose names are not in `kept`.
    void dropGroupsNotIn(const QStringList& kept);

    ConnectionTree* tree;
    WorkTabs* tabs;
    ConnectSpinner* spinner;
    QWidget* window;
    // The store is the file's one reader and writer for this window.
    mutable ConnectionManager profileStore;
    QMap<QTreeWidgetItem*, ConnectionInfo> itemProfiles;
    QMap<QTreeWidgetItem*, DatabaseBridge*> itemBridges;
    QHash<QTreeWidgetItem*, QPointer<QFutureWatcher<bool>>> pendingConnects;
    QTreeWidgetItem* activeConnectionItem = nullptr;
    QStringList groupNames;
};
