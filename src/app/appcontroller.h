#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class ConnectionManager;

// The application object that every QML document of the program sees as
// "App": the version, a password-free list of the saved profiles, the theme
// switch, and actions forwarded by name to the main window's slots.
class AppController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QVariantList connections READ connections NOTIFY connectionsChanged)

public:
    AppController(QObject* window, ConnectionManager* connectionManager, QObject* parent = nullptr);
    ~AppController() override;

    QString appVersion() const;
    // Read afresh from the profile file on every call; six keys per profile
    // ("id", "name", "host", "port", "username", "group"), never a secret.
    QVariantList connections() const;

    Q_INVOKABLE void requestNewConnection();
    Q_INVOKABLE void requestNewConnectionInGroup(QString group);
    Q_INVOKABLE void requestImportProfiles();
    Q_INVOKABLE void requestExportProfiles();
    // The window acts on its tree's current item, whatever is named here.
    Q_INVOKABLE void openNewQuery(QString connectionId, QString dbName);
    Q_INVOKABLE void openTable(QString connectionId, QString dbName, QString tableName);
    Q_INVOKABLE void openBackup(QString connectionId, QString dbName);
    Q_INVOKABLE void openFunctionWizard(QString connectionId, QString dbName);
    // Not offered here: databases are created through the window's dialog.
    // Always false, with the reason in lastError().
    Q_INVOKABLE bool createDatabase(QString connectionId, QString name, QString charset, QString collation);
    Q_INVOKABLE QString lastError() const;
    Q_INVOKABLE void showAboutDialog();
    Q_INVOKABLE void toggleTheme();
    Q_INVOKABLE bool themeDark() const;
    Q_INVOKABLE void filterSidebar(QString text);

signals:
    void connectionsChanged();
    void tabRequested(QString type, QVariantMap params);
    void errorOccurred(QString message);
    void sidebarFilterChanged(QString text);

private:
    void forward(const char* slot);

    QObject* m_window;
    ConnectionManager* m_connectionManager;
    QString m_lastError;
};
