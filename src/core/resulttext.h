#pragma once

#include <QString>

// The text of a result's column in the character set the session asked its
// results in (SET NAMES, character_set_results): read in that set, and
// whether the server may have had to give up characters of it, which it
// sends as "?" where the set has none for them.
namespace ResultText {

enum class Charset {
    Utf8,    // utf8mb4, or no conversion at all (binary): every value exact
    Utf8mb3, // UTF-8 without the characters beyond the first plane
    Latin1,  // the server's latin1: Windows code page 1252
    Ascii,
    Other,   // read as UTF-8 all the same; anything beyond ASCII is not known
};

// The set of a field's character set number (MYSQL_FIELD::charsetnr).
Charset charsetOf(unsigned int charsetNumber);
// Its name, as the server names it ("latin1").
QString nameOf(unsigned int charsetNumber);

QString decode(const char* data, unsigned long length, Charset charset);
// Whether the server may have sent "?" for characters the set lacks.
bool mayHaveLost(const char* data, unsigned long length, Charset charset);

} // namespace ResultText
