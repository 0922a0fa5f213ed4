#pragma once

#include "core/connectioninfo.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class MainWindow;

// Receives the result of one QML connection dialog and has the window store
// the profile: a new one (empty previousName) or the edit of the profile
// stored under previousName. It lives, as a child of the window, until the
// dialog ends.
class ConnectionDialogHelper : public QObject
{
    Q_OBJECT

public:
    ConnectionDialogHelper(MainWindow* window, QObject* dialog, const QString& previousName);

    // The dialog's 14 fields of a profile, as its "initialInfo" takes them.
    // Its database field is the profile's stored default database.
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

    MainWindow* window;
    QPointer<QObject> dialog;
    QString previousName;
};
