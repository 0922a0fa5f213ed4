#pragma once

#include "transfer/sqldumptask.h"

#include <QObject>
#include <QPointer>

class DatabaseBridge;
class TaskControl;
class QProgressDialog;
class QWidget;

// The data tab's "Dump SQL File": asks for the file (in the folder of the
// last dump), writes the tab's table as an SQL script on the background
// pool behind a window-modal progress dialog whose Cancel stops it, and
// says how it went: statusMessage() after a dump or a cancel, a critical
// box after a failure. A cancelled or failed dump keeps no file.
//
// Made as a child of the data tab for one dump; it deletes itself after
// finished(). Destroying it while the dump runs stops the dump and waits
// for its end.
class TableDumpRunner : public QObject
{
    Q_OBJECT

public:
    TableDumpRunner(const QString& database, const QString& table, DatabaseBridge* bridge, QWidget* viewer);
    ~TableDumpRunner() override;

    // Asks for the file, then dumps; finished(false) when the question is
    // cancelled.
    void start();
    // Dumps into `path` without asking.
    void startWithFile(const QString& path);
    bool isRunning() const;

signals:
    void statusMessage(const QString& message, int timeout);
    void finished(bool success);

private:
    void handleFinished(const SqlDumpTask::Outcome& outcome);

    QString m_database;
    QString m_table;
    QPointer<DatabaseBridge> m_bridge;
    QPointer<QWidget> m_viewer;
    QString m_path;
    QProgressDialog* m_progress = nullptr;
    TaskControl* m_tasks;
};
