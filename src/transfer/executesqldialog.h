#pragma once

#include "transfer/sqlscripttask.h"
#include "transfer/transferprogressdialog.h"

#include <QPointer>

#include <memory>

class DatabaseBridge;
class QLabel;

// The progress window of an SQL script file run against one database in
// one transaction. The main window creates it with Qt::WA_DeleteOnClose,
// shows it and calls startExecution() with the file it asked for. The run
// is an SqlScriptTask on the background pool; the window shows what the
// task reports, and can stop it (see TransferProgressDialog).
class ExecuteSqlDialog : public TransferProgressDialog
{
    Q_OBJECT

public:
    ExecuteSqlDialog(const QString& database, DatabaseBridge* bridge, QWidget* parent = nullptr);
    ~ExecuteSqlDialog() override;

    // Once, after show(): runs the file; returns at once.
    void startExecution(const QString& filePath);

signals:
    // Once, when the run has ended and its outcome is in the log: true when
    // every statement succeeded and the transaction was committed.
    void executionFinished(bool success);

private:
    bool askSeveralDatabases(const QStringList& databases, const QStringList& named);
    void showCounted(int total, int skippedTuning, int skippedUse);
    void showProgress(const SqlScriptTask::Counts& counts);
    void handleFinished(const SqlScriptTask::Outcome& outcome);

    QString database;
    QPointer<DatabaseBridge> bridge;

    QLabel* serverValueLabel = nullptr;
    QLabel* databaseValueLabel = nullptr;
    QLabel* fileValueLabel = nullptr;
    QLabel* statementsValueLabel = nullptr;
    QLabel* successValueLabel = nullptr;
    QLabel* errorsValueLabel = nullptr;
    QLabel* timeValueLabel = nullptr;
    int totalStatements = 0;
    bool succeeded = false;

};
