#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

// Turning names and cell values into SQL text and into plain export text.
// Stateless; safe on any thread.

// The kind of a column for the spreadsheet export.
enum class ExportValueKind : int {
    Other = 0,
    Integer = 1,
    Decimal = 2,
    DateTime = 3,
    Date = 4,
    Time = 5,
};

// Every backtick doubled. Adds no enclosing backticks (quotedName does).
QString escapeIdentifier(const QString& name);

// A name between backticks: "`na``me`".
QString quotedName(const QString& name);

// A table (or any object) of a database: "`db`.`table`".
QString qualifiedName(const QString& database, const QString& table);

// A text (UTF-8) as a complete string literal, quotes included, that the
// live session reads alike under every sql_mode: between single quotes with
// single quotes doubled (line breaks, NUL and other control bytes stand as
// they are, which every mode reads the same); a text holding a backslash as
// _utf8mb4 X'...', since a backslash inside quotes is an escape by default
// and an ordinary character under NO_BACKSLASH_ESCAPES. For statements sent
// to a live session (imports); scripts use sqlValueLiteral.
void appendSessionTextLiteral(QByteArray& out, QByteArrayView utf8);

// A name (or any text of the program's own look-ups) as such a literal. Use
// it for information_schema look-ups:
//     "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2"
QString sqlNameLiteral(const QString& name);

// "`a`, `b`": each name quoted with escapeIdentifier, joined by ", ".
QString quotedColumnList(const QStringList& names);

// Text escaped for use between single quotes, without the quotes: backslash
// and single quote doubled, CR, LF, TAB, NUL and backspace as \r \n \t \0
// \b; everything else unchanged (form feed and Ctrl-Z included, which the
// server keeps as they are inside a literal).
QString escapeSqlString(const QString& text);
// The same escaping appended to `out`.
void appendEscapedSqlString(QString& out, QStringView text);

// One SQL literal: NULL, X'..' for bytes (X'' when empty), 1/0 for bools,
// quoted dates and times, bare numbers, and quoted escaped text otherwise.
QString sqlValueLiteral(const QVariant& value);
// The same literal appended to `out`.
void appendSqlValueLiteral(QString& out, const QVariant& value);

// "(" + the literals of the row joined by ", " + ")".
QString sqlValueTuple(const QList<QVariant>& row);

// The plain text of a cell for CSV and JSON export (no quoting, no escaping).
QString variantToExportText(const QVariant& value);

// The kind of a column from its INFORMATION_SCHEMA.COLUMNS DATA_TYPE text.
ExportValueKind valueKindForDataType(const QString& dataType);
