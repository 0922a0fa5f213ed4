#include "transfer/sqldumptask.h"

#include "core/devicewrite.h"
#include "core/savefilecommit.h"
#include "sql/dumpwriter.h"
#include "sql/packetlimit.h"
#include "sql/rawinsertbatchwriter.h"
#include "sqltext/sqlquoting.h"
#include "transfer/cannotopentext.h"
#include "transfer/dumpprogramwriter.h"
#include "transfer/dumprights.h"
#include "transfer/dumptablewriter.h"

#include <QSaveFile>
#include <QTextStream>

namespace {

bool writeText(QIODevice* device, const QString& text, QString* error)
{
    const QByteArray bytes = text.toUtf8();
    if (writeFully(device, bytes.constData(), bytes.size(), error))
        return true;
    *error = QStringLiteral("Cannot write the dump file: %1").arg(*error);
    return false;
}

// A row alone makes a statement the server refuses when the packet that
// carries it (the statement and one byte) is larger than its limit: a row
// that fits as the server sends it, but whose text is longer (a BLOB's hex
// digits, a text's escapes).
QString packetWarning(const QString& table, qint64 statement, qint64 packetLimit)
{
    if (!PacketLimit::refuses(packetLimit, statement))
        return QString();
    return QStringLiteral("Table %1 has a row whose INSERT statement is %2 bytes long, more than the server's "
                          "max_allowed_packet of %3 bytes: a server refuses that statement, and running this file "
                          "stops there, unless its max_allowed_packet is at least %4 bytes.")
        .arg(quotedName(DumpTableWriter::commentSafe(table)))
        .arg(statement)
        .arg(packetLimit)
        .arg(statement + 1);
}

} // namespace

SqlDumpTask::SqlDumpTask(DatabaseBridge::UseGuard use, Options options, TaskReports reports, Callbacks callbacks)
    : TransferTask(std::move(use))
    , m_options(std::move(options))
    , m_reports(std::move(reports))
    , m_callbacks(std::move(callbacks))
{
}

void SqlDumpTask::log(const QString& line) const
{
    if (m_reports.log)
        m_reports.log(line);
}

bool SqlDumpTask::listRelations(QList<Relation>* relations, QString* error)
{
    // SHOW FULL TABLES reports its failure and tells views from tables.
    const QueryResult listed =
        session()->executeNativeQuerySync(QStringLiteral("SHOW FULL TABLES FROM %1").arg(quotedName(m_options.database)));
    if (!listed.error.isEmpty()) {
        *error = listed.error;
        return false;
    }
    for (const QVariantList& row : listed.rows) {
        Relation relation;
        relation.name = row.value(0).toString();
        relation.isView = row.value(1).toString().contains(QLatin1String("VIEW"));
        if (m_options.table.isEmpty() || relation.name == m_options.table)
            relations->append(relation);
    }
    if (!m_options.table.isEmpty() && relations->isEmpty()) {
        *error = QStringLiteral("table %1 not found").arg(DumpTableWriter::commentSafe(m_options.table));
        return false;
    }
    return true;
}

// Every table as it was at one moment, as the client's single-transaction
// dump reads them: a transaction with a consistent snapshot on the task's own
// session, which nothing else writes through.
bool SqlDumpTask::readOneMoment(QString* error)
{
    if (session()->executeUpdateSync(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ"))
        && session()->executeUpdateSync(QStringLiteral("START TRANSACTION WITH CONSISTENT SNAPSHOT")))
        return true;
    *error = QStringLiteral("Cannot start the dump's snapshot: %1").arg(session()->lastError());
    return false;
}

qint64 SqlDumpTask::estimateRows(const QList<Relation>& relations, const QString& table)
{
    QString sql = QStringLiteral("SELECT SUM(TABLE_ROWS) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = %1")
                      .arg(sqlNameLiteral(m_options.database));
    if (!table.isEmpty())
        return session()->executeScalar(sql + QStringLiteral(" AND TABLE_NAME = %1").arg(sqlNameLiteral(table))).toLongLong();
    log(QStringLiteral("[DMP] Calculating total rows..."));
    const qint64 sum = session()->executeScalar(sql).toLongLong();
    if (sum == 0 && !relations.isEmpty())
        return 100 * qint64(relations.size());
    return sum;
}

SqlDumpTask::Outcome SqlDumpTask::run()
{
    Outcome outcome;
    auto finish = [&](Outcome::Status status, const QString& error = QString()) {
        outcome.status = status;
        outcome.error = error;
        return outcome;
    };
    QString sessionError;
    if (!startOnThisThread(&sessionError) || !readOneMoment(&sessionError)) {
        return finish(stopRequested() ? Outcome::Status::Stopped : Outcome::Status::Failed, sessionError);
    }

    // Until commit() the old file stays; an uncommitted QSaveFile leaves
    // nothing behind when it goes.
    QSaveFile file(m_options.filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.fileOpened = false;
        return finish(Outcome::Status::Failed, cannotOpenForWritingText(file.errorString()));
    }

    QString head;
    {
        QTextStream text(&head);
        if (m_options.headerComment) {
            text << "/*\n Dump SQL File\n Host: " << DumpTableWriter::commentSafe(bridge()->connectionInfo().host)
                 << "\n Database: " << DumpTableWriter::commentSafe(m_options.database) << "\n Date: "
                 << m_options.startStamp << "\n*/\n\n";
        } else {
            text << m_options.header;
        }
        writeDumpSessionHeader(text);
    }
    QString writeError;
    if (!writeText(&file, head, &writeError))
        return finish(Outcome::Status::Failed, writeError);

    if (m_options.table.isEmpty())
        log(QStringLiteral("[DMP] Fetching table list..."));
    QList<Relation> relations;
    QString error;
    if (stopRequested())
        return finish(Outcome::Status::Stopped);
    if (!listRelations(&relations, &error)) {
        if (stopRequested())
            return finish(Outcome::Status::Stopped);
        return finish(Outcome::Status::Failed,
                      QStringLiteral("Cannot list the tables of %1: %2")
                          .arg(DumpTableWriter::commentSafe(m_options.database), error));
    }
    // The statistics' row counts, also for one table: an exact COUNT(*)
    // reads a large table once more beside the dump and costs the server
    // about a fifth of the dump itself. A total that is off only moves the
    // bar. A lone view is dumped without rows.
    if (m_callbacks.totalEstimated) {
        if (relations.size() == 1)
            m_callbacks.totalEstimated(relations.first().isView ? 0 : estimateRows(relations, relations.first().name));
        else
            m_callbacks.totalEstimated(estimateRows(relations));
    }

    // What the account's rights hide from the dump is said at its end.
    QStringList tables;
    for (const Relation& relation : std::as_const(relations)) {
        if (!relation.isView)
            tables << relation.name;
    }
    const QString hidden = DumpRights::warning(session(), m_options.database, tables, m_options.table.isEmpty());
    if (!hidden.isEmpty()) {
        outcome.warnings << hidden;
        log(QStringLiteral("[DMP] Warning: ") + hidden);
    }

    DumpTableWriter::Hooks hooks;
    hooks.stopRequested = [this] { return stopRequested(); };
    hooks.rowsWritten = [&](qint64 rows) {
        if (m_callbacks.rowsWritten)
            m_callbacks.rowsWritten(rows);
    };
    // INSERT statements of about 1 MiB, as the standard dump tool writes
    // them (a restore takes longer per byte over texts of megabytes), and
    // never more than the server takes in one packet.
    const qint64 packetLimit = PacketLimit::read(session());
    DumpTableWriter writer(session(), &file, m_options.database, hooks,
                           PacketLimit::statementBytes(packetLimit, RawInsertBatchWriter::defaultStatementBytes));
    auto ended = [&](DumpTableWriter::Outcome written, const QString& error) {
        outcome.rows = writer.rowsWritten();
        if (written == DumpTableWriter::Outcome::Stopped)
            return finish(Outcome::Status::Stopped);
        return finish(Outcome::Status::Failed, error);
    };

    // Base tables (each with its triggers) first, then the database's
    // routines and events, then the views: a view restores only once the
    // tables and functions it reads exist. Views over views find each
    // other's stand-in tables, whatever their order.
    QStringList views;
    int index = 0;
    for (const Relation& relation : std::as_const(relations)) {
        if (relation.isView) {
            views << relation.name;
            continue;
        }
        if (m_callbacks.relationStarted)
            m_callbacks.relationStarted(index++, int(relations.size()), relation.name);
        log(QStringLiteral("[DMP] Dumping table: %1").arg(DumpTableWriter::commentSafe(relation.name)));
        const DumpTableWriter::Outcome written = writer.writeTable(relation.name);
        outcome.rows = writer.rowsWritten();
        if (written != DumpTableWriter::Outcome::Written)
            return ended(written, writer.errorString());
        const QString warning = packetWarning(relation.name, writer.longestStatement(), packetLimit);
        if (!warning.isEmpty()) {
            outcome.warnings << warning;
            log(QStringLiteral("[DMP] Warning: ") + warning);
        }
    }
    if (m_options.table.isEmpty()) {
        log(QStringLiteral("[DMP] Dumping procedures, functions and events"));
        DumpProgramWriter programs(session(), &file, m_options.database, [this] { return stopRequested(); });
        DumpTableWriter::Outcome written = programs.writeRoutines();
        if (written == DumpTableWriter::Outcome::Written)
            written = programs.writeEvents();
        if (written != DumpTableWriter::Outcome::Written)
            return ended(written, programs.errorString());
    }
    const bool standIns = views.size() > 1;
    for (const QString& view : std::as_const(views)) {
        const DumpTableWriter::Outcome written = standIns ? writer.writeViewStandIn(view) : DumpTableWriter::Outcome::Written;
        if (written != DumpTableWriter::Outcome::Written)
            return ended(written, writer.errorString());
    }
    for (const QString& view : std::as_const(views)) {
        if (m_callbacks.relationStarted)
            m_callbacks.relationStarted(index++, int(relations.size()), view);
        log(QStringLiteral("[DMP] Dumping view: %1").arg(DumpTableWriter::commentSafe(view)));
        const DumpTableWriter::Outcome written = writer.writeView(view, standIns);
        if (written != DumpTableWriter::Outcome::Written)
            return ended(written, writer.errorString());
    }

    QString tail;
    {
        QTextStream text(&tail);
        writeDumpSessionFooter(text);
    }
    if (!writeText(&file, tail, &writeError))
        return finish(Outcome::Status::Failed, writeError);
    if (stopRequested())
        return finish(Outcome::Status::Stopped);
    QString commitError;
    if (!commitSaveFile(file, &commitError))
        return finish(Outcome::Status::Failed, QStringLiteral("Cannot write the dump file: %1").arg(commitError));
    return finish(Outcome::Status::Finished);
}
