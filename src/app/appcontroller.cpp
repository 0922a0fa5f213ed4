#include "app/appcontroller.h"

#include "core/connectionmanager.h"
#include "core/thememanager.h"

#include <QMetaObject>

AppController::AppController(QObject* window, ConnectionManager* connectionManager, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_connectionManager(connectionManager)
{
}

AppController::~AppController() = default;

QString AppController::appVersion() const
{
    return QStringLiteral("1.0.9");
}

QVariantList AppController::connections() const
{
    QVariantList list;
    if (!m_connectionManager)
        return list;
    const QList<ConnectionInfo> profiles = m_connectionManager->loadConnections();
    list.reserve(profiles.size());
    for (const ConnectionInfo& info : profiles) {
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), info.displayName);
        entry.insert(QStringLiteral("name"), info.displayName);
        entry.insert(QStringLiteral("host"), info.host);
        entry.insert(QStringLiteral("port"), info.port);
        entry.insert(QStringLiteral("username"), info.username);
        entry.insert(QStringLiteral("group"), info.group);
        list.append(QVariant(entry));
    }
    return list;
}

void AppController::forward(const char* slot)
{
    if (m_window)
        QMetaObject::invokeMethod(m_window, slot, Qt::AutoConnection);
}

void AppController::requestNewConnection()
{
    forward("handleNewConnection");
}

void AppController::requestNewConnectionInGroup(QString group)
{
    if (m_window)
        QMetaObject::invokeMethod(m_window, "handleNewConnectionWithGroup", Qt::AutoConnection,
                                  Q_ARG(QString, group));
}

void AppController::requestImportProfiles()
{
    forward("handleImportProfiles");
}

void AppController::requestExportProfiles()
{
    forward("handleExportProfiles");
}

void AppController::openNewQuery(QString connectionId, QString dbName)
{
    Q_UNUSED(connectionId);
    Q_UNUSED(dbName);
    forward("handleNewQuery");
}

void AppController::openTable(QString connectionId, QString dbName, QString tableName)
{
    Q_UNUSED(connectionId);
    Q_UNUSED(dbName);
    Q_UNUSED(tableName);
}

void AppController::openBackup(QString connectionId, QString dbName)
{
    Q_UNUSED(connectionId);
    Q_UNUSED(dbName);
    forward("handleBackupClicked");
}

void AppController::openFunctionWizard(QString connectionId, QString dbName)
{
    Q_UNUSED(connectionId);
    Q_UNUSED(dbName);
    forward("handleFunctionClicked");
}

bool AppController::createDatabase(QString connectionId, QString name, QString charset, QString collation)
{
    Q_UNUSED(connectionId);
    Q_UNUSED(name);
    Q_UNUSED(charset);
    Q_UNUSED(collation);
    m_lastError = QStringLiteral("Creating a database is not supported here; use \"New Database\" "
                                 "on a connected server in the connection tree.");
    return false;
}

QString AppController::lastError() const
{
    return m_lastError;
}

void AppController::showAboutDialog()
{
    forward("showAboutDialog");
}

void AppController::toggleTheme()
{
    ThemeManager::instance()->toggle();
}

bool AppController::themeDark() const
{
    return ThemeManager::instance()->isDark();
}

void AppController::filterSidebar(QString text)
{
    emit sidebarFilterChanged(text);
}
