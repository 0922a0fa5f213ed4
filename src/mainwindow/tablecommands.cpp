/*
 * Runs the table and database commands for one database on behalf of a parent widget: create a
 * table, truncate, duplicate with or without rows, and drop the database. Static builders make the
 * SQL text. run(), runSchema() and read() send it to the server asynchronously behind a
 * LockWaitBox, and results arrive in callbacks, so multi-step commands chain through nested
 * lambdas. Those lambdas capture a copy of this TableCommands value rather than this, so each step
 * still has the parent, bridge, database name and readAgain callback.
 */
#include "mainwindow/tablecommands.h"

#include "core/countedtext.h"
#include "core/databasebridge.h"
#include "core/serveroperation.h"
#include "core/schemastatement.h"
#include "grid/tabletruncation.h"
#include "mainwindow/dropdatabasedialog.h"
#include "sqltext/sqlquoting.h"
#include "widgets/lockwaitbox.h"
#include "widgets/schemaoutcome.h"

#include <QInputDialog>
#include <QMessageBox>

// readAgain is passed on to reportSchemaOutcome() and TableTruncation, whose code decides when it
// runs.
TableCommands::TableCommands(QWidget* parent, DatabaseBridge* bridge, const QString& database,
                             std::function<void()> readAgain)
    : m_parent(parent)
    , m_bridge(bridge)
    , m_database(database)
    , m_readAgain(std::move(readAgain))
{
}

QString TableCommands::createTableStatement(const QString& database, const QString& table)
{
    // The new table gets one auto-increment primary key column, since a table cannot be created
    // without columns.
    return QStringLiteral("CREATE TABLE %1 (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY)")
        .arg(qualifiedName(database, table));
}

QString TableCommands::duplicateStatement(const QString& database, const QString& copy, const QString& table)
{
    // LIKE copies the structure only; the rows are copied afterwards by copyRows().
    return QStringLiteral("CREATE TABLE %1 LIKE %2").arg(qualifiedName(database, copy), qualifiedName(database, table));
}

QString TableCommands::copyRowsStatement(const QString& database, const QString& copy, const QString& table,
                                         const QStringList& columns)
{
    QStringList quoted;
    quoted.reserve(columns.size());
    for (const QString& column : columns)
        quoted.append(quotedName(column));
    // The same list names the columns on both sides, so each value lands in the column of the same
    // name whatever the copy's column order. For example, a and b give INSERT INTO copy (a, b)
    // SELECT a, b.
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

void TableCommands::run(const QString& sql, const QString& doing, std::function<void(const QString& error)> done) const
{
    // Each statement commits by itself, apart from a query tab's open
    // transaction, which is neither joined nor ended.
    if (!m_parent)
        return;
    // The operation belongs to m_parent and is deleted with deleteLater() once it ends. The
    // LockWaitBox is given the operation to show while it waits.
    auto* command = new ServerOperation(m_parent);
    new LockWaitBox(m_parent, command, doing);
    command->onEnd(command->runSchemaStatement(m_bridge, sql),
                   [command, done = std::move(done)](const WriteUnitResult& result) {
                       command->deleteLater();
                       // An empty string means success; callers test error.isEmpty().
                       done(result.ok() ? QString() : command->errorText());
                   });
}

void TableCommands::runSchema(const QString& sql, const QString& doing, const QString& failurePrefix,
                              const QString& change, const QString& stoppedTitle, std::function<void()> made,
                              const QString& thing) const
{
    if (!m_parent)
        return;
    LockWaitBox::runSchemaStatement(m_parent, m_bridge, sql, doing, change, stoppedTitle,
                                    [parent = m_parent, failurePrefix, change, readAgain = m_readAgain,
                                     made = std::move(made)](const WriteUnitResult& result) {
                                        // made() runs only when reportSchemaOutcome() returns
                                        // true.
                                        if (reportSchemaOutcome(parent, result, failurePrefix, change, readAgain))
                                            made();
                                    },
                                    thing);
}

void TableCommands::createTable(std::function<void(const QString& name)> created)
{
    bool ok = false;
    const QString name = QInputDialog::getText(m_parent, QStringLiteral("New Table"), QStringLiteral("Enter table name:"),
                                               QLineEdit::Normal, QString(), &ok);
    // Cancelling or entering an empty name does nothing. Otherwise the name goes to
    // qualifiedName() as typed.
    if (!ok || name.isEmpty() || !m_bridge || !m_parent)
        return;
    runSchema(createTableStatement(m_database, name), QStringLiteral("Creating table '%1'...").arg(name),
              QStringLiteral("Failed to create table: "), QStringLiteral("The creation of table '%1'").arg(name),
              QStringLiteral("Create Stopped"), [name, created = std::move(created)] { created(name); },
              QStringLiteral("database"));
}

void TableCommands::truncateTable(const QString& table, std::function<void()> emptied)
{
    // Confirmation, running and reporting are all left to TableTruncation.
    if (m_parent)
        TableTruncation::run(m_parent, m_bridge, m_database, table, std::move(emptied), m_readAgain);
}

void TableCommands::duplicateTable(const QString& table, bool withData, std::function<void(const QString& copy)> made)
{
    bool ok = false;
    const QString copy = QInputDialog::getText(m_parent, QStringLiteral("Duplicate Table"),
                                               QStringLiteral("Enter name for the copy:"), QLineEdit::Normal,
                                               table + QStringLiteral("_copy"), &ok);
    if (!ok || copy.isEmpty() || !m_bridge || !m_parent)
        return;
    const TableCommands commands = *this;
    runSchema(duplicateStatement(m_database, copy, table),
              QStringLiteral("Duplicating table '%1' as '%2'...").arg(table, copy),
              QStringLiteral("Failed to create table structure: "), QStringLiteral("The creation of table '%1'").arg(copy),
              QStringLiteral("Duplicate Stopped"), [commands, table, copy, withData, made = std::move(made)] {
        // Without data, the command is done once the structure exists.
        if (!withData)
            return made(copy);
        // A failed row copy does not remove the new structure. The user is warned with the error
        // and the row counts of both tables, and made() still runs for the copy.
        commands.copyRows(table, copy, [commands, table, copy, made](const QString& error) {
            if (error.isEmpty())
                return made(copy);
            commands.copiedRowsText(table, copy, [parent = commands.m_parent, copy, error, made](const QString& held) {
                QMessageBox::warning(parent, QStringLiteral("Warning"),
                                     QStringLiteral("Structure copied, but failed to copy data: ") + error
                                         + QStringLiteral("\n\n") + held);
                made(copy);
            });
        });
    }, QStringLiteral("database"));
}

void TableCommands::copyRows(const QString& table, const QString& copy, std::function<void(const QString& error)> done) const
{
    const TableCommands commands = *this;
    // The columns are read first so that generated columns, for which the server refuses values,
    // are left out and invisible ones are included.
    read(copiedColumnsStatement(m_database, table), QStringLiteral("Reading the columns of '%1'...").arg(table),
         [commands, table, copy, done = std::move(done)](const QueryResult& columns) {
        if (!columns.error.isEmpty())
            return done(columns.error);
        QStringList names;
        for (const QVariantList& row : columns.rows)
            names.append(row.value(0).toString());
        // An empty list would give an INSERT with no columns, so it is reported as an error
        // instead.
        if (names.isEmpty())
            return done(QStringLiteral("The columns of '%1' could not be read.").arg(table));
        commands.run(copyRowsStatement(commands.m_database, copy, table, names),
                     QStringLiteral("Copying the rows of '%1' into '%2'...").arg(table, copy), done);
    });
}

void TableCommands::copiedRowsText(const QString& table, const QString& copy, std::function<void(const QString& text)> done) const
{
    // A failed copy may still have left rows (a table without transactions
    // keeps what was written before the failure; a lost answer may have
    // come after the server made the copy): what the copy holds is read
    // back and told.
    read(QStringLiteral("SELECT (SELECT COUNT(*) FROM %1), (SELECT COUNT(*) FROM %2)")
             .arg(qualifiedName(m_database, copy), qualifiedName(m_database, table)),
         QStringLiteral("Reading what the copy '%1' holds...").arg(copy),
         [table, copy, done = std::move(done)](const QueryResult& counts) {
             // An error, an empty answer or a short row gives a message instead of counts; with no
             // server error, that message says "no answer".
             if (!counts.error.isEmpty() || counts.rows.isEmpty() || counts.rows.first().size() < 2)
                 return done(QStringLiteral("What the copy '%1' holds could not be read: %2")
                                 .arg(copy, counts.error.isEmpty() ? QStringLiteral("no answer") : counts.error));
             const auto rows = [](const QVariant& count) {
                 return countedText(count.toLongLong(), QStringLiteral("row"), QStringLiteral("rows"));
             };
             done(QStringLiteral("The copy '%1' now holds %2; '%3' holds %4.")
                      .arg(copy, rows(counts.rows.first().at(0)), table, rows(counts.rows.first().at(1))));
         });
}

void TableCommands::read(const QString& sql, const QString& doing, std::function<void(const QueryResult&)> done) const
{
    if (m_parent)
        LockWaitBox::runRead(m_parent, m_bridge, sql, doing, std::move(done));
}

void TableCommands::dropDatabase(std::function<void(std::function<void()> drop)> askFirst,
                                 std::function<void()> dropped)
{
    DropDatabaseDialog dialog(m_database, m_parent);
    // The dialog must be accepted first. askFirst is then handed the drop and decides whether, and
    // when, to call it.
    if (dialog.exec() != QDialog::Accepted || !m_bridge || !m_parent)
        return;
    askFirst([commands = *this, dropped = std::move(dropped)] {
        // askFirst may call the drop later, so the parent and the bridge are checked again at that
        // point.
        if (!commands.m_bridge || !commands.m_parent)
            return;
        commands.runSchema(dropDatabaseStatement(commands.m_database),
                           QStringLiteral("Dropping database '%1'...").arg(commands.m_database),
                           QStringLiteral("Failed to drop database: "),
                           QStringLiteral("The drop of database '%1'").arg(commands.m_database),
                           QStringLiteral("Drop Stopped"), dropped, QStringLiteral("database"));
    });
}
