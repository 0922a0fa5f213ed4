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
// "T", hour 00-23, ":", minute 00-59, ":", second 00-59 (fractions are
// dropped). False for anything else ("0000-00-00", "2024-00-00", a TIME).
bool parseSqlDateTimeText(const char* text, unsigned length, lxw_datetime* out);

// The bytes without the control characters a sheet cannot hold (0x00-0x08,
// 0x0B, 0x0C, 0x0E-0x1F) and with UTF-16 surrogates written as UTF-8 replaced
// by U+FFFD; a null array when nothing needs changing.
QByteArray sanitizeUtf8ForXlsx(const char* data, unsigned length);

// The bytes taken by the first `count` code points of UTF-8 text.
unsigned utf8PrefixLength(const char* data, unsigned length, unsigned count);
