#include "mainwindow/tablepastetask.h"

#include "sql/sqlquoting.h"

#include <QJsonValue>

namespace {

QString qualified(const QString& database, const QString& table)
{
    return QStringLiteral("`%1`.`%2`").arg(escapeIdentifier(database), escapeIdentifier(table));
}

const QString cancelledText = QStringLiteral("Operation cancelled.");

} // namespace

TablePasteTask::TablePasteTask(DatabaseBridge::UseGuard use, const QString& database, const QList<Table>& tables)
    : m_use(std::move(use))
    , m_database(database)
    , m_tables(tables)
{
}

QString TablePasteTask::freeTableName(DatabaseBridge* bridge, const QString& database, const QString& name)
{
    const QString query = QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = %1 "
                                         "AND TABLE_NAME = %2")
                              .arg(sqlNameLiteral(database));
    QString candidate = name;
    for (int attempt = 0;; ++attempt) {
        if (bridge->executeScalar(query.arg(sqlNameLiteral(candidate))).toInt() <= 0)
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
    DatabaseBridge* bridge = m_use.bridge();
    if (!bridge) {
        result.error = QStringLiteral("Not connected");
        return result;
    }

    // Rows go in as they were: a 0 in an AUTO_INCREMENT column stays 0, as
    // in a dump. The session's own mode comes back at the end.
    const QVariant savedMode = bridge->executeScalar(QStringLiteral("SELECT @@SESSION.sql_mode"));
    const bool modeSet = savedMode.isValid()
                         && bridge->executeUpdateSync(QStringLiteral("SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO'"));
    if (!modeSet) {
        result.error = QStringLiteral("Failed to prepare the session: ") + bridge->lastError();
        return result;
    }

    QString error;
    if (!bridge->beginTransaction()) {
        error = QStringLiteral("Failed to start transaction: ") + bridge->lastError();
    } else {
        for (int i = 0; i < m_tables.size() && error.isEmpty(); ++i) {
            if (m_progress)
                m_progress(i, m_tables.at(i).source.name);
            if (pasteTable(m_tables.at(i), &error))
                ++result.pasted;
        }
        if (error.isEmpty() && !bridge->commitTransaction())
            error = QStringLiteral("Failed to commit paste: ") + bridge->lastError();
        if (!error.isEmpty())
            bridge->rollbackTransaction();
    }

    if (!error.isEmpty()) {
        // CREATE TABLE committed what came before it: take back every table
        // this paste made.
        for (const QString& table : std::as_const(m_created)) {
            if (!bridge->executeUpdateSync(QStringLiteral("DROP TABLE IF EXISTS ") + table))
                result.leftBehind.append(table);
        }
        result.pasted = 0;
    }

    bridge->executeUpdateSync(QStringLiteral("SET SESSION sql_mode = '%1'")
                                  .arg(escapeSqlString(savedMode.toString())));
    result.ok = error.isEmpty();
    result.error = error;
    return result;
}

bool TablePasteTask::pasteTable(const Table& table, QString* error)
{
    DatabaseBridge* bridge = m_use.bridge();
    if (m_cancelled) {
        *error = cancelledText;
        return false;
    }
    const QString name = table.name.isEmpty() ? freeTableName(bridge, m_database, table.source.name) : table.name;
    const QString target = qualified(m_database, name);

    if (m_cancelled) {
        *error = cancelledText;
        return false;
    }
    if (!bridge->executeUpdateSync(QStringLiteral("CREATE TABLE ") + target + QLatin1Char(' ') + table.definition)) {
        *error = QStringLiteral("Failed to create table %1: %2").arg(name, bridge->lastError());
        return false;
    }
    m_created.append(target);

    // Each value into its column by name: a document that names them may
    // hold invisible columns, which a plain VALUES list leaves out.
    QString head = QStringLiteral("INSERT INTO ") + target;
    if (!table.source.columns.isEmpty())
        head += QStringLiteral(" (") + quotedColumnList(table.source.columns) + QLatin1Char(')');
    head += QStringLiteral(" VALUES ");
    QString statement;
    int collected = 0;
    const QJsonArray& rows = table.source.rows;
    for (qsizetype i = 0; i <= rows.size(); ++i) {
        const bool last = i == rows.size();
        if (!last) {
            statement += collected == 0 ? head : QStringLiteral(",");
            if (!appendRowTuple(statement, rows.at(i).toArray(), table.source)) {
                *error = QStringLiteral("Failed to insert into %1: row %2 holds a value that cannot be pasted.")
                             .arg(name)
                             .arg(i + 1);
                return false;
            }
            ++collected;
        }
        if (collected == rowsPerStatement || (last && collected > 0)) {
            if (m_cancelled) {
                *error = cancelledText;
                return false;
            }
            if (!bridge->executeUpdateSync(statement)) {
                *error = QStringLiteral("Failed to insert into %1: %2").arg(name, bridge->lastError());
                return false;
            }
            statement.clear();
            collected = 0;
        }
    }
    return true;
}
