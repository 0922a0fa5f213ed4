/*
 * Lists a database's backup files, makes new ones with SqlDumpTask, restores a chosen one with
 * SqlScriptTask and deletes them. A backup or restore first calls beginOperation, which sets
 * `busy`, disables the buttons and starts the elapsed-time timer; the task runs under TaskControl
 * and its completion callback calls onOperationFinished, which re-enables everything and reports.
 * A restore lists the database's triggers before and after it runs, to name those it removed.
 * While a task runs, the Close button, the window's close and reject all route through
 * TaskControl, which stops the task before the dialog closes.
 */
#include "transfer/backupdialog.h"

#include "core/databasebridge.h"
#include "core/futurecontinuation.h"
#include "sqltext/sqlquoting.h"
#include "transfer/backupstore.h"
#include "transfer/dumptablewriter.h"
#include "transfer/sqldumptask.h"
#include "transfer/sqlscripttask.h"
#include "transfer/taskcontrol.h"
#include "widgets/themecolors.h"
#include "widgets/themehelpers.h"
#include "widgets/thememanager.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Interval, in milliseconds, at which the elapsed-time label is refreshed while an operation runs.
constexpr int kRefreshMs = 100;
// A list item's mark: the backup lies in the folder earlier versions shared
// between all servers.
constexpr int kSharedFolderRole = Qt::UserRole + 1;
// At most this many failed statements are named in a restore report; the rest are only counted.
constexpr int kListedFailures = 20;

// Maps a dump outcome to its message; a finished run's warnings are joined with spaces after the
// success text.
QString backupOutcomeMessage(const SqlDumpTask::Outcome& outcome)
{
    switch (outcome.status) {
    case SqlDumpTask::Outcome::Status::Finished:
        if (!outcome.warnings.isEmpty())
            return QStringLiteral("Backup completed with a warning: ") + outcome.warnings.join(QLatin1Char(' '));
        return QStringLiteral("Backup completed successfully.");
    case SqlDumpTask::Outcome::Status::Stopped:
        return QStringLiteral("Backup stopped; no backup file was kept.");
    case SqlDumpTask::Outcome::Status::Failed:
        break;
    }
    // Only Failed reaches here: a file that never opened is told apart from a failure during the
    // dump.
    if (!outcome.fileOpened)
        return QStringLiteral("Failed to open file for writing.");
    return QStringLiteral("Backup failed: %1. No backup file was kept.").arg(outcome.error);
}

// What a restore did, for the log and the closing box.
QString restoreReport(const SqlScriptTask::Outcome& outcome, const QString& database)
{
    using Status = SqlScriptTask::Outcome::Status;
    // Statuses that ended the run early return at once; only Finished goes on through the commit
    // checks below.
    switch (outcome.status) {
    case Status::NotOpened:
        return QStringLiteral("Failed to open backup file.");
    case Status::Refused:
        return outcome.error;
    case Status::ConnectionLost:
        return QStringLiteral("Restore stopped. ")
            + SqlScriptTask::lostConnectionReport(outcome, SqlScriptTask::Mode::Restore);
    case Status::QuotingDiffers:
        return QStringLiteral("Restore stopped. ") + SqlScriptTask::quotingReport(outcome);
    case Status::Stopped:
        return QStringLiteral("Restore stopped after %1 statements. %2")
            .arg(outcome.counts.processed)
            .arg(SqlScriptTask::rolledBackReport(outcome));
    case Status::Finished:
        break;
    }
    // Checked first: when the COMMIT's answer was lost, neither a commit nor a rollback can be
    // reported.
    if (outcome.commitUnknown) {
        return QStringLiteral("The connection was lost after COMMIT was sent (%1): it is not known whether the "
                              "restore was committed. Look at database '%2' before restoring again.")
            .arg(outcome.commitError, database);
    }
    // The server rolled back the whole transaction with a failure: the run
    // ended there, and nothing was committed.
    if (!outcome.record.rolledBackByServer().isNull()) {
        // The last recorded failure is the statement that ended the run.
        const SqlScriptTask::Failure& last = outcome.failures.constLast();
        return QStringLiteral("Restore ended with errors (%1). Last error (line %2): %3\n%4")
            .arg(outcome.counts.failed)
            .arg(last.line)
            .arg(last.error, SqlScriptTask::rolledBackReport(outcome));
    }
    // A finished run that did not commit reports the commit error and what was rolled back.
    if (!outcome.commitError.isEmpty() || !outcome.committed)
        return QStringLiteral("Restore commit failed: %1 %2").arg(outcome.commitError, SqlScriptTask::rolledBackReport(outcome));

    // For example, 120 statements OK, 2 errors and 1 skipped USE give "Restore finished (120
    // statements OK, 2 error(s), skipped 1 USE/CREATE DATABASE) in database 'db'.", then the last
    // error and the failed list.
    const int errors = outcome.counts.failed;
    QString report = QStringLiteral("Restore finished (%1 statements OK").arg(outcome.counts.succeeded);
    if (errors > 0)
        report += QStringLiteral(", %1 error(s)").arg(errors);
    if (outcome.skippedUse > 0)
        report += QStringLiteral(", skipped %1 USE/CREATE DATABASE").arg(outcome.skippedUse);
    report += QStringLiteral(") in database '%1'.").arg(database);
    for (const QString& line : SqlScriptTask::skippedRowsReport(outcome))
        report += QLatin1Char('\n') + line;
    if (errors == 0)
        return report;

    const SqlScriptTask::Failure& last = outcome.failures.constLast();
    report += QStringLiteral("\nLast error (line %1): %2").arg(last.line).arg(last.error);
    QStringList failed;
    // With 25 failures, the first 20 are listed as "number (line n)" and " and 5 more (see the
    // log)" follows.
    for (qsizetype i = 0; i < outcome.failures.size() && i < kListedFailures; ++i)
        failed << QStringLiteral("%1 (line %2)").arg(outcome.failures.at(i).number).arg(outcome.failures.at(i).line);
    report += QStringLiteral("\nFailed statements: %1").arg(failed.join(QLatin1String(", ")));
    if (outcome.failures.size() > kListedFailures)
        report += QStringLiteral(" and %1 more (see the log)").arg(outcome.failures.size() - kListedFailures);
    report += QStringLiteral(".\nThe statements that succeeded stay committed: tables the file dropped and created "
                             "stay as the file left them.");
    // `ran` marks a failed statement that still executed, so its row changes stay committed too.
    if (std::any_of(outcome.failures.cbegin(), outcome.failures.cend(), [](const SqlScriptTask::Failure& failure) {
            return failure.ran;
        })) {
        report += QStringLiteral(" So do the rows of the failed statements whose values the server changed: they ran, "
                                 "and their rows stay as the server changed them.");
    }
    return report;
}

// The triggers of the database, each as "`name` on table `table`": a
// restore re-creates the tables its file holds, which drops their
// triggers, and the file may not hold them all (a backup made by an account
// that could not see them).
QString triggerListStatement(const QString& database)
{
    // The database goes in as a quoted string literal; ordering by table, then name, keeps the
    // before and after lists comparable in the same order.
    return QStringLiteral("SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE FROM information_schema.TRIGGERS"
                          " WHERE TRIGGER_SCHEMA = %1 ORDER BY EVENT_OBJECT_TABLE, TRIGGER_NAME")
        .arg(sqlNameLiteral(database));
}

// Column 0 is the trigger's name and column 1 its table; both are quoted so the before and after
// lists compare as the same text.
QStringList triggersOf(const QueryResult& listed)
{
    QStringList triggers;
    for (const QVariantList& row : listed.rows)
        triggers << QStringLiteral("%1 on table %2").arg(quotedName(row.value(0).toString()),
                                                         quotedName(row.value(1).toString()));
    return triggers;
}

// What the restore removed that its file does not hold; empty for nothing.
QString goneTriggersText(const QStringList& before, const QStringList& after)
{
    // Only triggers present before and missing after are reported; triggers the restore added are
    // ignored. The leading newline lets the text be appended to the restore report.
    QStringList gone;
    for (const QString& trigger : before) {
        if (!after.contains(trigger))
            gone << trigger;
    }
    if (gone.isEmpty())
        return QString();
    return QStringLiteral("\nThese triggers were there before the restore and are not now: the backup does not hold "
                          "them, and the restore re-created their tables without them: %1.")
        .arg(gone.join(QStringLiteral(", ")));
}

} // namespace

// setupUi must come before applyTheme, which styles the labels it creates, and before TaskControl,
// which logs its waits into logView; the list is filled last, once the bridge is set.
BackupDialog::BackupDialog(const QString& database, const QString& serverName, DatabaseBridge* bridge,
                           QWidget* parent)
    : QDialog(parent)
    , database(database)
    , serverName(serverName)
    , bridge(bridge)
{
    setWindowTitle(QStringLiteral("Database Backup - ") + database);
    resize(550, 500);
    setupUi();
    ThemeManager::connectThemeChanged(this, [this] { applyTheme(); });
    applyTheme();
    tasks = new TaskControl(this);
    tasks->logWaitsTo(logView);
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &BackupDialog::updateTimer);
    updateBackupList();
}

// Stopping and waiting here keeps the task from posting callbacks to a destroyed window.
BackupDialog::~BackupDialog()
{
    // The task posts to this window: it ends first.
    tasks->stopAndWait();
}

// Builds the header, the backup list, the status and time labels, a progress bar and log view
// hidden until the first operation, and the button row.
void BackupDialog::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(10);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("backupDialogHeader"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 8, 12, 8);
    headerLayout->setSpacing(10);
    serverCaption = new QLabel(QStringLiteral("SERVER:"), header);
    serverValue = new QLabel(serverName, header);
    databaseCaption = new QLabel(QStringLiteral("DATABASE:"), header);
    databaseValue = new QLabel(database, header);
    headerLayout->addWidget(serverCaption);
    headerLayout->addWidget(serverValue);
    headerLayout->addSpacing(20);
    headerLayout->addWidget(databaseCaption);
    headerLayout->addWidget(databaseValue);
    headerLayout->addStretch();
    layout->addWidget(header);

    versionsLabel = new QLabel(QStringLiteral("Backup Versions:"), this);
    layout->addWidget(versionsLabel);
    backupList = new QListWidget(this);
    layout->addWidget(backupList);

    statusLabel = new QLabel(QStringLiteral("Ready"), this);
    layout->addWidget(statusLabel);
    timeLabel = new QLabel(QStringLiteral("00:00"), this);
    layout->addWidget(timeLabel);

    progressBar = new QProgressBar(this);
    // The bar shows a percentage: the dump by tables done, the restore by bytes run.
    progressBar->setRange(0, 100);
    progressBar->hide();
    layout->addWidget(progressBar);
    logView = new QTextEdit(this);
    logView->setReadOnly(true);
    logView->setFixedHeight(100);
    logView->hide();
    layout->addWidget(logView);

    auto* buttons = new QHBoxLayout;
    newBackupButton = new QPushButton(QStringLiteral("New Backup"), this);
    restoreButton = new QPushButton(QStringLiteral("Restore"), this);
    deleteButton = new QPushButton(QStringLiteral("Delete"), this);
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(newBackupButton);
    buttons->addWidget(restoreButton);
    buttons->addWidget(deleteButton);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    connect(newBackupButton, &QPushButton::clicked, this, &BackupDialog::handleNewBackup);
    connect(restoreButton, &QPushButton::clicked, this, &BackupDialog::handleRestore);
    connect(deleteButton, &QPushButton::clicked, this, &BackupDialog::handleDelete);
    connect(closeButton, &QPushButton::clicked, this, &BackupDialog::onCloseClicked);
}

void BackupDialog::applyTheme()
{
    // The colours are filled in two arg calls: the first replaces %1 to %9, the second the lowest
    // placeholders left, %10 to %13.
    setStyleSheet(
        QStringLiteral(
            "QDialog { background-color: %1; color: %2; font-family: 'Segoe UI', sans-serif; }"
            "QListWidget { background-color: %3; color: %4; border: none; font-size: 13px; outline: none; }"
            "QListWidget::item { padding: 4px 8px; border: none; }"
            "QListWidget::item:selected { background-color: %5; color: %6; }"
            "QListWidget::item:hover:!selected { background-color: %7; }"
            "QPushButton { background-color: %8; color: %2; border: 1px solid %9; padding: 6px 12px;"
            " border-radius: 3px; min-width: 80px; }"
            "QPushButton:hover { background-color: %10; }"
            "QPushButton:disabled { color: %11; background-color: %1; }"
            "QTextEdit { background-color: %3; color: %4; border: 1px solid %12;"
            " font-family: Consolas, monospace; font-size: 11px; }"
            "QProgressBar { border: 1px solid %12; background-color: %3; height: 18px; color: %4;"
            " text-align: center; }"
            "QProgressBar::chunk { background-color: %13; }")
            .arg(themeColor(bgSurface), themeColor(textPrimary), themeColor(bgBase), themeColor(textPrimary),
                 themeColor(selectionBg), themeColor(selectionText), themeColor(bgControl), themeColor(bgControl),
                 themeColor(borderLight))
            .arg(themeColor(bgHover), themeColor(textDisabled), themeColor(bgControl), QString::fromLatin1(success)));
    // The header is found by the object name given it in setupUi.
    if (auto* header = findChild<QWidget*>(QStringLiteral("backupDialogHeader")))
        header->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 4px;").arg(themeColor(bgControl)));
    const QString caption = QStringLiteral("color: %1; font-size: 11px; font-weight: bold;").arg(themeColor(textMuted));
    serverCaption->setStyleSheet(caption);
    databaseCaption->setStyleSheet(caption);
    serverValue->setStyleSheet(
        QStringLiteral("font-weight: bold; color: %1; font-size: 13px;").arg(themeColor(textPrimary)));
    databaseValue->setStyleSheet(
        QStringLiteral("font-weight: bold; color: %1; font-size: 13px;").arg(QString::fromLatin1(accentHover)));
    versionsLabel->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 12px; margin-top: 10px; color: %1;")
                                     .arg(themeColor(textSecondary)));
    timeLabel->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(textMuted)));
}

// Names the folder this server's backups go in: its name, or else host and port, such as
// "db.local_3306"; with no bridge, a default ConnectionInfo's host and port are used.
QString BackupDialog::serverKey() const
{
    if (!serverName.isEmpty())
        return serverName;
    const ConnectionInfo info = bridge ? bridge->connectionInfo() : ConnectionInfo();
    return QStringLiteral("%1_%2").arg(info.host).arg(info.port);
}

// Names the server for the user and for a backup's header, such as "prod (db.local:3306)" or
// "localhost:3306" when the name and host are empty; originText compares a backup's recorded
// server against this text.
QString BackupDialog::serverDescription() const
{
    if (!bridge)
        return serverName;
    const ConnectionInfo info = bridge->connectionInfo();
    const QString address = QStringLiteral("%1:%2").arg(info.host.isEmpty() ? QStringLiteral("localhost") : info.host)
                                .arg(info.port);
    return serverName.isEmpty() ? address : QStringLiteral("%1 (%2)").arg(serverName, address);
}

// Each item keeps its file's path under Qt::UserRole; shared-folder items also get
// kSharedFolderRole, which handleRestore reads to choose the origin warning.
void BackupDialog::updateBackupList()
{
    backupList->clear();
    // This server's backups, then those earlier versions kept for every
    // server alike, marked as such.
    const QList<BackupStore::Entry> own = BackupStore::list(BackupStore::folder(serverKey(), database), database);
    const QString shared = BackupStore::sharedFolder(database);
    const QList<BackupStore::Entry> old =
        QFileInfo(shared).isDir() ? BackupStore::list(shared, database) : QList<BackupStore::Entry>();
    for (const BackupStore::Entry& entry : own) {
        auto* item = new QListWidgetItem(entry.text, backupList);
        item->setData(Qt::UserRole, entry.path);
    }
    for (const BackupStore::Entry& entry : old) {
        auto* item = new QListWidgetItem(entry.text + QStringLiteral(" - server unknown"), backupList);
        item->setData(Qt::UserRole, entry.path);
        item->setData(kSharedFolderRole, true);
    }
    // Restore and Delete are enabled only when at least one backup is listed.
    const bool any = !own.isEmpty() || !old.isEmpty();
    restoreButton->setEnabled(any);
    deleteButton->setEnabled(any);
}

void BackupDialog::updateTimer()
{
    // Shows minutes and seconds, with minutes wrapping at an hour: 3,725,000 ms gives "02:05".
    const qint64 ms = elapsed.isValid() ? elapsed.elapsed() : 0;
    timeLabel->setText(QStringLiteral("%1:%2")
                           .arg((ms / 60000) % 60, 2, 10, QLatin1Char('0'))
                           .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0')));
}

// `busy` is set first so that the handlers and currentBackupPath refuse a second operation until
// onOperationFinished clears it.
void BackupDialog::beginOperation(const QString& status, const QString& logLine)
{
    busy = true;
    newBackupButton->setEnabled(false);
    restoreButton->setEnabled(false);
    deleteButton->setEnabled(false);
    progressBar->show();
    logView->show();
    progressBar->setValue(0);
    logView->clear();
    statusLabel->setText(status);
    logView->append(logLine);
    elapsed.start();
    refreshTimer->start(kRefreshMs);
}

// Writes a new file named for the current time into this server's folder and runs the dump in the
// background.
void BackupDialog::handleNewBackup()
{
    if (busy)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QString name = BackupStore::fileName(database, now);
    const QString path = BackupStore::folder(serverKey(), database) + QLatin1Char('/') + name;
    beginOperation(QStringLiteral("Backing up database: %1...").arg(database),
                   QStringLiteral("[INFO] Starting backup for database: %1 to %2").arg(database, name));

    // An empty guard, from no bridge or a connection that cannot be used, ends the operation at
    // once through onOperationFinished, which also resets the buttons.
    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    if (!use) {
        onOperationFinished(false, QStringLiteral("Not connected."));
        return;
    }
    SqlDumpTask::Options options;
    options.database = database;
    options.filePath = path;
    // The dump's own header comment is replaced by this one, which records the server through
    // BackupStore::serverLine for originText to read back later.
    options.headerComment = false;
    options.header = QStringLiteral("-- Pelvor Backup\n-- Database: %1\n-- Date: %2\n%3\n\n")
                         .arg(DumpTableWriter::commentSafe(database), now.toString(Qt::TextDate),
                              BackupStore::serverLine(serverDescription()));
    SqlDumpTask::Callbacks callbacks;
    callbacks.relationStarted =
        postedTo<void(int, int, const QString&)>(this, [this](int index, int count, const QString& table) {
            statusLabel->setText(QStringLiteral("Backing up table %1/%2: %3").arg(index + 1).arg(count).arg(table));
            progressBar->setValue(count > 0 ? index * 100 / count : 0);
        });
    // Only a Finished status counts as success; its warnings make it a warned success.
    tasks->start(std::make_shared<SqlDumpTask>(std::move(use), options, TaskReports(), callbacks),
                 [this](const SqlDumpTask::Outcome& outcome) {
                     const bool success = outcome.status == SqlDumpTask::Outcome::Status::Finished;
                     if (success)
                         progressBar->setValue(100);
                     onOperationFinished(success, backupOutcomeMessage(outcome), !outcome.warnings.isEmpty());
                 });
    // While the task runs, the Close button acts as Stop: onCloseClicked chooses by `busy`.
    closeButton->setText(QStringLiteral("Stop"));
}

// Where the chosen backup was made, said before it overwrites anything: a
// backup of a database of the same name on another server is never
// restored unsaid.
QString BackupDialog::originText(const QString& path, bool sharedFolder) const
{
    // A shared-folder backup cannot be traced to any server; otherwise the server named in the
    // file is compared with this one.
    if (sharedFolder) {
        return QStringLiteral("The server this backup was made on is unknown: it was kept in the folder that earlier "
                              "versions shared between all servers, so it may come from another server.");
    }
    const QString recorded = BackupStore::recordedServer(path);
    if (recorded.isEmpty())
        return QStringLiteral("The server this backup was made on is unknown: the file does not name it.");
    if (recorded != serverDescription())
        return QStringLiteral("This backup was made on server %1, not on this one.").arg(recorded);
    return QStringLiteral("This backup was made on this server, %1.").arg(recorded);
}

// currentBackupPath is empty while busy or with nothing selected, so a current item exists below.
void BackupDialog::handleRestore()
{
    const QString path = currentBackupPath();
    if (path.isEmpty())
        return;
    const bool shared = backupList->currentItem()->data(kSharedFolderRole).toBool();
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, QStringLiteral("Restore Backup"),
        QStringLiteral("Warning: You are about to restore backup to database: %1 on server %2.\n\n%3\n\nThe tables, "
                       "views, routines, triggers and events the backup holds are put back in %1 as they were when "
                       "it was made: changes made to them since are lost. Whatever was created after the backup "
                       "stays as it is. This action cannot be undone.\n\nAre you sure you want to proceed?")
            .arg(database, serverDescription(), originText(path, shared)),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    beginOperation(QStringLiteral("Restoring to database: %1...").arg(database),
                   QStringLiteral("[INFO] Restoring from %1 to database: %2").arg(QFileInfo(path).fileName(), database));
    // The connection is checked after beginOperation so that onOperationFinished restores the
    // buttons.
    if (!bridge) {
        onOperationFinished(false, QStringLiteral("Not connected."));
        return;
    }
    // The triggers before the restore, to tell those it removed.
    whenFinished(this, bridge->executeNativeQuery(triggerListStatement(database)),
                 [this, path](const QueryResult& before) {
                     // The Close button is disabled only by showStopping, so a Stop or close
                     // during the trigger query ends here before any statement is run.
                     if (!closeButton->isEnabled()) {
                         onOperationFinished(false, QStringLiteral("Restore stopped; nothing was run."));
                         return;
                     }
                     // A failed trigger query gives no list, so no triggers are compared
                     // afterwards.
                     runRestore(path, before.error.isEmpty() ? std::optional<QStringList>(triggersOf(before))
                                                             : std::nullopt);
                 });
}

// Runs the backup file into the database as a restore, logging each failed statement as it
// happens.
void BackupDialog::runRestore(const QString& path, const std::optional<QStringList>& triggersBefore)
{
    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    if (!use) {
        onOperationFinished(false, QStringLiteral("Not connected."));
        return;
    }
    SqlScriptTask::Callbacks callbacks;
    callbacks.failed = postedTo<void(const SqlScriptTask::Failure&)>(this, [this](const SqlScriptTask::Failure& failure) {
        logView->append(QStringLiteral("[ERROR] Statement %1 (line %2): %3")
                            .arg(failure.number)
                            .arg(failure.line)
                            .arg(failure.error));
    });
    callbacks.progressed = postedTo<void(const SqlScriptTask::Counts&)>(this, [this](const SqlScriptTask::Counts& counts) {
        statusLabel->setText(
            QStringLiteral("Restoring to database: %1... %2 statements").arg(database).arg(counts.processed));
        // Progress follows bytes run: 3 MB of a 12 MB file gives 25; an empty file size gives 0
        // rather than dividing by zero.
        progressBar->setValue(counts.fileSize > 0 ? int(counts.bytesRun * 100 / counts.fileSize) : 0);
    });
    tasks->start(std::make_shared<SqlScriptTask>(std::move(use), SqlScriptTask::Mode::Restore, database, path,
                                                 TaskReports(), callbacks),
                 [this, triggersBefore](const SqlScriptTask::Outcome& outcome) {
                     // A restore succeeds only when it finished, committed and had no failed
                     // statement; a finished run with errors is reported as an error.
                     const bool success = outcome.status == SqlScriptTask::Outcome::Status::Finished
                         && outcome.committed && outcome.counts.failed == 0;
                     const QString report = restoreReport(outcome, database);
                     // Shared by both paths below; a non-empty list of lost triggers turns a
                     // success into a warned one.
                     const auto finish = [this, success, report](const QString& gone) {
                         if (success)
                             progressBar->setValue(100);
                         // restoreFinished is emitted whatever the result.
                         emit restoreFinished(success);
                         onOperationFinished(success, report + gone, !gone.isEmpty());
                     };
                     // Without the earlier trigger list or a bridge, the report goes out without a
                     // comparison.
                     if (!triggersBefore || !bridge)
                         return finish(QString());
                     whenFinished(this, bridge->executeNativeQuery(triggerListStatement(database)),
                                  [finish, triggersBefore](const QueryResult& after) {
                                      // If the second trigger query fails, nothing is said about
                                      // triggers.
                                      finish(after.error.isEmpty() ? goneTriggersText(*triggersBefore, triggersOf(after))
                                                                   : QString());
                                  });
                 });
    closeButton->setText(QStringLiteral("Stop"));
}

// Returns no path while an operation runs, so Restore and Delete do nothing then.
QString BackupDialog::currentBackupPath() const
{
    const QListWidgetItem* item = busy ? nullptr : backupList->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// The list is refreshed only when the file was removed; a failed removal leaves it as shown.
void BackupDialog::handleDelete()
{
    const QString path = currentBackupPath();
    if (path.isEmpty())
        return;
    if (QMessageBox::question(this, QStringLiteral("Delete Backup"),
                              QStringLiteral("Are you sure you want to delete this backup version?"),
                              QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (QFile::remove(path))
        updateBackupList();
    else
        QMessageBox::warning(this, QStringLiteral("Delete Failed"), QStringLiteral("Could not delete backup file."));
}

// Clears `busy`, stops the timer, restores the buttons, logs the message with its prefix and shows
// it in a box; the list is refreshed only on success.
void BackupDialog::onOperationFinished(bool success, const QString& message, bool warned)
{
    refreshTimer->stop();
    busy = false;
    closeButton->setText(QStringLiteral("Close"));
    closeButton->setEnabled(true);
    newBackupButton->setEnabled(true);
    restoreButton->setEnabled(true);
    deleteButton->setEnabled(true);
    statusLabel->setText(success ? QStringLiteral("Completed") : QStringLiteral("Error"));
    const QString prefix = !success ? QStringLiteral("[ERROR] ")
        : warned                    ? QStringLiteral("[WARNING] ")
                                    : QStringLiteral("[SUCCESS] ");
    logView->append(prefix + message);
    if (success) {
        updateBackupList();
        if (warned)
            QMessageBox::warning(this, QStringLiteral("Warning"), message);
        else
            QMessageBox::information(this, QStringLiteral("Success"), message);
    } else {
        QMessageBox::critical(this, QStringLiteral("Error"), message);
    }
    // When the stop was asked for to close the window, reject is queued so the dialog closes once
    // this handler has returned.
    if (tasks->closeWhenStopped())
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

// Disabling the button also marks, for handleRestore's trigger query, that a stop was asked for.
void BackupDialog::showStopping()
{
    closeButton->setEnabled(false);
    closeButton->setText(QStringLiteral("Stopping..."));
}

// When idle this closes the window; while an operation runs it asks the task to stop, and the
// dialog stays open to show how it ended.
void BackupDialog::onCloseClicked()
{
    if (!busy) {
        close();
        return;
    }
    showStopping();
    tasks->requestStop();
}

// A close while a backup or restore runs stops it and closes once its end
// is shown: the window goes on meanwhile (a large rollback, a stalled
// connection).
void BackupDialog::closeEvent(QCloseEvent* event)
{
    // While a task runs, the event is ignored; onOperationFinished closes the window once the task
    // has stopped.
    if (tasks->stopToClose()) {
        showStopping();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape and other rejects follow the same path as a close while a task runs.
void BackupDialog::reject()
{
    if (tasks->stopToClose()) {
        showStopping();
        return;
    }
    QDialog::reject();
}
