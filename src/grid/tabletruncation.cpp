/*
 * Builds the TRUNCATE TABLE statement for a table qualified by its database, asks the user before
 * running it, and reports the outcome. run chains the steps: confirm, then
 * LockWaitBox::runSchemaStatement with the statement, then a callback that passes the result
 * through report. That callback calls `emptied` only on success. send is the synchronous path on a
 * given ServerSession and can wrap the SQL so it refuses to wait for another session's lock.
 */
#include "grid/tabletruncation.h"

#include "widgets/lockwaitbox.h"
#include "widgets/schemaoutcome.h"

#include "core/databasebridge.h"
#include "core/serveroperation.h"
#include "core/serversession.h"
#include "sqltext/sqlquoting.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace TableTruncation {

bool confirm(QWidget* parent, const QString& table)
{
    // The guard is taken before the box opens. The modal box runs an event loop in which `parent`
    // may be deleted, and the QPointer then reads null.
    const QPointer<QWidget> owner(parent);
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        parent, QStringLiteral("Truncate Table"),
        QStringLiteral("Are you sure you want to TRUNCATE table '%1'?\n\nAll data will be permanently deleted!").arg(table),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // A non-null parent whose guard went null was destroyed while the box was up, so the answer
    // counts as No even after a click on Yes. A null parent only needs Yes.
    return !(parent && !owner) && answer == QMessageBox::Yes;
}

namespace {

const QString kChange = QStringLiteral("The truncation of table '%1'");

} // namespace

QString statement(const QString& database, const QString& table)
{
    return QStringLiteral("TRUNCATE TABLE ") + qualifiedName(database, table);
}

WriteUnitResult send(ServerSession* session, const QString& database, const QString& table,
                     const StatementStop& stop, bool refuseWait)
{
    // A null session sends nothing and returns a default-constructed result.
    if (!session)
        return WriteUnitResult();
    const QString sql = statement(database, table);
    // The unit holds exactly one statement and runs in WriteUnitMode::Single. With refuseWait,
    // ServerOperation::refusingWait's form of the SQL is sent in place of the plain statement.
    return session->runWriteUnitSync({{refuseWait ? ServerOperation::refusingWait(sql) : sql, {}, -1}},
                                     WriteUnitMode::Single, QString(), {}, stop);
}

bool report(QWidget* parent, const WriteUnitResult& result, const QString& table,
            const std::function<void()>& readAgain, const QString& lead)
{
    return reportSchemaOutcome(parent, result, QStringLiteral("Failed to truncate table: "),
                               kChange.arg(table), readAgain, lead);
}

void run(QWidget* parent, DatabaseBridge* bridge, const QString& database, const QString& table,
         std::function<void()> emptied, std::function<void()> readAgain)
{
    if (!confirm(parent, table))
        return;
    LockWaitBox::runSchemaStatement(parent, bridge, statement(database, table),
                                    QStringLiteral("Truncating table '%1'...").arg(table), kChange.arg(table),
                                    QStringLiteral("Truncate Stopped"),
                                    [parent = QPointer<QWidget>(parent), table, emptied = std::move(emptied),
                                     readAgain = std::move(readAgain)](const WriteUnitResult& result) {
                                        // `emptied` runs only when report returns true and a
                                        // callback was given; in every other case report has
                                        // already dealt with the result.
                                        if (report(parent, result, table, readAgain) && emptied)
                                            emptied();
                                    });
}

} // namespace TableTruncation
