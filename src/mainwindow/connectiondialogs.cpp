/*
 * Opens the window's connection and new-database dialogs, preferring a QML dialog built in the
 * program's QML engine and falling back to a modal widget dialog when none loads. For QML,
 * openQmlDialog creates the dialog as a child of the window, passes it initialInfo, makes a
 * receiver through the caller's factory and wires the dialog's accepted and rejected signals to
 * that receiver's onAccepted and onRejected slots by name. The call then returns at once, and the
 * receiver handles the answer later. A widget dialog runs its own event loop here, so items and
 * bridges are looked up again before anything is stored or created.
 */
#include "mainwindow/connectiondialogs.h"

#include "core/databasebridge.h"
#include "mainwindow/connectiondialoghelper.h"
#include "mainwindow/connectionsessions.h"
#include "mainwindow/newdatabasehelper.h"
#include "schema/newdatabasedialog.h"
#include "widgets/connectiondialog.h"

#include <QDebug>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <QWidget>
#include <QWindow>

namespace {

// Connects `sender`'s signal named `signalName` to `receiver`'s slot named
// `slotName` that takes the same arguments.
bool forwardSignal(QObject* sender, const char* signalName, QObject* receiver, const char* slotName)
{
    const QMetaObject* from = sender->metaObject();
    const QMetaObject* to = receiver->metaObject();
    // Inherited methods are scanned too, and each overload of the signal is tried until one has a
    // slot with the same arguments.
    for (int i = 0; i < from->methodCount(); ++i) {
        const QMetaMethod signal = from->method(i);
        if (signal.methodType() != QMetaMethod::Signal || signal.name() != signalName)
            continue;
        // For "accepted(QVariant)" this leaves "(QVariant)", so the slot looked up is
        // "onAccepted(QVariant)".
        const QByteArray arguments = signal.methodSignature().mid(signal.name().size());
        // Normalizing puts the built text in the form moc records, so spacing or const-reference
        // spelling does not hide a matching slot.
        const int slot = to->indexOfSlot(QMetaObject::normalizedSignature(QByteArray(slotName) + arguments));
        if (slot >= 0)
            return bool(QObject::connect(sender, signal, receiver, to->method(slot)));
    }
    // Reached when no overload found a slot, so the receiver never hears this signal.
    qWarning() << "No slot" << slotName << "of" << to->className() << "takes" << from->className()
               << "signal" << signalName;
    return false;
}

} // namespace

ConnectionDialogs::ConnectionDialogs(ConnectionSessions* sessions, QWidget* window)
    : QObject(window)
    , sessions(sessions)
    , window(window)
{
}

QObject* ConnectionDialogs::createQmlObject(QQmlEngine* engine, const QUrl& url, QObject* parent)
{
    if (!engine)
        return nullptr;

    // The file is loaded at once, so the status is final here; a component still loading counts as
    // not ready.
    QQmlComponent component(engine, url, QQmlComponent::PreferSynchronous);
    if (component.status() != QQmlComponent::Ready) {
        qWarning() << "QML component error:" << url << component.errorString();
        return nullptr;
    }
    QObject* object = component.create(engine->rootContext());
    if (!object) {
        qWarning() << "Failed to create QML object:" << url;
        return nullptr;
    }
    // Without a parent, the engine owns the object, so it is still deleted with the engine.
    object->setParent(parent ? parent : engine);
    // Only a window is shown; any other root object stays as created.
    if (auto* qmlWindow = qobject_cast<QWindow*>(object))
        qmlWindow->show();
    return object;
}

QObject* ConnectionDialogs::openQmlDialog(const QString& url, const QVariantMap& initialInfo,
                                          const std::function<QObject*(QObject* dialog)>& makeReceiver)
{
    // A null engine makes this return null, which sends each caller to its widget dialog.
    QObject* dialog = createQmlObject(qmlEngine, QUrl(url), window);
    if (!dialog)
        return nullptr;
    // An empty map leaves the dialog's own defaults untouched.
    if (!initialInfo.isEmpty())
        dialog->setProperty("initialInfo", initialInfo);
    // The receiver is made after initialInfo is set and before the signals are wired to it.
    QObject* receiver = makeReceiver(dialog);
    forwardSignal(dialog, "accepted", receiver, "onAccepted");
    forwardSignal(dialog, "rejected", receiver, "onRejected");
    return dialog;
}

void ConnectionDialogs::newConnection(const QString& group)
{
    QVariantMap initial;
    if (!group.isEmpty()) {
        initial = {{QStringLiteral("displayName"), QStringLiteral("New Connection")},
                   {QStringLiteral("host"), QStringLiteral("localhost")},
                   {QStringLiteral("port"), 3306},
                   {QStringLiteral("group"), group}};
    }
    // A null edited item makes the helper store a new profile.
    if (openQmlDialog(QStringLiteral("qrc:/src/qml/dialogs/ConnectionDialog.qml"), initial,
                      [this](QObject* dialog) { return new ConnectionDialogHelper(sessions, dialog, nullptr); }))
        return;

    ConnectionDialog dialog(window);
    if (!group.isEmpty()) {
        ConnectionInfo preset;
        preset.displayName = QStringLiteral("New Connection");
        preset.host = QStringLiteral("localhost");
        preset.group = group;
        dialog.setConnectionInfo(preset);
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ConnectionInfo info = dialog.connectionInfo();
    // storeProfile shows its own boxes for a taken name or a failed write, so only a stored
    // profile gets a status line.
    if (sessions->storeProfile(nullptr, info) == ConnectionSessions::ProfileStoreResult::Stored)
        sessions->showStatus(QStringLiteral("Connection '") + info.displayName + QStringLiteral("' added and saved."));
}

void ConnectionDialogs::editConnection(QTreeWidgetItem* item)
{
    bool found = false;
    // An item with no recorded profile, such as a placeholder row, opens nothing.
    const ConnectionInfo info = sessions->profileOf(item, &found);
    if (!found)
        return;

    if (openQmlDialog(QStringLiteral("qrc:/src/qml/dialogs/ConnectionDialog.qml"),
                      ConnectionDialogHelper::dialogFields(info),
                      [this, item](QObject* dialog) { return new ConnectionDialogHelper(sessions, dialog, item); }))
        return;

    // connectionId gives 0 for an unknown item, and connectionItemById(0) returns null, so the
    // edit is then dropped.
    const quint64 id = sessions->connectionId(item);
    ConnectionDialog dialog(window);
    dialog.setConnectionInfo(info);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog ran an event loop: the item is looked up again.
    item = sessions->connectionItemById(id);
    if (!item)
        return;
    const ConnectionInfo edited = dialog.connectionInfo();
    // storeProfile answers ItemGone if the item lost its profile after the lookup.
    if (sessions->storeProfile(item, edited) == ConnectionSessions::ProfileStoreResult::Stored)
        sessions->showStatus(QStringLiteral("Connection '") + edited.displayName + QStringLiteral("' updated."));
}

void ConnectionDialogs::newDatabase(QTreeWidgetItem* connectionItem)
{
    DatabaseBridge* bridge = sessions->bridgeOf(connectionItem);
    if (!bridge)
        return;
    if (openQmlDialog(QStringLiteral("qrc:/src/qml/dialogs/NewDatabaseDialog.qml"), QVariantMap(),
                      [this, bridge, connectionItem](QObject* dialog) {
                          return new NewDatabaseHelper(sessions, dialog, bridge, connectionItem);
                      }))
        return;

    // Without QML: the widget dialog, run here.
    NewDatabaseDialog dialog(window);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.databaseName();
    // The connection may have been closed while the dialog was open.
    bridge = sessions->bridgeOf(connectionItem);
    // An empty name or a closed connection creates nothing.
    if (name.isEmpty() || !bridge)
        return;
    NewDatabaseHelper::createDatabase(sessions, bridge, connectionItem, name, dialog.generatedSql());
}
