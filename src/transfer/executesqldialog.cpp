/*
 * Runs an SQL script file against one database in a background SqlScriptTask and shows its
 * progress as value labels, a progress bar, a percentage in the window title and log lines. The
 * constructor builds the labelled rows through setupUi and keeps each value label. startExecution
 * takes a use of the bridge and wraps every task callback with postedTo, so the task's reports run
 * here on the window's thread. When the task finds a file that holds or names several databases,
 * it waits for the modal question in askSeveralDatabases. handleFinished logs the outcome and,
 * except when the file could not be opened, emits executionFinished.
 */
#include "transfer/executesqldialog.h"

#include "core/databasebridge.h"
#include "sqltext/sqlquoting.h"

#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

namespace {

// The percentage becomes the prefix of the window title, so 42 gives "42% - Execute SQL File".
QString title(int percent)
{
    return QStringLiteral("%1% - Execute SQL File").arg(percent);
}

} // namespace

ExecuteSqlDialog::ExecuteSqlDialog(const QString& database, DatabaseBridge* bridge, QWidget* parent)
    : TransferProgressDialog(parent)
    , database(database)
    , bridge(bridge)
{
    setWindowTitle(title(0));
    // A null bridge, or a host left empty, is shown as localhost.
    const QString host = bridge ? bridge->connectionInfo().host : QString();
    // The value labels are taken below by position, so the indexes must follow the order of these
    // rows.
    const QList<QLabel*> values = setupUi({
        {QStringLiteral("Server:"), host.isEmpty() ? QStringLiteral("localhost") : host},
        {QStringLiteral("Database:"), database},
        {QStringLiteral("Execute file:"), QString()},
        {QStringLiteral("Statements:"), QStringLiteral("0")},
        {QStringLiteral("Success:"), QStringLiteral("0")},
        {QStringLiteral("Errors:"), QStringLiteral("0")},
        {QStringLiteral("Time:"), QStringLiteral("00:00.00")},
    });
    serverValueLabel = values.at(0);
    databaseValueLabel = values.at(1);
    fileValueLabel = values.at(2);
    statementsValueLabel = values.at(3);
    successValueLabel = values.at(4);
    errorsValueLabel = values.at(5);
    timeValueLabel = values.at(6);
}

ExecuteSqlDialog::~ExecuteSqlDialog()
{
    // The task posts to this window: it ends first.
    stopAndWait();
}

// The log and the clock start before the connection is checked, so a refused start still ends
// through handleFinished like any other run.
void ExecuteSqlDialog::startExecution(const QString& path)
{
    filePath = path;
    fileValueLabel->setText(path);
    appendLog(QStringLiteral("[SQL] Execution Started (%1)")
                  .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    appendLog(QStringLiteral("[SQL] Reading file..."));
    startTimers();

    // With no bridge an empty guard is used, and any guard that tests false is handled as not
    // connected.
    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    if (!use) {
        // This outcome carries only the error text, and handleFinished reports it the same way it
        // reports an outcome from the task.
        SqlScriptTask::Outcome outcome;
        outcome.error = QStringLiteral("Not connected. Nothing was run.");
        handleFinished(outcome);
        return;
    }

    // The reports reach this window on its thread; the window waits for the
    // task before it goes, so `this` outlives them.
    TaskReports reports;
    // This plain log callback is posted to the window thread later, when postedTo(this, reports)
    // wraps it at the task's creation.
    reports.log = [this](const QString& line) { appendLog(line); };
    SqlScriptTask::Callbacks callbacks;
    // Each callback is wrapped so that a call from the pool thread runs the lambda on this
    // window's thread.
    callbacks.counted = postedTo<void(int, int, int)>(
        this, [this](int total, int skippedTuning, int skippedUse) { showCounted(total, skippedTuning, skippedUse); });
    callbacks.failed = postedTo<void(const SqlScriptTask::Failure&)>(this, [this](const SqlScriptTask::Failure& failure) {
        appendLog(QStringLiteral("[SQL] Error at statement %1 (line %2): %3")
                      .arg(failure.number)
                      .arg(failure.line)
                      .arg(failure.error));
    });
    callbacks.progressed = postedTo<void(const SqlScriptTask::Counts&)>(
        this, [this](const SqlScriptTask::Counts& counts) { showProgress(counts); });
    // The task waits for the answer (or a stop); an answer that never comes
    // because the window went is a stop too.
    callbacks.severalDatabases = postedTo<void(const QStringList&, const QStringList&, std::function<void(bool)>)>(
        this, [this](const QStringList& databases, const QStringList& named, const std::function<void(bool)>& answer) {
            // The modal question runs on the window thread, and its result (true means run) is
            // passed back to the waiting task.
            answer(askSeveralDatabases(databases, named));
        });
    // The task is shared, and handleFinished receives its outcome. The Execute mode is also given
    // to lostConnectionReport when the connection is lost.
    runTask(std::make_shared<SqlScriptTask>(std::move(use), SqlScriptTask::Mode::Execute, database, path,
                                            postedTo(this, reports), callbacks),
            [this](const SqlScriptTask::Outcome& outcome) { handleFinished(outcome); });
}

namespace {

// Quotes each name and joins them the way English lists do. One name stands alone, two names give
// "a and b", and three give "a, b and c", each name written as quotedName writes it. An empty list
// gives an empty string.
QString listed(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << quotedName(name);
    if (quoted.size() <= 2)
        return quoted.join(QLatin1String(" and "));
    return QStringList(quoted.mid(0, quoted.size() - 1)).join(QLatin1String(", ")) + QLatin1String(" and ")
        + quoted.constLast();
}

} // namespace

// A file of several databases run into one: their tables land side by
// side, and those of the same name replace each other. A table named with
// another database is written there, not into this one.
bool ExecuteSqlDialog::askSeveralDatabases(const QStringList& databases, const QStringList& named)
{
    // The question is built from up to two paragraphs. When both lists are empty, the text starts
    // with the two newlines that come before the closing question.
    QString text;
    if (!databases.isEmpty()) {
        text = QStringLiteral("This file holds %1 databases: %2.\n\nIt runs into the one database `%3`: the tables of "
                              "all of them are created there, and a table of one database replaces the table of the "
                              "same name from another.")
                   .arg(databases.size())
                   .arg(listed(databases), escapeIdentifier(database));
    }
    // The blank line is inserted only when a first paragraph exists, and a single named database
    // is called "database".
    if (!named.isEmpty()) {
        text += QStringLiteral("%1Statements of this file name tables of the %2 %3: they write there, not into `%4`.")
                    .arg(text.isEmpty() ? QString() : QStringLiteral("\n\n"),
                         named.size() == 1 ? QStringLiteral("database") : QStringLiteral("databases"), listed(named),
                         escapeIdentifier(database));
    }
    text += QStringLiteral("\n\nRun the file into `%1` anyway?").arg(escapeIdentifier(database));
    // No is the default button, so running the file needs an explicit Yes.
    const bool run = QMessageBox::question(this, QStringLiteral("Several Databases"), text,
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
    if (run) {
        // The two lists are merged in order without repeats, so databases [a, b] and named [b, c]
        // log a, b, c.
        QStringList all = databases;
        for (const QString& name : named) {
            if (!all.contains(name))
                all << name;
        }
        QStringList quoted;
        for (const QString& name : std::as_const(all))
            quoted << quotedName(name);
        // The verb is "names" when statements name other databases and "holds" otherwise.
        appendLog(QStringLiteral("[SQL] The file %1 the databases %2; running it into `%3` as asked.")
                      .arg(named.isEmpty() ? QStringLiteral("holds") : QStringLiteral("names"),
                           quoted.join(QLatin1String(", ")), escapeIdentifier(database)));
    }
    return run;
}

void ExecuteSqlDialog::showCounted(int total, int skippedTuning, int skippedUse)
{
    // The total is kept for the title's percentage. A total of 0 gives the range 0 to 0 and a
    // title stuck at 0%.
    totalStatements = total;
    progressBar->setRange(0, total);
    appendLog(QStringLiteral("[SQL] Found %1 statements.").arg(total));
    if (skippedTuning > 0) {
        appendLog(QStringLiteral("[SQL] Skipped %1 read-only session tuning statement(s) (e.g. max_allowed_packet).")
                      .arg(skippedTuning));
    }
    if (skippedUse > 0) {
        appendLog(QStringLiteral("[SQL] Skipped %1 USE/CREATE DATABASE statement(s); using target database '%2'.")
                      .arg(skippedUse)
                      .arg(database));
    }
}

void ExecuteSqlDialog::showProgress(const SqlScriptTask::Counts& counts)
{
    statementsValueLabel->setText(QString::number(counts.processed));
    successValueLabel->setText(QString::number(counts.succeeded));
    errorsValueLabel->setText(QString::number(counts.failed));
    // Clamped so that more processed statements than were counted cannot push the bar past its
    // end.
    progressBar->setValue(qMin(counts.processed, progressBar->maximum()));
    // The product is computed in 64 bits so that a large count cannot overflow. For example, 37 of
    // 120 statements gives 3700 / 120 = 30%.
    setWindowTitle(title(totalStatements > 0 ? int(qint64(counts.processed) * 100 / totalStatements) : 0));
}

void ExecuteSqlDialog::handleFinished(const SqlScriptTask::Outcome& outcome)
{
    using Status = SqlScriptTask::Outcome::Status;
    // taskEnded comes first on every path, so the clock and the controls stop before anything is
    // reported.
    taskEnded();

    // When the file was never opened, a single log line is written and no signal is emitted.
    if (outcome.status == Status::NotOpened) {
        appendLog(QStringLiteral("Error: Cannot open file for reading."));
        return;
    }
    if (outcome.status == Status::Refused) {
        appendLog(QStringLiteral("[SQL] Error: %1").arg(outcome.error));
        appendLog(QString(50, QLatin1Char('-')));
        succeeded = false;
        emit executionFinished(false);
        return;
    }

    // The final counts are shown before any report, so the labels match the lines that follow.
    showProgress(outcome.counts);
    for (const QString& line : SqlScriptTask::skippedRowsReport(outcome))
        appendLog(QStringLiteral("[SQL] ") + line);
    // Both of these statuses end with one error line, taken from the report that matches the
    // status.
    if (outcome.status == Status::ConnectionLost || outcome.status == Status::QuotingDiffers) {
        appendLog(QStringLiteral("[SQL] Error: %1")
                      .arg(outcome.status == Status::QuotingDiffers
                               ? SqlScriptTask::quotingReport(outcome)
                               : SqlScriptTask::lostConnectionReport(outcome, SqlScriptTask::Mode::Execute)));
        appendLog(QString(50, QLatin1Char('-')));
        openButton->setEnabled(true);
        succeeded = false;
        emit executionFinished(false);
        return;
    }
    const int errors = outcome.counts.failed;
    // Success needs all three: the run finished, no statement failed, and the transaction was
    // committed.
    succeeded = outcome.status == Status::Finished && errors == 0 && outcome.committed;
    if (outcome.commitUnknown) {
        // The server may have made the COMMIT: nothing is said to be rolled
        // back, and nothing invites running the file a second time.
        appendLog(QStringLiteral("[SQL] The connection was lost after COMMIT was sent (%1): it is not known whether "
                                 "the changes were committed. Look at the database before running the file again.")
                      .arg(outcome.commitError));
        appendLog(QStringLiteral("[SQL] Finished at %1 (%2 s)")
                      .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                      .arg(double(elapsed.elapsed()) / 1000.0, 0, 'f', 3));
        appendLog(QString(50, QLatin1Char('-')));
        openButton->setEnabled(true);
        emit executionFinished(false);
        return;
    }
    // A commit error is reported even when statements also failed. A clean run that did not commit
    // is reported the same way, with whatever commitError holds.
    if (!outcome.commitError.isEmpty() || (outcome.status == Status::Finished && errors == 0 && !outcome.committed))
        appendLog(QStringLiteral("[SQL] Commit failed: %1").arg(outcome.commitError));
    else if (outcome.status == Status::Finished && errors > 0)
        appendLog(QStringLiteral("[SQL] Transaction rolled back due to errors."));

    // Only a successful run fills the bar and shows 100%. Any other run keeps the last progress
    // that was shown.
    if (succeeded) {
        progressBar->setValue(totalStatements);
        setWindowTitle(title(100));
    }
    appendLog(QStringLiteral("[SQL] Finished at %1 (%2 s)")
                  .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                  .arg(double(elapsed.elapsed()) / 1000.0, 0, 'f', 3));
    // What committed on the server (CREATE, COMMIT, autocommit, ...) and
    // the rows of tables without transactions stay through the rollback.
    const QString rolledBack = SqlScriptTask::rolledBackReport(outcome);
    // Both the stopped line and the errors line end with the rollback report built above.
    if (succeeded)
        appendLog(QStringLiteral("[SQL] Execution completed successfully."));
    else if (outcome.status == Status::Stopped)
        appendLog(QStringLiteral("[SQL] Execution stopped after %1 statements. %2")
                      .arg(outcome.counts.processed)
                      .arg(rolledBack));
    else
        appendLog(QStringLiteral("[SQL] Execution finished with errors (%1). %2").arg(errors).arg(rolledBack));
    appendLog(QString(50, QLatin1Char('-')));
    openButton->setEnabled(true);
    emit executionFinished(succeeded);
}
