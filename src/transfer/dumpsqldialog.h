#pragma once

#include "transfer/sqldumptask.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFuture>
#include <QPointer>

#include <memory>

class DatabaseBridge;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

// The progress window of an SQL dump of one table, or of every table and
// view of a database (empty `table`). The main window creates it with
// Qt::WA_DeleteOnClose, shows it and calls startDump() with the file it
// asked for. The dump runs as an SqlDumpTask on the background pool; the
// window shows what the task reports. While it runs the Close button reads
// "Stop"; closing the window (title bar, Escape) stops the dump too, and
// the window waits for the task's end before it goes.
class DumpSqlDialog : public QDialog
{
    Q_OBJECT

public:
    DumpSqlDialog(const QString& database, const QString& table, DatabaseBridge* bridge, QWidget* parent = nullptr);
    ~DumpSqlDialog() override;

    // Once, after show(): starts the dump into `filePath`; returns at once.
    void startDump(const QString& filePath);
    bool isRunning() const;

    Q_INVOKABLE void appendLog(const QString& line);

signals:
    // Once, when the dump has ended and its outcome is in the log: true
    // when the file was written whole.
    void dumpFinished(bool success);

public slots:
    void updateTimer();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void setupUi();
    void applyTheme();
    void onCloseClicked();
    void showProgress(qint64 rows);
    void showEstimate(qint64 rows);
    void handleFinished(const SqlDumpTask::Outcome& outcome);
    void stopAndWait();

    QString database;
    QString table;
    QPointer<DatabaseBridge> bridge;
    QString filePath;

    QLabel* serverValueLabel = nullptr;
    QLabel* databaseValueLabel = nullptr;
    QLabel* fileValueLabel = nullptr;
    QLabel* processedValueLabel = nullptr;
    QLabel* errorsValueLabel = nullptr;
    QLabel* transferredValueLabel = nullptr;
    QLabel* timeValueLabel = nullptr;
    QTextEdit* logView = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* openButton = nullptr;
    QElapsedTimer elapsed;
    QTimer* refreshTimer = nullptr;
    qint64 totalRows = 0;

    std::shared_ptr<SqlDumpTask> task;
    QFuture<SqlDumpTask::Outcome> running;
};
