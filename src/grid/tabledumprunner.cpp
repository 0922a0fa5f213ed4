/*
 * Drives one table dump. start() asks for a path; startWithFile() stores its folder, takes a use
 * of the bridge and hands an SqlDumpTask to TaskControl; handleFinished() closes the progress
 * dialog, reports the result and deletes the runner. The task's callbacks are posted back to this
 * object's thread to move the dialog, and the dialog's Cancel asks TaskControl to stop. Every path
 * ends in handleFinished() or, when the file question is cancelled, in finished(false), and both
 * delete the runner, so it serves a single dump.
 */
#include "grid/tabledumprunner.h"

#include "core/appsettings.h"
#include "core/databasebridge.h"
#include "transfer/taskcontrol.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>

#include <algorithm>
#include <limits>

namespace {

// QProgressDialog takes int values. Negative counts become 0 and counts above INT_MAX stop there,
// so a huge table pins the bar instead of wrapping it.
int barValue(qint64 rows)
{
    return int(std::clamp<qint64>(rows, 0, std::numeric_limits<int>::max()));
}

} // namespace

TableDumpRunner::TableDumpRunner(const QString& database, const QString& table, DatabaseBridge* bridge,
                                 QWidget* viewer)
    : QObject(viewer)
    , m_database(database)
    , m_table(table)
    , m_bridge(bridge)
    , m_viewer(viewer)
    , m_tasks(new TaskControl(this))
{
}

TableDumpRunner::~TableDumpRunner()
{
    // Stops a running dump and blocks until it ends, so no callback or outcome reaches this object
    // once it is gone.
    m_tasks->stopAndWait();
}

bool TableDumpRunner::isRunning() const
{
    return m_tasks->isRunning();
}

void TableDumpRunner::start()
{
    // The folder of the last dump, else the desktop, with the table name as the suggested file
    // name.
    const QString folder =
        AppSettings::windowScope()
            .value(AppSettings::lastDumpFolderKey, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
            .toString();
    const QString path = QFileDialog::getSaveFileName(m_viewer, QStringLiteral("Dump SQL File"),
                                                      folder + QLatin1Char('/') + m_table + QStringLiteral(".sql"),
                                                      QStringLiteral("SQL Files (*.sql)"));
    if (path.isEmpty()) {
        emit finished(false);
        deleteLater();
        return;
    }
    startWithFile(path);
}

void TableDumpRunner::startWithFile(const QString& path)
{
    m_path = path;
    // The folder is stored before the connection is checked, so even a dump that ends with "Not
    // connected" sets the folder for the next question.
    AppSettings::windowScope().setValue(AppSettings::lastDumpFolderKey, QFileInfo(path).absolutePath());

    // A bridge that is gone (the QPointer is null) or one whose use cannot be taken ends the dump
    // at once through handleFinished(), before any dialog exists.
    DatabaseBridge::UseGuard use = m_bridge ? m_bridge->acquireUse() : DatabaseBridge::UseGuard();
    if (!use) {
        SqlDumpTask::Outcome outcome;
        outcome.error = QStringLiteral("Not connected");
        handleFinished(outcome);
        return;
    }

    // The range is 0..1 until the estimate arrives. Auto reset and auto close are off, so the
    // dialog stays open at its maximum until handleFinished() closes it.
    m_progress = new QProgressDialog(QStringLiteral("Dumping data..."), QStringLiteral("Cancel"), 0, 1, m_viewer);
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(0);
    m_progress->setAutoReset(false);
    m_progress->setAutoClose(false);
    m_progress->setValue(0);
    connect(m_progress, &QProgressDialog::canceled, m_tasks, &TaskControl::requestStop);

    // The callbacks reach this object on its thread; it waits for the task
    // before it goes.
    SqlDumpTask::Callbacks callbacks;
    // qMax(1, ...) keeps the range non-empty when the estimate is 0 rows.
    callbacks.totalEstimated = postedTo<void(qint64)>(this, [this](qint64 rows) {
        if (m_progress)
            m_progress->setMaximum(qMax(1, barValue(rows)));
    });
    // The written count is clamped to the maximum because it can pass the estimate. A cancelled
    // dialog is no longer advanced.
    callbacks.rowsWritten = postedTo<void(qint64)>(this, [this](qint64 rows) {
        if (m_progress && !m_progress->wasCanceled())
            m_progress->setValue(qMin(barValue(rows), m_progress->maximum()));
    });
    SqlDumpTask::Options options;
    options.database = m_database;
    options.table = m_table;
    options.filePath = path;
    options.headerComment = false;
    m_tasks->start(std::make_shared<SqlDumpTask>(std::move(use), options, TaskReports(), callbacks),
                   [this](const SqlDumpTask::Outcome& outcome) { handleFinished(outcome); });
}

void TableDumpRunner::handleFinished(const SqlDumpTask::Outcome& outcome)
{
    // Only a finished dump fills the bar. m_progress is cleared so that callbacks, which check it,
    // touch no dialog after this.
    if (m_progress) {
        if (outcome.status == SqlDumpTask::Outcome::Status::Finished)
            m_progress->setValue(m_progress->maximum());
        m_progress->close();
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    switch (outcome.status) {
    case SqlDumpTask::Outcome::Status::Finished:
        // Warnings add a warning box that lists them one per line, on top of a status line that
        // mentions a warning.
        if (!outcome.warnings.isEmpty()) {
            const QString dumped =
                QStringLiteral("Table dumped: %1 rows to %2").arg(outcome.rows).arg(QFileInfo(m_path).fileName());
            emit statusMessage(dumped + QStringLiteral(", with a warning"), 0);
            QMessageBox::warning(m_viewer, QStringLiteral("Dump Warning"),
                                 dumped + QStringLiteral(".\n\n") + outcome.warnings.join(QLatin1Char('\n')));
            break;
        }
        emit statusMessage(QStringLiteral("Table dumped successfully: %1 rows to %2")
                               .arg(outcome.rows)
                               .arg(QFileInfo(m_path).fileName()),
                           0);
        break;
    case SqlDumpTask::Outcome::Status::Stopped:
        emit statusMessage(QStringLiteral("Dump cancelled."), 0);
        break;
    case SqlDumpTask::Outcome::Status::Failed:
        // A file that never opened gets its own message; otherwise the task's error text is shown.
        if (!outcome.fileOpened)
            QMessageBox::critical(m_viewer, QStringLiteral("Error"), QStringLiteral("Cannot create dump file."));
        else
            QMessageBox::critical(m_viewer, QStringLiteral("Error"),
                                  QStringLiteral("Failed to query table.\n%1").arg(outcome.error));
        break;
    }
    // true only for Finished. The runner then schedules its own deletion, so no caller may keep it
    // past this signal.
    emit finished(outcome.status == SqlDumpTask::Outcome::Status::Finished);
    deleteLater();
}
