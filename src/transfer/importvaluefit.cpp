#include "transfer/importvaluefit.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits of `text` from `at` on, without the zeros they end with.
qsizetype significantDigits(QByteArrayView text, qsizetype at, qsizetype* end)
{
    qsizetype last = at;
    qsizetype i = at;
    for (; i < text.size() && isDigit(text.at(i)); ++i) {
        if (text.at(i) != '0')
            last = i + 1;
    }
    *end = i;
    return last - at;
}

QString shown(QByteArrayView text)
{
    return QString::fromUtf8(text.first(qMin<qsizetype>(text.size(), 40)));
}

} // namespace

ImportValueFit::ImportValueFit(QList<Column> columns)
    : m_columns(std::move(columns))
{
}

bool ImportValueFit::fits(int column, QByteArrayView text, QString* error) const
{
    const Column limits = m_columns.value(column);
    text = text.trimmed();
    if (limits.scale >= 0) {
        // [sign] digits [. digits] [e [sign] digits]: its digits after the
        // point, the exponent counted.
        qsizetype i = text.startsWith('-') || text.startsWith('+') ? 1 : 0;
        while (i < text.size() && isDigit(text.at(i)))
            ++i;
        qsizetype fraction = 0;
        if (i < text.size() && text.at(i) == '.')
            fraction = significantDigits(text, i + 1, &i);
        qint64 exponent = 0;
        if (i < text.size() && (text.at(i) == 'e' || text.at(i) == 'E'))
            exponent = text.sliced(i + 1).toLongLong();
        const qint64 after = qint64(fraction) - exponent;
        if (after > limits.scale) {
            *error = QStringLiteral("%1 has %2 digits after the point, and the column keeps %3: the server would "
                                    "store it rounded.")
                         .arg(shown(text))
                         .arg(after)
                         .arg(limits.scale);
            return false;
        }
    }
    if (limits.fractionDigits >= 0) {
        // The fraction of the seconds: after the first "." that follows a
        // ":" of the time (an offset after it has none).
        const qsizetype colon = text.indexOf(':');
        const qsizetype point = colon < 0 ? -1 : text.indexOf('.', colon);
        qsizetype end = 0;
        const qsizetype digits = point < 0 ? 0 : significantDigits(text, point + 1, &end);
        if (digits > limits.fractionDigits) {
            *error = QStringLiteral("%1 has %2 digits of a second, and the column keeps %3: the server would store "
                                    "another time.")
                         .arg(shown(text))
                         .arg(digits)
                         .arg(limits.fractionDigits);
            return false;
        }
    }
    return true;
}
