#pragma once

#include <QString>
#include <QStringList>

// A column type as the server reports it ("int(10) unsigned zerofill",
// "enum('a','b')"), taken apart into what the column grid shows.
struct ColumnTypeParts
{
    QString baseType;   // "int", "enum", "varchar"
    QString length;     // the text between the parentheses: "10", "'a','b'"; a precision without its scale
    QString scale;      // the scale of a type that takes one: "2" of "decimal(10,2)"
    bool isUnsigned = false;
    bool isZerofill = false;
    bool isCompressed = false; // MariaDB shows it as "/*M!100301 COMPRESSED*/"
};

// The parenthesised part ends at its own closing parenthesis: a ")" inside a
// quoted ENUM or SET value belongs to the value. UNSIGNED, ZEROFILL and
// COMPRESSED are read from the words after the type, never from inside a
// value.
ColumnTypeParts splitColumnType(const QString& typeText);

// Types whose parentheses hold a precision and a scale, DECIMAL(p,s),
// FLOAT(p,s), DOUBLE(p,s), under any of their names.
bool typeTakesScale(const QString& baseType);

// "p,s" taken apart for a type that takes a scale; false (and nothing
// changed) for any other type or text.
bool splitPrecisionAndScale(const QString& baseType, QString* length, QString* scale);

// The data types the server takes in a column definition, under the names
// it knows them by, in lower case.
const QStringList& serverColumnTypes();

// The entry of serverColumnTypes() that a typed type names, letter case and
// blanks aside; empty when it names none. Only the entry goes into SQL,
// never the typed text.
QString knownColumnType(const QString& typed);

// Whether `length` (trimmed) may stand between the parentheses of `type`:
// a whole number; for a type with a scale, also precision and scale
// ("10,2"); for ENUM and SET, the members, each in single quotes (a quote
// inside doubled, a backslash doubled), separated by commas.
bool isColumnLengthText(const QString& type, const QString& length);
