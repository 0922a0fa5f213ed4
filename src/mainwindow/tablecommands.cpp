#include "mainwindow/tablecommands.h"

#include "core/databasebridge.h"
#include "core/schemastatement.h"
#include "grid/tabletruncation.h"
#include "mainwindow/dropdatabasedialog.h"
#include "sql/sqlquoting.h"

#include <QInputDialog>
#include <QMessageBox>

TableCommands::TableCommands(QWidget* parent, DatabaseBridge* bridge, const QString& database)
    : m_parent(parent)
    , m_bridge(bridge)
    , m_database(database)
{
}

QString TableCommands::createTableStatement(const QString& database, const QString& table)
{
    return QStringLiteral("CREATE TABLE %1 (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY)")
        .arg(qualifiedName(database, table));
}

QString TableCommands::duplicateStatement(const QString& database, const QString& copy, const QString& table)
{
    return QStringLiteral("CREATE TABLE %1 LIKE %2").arg(qualifiedName(database, copy), qualifiedName(database, table));
}

QString TableCommands::copyRowsStatement(const QString& database, const QString& copy, const QString& table)
{
    return QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(qualifiedName(database, copy), qualifiedName(database, table));
}

QString TableCommands::dropDatabaseStatement(const QString& database)
{
    return QStringLiteral("DROP DATABASE ") + quotedName(database);
}

bool TableCommands::run(const QString& sql, QString* error) const
{
    if (!m_bridge) {
        *error = QStringLiteral("Not connected");
        return false;
    }
    // Each statement commits by itself, on the program's session: a query
    // tab's open transaction is neither joined nor ended.
    return runSchemaStatement(m_bridge, sql, error);
}

QString TableCommands::createTable()
{
    bool ok = false;
    const QString name = QInputDialog::getText(m_parent, QStringLiteral("New Table"), QStringLiteral("Enter table name:"),
                                               QLineEdit::Normal, QString(), &ok);
    if (!ok || name.isEmpty() || !m_bridge)
        return QString();
    QString error;
    if (!run(createTableStatement(m_database, name), &error)) {
        QMessageBox::critical(m_parent, QStringLiteral("Error"), QStringLiteral("Failed to create table: ") + error);
        return QString();
    }
    return name;
}

bool TableCommands::truncateTable(const QString& table)
{
    return TableTruncation::run(m_parent, m_bridge, m_database, table);
}

QString TableCommands::duplicateTable(const QString& table, bool withData)
{
    bool ok = false;
    const QString copy = QInputDialog::getText(m_parent, QStringLiteral("Duplicate Table"),
                                               QStringLiteral("Enter name for the copy:"), QLineEdit::Normal,
                                               table + QStringLiteral("_copy"), &ok);
    if (!ok || copy.isEmpty() || !m_bridge)
        return QString();
    QString error;
    if (!run(duplicateStatement(m_database, copy, table), &error)) {
        QMessageBox::critical(m_parent, QStringLiteral("Error"),
                              QStringLiteral("Failed to create table structure: ") + error);
        return QString();
    }
    if (withData && !run(copyRowsStatement(m_database, copy, table), &error)) {
        QMessageBox::warning(m_parent, QStringLiteral("Warning"),
                             QStringLiteral("Structure copied, but failed to copy data: ") + error);
    }
    return copy;
}

bool TableCommands::dropDatabase()
{
    DropDatabaseDialog dialog(m_database, m_parent);
    if (dialog.exec() != QDialog::Accepted || !m_bridge)
        return false;
    QString error;
    if (!run(dropDatabaseStatement(m_database), &error)) {
        QMessageBox::critical(m_parent, QStringLiteral("Error"), QStringLiteral("Failed to drop database: ") + error);
        return false;
    }
    return true;
}
