/*
 * Drops one table, or several, of one database once a DropTablesDialog has confirmed it. A single
 * drop goes through LockWaitBox::runSchemaStatement and reportSchemaOutcome. Several drops share
 * one Drops record held by a shared_ptr: each drop's end handler carries that record and starts
 * the next drop, so the drops run one after another while a window-modal progress dialog shows the
 * current table and any lock it waits for. At the end, failures, stopped drops and lost answers
 * each get one box, and then `ended` runs. Every handler holds a copy of the dropper, so the
 * object the caller built may be gone before the drops end.
 */
#include "mainwindow/tabledropper.h"

#include "widgets/lockwaitbox.h"
#include "widgets/schemaoutcome.h"

#include "core/databasebridge.h"
#include "core/futurecontinuation.h"
#include "core/serveroperation.h"
#include "core/schemastatement.h"
#include "sqltext/sqlquoting.h"

#include <QMessageBox>
#include <QProgressDialog>

#include <memory>

TableDropper::TableDropper(QWidget* parent, DatabaseBridge* bridge, const QString& database,
                           std::function<void()> readAgain)
    : m_parent(parent)
    , m_bridge(bridge)
    , m_database(database)
    , m_readAgain(std::move(readAgain))
{
}

// Default adds no prefix, so the session's own foreign_key_checks applies; On or Off sets it for
// this one DROP only, e.g. Off gives "SET STATEMENT foreign_key_checks = 0 FOR DROP TABLE
// `db`.`t`".
QString TableDropper::dropStatement(const QString& database, const QString& table,
                                    DropTablesDialog::ForeignKeyChecks checks)
{
    const QString drop = QStringLiteral("DROP TABLE ") + qualifiedName(database, table);
    switch (checks) {
    case DropTablesDialog::ForeignKeyChecks::On:
        return QStringLiteral("SET STATEMENT foreign_key_checks = 1 FOR ") + drop;
    case DropTablesDialog::ForeignKeyChecks::Off:
        return QStringLiteral("SET STATEMENT foreign_key_checks = 0 FOR ") + drop;
    case DropTablesDialog::ForeignKeyChecks::Default:
        break;
    }
    return drop;
}

// `checks` is written only when the dialog is accepted. The parent is not checked here: each
// caller checks m_parent itself after this returns.
bool TableDropper::confirm(const QStringList& tables, DropTablesDialog::ForeignKeyChecks* checks)
{
    DropTablesDialog dialog(tables, m_parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *checks = dialog.foreignKeyChecks();
    // The dialog ran an event loop: the connection may have been closed.
    return !m_bridge.isNull();
}


void TableDropper::dropTable(const QString& table, std::function<void()> dropped)
{
    DropTablesDialog::ForeignKeyChecks checks = DropTablesDialog::ForeignKeyChecks::Default;
    // The parent is checked as well, because the dialog's event loop may have destroyed it too;
    // without a parent nothing is sent.
    if (!confirm({table}, &checks) || !m_parent)
        return;
    const QString change = QStringLiteral("The drop of table '%1'").arg(table);
    // The handler captures the parent's QPointer and copies of the two callbacks, never `this`: a
    // caller such as TableListMenu::dropTable builds the dropper as a temporary that is gone long
    // before the drop ends.
    LockWaitBox::runSchemaStatement(m_parent, m_bridge, dropStatement(m_database, table, checks),
                                    QStringLiteral("Dropping table '%1'...").arg(table), change,
                                    QStringLiteral("Drop Stopped"),
                                    [parent = m_parent, change, readAgain = m_readAgain,
                                     dropped = std::move(dropped)](const WriteUnitResult& result) {
                                        // Failures, stops and lost answers are shown by
                                        // reportSchemaOutcome, which is also given readAgain;
                                        // `dropped` runs only when it returns true.
                                        if (!reportSchemaOutcome(parent, result, QStringLiteral("Failed to drop table: "),
                                                                 change, readAgain))
                                            return;
                                        if (dropped)
                                            dropped();
                                    });
}

// State shared by the chain of drops. `next` indexes the table being dropped and only grows.
// `failed` and `lastError` keep only the latest failure, and `unknown` and `stopped` collect names
// for the boxes at the end.
struct TableDropper::Drops
{
    QStringList tables;
    DropTablesDialog::ForeignKeyChecks checks = DropTablesDialog::ForeignKeyChecks::Default;
    qsizetype next = 0;
    bool failed = false;
    QStringList unknown; // answers lost: dropped or not
    QStringList stopped; // stopped while they waited for a lock
    QString lastError;
    QPointer<QProgressDialog> progress;
    std::function<void()> ended;
};

void TableDropper::dropTables(const QStringList& tables, std::function<void()> ended)
{
    if (tables.isEmpty())
        return;
    // A single name takes the single-drop path: no progress dialog, and `ended` runs only after a
    // successful drop, unlike the several-table path, where it always runs.
    if (tables.size() == 1)
        return dropTable(tables.first(), std::move(ended));

    // Made before the dialog so that confirm writes the chosen checks straight into the shared
    // record.
    auto drops = std::make_shared<Drops>();
    if (!confirm(tables, &drops->checks) || !m_parent)
        return;
    drops->tables = tables;
    drops->ended = std::move(ended);
    // The range runs from 0 to the table count. The value is set to a drop's index before that
    // drop and to the maximum at the end. Because the dialog is parented to the window, the
    // QPointer in Drops becomes null if the window goes first, and that ends the chain.
    drops->progress = new QProgressDialog(QStringLiteral("Deleting tables..."), QStringLiteral("Abort"), 0,
                                          int(tables.size()), m_parent);
    drops->progress->setWindowModality(Qt::WindowModal);
    // Shown at once: a drop may wait for a lock from its first moment.
    drops->progress->setMinimumDuration(0);
    drops->progress->show();
    // Only the first drop starts here; each later one is started from the end handler of the one
    // before.
    dropNext(drops);
}

void TableDropper::dropNext(const std::shared_ptr<Drops>& drops) const
{
    QProgressDialog* progress = drops->progress;
    // The chain goes on only while the dialog exists, Abort was not pressed and tables remain.
    // Tables after an Abort are neither dropped nor listed in any box.
    if (progress && !progress->wasCanceled() && drops->next < drops->tables.size()) {
        const QString table = drops->tables.at(drops->next);
        const QString doing = QStringLiteral("Deleting ") + table + QStringLiteral("...");
        progress->setLabelText(doing);
        progress->setValue(int(drops->next));
        // A drop that waits for another session's lock says what for; Abort
        // ends that wait (and the drops after it).
        auto* command = new ServerOperation(progress);
        const auto showWait = [progress, command, doing] {
            progress->setLabelText(doing + QLatin1Char('\n')
                                   + (command->stopRequested() ? QStringLiteral("Stopping...") : command->waitText()));
        };
        QObject::connect(command, &ServerOperation::waiting, progress, showWait);
        QObject::connect(command, &ServerOperation::waitChanged, progress, showWait);
        // Abort stops only a drop that is waiting for a lock; a drop that is already running is
        // left to end, and wasCanceled then keeps the next one from starting.
        QObject::connect(progress, &QProgressDialog::canceled, command, [command] {
            if (command->isWaiting())
                command->stop();
        });
        const QFuture<WriteUnitResult> drop =
            command->runSchemaStatement(m_bridge, dropStatement(m_database, table, drops->checks));
        // The copy of the dropper and the shared Drops keep the database, bridge and state alive
        // across the chain, even after the caller's dropper is destroyed.
        command->onEnd(drop, [dropper = *this, drops, command](const WriteUnitResult& result) {
            command->deleteLater();
            // A stop is checked before the result's status, so each table lands in at most one
            // list; `next` still indexes this drop's table because it grows only afterwards.
            if (command->outcome() == ServerOperation::Outcome::Stopped) {
                drops->stopped.append(drops->tables.at(drops->next));
            } else if (result.status == WriteUnitResult::Status::OutcomeUnknown) {
                drops->unknown.append(drops->tables.at(drops->next));
            } else if (!result.ok()) {
                drops->failed = true;
                // An earlier error is overwritten: if the 2nd and 4th of five drops fail, the box
                // shows only the 4th's error.
                drops->lastError = writeUnitErrorText(result);
            }
            ++drops->next;
            dropper.dropNext(drops);
        });
        return;
    }
    if (progress) {
        progress->setValue(int(drops->tables.size()));
        progress->deleteLater();
    }
    // The boxes come in order (failure, stopped, unknown), each one modal, so `ended` runs only
    // after the user has closed all of them.
    if (drops->failed) {
        QMessageBox::warning(m_parent, QStringLiteral("Warning"),
                             QStringLiteral("Some tables could not be deleted. Last error: ") + drops->lastError,
                             QMessageBox::Ok);
    }
    if (!drops->stopped.isEmpty()) {
        // Names are joined inside the quotes: stopped tables a and b give "The drop of table 'a',
        // 'b'".
        QMessageBox::information(m_parent, QStringLiteral("Drop Stopped"),
                                 LockWaitBox::stoppedText(QStringLiteral("The drop of table '%1'")
                                                              .arg(drops->stopped.join(QStringLiteral("', '")))));
    }
    // `ended` reads the tables again in any case.
    if (!drops->unknown.isEmpty()) {
        // One name gives "The drop of table 'a'"; two give "The drop of tables 'a', 'b'".
        // readAgain is not called here, because `ended` follows.
        QMessageBox::warning(m_parent, QStringLiteral("Statement Outcome Unknown"),
                             changeMayHaveBeenMadeText(QStringLiteral("The drop of %1 '%2'")
                                                           .arg(drops->unknown.size() == 1 ? QStringLiteral("table")
                                                                                           : QStringLiteral("tables"),
                                                                drops->unknown.join(QStringLiteral("', '")))));
    }
    // Runs after failures, stops and an Abort as well.
    if (drops->ended)
        drops->ended();
}
