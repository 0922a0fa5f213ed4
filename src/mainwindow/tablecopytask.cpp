#include "mainwindow/tablecopytask.h"

#include "mainwindow/tableclipboardwriter.h"
#include "sql/floattext.h"
#include "sqltext/sqlquoting.h"


TableCopyTask::TableCopyTask(DatabaseBridge::UseGuard use, const QString& database, const QStringList& tables)
    : m_use(std::move(use))
    , m_database(database)
    , m_tables(tables)
{
}

QString TableCopyTask::columnsStatement(const QString& database, const QString& table)
{
    return QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = %1 "
                          "AND TABLE_NAME = %2 AND IFNULL(GENERATION_EXPRESSION, '') = '' "
                          "ORDER BY ORDINAL_POSITION")
        .arg(sqlNameLiteral(database), sqlNameLiteral(table));
}

TableCopyTask::Result TableCopyTask::run()
{
    Result result;
    // A session of the copy's own: what a query tab left on the connection
    // (SET NAMES, a temporary table, an uncommitted change) is not read.
    if (!m_use) {
        result.error = QStringLiteral("Not connected");
        return result;
    }
    QString sessionError;
    m_session = m_use.bridge()->openTaskSession(&sessionError, m_stop);
    if (!m_session) {
        result.cancelled = isCancelled();
        result.error = result.cancelled ? QString() : sessionError;
        return result;
    }
    // Every table as it was at one moment.
    if (!m_session->executeUpdateSync(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ"))
        || !m_session->executeUpdateSync(QStringLiteral("START TRANSACTION WITH CONSISTENT SNAPSHOT"))) {
        result.cancelled = isCancelled();
        if (result.cancelled)
            return result;
        result.error = QStringLiteral("Failed to copy the tables: %1").arg(m_session->lastError());
        return result;
    }
    TableClipboardWriter writer;
    writer.setTimeZone(documentTimeZone);
    for (int i = 0; i < m_tables.size(); ++i) {
        if (isCancelled())
            break;
        if (m_progress)
            m_progress(i, m_tables.at(i));
        QString error;
        if (!copyTable(m_tables.at(i), writer, &error) && !isCancelled()) {
            // A copy that leaves a table out is no copy of what was asked for.
            result.error = QStringLiteral("Failed to copy table %1: %2").arg(m_tables.at(i), error);
            return result;
        }
    }
    if (isCancelled()) {
        result.cancelled = true;
        return result;
    }
    result.tableCount = writer.tableCount();
    result.document = writer.finish();
    return result;
}

bool TableCopyTask::copyTable(const QString& table, TableClipboardWriter& writer, QString* error)
{
    ServerSession* session = m_session.get();
    const QString qualified = qualifiedName(m_database, table);

    // Read under an empty sql_mode: the text names every option and quotes
    // names with backticks, whatever the session's mode. TIMESTAMP defaults
    // and values are read in UTC, as the document says: a paste writes them
    // in UTC, so they keep their instant whatever the two sessions' zones.
    const QueryResult structure = session->executeShowCreateSync(QStringLiteral("SHOW CREATE TABLE ") + qualified,
                                                                QString(), DatabaseBridge::StreamTimeZone::Utc);
    if (structure.rows.isEmpty() || structure.rows.first().size() < 2) {
        *error = structure.error.isEmpty() ? QStringLiteral("its structure could not be read") : structure.error;
        return false;
    }
    const QString createSql = structure.rows.first().at(1).toString();
    if (isCancelled())
        return false;

    // SELECT * leaves invisible columns out: every column is named.
    const QueryResult columns = session->executeNativeQuerySync(columnsStatement(m_database, table));
    QStringList names;
    QStringList selected;
    QList<bool> floats;
    for (const QVariantList& row : columns.rows) {
        const QString name = row.value(0).toString();
        // A FLOAT is read as its exact value (the server's text of it has
        // six digits), as a dump reads it.
        const bool isFloat = row.value(1).toString().compare(QLatin1String("float"), Qt::CaseInsensitive) == 0;
        names.append(name);
        selected.append(isFloat ? FloatText::selectExpression(name, false) : quotedName(name));
        floats.append(isFloat);
    }
    if (!columns.error.isEmpty() || names.isEmpty()) {
        *error = columns.error.isEmpty() ? QStringLiteral("its columns could not be read") : columns.error;
        return false;
    }

    // The callbacks run under the bridge lock: they only write text.
    const qint64 rows = session->executeRawStreamingQuery(
        QStringLiteral("SELECT ") + selected.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + qualified,
        [&](const QList<QString>&, const QList<DatabaseBridge::RawFieldKind>& kinds) {
            writer.beginTable(m_database, table, createSql, names, kinds, floats);
        },
        [&](int count, const char* const* cells, const unsigned long* lengths,
            const DatabaseBridge::RawFieldKind* kinds) {
            if (isCancelled())
                return false;
            writer.addRow(count, cells, lengths, kinds);
            return true;
        },
        DatabaseBridge::StreamTimeZone::Utc);
    if (rows < 0 || isCancelled() || !writer.inTable()) {
        writer.discardTable();
        if (!isCancelled())
            *error = rows < 0 ? session->lastError() : QStringLiteral("its rows could not be read");
        return false;
    }
    writer.endTable();
    return true;
}
