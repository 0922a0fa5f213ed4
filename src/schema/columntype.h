#pragma once

#include <QString>

// A column type as the server reports it ("int(10) unsigned zerofill",
// "enum('a','b')"), taken apart into what the column grid shows.
struct ColumnTypeParts
{
    QString baseType;   // "int", "enum", "varchar"
    QString length;     // the text between the parentheses: "10", "10,2", "'a','b'"
    bool isUnsigned = false;
    bool isZerofill = false;
};

// The parenthesised part ends at its own closing parenthesis: a ")" inside a
// quoted ENUM or SET value belongs to the value. UNSIGNED and ZEROFILL are
// read from the words after the type, never from inside a value.
ColumnTypeParts splitColumnType(const QString& typeText);
