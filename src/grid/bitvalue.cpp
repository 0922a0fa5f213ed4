/*
 * Turns BIT values into unsigned 64-bit numbers. fromBytes folds a byte-array cell into a number,
 * and toNumber reuses it for bytes, takes integer types directly, and parses decimal or b'...'
 * text.
 */
#include "grid/bitvalue.h"

#include <QString>

namespace BitValue {

QVariant fromBytes(const QVariant& cell)
{
    // Anything that is not raw bytes is returned unchanged.
    if (cell.isNull() || cell.typeId() != QMetaType::QByteArray)
        return cell;
    const QByteArray bytes = cell.toByteArray();
    // More than eight bytes cannot fit in 64 bits, so the bytes come back as they are.
    if (bytes.size() > 8)
        return cell;
    quint64 number = 0;
    // The quint8 cast avoids sign extension: bytes 0x01 0x02 give (1 << 8) | 2 = 258.
    for (char byte : bytes)
        number = (number << 8) | quint8(byte);
    return QVariant(qulonglong(number));
}

bool toNumber(const QVariant& value, quint64* number)
{
    if (value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const QVariant converted = fromBytes(value);
        // Only fails when fromBytes left more than eight bytes unconverted.
        if (converted.typeId() != QMetaType::ULongLong)
            return false;
        *number = converted.toULongLong();
        return true;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
        if (value.toLongLong() < 0)
            return false;
        *number = quint64(value.toLongLong());
        return true;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        *number = value.toULongLong();
        return true;
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    const bool binary = text.size() >= 3 && (text.startsWith(QLatin1String("b'")) || text.startsWith(QLatin1String("B'")))
                        && text.endsWith(QLatin1Char('\''));
    if (!binary) {
        bool ok = false;
        // Digits only: no sign, no blanks, no other base.
        for (QChar c : text) {
            // isDigit also accepts non-ASCII digits, which the 0x7F bound excludes.
            if (!c.isDigit() || c.unicode() > 0x7F)
                return false;
        }
        *number = text.toULongLong(&ok, 10);
        return ok;
    }
    // Drops the b' prefix and closing quote: "b'101'" gives "101", read as 5.
    const QStringView digits = QStringView(text).mid(2, text.size() - 3);
    if (digits.size() > 64)
        return false;
    quint64 result = 0;
    for (QChar c : digits) {
        if (c != QLatin1Char('0') && c != QLatin1Char('1'))
            return false;
        result = (result << 1) | quint64(c == QLatin1Char('1'));
    }
    *number = result;
    return true;
}

} // namespace BitValue
