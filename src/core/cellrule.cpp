/*
 * Turns the cells of rows that the MySQL C client fetched as text into Qt values, and sorts each
 * column into the kinds the rest of the program uses. isBinaryField decides whether a column's
 * cells stay bytes; rawFieldKind and columnValueKind classify a column; cellToVariant parses a
 * single cell. readResultSet buffers a whole stored set into a QueryResult, re-decoding text that
 * is not in UTF-8 through ResultText and noting what may not be exact. streamRows and
 * streamRawRows hand an unbuffered set to callbacks row by row and return a negative count when a
 * callback stops them.
 */
#include "core/cellrule.h"

#include "core/resulttext.h"

#include <mysql.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

// The whole text must convert: an error, a partial parse or trailing bytes all give T{}, so "12x"
// and an empty cell both read as 0.
template<typename T>
T parseNumber(const char* data, unsigned long length)
{
    T value{};
    const char* end = data + length;
    const auto [ptr, ec] = std::from_chars(data, end, value);
    if (ec != std::errc() || ptr != end)
        return T{};
    return value;
}

// Reading as 64 bits first is what lets the range be checked: "3000000000" parses as a qint64 and
// is then refused here, while text beyond qint64 already fails in parseNumber.
int parseInt32(const char* data, unsigned long length)
{
    // Out-of-range values give 0, as a text that does not convert does.
    const qint64 wide = parseNumber<qint64>(data, length);
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        return 0;
    return int(wide);
}

// An unsigned value is kept as qulonglong only when it exceeds the signed maximum:
// 18446744073709551615 stays qulonglong, while 5 becomes a qlonglong like a signed column's value.
QVariant parseLongLong(const char* data, unsigned long length, bool isUnsigned)
{
    if (!isUnsigned)
        return QVariant(parseNumber<qlonglong>(data, length));
    // BIGINT UNSIGNED above the signed range keeps its value as qulonglong.
    const qulonglong value = parseNumber<qulonglong>(data, length);
    if (value > qulonglong(std::numeric_limits<qlonglong>::max()))
        return QVariant(value);
    return QVariant(qlonglong(value));
}

} // namespace

namespace CellRule {

bool isBinaryField(const MYSQL_FIELD& field)
{
    switch (field.type) {
    case MYSQL_TYPE_JSON:
        return false;
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
        return true;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
        // With the binary character set, BINARY, VARBINARY and BLOB columns come out as bytes,
        // while CHAR, VARCHAR and TEXT columns in any other character set come out as text.
        return field.charsetnr == 63;
    default:
        return false;
    }
}

// The binary test runs first, so a BIT column is Binary rather than Integer; FLOAT and DOUBLE
// count as Decimal, and types not listed, such as TIME, ENUM or JSON, fall to Text.
ServerSession::RawFieldKind rawFieldKind(const MYSQL_FIELD& field)
{
    if (isBinaryField(field))
        return RawField::Binary;
    switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
        return RawField::Integer;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_NEWDECIMAL:
        return RawField::Decimal;
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_NEWDATE:
        return RawField::DateTime;
    default:
        return RawField::Text;
    }
}

// This does not consult the binary test, and TIMESTAMP2 maps to Timestamp as well.
ColumnValueKind columnValueKind(const MYSQL_FIELD& field)
{
    switch (field.type) {
    case MYSQL_TYPE_BIT:
        return ColumnValueKind::Bit;
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2:
        return ColumnValueKind::Timestamp;
    case MYSQL_TYPE_FLOAT:
        return ColumnValueKind::Float;
    case MYSQL_TYPE_DOUBLE:
        return ColumnValueKind::Double;
    case MYSQL_TYPE_YEAR:
        return ColumnValueKind::Year;
    default:
        return ColumnValueKind::Other;
    }
}

// A null pointer is SQL NULL and gives the invalid value before any type is looked at.
QVariant cellToVariant(const char* data, unsigned long length, const MYSQL_FIELD& field)
{
    if (!data)
        return QVariant();
    if (isBinaryField(field))
        return QByteArray(data, qsizetype(length));

    switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR:
        return parseInt32(data, length);
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
        // INT and MEDIUMINT use 64 bits because INT UNSIGNED reaches 4294967295, which does not
        // fit an int.
        return parseNumber<qlonglong>(data, length);
    case MYSQL_TYPE_LONGLONG:
        return parseLongLong(data, length, field.flags & UNSIGNED_FLAG);
    case MYSQL_TYPE_FLOAT:
        return floatFromCell(data, length);
    case MYSQL_TYPE_DOUBLE:
        return doubleFromCell(data, length);
    default:
        // DECIMAL, dates, times and text all land here as UTF-8; readResultSet later re-decodes
        // the text columns whose character set differs.
        return QString::fromUtf8(data, qsizetype(length));
    }
}

float floatFromCell(const char* data, unsigned long length)
{
    return parseNumber<float>(data, length);
}

double doubleFromCell(const char* data, unsigned long length)
{
    return parseNumber<double>(data, length);
}

QVariantList rowToVariants(char** row, const unsigned long* lengths, const MYSQL_FIELD* fields,
                           unsigned int fieldCount)
{
    QVariantList values;
    values.reserve(fieldCount);
    for (unsigned int i = 0; i < fieldCount; ++i)
        values.append(row[i] ? cellToVariant(row[i], lengths[i], fields[i]) : QVariant());
    return values;
}

// Binary columns are listed as Utf8 in the charsets list, so the decoding loop below never touches
// their bytes.
void readResultSet(MYSQL_RES* set, QueryResult& result)
{
    const unsigned int count = mysql_num_fields(set);
    const MYSQL_FIELD* fields = mysql_fetch_fields(set);
    result.columns.reserve(count);
    result.columnKinds.reserve(count);
    result.rawKinds.reserve(count);
    // Text in the character set the session asked its results in.
    QList<ResultText::Charset> charsets;
    charsets.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        result.columns.append(QString::fromUtf8(fields[i].name, qsizetype(fields[i].name_length)));
        result.columnKinds.append(columnValueKind(fields[i]));
        result.rawKinds.append(rawFieldKind(fields[i]));
        charsets.append(isBinaryField(fields[i]) ? ResultText::Charset::Utf8 : ResultText::charsetOf(fields[i].charsetnr));
    }
    // When every column is UTF-8, the per-cell decoding loop is skipped for every row.
    const bool plain = std::all_of(charsets.cbegin(), charsets.cend(),
                                   [](ResultText::Charset c) { return c == ResultText::Charset::Utf8; });
    // A column's lossy flag is set once any row may have lost characters, and it stays set for the
    // rest of the set.
    QList<bool> lossy(qsizetype(count), false);
    result.rows.reserve(qsizetype(mysql_num_rows(set)));
    while (MYSQL_ROW row = mysql_fetch_row(set)) {
        const unsigned long* lengths = mysql_fetch_lengths(set);
        QVariantList values = rowToVariants(row, lengths, fields, count);
        for (unsigned int i = 0; !plain && i < count; ++i) {
            // Only cells that cellToVariant made into a QString are re-decoded from their raw
            // bytes; NULLs, numbers and bytes keep their values.
            if (!row[i] || charsets.at(i) == ResultText::Charset::Utf8 || values.at(i).typeId() != QMetaType::QString)
                continue;
            values[i] = ResultText::decode(row[i], lengths[i], charsets.at(i));
            lossy[i] = lossy.at(i) || ResultText::mayHaveLost(row[i], lengths[i], charsets.at(i));
        }
        result.rows.append(std::move(values));
    }
    // What the answer's text could not carry exactly.
    for (unsigned int i = 0; i < count; ++i) {
        const QString name = result.columns.at(i);
        if (lossy.at(i)) {
            result.notExact.append(
                QStringLiteral("the text of its column %1 came in the session's character set for results (%2), "
                               "which may have sent some of it as \"?\"")
                    .arg(name, ResultText::nameOf(fields[i].charsetnr)));
        }
        // The FLOAT note is added only when at least one row holds a non-NULL value in that
        // column, so an empty or all-NULL column gets none.
        if (fields[i].type == MYSQL_TYPE_FLOAT) {
            const bool anyValue = std::any_of(result.rows.cbegin(), result.rows.cend(),
                                              [i](const QVariantList& r) { return r.value(i).isValid(); });
            if (anyValue)
                result.notExact.append(
                    QStringLiteral("its FLOAT column %1 came as text rounded to six digits").arg(name));
        }
    }
}

namespace {

QList<QString> columnNames(const MYSQL_FIELD* fields, unsigned int count)
{
    QList<QString> names;
    names.reserve(count);
    for (unsigned int i = 0; i < count; ++i)
        names.append(QString::fromUtf8(fields[i].name, qsizetype(fields[i].name_length)));
    return names;
}

} // namespace

// onHeader receives the names before the first fetch. Rows are counted even without onRow, so a
// null onRow still drains the set. The stopped return keeps counts apart: a stop on the first row
// gives -2, never 0.
qint64 streamRows(MYSQL_RES* set, const ServerSession::HeaderCallback& onHeader,
                  const ServerSession::RowCallback& onRow)
{
    const unsigned int count = mysql_num_fields(set);
    const MYSQL_FIELD* fields = mysql_fetch_fields(set);
    if (onHeader)
        onHeader(columnNames(fields, count));
    qint64 rows = 0;
    QVariantList values; // reused: no allocation per row unless the callback keeps it
    values.reserve(count);
    while (MYSQL_ROW row = mysql_fetch_row(set)) {
        ++rows;
        if (!onRow)
            continue;
        const unsigned long* lengths = mysql_fetch_lengths(set);
        values.clear();
        for (unsigned int i = 0; i < count; ++i)
            values.append(row[i] ? cellToVariant(row[i], lengths[i], fields[i]) : QVariant());
        if (!onRow(values))
            return -rows - 1; // stopped by the callback
    }
    return rows;
}

// The kinds are computed once and their data pointer is passed with every row. valueKinds is
// cleared first, so a reused list does not grow.
qint64 streamRawRows(MYSQL_RES* set, const ServerSession::RawHeaderCallback& onHeader,
                     const ServerSession::RawRowCallback& onRow, QList<ColumnValueKind>* valueKinds)
{
    const unsigned int count = mysql_num_fields(set);
    const MYSQL_FIELD* fields = mysql_fetch_fields(set);
    QList<ServerSession::RawFieldKind> kinds;
    kinds.reserve(count);
    for (unsigned int i = 0; i < count; ++i)
        kinds.append(rawFieldKind(fields[i]));
    if (valueKinds) {
        valueKinds->clear();
        for (unsigned int i = 0; i < count; ++i)
            valueKinds->append(columnValueKind(fields[i]));
    }
    if (onHeader)
        onHeader(columnNames(fields, count), kinds);
    qint64 rows = 0;
    while (MYSQL_ROW row = mysql_fetch_row(set)) {
        ++rows;
        // The cells go out as mysql_fetch_row's pointers and lengths, without conversion; the
        // lengths are fetched only when there is a callback to receive them.
        if (onRow && !onRow(int(count), row, mysql_fetch_lengths(set), kinds.constData()))
            return -rows - 1;
    }
    return rows;
}

} // namespace CellRule
