#pragma once

#include "transfer/sqldumptask.h"
#include "transfer/transferprogressdialog.h"

#include <QPointer>

#include <memory>

class DatabaseBridge;
class QLabel;

// The progress window of an SQL dump of one table, or of every table and
// view of a database (empty `table`). The main window creates it with
// Qt::WA_DeleteOnClose, shows it and calls startDump() with the file it
// asked for. The dump runs as an SqlDumpTask on the background pool; the
// window shows what the task reports, and can stop it (see
// TransferProgressDialog).
class DumpSqlDialog : public TransferProgressDialog
{
    Q_OBJECT

public:
    DumpSqlDialog(const QString& database, const QString& table, DatabaseBridge* bridge, QWidget* parent = nullptr);
    ~DumpSqlDialog() override;

    // Once, after show(): starts the dump into `filePath`; returns at once.
    void startDump(const QString& filePath);

signals:
    // Once, when the dump has ended and its outcome is in the log: true
    // when the file was written whole.
    void dumpFinished(bool success);

private:
    void showProgress(qint64 rows);
    void showEstimate(qint64 rows);
    void handleFinished(const SqlDumpTask::Outcome& outcome);

    QString database;
    QString table;
    QPointer<DatabaseBridge> bridge;

    QLabel* serverValueLabel = nullptr;
    QLabel* databaseValueLabel = nullptr;
    QLabel* fileValueLabel = nullptr;
    QLabel* processedValueLabel = nullptr;
    QLabel* errorsValueLabel = nullptr;
    QLabel* transferredValueLabel = nullptr;
    QLabel* timeValueLabel = nullptr;
    qint64 totalRows = 0;

};
