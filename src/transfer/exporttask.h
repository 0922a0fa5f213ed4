#pragma once

#include "core/databasebridge.h"
#include "sqltext/sqlquoting.h"
#include "transfer/instantzone.h"
#include "transfer/queryexport.h"
#include "transfer/sessionzoneoffsets.h"
#include "transfer/taskreports.h"
#include "transfer/transfertask.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;

// What an export writes, read from the wizard when Start is pressed.
struct ExportRequest
{
    enum Format { Workbook, Csv, Json };

    Format format = Workbook;
    QString path;
    QString database;      // empty for a query
    QString table;         // the table, or "Custom Query"
    UserSql query;         // a query export when not empty
    QString queryDatabase; // where the query runs; empty: the session's current database
    quint64 querySessionState = 0; // the session's state it ran in (QueryExport::sessionState)
    // A query's rows as its tab holds them, when it holds every one: what
    // is written where the query is not read again (see QueryExport).
    std::shared_ptr<const QueryResult> heldRows;
    QStringList columns;   // the selected columns, in list order
    bool includeTitles = true;
    QChar separator = QChar(u',');
    // CSV: rows added to the end of an existing file, without its start
    // lines (a missing or empty file is written whole).
    bool append = false;
    // CSV and workbook: a numeric zero as an empty cell.
    bool blankZero = false;
};

// How an export ended.
struct ExportOutcome
{
    enum Kind {
        Finished,   // every row written, the file in place
        Incomplete, // the file holds less than the rows: the rows that fit on the
                    // sheet, or texts cut to what a sheet's cell holds
        Failed,     // nothing written over the target
        Stopped,    // stopped by the user; nothing written over the target
        NotOpened,  // the target could not be opened; nothing was read
    };

    Kind kind = Failed;
    qint64 rows = 0;    // rows written
    qint64 leftOut = 0; // rows that did not fit on the sheet
    int cutCells = 0;   // cells whose text was cut to what a cell holds
    QStringList cutCellNames; // the first of them ("F3")
    QString error;
    double seconds = 0;
};

// One export, run on a pool thread: streams the rows from the connection
// into a CSV, JSON or workbook file (a table's rows counted beside them on a
// side connection) and reports its progress through callbacks (called on
// the task's thread). A table's rows are read on a session of the task's
// own; a query's on the user's session where it ran, only as a read the
// server proves (UserSession::streamProvenRead), else from the rows its tab
// holds, or not at all. The target is written through a temporary file and
// replaced only when every row was written; rows appended to a CSV file are
// taken back when the export does not end well. requestStop() may be
// called from any thread; the task then ends at once.
class ExportTask : public TransferTask
{
public:
    ExportTask(DatabaseBridge::UseGuard use, ExportRequest request, TaskReports reports);

    ExportOutcome run();

private:
    class Total;
    class QueryColumns;

    ExportOutcome runText();
    ExportOutcome appendCsv();
    ExportOutcome runWorkbook();
    ExportOutcome streamCsv(QIODevice* file, QChar separator, bool startLines, bool lineEndFirst);
    ExportOutcome streamJson(QIODevice* file);
    ExportOutcome finishText(qint64 streamed, qint64 rows, bool written, const QString& writeError, qint64 total);
    void reportRows(qint64 rows, qint64 total);
    void findColumnKinds();
    QString rowsStatement() const;
    bool findQueryZone(QString* error);
    QString zoneError() const;
    // Streams the rows into the callbacks; -1 on failure, with the reason in
    // m_streamError.
    qint64 streamRows(const ServerSession::RawHeaderCallback& onHeader, const ServerSession::RawRowCallback& onRow,
                      QList<ColumnValueKind>* valueKinds = nullptr);
    qint64 streamQueryRows(const ServerSession::RawHeaderCallback& onHeader,
                           const ServerSession::RawRowCallback& onRow, QList<ColumnValueKind>* valueKinds);

    ExportRequest m_request;
    TaskReports m_reports;
    // Per column: a FLOAT, read as its exact value and written as the
    // shortest text of it (the server's own text is rounded). A query's are
    // known once its rows start.
    QList<bool> m_floats;
    // Per column: a TIMESTAMP, written as an instant: a table's read in UTC,
    // a query's in its session's zone, which m_zone tells.
    QList<bool> m_timestamps;
    InstantZone m_zone;
    std::unique_ptr<SessionZoneOffsets> m_zoneOffsets; // a query's named zone
    QString m_streamError;
};

// The lines that tell how an Incomplete export fell short.
QStringList incompleteExportLines(const ExportOutcome& outcome);

// The kind of each named column for the workbook, from the table's column
// types; Other for every column of a query or when the look-up fails.
QList<ExportValueKind> loadXlsxColumnKinds(ServerSession* session, const QString& database, const QString& table,
                                          const QStringList& names, bool isQuery);

// The server's estimate of a table's rows, or -1 (a view, an empty table,
// no estimate).
qint64 estimateTableRows(ServerSession* session, const QString& database, const QString& table);
