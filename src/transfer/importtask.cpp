#include "transfer/importtask.h"

#include "sql/packetlimit.h"
#include "sqltext/sqlquoting.h"
#include "transfer/converterscript.h"
#include "transfer/csvrecordreader.h"
#include "transfer/importbatch.h"
#include "transfer/importliterals.h"
#include "transfer/importsourcetext.h"
#include "transfer/jsonarrayreader.h"
#include "transfer/membernameset.h"
#include "transfer/valuewarnings.h"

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
    // What a rollback could not take back is told after the counts.
    const bool nothingStays = outcome.record.nothingStays();
    const bool somethingStays = outcome.record.somethingStays();
    QString text;
    switch (outcome.kind) {
    case ImportOutcome::Committed:
        return QStringLiteral("\nImport complete.") + counts;
    case ImportOutcome::RolledBack:
        text = nothingStays ? QStringLiteral("\nImport rolled back due to errors.")
               : somethingStays
                   ? QStringLiteral("\nImport ended due to errors; the rollback did not take back every row.")
                   : QStringLiteral("\nImport ended due to errors; the rollback may not have taken back every row.");
        break;
    case ImportOutcome::Cancelled:
        text = nothingStays      ? QStringLiteral("\nImport cancelled; nothing was stored.")
               : somethingStays ? QStringLiteral("\nImport cancelled; the rollback did not take back every row.")
                                : QStringLiteral("\nImport cancelled; the rollback may not have taken back every row.");
        break;
    case ImportOutcome::Failed:
        text = (outcome.commitUnknown ? QStringLiteral("\nImport outcome not known: ") : QStringLiteral("\nImport failed: "))
            + outcome.failure;
        break;
    case ImportOutcome::ConnectionLost:
        text = QStringLiteral("\nImport failed: the connection to the server was lost (%1); the import's transaction "
                              "went with it.")
                   .arg(outcome.failure);
        break;
    case ImportOutcome::Unreadable:
        return QStringLiteral("\nImport rolled back: input file could not be read.\nTime Elapsed: %1 s")
            .arg(seconds(outcome.seconds));
    }
    return text + counts + outcome.record.keptText(outcome.units);
}

// The state of one run: the batch being collected, the counts, the record
// of what the batches did, and what went wrong.
class ImportTask::Run
{
public:
    Run(ImportTask& task, const QString& unit, const QString& units)
        : task(task)
        , batch(head(task.m_request), unit, units)
        , target(qualifiedName(task.m_request.database, task.m_request.table).toUtf8())
    {
        outcome.units = batch.units();
    }

    static QByteArray head(const ImportRequest& request)
    {
        return QStringLiteral("INSERT INTO %1 (%2) VALUES ")
            .arg(qualifiedName(request.database, request.table), quotedColumnList(request.columns))
            .toUtf8();
    }

    bool stopped() const { return task.stopRequested(); }
    // Nothing more is read or sent: a stop, or a batch after which going on
    // would leave more behind (see flush()).
    bool ended() const { return stopped() || halted; }

    // One row's tuple, with its place in the source. A row that makes a
    // statement longer than the server takes is refused here, naming the
    // limit: sent, it would only end the session.
    void add(const QByteArray& tuple, ImportPlace place)
    {
        if (PacketLimit::refuses(packetLimit, batch.aloneBytes(tuple.size()))) {
            const qint64 bytes = batch.aloneBytes(tuple.size());
            QString where = batch.describe(place);
            where[0] = where[0].toUpper();
            task.m_reports.log(QStringLiteral("Error: %1 makes an INSERT statement %2 bytes long, more than the "
                                              "server's max_allowed_packet of %3 bytes: the server refuses it unless "
                                              "its max_allowed_packet is at least %4 bytes.")
                                   .arg(where)
                                   .arg(bytes)
                                   .arg(packetLimit)
                                   .arg(bytes + 1));
            readFailed = true;
            halted = true;
            return;
        }
        if (!batch.fits(tuple.size()))
            flush();
        if (halted)
            return;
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
        return !halted;
    }

    // Sends the collected rows. Each batch is noted in the record with
    // what became of it. A value the server changed on the way (a text
    // cut, a number out of range: its warnings) is an error of its row.
    // On a table without transactions (or one whose engine is not known) a
    // batch that failed, was stopped or changed a value ends the import:
    // the rows of later batches would stay too. A lost session ends it
    // anyway.
    void flush()
    {
        if (batch.isEmpty() || halted)
            return;
        ServerSession* session = task.session();
        const RunRecord::Place place = batch.recordPlace(++batches);
        RunRecord::Effects effects;
        effects.written = target;
        ServerWarnings warnings;
        // The statement is the task's own INSERT of values: no table locks.
        const UpdateOutcome sent = session->executeBuiltUpdateSync(batch.statement(), &warnings);
        if (sent) {
            // The server's report of a write into a table without
            // transactions (through a trigger the import could not see):
            // the rows of later batches would stay there too.
            const QByteArray state = session->trackedTransactionState();
            RunRecord::Account account;
            account.wroteWithoutTransactions = RunRecord::Account::writesWithoutTransactions(state)
                                               && !RunRecord::Account::writesWithoutTransactions(trackedState);
            trackedState = state;
            transactional = transactional && !account.wroteWithoutTransactions;
            outcome.record.note(place, RunRecord::Fate::Ran, effects, account);
            const qint64 changed = changedRows(warnings);
            outcome.success += batch.rowCount() - changed;
            outcome.errors += changed;
            halted = changed > 0 && !transactional;
        } else {
            outcome.errors += batch.rowCount();
            const bool lost = session->isSessionLost();
            if (sent.answerLost)
                outcome.record.note(place, RunRecord::Fate::AnswerLost, effects);
            else if (!lost)
                outcome.record.note(place, stopped() ? RunRecord::Fate::Stopped : RunRecord::Fate::Failed, effects);
            const QString error = session->lastError();
            if (lost) {
                connectionLost = true;
                outcome.failure = error;
            }
            // A stop ends the running statement: that is no error of the rows.
            if (!stopped())
                task.m_reports.log(QStringLiteral("Batch Error: %1 (%2)").arg(error, batch.placeOf(error)));
            halted = lost || !transactional;
        }
        batch.clear();
        if (outcome.processed - rowsAtLastLine >= kProgressLineRows) {
            rowsAtLastLine = outcome.processed;
            task.m_reports.log(QStringLiteral("Progress: %1 rows processed...").arg(outcome.processed));
        }
        task.m_reports.progress(progress);
    }

    // The rows of the batch whose values the server changed, each logged
    // with its place; the server lists only so many warnings, the rest are
    // counted as rows of their own.
    qint64 changedRows(const ServerWarnings& warnings)
    {
        QList<int> rows;
        qint64 unnamed = qint64(warnings.count) - warnings.listed.size();
        for (const ServerWarning& warning : warnings.listed) {
            if (!ValueWarnings::changesValue(warning))
                continue;
            const int row = batch.rowNamedBy(warning.message);
            if (row == 0 || !rows.contains(row))
                rows << row;
            task.m_reports.log(QStringLiteral("Value Error: %1 %2: %3 (%4)")
                                   .arg(warning.level)
                                   .arg(warning.code)
                                   .arg(warning.message, batch.placeOf(warning.message)));
        }
        if (unnamed > 0) {
            task.m_reports.log(QStringLiteral("Value Error: the server changed %1 more value(s) in %2.")
                                   .arg(unnamed)
                                   .arg(batch.placeOf(QString())));
        }
        return qMin<qint64>(batch.rowCount(), rows.size() + qMax<qint64>(0, unnamed));
    }

    // The part of the file read so far, for a reader that goes by position.
    void positionProgress(const ImportSourceText& text)
    {
        const qint64 size = text.size();
        progress = size > 0 ? int(double(text.position()) / double(size) * 100.0) : 0;
    }

    ImportTask& task;
    ImportBatch batch;
    const QByteArray target; // the table, as the record names it
    ImportOutcome outcome;
    qint64 rowsAtLastLine = 0;
    int progress = 0;
    int batches = 0;
    QByteArray tuple;
    bool transactional = true; // the table has transactions, as far as known
    QByteArray trackedState;   // the transaction's state, as the server last reported it
    bool halted = false;       // nothing more is sent
    bool connectionLost = false;
    bool readFailed = false;   // bad input or a failed converter: nothing may stay
    bool opened = true;        // the file could be opened
    qint64 packetLimit = 0;    // the server's max_allowed_packet (0: not known)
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
    // Statements as long as the server takes.
    run.packetLimit = PacketLimit::read(db);
    run.batch.setMaxBytes(PacketLimit::statementBytes(run.packetLimit, ImportBatch::defaultMaxBytes));

    // A text file is read through once before anything is sent: one that
    // is not valid in its encoding stores nothing at all.
    if (request.format != ImportRequest::Excel) {
        ImportSourceText text(request.path);
        if (text.open() && !text.checkEncoding()) {
            m_reports.log(QStringLiteral("Error: ") + text.errorString());
            return finish(ImportOutcome::Unreadable);
        }
    }

    // Rows a table without transactions takes stay there whatever follows,
    // and so may those its triggers write elsewhere; a view's rows are its
    // table's.
    TableLookup tables(request.database);
    const TableLookup::Ask ask = [db](const QString& sql) { return db->executeNativeQuerySync(sql); };
    tables.read(ask, {run.target});
    const TableLookup::Table target = tables.table(run.target);
    run.transactional = target.engine == TableLookup::Engine::Transactional && !target.triggers;
    if (target.triggers || (target.view && target.viewTables > 1))
        tables.readWithoutTransactions(ask, tables.databases());
    // The server reports the transaction's state with each answer (whether a
    // batch wrote into a table without transactions). A server without it
    // imports all the same.
    db->executeUpdateSync(QStringLiteral("SET SESSION session_track_transaction_info = STATE"));
    run.trackedState = db->trackedTransactionState();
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
    if (!run.ended() && !run.readFailed)
        run.flush(); // the last rows; never rows that are to be rolled back anyway

    RunRecord& record = run.outcome.record;
    record.judge(tables);
    const bool processedNothing = run.outcome.processed == 0 && run.outcome.errors == 0;
    if (run.connectionLost) {
        // The session went, and its transaction with it.
        record.setEnd(RunRecord::End::SessionLost);
        return finish(ImportOutcome::ConnectionLost);
    }
    if (run.stopped() || run.outcome.errors > 0 || run.readFailed) {
        db->rollbackTransaction();
        record.setEnd(RunRecord::End::RolledBack);
        return finish(run.stopped() ? ImportOutcome::Cancelled : ImportOutcome::RolledBack);
    }
    if (!run.opened || (processedNothing && !QFile(request.path).open(QIODevice::ReadOnly))) {
        m_reports.log(QStringLiteral("Error: Cannot open input file."));
        db->rollbackTransaction();
        record.setEnd(RunRecord::End::RolledBack);
        return finish(ImportOutcome::Unreadable);
    }
    if (const UpdateOutcome committed = db->commitTransaction(); !committed) {
        if (committed.answerLost) {
            // The server may have made the COMMIT before the answer was lost.
            run.outcome.failure = QStringLiteral("the connection was lost after COMMIT was sent: it is not known "
                                                 "whether the rows were stored. Look at the table before importing "
                                                 "again.");
            run.outcome.commitUnknown = true;
            record.setEnd(RunRecord::End::CommitUnknown);
        } else {
            run.outcome.failure = QStringLiteral("COMMIT did not succeed; the rows were not stored: ")
                                  + db->lastError();
            run.outcome.success = 0;
            record.setEnd(RunRecord::End::RolledBack);
        }
        return finish(ImportOutcome::Failed);
    }
    record.setEnd(RunRecord::End::Committed);
    return finish(processedNothing ? ImportOutcome::Unreadable : ImportOutcome::Committed);
}

// What each target column makes of the file's values, and the zone a
// TIMESTAMP text without an offset is read in, and an instant's time given
// to a DATETIME: the session's default.
bool ImportTask::findColumnTargets()
{
    const ImportRequest& request = m_request;
    const QueryResult types = session()->executeNativeQuerySync(
        QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE, DATETIME_PRECISION, NUMERIC_SCALE FROM information_schema.COLUMNS"
                       " WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
            .arg(sqlNameLiteral(request.database), sqlNameLiteral(request.table)));
    if (!types.error.isEmpty())
        return false;
    struct Found
    {
        ImportTarget target = ImportTarget::Text;
        int fractionDigits = 6;
        ImportValueFit::Column fit;
    };
    QHash<QString, Found> byName;
    for (const QVariantList& row : types.rows) {
        const QString type = row.value(1).toString().toLower();
        const QVariant precision = row.value(2);
        Found found{importTargetForDataType(type), precision.isNull() ? 6 : precision.toInt(), {}};
        // Where the server would store another value without a warning of
        // its own: a DECIMAL's digits after the point, a time's fraction.
        if (type == QLatin1String("decimal") && !row.value(3).isNull())
            found.fit.scale = row.value(3).toInt();
        if (!precision.isNull() && type != QLatin1String("date"))
            found.fit.fractionDigits = precision.toInt();
        byName.insert(row.value(0).toString(), found);
    }
    m_targets.clear();
    m_fractionDigits.clear();
    QList<ImportValueFit::Column> fit;
    for (const QString& column : request.columns) {
        const Found found = byName.value(column);
        m_targets << found.target;
        m_fractionDigits << found.fractionDigits;
        fit << found.fit;
    }
    QString zone;
    if (m_targets.contains(ImportTarget::Timestamp) || m_targets.contains(ImportTarget::DateTime)) {
        zone = session()->executeScalar(QStringLiteral("SELECT @@SESSION.time_zone")).toString();
        if (zone.isEmpty())
            return false;
    }
    m_values = std::make_unique<ImportValueWriter>(m_targets, zone);
    m_values->setFit(ImportValueFit(fit));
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
        if (run.ended())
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
    // A member the mapping did not offer is not dropped without a word.
    MemberNameSet offered;
    for (const QString& name : request.offeredNames.isEmpty() ? request.sourceNames : request.offeredNames)
        offered.insert(name.toUtf8());
    QStringList unoffered;
    qint64 firstUnoffered = 0;
    const auto tellUnoffered = [&] {
        if (unoffered.isEmpty())
            return;
        m_reports.log(QStringLiteral("Warning: members the column mapping did not offer were not imported: %1 "
                                     "(first in element %2).")
                          .arg(unoffered.join(QStringLiteral(", ")))
                          .arg(firstUnoffered));
    };
    for (;;) {
        if (run.ended())
            return;
        const JsonArrayReader::Status status = reader.next();
        if (status == JsonArrayReader::Status::End) {
            tellUnoffered();
            return;
        }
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
        for (int i = 0; i < reader.valueCount(); ++i) {
            const QByteArrayView name = reader.name(i);
            if (!offered.insert(name))
                continue; // offered, or told already
            unoffered << QString::fromUtf8(name);
            if (firstUnoffered == 0)
                firstUnoffered = reader.elementNumber();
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
                    return !run.readFailed; // a batch may have ended the import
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
        if (run.ended())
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
        if (failed || run.ended())
            break;
        if (!running) {
            failed = !handleLine(pending); // a last line without its line feed
            break;
        }
    }
    if (failed || run.ended()) {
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
