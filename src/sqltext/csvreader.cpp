/*
 * Reads CSV text line by line: it drops a leading byte-order mark, spots a first-line "sep=" hint,
 * maps separators to and from the import's combo index, and guesses the delimiter from sample
 * lines. detectCsvDelimiter trusts the hint first, and otherwise counts unquoted commas,
 * semicolons and tabs. parseCsvLine is called once per physical line with the same fields,
 * inQuotes and field, until inQuotes comes back false.
 */
#include "sqltext/csvreader.h"

#include <QLocale>

namespace {

// U+FEFF, which the decoded first line of a file can start with.
const char16_t byteOrderMark = 0xFEFF;

QStringView withoutBom(QStringView line)
{
    if (!line.isEmpty() && line.front() == QChar(byteOrderMark))
        return line.mid(1);
    return line;
}

bool isHintLine(QStringView line)
{
    return withoutBom(line).trimmed().startsWith(QLatin1String("sep="), Qt::CaseInsensitive);
}

} // namespace

QString stripUtf8Bom(const QString& line)
{
    if (!line.isEmpty() && line.front() == QChar(byteOrderMark))
        return line.mid(1);
    return line;
}

bool isCsvSeparatorHintLine(const QString& line)
{
    return isHintLine(line);
}

QString csvSeparatorText(int kind)
{
    switch (kind) {
    case int(CsvSeparatorKind::Semicolon):
        return QStringLiteral(";");
    case int(CsvSeparatorKind::Tab):
        return QStringLiteral("\t");
    default:
        return QStringLiteral(",");
    }
}

int csvSeparatorKind(QChar c)
{
    if (c == u';')
        return int(CsvSeparatorKind::Semicolon);
    if (c == u'\t')
        return int(CsvSeparatorKind::Tab);
    return int(CsvSeparatorKind::Comma);
}

QChar defaultCsvSeparator()
{
    // Where decimals read "1,5", a comma separator would split numbers, hence ';'.
    return QLocale::system().decimalPoint() == QLatin1String(",") ? QChar(u';') : QChar(u',');
}

QChar detectCsvDelimiter(const QStringList& sampleLines)
{
    // The file says its delimiter (a spreadsheet of decimal commas writes
    // "sep=;" above "1,5;2,25", whose commas would outnumber it).
    if (!sampleLines.isEmpty() && isHintLine(sampleLines.first())) {
        const QStringView line = withoutBom(sampleLines.first());
        // The text after the first '='. For "sep=;" that is ";". Only its first character counts,
        // and only when it is one of the three delimiters; otherwise counting decides.
        const QStringView named = line.mid(line.indexOf(u'=') + 1);
        if (!named.isEmpty() && (named.front() == u',' || named.front() == u';' || named.front() == u'\t'))
            return named.front();
    }
    qsizetype commas = 0;
    qsizetype semicolons = 0;
    qsizetype tabs = 0;
    for (qsizetype n = 0; n < sampleLines.size(); ++n) {
        // A hint names the delimiter only on a file's first line; below it,
        // a line that starts with "sep=" is data like any other.
        if (n == 0 && isHintLine(sampleLines[n]))
            continue;
        const QStringView line = withoutBom(sampleLines[n]);
        bool inQuotes = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            if (c == u'"') {
                // A doubled quote inside quotes is an escaped quote and leaves the state as it is.
                // The quote state starts again, closed, on each sample line.
                if (inQuotes && i + 1 < line.size() && line[i + 1] == u'"')
                    ++i;
                else
                    inQuotes = !inQuotes;
            } else if (!inQuotes) {
                if (c == u',')
                    ++commas;
                else if (c == u';')
                    ++semicolons;
                else if (c == u'\t')
                    ++tabs;
            }
        }
    }
    // Semicolons win ties with commas: "a;b,c" has one of each and gives ';'. Tabs need a strict
    // majority, and with no delimiter seen the result is ','.
    if (semicolons >= commas && semicolons >= tabs && semicolons >= 1)
        return QChar(u';');
    if (tabs > commas && tabs > semicolons)
        return QChar(u'\t');
    return QChar(u',');
}

void parseCsvLine(const QString& line, QChar separator, QStringList& fields, bool& inQuotes,
                  QString& field)
{
    const QChar* units = line.constData();
    const qsizetype count = line.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QChar c = units[i];
        if (inQuotes) {
            if (c == u'"') {
                // Inside quotes, "" yields one quote character. A lone quote ends the quoting, but
                // the characters after it still go into the same field.
                if (i + 1 < count && units[i + 1] == u'"') {
                    field.append(c);
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field.append(c);
            }
        } else if (c == u'"') {
            // A quote opens quoting anywhere in a field, not only at its start, so a"b"c reads as
            // abc.
            inQuotes = true;
        } else if (c == separator) {
            fields.append(field);
            field.clear();
        } else {
            field.append(c);
        }
    }
    // A quote still open at the line's end means the record goes on. The line break is kept in the
    // field and nothing is added to fields; the caller feeds the next line with the same state.
    if (inQuotes) {
        field.append(QLatin1Char('\n'));
        return;
    }
    // The last field is added even when empty: "a," gives two fields, and an empty line gives one
    // empty field.
    fields.append(field);
    field.clear();
}
