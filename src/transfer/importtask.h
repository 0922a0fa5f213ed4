#pragma once

#include "core/databasebridge.h"
#include "transfer/importliterals.h"
#include "transfer/runrecord.h"
#include "transfer/taskreports.h"
#include "transfer/transfertask.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// What an import reads and where it puts it, taken from the wizard when
// the import starts; the task reads no widget.
struct ImportRequest
{
    enum Format { Excel = 0, Csv = 1, Json = 2 };

    Format format = Csv;
    QString path;
    QString database;
    QString table;
    QStringList columns;     // the mapped target columns, in mapping order
    QStringList sourceNames; // the source column of each (a header name)
    QList<int> sourceIndexes; // the position of each in the source's header
    // JSON: every member name the mapping offered (empty: the mapped ones);
    // a member of any other name is told as not imported.
    QStringList offeredNames;
    char separator = ',';    // CSV
    QString sheet;           // Excel: the sheet's name, "0" for the first
    QString interpreter;     // Excel: the Python that listed the sheets
};

// How an import ended.
struct ImportOutcome
{
    enum Kind {
        Committed,  // every row stored
        RolledBack, // a batch, a value, the file or the converter failed
        Cancelled,  // stopped by the user
        Failed,     // the transaction could not be begun or committed
        Unreadable, // no row was read and nothing failed
        ConnectionLost, // the session went during the run, its transaction with it
    };

    Kind kind = Unreadable;
    qint64 processed = 0;
    qint64 success = 0;
    qint64 errors = 0;
    double seconds = 0;
    QString failure;         // for Failed and ConnectionLost
    // Failed: the connection was lost while COMMIT was out, so the server
    // may or may not hold the rows.
    bool commitUnknown = false;
    // What the batches did and what of them may have stayed (a table
    // without transactions keeps what it took), by the lines (elements,
    // sheet rows) of the source.
    RunRecord record;
    RunRecord::Units units;
};

// The summary line block shown when an import has ended.
QString importSummaryText(const ImportOutcome& outcome);

// One import, run on a pool thread: reads the file (CSV, JSON, or an Excel
// sheet through the converter) a row at a time and sends the rows as
// multi-row INSERT statements of at most 5000 rows and 4 MiB (less where
// the server takes less in one packet: a row longer than that is refused,
// naming the limit), in one transaction that is committed only when every
// statement succeeded, no value was changed by the server on the way (its
// warnings and notes are read after each statement; a value a column would
// change without a word, a DECIMAL's extra digits, a time's extra fraction,
// is refused before it is sent), and the whole file was read. On a table
// without transactions, where a rollback takes nothing back, the first
// statement that goes wrong ends the import; so it does on a view of such a
// table, on a table with triggers (what they write is not seen), and once
// the server reported a write into a table without transactions; so does a
// lost session. A CSV or JSON
// file whose text is not valid in its encoding is refused before the
// transaction begins. Reports go through
// callbacks on the task's thread; requestStop() may be called from any
// thread (it also ends the statement that is running).
class ImportTask : public TransferTask
{
public:
    ImportTask(DatabaseBridge::UseGuard use, ImportRequest request, TaskReports reports);

    ImportOutcome run();

private:
    class Run;

    void readCsv(Run& run);
    void readJson(Run& run);
    void runConverter(Run& run);
    bool findColumnTargets();

    ImportRequest m_request;
    TaskReports m_reports;
    // Per mapped column: what it makes of the file's values, and the digits
    // of a second it keeps (for the converter's dates and times).
    QList<ImportTarget> m_targets;
    QList<int> m_fractionDigits;
    std::unique_ptr<ImportValueWriter> m_values;
};
