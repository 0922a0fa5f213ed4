#include "mainwindow/tablepastetask.h"

#include "sql/dumpwriter.h"
#include "sql/packetlimit.h"
#include "sqltext/sqlquoting.h"

#include <QJsonValue>

#include <algorithm>

namespace {

const QString cancelledText = QStringLiteral("Operation cancelled.");

} // namespace

TablePasteTask::TablePasteTask(DatabaseBridge::UseGuard use, const QString& database, const QList<Table>& tables)
    : TransferTask(std::move(use))
    , m_database(database)
    , m_tables(tables)
{
}

QString TablePasteTask::freeTableName(ServerSession* session, const QString& database, const QString& name,
                                      QString* error, const QStringList& taken)
{
    const QString query = QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = %1 "
                                         "AND TABLE_NAME = %2")
                              .arg(sqlNameLiteral(database));
    QString candidate = name;
    for (int attempt = 0;; ++attempt) {
        // A count that could not be read says nothing about the name.
        const QueryResult count = session->executeNativeQuerySync(query.arg(sqlNameLiteral(candidate)));
        if (!count.error.isEmpty() || count.rows.isEmpty()) {
            if (error)
                *error = count.error;
            return QString();
        }
        if (count.rows.first().value(0).toInt() <= 0 && !taken.contains(candidate))
            return candidate;
        candidate = attempt == 0 ? name + QStringLiteral("_copy") : name + QStringLiteral("_copy_%1").arg(attempt);
    }
}

bool TablePasteTask::appendRowTuple(QString& out, const QJsonArray& row, const ClipboardTable& table)
{
    out += QLatin1Char('(');
    for (int column = 0; column < row.size(); ++column) {
        if (column > 0)
            out += QLatin1Char(',');
        const QJsonValue cell = row.at(column);
        switch (cell.type()) {
        case QJsonValue::Null:
            out += QLatin1String("NULL");
            break;
        case QJsonValue::Bool:
            out += cell.toBool() ? QLatin1Char('1') : QLatin1Char('0');
            break;
        case QJsonValue::Double:
            out += QLatin1Char('\'');
            out += cell.toVariant().toString();
            out += QLatin1Char('\'');
            break;
        case QJsonValue::String:
            if (table.isBinaryColumn(column)) {
                const auto bytes = QByteArray::fromBase64Encoding(cell.toString().toLatin1(),
                                                                  QByteArray::AbortOnBase64DecodingErrors);
                if (!bytes)
                    return false;
                out += QLatin1String("X'");
                out += QLatin1String((*bytes).toHex());
                out += QLatin1Char('\'');
            } else {
                out += QLatin1Char('\'');
                appendEscapedSqlString(out, cell.toString());
                out += QLatin1Char('\'');
            }
            break;
        default:
            return false;
        }
    }
    out += QLatin1Char(')');
    return true;
}

TablePasteTask::Result TablePasteTask::run()
{
    Result result;
    // A session of the paste's own, set up for it: rows go in as they were
    // (a 0 in an AUTO_INCREMENT column stays 0, as in a dump). Nothing of it
    // reaches another user of the connection.
    QString sessionError;
    if (!startOnThisThread(&sessionError)) {
        result.error = stopRequested() ? cancelledText : sessionError;
        return result;
    }
    if (!setUpSession(session())) {
        result.error = stopRequested() ? cancelledText : session()->lastError();
        return result;
    }
    m_packetLimit = PacketLimit::read(session());
    m_statementBytes = PacketLimit::statementBytes(m_packetLimit, unitTextLimit);

    QString error;
    if (!planTables(&error)) {
        result.error = stopRequested() ? cancelledText : error;
        return result;
    }
    result.foreignKeysLeftOut = m_foreignKeys.leftOut();
    for (int i = 0; i < m_tables.size() && error.isEmpty(); ++i) {
        if (m_progress)
            m_progress(i, m_tables.at(i).source.name);
        if (pasteTable(m_tables.at(i), result, &error))
            ++result.pasted;
    }
    if (error.isEmpty() && !stopRequested())
        m_foreignKeys.checkRows(session(), m_database, &error);
    if (!error.isEmpty()) {
        // A statement the stop ended (a lock wait, say) failed for the stop.
        if (stopRequested())
            error = cancelledText;
        takeBack(result);
        result.pasted = 0;
    }
    result.ok = error.isEmpty();
    result.error = error;
    return result;
}

// The paste's settings: rows go in as they were (a 0 in an AUTO_INCREMENT
// column stays 0, as in a dump), and tables are made whatever order their
// foreign keys ask for (a table that refers to one pasted after it, or a
// cycle of them), as a dump's restore makes them.
bool TablePasteTask::setUpSession(ServerSession* session)
{
    return session->executeUpdateSync(
                      QStringLiteral("SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO', foreign_key_checks = 0"))
        .ok;
}

// Every table's new name, and what it keeps of its foreign keys, before
// anything is made.
bool TablePasteTask::planTables(QString* error)
{
    QStringList names;
    QList<PasteForeignKeys::Table> planned;
    for (Table& table : m_tables) {
        if (stopRequested()) {
            *error = cancelledText;
            return false;
        }
        if (table.name.isEmpty()) {
            QString lookupError;
            table.name = freeTableName(session(), m_database, table.source.name, &lookupError, names);
            if (table.name.isEmpty()) {
                *error = QStringLiteral("Failed to find a free name for table %1: %2").arg(table.source.name, lookupError);
                return false;
            }
        }
        names << table.name;
        planned.append({table.source.sourceDatabase, table.source.name, table.name, table.definition});
    }
    QString planError;
    if (!m_foreignKeys.plan(session(), m_database, planned, &planError)) {
        *error = QStringLiteral("Failed to read the foreign keys' tables: %1").arg(planError);
        return false;
    }
    for (qsizetype i = 0; i < m_tables.size(); ++i)
        m_tables[i].definition = planned.at(i).definition;
    return true;
}

WriteUnitResult TablePasteTask::runUnit(const QList<WriteStatement>& statements, WriteUnitMode mode,
                                        const QString& timeZone)
{
    // TIMESTAMPs go in the zone they were read in, set on the paste's own
    // session.
    if (!timeZone.isEmpty() && timeZone != m_sessionZone) {
        if (!session()->executeUpdateSync(QStringLiteral("SET SESSION time_zone = ?"), {timeZone})) {
            WriteUnitResult failed;
            failed.status = WriteUnitResult::Status::NotStarted;
            failed.error = session()->lastError();
            return failed;
        }
        m_sessionZone = timeZone;
    }
    return session()->runWriteUnitSync(statements, mode);
}

bool TablePasteTask::pasteTable(const Table& table, Result& result, QString* error)
{
    if (stopRequested()) {
        *error = cancelledText;
        return false;
    }
    const QString& name = table.name;
    const QString target = qualifiedName(m_database, name);
    const QString& zone = table.source.timeZone;

    if (stopRequested()) {
        *error = cancelledText;
        return false;
    }
    const WriteUnitResult created = runUnit({{QStringLiteral("CREATE TABLE ") + target + QLatin1Char(' ')
                                                  + table.definition,
                                              {},
                                              -1}},
                                            WriteUnitMode::Single, zone);
    if (!created.affectedRows.isEmpty()) {
        m_created.append(target);
    } else if (created.status == WriteUnitResult::Status::OutcomeUnknown && created.failedIndex == 0) {
        m_uncertain.append(name);
    }
    if (created.affectedRows.isEmpty()) {
        *error = QStringLiteral("Failed to create table %1: %2").arg(name, created.error);
        return false;
    }

    // Each value into its column by name: a document that names them may
    // hold invisible columns, which a plain VALUES list leaves out.
    QString head = QStringLiteral("INSERT INTO ") + target;
    if (!table.source.columns.isEmpty())
        head += QStringLiteral(" (") + quotedColumnList(table.source.columns) + QLatin1Char(')');
    head += QStringLiteral(" VALUES ");

    QList<WriteStatement> unit;
    qsizetype unitText = 0;
    const auto sendUnit = [&]() {
        if (unit.isEmpty())
            return true;
        if (stopRequested()) {
            *error = cancelledText;
            return false;
        }
        const WriteUnitResult sent = runUnit(unit, WriteUnitMode::Transaction, zone);
        unit.clear();
        unitText = 0;
        result.warningCount += sent.warningCount;
        for (const QString& warning : sent.warnings) {
            if (result.warnings.size() < 10)
                result.warnings.append(warning);
        }
        if (!sent.ok()) {
            *error = QStringLiteral("Failed to insert into %1: %2").arg(name, sent.error);
            return false;
        }
        return true;
    };

    // Statements of at most 100 rows, and never longer than the server
    // takes in one packet (counted in the UTF-8 bytes that go out).
    QString statement;
    qsizetype statementBytes = 0;
    int collected = 0;
    const qsizetype headBytes = utf8ByteLength(head);
    const auto endStatement = [&]() {
        unitText += statementBytes;
        unit.append({std::move(statement), {}, -1});
        statement = QString();
        statementBytes = 0;
        collected = 0;
        return unitText < unitTextLimit || sendUnit();
    };
    QString tuple;
    const QJsonArray& rows = table.source.rows;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        tuple.clear();
        if (!appendRowTuple(tuple, rows.at(i).toArray(), table.source)) {
            *error = QStringLiteral("Failed to insert into %1: row %2 holds a value that cannot be pasted.")
                         .arg(name)
                         .arg(i + 1);
            return false;
        }
        const qsizetype tupleBytes = utf8ByteLength(tuple);
        if (PacketLimit::refuses(m_packetLimit, headBytes + tupleBytes)) {
            *error = QStringLiteral("Failed to insert into %1: row %2 makes an INSERT statement %3 bytes long, more "
                                    "than the server's max_allowed_packet of %4 bytes: the server refuses it unless "
                                    "its max_allowed_packet is at least %5 bytes.")
                         .arg(name)
                         .arg(i + 1)
                         .arg(headBytes + tupleBytes)
                         .arg(m_packetLimit)
                         .arg(headBytes + tupleBytes + 1);
            return false;
        }
        if (collected > 0
            && (collected == rowsPerStatement || statementBytes + 1 + tupleBytes > m_statementBytes)
            && !endStatement())
            return false;
        if (collected == 0) {
            statement = head;
            statementBytes = headBytes;
        } else {
            statement += QLatin1Char(',');
            ++statementBytes;
        }
        statement += tuple;
        statementBytes += tupleBytes;
        ++collected;
    }
    if (collected > 0 && !endStatement())
        return false;
    return sendUnit();
}

void TablePasteTask::takeBack(Result& result)
{
    // A session lost on the way, or stopped (it sends nothing more), is
    // replaced by a new one of the paste's own, so that what was made can
    // go.
    ServerSession* own = session();
    if (!own || own->isSessionLost() || stopRequested()) {
        QString error;
        m_cleanup = bridge()->openTaskSession(&error);
        // A table another one of the paste refers to goes as well.
        if (m_cleanup && !setUpSession(m_cleanup.get()))
            m_cleanup.reset();
        if (!m_cleanup) {
            result.leftBehind = m_created;
            for (const QString& name : std::as_const(m_uncertain))
                result.mayBeLeft.append(qualifiedName(m_database, name));
            return;
        }
    }
    ServerSession* session = current();
    // CREATE TABLE committed by itself: every table this paste made goes
    // again, in a unit of its own (never while another user's transaction
    // is open, which DROP TABLE would commit).
    for (const QString& table : std::as_const(m_created)) {
        const WriteUnitResult dropped =
            session->runWriteUnitSync({{QStringLiteral("DROP TABLE IF EXISTS ") + table, {}, -1}}, WriteUnitMode::Single);
        if (!dropped.ok())
            result.leftBehind.append(table);
    }
    // A table whose CREATE lost its answer may be this paste's or not: it is
    // named when the server holds it, never dropped on a guess.
    for (const QString& name : std::as_const(m_uncertain)) {
        const QVariant count = session->executeScalar(
            QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2")
                .arg(sqlNameLiteral(m_database), sqlNameLiteral(name)));
        if (!count.isValid() || count.toInt() > 0)
            result.mayBeLeft.append(qualifiedName(m_database, name));
    }
}
