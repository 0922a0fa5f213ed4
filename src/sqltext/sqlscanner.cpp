#include "sqltext/sqlscanner.h"

namespace {

char16_t toUnit(QChar c)
{
    return c.unicode();
}

char16_t toUnit(char c)
{
    return static_cast<unsigned char>(c);
}

bool isWordStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isWordChar(char c)
{
    return isWordStart(c) || (c >= '0' && c <= '9') || c == '$';
}

bool isBlankByte(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

template<typename Char>
SqlScanner<Char>::SqlScanner(const Char* text, qsizetype size, SqlScanOptions options)
    : m_text(text)
    , m_size(size)
    , m_options(options)
{
}

template<typename Char>
char16_t SqlScanner<Char>::unit(qsizetype i) const
{
    return i < m_size ? toUnit(m_text[i]) : char16_t(0);
}

template<typename Char>
bool SqlScanner<Char>::isBlank(qsizetype i) const
{
    const char16_t c = unit(i);
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

template<typename Char>
bool SqlScanner<Char>::delimiterAt(qsizetype i) const
{
    const qsizetype length = qsizetype(m_delimiter.size());
    if (i + length > m_size)
        return false;
    for (qsizetype k = 0; k < length; ++k) {
        if (unit(i + k) != m_delimiter[size_t(k)])
            return false;
    }
    return true;
}

// "#" always; "--" only before a blank, a control character or the end of
// the text, as the server reads it: "a--1" is a minus a negative one.
template<typename Char>
bool SqlScanner<Char>::lineCommentAt(qsizetype i) const
{
    const char16_t c = unit(i);
    if (c == u'#')
        return true;
    if (c != u'-' || i + 1 >= m_size || unit(i + 1) != u'-')
        return false;
    if (i + 2 >= m_size)
        return true;
    const char16_t after = unit(i + 2);
    return after <= 32 || after == 127;
}

template<typename Char>
bool SqlScanner<Char>::delimiterCommandAt(qsizetype i) const
{
    static const char16_t word[] = u"delimiter";
    const qsizetype length = 9;
    if (i + length >= m_size)
        return false;
    for (qsizetype k = 0; k < length; ++k) {
        char16_t c = unit(i + k);
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (c != word[k])
            return false;
    }
    const char16_t after = unit(i + length);
    return after == u' ' || after == u'\t';
}

// "USE" (any letter case) followed by a blank or the end of the text, at
// the start of a line whose text holds no delimiter: the client runs such a
// line as its USE command, whatever follows on the next lines.
template<typename Char>
bool SqlScanner<Char>::lineCommandAt(qsizetype i) const
{
    if (!m_options.lineCommands || i + 3 > m_size || !atLineStart(i))
        return false;
    static const char16_t word[] = u"use";
    for (qsizetype k = 0; k < 3; ++k) {
        char16_t c = unit(i + k);
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (c != word[k])
            return false;
    }
    if (i + 3 < m_size && !isBlank(i + 3))
        return false;
    const qsizetype lineFeed = lineFeedFrom(i);
    const qsizetype stop = lineFeed < 0 ? m_size : lineFeed;
    for (qsizetype k = i + 3; k < stop; ++k) {
        if (delimiterAt(k))
            return false;
    }
    return true;
}

// Nothing but blanks between the last line feed and i.
template<typename Char>
bool SqlScanner<Char>::atLineStart(qsizetype i) const
{
    for (qsizetype k = i - 1; k >= 0; --k) {
        const char16_t c = unit(k);
        if (c == u'\n')
            return true;
        if (!isBlank(k))
            return false;
    }
    return m_options.textStartsLine;
}

// The text ends at or after i, and everything from i on is the start of
// `word` (any letter case) without the character that must follow it: the
// text that is still to come decides what stands here.
template<typename Char>
bool SqlScanner<Char>::wordCutAt(qsizetype i, const char16_t* word, qsizetype length) const
{
    if (!m_options.textContinues || m_size - i > length)
        return false;
    for (qsizetype k = i; k < m_size; ++k) {
        char16_t c = unit(k);
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (c != word[k - i])
            return false;
    }
    return true;
}

// At the start of a statement: a command whose word or line the end of a
// continuing text cuts.
template<typename Char>
bool SqlScanner<Char>::undecidedAt(qsizetype i) const
{
    if (!m_options.textContinues || i >= m_size)
        return false;
    if (m_options.delimiterCommands
        && (wordCutAt(i, u"delimiter", 9) || (delimiterCommandAt(i) && lineFeedFrom(i) < 0)))
        return true;
    if (m_options.lineCommands && atLineStart(i)
        && (wordCutAt(i, u"use", 3) || (lineCommandAt(i) && lineFeedFrom(i) < 0)))
        return true;
    return false;
}

template<typename Char>
qsizetype SqlScanner<Char>::lineFeedFrom(qsizetype i) const
{
    for (qsizetype k = i; k < m_size; ++k) {
        if (unit(k) == u'\n')
            return k;
    }
    return -1;
}

template<typename Char>
bool SqlScanner<Char>::startsPiece(qsizetype i) const
{
    const char16_t c = unit(i);
    if (c == u'\'' || c == u'"' || c == u'`' || lineCommentAt(i))
        return true;
    if (c == u'/' && unit(i + 1) == u'*' && i + 1 < m_size)
        return true;
    return delimiterAt(i);
}

// A unit that may start a piece other than code: most units of code do
// not, and are passed over with this test alone.
template<typename Char>
bool SqlScanner<Char>::mayStartPiece(char16_t c) const
{
    switch (c) {
    case u'\'':
    case u'"':
    case u'`':
    case u'#':
    case u'-':
    case u'/':
        return true;
    default:
        return !m_delimiter.empty() && c == m_delimiter.front();
    }
}

// One past the closing quote of the quoted piece that opens at i, or the end
// of the text when it never closes. A doubled quote stays inside; a
// backslash escapes inside '...' and "..." unless the session says not to.
template<typename Char>
qsizetype SqlScanner<Char>::quotedEnd(qsizetype i, bool* closed) const
{
    if (closed)
        *closed = true;
    const char16_t quote = unit(i);
    const bool escapes = m_options.backslashEscapes && quote != u'`';
    const Char* text = m_text;
    qsizetype j = i + 1;
    while (j < m_size) {
        const char16_t c = toUnit(text[j]);
        if (c != quote && c != u'\\') {
            ++j;
        } else if (c == u'\\') {
            j += escapes ? 2 : 1;
        } else if (j + 1 < m_size && toUnit(text[j + 1]) == quote) {
            j += 2;
        } else {
            return j + 1;
        }
    }
    if (closed)
        *closed = false;
    return m_size;
}

// One past the "*/" that closes the comment opening at i, or the end of the
// text. The server reads the content of an executable comment as code, so
// a "*/" inside one of its quoted strings does not close it.
template<typename Char>
qsizetype SqlScanner<Char>::blockCommentEnd(qsizetype i, bool executable, bool* closed) const
{
    if (closed)
        *closed = true;
    qsizetype j = i + 2;
    while (j + 1 < m_size) {
        const char16_t c = unit(j);
        if (c == u'*' && unit(j + 1) == u'/')
            return j + 2;
        if (executable && (c == u'\'' || c == u'"' || c == u'`'))
            j = quotedEnd(j);
        else
            ++j;
    }
    if (closed)
        *closed = false;
    return m_size;
}

// One past the line feed that ends the line holding i. A carriage return
// ends no line: the server and the client read up to the line feed.
template<typename Char>
qsizetype SqlScanner<Char>::lineEnd(qsizetype i) const
{
    const qsizetype lineFeed = lineFeedFrom(i);
    return lineFeed < 0 ? m_size : lineFeed + 1;
}

// "DELIMITER x": the argument is the first word after the command, or a
// quoted text; the rest of the line is ignored, as the client ignores it.
// An empty argument or one holding a backslash leaves the delimiter as it
// was (the client refuses both).
template<typename Char>
void SqlScanner<Char>::readDelimiterCommand(qsizetype i, qsizetype end)
{
    qsizetype j = i + 9;
    while (j < end && (unit(j) == u' ' || unit(j) == u'\t'))
        ++j;
    std::u16string argument;
    const char16_t first = unit(j);
    if (j < end && (first == u'\'' || first == u'"' || first == u'`')) {
        for (++j; j < end && unit(j) != first; ++j)
            argument.push_back(unit(j));
    } else {
        for (; j < end && !isBlank(j); ++j)
            argument.push_back(unit(j));
    }
    if (!argument.empty() && argument.find(u'\\') == std::u16string::npos)
        m_delimiter = argument;
}

template<typename Char>
bool SqlScanner<Char>::next(SqlPiece& piece)
{
    m_needsMore = false;
    if (m_pos >= m_size)
        return false;
    const qsizetype begin = m_pos;
    piece.begin = begin;
    piece.unterminated = false;
    const char16_t c = unit(begin);

    if (!m_statementStarted && undecidedAt(begin)) {
        m_needsMore = true;
        return false;
    }
    if (m_options.delimiterCommands && !m_statementStarted && delimiterCommandAt(begin)) {
        // The line ends at its line feed; a CR before it is a blank.
        const qsizetype lineFeed = lineFeedFrom(begin);
        const qsizetype end = lineFeed < 0 ? m_size : lineFeed;
        readDelimiterCommand(begin, end);
        piece.kind = SqlPiece::DelimiterCommand;
        m_pos = end < m_size ? end + 1 : end;
    } else if (!m_statementStarted && lineCommandAt(begin)) {
        const qsizetype lineFeed = lineFeedFrom(begin);
        piece.kind = SqlPiece::LineCommand;
        m_pos = lineFeed < 0 ? m_size : lineFeed + 1;
    } else if (delimiterAt(begin)) {
        piece.kind = SqlPiece::StatementEnd;
        m_pos = begin + qsizetype(m_delimiter.size());
        m_statementStarted = false;
    } else if (c == u'\'' || c == u'"' || c == u'`') {
        piece.kind = SqlPiece::Quoted;
        bool closed = true;
        m_pos = quotedEnd(begin, &closed);
        piece.unterminated = !closed;
        m_statementStarted = true;
    } else if (lineCommentAt(begin)) {
        piece.kind = SqlPiece::Comment;
        m_pos = lineEnd(begin + (c == u'#' ? 1 : 2));
    } else if (c == u'/' && unit(begin + 1) == u'*' && begin + 1 < m_size) {
        const bool executable = unit(begin + 2) == u'!' || (unit(begin + 2) == u'M' && unit(begin + 3) == u'!');
        piece.kind = executable ? SqlPiece::ExecutableComment : SqlPiece::Comment;
        bool closed = true;
        m_pos = blockCommentEnd(begin, executable, &closed);
        piece.unterminated = !closed;
        if (executable)
            m_statementStarted = true;
    } else {
        piece.kind = SqlPiece::Code;
        qsizetype j = begin;
        do {
            if (!m_statementStarted && !isBlank(j)) {
                if ((m_options.delimiterCommands && delimiterCommandAt(j)) || lineCommandAt(j) || undecidedAt(j))
                    break;
                m_statementStarted = true;
            }
            ++j;
        } while (j < m_size && !(mayStartPiece(toUnit(m_text[j])) && startsPiece(j)));
        m_pos = j;
    }
    piece.end = m_pos;
    return true;
}

template class SqlScanner<QChar>;
template class SqlScanner<char>;

QList<SqlStatementHead> sqlStatementHeads(const QByteArray& text, bool backslashEscapes, int limit)
{
    QList<SqlStatementHead> heads;
    SqlStatementHead head;
    bool started = false;   // the current statement has content
    bool wordsDone = false; // a token other than a word was met
    const char* s = text.constData();

    auto finish = [&] {
        if (started)
            heads.append(head);
        head = SqlStatementHead();
        started = false;
        wordsDone = false;
    };
    auto other = [&] {
        started = true;
        head.more = true;
        wordsDone = true;
    };

    SqlScanOptions options;
    options.backslashEscapes = backslashEscapes;
    SqlScanner<char> scanner(s, text.size(), options);
    SqlPiece piece;
    while (scanner.next(piece)) {
        switch (piece.kind) {
        case SqlPiece::Code:
            for (qsizetype i = piece.begin; i < piece.end;) {
                if (isBlankByte(s[i])) {
                    ++i;
                } else if (isWordStart(s[i]) && !wordsDone) {
                    const qsizetype wordBegin = i;
                    while (i < piece.end && isWordChar(s[i]))
                        ++i;
                    started = true;
                    if (head.words.size() < 3)
                        head.words.append(QByteArray(s + wordBegin, i - wordBegin).toUpper());
                    else
                        head.more = true;
                } else {
                    other();
                    ++i;
                }
            }
            break;
        case SqlPiece::Quoted:
            other();
            break;
        case SqlPiece::ExecutableComment:
            head.executableComment = true;
            other();
            break;
        case SqlPiece::StatementEnd:
            finish();
            if (limit > 0 && heads.size() >= limit)
                return heads;
            break;
        case SqlPiece::Comment:
        case SqlPiece::DelimiterCommand:
        case SqlPiece::LineCommand:
            break;
        }
        // The last statement asked for is known once its words are: a long
        // INSERT need not be read to its end.
        if (limit > 0 && wordsDone && heads.size() + 1 >= limit) {
            finish();
            return heads;
        }
    }
    finish();
    return heads;
}
