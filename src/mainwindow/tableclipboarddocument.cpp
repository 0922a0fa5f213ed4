/*
 * Reads table clipboard documents back into ClipboardTable values and checks the CREATE TABLE text
 * they carry. parse() takes either one table object or a wrapper whose "tables" array holds
 * several, and passes each object to readTable(). tableDefinition() tokenizes a table's create_sql
 * with SqlScanner and keeps only the part from "(" on, so the caller supplies the table name
 * itself.
 */
#include "mainwindow/tableclipboarddocument.h"

#include "sqltext/sqlscanner.h"
#include "sqltext/sqlscript.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Missing or mistyped keys give empty strings and arrays, not errors, because the QJsonValue
// conversions fall back to defaults.
ClipboardTable readTable(const QJsonObject& object)
{
    ClipboardTable table;
    table.name = object.value(QLatin1String("table_name")).toString();
    table.sourceDatabase = object.value(QLatin1String("source_db")).toString();
    table.createSql = object.value(QLatin1String("create_sql")).toString();
    table.rows = object.value(QLatin1String("data")).toArray();
    table.timeZone = object.value(QLatin1String("time_zone")).toString();
    const QJsonArray columns = object.value(QLatin1String("columns")).toArray();
    for (const QJsonValue& column : columns)
        table.columns.append(column.toString());
    const QJsonArray binary = object.value(QLatin1String("binary_columns")).toArray();
    for (const QJsonValue& value : binary) {
        // A non-integer entry becomes -1 and is skipped. Indices of 4096 or more are skipped too,
        // so one large number in the document cannot make the list grow without bound.
        const qint64 column = value.toInteger(-1);
        if (column < 0 || column >= 4096)
            continue;
        // Grows only as far as the highest index seen and fills the gaps with false. For example,
        // [1, 3] gives false, true, false, true.
        if (table.binaryColumns.size() <= column)
            table.binaryColumns.resize(column + 1, false);
        table.binaryColumns[column] = true;
    }
    return table;
}

} // namespace

TableClipboardDocument::Status TableClipboardDocument::parse(const QByteArray& text, QList<ClipboardTable>* tables)
{
    // Cleared first, so the list is empty on NotJson and NotTableData.
    tables->clear();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // A top-level array or scalar is valid JSON but still counts as NotJson here.
    if (document.isNull() || !document.isObject())
        return Status::NotJson;
    const QJsonObject root = document.object();
    const QString type = root.value(QLatin1String("type")).toString();
    if (type == QLatin1String("pelvor_table")) {
        tables->append(readTable(root));
        return Status::Ok;
    }
    if (type != QLatin1String("pelvor_tables"))
        return Status::NotTableData;
    const QJsonArray list = root.value(QLatin1String("tables")).toArray();
    tables->reserve(list.size());
    // A non-object entry becomes an empty object through toObject(), giving a table with empty
    // fields rather than an error.
    for (const QJsonValue& value : list)
        tables->append(readTable(value.toObject()));
    return Status::Ok;
}

QString TableClipboardDocument::tableDefinition(const QString& createSql)
{
    const QStringList statements = splitSqlStatements(createSql);
    // Empty text gives zero statements and a second statement gives two; both return empty.
    if (statements.size() != 1)
        return QString();
    const QString& statement = statements.first();

    // Read as the pasting session reads it (backslash escapes, "..." a
    // string): CREATE TABLE, a name or db.name, then "(", none of them in an
    // executable comment.
    SqlScanner<QChar> scanner(statement.constData(), statement.size());
    SqlToken token;
    // A token inside an executable comment counts as a failure, so a keyword hidden in one cannot
    // pass the form check.
    const auto nextCode = [&] { return scanner.nextToken(token) && !token.executable; };
    const auto isName = [&] {
        return token.kind == SqlToken::Word || token.kind == SqlToken::QuotedName || scanner.quoteOf(token) == u'"';
    };
    if (!nextCode() || !scanner.isWord(token, "CREATE") || !nextCode() || !scanner.isWord(token, "TABLE")
        || !nextCode() || !isName() || !nextCode())
        return QString();
    // An optional db.name: after "." there must be a name, and the token after it must still be
    // "(". For example, CREATE TABLE d.t (id INT) passes.
    if (scanner.isSymbol(token, ".") && (!nextCode() || !isName() || !nextCode()))
        return QString();
    if (!scanner.isSymbol(token, "("))
        return QString();
    // Offset of "(" in the statement; the result starts here and drops CREATE TABLE and the name.
    const qsizetype definition = token.begin;

    // Nothing in it may end the statement, nor leave a quote open: the
    // server runs the code of "/*!...*/" and "/*M!...*/" too.
    while (scanner.nextToken(token)) {
        // Scans to the end so that any statement end the splitter left inside rejects the text.
        if (token.kind == SqlToken::StatementEnd)
            return QString();
    }
    if (scanner.metUnterminated())
        return QString();
    return statement.mid(definition);
}
