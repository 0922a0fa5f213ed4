#pragma once

#include <QObject>
#include <QVariantMap>

#include <functional>

class ConnectionSessions;
class QQmlEngine;
class QTreeWidgetItem;
class QUrl;
class QWidget;

// The window's connection dialogs: a new connection (optionally preset to a
// group), the edit of a connection's profile and a new database on an open
// connection. Each opens the QML dialog when the program has a QML engine
// and it loads, else the widget dialog, run here.
class ConnectionDialogs : public QObject
{
    Q_OBJECT

public:
    ConnectionDialogs(ConnectionSessions* sessions, QWidget* window);

    // The engine for the QML dialogs; without one, the widget dialogs are
    // used.
    void setQmlEngine(QQmlEngine* engine) { qmlEngine = engine; }

    // Creates the QML object of `url` in the engine's root context, parented
    // to `parent` (or the engine) and shown when it is a window. Null, with a
    // warning, when the file does not load.
    static QObject* createQmlObject(QQmlEngine* engine, const QUrl& url, QObject* parent);

    void newConnection(const QString& group);
    // Edits the profile of a connection item.
    void editConnection(QTreeWidgetItem* item);
    // Creates a database on the open connection of a connection item.
    void newDatabase(QTreeWidgetItem* connectionItem);

private:
    // Opens one of the program's QML dialogs (null without an engine or
    // when it fails to load). `makeReceiver` makes the object, a child of
    // the window, whose slots onAccepted and onRejected then receive the
    // dialog's accepted and rejected signals.
    QObject* openQmlDialog(const QString& url, const QVariantMap& initialInfo,
                           const std::function<QObject*(QObject* dialog)>& makeReceiver);

    ConnectionSessions* sessions;
    QWidget* window;
    QQmlEngine* qmlEngine = nullptr;
};
