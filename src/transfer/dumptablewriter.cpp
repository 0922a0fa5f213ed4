#include "transfer/dumptablewriter.h"

#include "core/serversession.h"
#include "core/devicewrite.h"
#include "sql/createtablebuilder.h"
#include "sql/dumpcolumns.h"
#include "sql/dumpwriter.h"
#include "sql/floattext.h"
#include "sql/rawinsertbatchwriter.h"
#include "sqltext/sqlquoting.h"
#include "sqltext/triggerstatement.h"

#include <QIODevice>

namespace {

constexpr qint64 kProgressEveryRows = 500;

} // namespace

DumpTableWriter::DumpTableWriter(ServerSession* session, QIODevice* device, const QString& database, Hooks hooks,
                                 qint64 statementBytes)
    : m_session(session)
    , m_device(device)
    , m_database(database)
    , m_hooks(std::move(hooks))
    , m_statementBytes(statementBytes)
{
}

QString DumpTableWriter::definerClause(const QString& definer)
{
    const qsizetype at = definer.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return QString();
    return QStringLiteral("DEFINER=%1@%2 ").arg(quotedName(definer.left(at)), quotedName(definer.mid(at + 1)));
}

QString DumpTableWriter::commentSafe(const QString& name)
{
    QString safe = name;
    safe.replace(QLatin1String("\r\n"), QLatin1String(" "));
    safe.replace(QLatin1Char('\r'), QLatin1Char(' '));
    safe.replace(QLatin1Char('\n'), QLatin1Char(' '));
    safe.replace(QLatin1String("*/"), QLatin1String("* /"));
    return safe;
}

bool DumpTableWriter::stopRequested() const
{
    return m_hooks.stopRequested && m_hooks.stopRequested();
}

bool DumpTableWriter::write(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QString error;
    if (writeFully(m_device, bytes.constData(), bytes.size(), &error))
        return true;
    m_error = QStringLiteral("Cannot write the dump file: %1").arg(error);
    return false;
}

DumpTableWriter::Outcome DumpTableWriter::fail(const QString& what, const QString& name, const QString& why)
{
    m_error = QStringLiteral("%1 %2: %3").arg(what, commentSafe(name), why);
    return Outcome::Failed;
}

DumpTableWriter::Outcome DumpTableWriter::writeTable(const QString& table)
{
    m_longestStatement = 0;
    if (stopRequested())
        return Outcome::Stopped;
    const QString target = quotedName(table);
    if (!write(QStringLiteral("-- ----------------------------\n-- Table structure for %1\n"
                              "-- ----------------------------\nDROP TABLE IF EXISTS %2;\n")
                   .arg(commentSafe(table), target)))
        return Outcome::Failed;

    const QString create = buildCreateTableStatement(m_session, m_database, table);
    if (stopRequested())
        return Outcome::Stopped;
    if (create.isEmpty())
        return fail(QStringLiteral("Cannot read the structure of table"), table,
                    QStringLiteral("the server gave no CREATE TABLE text"));
    if (!write(create + QStringLiteral(";\n\n")))
        return Outcome::Failed;

    QString error;
    QStringList dataTypes;
    const QStringList columns = loadDumpColumns(m_session, m_database, table, &error, &dataTypes);
    if (stopRequested())
        return Outcome::Stopped;
    if (columns.isEmpty())
        return fail(QStringLiteral("Cannot read the columns of table"), table, error);

    RawInsertBatchWriter writer(m_device, target, columns, m_statementBytes);
    bool stopped = false;
    const auto onHeader = [&](const QList<QString>&, const QList<ServerSession::RawFieldKind>& kinds) {
        writer.setColumnTypes(kinds, dataTypes);
    };
    const auto onRow = [&](int count, const char* const* cells, const unsigned long* lengths,
                           const ServerSession::RawFieldKind*) {
        if (stopRequested()) {
            stopped = true;
            return false;
        }
        if (!writer.addRow(count, cells, lengths))
            return false;
        ++m_rows;
        if (m_rows % kProgressEveryRows == 0 && m_hooks.rowsWritten)
            m_hooks.rowsWritten(m_rows);
        return true;
    };
    // The binary protocol hands a FLOAT as it is stored and costs the server
    // far less than printing each value; the text stream reads a FLOAT as the
    // DOUBLE of its stored value (its own text of it is rounded).
    const QString from = QStringLiteral(" FROM %1.%2").arg(quotedName(m_database), target);
    qint64 read = m_session->executeBinaryStreamingQuery(QStringLiteral("SELECT ") + quotedColumnList(columns) + from,
                                                         onHeader, onRow, ServerSession::StreamTimeZone::Utc);
    if (read == ServerSession::binaryStreamUnsupported) {
        QStringList selected;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            selected << (dataTypes.value(i) == QLatin1String("float")
                             ? FloatText::selectExpression(columns.at(i), false)
                             : quotedName(columns.at(i)));
        }
        read = m_session->executeRawStreamingQuery(QStringLiteral("SELECT ") + selected.join(QLatin1String(", ")) + from,
                                                   onHeader, onRow, ServerSession::StreamTimeZone::Utc);
    }
    if (stopped || (read < 0 && stopRequested()))
        return Outcome::Stopped;
    if (writer.hasFailed()) {
        m_error = QStringLiteral("Cannot write the dump file: %1").arg(writer.errorString());
        return Outcome::Failed;
    }
    if (read < 0)
        return fail(QStringLiteral("Cannot read the rows of table"), table, m_session->lastError());

    // The last batch follows an empty line, as the format has always had it.
    if (!write(QStringLiteral("\n")))
        return Outcome::Failed;
    if (!writer.flush()) {
        m_error = QStringLiteral("Cannot write the dump file: %1").arg(writer.errorString());
        return Outcome::Failed;
    }
    m_longestStatement = writer.longestStatement();
    return writeTriggers(table);
}

// After the rows, which the triggers must not touch again on restore: each
// trigger (of the table's own schema, where a table's triggers live: the
// server then reads that schema's triggers only) rebuilt from its parts, so that it names its table without a
// database (a trigger's own text may name one) and lands in the database
// the script runs in. In the order they fire: made in that order, they
// fire in it again.
DumpTableWriter::Outcome DumpTableWriter::writeTriggers(const QString& table)
{
    const QueryResult triggers = m_session->executeNativeQuerySync(
        QStringLiteral("SELECT TRIGGER_NAME, ACTION_TIMING, EVENT_MANIPULATION, ACTION_STATEMENT, SQL_MODE, DEFINER"
                       " FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = %1 AND EVENT_OBJECT_SCHEMA = %1"
                       " AND EVENT_OBJECT_TABLE = %2"
                       " ORDER BY ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER")
            .arg(sqlNameLiteral(m_database), sqlNameLiteral(table)));
    if (stopRequested())
        return Outcome::Stopped;
    if (!triggers.error.isEmpty())
        return fail(QStringLiteral("Cannot read the triggers of table"), table, triggers.error);
    if (triggers.rows.isEmpty())
        return Outcome::Written;
    QString text = QStringLiteral("-- ----------------------------\n-- Triggers of %1\n-- ----------------------------\n")
                       .arg(commentSafe(table));
    for (const QVariantList& row : triggers.rows) {
        const QString name = row.value(0).toString();
        const QString sqlMode = row.value(4).toString();
        // The body as it was written: information_schema gives it with its
        // escapes read ('a\\b' as 'a\b'), which would not run again.
        const QueryResult shown = m_session->executeShowCreateSync(
            QStringLiteral("SHOW CREATE TRIGGER %1.%2").arg(quotedName(m_database), quotedName(name)));
        if (stopRequested())
            return Outcome::Stopped;
        const QString statement = shown.rows.value(0).value(2).toString();
        const qsizetype body = triggerBodyOffset(statement, ScriptSqlMode::modeOf(sqlMode));
        if (!shown.error.isEmpty() || body < 0) {
            return fail(QStringLiteral("Cannot read the definition of trigger"), name,
                        shown.error.isEmpty() ? QStringLiteral("the server shows no body") : shown.error);
        }
        const QString create = QStringLiteral("CREATE %1TRIGGER %2 %3 %4 ON %5 FOR EACH ROW %6")
                                   .arg(definerClause(row.value(5).toString()), quotedName(name),
                                        row.value(1).toString(), row.value(2).toString(), quotedName(table),
                                        QStringView(statement).mid(body));
        text += storedProgramScript(create, sqlMode);
    }
    text += QLatin1Char('\n');
    return write(text) ? Outcome::Written : Outcome::Failed;
}

// A table of the view's name and columns, for the views written after it
// to find while the view itself is not there yet. MyISAM takes as many
// columns as a view may have.
DumpTableWriter::Outcome DumpTableWriter::writeViewStandIn(const QString& view)
{
    if (stopRequested())
        return Outcome::Stopped;
    QString error;
    const QStringList columns = loadDumpColumns(m_session, m_database, view, &error);
    if (stopRequested())
        return Outcome::Stopped;
    if (columns.isEmpty())
        return fail(QStringLiteral("Cannot read the columns of view"), view, error);
    QStringList definitions;
    for (const QString& column : columns)
        definitions << quotedName(column) + QStringLiteral(" TINYINT");
    if (!write(QStringLiteral("-- ----------------------------\n-- Stand-in for view %1 (replaced by the view below)\n"
                              "-- ----------------------------\nDROP TABLE IF EXISTS %2;\nDROP VIEW IF EXISTS %2;\n"
                              "CREATE TABLE %2 (%3) ENGINE=MyISAM;\n\n")
                   .arg(commentSafe(view), quotedName(view), definitions.join(QLatin1String(", ")))))
        return Outcome::Failed;
    return Outcome::Written;
}

DumpTableWriter::Outcome DumpTableWriter::writeView(const QString& view, bool afterStandIn)
{
    if (stopRequested())
        return Outcome::Stopped;
    // A view whose tables or columns are gone still shows its text, but
    // restores into an error: read it once to know it works.
    const QueryResult probe = m_session->executeNativeQuerySync(
        QStringLiteral("SELECT * FROM %1.%2 LIMIT 0").arg(quotedName(m_database), quotedName(view)));
    if (stopRequested())
        return Outcome::Stopped;
    if (!probe.error.isEmpty())
        return fail(QStringLiteral("Cannot read view"), view, probe.error);
    // Read with the view's database current, so its tables are named
    // without it and the view restores into any database.
    const QueryResult shown = m_session->executeShowCreateSync(
        QStringLiteral("SHOW CREATE VIEW %1.%2").arg(quotedName(m_database), quotedName(view)), m_database);
    if (stopRequested())
        return Outcome::Stopped;
    const QString create = shown.rows.value(0).value(1).toString();
    if (!shown.error.isEmpty() || create.isEmpty())
        return fail(QStringLiteral("Cannot read the definition of view"), view,
                    shown.error.isEmpty() ? QStringLiteral("no CREATE VIEW text") : shown.error);
    const QString dropStandIn = afterStandIn ? QStringLiteral("DROP TABLE IF EXISTS %1;\n").arg(quotedName(view)) : QString();
    if (!write(QStringLiteral("-- ----------------------------\n-- View structure for %1\n"
                              "-- ----------------------------\n%2DROP VIEW IF EXISTS %3;\n%4;\n\n")
                   .arg(commentSafe(view), dropStandIn, quotedName(view), create)))
        return Outcome::Failed;
    return Outcome::Written;
}
