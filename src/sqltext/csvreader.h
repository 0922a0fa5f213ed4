#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// Reading rules for CSV files, line by line. Stateless; safe on any thread.

// The delimiter choice of the import: also the index of its combo box.
enum class CsvSeparatorKind : int {
    Comma = 0,
    Semicolon = 1,
    Tab = 2,
};

// The line without a leading byte-order mark (U+FEFF); only one is removed.
QString stripUtf8Bom(const QString& line);

// True when the line, without a byte-order mark and trimmed, starts with
// "sep=" in any letter case. Only a file's first line can be such a hint:
// callers test that line alone, and treat a later line starting with "sep="
// as data.
bool isCsvSeparatorHintLine(const QString& line);

// 1 gives ";", 2 a tab, any other value ",".
QString csvSeparatorText(int kind);
// ';' gives 1, a tab 2, any other character 0.
int csvSeparatorKind(QChar c);

// ';' where the system locale writes decimals with a comma, else ','.
QChar defaultCsvSeparator();

// The delimiter (',', ';' or tab) that a "sep=" hint on the first of the
// sample lines (the start of a file) names; without one (or for another
// character), the one the lines use most outside double quotes, the hint
// line not counted.
QChar detectCsvDelimiter(const QStringList& sampleLines);

// Consumes one physical line (without its line end) into the reading state of
// one record: `fields` completed so far, `inQuotes` when a quoted field runs
// on to the next line, and `field` being collected. A record starts with all
// three empty/false and is complete after a line that leaves `inQuotes`
// false; a field still open at the end of the line gets a line feed.
void parseCsvLine(const QString& line, QChar separator, QStringList& fields, bool& inQuotes,
                  QString& field);
