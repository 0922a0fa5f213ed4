#pragma once

#include "core/connectioninfo.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class ConnectionSessions;
class QTreeWidgetItem;

// Receives the result of one QML connection dialog and has the window's
// connections store the profile: a new one (no edited item) or the edit of
// the profile of the connection item it was opened on. It lives, as a child
// of those connections, until the dialog ends.
class ConnectionDialogHelper : public QObject
{
    Q_OBJECT

public:
    ConnectionDialogHelper(ConnectionSessions* sessions, QObject* dialog, QTreeWidgetItem* editedItem);

    // The dialog's 14 fields of a profile and its two "Save password"
    // switches, as its "initialInfo" takes them. Its database field is the
    // profile's stored default database.
    static QVariantMap dialogFields(const ConnectionInfo& info);
    // `base` with the fields the dialog answered put in; every field the
    // dialog does not show keeps base's value.
    static ConnectionInfo applyDialogFields(const QVariantMap& fields, ConnectionInfo base);

public slots:
    void onAccepted(QVariant infoVar);
    void onRejected();

private:
    // Closes the dialog for good: it and this object go once control is
    // back in the event loop (the dialog still hides itself first).
    void finish();
    // Opens the dialog again, as the user left it, once it has hidden itself.
    void reopen();

    ConnectionSessions* sessions;
    QPointer<QObject> dialog;
    // The edited connection, by its number (0 for a new one): the item may
    // be gone when the dialog answers, and another may then have its address.
    quint64 editedId = 0;
};
