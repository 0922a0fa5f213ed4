#include "transfer/dumpsqldialog.h"

#include "core/databasebridge.h"
#include "core/taskpool.h"
#include "core/themecolors.h"
#include "core/themehelpers.h"
#include "core/thememanager.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <limits>

namespace {

constexpr int kRefreshMs = 50;

int barValue(qint64 rows)
{
    return int(std::clamp<qint64>(rows, 0, std::numeric_limits<int>::max()));
}

QString title(qint64 percent)
{
    return QStringLiteral("%1% - Dump SQL File").arg(percent);
}

} // namespace

DumpSqlDialog::DumpSqlDialog(const QString& database, const QString& table, DatabaseBridge* bridge, QWidget* parent)
    : QDialog(parent)
    , database(database)
    , table(table)
    , bridge(bridge)
{
    setWindowTitle(title(0));
    resize(650, 500);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setupUi();
    ThemeManager::connectThemeChanged(this, [this] { applyTheme(); });
    applyTheme();
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &DumpSqlDialog::updateTimer);
}

DumpSqlDialog::~DumpSqlDialog()
{
    // The task posts to this window and reads its inputs: it ends first.
    stopAndWait();
}

void DumpSqlDialog::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(10);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(5);
    grid->setColumnStretch(1, 1);
    auto addRow = [&](int row, const QString& caption, const QString& value) {
        grid->addWidget(new QLabel(caption, this), row, 0);
        auto* label = new QLabel(value, this);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(label, row, 1);
        return label;
    };
    serverValueLabel = addRow(0, QStringLiteral("Server:"), QStringLiteral("localhost"));
    databaseValueLabel = addRow(1, QStringLiteral("Database:"), database);
    fileValueLabel = addRow(2, QStringLiteral("Dump to:"), QString());
    processedValueLabel = addRow(3, QStringLiteral("Processed:"), QStringLiteral("0"));
    errorsValueLabel = addRow(4, QStringLiteral("Errors:"), QStringLiteral("0"));
    transferredValueLabel = addRow(5, QStringLiteral("Transferred:"), QStringLiteral("0"));
    timeValueLabel = addRow(6, QStringLiteral("Time:"), QStringLiteral("00:00.00"));
    layout->addLayout(grid);

    logView = new QTextEdit(this);
    logView->setReadOnly(true);
    layout->addWidget(logView);

    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    layout->addWidget(progressBar);

    auto* buttons = new QHBoxLayout;
    openButton = new QPushButton(QStringLiteral("Open..."), this);
    openButton->setEnabled(false);
    auto* openMenu = new QMenu(openButton);
    openMenu->addAction(QStringLiteral("Open File"), this,
                        [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(filePath)); });
    openMenu->addAction(QStringLiteral("Open Folder"), this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
    });
    openButton->setMenu(openMenu);
    buttons->addWidget(openButton);
    buttons->addStretch();
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    connect(closeButton, &QPushButton::clicked, this, &DumpSqlDialog::onCloseClicked);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
}

void DumpSqlDialog::applyTheme()
{
    setStyleSheet(QStringLiteral(
                      "QDialog { background-color: %1; color: %2; font-family: 'Segoe UI', sans-serif; }"
                      "QLabel { font-size: 12px; color: %3; }"
                      "QTextEdit { background-color: %4; color: %5; border: 1px solid %6;"
                      " font-family: Consolas, monospace; font-size: 11px; }"
                      "QProgressBar { border: 1px solid %6; background-color: %4; height: 16px;"
                      " text-align: center; color: %2; }"
                      "QProgressBar::chunk { background-color: %7; }"
                      "QPushButton { background-color: %8; color: %2; border: 1px solid %9; padding: 5px 15px;"
                      " border-radius: 3px; min-width: 70px; }"
                      "QPushButton:hover { background-color: %10; border: 1px solid %9; }"
                      "QPushButton:focus { border: 1px solid %9; outline: none; }"
                      "QPushButton:disabled { color: %11; background-color: %1; }"
                      "QPushButton::menu-indicator { image: url(%12); subcontrol-origin: padding;"
                      " subcontrol-position: center right; right: 8px; width: 8px; height: 8px; }")
                      .arg(themeColor(bgSurface), themeColor(textPrimary), themeColor(textSecondary),
                           themeColor(bgBase), themeColor(textPrimary), themeColor(bgControl),
                           QString::fromLatin1(accent), themeColor(bgControl), themeColor(borderLight))
                      .arg(themeColor(bgHover), themeColor(textDisabled), chevronDownIconPath()));
    const QString valueStyle = QStringLiteral("color: %1; font-weight: bold;").arg(themeColor(textPrimary));
    for (QLabel* label : {serverValueLabel, databaseValueLabel, fileValueLabel, processedValueLabel,
                          errorsValueLabel, transferredValueLabel, timeValueLabel})
        label->setStyleSheet(valueStyle);
    progressBar->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid %1; background: %2; height: 18px;"
                                              " color: %3; }QProgressBar::chunk { background-color: %4; }")
                                   .arg(themeColor(borderLight), themeColor(bgPanel), themeColor(textPrimary),
                                        QString::fromLatin1(success)));
}

void DumpSqlDialog::startDump(const QString& path)
{
    filePath = path;
    fileValueLabel->setText(path);
    const QString host = bridge ? bridge->connectionInfo().host : QString();
    serverValueLabel->setText(host.isEmpty() ? QStringLiteral("localhost") : host);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    appendLog(QStringLiteral("[DMP] Dump SQL File Started (%1)").arg(stamp));
    appendLog(QStringLiteral("[DMP] 0> Getting tables"));
    elapsed.start();
    refreshTimer->start(kRefreshMs);

    DatabaseBridge::UseGuard use = bridge ? bridge->acquireUse() : DatabaseBridge::UseGuard();
    if (!use) {
        SqlDumpTask::Outcome outcome;
        outcome.error = QStringLiteral("Not connected");
        handleFinished(outcome);
        return;
    }

    // The callbacks run on the task's thread and post to this window; the
    // window waits for the task before it goes, so `this` outlives them.
    SqlDumpTask::Callbacks callbacks;
    callbacks.log = [this](const QString& line) {
        QMetaObject::invokeMethod(this, [this, line] { appendLog(line); });
    };
    callbacks.totalEstimated = [this](qint64 rows) {
        QMetaObject::invokeMethod(this, [this, rows] { showEstimate(rows); });
    };
    callbacks.rowsWritten = [this](qint64 rows) {
        QMetaObject::invokeMethod(this, [this, rows] { showProgress(rows); });
    };
    SqlDumpTask::Options options;
    options.database = database;
    options.table = table;
    options.filePath = path;
    options.startStamp = stamp;
    task = std::make_shared<SqlDumpTask>(std::move(use), options, callbacks);

    closeButton->setText(QStringLiteral("Stop"));
    auto* watcher = new QFutureWatcher<SqlDumpTask::Outcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const SqlDumpTask::Outcome outcome = watcher->result();
        watcher->deleteLater();
        handleFinished(outcome);
    });
    running = QtConcurrent::run(backgroundTaskPool(), [dump = task] { return dump->run(); });
    watcher->setFuture(running);
}

bool DumpSqlDialog::isRunning() const
{
    return running.isValid() && !running.isFinished();
}

void DumpSqlDialog::appendLog(const QString& line)
{
    logView->append(line);
}

void DumpSqlDialog::updateTimer()
{
    const qint64 ms = elapsed.isValid() ? elapsed.elapsed() : 0;
    timeValueLabel->setText(QStringLiteral("%1:%2.%3")
                                .arg((ms / 60000) % 60, 2, 10, QLatin1Char('0'))
                                .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
                                .arg((ms / 10) % 100, 2, 10, QLatin1Char('0')));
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
    progressBar->setValue(qMin(barValue(rows), progressBar->maximum()));
    setWindowTitle(title(totalRows > 0 ? rows * 100 / totalRows : 0));
}

void DumpSqlDialog::handleFinished(const SqlDumpTask::Outcome& outcome)
{
    refreshTimer->stop();
    updateTimer();
    closeButton->setText(QStringLiteral("Close"));
    closeButton->setEnabled(true);
    const bool success = outcome.status == SqlDumpTask::Outcome::Status::Finished;
    switch (outcome.status) {
    case SqlDumpTask::Outcome::Status::Finished: {
        processedValueLabel->setText(QString::number(outcome.rows));
        transferredValueLabel->setText(QString::number(outcome.rows));
        const int full = barValue(totalRows >= 1 ? totalRows : outcome.rows);
        progressBar->setValue(full);
        progressBar->setRange(0, full);
        setWindowTitle(title(100));
        appendLog(QStringLiteral("[DMP] Finished at %1 (%2 s)")
                      .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                      .arg(double(elapsed.elapsed()) / 1000.0, 0, 'f', 3));
        appendLog(QStringLiteral("[DMP] Finished successfully."));
        appendLog(QString(50, QLatin1Char('-')));
        openButton->setEnabled(true);
        break;
    }
    case SqlDumpTask::Outcome::Status::Stopped:
        appendLog(QStringLiteral("[DMP] Stopped after %1 rows; no file was written.").arg(outcome.rows));
        break;
    case SqlDumpTask::Outcome::Status::Failed:
        errorsValueLabel->setText(QStringLiteral("1"));
        if (!outcome.fileOpened)
            appendLog(QStringLiteral("Error: Cannot open file for writing."));
        else
            appendLog(QStringLiteral("[DMP] Error: %1").arg(outcome.error));
        appendLog(QStringLiteral("[DMP] The dump failed; no file was written."));
        break;
    }
    task.reset();
    emit dumpFinished(success);
}

void DumpSqlDialog::onCloseClicked()
{
    if (!isRunning()) {
        close();
        return;
    }
    closeButton->setEnabled(false);
    closeButton->setText(QStringLiteral("Stopping..."));
    if (task)
        task->requestStop();
}

void DumpSqlDialog::stopAndWait()
{
    if (!isRunning())
        return;
    if (task)
        task->requestStop();
    running.waitForFinished();
}

void DumpSqlDialog::closeEvent(QCloseEvent* event)
{
    stopAndWait();
    QDialog::closeEvent(event);
}

void DumpSqlDialog::reject()
{
    stopAndWait();
    QDialog::reject();
}
