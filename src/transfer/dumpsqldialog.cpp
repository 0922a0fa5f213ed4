/*
 * Drives the progress window of an SQL dump. startDump fills the labels, starts the timers and
 * launches an SqlDumpTask holding a DatabaseBridge use guard. The task's estimate, row counts, log
 * lines and outcome are posted back to this window's thread. showEstimate sets the bar's range,
 * showProgress moves the bar, the counters and the percent title, and handleFinished logs the
 * outcome and emits dumpFinished. totalRows, set by the estimate, is shared by the progress and
 * finish steps.
 */
#include "transfer/dumpsqldialog.h"


#include "core/databasebridge.h"

#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <limits>

namespace {

int barValue(qint64 rows)
{
    // QProgressBar takes int, so row counts are clamped to 0..INT_MAX; e.g. 3,000,000,000 rows
    // give 2,147,483,647.
    return int(std::clamp<qint64>(rows, 0, std::numeric_limits<int>::max()));
}

QString title(qint64 percent)
{
    // E.g. 42 gives "42% - Dump SQL File".
    return QStringLiteral("%1% - Dump SQL File").arg(percent);
}

} // namespace

DumpSqlDialog::DumpSqlDialog(const QString& database, const QString& table, DatabaseBridge* bridge, QWidget* parent)
    : TransferProgressDialog(parent)
    , database(database)
    , table(table)
    , bridge(bridge)
{
    setWindowTitle(title(0));
    const QList<QLabel*> values = setupUi({
        {QStringLiteral("Server:"), QStringLiteral("localhost")},
        {QStringLiteral("Database:"), database},
        {QStringLiteral("Dump to:"), QString()},
        {QStringLiteral("Processed:"), QStringLiteral("0")},
        {QStringLiteral("Errors:"), QStringLiteral("0")},
        {QStringLiteral("Transferred:"), QStringLiteral("0")},
        {QStringLiteral("Time:"), QStringLiteral("00:00.00")},
    });
    // setupUi returns the value labels in the order of the rows given, so these indexes must
    // follow that list.
    serverValueLabel = values.at(0);
    databaseValueLabel = values.at(1);
    fileValueLabel = values.at(2);
    processedValueLabel = values.at(3);
    errorsValueLabel = values.at(4);
    transferredValueLabel = values.at(5);
    timeValueLabel = values.at(6);
}

DumpSqlDialog::~DumpSqlDialog()
{
    // The task posts to this window and reads its inputs: it ends first.
    stopAndWait();
}

void DumpSqlDialog::startDump(const QString& path)
{
    filePath = path;
    fileValueLabel->setText(path);
    // bridge is a QPointer, so a deleted bridge reads as null and the server label keeps
    // "localhost".
    const QString host = bridge ? bridge->connectionInfo().host : QString();
    serverValueLabel->setText(host.isEmpty() ? QStringLiteral("localhost") : host);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    appendLog(QStringLiteral("[DMP] Dump SQL File Started (%1)").arg(stamp));
    appendLog(QStringLiteral("[DMP] 0> Getting tables"));
    startTimers();

    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    // Without a bridge, or with a guard that does not convert to true, the dump ends at once
    // through handleFinished with the error "Not connected". dumpFinished is still emitted.
    if (!use) {
        SqlDumpTask::Outcome outcome;
        outcome.error = QStringLiteral("Not connected");
        handleFinished(outcome);
        return;
    }

    // The reports reach this window on its thread; the window waits for the
    // task before it goes, so `this` outlives them.
    TaskReports reports;
    reports.log = [this](const QString& line) { appendLog(line); };
    SqlDumpTask::Callbacks callbacks;
    callbacks.totalEstimated = postedTo<void(qint64)>(this, [this](qint64 rows) { showEstimate(rows); });
    callbacks.rowsWritten = postedTo<void(qint64)>(this, [this](qint64 rows) { showProgress(rows); });
    SqlDumpTask::Options options;
    options.database = database;
    options.table = table;
    options.filePath = path;
    options.startStamp = stamp;
    // The use guard is moved into the task, so it is no longer held by this function once it
    // returns.
    runTask(std::make_shared<SqlDumpTask>(std::move(use), options, postedTo(this, reports), callbacks),
            [this](const SqlDumpTask::Outcome& outcome) { handleFinished(outcome); });
}

void DumpSqlDialog::showEstimate(qint64 rows)
{
    totalRows = rows;
    progressBar->setRange(0, barValue(rows));
}

void DumpSqlDialog::showProgress(qint64 rows)
{
    processedValueLabel->setText(QString::number(rows));
    transferredValueLabel->setText(QString::number(rows));
    // Capped at the bar's maximum, since the rows written may pass a low estimate.
    progressBar->setValue(qMin(barValue(rows), progressBar->maximum()));
    // With no estimate the title stays at 0%; e.g. 250 of 1,000 estimated rows gives 25%.
    setWindowTitle(title(totalRows > 0 ? rows * 100 / totalRows : 0));
}

void DumpSqlDialog::handleFinished(const SqlDumpTask::Outcome& outcome)
{
    taskEnded();
    const bool success = outcome.status == SqlDumpTask::Outcome::Status::Finished;
    switch (outcome.status) {
    case SqlDumpTask::Outcome::Status::Finished: {
        processedValueLabel->setText(QString::number(outcome.rows));
        transferredValueLabel->setText(QString::number(outcome.rows));
        // The bar is filled to the estimate, or to the rows written when the estimate was 0; e.g.
        // no estimate and 1,200 rows give a full bar of 1,200.
        const int full = barValue(totalRows >= 1 ? totalRows : outcome.rows);
        progressBar->setValue(full);
        progressBar->setRange(0, full);
        setWindowTitle(title(100));
        appendLog(QStringLiteral("[DMP] Finished at %1 (%2 s)")
                      .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                      .arg(double(elapsed.elapsed()) / 1000.0, 0, 'f', 3));
        if (outcome.warnings.isEmpty())
            appendLog(QStringLiteral("[DMP] Finished successfully."));
        else
            appendLog(QStringLiteral("[DMP] Finished with %1 warning(s): see above.").arg(outcome.warnings.size()));
        appendLog(QString(50, QLatin1Char('-')));
        openButton->setEnabled(true);
        break;
    }
    case SqlDumpTask::Outcome::Status::Stopped:
        appendLog(QStringLiteral("[DMP] Stopped after %1 rows; no file was written.").arg(outcome.rows));
        break;
    case SqlDumpTask::Outcome::Status::Failed:
        errorsValueLabel->setText(QStringLiteral("1"));
        // An error before the file was opened is logged without the [DMP] prefix.
        if (!outcome.fileOpened)
            appendLog(QStringLiteral("Error: ") + outcome.error);
        else
            appendLog(QStringLiteral("[DMP] Error: %1").arg(outcome.error));
        appendLog(QStringLiteral("[DMP] The dump failed; no file was written."));
        break;
    }
    // Emitted for every status, true only for Finished.
    emit dumpFinished(success);
}
