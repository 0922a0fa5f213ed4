#include "mainwindow/tablecopytask.h"

#include "mainwindow/tableclipboardwriter.h"
#include "sql/sqlquoting.h"

#include <QDebug>

TableCopyTask::TableCopyTask(DatabaseBridge::UseGuard use, const QString& database, const QStringList& tables)
    : m_use(std::move(use))
    , m_database(database)
    , m_tables(tables)
{
}

TableCopyTask::Result TableCopyTask::run()
{
    Result result;
    TableClipboardWriter writer;
    for (int i = 0; i < m_tables.size(); ++i) {
        if (m_cancelled)
            break;
        if (m_progress)
            m_progress(i, m_tables.at(i));
        copyTable(m_tables.at(i), writer);
    }
    if (m_cancelled) {
        result.cancelled = true;
        return result;
    }
    result.tableCount = writer.tableCount();
    result.document = writer.finish();
    return result;
}

bool TableCopyTask::copyTable(const QString& table, TableClipboardWriter& writer)
{
    DatabaseBridge* bridge = m_use.bridge();
    if (!bridge)
        return false;
    const QString qualified =
        QStringLiteral("`%1`.`%2`").arg(escapeIdentifier(m_database), escapeIdentifier(table));

    // Read under an empty sql_mode: the text names every option and quotes
    // names with backticks, whatever the session's mode.
    const QueryResult structure = bridge->executeShowCreateSync(QStringLiteral("SHOW CREATE TABLE ") + qualified);
    if (structure.rows.isEmpty() || structure.rows.first().size() < 2) {
        qDebug() << "Failed to get structure for" << table;
        return false;
    }
    const QString createSql = structure.rows.first().at(1).toString();
    if (m_cancelled)
        return false;

    // The callbacks run under the bridge lock: they only write text.
    const int rows = bridge->executeRawStreamingQuery(
        QStringLiteral("SELECT * FROM ") + qualified,
        [&](const QList<QString>&, const QList<DatabaseBridge::RawFieldKind>& kinds) {
            writer.beginTable(m_database, table, createSql, kinds);
        },
        [&](int count, const char* const* cells, const unsigned long* lengths,
            const DatabaseBridge::RawFieldKind* kinds) {
            if (m_cancelled)
                return false;
            writer.addRow(count, cells, lengths, kinds);
            return true;
        });
    if (rows < 0 || m_cancelled || !writer.inTable()) {
        writer.discardTable();
        if (!m_cancelled)
            qDebug() << "Failed to get data for" << table;
        return false;
    }
    writer.endTable();
    return true;
}
