#include "transfer/csvexportwriter.h"

#include "transfer/xlsxcells.h"

#include <QLocale>

#include <cstring>

namespace {

const char* doubledQuote(char16_t unit)
{
    return unit == u'"' ? "\"\"" : nullptr;
}

// The bytes between double quotes, each double quote doubled.
void appendQuotedBytes(QByteArray& out, const char* data, qsizetype length)
{
    out.append('"');
    const char* end = data + length;
    for (const char* quote; (quote = static_cast<const char*>(std::memchr(data, '"', size_t(end - data))));) {
        out.append(data, quote + 1 - data);
        out.append('"');
        data = quote + 1;
    }
    out.append(data, end - data);
    out.append('"');
}

} // namespace

QChar exportCsvSeparator()
{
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

bool CsvExportWriter::writeRow(int columnCount, const char* const* cells, const unsigned long* lengths,
                               const DatabaseBridge::RawFieldKind* kinds)
{
    QByteArray& out = m_buffer.bytes();
    for (int i = 0; i < columnCount; ++i) {
        if (i > 0)
            out.append(m_separator);
        const char* cell = cells[i];
        if (!cell)
            continue;
        const auto length = qsizetype(lengths[i]);
        switch (kinds[i]) {
        case DatabaseBridge::Binary:
            out.append('"');
            ExportBuffer::appendHex(out, QByteArrayView(cell, length));
            out.append('"');
            break;
        case DatabaseBridge::Integer:
        case DatabaseBridge::Decimal:
            if (m_blankZero && isZeroNumberText(cell, unsigned(length)))
                break;
            out.append('"');
            out.append(cell, length); // digits, sign, point and exponent: nothing to double
            out.append('"');
            break;
        case DatabaseBridge::DateTime:
        case DatabaseBridge::Text:
            appendQuotedBytes(out, cell, length);
            break;
        }
    }
    out.append("\r\n");
    return m_buffer.flushIfFull();
}

bool CsvExportWriter::finish()
{
    return m_buffer.flush();
}
