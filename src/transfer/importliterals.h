#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct JsonCell;

// The SQL literals of imported values, written for the live session in a
// form every sql_mode reads alike (see appendSessionTextLiteral).

// A CSV field: NULL when it is empty or "NULL" in any letter case without
// quotes; else (a quoted field always) its text, so that the export's ""
// comes back as an empty text and its "NULL" as the word.
void appendCsvFieldLiteral(QByteArray& out, QByteArrayView field, bool quoted);

// A JSON value: null NULL, true 1, false 0, a number as written, a string
// as its text, a nested array or object as its compact JSON text.
void appendJsonCellLiteral(QByteArray& out, const JsonCell& cell);

// A tuple line of the Excel converter, "(...)", turned into a tuple for the
// live session when it is a list of plain literals only: NULL, a number, a
// quoted string ('...', with doubled quotes and backslash escapes) or
// X'..'. False for anything else: the converter's output is data, never SQL.
bool convertPlainTuple(QByteArrayView line, QByteArray* tuple);
