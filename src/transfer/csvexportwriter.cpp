#include "transfer/csvexportwriter.h"

#include "sql/sqlquoting.h"

#include <QLocale>

namespace {

const char* doubledQuote(char16_t unit)
{
    return unit == u'"' ? "\"\"" : nullptr;
}

template<typename Integer>
void appendQuotedInteger(QByteArray& out, Integer value)
{
    out.append('"');
    ExportBuffer::appendInteger(out, value);
    out.append('"');
}

} // namespace

QChar exportCsvSeparator()
{
    return QLocale::system().decimalPoint() == QLatin1String(",") ? QChar(u';') : QChar(u',');
}

CsvExportWriter::CsvExportWriter(QIODevice* device, QChar separator)
    : m_buffer(device)
    , m_separator(QString(separator).toUtf8())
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

bool CsvExportWriter::writeRow(const QList<QVariant>& row)
{
    QByteArray& out = m_buffer.bytes();
    for (qsizetype i = 0; i < row.size(); ++i) {
        if (i > 0)
            out.append(m_separator);
        const QVariant& value = row.at(i);
        if (value.isNull())
            continue;
        // The common cell types straight to bytes; the others through the
        // shared text rule.
        switch (value.typeId()) {
        case QMetaType::QString:
            appendQuoted(*static_cast<const QString*>(value.constData()));
            break;
        case QMetaType::Int:
            appendQuotedInteger(out, *static_cast<const int*>(value.constData()));
            break;
        case QMetaType::LongLong:
            appendQuotedInteger(out, *static_cast<const qlonglong*>(value.constData()));
            break;
        case QMetaType::ULongLong:
            appendQuotedInteger(out, *static_cast<const qulonglong*>(value.constData()));
            break;
        case QMetaType::QByteArray: {
            const QByteArray& bytes = *static_cast<const QByteArray*>(value.constData());
            out.append('"');
            ExportBuffer::appendHex(out, bytes);
            out.append('"');
            break;
        }
        default:
            appendQuoted(variantToExportText(value));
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
