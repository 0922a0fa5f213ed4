#pragma once

#include <QString>

// FLOAT values as text that reads back as the same FLOAT, for every file the
// program writes (dumps, CSV, JSON, workbooks).
//
// The server's own text of a FLOAT has six significant digits (16777216 is
// "16777200", 1.2345678 "1.23457"): the rows are read with each FLOAT
// column as floatSelectExpression() (its stored value as a DOUBLE, exact),
// and written with writeFloatText().
namespace FloatText {

// The most bytes writeFloatText() writes.
constexpr int maxLength = 32;

// The shortest text of the FLOAT the cell's text stands for (read as the
// nearest float): a whole number up to 2^53 as its digits, else the
// float's own shortest form ("0.1", not the "0.10000000149011612" of the
// double it widens to), except where the server, which reads the text as
// a DOUBLE, would find that form past the FLOAT range: the largest FLOATs
// are written as the DOUBLE they widen to ("3.4028234663852886e+38").
// Writes at `d`; returns the end of what was written.
char* write(char* d, const char* cell, unsigned long length);
char* write(char* d, float value);

// A FLOAT column as a select list reads it exactly: "CAST(`c` AS DOUBLE)",
// named `c` again when `named`.
QString selectExpression(const QString& column, bool named);

} // namespace FloatText
