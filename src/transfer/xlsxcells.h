#pragma once

#include <QByteArray>
#include <QString>

struct lxw_datetime;

// The cell rules of the workbook export, apart from the workbook itself.

// The sheet name for a table: trimmed, \ / ? * [ ] : replaced by "_", cut to
// 31 characters; "Sheet1" when nothing is left. A name that the workbook
// still refuses (one that starts or ends with an apostrophe) is the
// writer's to replace.
QString xlsxSheetName(const QString& table);

// A DATE, DATETIME or TIMESTAMP text read into `out` when it is a real date
// of 1900 or later (the first day a workbook can show): four digits, "-",
// month 01-12, "-", day 01-31 and, when 19 characters or more, a blank or
// "T", hour 00-23, ":", minute 00-59, ":", second 00-59, and then up to six
// digits of a fraction after ".", kept in the seconds. False for anything
// else ("0000-00-00", "2024-00-00", a TIME).
bool parseSqlDateTimeText(const char* text, unsigned length, lxw_datetime* out);

// Whether a date cell holds the moment to the last of its `fractionDigits`
// digits of a second (0: whole seconds): the cell's serial number, as the
// workbook writes it (16 significant digits), read back and rounded to that
// unit, gives the same moment. Microseconds of dates after 2173 do not fit,
// and nothing after 9999-12-31 23:59:59.999, the last moment a sheet shows
// (a reader rounds the serial to the millisecond, into a year 10000).
bool sheetKeepsDateTime(const lxw_datetime& moment, int fractionDigits);

// A local moment whose zone is `secondsEast` of UTC, as that moment in UTC;
// false when the day is none a sheet shows (before 1900).
bool momentInUtc(const lxw_datetime& local, int secondsEast, lxw_datetime* utc);

// The number a sheet's number cell holds for a number's text (an integer,
// DECIMAL, FLOAT or DOUBLE as the server writes it), when that cell keeps
// the value exactly: the text's double is the value itself (its shortest
// text is the same number) and survives the 16 significant digits the
// workbook writes. False for anything else (DECIMAL digits past a double's
// reach, DOUBLE's largest values, integers past 2^53, a text that is no
// number): such a value goes into a text cell.
bool sheetNumberOf(const char* text, unsigned length, double* value);

// Whether a number's text is zero ("0", "-0.00", "0e5").
bool isZeroNumberText(const char* text, unsigned length);

// The text as a sheet's text cell must be given to the library for a reader
// to get every character back: a NUL (which the library cannot take), U+FFFE
// and U+FFFF (which XML cannot hold) as the workbook escapes _x0000_,
// _xFFFE_ and _xFFFF_, a text that reads as such an escape (_x0041_) with
// its underscore escaped (_x005F_x0041_), UTF-16 surrogates written as
// UTF-8 replaced by U+FFFD (they are not characters). The library itself
// escapes the other control characters. A null array when nothing needs
// changing.
QByteArray sanitizeUtf8ForXlsx(const char* data, unsigned length);

// The bytes taken by the first `count` code points of UTF-8 text.
unsigned utf8PrefixLength(const char* data, unsigned length, unsigned count);
