#include "mainwindow/tablecommands.h"

#include "core/countedtext.h"
#include "core/databasebridge.h"
#include "core/futurewait.h"
#include "core/schemastatement.h"
#include "grid/tabletruncation.h"
#include "mainwindow/dropdatabasedialog.h"
#include "sqltext/sqlquoting.h"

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

QString TableCommands::copyRowsStatement(const QString& database, const QString& copy, const QString& table,
                                         const QStringList& columns)
{
    QStringList quoted;
    quoted.reserve(columns.size());
    for (const QString& column : columns)
        quoted.append(quotedName(column));
    const QString list = quoted.join(QStringLiteral(", "));
    // The rows as they are: a 0 in an AUTO_INCREMENT column stays 0 instead
    // of taking the next number (which renumbers the row, or meets the row
    // that has that number).
    return QStringLiteral("SET STATEMENT sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO') "
                          "FOR INSERT INTO %1 (%3) SELECT %3 FROM %2")
        .arg(qualifiedName(database, copy), qualifiedName(database, table), list);
}

QString TableCommands::copiedColumnsStatement(const QString& database, const QString& table)
{
    // Every stored column, invisible ones included (SELECT * leaves them
    // out); the server computes the generated ones itself and refuses a
    // value for them.
    return QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = %1 "
                          "AND TABLE_NAME = %2 AND COALESCE(GENERATION_EXPRESSION, '') = '' ORDER BY ORDINAL_POSITION")
        .arg(sqlNameLiteral(database), sqlNameLiteral(table));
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
    if (withData && !copyRows(table, copy, &error)) {
        QMessageBox::warning(m_parent, QStringLiteral("Warning"),
                             QStringLiteral("Structure copied, but failed to copy data: ") + error
                                 + QStringLiteral("\n\n") + copiedRowsText(table, copy));
    }
    return copy;
}

bool TableCommands::copyRows(const QString& table, const QString& copy, QString* error) const
{
    const QueryResult columns = read(copiedColumnsStatement(m_database, table));
    if (!columns.error.isEmpty()) {
        *error = columns.error;
        return false;
    }
    QStringList names;
    for (const QVariantList& row : columns.rows)
        names.append(row.value(0).toString());
    if (names.isEmpty()) {
        *error = QStringLiteral("The columns of '%1' could not be read.").arg(table);
        return false;
    }
    return run(copyRowsStatement(m_database, copy, table, names), error);
}

QString TableCommands::copiedRowsText(const QString& table, const QString& copy) const
{
    // A failed copy may still have left rows (a table without transactions
    // keeps what was written before the failure; a lost answer may have
    // come after the server made the copy): what the copy holds is read
    // back and told.
    const QueryResult counts =
        read(QStringLiteral("SELECT (SELECT COUNT(*) FROM %1), (SELECT COUNT(*) FROM %2)")
                 .arg(qualifiedName(m_database, copy), qualifiedName(m_database, table)));
    if (!counts.error.isEmpty() || counts.rows.isEmpty() || counts.rows.first().size() < 2)
        return QStringLiteral("What the copy '%1' holds could not be read: %2")
            .arg(copy, counts.error.isEmpty() ? QStringLiteral("no answer") : counts.error);
    const auto rows = [](const QVariant& count) {
        return countedText(count.toLongLong(), QStringLiteral("row"), QStringLiteral("rows"));
    };
    return QStringLiteral("The copy '%1' now holds %2; '%3' holds %4.")
        .arg(copy, rows(counts.rows.first().at(0)), table, rows(counts.rows.first().at(1)));
}

QueryResult TableCommands::read(const QString& sql) const
{
    if (!m_bridge) {
        QueryResult result;
        result.error = QStringLiteral("Not connected");
        return result;
    }
    return awaitWithEvents(m_bridge->executeNativeQuery(sql));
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
