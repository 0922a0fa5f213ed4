#include "mainwindow/connectiondialoghelper.h"

#include "core/connectionmanager.h"
#include "mainwindow/mainwindow.h"

#include <QMetaObject>
#include <QStatusBar>
#include <QTreeWidgetItem>
#include <QVariantMap>

namespace {

// Writes the dialog's fields into `info`; every field the dialog does not
// show keeps its value. The dialog's database field is the profile's stored
// default database.
void applyDialogFields(ConnectionInfo& info, const QVariantMap& map)
{
    auto text = [&map](const char* key) { return map.value(QLatin1String(key)).toString(); };
    auto number = [&map](const char* key, int fallback) {
        const auto it = map.constFind(QLatin1String(key));
        return it == map.constEnd() ? fallback : it->toInt();
    };

    info.displayName = text("displayName");
    info.group = text("group");
    info.host = text("host");
    info.port = number("port", 3306);
    info.username = text("username");
    info.password = text("password");
    info.defaultDatabase = text("database");
    info.useSsh = map.value(QStringLiteral("useSsh"), false).toBool();
    info.sshHost = text("sshHost");
    info.sshPort = number("sshPort", 22);
    info.sshUser = text("sshUser");
    info.sshPassword = text("sshPassword");
    info.useHttp = map.value(QStringLiteral("useHttp"), false).toBool();
    info.httpUrl = text("httpUrl");

    // The tunnel hands a password to ssh only for a named method; a profile
    // made here with a password and no method signs in with the password.
    if (info.useSsh && !info.sshPassword.isEmpty() && info.sshAuthMethod.isEmpty())
        info.sshAuthMethod = QStringLiteral("Password");
}

} // namespace

ConnectionDialogHelper::ConnectionDialogHelper(MainWindow* window, QObject* dialog, const QString& previousName)
    : QObject(window)
    , window(window)
    , dialog(dialog)
    , previousName(previousName)
{
}

void ConnectionDialogHelper::onAccepted(QVariant infoVar)
{
    const QVariantMap map = infoVar.toMap();

    QTreeWidgetItem* editedItem = nullptr;
    ConnectionInfo info;
    if (!previousName.isEmpty()) {
        editedItem = window->findConnectionItem(previousName);
        if (!editedItem) {
            // The profile is gone (the tree was reloaded or it was deleted):
            // nothing to update.
            finish();
            return;
        }
        info = window->itemProfiles.value(editedItem);
    }
    const QString oldGroup = info.group;
    applyDialogFields(info, map);

    if (window->connectionNameTaken(info.displayName, editedItem)) {
        window->warnDuplicateConnectionName(info.displayName);
        reopen();
        return;
    }

    bool saved = false;
    QString message;
    if (!editedItem) {
        window->addConnectionItem(info);
        ConnectionManager store;
        saved = store.saveConnection(info);
        message = QStringLiteral("Connection '") + info.displayName + QStringLiteral("' added.");
    } else {
        window->itemProfiles.insert(editedItem, info);
        editedItem->setText(0, info.displayName);
        editedItem->setToolTip(0, QStringLiteral("Host: ") + info.host);
        if (info.group != oldGroup)
            window->placeConnectionInGroup(editedItem, info.group);
        saved = window->saveProfiles();
        message = QStringLiteral("Connection '") + info.displayName + QStringLiteral("' updated.");
    }

    if (saved) {
        window->statusBar()->showMessage(message);
    } else {
        window->reportProfileWriteFailure();
    }
    finish();
}

void ConnectionDialogHelper::onRejected()
{
    finish();
}

void ConnectionDialogHelper::finish()
{
    if (dialog)
        dialog->deleteLater();
    deleteLater();
}

void ConnectionDialogHelper::reopen()
{
    // The dialog hides itself right after this slot returns; showing it
    // again from the event loop gives the user back what they typed.
    if (dialog)
        QMetaObject::invokeMethod(dialog, "show", Qt::QueuedConnection);
}
