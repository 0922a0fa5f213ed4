#include "sql/rawinsertbatchwriter.h"

#include "core/cellrule.h"
#include "core/devicewrite.h"
#include "sql/floattext.h"
#include "sqltext/sqlquoting.h"

#include <QUtf8StringView>

#include <algorithm>
#include <charconv>

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// For each byte, the two characters that stand for it inside a quoted
// literal, or nothing when it goes over as it is: the escapes the server
// reads back (escapeSqlString's rule), and that keep a literal on one line
// and free of NUL for the command-line client.
struct EscapeTable
{
    char pairs[256][2] = {};
    bool escaped[256] = {};

    constexpr EscapeTable()
    {
        set('\\', '\\', '\\');
        set('\'', '\'', '\'');
        set(13, '\\', 'r');
        set(10, '\\', 'n');
        set(9, '\\', 't');
        set(0, '\\', '0');
        set(8, '\\', 'b');
    }
    constexpr void set(unsigned char byte, char first, char second)
    {
        pairs[byte][0] = first;
        pairs[byte][1] = second;
        escaped[byte] = true;
    }
};
constexpr EscapeTable escapes;

bool isBinaryStringType(const QString& dataType)
{
    return dataType == QLatin1String("binary") || dataType == QLatin1String("varbinary")
        || dataType.endsWith(QLatin1String("blob"));
}

} // namespace

RawInsertBatchWriter::RawInsertBatchWriter(QIODevice* device, const QString& target, const QStringList& columns,
                                           qint64 maxStatementBytes)
    : m_device(device)
    , m_maxBytes(maxStatementBytes)
{
    QByteArray head = "INSERT INTO " + target.toUtf8();
    if (!columns.isEmpty())
        head += " (" + quotedColumnList(columns).toUtf8() + ')';
    head += " VALUES ";
    m_head = head.toStdString();
    m_statement.reserve(size_t(m_maxBytes) + 1024);
}

void RawInsertBatchWriter::setColumnTypes(const QList<DatabaseBridge::RawFieldKind>& kinds,
                                          const QStringList& dataTypes)
{
    m_styles.clear();
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const QString type = dataTypes.value(i);
        switch (kinds.at(i)) {
        case DatabaseBridge::Binary:
            // BIT and geometry values are written as what they are, bytes.
            m_styles.append(isBinaryStringType(type) ? Style::BinaryText : Style::Hex);
            break;
        case DatabaseBridge::Integer:
            m_styles.append(Style::Integer);
            break;
        case DatabaseBridge::Decimal:
            if (type == QLatin1String("float"))
                m_styles.append(Style::Float);
            else if (type == QLatin1String("double") || type == QLatin1String("real"))
                m_styles.append(Style::Double);
            else
                m_styles.append(Style::Bare); // DECIMAL: an exact numeric literal as the server wrote it
            break;
        case DatabaseBridge::DateTime:
            // Digits, signs and separators only: nothing to escape.
            m_styles.append(Style::Quoted);
            break;
        case DatabaseBridge::Text:
            m_styles.append(Style::Text);
            break;
        }
    }
}

void RawInsertBatchWriter::appendHex(const char* data, unsigned long length)
{
    const size_t start = m_statement.size();
    m_statement.resize(start + 2 + 2 * size_t(length) + 1);
    char* d = m_statement.data() + start;
    *d++ = 'X';
    *d++ = '\'';
    for (unsigned long i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        *d++ = hexDigits[b >> 4];
        *d++ = hexDigits[b & 0x0F];
    }
    *d = '\'';
}

void RawInsertBatchWriter::appendEscaped(const char* data, unsigned long length)
{
    m_statement.push_back('\'');
    unsigned long runStart = 0;
    for (unsigned long i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (!escapes.escaped[byte])
            continue;
        m_statement.append(data + runStart, size_t(i - runStart));
        m_statement.append(escapes.pairs[byte], 2);
        runStart = i + 1;
    }
    m_statement.append(data + runStart, size_t(length - runStart));
    m_statement.push_back('\'');
}

void RawInsertBatchWriter::appendLiteral(Style style, const char* data, unsigned long length)
{
    switch (style) {
    case Style::Hex:
        appendHex(data, length);
        return;
    case Style::BinaryText:
        // Bytes that are not UTF-8 would not read back from a utf8mb4
        // literal: those go as hex.
        if (QUtf8StringView(data, qsizetype(length)).isValidUtf8())
            appendEscaped(data, length);
        else
            appendHex(data, length);
        return;
    case Style::Integer: {
        // The text as a number prints it: a sign, then the digits without
        // the leading zeros of ZEROFILL and YEAR columns.
        unsigned long i = 0;
        if (length > 0 && data[0] == '-') {
            m_statement.push_back('-');
            i = 1;
        }
        while (i + 1 < length && data[i] == '0')
            ++i;
        if (i < length)
            m_statement.append(data + i, size_t(length - i));
        else
            m_statement.push_back('0');
        return;
    }
    case Style::Bare:
        m_statement.append(data, size_t(length));
        return;
    case Style::Float: {
        char number[FloatText::maxLength];
        m_statement.append(number, size_t(FloatText::write(number, data, length) - number));
        return;
    }
    case Style::Double: {
        // The shortest text that reads back as the same value.
        char number[64];
        const std::to_chars_result written =
            std::to_chars(number, number + sizeof number, CellRule::doubleFromCell(data, length));
        m_statement.append(number, size_t(written.ptr - number));
        return;
    }
    case Style::Quoted:
        m_statement.push_back('\'');
        m_statement.append(data, size_t(length));
        m_statement.push_back('\'');
        return;
    case Style::Text:
        appendEscaped(data, length);
        return;
    }
}

bool RawInsertBatchWriter::addRow(int columnCount, const char* const* cells, const unsigned long* lengths)
{
    if (m_failed)
        return false;
    // The row is written in place after the collected ones; when it makes
    // the statement too long, the statement goes without it and the row
    // starts the next one.
    const size_t rowStart = m_statement.size();
    if (m_pendingRows == 0)
        m_statement.append(m_head);
    else
        m_statement.push_back(',');
    const size_t tupleStart = m_statement.size();
    m_statement.push_back('(');
    for (int i = 0; i < columnCount; ++i) {
        if (i > 0)
            m_statement.push_back(',');
        if (!cells[i])
            m_statement.append("NULL", 4);
        else
            appendLiteral(i < m_styles.size() ? m_styles[i] : Style::Text, cells[i], lengths[i]);
    }
    m_statement.push_back(')');

    if (m_pendingRows > 0 && qint64(m_statement.size()) + 2 > m_maxBytes) {
        const std::string tuple = m_statement.substr(tupleStart);
        m_statement.resize(rowStart);
        if (!flush())
            return false;
        m_statement.append(m_head);
        m_statement.append(tuple);
    }
    ++m_pendingRows;
    return true;
}

bool RawInsertBatchWriter::flush()
{
    if (m_failed)
        return false;
    if (m_pendingRows == 0)
        return true;
    m_longest = std::max(m_longest, qint64(m_statement.size()));
    m_statement.append(";\n", 2);
    const bool ok = write(m_statement);
    m_statement.clear(); // keeps its capacity, unless a huge row left it far larger than a statement
    if (qint64(m_statement.capacity()) > 4 * m_maxBytes + 4096) {
        m_statement.shrink_to_fit();
        m_statement.reserve(size_t(m_maxBytes) + 1024);
    }
    m_pendingRows = 0;
    return ok;
}

bool RawInsertBatchWriter::write(const std::string& bytes)
{
    if (writeFully(m_device, bytes.data(), qint64(bytes.size()), &m_error)) {
        startWriteback(m_device);
        return true;
    }
    m_failed = true;
    return false;
}
