#include "mainwindow/tableclipboardwriter.h"

namespace {

// Indents of the levels the writer uses.
const char* const tableIndent = "        ";          // a table object in "tables"
const char* const keyIndent = "            ";       // its keys
const char* const rowIndent = "                ";   // a row in "data"
const char* const cellIndent = "                    "; // a cell in a row

void appendString(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    TableClipboardWriter::appendString(out, utf8.constData(), utf8.size());
}

// True when the digits (with an optional sign) fit a signed 64-bit number.
bool fitsSigned64(const char* text, unsigned long length)
{
    bool ok = false;
    (void)QByteArrayView(text, qsizetype(length)).toLongLong(&ok);
    return ok;
}

} // namespace

TableClipboardWriter::TableClipboardWriter()
{
    m_text = "{\n    \"tables\": [";
}

void TableClipboardWriter::appendString(QByteArray& out, const char* text, qsizetype length)
{
    static const char hex[] = "0123456789abcdef";
    out.reserve(out.size() + length + 2);
    out += '"';
    qsizetype plainStart = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text + plainStart, i - plainStart);
        plainStart = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
            break;
        }
    }
    out.append(text + plainStart, length - plainStart);
    out += '"';
}

void TableClipboardWriter::beginTable(const QString& sourceDatabase, const QString& tableName,
                                      const QString& createSql, const QList<DatabaseBridge::RawFieldKind>& kinds)
{
    if (inTable())
        discardTable();
    m_tableStart = m_text.size();
    m_rows = 0;
    m_sourceDatabase = sourceDatabase;
    m_tableName = tableName;

    m_text += m_tables == 0 ? "\n" : ",\n";
    m_text += tableIndent;
    m_text += "{\n";

    QList<int> binary;
    for (int i = 0; i < kinds.size(); ++i) {
        if (kinds.at(i) == DatabaseBridge::Binary)
            binary.append(i);
    }
    if (!binary.isEmpty()) {
        m_text += keyIndent;
        m_text += "\"binary_columns\": [";
        for (int i = 0; i < binary.size(); ++i) {
            m_text += i == 0 ? "\n" : ",\n";
            m_text += rowIndent;
            m_text += QByteArray::number(binary.at(i));
        }
        m_text += '\n';
        m_text += keyIndent;
        m_text += "],\n";
    }
    m_text += keyIndent;
    m_text += "\"create_sql\": ";
    ::appendString(m_text, createSql);
    m_text += ",\n";
    m_text += keyIndent;
    m_text += "\"data\": [";
}

void TableClipboardWriter::addRow(int columnCount, const char* const* cells, const unsigned long* lengths,
                                  const DatabaseBridge::RawFieldKind* kinds)
{
    m_text += m_rows == 0 ? "\n" : ",\n";
    ++m_rows;
    m_text += rowIndent;
    m_text += '[';
    for (int i = 0; i < columnCount; ++i) {
        m_text += i == 0 ? "\n" : ",\n";
        m_text += cellIndent;
        const char* cell = cells[i];
        if (!cell) {
            m_text += "null";
            continue;
        }
        const unsigned long length = lengths[i];
        switch (kinds[i]) {
        case DatabaseBridge::Integer:
            if (fitsSigned64(cell, length)) {
                m_text.append(cell, qsizetype(length));
                break;
            }
            appendString(m_text, cell, qsizetype(length));
            break;
        case DatabaseBridge::Binary:
            m_text += '"';
            m_text += QByteArray::fromRawData(cell, qsizetype(length)).toBase64();
            m_text += '"';
            break;
        default:
            appendString(m_text, cell, qsizetype(length));
            break;
        }
    }
    m_text += '\n';
    m_text += rowIndent;
    m_text += ']';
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
    ::appendString(m_text, m_sourceDatabase);
    m_text += ",\n";
    m_text += keyIndent;
    m_text += "\"table_name\": ";
    ::appendString(m_text, m_tableName);
    m_text += ",\n";
    m_text += keyIndent;
    m_text += "\"total_rows\": ";
    m_text += QByteArray::number(m_rows);
    m_text += '\n';
    m_text += tableIndent;
    m_text += '}';
    m_tableStart = -1;
    ++m_tables;
}

void TableClipboardWriter::discardTable()
{
    if (!inTable())
        return;
    m_text.truncate(m_tableStart);
    m_tableStart = -1;
    m_rows = 0;
}

QByteArray TableClipboardWriter::finish()
{
    discardTable();
    m_text += "\n    ],\n    \"type\": \"pelvor_tables\",\n    \"version\": 1\n}\n";
    return std::move(m_text);
}
