#include "sql/rawinsertbatchwriter.h"

#include "core/cellrule.h"
#include "sql/sqlquoting.h"

#include <QIODevice>
#include <QUtf8StringView>


namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// For each byte, the two characters that stand for it inside a quoted
// literal, or nothing when it goes over as it is (appendEscapedSqlString's
// rule, on the bytes of valid UTF-8, whose multi-byte units are all above
// 127).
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

} // namespace

RawInsertBatchWriter::RawInsertBatchWriter(QIODevice* device, const QString& target, int maxRows,
                                           const QStringList& columns)
    : m_device(device)
    , m_maxRows(maxRows)
{
    QByteArray head = "INSERT INTO " + target.toUtf8();
    if (!columns.isEmpty())
        head += " (" + quotedColumnList(columns).toUtf8() + ')';
    head += " VALUES ";
    m_head = head.toStdString();
    m_statement.reserve(size_t(maxStatementBytes) + m_head.size() + 1024);
    m_tuple.reserve(4096);
}

void RawInsertBatchWriter::setColumnTypes(const QList<DatabaseBridge::RawFieldKind>& kinds,
                                          const QStringList& dataTypes)
{
    m_styles.clear();
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const QString type = dataTypes.value(i);
        switch (kinds.at(i)) {
        case DatabaseBridge::Binary:
            m_styles.append(Style::Hex);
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
                m_styles.append(Style::Quoted); // DECIMAL: the cell rule keeps its text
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

void RawInsertBatchWriter::appendLiteral(Style style, const char* data, unsigned long length)
{
    switch (style) {
    case Style::Hex: {
        const size_t start = m_tuple.size();
        m_tuple.resize(start + 2 + 2 * size_t(length) + 1);
        char* d = m_tuple.data() + start;
        *d++ = 'X';
        *d++ = '\'';
        for (unsigned long i = 0; i < length; ++i) {
            const auto b = static_cast<unsigned char>(data[i]);
            *d++ = hexDigits[b >> 4];
            *d++ = hexDigits[b & 0x0F];
        }
        *d = '\'';
        return;
    }
    case Style::Integer: {
        // The text as a number prints it: a sign, then the digits without
        // the leading zeros of ZEROFILL and YEAR columns.
        unsigned long i = 0;
        if (length > 0 && data[0] == '-') {
            m_tuple.push_back('-');
            i = 1;
        }
        while (i + 1 < length && data[i] == '0')
            ++i;
        if (i < length)
            m_tuple.append(data + i, size_t(length - i));
        else
            m_tuple.push_back('0');
        return;
    }
    case Style::Float:
    case Style::Double: {
        QString literal;
        if (style == Style::Float)
            appendSqlValueLiteral(literal, QVariant(CellRule::floatFromCell(data, length)));
        else
            appendSqlValueLiteral(literal, QVariant(CellRule::doubleFromCell(data, length)));
        m_tuple.append(literal.toLatin1().toStdString());
        return;
    }
    case Style::Quoted:
        m_tuple.push_back('\'');
        m_tuple.append(data, size_t(length));
        m_tuple.push_back('\'');
        return;
    case Style::Text:
        break;
    }

    m_tuple.push_back('\'');
    if (!QUtf8StringView(data, qsizetype(length)).isValidUtf8()) {
        // The value path reads the bytes as UTF-8, which replaces what does
        // not decode; go the same way.
        QString escaped;
        appendEscapedSqlString(escaped, QString::fromUtf8(data, qsizetype(length)));
        m_tuple.append(escaped.toUtf8().toStdString());
        m_tuple.push_back('\'');
        return;
    }
    unsigned long runStart = 0;
    for (unsigned long i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (!escapes.escaped[byte])
            continue;
        m_tuple.append(data + runStart, size_t(i - runStart));
        m_tuple.append(escapes.pairs[byte], 2);
        runStart = i + 1;
    }
    m_tuple.append(data + runStart, size_t(length - runStart));
    m_tuple.push_back('\'');
}

bool RawInsertBatchWriter::addRow(int columnCount, const char* const* cells, const unsigned long* lengths)
{
    if (m_failed)
        return false;
    m_tuple.clear(); // keeps its capacity
    m_tuple.push_back('(');
    for (int i = 0; i < columnCount; ++i) {
        if (i > 0)
            m_tuple.append(", ", 2);
        if (!cells[i])
            m_tuple.append("NULL", 4);
        else
            appendLiteral(i < m_styles.size() ? m_styles[i] : Style::Text, cells[i], lengths[i]);
    }
    m_tuple.push_back(')');

    const qint64 length = qint64(m_tuple.size()) + 2;
    if (m_pendingRows > 0 && (m_pendingRows >= m_maxRows || m_pendingBytes + length > maxStatementBytes)) {
        if (!flush())
            return false;
    }
    if (m_pendingRows == 0)
        m_statement.append(m_head);
    else
        m_statement.append(", ", 2);
    m_statement.append(m_tuple);
    ++m_pendingRows;
    m_pendingBytes += length;
    return true;
}

bool RawInsertBatchWriter::flush()
{
    if (m_failed)
        return false;
    if (m_pendingRows == 0)
        return true;
    m_statement.append(";\n", 2);
    const bool ok = write(m_statement);
    m_statement.clear(); // keeps its capacity
    m_pendingRows = 0;
    m_pendingBytes = 0;
    return ok;
}

bool RawInsertBatchWriter::write(const std::string& bytes)
{
    if (m_device->write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size()))
        return true;
    m_failed = true;
    m_error = m_device->errorString();
    return false;
}
