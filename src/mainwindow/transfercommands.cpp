/*
 * Opens transfer dialogs for one database on a guarded bridge and parent, and each command returns
 * early once the bridge has gone. Table export and import run modally on the stack. Query export,
 * dumps and script runs create dialogs that delete themselves on close, and the call returns at
 * once. Dumps and script runs first ask for a file, and the dump folder is remembered in the
 * window's settings.
 */
#include "mainwindow/transfercommands.h"

#include "core/appsettings.h"
#include "core/databasebridge.h"
#include "transfer/dumpsqldialog.h"
#include "transfer/executesqldialog.h"
#include "transfer/exportdialog.h"
#include "transfer/importwizard.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

TransferCommands::TransferCommands(QWidget* parent, DatabaseBridge* bridge, const QString& database)
    : m_parent(parent)
    , m_bridge(bridge)
    , m_database(database)
{
}

void TransferCommands::exportTable(const QString& table) const
{
    if (!m_bridge)
        return;
    ExportDialog dialog(m_database, table, m_bridge, m_parent);
    dialog.exec();
}

bool TransferCommands::importIntoTable(const QString& table) const
{
    if (!m_bridge)
        return false;
    ImportWizard wizard(m_database, table, m_bridge, m_parent);
    // Only an accepted wizard counts, so cancelling returns false.
    return wizard.exec() == QDialog::Accepted;
}

void TransferCommands::exportQuery(const QueryExport& query) const
{
    if (!m_bridge)
        return;
    // The wizard is heap-allocated and deleted on close, so it outlives this call and the
    // temporary TransferCommands that opened it.
    auto* wizard = new ExportDialog(m_bridge, query, m_parent);
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    wizard->show();
}

bool TransferCommands::dumpTable(const QString& table) const
{
    // A table "orders" proposes "orders.sql" in the last dump folder.
    return dump(QStringLiteral("Dump Table"), table + QStringLiteral(".sql"), table);
}

bool TransferCommands::dumpDatabase() const
{
    // A database "shop" proposes "shop_full_dump.sql", and an empty table name goes to
    // DumpSqlDialog.
    return dump(QStringLiteral("Dump Database"), m_database + QStringLiteral("_full_dump.sql"), QString());
}

bool TransferCommands::dump(const QString& caption, const QString& fileName, const QString& table) const
{
    if (!m_bridge)
        return false;
    // Starts in the folder of the last saved dump, or on the desktop when none is stored.
    const QString folder =
        AppSettings::windowScope()
            .value(AppSettings::lastDumpFolderKey, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
            .toString();
    const QString path = QFileDialog::getSaveFileName(m_parent, caption, folder + QLatin1Char('/') + fileName,
                                                      QStringLiteral("SQL Files (*.sql)"));
    // The connection may have gone while the file dialog was open.
    if (path.isEmpty() || !m_bridge)
        return false;
    // The folder is stored only after a file was chosen, so cancelling keeps the previous one.
    AppSettings::windowScope().setValue(AppSettings::lastDumpFolderKey, QFileInfo(path).absolutePath());

    auto* dialog = new DumpSqlDialog(m_database, table, m_bridge, m_parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->startDump(path);
    return true;
}

bool TransferCommands::executeSqlFile(QObject* context, const std::function<void(bool success)>& onFinished) const
{
    if (!m_bridge)
        return false;
    const QString path = QFileDialog::getOpenFileName(m_parent, QStringLiteral("Execute SQL File"), QString(),
                                                      QStringLiteral("SQL Files (*.sql);;All Files (*)"));
    // The bridge is checked again because the connection may have gone while the file dialog was
    // open.
    if (path.isEmpty() || !m_bridge)
        return false;
    auto* dialog = new ExecuteSqlDialog(m_database, m_bridge, m_parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Before the start: a run that cannot begin ends inside it.
    if (onFinished)
        QObject::connect(dialog, &ExecuteSqlDialog::executionFinished, context, onFinished);
    dialog->show();
    dialog->startExecution(path);
    return true;
}
