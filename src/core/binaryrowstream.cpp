#include "core/binaryrowstream.h"

#include "core/cellrule.h"

#include <QElapsedTimer>

#include <mysql.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace {

// A text or binary column's first buffer holds its declared length, at most
// this much; a longer value grows it.
constexpr unsigned long kFirstValueBytes = 64 * 1024;
// The text of a number or a time: a DOUBLE with 30 fixed decimals is the
// longest (309 digits, the point, 30 decimals, a sign).
constexpr size_t kNumberTextBytes = 352;
// A stream stopped by its callback reads on for this long before it has
// the server end the statement (as the text stream does).
constexpr qint64 kUnreadRowsBudgetMs = 10;
// The server's mark for a column without fixed decimals.
constexpr unsigned int kNoFixedDecimals = 31;
// The most digits of a second's fraction.
constexpr unsigned int kMaxFraction = 6;

enum class Shape : quint8 {
    Bytes,    // the value's bytes, as they come
    Signed,   // the integers and YEAR, as long long
    Unsigned,
    Float,
    Double,
    Date,
    DateTime, // DATETIME and TIMESTAMP
    Time,
};

char* writeDigits(char* d, unsigned int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        d[i] = char('0' + value % 10);
        value /= 10;
    }
    return d + width;
}

char* writeFraction(char* d, unsigned long microseconds, unsigned int digits)
{
    if (digits == 0)
        return d;
    *d++ = '.';
    unsigned long value = microseconds;
    for (unsigned int i = digits; i < kMaxFraction; ++i)
        value /= 10;
    return writeDigits(d, unsigned(value), int(digits));
}

char* writeDate(char* d, const MYSQL_TIME& time)
{
    d = writeDigits(d, time.year, 4);
    *d++ = '-';
    d = writeDigits(d, time.month, 2);
    *d++ = '-';
    return writeDigits(d, time.day, 2);
}

char* writeClock(char* d, const MYSQL_TIME& time, unsigned int fraction)
{
    d = writeDigits(d, time.minute, 2);
    *d++ = ':';
    d = writeDigits(d, time.second, 2);
    return writeFraction(d, time.second_part, fraction);
}

} // namespace

struct BinaryRowStream::Columns
{
    struct Column
    {
        Shape shape = Shape::Bytes;
        unsigned int decimals = kNoFixedDecimals; // a number's fixed decimals, a time's fraction digits
        unsigned int zerofill = 0;                // the width a ZEROFILL integer is padded to
        union {
            long long signedValue;
            unsigned long long unsignedValue;
            float floatValue;
            double doubleValue;
        } number{};
        MYSQL_TIME time{};
        std::vector<char> buffer; // the value's bytes, or the text written of it
        unsigned long length = 0;
        my_bool isNull = 0;
        my_bool truncated = 0;
    };

    std::vector<Column> columns; // never resized once bound: the binds point into it
    std::vector<MYSQL_BIND> binds;
    std::vector<const char*> cells;
    std::vector<unsigned long> lengths;
    QList<ServerSession::RawFieldKind> kinds;
    QList<ColumnValueKind> valueKinds;
    QList<QString> names;

    // The row's cells, after a fetch: pointers into the columns' buffers.
    void fill();
};

void BinaryRowStream::Columns::fill()
{
    for (size_t i = 0; i < columns.size(); ++i) {
        Column& column = columns[i];
        if (column.isNull) {
            cells[i] = nullptr;
            lengths[i] = 0;
            continue;
        }
        char* const start = column.buffer.data();
        char* d = start;
        switch (column.shape) {
        case Shape::Bytes:
            cells[i] = start;
            lengths[i] = column.length;
            continue;
        case Shape::Signed:
            d = std::to_chars(d, start + kNumberTextBytes, column.number.signedValue).ptr;
            break;
        case Shape::Unsigned:
            d = std::to_chars(d, start + kNumberTextBytes, column.number.unsignedValue).ptr;
            break;
        case Shape::Float:
            d = column.decimals < kNoFixedDecimals
                    ? std::to_chars(d, start + kNumberTextBytes, double(column.number.floatValue),
                                    std::chars_format::fixed, int(column.decimals))
                          .ptr
                    : std::to_chars(d, start + kNumberTextBytes, column.number.floatValue).ptr;
            break;
        case Shape::Double:
            d = column.decimals < kNoFixedDecimals
                    ? std::to_chars(d, start + kNumberTextBytes, column.number.doubleValue, std::chars_format::fixed,
                                    int(column.decimals))
                          .ptr
                    : std::to_chars(d, start + kNumberTextBytes, column.number.doubleValue).ptr;
            break;
        case Shape::Date:
            d = writeDate(d, column.time);
            break;
        case Shape::DateTime:
            d = writeDate(d, column.time);
            *d++ = ' ';
            d = writeDigits(d, column.time.hour, 2);
            *d++ = ':';
            d = writeClock(d, column.time, column.decimals);
            break;
        case Shape::Time: {
            // Hours beyond a day, as the text protocol prints a TIME.
            if (column.time.neg)
                *d++ = '-';
            const unsigned int hours = column.time.day * 24 + column.time.hour;
            d = hours < 100 ? writeDigits(d, hours, 2) : std::to_chars(d, start + kNumberTextBytes, hours).ptr;
            *d++ = ':';
            d = writeClock(d, column.time, column.decimals);
            break;
        }
        }
        qsizetype length = d - start;
        if (column.zerofill > unsigned(length)) {
            // ZEROFILL (and YEAR): padded with zeros to the column's width.
            const qsizetype pad = qsizetype(column.zerofill) - length;
            std::memmove(start + pad, start, size_t(length));
            std::memset(start, '0', size_t(pad));
            length += pad;
        }
        cells[i] = start;
        lengths[i] = (unsigned long)length;
    }
}

BinaryRowStream::BinaryRowStream(st_mysql_stmt* statement)
    : m_statement(statement)
    , m_columns(std::make_unique<Columns>())
{
}

BinaryRowStream::~BinaryRowStream()
{
    if (m_statement)
        mysql_stmt_close(m_statement);
}

BinaryRowStream::Outcome BinaryRowStream::fail()
{
    m_error = QString::fromUtf8(mysql_stmt_error(m_statement));
    m_errorCode = mysql_stmt_errno(m_statement);
    // An error the server sends while the statement runs (KILL QUERY, say)
    // may be kept on the connection only, the statement's own left empty.
    if (m_errorCode == 0 && m_statement->mysql && mysql_errno(m_statement->mysql) != 0) {
        m_error = QString::fromUtf8(mysql_error(m_statement->mysql));
        m_errorCode = mysql_errno(m_statement->mysql);
    }
    if (m_error.isEmpty())
        m_error = QStringLiteral("The server ended the statement without saying why.");
    return Outcome::Failed;
}

// A buffer and a binding for each column; false for a type that is not
// read here (the caller reads the statement as text).
bool BinaryRowStream::bind()
{
    MYSQL_RES* metadata = mysql_stmt_result_metadata(m_statement);
    if (!metadata)
        return false;
    const unsigned int count = mysql_num_fields(metadata);
    const MYSQL_FIELD* fields = mysql_fetch_fields(metadata);
    Columns& c = *m_columns;
    c.columns.resize(count);
    c.binds.assign(count, MYSQL_BIND{});
    c.cells.assign(count, nullptr);
    c.lengths.assign(count, 0);
    bool bindable = true;
    for (unsigned int i = 0; i < count && bindable; ++i) {
        const MYSQL_FIELD& field = fields[i];
        Columns::Column& column = c.columns[i];
        MYSQL_BIND& bind = c.binds[i];
        bind.is_null = &column.isNull;
        bind.length = &column.length;
        bind.error = &column.truncated;
        size_t textBytes = kNumberTextBytes;
        switch (field.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR:
            column.shape = (field.flags & UNSIGNED_FLAG) ? Shape::Unsigned : Shape::Signed;
            column.zerofill = (field.flags & ZEROFILL_FLAG) ? std::min(field.length, 255UL) : 0;
            textBytes = std::max<size_t>(textBytes, column.zerofill);
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.is_unsigned = column.shape == Shape::Unsigned;
            bind.buffer = &column.number;
            break;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            column.shape = field.type == MYSQL_TYPE_FLOAT ? Shape::Float : Shape::Double;
            column.decimals = field.decimals;
            bind.buffer_type = field.type;
            bind.buffer = &column.number;
            break;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_TIME:
            // A fraction of unknown precision is printed as the text
            // protocol decides: read as text.
            bindable = field.decimals <= kMaxFraction;
            column.shape = field.type == MYSQL_TYPE_TIME                                        ? Shape::Time
                           : field.type == MYSQL_TYPE_DATE || field.type == MYSQL_TYPE_NEWDATE ? Shape::Date
                                                                                                : Shape::DateTime;
            column.decimals = field.decimals;
            bind.buffer_type = field.type == MYSQL_TYPE_NEWDATE ? MYSQL_TYPE_DATE : field.type;
            bind.buffer = &column.time;
            break;
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_BIT:
        case MYSQL_TYPE_ENUM:
        case MYSQL_TYPE_SET:
        case MYSQL_TYPE_GEOMETRY:
        case MYSQL_TYPE_JSON:
        case MYSQL_TYPE_NULL:
            column.shape = Shape::Bytes;
            textBytes = std::clamp<unsigned long>(field.length + 1, 16, kFirstValueBytes);
            bind.buffer_type = MYSQL_TYPE_BLOB;
            break;
        default:
            bindable = false;
            break;
        }
        column.buffer.resize(textBytes);
        if (column.shape == Shape::Bytes) {
            bind.buffer = column.buffer.data();
            bind.buffer_length = (unsigned long)column.buffer.size();
        }
        c.kinds.append(CellRule::rawFieldKind(field));
        c.valueKinds.append(CellRule::columnValueKind(field));
        c.names.append(QString::fromUtf8(field.name, qsizetype(field.name_length)));
    }
    mysql_free_result(metadata);
    return bindable && !mysql_stmt_bind_result(m_statement, c.binds.data());
}

// After MYSQL_DATA_TRUNCATED: each value longer than its buffer is fetched
// again whole, into its buffer grown to fit it.
bool BinaryRowStream::fetchLongValues()
{
    Columns& c = *m_columns;
    bool grown = false;
    for (size_t i = 0; i < c.columns.size(); ++i) {
        Columns::Column& column = c.columns[i];
        if (!column.truncated)
            continue;
        if (column.shape != Shape::Bytes)
            return false;
        column.buffer.resize(std::max<size_t>(column.length, column.buffer.size()));
        MYSQL_BIND& bind = c.binds[i];
        bind.buffer = column.buffer.data();
        bind.buffer_length = (unsigned long)column.buffer.size();
        if (mysql_stmt_fetch_column(m_statement, &bind, unsigned(i), 0) != 0)
            return false;
        grown = true;
    }
    // Later rows go straight into the grown buffers.
    return !grown || !mysql_stmt_bind_result(m_statement, c.binds.data());
}

BinaryRowStream::Outcome BinaryRowStream::run(const QByteArray& text, const ServerSession::RawHeaderCallback& onHeader,
                                              const ServerSession::RawRowCallback& onRow,
                                              QList<ColumnValueKind>* valueKinds,
                                              const std::function<void()>& endStatement)
{
    // A statement the server cannot prepare (or that returns no rows, or
    // holds a "?", which the text protocol refuses) is left to the text
    // stream, which runs it as it always did.
    if (!m_statement || mysql_stmt_prepare(m_statement, text.constData(), (unsigned long)text.size()) != 0)
        return Outcome::Unsupported;
    const my_bool measure = 0;
    const unsigned long cursor = CURSOR_TYPE_NO_CURSOR;
    mysql_stmt_attr_set(m_statement, STMT_ATTR_UPDATE_MAX_LENGTH, &measure);
    mysql_stmt_attr_set(m_statement, STMT_ATTR_CURSOR_TYPE, &cursor);
    if (mysql_stmt_field_count(m_statement) == 0 || mysql_stmt_param_count(m_statement) != 0 || !bind())
        return Outcome::Unsupported;
    if (mysql_stmt_execute(m_statement) != 0)
        return fail();

    Columns& c = *m_columns;
    if (valueKinds)
        *valueKinds = c.valueKinds;
    if (onHeader)
        onHeader(c.names, c.kinds);
    const int count = int(c.columns.size());
    for (;;) {
        const int status = mysql_stmt_fetch(m_statement);
        if (status == MYSQL_NO_DATA)
            return Outcome::Read;
        if (status == 1 || (status == MYSQL_DATA_TRUNCATED && !fetchLongValues()))
            return fail();
        ++m_rows;
        if (!onRow)
            continue;
        c.fill();
        if (onRow(count, c.cells.data(), c.lengths.data(), c.kinds.constData()))
            continue;
        // Stopped: a small rest is read and dropped; when rows still come,
        // the server ends the statement and closing drops what it sent.
        QElapsedTimer budget;
        budget.start();
        for (quint32 read = 1;; ++read) {
            const int rest = mysql_stmt_fetch(m_statement);
            if (rest == MYSQL_NO_DATA || rest == 1)
                break;
            if ((read & 0xFF) == 0 && budget.elapsed() >= kUnreadRowsBudgetMs) {
                if (endStatement)
                    endStatement();
                break;
            }
        }
        return Outcome::Stopped;
    }
}
