#pragma once

#include <QChar>

// The units of SQL text, read alike from UTF-16 text (QChar) and from UTF-8
// bytes (char): every character that matters to SQL is ASCII.
namespace SqlTextUnits {

inline char16_t unitOf(QChar c)
{
    return c.unicode();
}

inline char16_t unitOf(char c)
{
    return static_cast<unsigned char>(c);
}

// The blanks of SQL text: ASCII only, as the server reads it.
inline bool isBlankUnit(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// A unit of a word: ASCII letters, digits, "_" and "$", and every unit of
// a character beyond ASCII.
inline bool isWordUnit(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
        || c == u'$' || c >= 0x80;
}

} // namespace SqlTextUnits
