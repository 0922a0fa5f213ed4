#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class DatabaseBridge;
class ConnectionSessions;
class QTreeWidgetItem;

// Receives the result of one QML new-database dialog, creates the database
// on the connection's server and re-lists that connection's databases.
class NewDatabaseHelper : public QObject
{
    Q_OBJECT

public:
    NewDatabaseHelper(ConnectionSessions* sessions, QObject* dialog, DatabaseBridge* bridge,
                      QTreeWidgetItem* connectionItem);

    // The statement that creates `name` with the given character set and
    // collation; empty when either is not one the dialog offers (an empty
    // character set or collation leaves its clause out).
    static QString createDatabaseStatement(const QString& name, const QString& charset,
                                           const QString& collation);

    // Runs `statement`, which creates the database `name`, on `bridge` and
    // returns at once; once it has ended, shows "Database created: " and
    // re-lists the connection item's databases, or a box with the failure.
    // Shared by the QML dialog and the widget dialog.
    static void createDatabase(ConnectionSessions* sessions, DatabaseBridge* bridge, QTreeWidgetItem* connectionItem,
                               const QString& name, const QString& statement);

public slots:
    // Runs its own statement built from name, charset and collation; the
    // dialog's preview text is not sent.
    void onAccepted(QString name, QString charset, QString collation, QString sql);
    void onRejected();

private:
    void finish();

    ConnectionSessions* sessions;
    QPointer<QObject> dialog;
    QPointer<DatabaseBridge> bridge;
    QTreeWidgetItem* connectionItem;
};
