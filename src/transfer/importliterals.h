#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct JsonCell;

// The SQL literals of imported values, written for the live session in a
// form every sql_mode reads alike (see appendSessionTextLiteral).

// A CSV field: NULL when it is empty or "NULL" in any letter case without
// quotes; else (a quoted field always) its text, so that the export's ""
// comes back as an empty text and its "NULL" as the word. For a binary
// column, the text as appendBinaryTextLiteral() takes it.
void appendCsvFieldLiteral(QByteArray& out, QByteArrayView field, bool quoted, bool binary = false);

// A JSON value: null NULL, true 1, false 0, a number as written, a string
// as its text (for a binary column as appendBinaryTextLiteral() takes it),
// a nested array or object as its compact JSON text.
void appendJsonCellLiteral(QByteArray& out, const JsonCell& cell, bool binary = false);

// A text for a binary column (BINARY, VARBINARY, BLOB, BIT, geometry),
// whose values every export writes as upper-case hex digits: a text of hex
// digits only, two a byte, is those bytes (X'...', X'' for the empty
// text); any other text goes in as its own bytes.
void appendBinaryTextLiteral(QByteArray& out, QByteArrayView text);

// Whether a column of that DATA_TYPE (information_schema, any letter case)
// holds bytes that the exports write as hex digits.
bool isBinaryDataType(const QString& dataType);

// A tuple line of the Excel converter, "(...)", turned into a tuple for the
// live session when it is a list of plain literals only: NULL, a number, a
// quoted string ('...', with doubled quotes and backslash escapes) or
// X'..'. False for anything else: the converter's output is data, never SQL.
bool convertPlainTuple(QByteArrayView line, QByteArray* tuple);
