#include "sqltext/sqlscanner.h"

using SqlUnits::isBlank;
using SqlUnits::isDigit;
using SqlUnits::isWordUnit;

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
    return i < m_size ? SqlUnits::of(m_text[i]) : char16_t(0);
}

template<typename Char>
bool SqlScanner<Char>::isBlank(qsizetype i) const
{
    return SqlUnits::isBlank(unit(i));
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

// A backslash escapes inside a string, unless the session says not to;
// never inside a quoted name.
template<typename Char>
bool SqlScanner<Char>::escapesIn(char16_t quote) const
{
    return m_options.backslashEscapes && (quote == u'\'' || (quote == u'"' && !m_options.ansiQuotes));
}

// One past the closing quote of the quoted piece that opens at i, or the end
// of the text when it never closes. A doubled quote stays inside; so does a
// quote after a backslash where one escapes (see escapesIn).
template<typename Char>
qsizetype SqlScanner<Char>::quotedEnd(qsizetype i, bool* closed) const
{
    if (closed)
        *closed = true;
    const char16_t quote = unit(i);
    const bool escapes = escapesIn(quote);
    qsizetype j = i + 1;
    while (j < m_size) {
        const char16_t c = unit(j);
        if (c != quote && c != u'\\') {
            ++j;
        } else if (c == u'\\') {
            j += escapes ? 2 : 1;
        } else if (j + 1 < m_size && unit(j + 1) == quote) {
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
        } while (j < m_size && !(mayStartPiece(unit(j)) && startsPiece(j)));
        m_pos = j;
    }
    piece.end = m_pos;
    m_metUnterminated = m_metUnterminated || piece.unterminated;
    return true;
}

// The end of the number that starts at the digit i, within the code that
// ends at `end`: digits, a fraction, an exponent, or a hexadecimal or
// binary literal ("0x1F", "0b101"); -1 when a word unit follows it, which
// makes it part of a name ("1st", "0xG").
template<typename Char>
qsizetype SqlScanner<Char>::numberEnd(qsizetype i, qsizetype end) const
{
    const auto at = [&](qsizetype k) { return k < end ? unit(k) : char16_t(0); };
    qsizetype j = i;
    const char16_t radix = at(i + 1);
    if (at(i) == u'0' && (radix == u'x' || radix == u'X' || radix == u'b' || radix == u'B')) {
        const bool hex = radix == u'x' || radix == u'X';
        j = i + 2;
        for (; j < end && isWordUnit(at(j)); ++j) {
            const char16_t c = SqlUnits::upper(at(j));
            if (hex ? !(isDigit(c) || (c >= u'A' && c <= u'F')) : (c != u'0' && c != u'1'))
                return -1;
        }
        return j > i + 2 ? j : -1;
    }
    while (isDigit(at(j)))
        ++j;
    if (at(j) == u'.') {
        ++j;
        while (isDigit(at(j)))
            ++j;
    }
    if (at(j) == u'e' || at(j) == u'E') {
        qsizetype k = j + 1;
        if (at(k) == u'+' || at(k) == u'-')
            ++k;
        if (isDigit(at(k))) {
            j = k;
            while (isDigit(at(j)))
                ++j;
        }
    }
    return isWordUnit(at(j)) && j < end ? -1 : j;
}

// The token at m_codePos of the code piece m_code.
template<typename Char>
void SqlScanner<Char>::readCodeToken(SqlToken& token)
{
    qsizetype i = m_codePos;
    const char16_t c = unit(i);
    token.begin = i;
    if (const qsizetype number = isDigit(c) ? numberEnd(i, m_code.end) : -1; number >= 0) {
        token.kind = SqlToken::Number;
        i = number;
    } else if (isWordUnit(c)) {
        token.kind = SqlToken::Word;
        while (i < m_code.end && isWordUnit(unit(i)))
            ++i;
    } else {
        token.kind = SqlToken::Symbol;
        i += c == u':' && unit(i + 1) == u'=' && i + 1 < m_code.end ? 2 : 1;
    }
    token.end = i;
    m_codePos = i;
}

template<typename Char>
bool SqlScanner<Char>::nextToken(SqlToken& token)
{
    token.unterminated = false;
    for (;;) {
        if (m_inner) {
            if (m_inner->nextToken(token)) {
                m_metUnterminated = m_metUnterminated || m_inner->metUnterminated();
                token.executable = true;
                token.outerEnd = m_innerEnd;
                return true;
            }
            m_metUnterminated = m_metUnterminated || m_inner->metUnterminated();
            m_inner.reset();
        }
        while (m_codePos < m_code.end && isBlank(m_codePos))
            ++m_codePos;
        if (m_codePos < m_code.end) {
            readCodeToken(token);
            token.executable = false;
            token.outerEnd = token.end;
            return true;
        }
        SqlPiece piece;
        if (!next(piece))
            return false;
        token.begin = piece.begin;
        token.end = piece.end;
        token.unterminated = piece.unterminated;
        token.executable = false;
        token.outerEnd = piece.end;
        switch (piece.kind) {
        case SqlPiece::Code:
            m_code = piece;
            m_codePos = piece.begin;
            continue;
        case SqlPiece::Comment:
            continue;
        case SqlPiece::ExecutableComment: {
            // The server runs what follows "/*!" or "/*M!" and the version
            // digits, up to the "*/".
            qsizetype begin = piece.begin + (unit(piece.begin + 2) == u'M' ? 4 : 3);
            while (begin < piece.end && isDigit(unit(begin)))
                ++begin;
            const qsizetype end = piece.unterminated ? piece.end : piece.end - 2;
            SqlScanOptions options;
            options.backslashEscapes = m_options.backslashEscapes;
            options.ansiQuotes = m_options.ansiQuotes;
            m_inner = std::make_unique<SqlScanner>(m_text, qMax(begin, end), options);
            m_inner->m_pos = begin;
            m_innerEnd = piece.end;
            continue;
        }
        case SqlPiece::Quoted:
            token.kind = unit(piece.begin) == u'`' || (unit(piece.begin) == u'"' && m_options.ansiQuotes)
                             ? SqlToken::QuotedName
                             : SqlToken::String;
            return true;
        case SqlPiece::StatementEnd:
            token.kind = SqlToken::StatementEnd;
            return true;
        case SqlPiece::DelimiterCommand:
            token.kind = SqlToken::DelimiterCommand;
            return true;
        case SqlPiece::LineCommand:
            token.kind = SqlToken::LineCommand;
            return true;
        }
    }
}

template<typename Char>
typename SqlScanner<Char>::Text SqlScanner<Char>::unquoted(const SqlToken& token) const
{
    Text text;
    if (token.kind != SqlToken::String && token.kind != SqlToken::QuotedName)
        return text;
    const char16_t quote = unit(token.begin);
    const bool escapes = escapesIn(quote);
    const qsizetype end = token.unterminated ? token.end : token.end - 1;
    text.reserve(end - token.begin);
    for (qsizetype i = token.begin + 1; i < end; ++i) {
        const char16_t c = unit(i);
        if ((c == u'\\' && escapes) || (c == quote && i + 1 < end && unit(i + 1) == quote))
            ++i;
        if (i < end)
            text.append(m_text[i]);
    }
    return text;
}

// The token's text is the ASCII `text` in any letter case.
template<typename Char>
bool SqlScanner<Char>::spells(const SqlToken& token, const char* text) const
{
    qsizetype k = 0;
    for (; text[k]; ++k) {
        if (token.begin + k >= token.end || SqlUnits::upper(unit(token.begin + k)) != SqlUnits::upper(char16_t(text[k])))
            return false;
    }
    return token.begin + k == token.end;
}

template<typename Char>
bool SqlScanner<Char>::isWord(const SqlToken& token, const char* word) const
{
    return token.kind == SqlToken::Word && spells(token, word);
}

template<typename Char>
bool SqlScanner<Char>::isSymbol(const SqlToken& token, const char* symbol) const
{
    return token.kind == SqlToken::Symbol && spells(token, symbol);
}

template class SqlScanner<QChar>;
template class SqlScanner<char>;

QList<SqlStatementHead> sqlStatementHeads(const QByteArray& text, bool backslashEscapes, int limit)
{
    QList<SqlStatementHead> heads;
    SqlStatementHead head;
    bool started = false;   // the current statement has content
    bool wordsDone = false; // a token other than a word was met

    auto finish = [&] {
        if (started)
            heads.append(head);
        head = SqlStatementHead();
        started = false;
        wordsDone = false;
    };

    SqlScanOptions options;
    options.backslashEscapes = backslashEscapes;
    SqlScanner<char> scanner(text.constData(), text.size(), options);
    SqlToken token;
    while (scanner.nextToken(token)) {
        if (token.kind == SqlToken::StatementEnd) {
            finish();
            if (limit > 0 && heads.size() >= limit)
                return heads;
            continue;
        }
        started = true;
        head.executableComment = head.executableComment || token.executable;
        if (token.kind == SqlToken::Word && !wordsDone && head.words.size() < 3) {
            head.words.append(scanner.textOf(token).toUpper());
        } else {
            head.more = true;
            wordsDone = wordsDone || token.kind != SqlToken::Word;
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
