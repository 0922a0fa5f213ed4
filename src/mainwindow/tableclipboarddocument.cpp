#include "mainwindow/tableclipboarddocument.h"

#include "sql/sqlscript.h"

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

// True when the server would see a statement separator in the text: a ";"
// outside quotes and plain comments. The contents of "/*!...*/" comments
// count as code, since the server runs them.
bool hasSeparator(const QString& text)
{
    const qsizetype count = text.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QChar c = text.at(i);
        if (c == u';')
            return true;
        if (c == u'\'' || c == u'"' || c == u'`') {
            for (++i; i < count; ++i) {
                if (c != u'`' && text.at(i) == u'\\') {
                    ++i;
                    continue;
                }
                if (text.at(i) == c) {
                    if (i + 1 < count && text.at(i + 1) == c) {
                        ++i;
                        continue;
                    }
                    break;
                }
            }
            continue;
        }
        if (c == u'/' && i + 1 < count && text.at(i + 1) == u'*') {
            if (i + 2 < count && text.at(i + 2) == u'!') {
                i += 2; // versioned comment: its contents are scanned as code
                continue;
            }
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                return false;
            i = end + 1;
            continue;
        }
        const bool dashComment = c == u'-' && i + 1 < count && text.at(i + 1) == u'-'
                                 && (i + 2 >= count || text.at(i + 2).unicode() <= 32);
        if (c == u'#' || dashComment) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'), i);
            if (end < 0)
                return false;
            i = end;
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
    if (statements.size() != 1 || hasSeparator(statements.first()))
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
