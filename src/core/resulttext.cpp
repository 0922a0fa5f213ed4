/*
 * Maps a result field's character set number to the sets the program reads specially, decodes the
 * column's bytes by that set, and judges whether the server may have sent '?' for lost characters.
 * Names come from the client library's charset table; a number it does not know counts as Other.
 */
#include "core/resulttext.h"

#include <mysql.h>

#include <algorithm>
#include <cstring>

namespace ResultText {

namespace {

// Windows code page 1252 from 0x80 to 0x9F, as the server's latin1 reads
// it (the five bytes the code page leaves out stand for themselves).
const char16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const char* csnameOf(unsigned int charsetNumber)
{
    const MARIADB_CHARSET_INFO* info = mariadb_get_charset_by_nr(charsetNumber);
    return info && info->csname ? info->csname : nullptr;
}

} // namespace

Charset charsetOf(unsigned int charsetNumber)
{
    const char* name = csnameOf(charsetNumber);
    if (!name)
        return Charset::Other;
    // binary means no conversion, so its bytes are read like utf8mb4.
    if (std::strcmp(name, "utf8mb4") == 0 || std::strcmp(name, "binary") == 0)
        return Charset::Utf8;
    if (std::strcmp(name, "utf8mb3") == 0 || std::strcmp(name, "utf8") == 0)
        return Charset::Utf8mb3;
    if (std::strcmp(name, "latin1") == 0)
        return Charset::Latin1;
    if (std::strcmp(name, "ascii") == 0)
        return Charset::Ascii;
    return Charset::Other;
}

QString nameOf(unsigned int charsetNumber)
{
    const char* name = csnameOf(charsetNumber);
    return name ? QString::fromLatin1(name) : QStringLiteral("character set %1").arg(charsetNumber);
}

QString decode(const char* data, unsigned long length, Charset charset)
{
    if (charset != Charset::Latin1)
        return QString::fromUtf8(data, qsizetype(length));
    QString text(qsizetype(length), Qt::Uninitialized);
    QChar* out = text.data();
    for (unsigned long i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(data[i]);
        // One byte gives one QChar: 0x80 to 0x9F through the table, any other byte as the code
        // point of that number, so 0xE9 gives U+00E9.
        out[i] = byte >= 0x80 && byte < 0xA0 ? QChar(cp1252High[byte - 0x80]) : QChar(char16_t(byte));
    }
    return text;
}

bool mayHaveLost(const char* data, unsigned long length, Charset charset)
{
    if (charset == Charset::Utf8)
        return false;
    const char* end = data + length;
    // Any '?', even one the data really held, counts as a possible loss.
    if (std::find(data, end, '?') != end)
        return true;
    // Bytes above 0x7F in an Other set were read as UTF-8 without knowing the set, so they count
    // too.
    return charset == Charset::Other
           && std::any_of(data, end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

} // namespace ResultText
