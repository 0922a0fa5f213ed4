#include "transfer/exporttask.h"

#include "transfer/csvexportwriter.h"
#include "transfer/exportstatements.h"
#include "transfer/jsonexportwriter.h"
#include "transfer/xlsxexportwriter.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSaveFile>

#include <limits>
#include <optional>

namespace {

constexpr qint64 kTextProgressRows = 2000;
constexpr qint64 kWorkbookProgressRows = 5000;

QString cannotOpenText()
{
    return QStringLiteral("Cannot open file for writing.");
}

} // namespace

QList<ExportValueKind> loadXlsxColumnKinds(DatabaseBridge* bridge, const QString& database, const QString& table,
                                           const QStringList& names, bool isQuery)
{
    QList<ExportValueKind> kinds(names.size(), ExportValueKind::Other);
    if (isQuery || table.isEmpty() || !bridge)
        return kinds;
    const QueryResult result = bridge->executeNativeQuerySync(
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

qint64 estimateTableRows(DatabaseBridge* bridge, const QString& database, const QString& table)
{
    if (!bridge || database.isEmpty() || table.isEmpty())
        return -1;
    const QVariant value = bridge->executeScalar(
        QStringLiteral("SELECT TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
            .arg(sqlNameLiteral(database), sqlNameLiteral(table)));
    if (!value.isValid())
        return -1;
    const qint64 rows = value.toLongLong();
    return rows < 1 ? -1 : rows;
}

ExportTask::ExportTask(DatabaseBridge::UseGuard use, ExportRequest request, Reports reports)
    : m_use(std::move(use))
    , m_request(std::move(request))
    , m_reports(std::move(reports))
{
}

void ExportTask::stop()
{
    m_stopped.store(true);
}

ExportOutcome ExportTask::run()
{
    QElapsedTimer clock;
    clock.start();
    ExportOutcome outcome;
    if (!m_use) {
        outcome.error = QStringLiteral("Not connected");
    } else {
        outcome = m_request.format == ExportRequest::Workbook ? runWorkbook() : runText();
    }
    outcome.seconds = double(clock.elapsed()) / 1000.0;
    return outcome;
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
    DatabaseBridge* bridge = m_use.bridge();
    const bool json = m_request.format == ExportRequest::Json;
    ExportOutcome outcome;

    QSaveFile file(m_request.path);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.kind = ExportOutcome::NotOpened;
        outcome.error = cannotOpenText();
        return outcome;
    }

    m_reports.status(QStringLiteral("Counting..."));
    const QVariant count =
        bridge->executeScalar(exportCountStatement(m_request.database, m_request.table, m_request.query),
                              m_request.queryDatabase);
    const qint64 total = count.isValid() ? count.toLongLong() : 0;
    if (total > 0 && total <= std::numeric_limits<int>::max())
        m_reports.range(0, int(total));
    else
        m_reports.range(0, 0);
    m_reports.progress(0);
    m_reports.status(QStringLiteral("Exporting..."));

    std::optional<CsvExportWriter> csv;
    std::optional<JsonExportWriter> jsonWriter;
    if (json)
        jsonWriter.emplace(&file);
    else
        csv.emplace(&file, m_request.separator);
    bool written = true;
    qint64 rows = 0;
    const qint64 streamed = bridge->executeStreamingQuery(
        exportRowsStatement(m_request.columns, m_request.database, m_request.table, m_request.query),
        [&](const QList<QString>& names) {
            written = json ? jsonWriter->writeStart(names) : csv->writeStart(names, m_request.includeTitles);
        },
        [&](const QList<QVariant>& row) {
            if (!written || m_stopped.load())
                return false;
            written = json ? jsonWriter->writeRow(row) : csv->writeRow(row);
            ++rows;
            if (rows % kTextProgressRows == 0)
                reportRows(rows, total);
            return written && !m_stopped.load();
        },
        DatabaseBridge::StreamTimeZone::Session, m_request.queryDatabase);

    if (m_stopped.load()) {
        file.cancelWriting();
        outcome.kind = ExportOutcome::Stopped;
        return outcome;
    }
    if (streamed < 0) {
        file.cancelWriting();
        outcome.error = bridge->lastError();
        return outcome;
    }
    if (written)
        written = json ? jsonWriter->finish() : csv->finish();
    if (!written) {
        outcome.error = json ? jsonWriter->errorString() : csv->errorString();
        file.cancelWriting();
        return outcome;
    }
    reportRows(rows, total);
    if (!file.commit()) {
        outcome.error = file.errorString();
        return outcome;
    }
    outcome.kind = ExportOutcome::Finished;
    outcome.rows = rows;
    return outcome;
}

ExportOutcome ExportTask::runWorkbook()
{
    DatabaseBridge* bridge = m_use.bridge();
    const bool isQuery = !m_request.query.isEmpty();
    ExportOutcome outcome;

    const QList<ExportValueKind> kinds =
        loadXlsxColumnKinds(bridge, m_request.database, m_request.table, m_request.columns, isQuery);
    XlsxExportWriter writer(m_request.path, m_request.table, kinds, m_request.includeTitles);
    if (!writer.open()) {
        outcome.kind = writer.errorString() == cannotOpenText() ? ExportOutcome::NotOpened : ExportOutcome::Failed;
        outcome.error = writer.errorString();
        return outcome;
    }
    const qint64 total = isQuery ? -1 : estimateTableRows(bridge, m_request.database, m_request.table);
    m_reports.range(0, 100);
    m_reports.progress(0);
    m_reports.status(QStringLiteral("Exporting..."));

    qint64 leftOut = 0;
    const qint64 streamed = bridge->executeRawStreamingQuery(
        exportRowsStatement(m_request.columns, m_request.database, m_request.table, m_request.query),
        [&](const QList<QString>& names, const QList<DatabaseBridge::RawFieldKind>&) { writer.writeTitles(names); },
        [&](int columnCount, const char* const* cells, const unsigned long* lengths,
            const DatabaseBridge::RawFieldKind* rawKinds) {
            if (m_stopped.load())
                return false;
            if (!writer.writeRow(columnCount, cells, lengths, rawKinds)) {
                ++leftOut; // read on, to say how many did not fit
                return true;
            }
            if (writer.rowsWritten() % kWorkbookProgressRows == 0)
                reportRows(writer.rowsWritten(), total);
            return true;
        },
        DatabaseBridge::StreamTimeZone::Session, m_request.queryDatabase);

    if (m_stopped.load()) {
        writer.discard();
        outcome.kind = ExportOutcome::Stopped;
        return outcome;
    }
    if (streamed < 0) {
        writer.discard();
        outcome.error = bridge->lastError();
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
    if (!writer.commit()) {
        outcome.error = writer.errorString();
        return outcome;
    }
    outcome.rows = writer.rowsWritten();
    outcome.leftOut = leftOut;
    outcome.kind = leftOut > 0 ? ExportOutcome::Incomplete : ExportOutcome::Finished;
    return outcome;
}
