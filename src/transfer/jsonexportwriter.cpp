#include "transfer/jsonexportwriter.h"

#include "core/cellrule.h"
#include "sql/floattext.h"

#include <QLocale>
#include <QMap>
#include <QSet>
#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// The escapes of Qt's JSON writer: named ones for backspace, tab, line feed,
// form feed and carriage return, \u00xx for the other control characters,
// and the quote and the backslash.
const char* jsonEscape(char16_t unit)
{
    static const char* const controls[32] = {
        "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
        "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
        "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
        "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
    };
    if (unit < 32)
        return controls[unit];
    if (unit == u'"')
        return "\\\"";
    if (unit == u'\\')
        return "\\\\";
    return nullptr;
}

void appendJsonString(QByteArray& out, QStringView text)
{
    out.append('"');
    // A lone surrogate is written as its escape, as Qt's writer does.
    qsizetype start = 0;
    const qsizetype count = text.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < count && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        ExportBuffer::appendUtf8(out, text.mid(start, i - start), jsonEscape);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c.unicode()));
        out.append(escaped);
        start = i + 1;
    }
    ExportBuffer::appendUtf8(out, text.mid(start), jsonEscape);
    out.append('"');
}

// The most bytes a cell's JSON form takes: an escape is at most 6 bytes a
// byte of text (a bad UTF-8 sequence becomes 3), hex 2, a number 32.
qsizetype jsonCellBound(qsizetype length)
{
    return 32 + 6 * length;
}

// A cell's UTF-8 text as a JSON string, written at `d`: the bytes
// themselves, each one that needs it escaped (a leading byte-order mark
// kept, as in CSV). Text that is not valid UTF-8 goes through Qt's decoder,
// which reads each bad sequence as U+FFFD, as the bridge's values do.
// Returns the end of what was written.
char* writeJsonText(char* d, const char* cell, qsizetype length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(cell);
    bool ascii = true;
    for (qsizetype i = 0; i < length && ascii; ++i)
        ascii = bytes[i] < 0x80;
    if (!ascii && !QByteArrayView(cell, length).isValidUtf8()) {
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QByteArray text;
        appendJsonString(text, QString(decoder(QByteArrayView(cell, length))));
        Q_ASSERT(text.size() <= jsonCellBound(length));
        std::memcpy(d, text.constData(), size_t(text.size()));
        return d + text.size();
    }
    *d++ = '"';
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned char byte = bytes[i];
        if (const char* escape = byte < 0x80 ? jsonEscape(char16_t(byte)) : nullptr) {
            while (*escape)
                *d++ = *escape++;
        } else {
            *d++ = char(byte);
        }
    }
    *d++ = '"';
    return d;
}

// An integer cell as the bridge reads it: its value's digits (no leading
// zeros of ZEROFILL or YEAR), every digit of BIGINT UNSIGNED, 0 for a text
// that is not a number.
char* writeIntegerText(char* d, const char* cell, qsizetype length)
{
    const char* end = cell + length;
    if (length > 0 && cell[0] == '-') {
        qint64 value = 0;
        const auto [ptr, ec] = std::from_chars(cell, end, value);
        return std::to_chars(d, d + 24, ec == std::errc() && ptr == end ? value : 0).ptr;
    }
    quint64 value = 0;
    const auto [ptr, ec] = std::from_chars(cell, end, value);
    return std::to_chars(d, d + 24, ec == std::errc() && ptr == end ? value : 0).ptr;
}

} // namespace

void JsonExportWriter::appendDouble(QByteArray& out, double value)
{
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // Whole numbers within the exact range of a double are written as
    // integers; everything else in the shortest form that reads back alike.
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    if (std::fabs(value) <= exactLimit && std::trunc(value) == value) {
        ExportBuffer::appendInteger(out, qint64(value));
        return;
    }
    out.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

void JsonExportWriter::appendFloat(QByteArray& out, float value)
{
    // FLOAT's own shortest text (0.1), not that of the double it widens to
    // (0.10000000149011612); whole numbers as integers, as for doubles.
    if (!std::isfinite(value)) {
        appendDouble(out, double(value));
        return;
    }
    char text[FloatText::maxLength];
    out.append(text, FloatText::write(text, value) - text);
}

JsonExportWriter::JsonExportWriter(QIODevice* device)
    : m_buffer(device)
{
}

QStringList JsonExportWriter::memberNames(const QStringList& names)
{
    QStringList members;
    QSet<QString> used;
    for (const QString& name : names) {
        QString member = name;
        for (int number = 2; used.contains(member); ++number)
            member = QStringLiteral("%1 (%2)").arg(name).arg(number);
        used.insert(member);
        members << member;
    }
    return members;
}

bool JsonExportWriter::writeStart(const QStringList& names, const QList<DatabaseBridge::RawFieldKind>& kinds,
                                  const QList<ColumnValueKind>& valueKinds, const InstantZone& zone)
{
    m_zone = zone;
    const QStringList members = memberNames(names);
    QMap<QString, int> byName; // QString order is the order of QJsonObject's keys
    for (int i = 0; i < members.size(); ++i)
        byName.insert(members.at(i), i);
    m_members.clear();
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        Member member;
        appendJsonString(member.head, it.key());
        member.head.append(':');
        member.column = it.value();
        m_members.append(member);
    }
    m_forms.clear();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const DatabaseBridge::RawFieldKind kind = kinds.value(i, DatabaseBridge::Text);
        const ColumnValueKind valueKind = valueKinds.value(i, ColumnValueKind::Other);
        if (kind == DatabaseBridge::Binary)
            m_forms.append(Form::Hex);
        else if (kind == DatabaseBridge::Integer)
            m_forms.append(Form::Integer);
        else if (valueKind == ColumnValueKind::Float)
            m_forms.append(Form::Float);
        else if (valueKind == ColumnValueKind::Double)
            m_forms.append(Form::Double);
        else if (valueKind == ColumnValueKind::Timestamp)
            m_forms.append(Form::Instant);
        else
            m_forms.append(Form::String); // DECIMAL, dates and times, character data
    }
    m_buffer.bytes().append("[\n");
    return m_buffer.flushIfFull();
}

char* JsonExportWriter::writeValue(char* d, Form form, const char* cell, qsizetype length) const
{
    switch (form) {
    case Form::String:
        return writeJsonText(d, cell, length);
    case Form::Instant: {
        char offset[InstantZone::offsetSize];
        if (!m_zone.writeOffset(cell, length, offset))
            return writeJsonText(d, cell, length);
        // Digits, "-", ":", blank, point and sign: nothing to escape.
        *d++ = '"';
        std::memcpy(d, cell, size_t(length));
        d += length;
        std::memcpy(d, offset, sizeof offset);
        d += sizeof offset;
        *d++ = '"';
        return d;
    }
    case Form::Hex:
        *d++ = '"';
        d = ExportBuffer::writeHex(d, QByteArrayView(cell, length));
        *d++ = '"';
        return d;
    case Form::Integer:
        return writeIntegerText(d, cell, length);
    case Form::Float:
    case Form::Double: {
        QByteArray number;
        if (form == Form::Float)
            appendFloat(number, CellRule::floatFromCell(cell, (unsigned long)length));
        else
            appendDouble(number, CellRule::doubleFromCell(cell, (unsigned long)length));
        std::memcpy(d, number.constData(), size_t(number.size()));
        return d + number.size();
    }
    }
    return d;
}

// Written through a pointer into room for the row's longest form, then cut
// to what was written: one size change of the buffer a row.
bool JsonExportWriter::writeRow(int columnCount, const char* const* cells, const unsigned long* lengths)
{
    qsizetype bound = 4;
    for (const Member& member : std::as_const(m_members)) {
        if (member.column < columnCount && cells[member.column])
            bound += 1 + member.head.size() + jsonCellBound(qsizetype(lengths[member.column]));
    }
    char* d = m_buffer.room(bound);
    if (!m_firstRow) {
        *d++ = ',';
        *d++ = '\n';
    }
    m_firstRow = false;
    *d++ = '{';
    bool first = true;
    for (const Member& member : std::as_const(m_members)) {
        const int column = member.column;
        if (column >= columnCount || !cells[column])
            continue;
        if (!first)
            *d++ = ',';
        first = false;
        std::memcpy(d, member.head.constData(), size_t(member.head.size()));
        d += member.head.size();
        d = writeValue(d, m_forms.value(column, Form::String), cells[column], qsizetype(lengths[column]));
    }
    *d++ = '}';
    m_buffer.commit(d);
    return m_buffer.flushIfFull();
}

bool JsonExportWriter::finish()
{
    m_buffer.bytes().append("\n]");
    return m_buffer.flush();
}
