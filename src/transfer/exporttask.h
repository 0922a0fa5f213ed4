#pragma once

#include "core/databasebridge.h"
#include "sql/sqlquoting.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// What an export writes, read from the wizard when Start is pressed.
struct ExportRequest
{
    enum Format { Workbook, Csv, Json };

    Format format = Workbook;
    QString path;
    QString database;      // empty for a query
    QString table;         // the table, or "Custom Query"
    QString query;         // a query export when not empty
    QString queryDatabase; // where the query runs; empty: the session's current database
    QStringList columns;   // the selected columns, in list order
    bool includeTitles = true;
    QChar separator = QChar(u',');
};

// How an export ended.
struct ExportOutcome
{
    enum Kind {
        Finished,   // every row written, the file in place
        Incomplete, // the sheet was full: the file holds the rows that fit
        Failed,     // nothing written over the target
        Stopped,    // stopped by the user; nothing written over the target
        NotOpened,  // the target could not be opened; nothing was read
    };

    Kind kind = Failed;
    qint64 rows = 0;    // rows written
    qint64 leftOut = 0; // rows that did not fit on the sheet
    QString error;
    double seconds = 0;
};

// One export, run on a pool thread: counts the rows, streams them from the
// connection into a CSV, JSON or workbook file and reports its progress
// through callbacks (called on the task's thread). The target is written
// through a temporary file and replaced only when every row was written.
// stop() may be called from any thread; the task then ends at the next row.
class ExportTask
{
public:
    struct Reports
    {
        std::function<void(const QString&)> log;
        std::function<void(int minimum, int maximum)> range;
        std::function<void(int value)> progress;
        std::function<void(const QString&)> status;
    };

    ExportTask(DatabaseBridge::UseGuard use, ExportRequest request, Reports reports);

    ExportOutcome run();
    void stop();
    bool isStopped() const { return m_stopped.load(); }

private:
    ExportOutcome runText();
    ExportOutcome runWorkbook();
    void reportRows(qint64 rows, qint64 total);

    DatabaseBridge::UseGuard m_use;
    ExportRequest m_request;
    Reports m_reports;
    std::atomic<bool> m_stopped{false};
};

// The kind of each named column for the workbook, from the table's column
// types; Other for every column of a query or when the look-up fails.
QList<ExportValueKind> loadXlsxColumnKinds(DatabaseBridge* bridge, const QString& database, const QString& table,
                                          const QStringList& names, bool isQuery);

// The server's estimate of a table's rows, or -1 (a view, an empty table,
// no estimate).
qint64 estimateTableRows(DatabaseBridge* bridge, const QString& database, const QString& table);
