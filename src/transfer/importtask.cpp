#include "transfer/importtask.h"

#include "sqltext/sqlquoting.h"
#include "transfer/converterscript.h"
#include "transfer/csvrecordreader.h"
#include "transfer/importbatch.h"
#include "transfer/importliterals.h"
#include "transfer/importsourcetext.h"
#include "transfer/jsonarrayreader.h"

#include <QBuffer>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <limits>

namespace {

constexpr qint64 kProgressLineRows = 10000;
constexpr int kConverterStartMs = 5000;
constexpr int kConverterEndMs = 30000;

QString seconds(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

QString importSummaryText(const ImportOutcome& outcome)
{
    const QString counts = QStringLiteral("\nTotal Processed: %1\nSuccess: %2\nErrors: %3\nTime Elapsed: %4 s")
                               .arg(outcome.processed)
                               .arg(outcome.success)
                               .arg(outcome.errors)
                               .arg(seconds(outcome.seconds));
    QString text;
    switch (outcome.kind) {
    case ImportOutcome::Committed:
        text = QStringLiteral("\nImport complete.") + counts;
        break;
    case ImportOutcome::RolledBack:
        text = QStringLiteral("\nImport rolled back due to errors.") + counts;
        break;
    case ImportOutcome::Cancelled:
        text = QStringLiteral("\nImport cancelled; nothing was stored.") + counts;
        break;
    case ImportOutcome::Failed:
        text = (outcome.commitUnknown ? QStringLiteral("\nImport outcome not known: ") : QStringLiteral("\nImport failed: "))
            + outcome.failure + counts;
        break;
    case ImportOutcome::Unreadable:
        text = QStringLiteral("\nImport rolled back: input file could not be read.\nTime Elapsed: %1 s")
                   .arg(seconds(outcome.seconds));
        break;
    }
    if (!outcome.transactional && !outcome.keptPlaces.isEmpty()
        && outcome.kind != ImportOutcome::Committed) {
        text += QStringLiteral("\nThe table does not support transactions: the rows of %1 stayed in it.")
                    .arg(outcome.keptPlaces.join(QStringLiteral(", ")));
    }
    if (!outcome.transactional && !outcome.unknownPlace.isEmpty()) {
        text += QStringLiteral("\nThe connection was lost with the answer for the rows of %1: the table does not "
                               "support transactions, so it may hold them. Look at the table before importing again.")
                    .arg(outcome.unknownPlace);
    }
    return text;
}

// The state of one run: the batch being collected, the counts, and what
// went wrong.
class ImportTask::Run
{
public:
    Run(ImportTask& task, const QString& unit, const QString& units)
        : task(task)
        , batch(head(task.m_request), unit, units)
    {
    }

    static QByteArray head(const ImportRequest& request)
    {
        return QStringLiteral("INSERT INTO %1 (%2) VALUES ")
            .arg(qualifiedName(request.database, request.table), quotedColumnList(request.columns))
            .toUtf8();
    }

    bool stopped() const { return task.stopRequested(); }

    // One row's tuple, with its place in the source.
    void add(const QByteArray& tuple, ImportPlace place)
    {
        if (!batch.fits(tuple.size()))
            flush();
        batch.add(tuple, place);
        ++outcome.processed;
    }

    // One row whose tuple `build` writes with the task's value writer; false
    // when a value cannot go into its column as the file writes it (said in
    // the log with its place: nothing of the file is stored then).
    template<typename Build>
    bool addRow(ImportPlace place, Build&& build)
    {
        ImportValueWriter& values = *task.m_values;
        tuple.truncate(0);
        if (!build(values, tuple)) {
            QString where = batch.describe(place);
            where[0] = where[0].toUpper();
            task.m_reports.log(QStringLiteral("Error: %1, column %2: %3")
                                   .arg(where, task.m_request.columns.value(values.errorColumn()),
                                        values.errorString()));
            readFailed = true;
            return false;
        }
        if (values.wantsUtc()) {
            // The first value that is an instant: from here on the
            // statements run in UTC, and the row is written for them.
            flush();
            values.useUtc();
            batch.setHead(values.statementHead(head(task.m_request)));
            tuple.truncate(0);
            build(values, tuple);
        }
        add(tuple, place);
        return true;
    }

    void flush()
    {
        if (batch.isEmpty())
            return;
        // The statement is the task's own INSERT of values: no table locks.
        const UpdateOutcome sent = task.session()->executeBuiltUpdateSync(batch.statement());
        if (sent) {
            outcome.success += batch.rowCount();
            if (!outcome.transactional)
                outcome.keptPlaces << batch.placeOf(QString());
        } else {
            outcome.errors += batch.rowCount();
            // Without transactions, a batch whose answer was lost may be on
            // the server: it is not known, never told as not kept.
            if (!outcome.transactional && outcome.unknownPlace.isEmpty() && sent.answerLost)
                outcome.unknownPlace = batch.placeOf(QString());
            // A stop ends the running statement: that is no error of the rows.
            if (!stopped()) {
                const QString error = task.session()->lastError();
                task.m_reports.log(QStringLiteral("Batch Error: %1 (%2)").arg(error, batch.placeOf(error)));
            }
        }
        batch.clear();
        if (outcome.processed - rowsAtLastLine >= kProgressLineRows) {
            rowsAtLastLine = outcome.processed;
            task.m_reports.log(QStringLiteral("Progress: %1 rows processed...").arg(outcome.processed));
        }
        task.m_reports.progress(progress);
    }

    // The part of the file read so far, for a reader that goes by position.
    void positionProgress(const ImportSourceText& text)
    {
        const qint64 size = text.size();
        progress = size > 0 ? int(double(text.position()) / double(size) * 100.0) : 0;
    }

    ImportTask& task;
    ImportBatch batch;
    ImportOutcome outcome;
    qint64 rowsAtLastLine = 0;
    int progress = 0;
    QByteArray tuple;
    bool readFailed = false;   // bad input or a failed converter: nothing may stay
    bool opened = true;        // the file could be opened
};

ImportTask::ImportTask(DatabaseBridge::UseGuard use, ImportRequest request, TaskReports reports)
    : TransferTask(std::move(use))
    , m_request(std::move(request))
    , m_reports(std::move(reports))
{
}

ImportOutcome ImportTask::run()
{
    QElapsedTimer clock;
    clock.start();
    const ImportRequest& request = m_request;
    const QString unit = request.format == ImportRequest::Json    ? QStringLiteral("element")
                         : request.format == ImportRequest::Excel ? QStringLiteral("sheet row")
                                                                  : QStringLiteral("line");
    Run run(*this, unit, unit + QLatin1Char('s'));
    auto finish = [&](ImportOutcome::Kind kind) {
        run.outcome.kind = kind;
        run.outcome.seconds = double(clock.elapsed()) / 1000.0;
        return run.outcome;
    };
    QString sessionError;
    if (!startOnThisThread(&sessionError)) {
        run.outcome.failure = sessionError;
        return finish(ImportOutcome::Failed);
    }
    ServerSession* db = session();

    // A text file is read through once before anything is sent: one that
    // is not valid in its encoding stores nothing at all.
    if (request.format != ImportRequest::Excel) {
        ImportSourceText text(request.path);
        if (text.open() && !text.checkEncoding()) {
            m_reports.log(QStringLiteral("Error: ") + text.errorString());
            return finish(ImportOutcome::Unreadable);
        }
    }

    // Rows a table without transactions takes stay there whatever follows.
    const QVariant transactions = db->executeScalar(
        QStringLiteral("SELECT e.TRANSACTIONS FROM information_schema.TABLES t JOIN information_schema.ENGINES e"
                       " ON e.ENGINE = t.ENGINE WHERE t.TABLE_SCHEMA = %1 AND t.TABLE_NAME = %2")
            .arg(sqlNameLiteral(request.database), sqlNameLiteral(request.table)));
    run.outcome.transactional = transactions.toString() != QLatin1String("NO");
    if (!findColumnTargets()) {
        run.outcome.failure = QStringLiteral("the table's columns could not be read: ") + db->lastError();
        return finish(ImportOutcome::Failed);
    }

    if (!db->beginTransaction()) {
        run.outcome.failure = QStringLiteral("the transaction could not be started: ") + db->lastError();
        return finish(ImportOutcome::Failed);
    }

    switch (request.format) {
    case ImportRequest::Csv:
        readCsv(run);
        break;
    case ImportRequest::Json:
        readJson(run);
        break;
    case ImportRequest::Excel:
        runConverter(run);
        break;
    }
    if (!run.stopped() && !run.readFailed)
        run.flush(); // the last rows; never rows that are to be rolled back anyway

    const bool processedNothing = run.outcome.processed == 0 && run.outcome.errors == 0;
    if (run.stopped()) {
        db->rollbackTransaction();
        return finish(ImportOutcome::Cancelled);
    }
    if (run.outcome.errors > 0 || run.readFailed) {
        db->rollbackTransaction();
        return finish(ImportOutcome::RolledBack);
    }
    if (!run.opened || (processedNothing && !QFile(request.path).open(QIODevice::ReadOnly))) {
        m_reports.log(QStringLiteral("Error: Cannot open input file."));
        db->rollbackTransaction();
        return finish(ImportOutcome::Unreadable);
    }
    if (const UpdateOutcome committed = db->commitTransaction(); !committed) {
        if (committed.answerLost) {
            // The server may have made the COMMIT before the answer was lost.
            run.outcome.failure = QStringLiteral("the connection was lost after COMMIT was sent: it is not known "
                                                 "whether the rows were stored. Look at the table before importing "
                                                 "again.");
            run.outcome.commitUnknown = true;
        } else {
            run.outcome.failure = QStringLiteral("COMMIT did not succeed; the rows were not stored: ")
                                  + db->lastError();
            run.outcome.success = 0;
        }
        return finish(ImportOutcome::Failed);
    }
    return finish(processedNothing ? ImportOutcome::Unreadable : ImportOutcome::Committed);
}

// What each target column makes of the file's values, and the zone a
// TIMESTAMP text without an offset is read in, and an instant's time given
// to a DATETIME: the session's default.
bool ImportTask::findColumnTargets()
{
    const ImportRequest& request = m_request;
    const QueryResult types = session()->executeNativeQuerySync(
        QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE, DATETIME_PRECISION FROM information_schema.COLUMNS"
                       " WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
            .arg(sqlNameLiteral(request.database), sqlNameLiteral(request.table)));
    if (!types.error.isEmpty())
        return false;
    QHash<QString, QPair<ImportTarget, int>> byName;
    for (const QVariantList& row : types.rows) {
        const QVariant precision = row.value(2);
        byName.insert(row.value(0).toString(), {importTargetForDataType(row.value(1).toString()),
                                                precision.isNull() ? 6 : precision.toInt()});
    }
    m_targets.clear();
    m_fractionDigits.clear();
    for (const QString& column : request.columns) {
        const QPair<ImportTarget, int> found = byName.value(column, {ImportTarget::Text, 6});
        m_targets << found.first;
        m_fractionDigits << found.second;
    }
    QString zone;
    if (m_targets.contains(ImportTarget::Timestamp) || m_targets.contains(ImportTarget::DateTime)) {
        zone = session()->executeScalar(QStringLiteral("SELECT @@SESSION.time_zone")).toString();
        if (zone.isEmpty())
            return false;
    }
    m_values = std::make_unique<ImportValueWriter>(m_targets, zone);
    return true;
}

void ImportTask::readCsv(Run& run)
{
    const ImportRequest& request = m_request;
    ImportSourceText text(request.path);
    if (!text.open()) {
        m_reports.log(QStringLiteral("Error: Cannot open CSV file."));
        run.opened = false;
        return;
    }
    m_reports.range(0, 100);
    CsvRecordReader reader(text.device(), request.separator);
    bool header = true;
    for (;;) {
        if (run.stopped())
            return;
        const CsvRecordReader::Status status = reader.next();
        if (status == CsvRecordReader::Status::End)
            return;
        if (status == CsvRecordReader::Status::Error) {
            m_reports.log(QStringLiteral("Error: ") + reader.errorString());
            run.readFailed = true;
            return;
        }
        if (header) {
            header = false;
            continue;
        }
        const bool added = run.addRow({reader.firstLine(), reader.lastLine()},
                                      [&](ImportValueWriter& values, QByteArray& tuple) {
            tuple.append('(');
            for (qsizetype i = 0; i < request.sourceIndexes.size(); ++i) {
                if (i > 0)
                    tuple.append(", ");
                const int source = request.sourceIndexes.at(i);
                if (source >= reader.fieldCount())
                    tuple.append("NULL");
                else if (!values.appendCsvField(tuple, int(i), reader.field(source), reader.isQuoted(source)))
                    return false;
            }
            tuple.append(')');
            return true;
        });
        if (!added)
            return;
        run.positionProgress(text);
    }
}

void ImportTask::readJson(Run& run)
{
    const ImportRequest& request = m_request;
    ImportSourceText text(request.path);
    if (!text.open()) {
        run.opened = false;
        return;
    }
    m_reports.range(0, 100);
    JsonArrayReader reader(text.device());
    QList<QByteArray> names;
    for (const QString& name : request.sourceNames)
        names << name.toUtf8();
    for (;;) {
        if (run.stopped())
            return;
        const JsonArrayReader::Status status = reader.next();
        if (status == JsonArrayReader::Status::End)
            return;
        if (status == JsonArrayReader::Status::Error) {
            m_reports.log(QStringLiteral("Error: ") + reader.errorString());
            run.readFailed = true;
            return;
        }
        if (reader.kind() != JsonArrayReader::Kind::Object) {
            m_reports.log(QStringLiteral("Error: Element %1, which starts on line %2, is not an object.")
                              .arg(reader.elementNumber())
                              .arg(reader.line()));
            run.readFailed = true;
            return;
        }
        const bool added = run.addRow({reader.elementNumber(), reader.elementNumber()},
                                      [&](ImportValueWriter& values, QByteArray& tuple) {
            tuple.append('(');
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (i > 0)
                    tuple.append(", ");
                const int member = reader.indexOf(names.at(i));
                if (member < 0)
                    tuple.append("NULL");
                else if (!values.appendJsonCell(tuple, int(i), reader.value(member)))
                    return false;
            }
            tuple.append(')');
            return true;
        });
        if (!added)
            return;
        run.positionProgress(text);
    }
}

// The Excel rows, read from the converter's standard output a line at a
// time. Only plain data is taken: batches of JSON rows, and tuple lines
// that hold nothing but literals. A converter that fails, or a batch that
// does not parse, fails the run.
void ImportTask::runConverter(Run& run)
{
    const ImportRequest& request = m_request;
    const QString columns =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(request.sourceNames)).toJson(QJsonDocument::Compact));
    // The digits of a second each column keeps: the converter rounds a
    // date cell's moment to them, as the export checked that the cell holds
    // the value to them (the server would cut the rest).
    QJsonArray digits;
    for (const int count : std::as_const(m_fractionDigits))
        digits.append(count);
    QProcess process;
    if (!request.interpreter.isEmpty()) {
        process.start(request.interpreter,
                      {ConverterScript::scriptPath(), request.path,
                       request.sheet.isEmpty() ? QStringLiteral("0") : request.sheet, QStringLiteral("--sql"),
                       request.table, columns, QString::fromUtf8(QJsonDocument(digits).toJson(QJsonDocument::Compact))});
    }
    if (request.interpreter.isEmpty() || !process.waitForStarted(kConverterStartMs)) {
        m_reports.log(QStringLiteral("Error: Could not start Python."));
        run.opened = false;
        return;
    }

    qint64 sheetRow = 1; // the names' row
    QString converterError;
    QByteArray tuple;
    auto handleLine = [&](QByteArrayView raw) -> bool {
        const QByteArrayView line = raw.trimmed();
        if (line.isEmpty() || line == "SQL_MODE_START")
            return true;
        if (line.startsWith("TOTAL_ROWS:")) {
            bool ok = false;
            const int total = line.sliced(11).toByteArray().toInt(&ok);
            m_reports.range(0, ok && total > 0 ? total : 0);
            return true;
        }
        if (line.startsWith("@@BATCH@@")) {
            QByteArray json = line.sliced(9).toByteArray();
            QBuffer buffer(&json);
            buffer.open(QIODevice::ReadOnly);
            JsonArrayReader rows(&buffer);
            for (;;) {
                const JsonArrayReader::Status status = rows.next();
                if (status == JsonArrayReader::Status::End)
                    return true;
                if (status == JsonArrayReader::Status::Error || rows.kind() != JsonArrayReader::Kind::Array) {
                    m_reports.log(QStringLiteral("Error: The Excel converter sent rows that do not parse after "
                                                 "sheet row %1.")
                                      .arg(sheetRow));
                    return false;
                }
                ++sheetRow;
                const bool added = run.addRow({sheetRow, sheetRow}, [&](ImportValueWriter& values, QByteArray& tuple) {
                    tuple.append('(');
                    for (int i = 0; i < rows.valueCount(); ++i) {
                        if (i > 0)
                            tuple.append(", ");
                        if (!values.appendJsonCell(tuple, i, rows.value(i)))
                            return false;
                    }
                    tuple.append(')');
                    return true;
                });
                if (!added)
                    return false;
                run.progress = int(qMin<qint64>(run.outcome.processed, std::numeric_limits<int>::max()));
            }
        }
        if (line.startsWith("(") && line.endsWith(")")) {
            if (!convertPlainTuple(line, &tuple)) {
                m_reports.log(QStringLiteral("Ignored a converter line that is not plain data: %1")
                                  .arg(QString::fromUtf8(line.first(qMin<qsizetype>(80, line.size())).toByteArray())));
                return true;
            }
            ++sheetRow;
            run.add(tuple, {sheetRow, sheetRow});
            run.progress = int(qMin<qint64>(run.outcome.processed, std::numeric_limits<int>::max()));
            return true;
        }
        if (line.startsWith("{")) {
            const QJsonObject object = QJsonDocument::fromJson(line.toByteArray()).object();
            if (object.contains(QStringLiteral("error")))
                converterError = object.value(QStringLiteral("error")).toString();
        }
        return true;
    };

    QByteArray pending;
    bool failed = false;
    for (;;) {
        if (stopRequested())
            break;
        const bool running = process.state() != QProcess::NotRunning;
        if (running)
            process.waitForReadyRead(100);
        pending += process.readAllStandardOutput();
        const QByteArray errors = process.readAllStandardError();
        if (!errors.trimmed().isEmpty())
            qWarning().noquote() << "[excel_to_json]" << QString::fromUtf8(errors).trimmed();
        qsizetype start = 0;
        for (qsizetype end; !failed && (end = pending.indexOf('\n', start)) >= 0; start = end + 1)
            failed = !handleLine(QByteArrayView(pending).sliced(start, end - start));
        pending.remove(0, start);
        if (failed || stopRequested())
            break;
        if (!running) {
            failed = !handleLine(pending); // a last line without its line feed
            break;
        }
    }
    if (failed || stopRequested()) {
        process.kill();
        process.waitForFinished(kConverterEndMs);
        run.readFailed = run.readFailed || failed;
        return;
    }
    process.waitForFinished(kConverterEndMs);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_reports.log(QStringLiteral("Error: The Excel converter failed: %1")
                          .arg(converterError.isEmpty() ? QStringLiteral("exit status %1").arg(process.exitCode())
                                                        : converterError));
        run.readFailed = true;
    }
}
