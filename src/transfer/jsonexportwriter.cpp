#include "transfer/jsonexportwriter.h"

#include "sql/sqlquoting.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>

#include <charconv>
#include <cmath>
#include <cstdio>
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
    if (!std::isfinite(value) || (std::fabs(value) <= 9007199254740992.0f && std::trunc(value) == value)) {
        appendDouble(out, double(value));
        return;
    }
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out.append(text, written.ptr - text);
}

JsonExportWriter::JsonExportWriter(QIODevice* device)
    : m_buffer(device)
{
}

bool JsonExportWriter::writeStart(const QStringList& names)
{
    QMap<QString, QList<int>> byName; // QString order is the order of QJsonObject's keys
    for (int i = 0; i < names.size(); ++i)
        byName[names.at(i)].append(i);
    m_members.clear();
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        Member member;
        appendJsonString(member.head, it.key());
        member.head.append(':');
        member.columns = it.value();
        m_members.append(member);
    }
    m_buffer.bytes().append("[\n");
    return m_buffer.flushIfFull();
}

bool JsonExportWriter::writeRow(const QList<QVariant>& row)
{
    QByteArray& out = m_buffer.bytes();
    if (!m_firstRow)
        out.append(",\n");
    m_firstRow = false;
    out.append('{');
    bool first = true;
    for (const Member& member : std::as_const(m_members)) {
        const QVariant* value = nullptr;
        for (int column : member.columns) {
            if (column < row.size() && !row.at(column).isNull())
                value = &row.at(column);
        }
        if (!value)
            continue;
        if (!first)
            out.append(',');
        first = false;
        out.append(member.head);
        switch (value->typeId()) {
        case QMetaType::QString:
            appendJsonString(out, *static_cast<const QString*>(value->constData()));
            break;
        case QMetaType::QByteArray: {
            const QByteArray& bytes = *static_cast<const QByteArray*>(value->constData());
            out.append('"');
            ExportBuffer::appendHex(out, bytes);
            out.append('"');
            break;
        }
        case QMetaType::Int:
            ExportBuffer::appendInteger(out, *static_cast<const int*>(value->constData()));
            break;
        case QMetaType::LongLong:
            ExportBuffer::appendInteger(out, *static_cast<const qlonglong*>(value->constData()));
            break;
        case QMetaType::ULongLong: {
            // Every digit, also beyond the signed range (where Qt's writer
            // would round to a double and change the value).
            ExportBuffer::appendInteger(out, *static_cast<const qulonglong*>(value->constData()));
            break;
        }
        case QMetaType::Double:
            appendDouble(out, *static_cast<const double*>(value->constData()));
            break;
        case QMetaType::Float:
            appendFloat(out, *static_cast<const float*>(value->constData()));
            break;
        default: {
            // Anything else as Qt itself writes it.
            QJsonObject one;
            one.insert(QStringLiteral("v"), QJsonValue::fromVariant(*value));
            const QByteArray text = QJsonDocument(one).toJson(QJsonDocument::Compact);
            out.append(text.constData() + 5, text.size() - 6); // {"v": ... }
            break;
        }
        }
    }
    out.append('}');
    return m_buffer.flushIfFull();
}

bool JsonExportWriter::finish()
{
    m_buffer.bytes().append("\n]");
    return m_buffer.flush();
}
