#include "transfer/xlsxcells.h"

#include <QRegularExpression>

#include <xlsxwriter.h>

namespace {

bool isRemoved(unsigned char b)
{
    return b <= 0x08 || b == 0x0B || b == 0x0C || (b >= 0x0E && b <= 0x1F);
}

bool isSurrogateAt(const unsigned char* s, unsigned i, unsigned length)
{
    return s[i] == 0xED && i + 2 < length && s[i + 1] >= 0xA0 && s[i + 1] <= 0xBF && s[i + 2] >= 0x80
        && s[i + 2] <= 0xBF;
}

unsigned leadStep(unsigned char b)
{
    if (b < 0x80)
        return 1;
    if (b >= 0xC0 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF7)
        return 4;
    return 1;
}

// Two decimal digits at `p`, or -1.
int twoDigits(const char* p)
{
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9')
        return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

} // namespace

QString xlsxSheetName(const QString& table)
{
    QString name = table.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Sheet1");
    static const QRegularExpression invalid(QStringLiteral("[\\\\/?*\\[\\]:]"));
    name.replace(invalid, QStringLiteral("_"));
    if (name.size() > 31)
        name.truncate(31);
    return name.isEmpty() ? QStringLiteral("Sheet1") : name;
}

bool parseSqlDateTimeText(const char* text, unsigned length, lxw_datetime* out)
{
    if (!text || length < 10 || text[4] != '-' || text[7] != '-')
        return false;
    const int century = twoDigits(text);
    const int yearInCentury = twoDigits(text + 2);
    const int month = twoDigits(text + 5);
    const int day = twoDigits(text + 8);
    if (century < 0 || yearInCentury < 0 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    const int year = century * 100 + yearInCentury;
    if (year < 1900)
        return false;
    int hour = 0, minute = 0, second = 0;
    if (length >= 19) {
        if ((text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':')
            return false;
        hour = twoDigits(text + 11);
        minute = twoDigits(text + 14);
        second = twoDigits(text + 17);
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
            return false;
    } else if (length != 10) {
        return false;
    }
    out->year = year;
    out->month = month;
    out->day = day;
    out->hour = hour;
    out->min = minute;
    out->sec = second;
    return true;
}

QByteArray sanitizeUtf8ForXlsx(const char* data, unsigned length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    unsigned first = length;
    for (unsigned i = 0; i < length; i += leadStep(s[i])) {
        if (isRemoved(s[i]) || isSurrogateAt(s, i, length)) {
            first = i;
            break;
        }
    }
    if (first == length)
        return QByteArray();
    QByteArray result(data, first);
    result.reserve(length);
    for (unsigned i = first; i < length;) {
        if (isRemoved(s[i])) {
            ++i;
        } else if (isSurrogateAt(s, i, length)) {
            result.append("\xEF\xBF\xBD");
            i += 3;
        } else {
            result.append(char(s[i]));
            ++i;
        }
    }
    return result;
}

unsigned utf8PrefixLength(const char* data, unsigned length, unsigned count)
{
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    unsigned position = 0;
    for (unsigned n = 0; n < count && position < length; ++n)
        position += leadStep(s[position]);
    return position < length ? position : length;
}
