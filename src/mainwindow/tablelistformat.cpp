#include "mainwindow/tablelistformat.h"

#include <QDateTime>

namespace {

// The value of the ASCII digits text[from, from + count), or -1.
int digitsValue(QStringView text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// True when the text is already "yyyy-MM-dd HH:mm:ss" naming a valid date
// and time, as the server writes it: formatting it would give it back
// unchanged. Checked by hand since parsing and formatting dates costs far
// more than the rest of a list row.
bool isFormattedDateTime(QStringView text)
{
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':'
        || text[16] != u':')
        return false;
    const int year = digitsValue(text, 0, 4);
    const int month = digitsValue(text, 5, 2);
    const int day = digitsValue(text, 8, 2);
    const int hour = digitsValue(text, 11, 2);
    const int minute = digitsValue(text, 14, 2);
    const int second = digitsValue(text, 17, 2);
    return year >= 0 && month >= 0 && day >= 0 && hour >= 0 && minute >= 0 && second >= 0
           && QDate::isValid(year, month, day) && QTime::isValid(hour, minute, second);
}

} // namespace

QString formatTableDataLength(qint64 bytes)
{
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = kib * 1024;
    constexpr qint64 gib = mib * 1024;

    if (bytes < kib)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < mib)
        return QString::number(double(bytes) / double(kib), 'f', 2) + QStringLiteral(" KB");
    if (bytes < gib)
        return QString::number(double(bytes) / double(mib), 'f', 2) + QStringLiteral(" MB");
    return QString::number(double(bytes) / double(gib), 'f', 2) + QStringLiteral(" GB");
}

QString formatTableUpdateTime(const QVariant& value)
{
    const QString text = value.toString();
    if (text.isEmpty())
        return value.isNull() ? QStringLiteral("N/A") : text;
    if (isFormattedDateTime(text))
        return text;
    const QString pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        time = QDateTime::fromString(text, pattern);
    if (time.isValid())
        return time.toString(pattern);
    return value.isNull() ? QStringLiteral("N/A") : text;
}
