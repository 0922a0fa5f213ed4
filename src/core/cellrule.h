#pragma once

#include "core/queryresult.h"
#include "core/serversession.h"

#include <QVariant>

struct st_mysql_field;
struct st_mysql_res;

// The cell rule: how one cell of a fetched row becomes a value, shared by
// the buffered query and the value stream, and the kind a column gets in the
// raw row stream.
namespace CellRule {

// The binary test: BIT and GEOMETRY always, the blob and string types with
// the binary character set (63), JSON never.
bool isBinaryField(const st_mysql_field& field);

// One cell to a value: the invalid value for SQL NULL (a null pointer),
// bytes for binary columns, 32-bit ints for TINYINT, SMALLINT and YEAR,
// 64-bit ints for INT, MEDIUMINT and BIGINT (unsigned above the signed range
// as qulonglong), float and double, and UTF-8 text for everything else.
QVariant cellToVariant(const char* data, unsigned long length, const st_mysql_field& field);

// The number a FLOAT or DOUBLE cell's text stands for, as cellToVariant
// reads it (0 when the text does not convert).
float floatFromCell(const char* data, unsigned long length);
double doubleFromCell(const char* data, unsigned long length);

// What a column's values are beyond their cells (BIT, TIMESTAMP, ...).
ColumnValueKind columnValueKind(const st_mysql_field& field);

// The kind of a column in the raw row stream.
ServerSession::RawFieldKind rawFieldKind(const st_mysql_field& field);

// Row assembly: one value per column.
QVariantList rowToVariants(char** row, const unsigned long* lengths, const st_mysql_field* fields,
                           unsigned int fieldCount);

// The column names, their kinds and every row of a stored result set, into `result`.
void readResultSet(st_mysql_res* set, QueryResult& result);

// The rows of an unbuffered result set handed to the callbacks, as values or
// as the raw cells with their kinds (`valueKinds`, when given, filled before
// onHeader). Returns the rows read, or -(rows + 1) when onRow answered false.
qint64 streamRows(st_mysql_res* set, const ServerSession::HeaderCallback& onHeader,
                  const ServerSession::RowCallback& onRow);
qint64 streamRawRows(st_mysql_res* set, const ServerSession::RawHeaderCallback& onHeader,
                     const ServerSession::RawRowCallback& onRow, QList<ColumnValueKind>* valueKinds);

} // namespace CellRule
