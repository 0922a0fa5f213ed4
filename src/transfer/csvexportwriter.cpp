/*
 * Turns the raw cells of result rows into CSV bytes held in an ExportBuffer. writeStart comes
 * first, or writeAppendStart for a file that already has its start lines. Then writeRow runs once
 * per row, then finish flushes what the buffer still holds. Each step returns false once a write
 * to the device has failed. Float and timestamp columns set beforehand change how writeRow writes
 * those cells.
 */
#include "transfer/csvexportwriter.h"

#include "sql/floattext.h"
#include "transfer/xlsxcells.h"

#include <QLocale>

#include <cstring>

namespace {

// The replacement handed to ExportBuffer::appendUtf8 for a UTF-16 unit: two double quotes for a
// double quote, null for any other unit.
const char* doubledQuote(char16_t unit)
{
    return unit == u'"' ? "\"\"" : nullptr;
}

// The bytes between double quotes, each double quote doubled, written at
// `d`; returns the end of what was written.
char* writeQuotedBytes(char* d, const char* data, qsizetype length)
{
    *d++ = '"';
    const char* end = data + length;
    // Each memchr hit copies the bytes up to and including the quote, then writes a second quote,
    // so a"b becomes "a""b".
    for (const char* quote; (quote = static_cast<const char*>(std::memchr(data, '"', size_t(end - data))));) {
        std::memcpy(d, data, size_t(quote + 1 - data));
        d += quote + 1 - data;
        *d++ = '"';
        data = quote + 1;
    }
    std::memcpy(d, data, size_t(end - data));
    d += end - data;
    *d++ = '"';
    return d;
}

} // namespace

QChar exportCsvSeparator()
{
    // Read from the system locale on each call: a "," decimal point gives ";".
    return QLocale::system().decimalPoint() == QLatin1String(",") ? QChar(u';') : QChar(u',');
}

CsvExportWriter::CsvExportWriter(QIODevice* device, QChar separator, bool blankZero)
    : m_buffer(device)
    , m_separator(QString(separator).toUtf8())
    , m_blankZero(blankZero)
{
}

void CsvExportWriter::appendQuoted(QStringView text)
{
    QByteArray& out = m_buffer.bytes();
    out.append('"');
    ExportBuffer::appendUtf8(out, text, doubledQuote);
    out.append('"');
}

bool CsvExportWriter::writeStart(const QStringList& titles, bool includeTitles)
{
    QByteArray& out = m_buffer.bytes();
    // The byte-order mark, then the delimiter hint that CsvRecordReader skips above the first
    // record.
    out.append("\xEF\xBB\xBF" "sep=");
    out.append(m_separator);
    out.append("\r\n");
    if (includeTitles) {
        for (qsizetype i = 0; i < titles.size(); ++i) {
            if (i > 0)
                out.append(m_separator);
            appendQuoted(titles.at(i));
        }
        out.append("\r\n");
    }
    return m_buffer.flushIfFull();
}

bool CsvExportWriter::writeAppendStart(bool lineEndFirst)
{
    if (lineEndFirst)
        m_buffer.bytes().append("\r\n");
    return m_buffer.flushIfFull();
}

// Written through a pointer into room for the row's longest form (every
// byte doubled, quotes and separators), then cut to what was written.
bool CsvExportWriter::writeRow(int columnCount, const char* const* cells, const unsigned long* lengths,
                               const DatabaseBridge::RawFieldKind* kinds)
{
    const qsizetype separatorSize = m_separator.size();
    // The 2 is the closing CR LF. Each column adds its separator, two quotes and twice its length,
    // enough for every quote doubled or for hex. Three 5-byte columns with "," and no float or
    // timestamp columns give 2 + 3 × 13 = 41 bytes.
    qsizetype bound = 2;
    for (int i = 0; i < columnCount; ++i)
        bound += separatorSize + 2 + 2 * qsizetype(lengths[i]) + (m_hasFloats ? FloatText::maxLength : 0)
                 + (m_hasTimestamps ? InstantZone::offsetSize : 0);
    char* d = m_buffer.room(bound);
    for (int i = 0; i < columnCount; ++i) {
        if (i > 0) {
            std::memcpy(d, m_separator.constData(), size_t(separatorSize));
            d += separatorSize;
        }
        const char* cell = cells[i];
        // A NULL cell writes nothing after its separator: an empty field without quotes, which
        // CsvRecordReader::isQuoted tells apart from a quoted empty text.
        if (!cell)
            continue;
        const auto length = qsizetype(lengths[i]);
        switch (kinds[i]) {
        case DatabaseBridge::Binary:
            *d++ = '"';
            d = ExportBuffer::writeHex(d, QByteArrayView(cell, length));
            *d++ = '"';
            break;
        case DatabaseBridge::Integer:
        case DatabaseBridge::Decimal:
            // With blankZero, a zero number is left as an empty unquoted field, like a NULL.
            if (m_blankZero && isZeroNumberText(cell, unsigned(length)))
                break;
            *d++ = '"';
            // Digits, sign, point and exponent: nothing to double.
            if (m_hasFloats && m_floats.value(i)) {
                // Taken only for a column marked in m_floats. value(i) is false past the list's
                // end, so unmarked columns keep the server's text.
                d = FloatText::write(d, cell, lengths[i]);
            } else {
                std::memcpy(d, cell, size_t(length));
                d += length;
            }
            *d++ = '"';
            break;
        case DatabaseBridge::DateTime:
            if (m_hasTimestamps && m_timestamps.value(i)) {
                char offset[InstantZone::offsetSize];
                if (m_zone.writeOffset(cell, length, offset)) {
                    // Digits, "-", ":", blank, point and sign: nothing to double.
                    *d++ = '"';
                    std::memcpy(d, cell, size_t(length));
                    d += length;
                    std::memcpy(d, offset, sizeof offset);
                    d += sizeof offset;
                    *d++ = '"';
                    break;
                }
            }
            // Also reached when writeOffset refuses the text, as for the zero date, which is then
            // written as it is.
            d = writeQuotedBytes(d, cell, length);
            break;
        case DatabaseBridge::Text:
            d = writeQuotedBytes(d, cell, length);
            break;
        }
    }
    *d++ = '\r';
    *d++ = '\n';
    m_buffer.commit(d);
    return m_buffer.flushIfFull();
}

bool CsvExportWriter::finish()
{
    return m_buffer.flush();
}
