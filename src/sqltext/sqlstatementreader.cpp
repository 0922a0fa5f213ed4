#include "sqltext/sqlstatementreader.h"

#include "sqltext/sqlscanner.h"
#include "sqltext/sqlscript.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

SqlStatementReader::SqlStatementReader(QIODevice* device, qsizetype readSize)
    : m_device(device)
    , m_readSize(std::max<qsizetype>(readSize, 1))
    , m_nextRead(m_readSize)
{
}

bool SqlStatementReader::next(Statement* statement)
{
    while (m_readyIndex >= m_ready.size()) {
        m_ready.clear();
        m_readyIndex = 0;
        if (m_finished || failed() || !readMore())
            return false;
        scanBuffer();
    }
    *statement = std::move(m_ready[m_readyIndex++]);
    return true;
}

bool SqlStatementReader::readMore()
{
    // Read straight into the buffer, whose room is kept from read to read.
    const qsizetype kept = m_buffer.size();
    m_buffer.resize(kept + m_nextRead);
    const qint64 count = m_device->read(m_buffer.data() + kept, m_nextRead);
    m_buffer.truncate(kept + qMax<qint64>(count, 0));
    if (count < 0) {
        m_error = QStringLiteral("Cannot read the file: %1").arg(m_device->errorString());
        return false;
    }
    if (count == 0) {
        m_atEnd = true;
        return true;
    }
    m_bytesRead += count;
    return true;
}

// Cuts every statement the buffer holds whole. A statement is whole once
// its end has been read: what precedes an end never depends on what follows
// it, so the text after the last end waits for the next read (a quote, a
// comment or a delimiter that a read cut in two is then read whole).
void SqlStatementReader::scanBuffer()
{
    if (m_atStart) {
        // A byte-order mark is known once three bytes are in (or fewer that
        // already differ from it, or the whole file).
        static const QByteArray mark("\xEF\xBB\xBF");
        if (!m_atEnd && m_buffer.size() < mark.size() && mark.startsWith(m_buffer))
            return;
        if (m_buffer.startsWith(mark))
            m_buffer.remove(0, mark.size());
        m_atStart = false;
    }
    const char* text = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    SqlScanOptions options;
    options.delimiterCommands = true;
    options.lineCommands = true;
    options.textStartsLine = m_bufferStartsLine;
    options.textContinues = !m_atEnd;
    options.backslashEscapes = m_mode.backslashEscapes();
    options.ansiQuotes = m_mode.ansiQuotes();
    SqlScanner<char> scanner(text, size, options);
    scanner.setDelimiter(m_delimiter);

    SqlStatementBytes current(m_textLimit);
    qsizetype cut = 0;
    auto endStatement = [&](qsizetype end) {
        const qsizetype first = current.firstOffset();
        QByteArray statement = current.take();
        if (!statement.isEmpty()) {
            const ScriptSqlMode::Mode readAs = m_mode.mode();
            // What follows a statement that sets sql_mode reads under it.
            if (m_mode.note(statement)) {
                scanner.setBackslashEscapes(m_mode.backslashEscapes());
                scanner.setAnsiQuotes(m_mode.ansiQuotes());
            }
            m_ready.append(Statement{std::move(statement), lineAt(first), readAs});
        }
        cut = end;
        m_delimiter = scanner.delimiter();
    };

    SqlPiece piece;
    while (scanner.next(piece)) {
        if (piece.kind == SqlPiece::DelimiterCommand) {
            endStatement(piece.end);
        } else if (piece.kind == SqlPiece::LineCommand) {
            current.add(text, piece);
            endStatement(piece.end);
        } else if (piece.kind == SqlPiece::StatementEnd) {
            endStatement(piece.end);
        } else if (piece.unterminated && m_atEnd) {
            const bool quoted = piece.kind == SqlPiece::Quoted;
            m_errorLine = lineAt(piece.begin);
            m_error = quoted ? QStringLiteral("The file ends inside a quoted text that opens on line %1.").arg(m_errorLine)
                             : QStringLiteral("The file ends inside a comment that opens on line %1.").arg(m_errorLine);
            return;
        } else {
            current.add(text, piece);
        }
    }

    if (m_atEnd) {
        endStatement(size);
        m_finished = true;
    }
    if (cut == 0) {
        // One statement longer than what has been read: read as much again
        // next time, so that a long statement is scanned a few times, not
        // once per read.
        m_nextRead = std::max(m_readSize, size);
        return;
    }
    m_nextRead = m_readSize;
    lineAt(cut);
    m_bufferStartsLine = text[cut - 1] == '\n';
    // The rest moves to the front of the same room: no new memory a read.
    const qsizetype rest = size - cut;
    std::memmove(m_buffer.data(), text + cut, size_t(rest));
    m_buffer.truncate(rest);
    m_lineOffset = 0;
}

int SqlStatementReader::lineAt(qsizetype offset)
{
    if (offset > m_lineOffset) {
        const char* at = m_buffer.constData() + m_lineOffset;
        const char* end = m_buffer.constData() + offset;
        while ((at = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at))))) {
            ++m_line;
            ++at;
        }
        m_lineOffset = offset;
    }
    return m_line;
}
