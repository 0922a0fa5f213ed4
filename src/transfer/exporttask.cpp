#include "transfer/exporttask.h"

#include "core/savefilecommit.h"
#include "transfer/cannotopentext.h"
#include "transfer/csvexportwriter.h"
#include "transfer/exportstatements.h"
#include "transfer/heldrowsstream.h"
#include "transfer/jsonexportwriter.h"
#include "transfer/xlsxexportwriter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QSaveFile>

#include <limits>
#include <utility>

namespace {

constexpr qint64 kTextProgressRows = 2000;
constexpr qint64 kWorkbookProgressRows = 5000;

// A query's column as the workbook writes it, from its result's type: a
// number, a date or date-time, or text.
ExportValueKind resultColumnKind(DatabaseBridge::RawFieldKind raw, ColumnValueKind value)
{
    if (value == ColumnValueKind::Bit)
        return ExportValueKind::Integer;
    switch (raw) {
    case DatabaseBridge::Integer:
        return ExportValueKind::Integer;
    case DatabaseBridge::Decimal:
        return ExportValueKind::Decimal;
    case DatabaseBridge::DateTime:
        return ExportValueKind::DateTime;
    case DatabaseBridge::Binary:
    case DatabaseBridge::Text:
        break;
    }
    return ExportValueKind::Other;
}

} // namespace

QStringList incompleteExportLines(const ExportOutcome& outcome)
{
    QStringList lines;
    if (outcome.leftOut > 0) {
        lines << QStringLiteral("Export incomplete: %1 rows written, %2 rows left out (a sheet holds at most "
                                "1048576 rows, titles included).")
                     .arg(outcome.rows)
                     .arg(outcome.leftOut);
    }
    if (outcome.cutCells > 0) {
        QString cells = outcome.cutCellNames.join(QStringLiteral(", "));
        if (outcome.cutCells > outcome.cutCellNames.size())
            cells += QStringLiteral(" and %1 more").arg(outcome.cutCells - outcome.cutCellNames.size());
        lines << QStringLiteral("Export incomplete: %1 cell(s) hold texts longer than the 32767 characters a sheet's "
                                "cell holds, and were cut: %2.")
                     .arg(outcome.cutCells)
                     .arg(cells);
    }
    return lines;
}

QList<ExportValueKind> loadXlsxColumnKinds(ServerSession* session, const QString& database, const QString& table,
                                           const QStringList& names, bool isQuery)
{
    QList<ExportValueKind> kinds(names.size(), ExportValueKind::Other);
    if (isQuery || table.isEmpty() || !session)
        return kinds;
    const QueryResult result = session->executeNativeQuerySync(
        QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS "
                       "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
            .arg(sqlNameLiteral(database), sqlNameLiteral(table)));
    if (!result.error.isEmpty())
        return kinds;
    QHash<QString, ExportValueKind> byName;
    for (const QVariantList& row : result.rows) {
        if (row.size() >= 2)
            byName.insert(row.at(0).toString(), valueKindForDataType(row.at(1).toString()));
    }
    for (qsizetype i = 0; i < names.size(); ++i)
        kinds[i] = byName.value(names.at(i), ExportValueKind::Other);
    return kinds;
}

qint64 estimateTableRows(ServerSession* session, const QString& database, const QString& table)
{
    if (!session || database.isEmpty() || table.isEmpty())
        return -1;
    const QVariant value = session->executeScalar(
        QStringLiteral("SELECT TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
            .arg(sqlNameLiteral(database), sqlNameLiteral(table)));
    if (!value.isValid())
        return -1;
    const qint64 rows = value.toLongLong();
    return rows < 1 ? -1 : rows;
}

// The number of rows to export, for the progress bar. A table's rows are
// counted on a side connection while they stream (a COUNT(*) of a large
// table takes as long as a good part of its export), under a stop that
// follows the task's: Stop ends it too, and a count still out when the rows
// have ended is ended with them; the task returns only once it has. A
// query's rows are counted before, on the connection itself, where the
// query's database is chosen.
class ExportTask::Total
{
public:
    explicit Total(ExportTask& task)
        : m_task(task)
        , m_sideStop(task.stop().follower())
    {
    }

    ~Total()
    {
        m_sideStop.stop();
        m_side.waitForFinished();
    }

    void start()
    {
        const ExportRequest& request = m_task.m_request;
        if (request.query.isEmpty()) {
            m_side = m_task.bridge()->executeBesideProgram(exportCountStatement(request.database, request.table),
                                                           m_sideStop);
            m_task.m_reports.range(0, 0); // busy until the count is in
            return;
        }
        // The count runs the user's query again: only where the server
        // proves that it only reads; else the rows the tab holds are
        // written, or the total stays unknown.
        m_task.m_reports.status(QStringLiteral("Counting..."));
        const QueryResult count = m_task.userSession()->executeProvenReadSync(
            request.queryDatabase, exportQueryCountStatement(request.query), request.querySessionState, false,
            m_task.stop());
        if (count.error.isEmpty())
            settle(count.rows.value(0).value(0).toLongLong());
        else
            settle(request.heldRows ? request.heldRows->rows.size() : 0);
    }

    // The start of the rows: the bar at 0, "Exporting...".
    void begin()
    {
        start();
        m_task.m_reports.progress(0);
        m_task.m_reports.status(QStringLiteral("Exporting..."));
    }

    // The total, or -1 while it is not known; its arrival sets the range.
    qint64 poll()
    {
        if (m_value < 0 && m_side.isValid() && m_side.isFinished()) {
            const QueryResult result = m_side.result();
            settle(result.error.isEmpty() ? result.rows.value(0).value(0).toLongLong() : 0);
        }
        return m_value;
    }

private:
    void settle(qint64 total)
    {
        m_value = total;
        if (total > 0 && total <= std::numeric_limits<int>::max())
            m_task.m_reports.range(0, int(total));
        else
            m_task.m_reports.range(0, 0);
    }

    ExportTask& m_task;
    const StatementStop m_sideStop;
    QFuture<QueryResult> m_side;
    qint64 m_value = -1;
};

// A query's columns as the export writes them: the selected names taken in
// the order the query gives its columns, each at its own place, so that a
// name the query repeats (SELECT a.id, b.id ...) is told apart by where it
// stands.
class ExportTask::QueryColumns
{
public:
    explicit QueryColumns(const QStringList& selected)
        : m_selected(selected)
    {
    }

    void find(const QList<QString>& names, const QList<DatabaseBridge::RawFieldKind>& kinds,
              const QList<ColumnValueKind>& valueKinds)
    {
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (m_places.size() >= m_selected.size() || names.at(i) != m_selected.at(m_places.size()))
                continue;
            m_places << int(i);
            m_names << names.at(i);
            m_kinds << kinds.value(i);
            m_valueKinds << valueKinds.value(i);
        }
        m_all = m_places.size() == names.size();
        m_cells.resize(size_t(m_places.size()));
        m_lengths.resize(size_t(m_places.size()));
    }

    const QList<QString>& names() const { return m_names; }
    const QList<DatabaseBridge::RawFieldKind>& kinds() const { return m_kinds; }
    const QList<ColumnValueKind>& valueKinds() const { return m_valueKinds; }

    bool row(int count, const char* const* cells, const unsigned long* lengths,
             const DatabaseBridge::RawFieldKind* kinds, const ServerSession::RawRowCallback& onRow)
    {
        if (m_all)
            return onRow(count, cells, lengths, kinds);
        for (size_t k = 0; k < m_cells.size(); ++k) {
            m_cells[k] = cells[m_places.at(qsizetype(k))];
            m_lengths[k] = lengths[m_places.at(qsizetype(k))];
        }
        return onRow(int(m_cells.size()), m_cells.data(), m_lengths.data(), m_kinds.constData());
    }

private:
    QStringList m_selected;
    QList<int> m_places;
    QList<QString> m_names;
    QList<DatabaseBridge::RawFieldKind> m_kinds;
    QList<ColumnValueKind> m_valueKinds;
    bool m_all = true;
    std::vector<const char*> m_cells;
    std::vector<unsigned long> m_lengths;
};

ExportTask::ExportTask(DatabaseBridge::UseGuard use, ExportRequest request, TaskReports reports)
    : TransferTask(std::move(use), request.query.isEmpty() ? SessionKind::Own : SessionKind::User)
    , m_request(std::move(request))
    , m_reports(std::move(reports))
{
}

ExportOutcome ExportTask::run()
{
    QElapsedTimer clock;
    clock.start();
    ExportOutcome outcome;
    QString error;
    if (!startOnThisThread(&error) || !findQueryZone(&error)) {
        outcome.error = error;
    } else {
        findColumnKinds();
        outcome = m_request.format == ExportRequest::Workbook ? runWorkbook() : runText();
    }
    outcome.seconds = double(clock.elapsed()) / 1000.0;
    return outcome;
}

// A table's column types as the rows' own statement gives them (no rows
// read). A query's are known when its rows start (see streamRows).
void ExportTask::findColumnKinds()
{
    m_floats.clear();
    m_timestamps.clear();
    if (!m_request.query.isEmpty())
        return;
    const QString statement =
        exportRowsStatement(m_request.columns, m_request.database, m_request.table) + QStringLiteral(" LIMIT 0");
    const QueryResult probe = session()->executeNativeQueryInDatabaseSync(m_request.queryDatabase, statement);
    for (const ColumnValueKind kind : probe.columnKinds) {
        m_floats << (kind == ColumnValueKind::Float);
        m_timestamps << (kind == ColumnValueKind::Timestamp);
    }
}

// The zone a query's TIMESTAMPs are in: its session's, as the tab shows
// them. A fixed offset is that offset; a named zone (SYSTEM too) has the
// server tell the offset of each value, on the program's own session.
bool ExportTask::findQueryZone(QString* error)
{
    if (m_request.query.isEmpty())
        return true;
    const QVariant zone = userSession()->timeZone();
    if (!zone.isValid()) {
        *error = QStringLiteral("The session's time zone could not be read: ") + userSession()->lastError();
        return false;
    }
    if (const std::optional<int> offset = InstantZone::parseFixedOffset(zone.toString())) {
        m_zone = InstantZone::fixed(*offset);
        return true;
    }
    ServerSession* asked = bridge() ? bridge()->programSession() : nullptr;
    if (!asked) {
        *error = QStringLiteral("Not connected");
        return false;
    }
    m_zoneOffsets = std::make_unique<SessionZoneOffsets>(asked, zone.toString());
    SessionZoneOffsets* offsets = m_zoneOffsets.get();
    m_zone = InstantZone([offsets](QByteArrayView local) { return offsets->offsetOf(local); });
    return true;
}

QString ExportTask::zoneError() const
{
    if (!m_zoneOffsets || m_zoneOffsets->error().isEmpty())
        return QString();
    return QStringLiteral("The UTC offsets of the session's time zone could not be read: ") + m_zoneOffsets->error();
}

QString ExportTask::rowsStatement() const
{
    return exportRowsStatement(m_request.columns, m_request.database, m_request.table, m_floats);
}

// The rows to export. A table's are read in UTC: its TIMESTAMPs are then
// instants, written with their offset (or, in a workbook, as UTC moments
// that say so), which no session's zone changes, also in the hour its
// clocks go back.
qint64 ExportTask::streamRows(const ServerSession::RawHeaderCallback& onHeader,
                              const ServerSession::RawRowCallback& onRow, QList<ColumnValueKind>* valueKinds)
{
    if (!m_request.query.isEmpty())
        return streamQueryRows(onHeader, onRow, valueKinds);
    ServerSession* session = this->session();
    const qint64 rows = session->executeRawStreamingQuery(rowsStatement(), onHeader, onRow,
                                                          DatabaseBridge::StreamTimeZone::Utc,
                                                          m_request.queryDatabase, valueKinds);
    if (rows < 0)
        m_streamError = session->lastError();
    return rows;
}

// A query's rows are read from the query itself, as its tab reads them (in
// the tab's session: its TIMESTAMPs as that session shows them), in UTF-8,
// and only as a read the server proves: a query that writes, or one inside
// the tab's open transaction, never runs again here. Then the rows its tab
// holds are written when they are all of its rows. Its selected columns
// are taken by their place, and its FLOAT columns are known before the
// first row.
qint64 ExportTask::streamQueryRows(const ServerSession::RawHeaderCallback& onHeader,
                                   const ServerSession::RawRowCallback& onRow, QList<ColumnValueKind>* valueKinds)
{
    QueryColumns picked(m_request.columns);
    QList<ColumnValueKind> kinds;
    // The server may refuse the read once its columns went out: the rows the
    // tab holds then follow that header instead of a second one.
    bool headerDone = false;
    qint64 rowsHanded = 0;
    const auto header = [&](const QList<QString>& names, const QList<DatabaseBridge::RawFieldKind>& rawKinds) {
        if (std::exchange(headerDone, true))
            return;
        picked.find(names, rawKinds, kinds);
        m_floats.clear();
        m_timestamps.clear();
        for (const ColumnValueKind kind : picked.valueKinds()) {
            m_floats << (kind == ColumnValueKind::Float);
            m_timestamps << (kind == ColumnValueKind::Timestamp);
        }
        if (valueKinds)
            *valueKinds = picked.valueKinds();
        if (onHeader)
            onHeader(picked.names(), picked.kinds());
    };
    const auto row = [&](int count, const char* const* cells, const unsigned long* lengths,
                         const DatabaseBridge::RawFieldKind* rawKinds) {
        ++rowsHanded;
        return picked.row(count, cells, lengths, rawKinds, onRow);
    };
    ReadRefusal refusal = ReadRefusal::None;
    QString error;
    // The user's session is not the task's: the stop is handed to it.
    const qint64 rows =
        userSession()->streamProvenRead(m_request.queryDatabase, exportQueryStatement(m_request.query),
                                        m_request.querySessionState, header, row, &kinds, &refusal, &error, stop());
    if (rows >= 0)
        return rows;
    if (refusal == ReadRefusal::None) {
        m_streamError = error;
        return -1;
    }
    const std::shared_ptr<const QueryResult> held = m_request.heldRows;
    if (!held || rowsHanded > 0) {
        m_streamError = QueryExport::notExportedText(refusal, error);
        return -1;
    }
    if (!held->notExact.isEmpty()) {
        m_streamError = QueryExport::notExactText(refusal, error, held->notExact);
        return -1;
    }
    m_reports.log(QueryExport::heldRowsText(refusal, error, held->rows.size()));
    return HeldRowsStream::run(*held, header, row, &kinds);
}

void ExportTask::reportRows(qint64 rows, qint64 total)
{
    if (m_request.format == ExportRequest::Workbook) {
        const int value = total > 0 ? int(qMin<double>(89.0, double(rows) / double(total) * 90.0)) : 0;
        m_reports.progress(value);
    } else if (total > 0) {
        m_reports.progress(int(qMin(rows, total)));
    }
    m_reports.status(QStringLiteral("Exported %1 rows...").arg(rows));
}

ExportOutcome ExportTask::runText()
{
    const QString& path = m_request.path;
    if (m_request.format == ExportRequest::Csv && m_request.append) {
        const QFileInfo existing(path);
        if (existing.isFile() && existing.size() > 0)
            return appendCsv();
    }
    ExportOutcome outcome;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.kind = ExportOutcome::NotOpened;
        outcome.error = cannotOpenForWritingText(file.errorString());
        return outcome;
    }
    outcome = m_request.format == ExportRequest::Json ? streamJson(&file)
                                                      : streamCsv(&file, m_request.separator, true, false);
    if (outcome.kind != ExportOutcome::Finished) {
        file.cancelWriting();
        return outcome;
    }
    if (!commitSaveFile(file, &outcome.error))
        outcome.kind = ExportOutcome::Failed;
    return outcome;
}

// Rows added to the end of an existing CSV file, in its own separator (its
// "sep=" line), without a second start. The file is written in place: when
// the export does not end well, it is cut back to what it held.
ExportOutcome ExportTask::appendCsv()
{
    ExportOutcome outcome;
    QFile file(m_request.path);
    if (!file.open(QIODevice::ReadWrite)) {
        outcome.kind = ExportOutcome::NotOpened;
        outcome.error = cannotOpenForWritingText(file.errorString());
        return outcome;
    }
    const qint64 size = file.size();
    QByteArray first = file.readLine(64);
    if (first.startsWith("\xEF\xBB\xBF"))
        first.remove(0, 3);
    QChar separator = m_request.separator;
    if (first.size() > 4 && first.first(4).compare("sep=", Qt::CaseInsensitive) == 0)
        separator = QChar::fromLatin1(first.at(4));
    const bool lineEndFirst = file.seek(size - 1) && file.read(1) != "\n";
    if (!file.seek(size)) {
        outcome.kind = ExportOutcome::NotOpened;
        outcome.error = cannotOpenForWritingText(file.errorString());
        return outcome;
    }
    outcome = streamCsv(&file, separator, false, lineEndFirst);
    if (outcome.kind != ExportOutcome::Finished) {
        file.resize(size);
        return outcome;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        outcome.kind = ExportOutcome::Failed;
        outcome.error = file.errorString();
        QFile::resize(m_request.path, size);
    }
    return outcome;
}

ExportOutcome ExportTask::streamCsv(QIODevice* file, QChar separator, bool startLines, bool lineEndFirst)
{
    Total total(*this);
    total.begin();

    CsvExportWriter csv(file, separator, m_request.blankZero);
    bool written = true;
    qint64 rows = 0;
    const qint64 streamed = streamRows(
        [&](const QList<QString>& names, const QList<DatabaseBridge::RawFieldKind>&) {
            csv.setFloatColumns(m_floats);
            csv.setTimestampColumns(m_timestamps, m_zone);
            written = startLines ? csv.writeStart(names, m_request.includeTitles) : csv.writeAppendStart(lineEndFirst);
        },
        [&](int columnCount, const char* const* cells, const unsigned long* lengths,
            const DatabaseBridge::RawFieldKind* kinds) {
            if (!written || stopRequested())
                return false;
            written = csv.writeRow(columnCount, cells, lengths, kinds);
            ++rows;
            if (rows % kTextProgressRows == 0)
                reportRows(rows, total.poll());
            return written && !stopRequested();
        });
    // The last bytes go first: a failure there sets the text that is read.
    const bool finished = written && csv.finish();
    return finishText(streamed, rows, finished, csv.errorString(), total.poll());
}

ExportOutcome ExportTask::streamJson(QIODevice* file)
{
    Total total(*this);
    total.begin();

    JsonExportWriter json(file);
    bool written = true;
    qint64 rows = 0;
    QList<ColumnValueKind> valueKinds;
    const qint64 streamed = streamRows(
        [&](const QList<QString>& names, const QList<DatabaseBridge::RawFieldKind>& kinds) {
            // A FLOAT arrives as the DOUBLE of its exact value.
            for (qsizetype i = 0; i < valueKinds.size(); ++i) {
                if (m_floats.value(i))
                    valueKinds[i] = ColumnValueKind::Float;
            }
            written = json.writeStart(names, kinds, valueKinds, m_zone);
        },
        [&](int columnCount, const char* const* cells, const unsigned long* lengths,
            const DatabaseBridge::RawFieldKind*) {
            if (!written || stopRequested())
                return false;
            written = json.writeRow(columnCount, cells, lengths);
            ++rows;
            if (rows % kTextProgressRows == 0)
                reportRows(rows, total.poll());
            return written && !stopRequested();
        },
        &valueKinds);
    const bool finished = written && json.finish();
    return finishText(streamed, rows, finished, json.errorString(), total.poll());
}

// How a text export's stream ended: stopped, a write that failed (which
// also cut the stream), a failed statement, or every row written.
ExportOutcome ExportTask::finishText(qint64 streamed, qint64 rows, bool written, const QString& writeError,
                                     qint64 total)
{
    ExportOutcome outcome;
    if (stopRequested()) {
        outcome.kind = ExportOutcome::Stopped;
    } else if (!written) {
        outcome.error = writeError;
    } else if (streamed < 0) {
        outcome.error = m_streamError;
    } else if (!zoneError().isEmpty()) {
        outcome.error = zoneError(); // TIMESTAMPs whose zone the file would not tell
    } else {
        reportRows(rows, total);
        outcome.kind = ExportOutcome::Finished;
        outcome.rows = rows;
    }
    return outcome;
}

ExportOutcome ExportTask::runWorkbook()
{
    ServerSession* session = this->session();
    const bool isQuery = !m_request.query.isEmpty();
    ExportOutcome outcome;

    const QList<ExportValueKind> kinds =
        loadXlsxColumnKinds(session, m_request.database, m_request.table, m_request.columns, isQuery);
    XlsxExportWriter writer(m_request.path, m_request.table, kinds, m_request.includeTitles, m_request.blankZero);
    if (!writer.open()) {
        outcome.kind = writer.targetRefused() ? ExportOutcome::NotOpened : ExportOutcome::Failed;
        outcome.error = writer.errorString();
        return outcome;
    }
    const qint64 total = isQuery ? -1 : estimateTableRows(session, m_request.database, m_request.table);
    m_reports.range(0, 100);
    m_reports.progress(0);
    m_reports.status(QStringLiteral("Exporting..."));

    qint64 leftOut = 0;
    QList<ColumnValueKind> valueKinds;
    const qint64 streamed = streamRows(
        [&](const QList<QString>& names, const QList<DatabaseBridge::RawFieldKind>& rawKinds) {
            if (isQuery) {
                QList<ExportValueKind> resultKinds;
                for (qsizetype i = 0; i < rawKinds.size(); ++i)
                    resultKinds << resultColumnKind(rawKinds.at(i), valueKinds.value(i));
                writer.setColumnKinds(resultKinds);
            }
            writer.setFloatColumns(m_floats);
            writer.setTimestampColumns(m_timestamps, m_zone);
            writer.writeTitles(names);
        },
        [&](int columnCount, const char* const* cells, const unsigned long* lengths,
            const DatabaseBridge::RawFieldKind* rawKinds) {
            if (stopRequested())
                return false;
            if (!writer.writeRow(columnCount, cells, lengths, rawKinds)) {
                ++leftOut; // read on, to say how many did not fit
                return true;
            }
            if (writer.rowsWritten() % kWorkbookProgressRows == 0)
                reportRows(writer.rowsWritten(), total);
            return true;
        },
        &valueKinds);

    if (stopRequested()) {
        writer.discard();
        outcome.kind = ExportOutcome::Stopped;
        return outcome;
    }
    if (streamed < 0 || !zoneError().isEmpty()) {
        writer.discard();
        outcome.error = streamed < 0 ? m_streamError : zoneError();
        return outcome;
    }
    reportRows(writer.rowsWritten(), total);
    if (writer.truncatedCells() > 0) {
        m_reports.log(QStringLiteral("[WARN] %1 cell(s) truncated to 32767 characters (Excel limit).")
                          .arg(writer.truncatedCells()));
    }
    m_reports.log(QStringLiteral("Closing file..."));
    m_reports.progress(95);
    m_reports.status(QStringLiteral("Closing file..."));
    // Assembling a large workbook takes a while: a stop meanwhile writes no
    // file.
    if (!writer.commit([this] { return stopRequested(); })) {
        if (stopRequested() && writer.errorString().isEmpty())
            outcome.kind = ExportOutcome::Stopped;
        else
            outcome.error = writer.errorString();
        return outcome;
    }
    outcome.rows = writer.rowsWritten();
    outcome.leftOut = leftOut;
    outcome.cutCells = writer.truncatedCells();
    outcome.cutCellNames = writer.truncatedCellNames();
    outcome.kind = leftOut > 0 || outcome.cutCells > 0 ? ExportOutcome::Incomplete : ExportOutcome::Finished;
    return outcome;
}
