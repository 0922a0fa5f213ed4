/*
 * Backs the QML "App" object with the window and the connection manager handed in. connections()
 * asks the manager for the saved profiles on each read and copies only a few display keys into
 * plain maps. Actions are forwarded by slot name through Qt's meta-object system, so they do
 * nothing while no window is set. The theme state lives in ThemeManager's singleton, and the
 * sidebar filter is only passed on as a signal.
 */
#include "app/appcontroller.h"

#include "core/connectioninfomap.h"
#include "core/connectionmanager.h"
#include "core/pelvorversion.h"
#include "widgets/thememanager.h"

#include <QMetaObject>

// Neither pointer is owned, and either may be null: connections() checks the manager, and
// forward() and requestNewConnectionInGroup() check the window.
AppController::AppController(QObject* window, ConnectionManager* connectionManager, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_connectionManager(connectionManager)
{
}

AppController::~AppController() = default;

QString AppController::appVersion() const
{
    // pelvorVersion is read as Latin-1 bytes.
    return QString::fromLatin1(pelvorVersion);
}

QVariantList AppController::connections() const
{
    QVariantList list;
    // With no manager the property reads as an empty list, not as an error.
    if (!m_connectionManager)
        return list;
    const QList<ConnectionInfo> profiles = m_connectionManager->loadConnections();
    list.reserve(profiles.size());
    // Only what a list of connections shows: never a password or a key.
    static const QStringList shownKeys = {QStringLiteral("host"), QStringLiteral("port"),
                                          QStringLiteral("username"), QStringLiteral("group")};
    for (const ConnectionInfo& info : profiles) {
        // connectionInfoToMap gives the full profile, but only shownKeys are copied; a key absent
        // from it is stored as an invalid QVariant by value().
        const QVariantMap profile = connectionInfoToMap(info);
        QVariantMap entry;
        // Both "id" and "name" are the display name, so two profiles with the same display name
        // give the same id.
        entry.insert(QStringLiteral("id"), info.displayName);
        entry.insert(QStringLiteral("name"), info.displayName);
        for (const QString& key : shownKeys)
            entry.insert(key, profile.value(key));
        list.append(QVariant(entry));
    }
    return list;
}

void AppController::forward(const char* slot)
{
    // AutoConnection calls the slot directly when the window lives in the calling thread and
    // queues it otherwise; the result of invokeMethod is ignored, so a slot name the window lacks
    // has no effect.
    if (m_window)
        QMetaObject::invokeMethod(m_window, slot, Qt::AutoConnection);
}

void AppController::requestNewConnection()
{
    forward("handleNewConnection");
}

void AppController::requestNewConnectionInGroup(QString group)
{
    // The window's slot must take one QString, or nothing is called.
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

// Only createDatabase() sets this, and nothing here clears it.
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
    // toggle() and themeDark() both go to the same singleton, so themeDark() always reads the
    // current state.
    ThemeManager::instance()->toggle();
}

bool AppController::themeDark() const
{
    return ThemeManager::instance()->isDark();
}

void AppController::filterSidebar(QString text)
{
    // The text is not kept here; listeners of the signal do the filtering.
    emit sidebarFilterChanged(text);
}
