/*
 * Decides how one database value becomes an xlsx cell. It checks whether a number or date text can
 * become a number or date cell without changing the value, and otherwise prepares the text for a
 * text cell. A number is compared as a DecimalValue against the shortest text of its double, then
 * round-tripped through the 16 significant digits the library writes. A date is parsed into
 * lxw_datetime, turned into the library's serial number and round-tripped the same way. Text is
 * scanned for bytes a reader would not get back and is copied only when one is found; no function
 * keeps state.
 */
#include "transfer/xlsxcells.h"

#include <QDate>
#include <QRegularExpression>

#include <xlsxwriter.h>

#include <charconv>
#include <cmath>

namespace {

// Bytes ED, A0-BF, 80-BF are a UTF-16 surrogate encoded as three UTF-8 bytes; the i + 2 < length
// test keeps a sequence cut off at the end from being read past the buffer.
bool isSurrogateAt(const unsigned char* s, unsigned i, unsigned length)
{
    return s[i] == 0xED && i + 2 < length && s[i + 1] >= 0xA0 && s[i + 1] <= 0xBF && s[i + 2] >= 0x80
        && s[i + 2] <= 0xBF;
}

bool isHexDigit(unsigned char b)
{
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
}

// "_xHHHH_" at i: text a reader would take for an escaped character.
bool isEscapeAt(const unsigned char* s, unsigned i, unsigned length)
{
    return s[i] == '_' && i + 6 < length && s[i + 1] == 'x' && isHexDigit(s[i + 2]) && isHexDigit(s[i + 3])
        && isHexDigit(s[i + 4]) && isHexDigit(s[i + 5]) && s[i + 6] == '_';
}

// U+FFFE or U+FFFF (EF BF BE, EF BF BF): characters of the text that XML
// cannot hold as they are.
bool isNonCharacterAt(const unsigned char* s, unsigned i, unsigned length)
{
    return s[i] == 0xEF && i + 2 < length && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF);
}

// Every trigger byte (0, ED, EF, '_') is ASCII or a lead byte, never a continuation byte, so the
// byte-by-byte rewriting loop finds the same spots as the scan that steps by whole characters.
bool needsChangeAt(const unsigned char* s, unsigned i, unsigned length)
{
    return s[i] == 0 || isSurrogateAt(s, i, length) || isNonCharacterAt(s, i, length) || isEscapeAt(s, i, length);
}


// Invalid lead bytes (a stray continuation byte, F8-FF) step by one byte, so a scan always moves
// forward and never stalls on bad input.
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

// A number's value as sign, significant digits (no leading or trailing
// zeros, at most `Room`) and the power of ten of the first digit; false
// for a text that is no plain number or has more digits than there is room.
struct DecimalValue
{
    static constexpr int Room = 40;
    bool negative = false;
    char digits[Room];
    int count = 0;
    int exponent = 0;

    // Example: "0.00120" skips the integer's 0, counts two zeros after the point, keeps digits
    // 1,2,0, trims the trailing 0 to "12", and sets exponent -2-1 = -3, that is 1.2e-3; "120"
    // keeps "12" with exponent 3-1 = 2.
    bool read(const char* p, const char* end)
    {
        if (p < end && (*p == '-' || *p == '+'))
            negative = *p++ == '-';
        bool seenDigit = false;
        bool afterPoint = false;
        int integerDigits = 0; // significant digits before the point
        int leadingFractionZeros = 0;
        for (; p < end; ++p) {
            const char c = *p;
            // A second point is not skipped: it ends the loop and then fails the p != end test.
            if (c == '.' && !afterPoint) {
                afterPoint = true;
                continue;
            }
            if (c < '0' || c > '9')
                break;
            seenDigit = true;
            if (count == 0 && c == '0') {
                if (afterPoint)
                    ++leadingFractionZeros;
                continue;
            }
            if (count == Room)
                return false;
            digits[count++] = c;
            if (!afterPoint)
                ++integerDigits;
        }
        if (!seenDigit)
            return false;
        int power = 0;
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            // from_chars takes a '-' but not a '+', so a '+' is stepped over by hand; "1e" or
            // "1e5x" fail because the exponent must reach the end.
            const auto parsed = std::from_chars(p + (p < end && *p == '+' ? 1 : 0), end, power);
            if (parsed.ec != std::errc() || parsed.ptr != end)
                return false;
            p = end;
        }
        if (p != end)
            return false;
        // The zero itself (all digits zero) leaves count 0, which operator== treats as one value
        // whatever the sign.
        while (count > 0 && digits[count - 1] == '0')
            --count;
        exponent = (integerDigits > 0 ? integerDigits - 1 : -leadingFractionZeros - 1) + power;
        return true;
    }

    bool operator==(const DecimalValue& other) const
    {
        if (count == 0 || other.count == 0)
            return count == other.count; // zero, whatever its sign
        return negative == other.negative && exponent == other.exponent && count == other.count
            && std::equal(digits, digits + count, other.digits);
    }
};

// The double of a number's text, read whole (the C form, whatever the locale).
bool readDouble(const char* begin, const char* end, double* value)
{
    if (begin < end && *begin == '+')
        ++begin;
    const auto parsed = std::from_chars(begin, end, *value);
    return parsed.ec == std::errc() && parsed.ptr == end;
}

// The double as a workbook's number cell holds it: written with 16
// significant digits (as the library writes numbers) and read back.
bool survivesSheetText(double value, double* back)
{
    char text[40];
    // Precision 16 in general format mirrors how the library prints a number cell; a double that
    // needs 17 digits reads back as a different double.
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 16);
    return written.ec == std::errc() && readDouble(text, written.ptr, back);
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
    // The fixed offsets 4, 7, 10, 13, 16 and 19 assume the "YYYY-MM-DD hh:mm:ss.ffffff" layout;
    // the length checks come first so twoDigits never reads past the text.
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
    int micros = 0;
    if (length >= 19) {
        if ((text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':')
            return false;
        hour = twoDigits(text + 11);
        minute = twoDigits(text + 14);
        second = twoDigits(text + 17);
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
            return false;
        if (length > 19) {
            // A bare "." (length 20) and more than six fraction digits (length over 26) are
            // refused.
            if (text[19] != '.' || length == 20 || length > 26)
                return false;
            // The first fraction digit counts 100000 microseconds and each next one a tenth of
            // that: ".25" gives 200000 + 50000 = 250000.
            int scale = 100000;
            for (unsigned i = 20; i < length; ++i, scale /= 10) {
                if (text[i] < '0' || text[i] > '9')
                    return false;
                micros += (text[i] - '0') * scale;
            }
        }
    } else if (length != 10) {
        return false;
    }
    out->year = year;
    out->month = month;
    out->day = day;
    out->hour = hour;
    out->min = minute;
    // The fraction is kept in the seconds: "2024-05-06 07:08:09.25" gives sec 9.25.
    out->sec = second + micros / 1e6;
    return true;
}

bool sheetKeepsDateTime(const lxw_datetime& moment, int fractionDigits)
{
    // Past the last millisecond of 9999 a reader's date overflows (it
    // rounds the serial to the millisecond): such a moment is text.
    if (moment.year > 9999
        || (moment.year == 9999 && moment.month == 12 && moment.day == 31 && moment.hour == 23 && moment.min == 59
            && moment.sec >= 59.9995))
        return false;
    // The library function takes a non-const pointer, so a copy is passed and the caller's moment
    // stays untouched.
    lxw_datetime copy = moment;
    const double serial = lxw_datetime_to_excel_datetime(&copy);
    double back = 0;
    if (!survivesSheetText(serial, &back))
        return false;
    // The serial counts days; its fraction is the time of day, compared in
    // the unit of the value's last digit.
    double unit = 1e6; // microseconds in a second
    // unit is the size of the value's last digit in microseconds: 0 digits gives 1e6, 3 digits
    // gives 1000.
    for (int i = 0; i < fractionDigits; ++i)
        unit /= 10;
    const double days = std::floor(back);
    // The fraction of a day read back is turned into units and rounded: with 0 digits, 12:00:00
    // gives 43200e6 / 1e6 = 43200, which must equal the wanted count from the moment's own fields.
    const long long written = std::llround((back - days) * 86400e6 / unit);
    const long long wanted = std::llround((((moment.hour * 60 + moment.min) * 60) * 1e6 + moment.sec * 1e6) / unit);
    // The whole-day part is compared too, so a time rounding up into the next day does not count
    // as kept.
    return std::floor(serial) == days && written == wanted;
}

bool sheetNumberOf(const char* text, unsigned length, double* value)
{
    const char* end = text + length;
    // Most cells: an integer of up to 15 digits, which every double holds.
    if (length > 0 && length <= 15) {
        long long whole = 0;
        const auto parsed = std::from_chars(text, end, whole);
        if (parsed.ec == std::errc() && parsed.ptr == end) {
            *value = double(whole);
            return true;
        }
    }
    DecimalValue wanted;
    if (!readDouble(text, end, value) || !std::isfinite(*value) || !wanted.read(text, end))
        return false;
    char shortest[40];
    // to_chars without a precision gives the shortest text that reads back to the same double;
    // "0.10000000000000001" reads as the double of "0.1", whose digits differ from the text's, so
    // it is refused.
    const auto written = std::to_chars(shortest, shortest + sizeof shortest, *value);
    DecimalValue held;
    double back = 0;
    // Both tests are needed: the double must be the text's exact value, and it must survive the
    // 16-digit form written into the sheet.
    return written.ec == std::errc() && held.read(shortest, written.ptr) && held == wanted
        && survivesSheetText(*value, &back) && back == *value;
}

bool isZeroNumberText(const char* text, unsigned length)
{
    DecimalValue value;
    return value.read(text, text + length) && value.count == 0;
}

QByteArray sanitizeUtf8ForXlsx(const char* data, unsigned length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    unsigned first = length;
    // The first pass finds the first byte needing a change; when none does, a null array is
    // returned and no copy is made.
    for (unsigned i = 0; i < length; i += leadStep(s[i])) {
        if (needsChangeAt(s, i, length)) {
            first = i;
            break;
        }
    }
    if (first == length)
        return QByteArray();
    // The bytes before the first change are copied as they are; the reserve leaves room for a few
    // escapes, each of which adds bytes.
    QByteArray result(data, first);
    result.reserve(length + 16);
    for (unsigned i = first; i < length;) {
        if (s[i] == 0) {
            result.append("_x0000_");
            ++i;
        } else if (isSurrogateAt(s, i, length)) {
            result.append("\xEF\xBF\xBD");
            i += 3;
        } else if (isNonCharacterAt(s, i, length)) {
            result.append(s[i + 2] == 0xBE ? "_xFFFE_" : "_xFFFF_");
            i += 3;
        } else if (isEscapeAt(s, i, length)) {
            // Only the underscore is consumed: "_x0041_" becomes "_x005F_" followed by the
            // untouched "x0041_", that is "_x005F_x0041_".
            result.append("_x005F_");
            ++i;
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
    // A code point whose bytes run past the end can push position beyond length, so the result is
    // clamped to length.
    for (unsigned n = 0; n < count && position < length; ++n)
        position += leadStep(s[position]);
    return position < length ? position : length;
}

bool momentInUtc(const lxw_datetime& local, int secondsEast, lxw_datetime* utc)
{
    const QDate date(local.year, local.month, local.day);
    if (!date.isValid())
        return false;
    // The fraction of a second is split off before the shift and added back afterwards, so it is
    // carried over to the UTC moment unchanged.
    const int whole = int(std::floor(local.sec));
    const double fraction = local.sec - whole;
    // Example: 2024-03-01 01:00:00 at secondsEast 7200 gives -3600 seconds; days = (-3600 - 86399)
    // / 86400 = -1, seconds becomes 82800, and the result is 2024-02-29 23:00:00.
    qint64 seconds = (local.hour * 60 + local.min) * 60 + whole - qint64(secondsEast);
    // Integer division truncates toward zero, so negative counts subtract 86399 first to round
    // down to the previous day.
    const qint64 days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    seconds -= days * 86400;
    const QDate day = date.addDays(days);
    if (!day.isValid() || day.year() < 1900)
        return false;
    utc->year = day.year();
    utc->month = day.month();
    utc->day = day.day();
    utc->hour = int(seconds / 3600);
    utc->min = int(seconds / 60 % 60);
    utc->sec = double(seconds % 60) + fraction;
    return true;
}
