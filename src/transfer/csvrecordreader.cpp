#include "transfer/csvrecordreader.h"

#include <QFileDevice>
#include <QIODevice>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Nothing but the line's end (LF, CR LF, or none at the file's end).
bool isEmptyLine(const char* s, qsizetype length)
{
    return length == 0 || (length == 1 && s[0] == '\n') || (length == 2 && s[0] == '\r' && s[1] == '\n');
}

} // namespace

CsvRecordReader::CsvRecordReader(QIODevice* device, char separator)
    : m_device(device)
    , m_separator(separator)
{
    m_lineBuffer.resize(64 * 1024);
}

QByteArrayView CsvRecordReader::field(int index) const
{
    const qsizetype begin = index == 0 ? 0 : m_ends.at(index - 1);
    return QByteArrayView(m_data.constData() + begin, m_ends.at(index) - begin);
}

// One line with its line feed into m_lineBuffer; false at the end of the file.
bool CsvRecordReader::readLine()
{
    m_lineLength = 0;
    for (;;) {
        const qint64 got =
            m_device->readLine(m_lineBuffer.data() + m_lineLength, m_lineBuffer.size() - m_lineLength);
        if (got <= 0)
            break;
        m_lineLength += qsizetype(got);
        if (m_lineBuffer.at(m_lineLength - 1) == '\n' || m_lineLength + 1 < m_lineBuffer.size())
            return true; // a whole line, or the file's last one
        m_lineBuffer.resize(m_lineBuffer.size() * 2); // a long line: room for the rest
    }
    const auto* file = qobject_cast<QFileDevice*>(m_device);
    if (file && file->error() != QFileDevice::NoError)
        m_error = file->errorString();
    return m_lineLength > 0 && m_error.isEmpty();
}

CsvRecordReader::Status CsvRecordReader::next()
{
    m_data.truncate(0);
    m_ends.clear();
    m_quoted.clear();
    bool inQuotes = false;
    bool fieldQuoted = false;
    bool started = false;
    while (readLine()) {
        ++m_line;
        const char* s = m_lineBuffer.constData();
        qsizetype length = m_lineLength;
        qsizetype i = 0;
        if (!inQuotes) {
            // The file's byte-order mark; a U+FEFF that starts a later line
            // is a character of its value.
            if (m_line == 1 && length >= 3 && s[0] == '\xEF' && s[1] == '\xBB' && s[2] == '\xBF')
                i = 3;
            if (!m_recordSeen) {
                qsizetype k = i;
                while (k < length && isBlank(s[k]))
                    ++k;
                if (k == length)
                    continue; // a blank line above the first record
                if (length - k >= 4 && (s[k] == 's' || s[k] == 'S') && (s[k + 1] == 'e' || s[k + 1] == 'E')
                    && (s[k + 2] == 'p' || s[k + 2] == 'P') && s[k + 3] == '=')
                    continue; // the delimiter hint
            } else if (isEmptyLine(s + i, length - i) && m_width != 1) {
                // An empty line holds no record of two or more fields (their
                // separators would stand there); in a file of one column it
                // is a record of one empty field. A line of blanks is data.
                continue;
            }
            if (!started)
                m_firstLine = m_line;
            started = true;
        }
        // The line end is handled after the line's content: it belongs to a
        // field when the line ends inside quotes.
        qsizetype end = length;
        qsizetype lineEnd = length;
        if (end > i && s[end - 1] == '\n') {
            --end;
            lineEnd = end;
            if (end > i && s[end - 1] == '\r')
                lineEnd = --end;
        }
        for (; i < end; ++i) {
            const char c = s[i];
            if (inQuotes) {
                if (c == '"') {
                    if (i + 1 < end && s[i + 1] == '"') {
                        m_data.append('"');
                        ++i;
                    } else {
                        inQuotes = false;
                    }
                } else {
                    m_data.append(c);
                }
            } else if (c == '"') {
                inQuotes = true;
                fieldQuoted = true;
            } else if (c == m_separator) {
                m_ends.append(m_data.size());
                m_quoted.append(fieldQuoted);
                fieldQuoted = false;
            } else {
                m_data.append(c);
            }
        }
        if (inQuotes) {
            m_data.append(s + lineEnd, length - lineEnd); // CR LF or LF, as written
            continue;
        }
        m_ends.append(m_data.size());
        m_quoted.append(fieldQuoted);
        if (!m_recordSeen) {
            m_recordSeen = true;
            m_width = int(m_ends.size());
        } else if (m_ends.size() != m_width) {
            const QString lines = m_firstLine == m_line
                                      ? QStringLiteral("Line %1 holds").arg(m_line)
                                      : QStringLiteral("Lines %1-%2 hold").arg(m_firstLine).arg(m_line);
            const qsizetype count = m_ends.size();
            m_error = QStringLiteral("%1 %2 %3 where there are %4 column names: a value that holds the separator "
                                     "must stand between double quotes.")
                          .arg(lines)
                          .arg(count)
                          .arg(count == 1 ? QStringLiteral("field") : QStringLiteral("fields"))
                          .arg(m_width);
            return Status::Error;
        }
        return Status::Record;
    }
    if (!m_error.isEmpty())
        return Status::Error;
    if (inQuotes) {
        m_error = QStringLiteral("The file ends inside a quoted field that starts on line %1.").arg(m_firstLine);
        return Status::Error;
    }
    return Status::End;
}
