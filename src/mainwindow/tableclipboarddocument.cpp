#include "mainwindow/tableclipboarddocument.h"

#include "sqltext/sqlscanner.h"
#include "sqltext/sqlscript.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

ClipboardTable readTable(const QJsonObject& object)
{
    ClipboardTable table;
    table.name = object.value(QLatin1String("table_name")).toString();
    table.createSql = object.value(QLatin1String("create_sql")).toString();
    table.rows = object.value(QLatin1String("data")).toArray();
    table.timeZone = object.value(QLatin1String("time_zone")).toString();
    const QJsonArray columns = object.value(QLatin1String("columns")).toArray();
    for (const QJsonValue& column : columns)
        table.columns.append(column.toString());
    const QJsonArray binary = object.value(QLatin1String("binary_columns")).toArray();
    for (const QJsonValue& value : binary) {
        const qint64 column = value.toInteger(-1);
        if (column < 0 || column >= 4096)
            continue;
        if (table.binaryColumns.size() <= column)
            table.binaryColumns.resize(column + 1, false);
        table.binaryColumns[column] = true;
    }
    return table;
}

// Index just past the identifier starting at `from` (a `quoted` one with
// doubled backticks, a "quoted" one with doubled quotes, or a bare one), or
// -1 when none starts there.
qsizetype skipIdentifier(const QString& text, qsizetype from)
{
    if (from >= text.size())
        return -1;
    const QChar open = text.at(from);
    if (open == u'`' || open == u'"') {
        for (qsizetype i = from + 1; i < text.size(); ++i) {
            if (text.at(i) != open)
                continue;
            if (i + 1 < text.size() && text.at(i + 1) == open) {
                ++i;
                continue;
            }
            return i + 1;
        }
        return -1;
    }
    qsizetype i = from;
    while (i < text.size() && (text.at(i).isLetterOrNumber() || text.at(i) == u'_' || text.at(i) == u'$'))
        ++i;
    return i > from ? i : -1;
}

qsizetype skipSpaces(const QString& text, qsizetype from)
{
    while (from < text.size() && text.at(from).isSpace())
        ++from;
    return from;
}

// True when the server would find the end of a statement in the text, also
// inside executable comments ("/*!...*/", "/*M!...*/"), whose content it
// runs as code.
bool endsAStatement(QStringView text)
{
    SqlScanner<QChar> scanner(text.data(), text.size());
    SqlPiece piece;
    while (scanner.next(piece)) {
        if (piece.kind == SqlPiece::StatementEnd)
            return true;
        if (piece.kind == SqlPiece::ExecutableComment) {
            const qsizetype open = text.at(piece.begin + 2) == u'M' ? 4 : 3;
            if (endsAStatement(text.mid(piece.begin + open, piece.end - piece.begin - open - 2)))
                return true;
        }
    }
    return false;
}

} // namespace

TableClipboardDocument::Status TableClipboardDocument::parse(const QByteArray& text, QList<ClipboardTable>* tables)
{
    tables->clear();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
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
    for (const QJsonValue& value : list)
        tables->append(readTable(value.toObject()));
    return Status::Ok;
}

QString TableClipboardDocument::tableDefinition(const QString& createSql)
{
    const QStringList statements = splitSqlStatements(createSql);
    if (statements.size() != 1 || endsAStatement(statements.first()))
        return QString();
    const QString statement = statements.first();

    static const QRegularExpression head(QStringLiteral("^CREATE\\s+TABLE\\s+"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = head.match(statement);
    if (!match.hasMatch())
        return QString();
    qsizetype at = skipIdentifier(statement, match.capturedEnd());
    if (at > 0 && at < statement.size() && statement.at(at) == u'.')
        at = skipIdentifier(statement, at + 1);
    if (at < 0)
        return QString();
    at = skipSpaces(statement, at);
    if (at >= statement.size() || statement.at(at) != u'(')
        return QString();
    return statement.mid(at);
}
