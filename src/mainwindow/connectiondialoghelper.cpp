#include "mainwindow/connectiondialoghelper.h"

#include "core/connectioninfomap.h"
#include "mainwindow/connectionsessions.h"

#include <QMetaObject>
#include <QStatusBar>

namespace {

// The profile fields the QML connection dialog shows, by the names it uses.
const QStringList& shownFields()
{
    static const QStringList keys = {
        QStringLiteral("displayName"), QStringLiteral("group"),       QStringLiteral("host"),
        QStringLiteral("port"),        QStringLiteral("username"),    QStringLiteral("password"),
        QStringLiteral("database"),    QStringLiteral("useSsh"),      QStringLiteral("sshHost"),
        QStringLiteral("sshPort"),     QStringLiteral("sshUser"),     QStringLiteral("sshPassword"),
        QStringLiteral("useHttp"),     QStringLiteral("httpUrl"),
    };
    return keys;
}

const QString dialogDatabaseKey = QStringLiteral("database");
const QString storedDatabaseKey = QStringLiteral("defaultDatabase");
// The dialog's "Save password" boxes.
const QString savePasswordKey = QStringLiteral("savePassword");
const QString saveSshPasswordKey = QStringLiteral("saveSshPassword");

void readSwitch(const QVariantMap& fields, const QString& key, bool& field)
{
    const auto it = fields.constFind(key);
    if (it != fields.constEnd() && it->typeId() == QMetaType::Bool)
        field = it->toBool();
}

} // namespace

ConnectionDialogHelper::ConnectionDialogHelper(ConnectionSessions* sessions, QObject* dialog,
                                               QTreeWidgetItem* editedItem)
    : QObject(sessions)
    , sessions(sessions)
    , dialog(dialog)
    , editedId(sessions->connectionId(editedItem))
{
}

QVariantMap ConnectionDialogHelper::dialogFields(const ConnectionInfo& info)
{
    QVariantMap profile = connectionInfoToMap(info);
    profile.insert(dialogDatabaseKey, profile.take(storedDatabaseKey));
    QVariantMap fields;
    for (const QString& key : shownFields())
        fields.insert(key, profile.value(key));
    fields.insert(savePasswordKey, info.savePassword);
    fields.insert(saveSshPasswordKey, info.saveSshPassword);
    return fields;
}

ConnectionInfo ConnectionDialogHelper::applyDialogFields(const QVariantMap& fields, ConnectionInfo base)
{
    QVariantMap shown;
    for (const QString& key : shownFields()) {
        const auto it = fields.constFind(key);
        if (it != fields.constEnd())
            shown.insert(key == dialogDatabaseKey ? storedDatabaseKey : key, it.value());
    }
    ConnectionInfo info = connectionInfoFromMap(shown, base);
    readSwitch(fields, savePasswordKey, info.savePassword);
    readSwitch(fields, saveSshPasswordKey, info.saveSshPassword);

    // The tunnel hands a password to ssh only for a named method; a profile
    // made here with a password and no method signs in with the password.
    if (info.useSsh && !info.sshPassword.isEmpty() && info.sshAuthMethod.isEmpty())
        info.sshAuthMethod = QStringLiteral("Password");
    return info;
}

void ConnectionDialogHelper::onAccepted(QVariant infoVar)
{
    QTreeWidgetItem* editedItem = nullptr;
    ConnectionInfo info;
    if (editedId) {
        editedItem = sessions->connectionItemById(editedId);
        if (!editedItem) {
            // The profile is gone (the tree was reloaded or it was deleted):
            // nothing to update.
            finish();
            return;
        }
        info = sessions->profileOf(editedItem);
    }
    info = applyDialogFields(infoVar.toMap(), info);

    switch (sessions->storeProfile(editedItem, info)) {
    case ConnectionSessions::ProfileStoreResult::NameTaken:
        reopen();
        return;
    case ConnectionSessions::ProfileStoreResult::Stored:
        sessions->showStatus(QStringLiteral("Connection '") + info.displayName
                             + (editedItem ? QStringLiteral("' updated.") : QStringLiteral("' added.")));
        break;
    case ConnectionSessions::ProfileStoreResult::WriteFailed:
    case ConnectionSessions::ProfileStoreResult::ItemGone:
        break;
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
