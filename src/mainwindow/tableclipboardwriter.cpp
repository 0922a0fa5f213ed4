/*
 * Produces the table clipboard document as raw UTF-8 bytes, appending to one growing buffer as
 * tables and rows arrive, without building JSON values. The calls follow a fixed order.
 * beginTable() writes a table's leading keys and opens "data", addRow() appends one row per call,
 * endTable() closes the array and writes the remaining keys in alphabetical order, and finish()
 * closes the root. m_tableStart marks where the open table began, so discardTable() can cut it off
 * by truncating the buffer; beginTable() and finish() drop an unfinished table the same way. The
 * escaping and Base64 helpers write into room reserved beforehand from worst-case sizes and do no
 * bounds checks of their own.
 */
#include "mainwindow/tableclipboardwriter.h"

#include "sql/floattext.h"

#include <algorithm>
#include <cstring>

namespace {

// Indents of the levels the writer uses.
const char* const tableIndent = "        ";          // a table object in "tables"
const char* const keyIndent = "            ";       // its keys
// addRow() copies this string's 16 blanks and cellIndent's 20 by fixed length (rowIndentSize,
// cellIndentSize), so changing either string needs those constants changed too.
const char* const rowIndent = "                ";   // a row in "data"
const char* const cellIndent = "                    "; // a cell in a row


// The most bytes writeString() writes for `length` bytes of text: every
// byte escaped as \u00XX, and the quotes.
qsizetype maxStringSize(qsizetype length)
{
    // For example, 3 bytes take at most 3 * 6 + 2 = 20 bytes, quotes included.
    return length * 6 + 2;
}

// Writes `text` (UTF-8) as a JSON string at `out`, escaped as
// QJsonDocument escapes it; returns the end.
char* writeString(char* out, const char* text, qsizetype length)
{
    static const char hex[] = "0123456789abcdef";
    *out++ = '"';
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes of 0x80 and above pass through unchanged, so UTF-8 sequences are copied as they
        // are; only control bytes, the quote and the backslash are escaped.
        if (c >= 0x20 && c != '"' && c != '\\') {
            *out++ = char(c);
            continue;
        }
        *out++ = '\\';
        switch (c) {
        case '"':
        case '\\':
            *out++ = char(c);
            break;
        case '\b':
            *out++ = 'b';
            break;
        case '\f':
            *out++ = 'f';
            break;
        case '\n':
            *out++ = 'n';
            break;
        case '\r':
            *out++ = 'r';
            break;
        case '\t':
            *out++ = 't';
            break;
        default:
            *out++ = 'u';
            *out++ = '0';
            *out++ = '0';
            *out++ = hex[c >> 4];
            *out++ = hex[c & 0xf];
            break;
        }
    }
    *out++ = '"';
    return out;
}

// Writes the bytes as a quoted Base64 string; returns the end.
char* writeBase64(char* out, const unsigned char* bytes, qsizetype length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    *out++ = '"';
    qsizetype i = 0;
    // Whole 3-byte groups become 4 characters each; the test i + 2 < length stops before a partial
    // group, so 4 bytes give one group and one leftover byte.
    for (; i + 2 < length; i += 3) {
        const unsigned value = (unsigned(bytes[i]) << 16) | (unsigned(bytes[i + 1]) << 8) | bytes[i + 2];
        *out++ = alphabet[(value >> 18) & 63];
        *out++ = alphabet[(value >> 12) & 63];
        *out++ = alphabet[(value >> 6) & 63];
        *out++ = alphabet[value & 63];
    }
    // One leftover byte gives two characters and "==", two give three and "=". The output never
    // exceeds maxStringSize(), which addRow() reserves for every cell.
    if (i < length) {
        const bool two = i + 1 < length;
        const unsigned value = (unsigned(bytes[i]) << 16) | (two ? unsigned(bytes[i + 1]) << 8 : 0u);
        *out++ = alphabet[(value >> 18) & 63];
        *out++ = alphabet[(value >> 12) & 63];
        *out++ = two ? alphabet[(value >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out++ = '"';
    return out;
}

char* writeText(char* out, const char* text, qsizetype length)
{
    memcpy(out, text, size_t(length));
    return out + length;
}

// True when the digits are a JSON number that reads back as them: an
// optional minus, no leading zero (YEAR 0000, ZEROFILL 00042 are no JSON),
// and a value that fits a signed 64-bit number.
bool isJsonInteger(const char* text, unsigned long length)
{
    const char* digits = length > 0 && text[0] == '-' ? text + 1 : text;
    const qsizetype count = qsizetype(length) - (digits - text);
    // A lone "-" leaves count 0 and is refused; "0" is kept, while "007" and "-01" are refused.
    if (count < 1 || (digits[0] == '0' && count > 1))
        return false;
    bool ok = false;
    (void)QByteArrayView(text, qsizetype(length)).toLongLong(&ok);
    return ok;
}

} // namespace

TableClipboardWriter::TableClipboardWriter()
{
    // The root's keys come out in alphabetical order, "tables" first, as QJsonDocument sorts them.
    m_text = "{\n    \"tables\": [";
}

void TableClipboardWriter::appendString(QByteArray& out, const char* text, qsizetype length)
{
    const qsizetype start = out.size();
    // Grows the buffer to the worst case, writes in place, then shrinks it to the real end.
    out.resize(start + maxStringSize(length));
    char* end = writeString(out.data() + start, text, length);
    out.resize(end - out.constData());
}

void TableClipboardWriter::beginTable(const QString& sourceDatabase, const QString& tableName,
                                      const QString& createSql, const QStringList& columns,
                                      const QList<DatabaseBridge::RawFieldKind>& kinds, const QList<bool>& floats)
{
    // An unfinished earlier table is dropped, not closed.
    if (inTable())
        discardTable();
    // Taken before the separator, so truncating here also removes the comma in front of the table.
    m_tableStart = m_text.size();
    m_rows = 0;
    m_floats = floats;
    m_sourceDatabase = sourceDatabase;
    m_tableName = tableName;

    // m_tables counts only ended tables, so a discarded table leaves no stray comma for the next
    // one.
    m_text += m_tables == 0 ? "\n" : ",\n";
    m_text += tableIndent;
    m_text += "{\n";

    QList<QByteArray> binary;
    for (int i = 0; i < kinds.size(); ++i) {
        if (kinds.at(i) == DatabaseBridge::Binary)
            binary.append(QByteArray::number(i));
    }
    appendArrayKey("binary_columns", binary);
    QList<QByteArray> names;
    names.reserve(columns.size());
    for (const QString& column : columns) {
        QByteArray name;
        // Each name is quoted and escaped here, because appendArrayKey() writes its items as they
        // are.
        appendString(name, column.toUtf8());
        names.append(name);
    }
    appendArrayKey("columns", names);
    m_text += keyIndent;
    m_text += "\"create_sql\": ";
    appendString(m_text, createSql.toUtf8());
    m_text += ",\n";
    m_text += keyIndent;
    m_text += "\"data\": [";
}

void TableClipboardWriter::appendArrayKey(const char* key, const QList<QByteArray>& items)
{
    // With no items the key is left out instead of being written as an empty array.
    if (items.isEmpty())
        return;
    m_text += keyIndent;
    m_text += '"';
    m_text += key;
    m_text += "\": [";
    for (int i = 0; i < items.size(); ++i) {
        m_text += i == 0 ? "\n" : ",\n";
        m_text += rowIndent;
        m_text += items.at(i);
    }
    m_text += '\n';
    m_text += keyIndent;
    m_text += "],\n";
}

void TableClipboardWriter::addRow(int columnCount, const char* const* cells, const unsigned long* lengths,
                                  const DatabaseBridge::RawFieldKind* kinds)
{
    static constexpr qsizetype rowIndentSize = 16;
    static constexpr qsizetype cellIndentSize = 20;

    // The row is written straight into room made for its longest form;
    // the room grows by doubling, so the text is not copied again and again.
    qsizetype needed = 2 + rowIndentSize + 2 + 1 + rowIndentSize + 1;
    for (int i = 0; i < columnCount; ++i)
        needed += 2 + cellIndentSize + maxStringSize(qsizetype(lengths[i])) + FloatText::maxLength;
    const qsizetype start = m_text.size();
    // When space runs short, at least double the capacity is reserved, so the number of
    // reallocations grows with the log of the row count rather than with each row.
    if (m_text.capacity() - start < needed)
        m_text.reserve(std::max(m_text.capacity() * 2, start + needed));
    m_text.resize(start + needed);
    char* out = m_text.data() + start;

    // m_rows counts the rows of the current table and is reset by beginTable() and discardTable(),
    // so only the first row comes without a comma.
    out = m_rows == 0 ? writeText(out, "\n", 1) : writeText(out, ",\n", 2);
    ++m_rows;
    out = writeText(out, rowIndent, rowIndentSize);
    *out++ = '[';
    for (int i = 0; i < columnCount; ++i) {
        out = i == 0 ? writeText(out, "\n", 1) : writeText(out, ",\n", 2);
        out = writeText(out, cellIndent, cellIndentSize);
        const char* cell = cells[i];
        const qsizetype length = qsizetype(lengths[i]);
        // A null pointer is SQL NULL. A non-null cell of length 0 becomes "" instead, including an
        // empty Binary cell.
        if (!cell) {
            out = writeText(out, "null", 4);
            continue;
        }
        switch (kinds[i]) {
        case DatabaseBridge::Integer:
            // For example, "42" is written as 42, while "00042" and "18446744073709551615" are
            // written as strings.
            out = isJsonInteger(cell, lengths[i]) ? writeText(out, cell, length) : writeString(out, cell, length);
            break;
        case DatabaseBridge::Decimal:
            // value(i) is false past the end of the list, so with the default empty floats every
            // Decimal cell is a plain string.
            if (m_floats.value(i)) {
                // Digits, sign, point and exponent: nothing to escape.
                *out++ = '"';
                out = FloatText::write(out, cell, lengths[i]);
                *out++ = '"';
            } else {
                out = writeString(out, cell, length);
            }
            break;
        case DatabaseBridge::Binary:
            out = writeBase64(out, reinterpret_cast<const unsigned char*>(cell), length);
            break;
        default:
            out = writeString(out, cell, length);
            break;
        }
    }
    *out++ = '\n';
    out = writeText(out, rowIndent, rowIndentSize);
    *out++ = ']';
    // Cuts off the reserved room that was not used.
    m_text.resize(out - m_text.constData());
}

void TableClipboardWriter::endTable()
{
    if (!inTable())
        return;
    m_text += '\n';
    m_text += keyIndent;
    m_text += "],\n";
    m_text += keyIndent;
    m_text += "\"source_db\": ";
    appendString(m_text, m_sourceDatabase.toUtf8());
    m_text += ",\n";
    m_text += keyIndent;
    m_text += "\"table_name\": ";
    appendString(m_text, m_tableName.toUtf8());
    m_text += ",\n";
    // m_timeZone is read here, when the table ends; the key is left out while it is empty.
    if (!m_timeZone.isEmpty()) {
        m_text += keyIndent;
        m_text += "\"time_zone\": ";
        appendString(m_text, m_timeZone.toUtf8());
        m_text += ",\n";
    }
    m_text += keyIndent;
    m_text += "\"total_rows\": ";
    // The number of addRow() calls since this table began.
    m_text += QByteArray::number(m_rows);
    m_text += '\n';
    m_text += tableIndent;
    m_text += '}';
    // Clearing the mark turns later endTable() and discardTable() calls into no-ops until the next
    // beginTable().
    m_tableStart = -1;
    ++m_tables;
}

void TableClipboardWriter::discardTable()
{
    if (!inTable())
        return;
    // Removes the table's separator, its header and every row written so far. m_tables stays as it
    // is, because this table was never counted.
    m_text.truncate(m_tableStart);
    m_tableStart = -1;
    m_rows = 0;
}

QByteArray TableClipboardWriter::finish()
{
    // An open table is dropped, so only tables ended with endTable() appear in the document.
    discardTable();
    m_text += "\n    ],\n    \"type\": \"pelvor_tables\",\n    \"version\": 1\n}\n";
    return std::move(m_text);
}
