#include "grid/columnvaluewidth.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>
#include <QHeaderView>
#include <QRegularExpression>
#include <QStringList>
#include <QTableView>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace {

// Around a cell's text: the grid's item padding and the style's margins.
constexpr int cellChrome = 16;

// The numbers inside the type's parentheses: "decimal(10,2)" gives 10 and 2.
QList<int> typeArguments(const QString& type)
{
    QList<int> numbers;
    const int open = int(type.indexOf(QLatin1Char('(')));
    const int close = int(type.indexOf(QLatin1Char(')'), open));
    if (open < 0 || close < 0)
        return numbers;
    const QStringList parts = type.mid(open + 1, close - open - 1).split(QLatin1Char(','));
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        if (ok)
            numbers.append(value);
    }
    return numbers;
}

// The members of "enum('a','b''c')" or "set(...)", unquoted.
QStringList typeMembers(const QString& type)
{
    QStringList members;
    static const QRegularExpression quoted(QStringLiteral("'((?:[^']|'')*)'"));
    QRegularExpressionMatchIterator it = quoted.globalMatch(type);
    while (it.hasNext())
        members.append(it.next().captured(1).replace(QStringLiteral("''"), QStringLiteral("'")));
    return members;
}

QString digits(int count)
{
    return QString(std::max(count, 1), QLatin1Char('0'));
}

// Whether a character's width in a text is its own advance: no tab or
// line break, no mark or format character, and a script that is not
// shaped (Latin, Greek, Cyrillic and the common signs and digits).
bool hasOwnAdvance(QChar c)
{
    const char16_t code = c.unicode();
    if (code >= 0x09 && code <= 0x0D)
        return false;
    if (code < 0x100)
        return true;
    if (c.isSurrogate() || c.isMark() || c.category() == QChar::Other_Format)
        return false;
    const QChar::Script script = c.script();
    return script == QChar::Script_Common || script == QChar::Script_Latin || script == QChar::Script_Greek
           || script == QChar::Script_Cyrillic;
}

// What is known of a font's text widths, for the whole program: the
// advances of its Latin-1 characters, each read once (reading one costs the
// font engine as much as a short text's layout), -1 while not read and for
// those whose width in a text is not their own; and the widths of the
// short texts that had to be laid out, as a page run again shows them
// again. Widgets live on one thread.
struct FontWidths
{
    std::array<qreal, 256> latin1;
    QHash<QString, int> laidOut;
};

FontWidths& fontWidths(const QFont& font)
{
    // Keyed by the font's description (a map: its entries stay where they
    // are). The last font asked for is compared as it is, which costs less
    // than describing it; it is never freed, since a font that outlives the
    // application may not be destroyed.
    static std::map<QString, FontWidths> byFont;
    static QFont* lastFont = nullptr;
    static FontWidths* lastWidths = nullptr;
    if (lastFont && font == *lastFont)
        return *lastWidths;
    auto [known, added] = byFont.try_emplace(font.key());
    if (added)
        known->second.latin1.fill(-1);
    if (lastFont)
        *lastFont = font;
    else
        lastFont = new QFont(font);
    lastWidths = &known->second;
    return *lastWidths;
}

// Laid-out texts up to this length are remembered, and this many of them.
constexpr qsizetype laidOutTextLength = 256;
constexpr qsizetype laidOutTexts = 1024;

// The text QVariant::toString() gives a DOUBLE (the shortest that reads
// back as the same value, in decimal or exponent form, whichever is
// shorter), written into `text`; false where Qt's text may differ: values
// from 1e15 on, whose decimal form Qt pads with zeros where std::to_chars
// writes the exact digits, and those that are not finite.
bool shortestText(double value, std::array<char, 32>& text, std::to_chars_result& written)
{
    if (!std::isfinite(value) || std::abs(value) >= 1e15)
        return false;
    // Qt shows a negative zero as "0".
    written = std::to_chars(text.begin(), text.end(), value == 0 ? 0.0 : value);
    return written.ec == std::errc();
}

// How wide the texts of a column's cells ask it to be, in one font. Laying
// a text out costs far more than adding up its characters' advances, each
// read once: for characters that are not shaped the sum is at least the
// laid-out width (kerning and ligatures only take away), which is what a
// column needs to show the text whole. Any other text is laid out.
class CellTextWidths
{
public:
    explicit CellTextWidths(const QFont& font)
        : m_advances(font)
        , m_layout(font)
        , m_known(fontWidths(font))
        , m_latin1(m_known.latin1)
    {
    }

    // The text's width, or some width above `limit` when it is wider.
    int of(QStringView text, int limit)
    {
        const qreal width = ownWidth(text, limit);
        if (width >= 0)
            return int(std::ceil(width));
        const QString laidOut = text.toString();
        if (laidOut.size() > laidOutTextLength)
            return m_layout.horizontalAdvance(laidOut);
        auto known = m_known.laidOut.constFind(laidOut);
        if (known == m_known.laidOut.constEnd()) {
            if (m_known.laidOut.size() >= laidOutTexts)
                m_known.laidOut.clear();
            known = m_known.laidOut.insert(laidOut, m_layout.horizontalAdvance(laidOut));
        }
        return known.value();
    }

    // The sum of the text's advances; -1 when a character of it is not its
    // own width.
    int plain(QStringView text)
    {
        const qreal width = ownWidth(text, std::numeric_limits<qreal>::max());
        return width < 0 ? -1 : int(std::ceil(width));
    }

    // The width of the text `value` shows (QVariant::toString()), or some
    // width above `limit` when it is wider. The text of an integer, FLOAT
    // or DOUBLE is written here into a buffer, as the characters Qt gives
    // it, instead of into a string made and freed per cell.
    int ofValue(const QVariant& value, int limit)
    {
        std::array<char, 32> text;
        std::to_chars_result written{};
        switch (value.typeId()) {
        case QMetaType::QString:
            return of(*static_cast<const QString*>(value.constData()), limit);
        case QMetaType::QByteArray:
            return ofBytes(*static_cast<const QByteArray*>(value.constData()), limit);
        case QMetaType::Int:
            written = std::to_chars(text.begin(), text.end(), value.toInt());
            break;
        case QMetaType::LongLong:
            written = std::to_chars(text.begin(), text.end(), value.toLongLong());
            break;
        case QMetaType::ULongLong:
            written = std::to_chars(text.begin(), text.end(), value.toULongLong());
            break;
        case QMetaType::Float:
            // A FLOAT shows as the shortest text of its value as a double.
            if (!shortestText(*static_cast<const float*>(value.constData()), text, written))
                return of(value.toString(), limit);
            break;
        case QMetaType::Double:
            if (!shortestText(*static_cast<const double*>(value.constData()), text, written))
                return of(value.toString(), limit);
            break;
        default:
            return value.isNull() ? 0 : of(value.toString(), limit);
        }
        // Digits, signs, a point and an "e": one character each.
        std::array<char16_t, 32> characters;
        const auto end = std::copy(text.data(), written.ptr, characters.begin());
        return of(QStringView(characters.data(), end), limit);
    }

    // Bytes show as the text they read as in UTF-8; ASCII reads as itself,
    // and is measured without a string made for it.
    int ofBytes(const QByteArray& bytes, int limit)
    {
        qreal sum = 0;
        for (const char byte : bytes) {
            const qreal step = uchar(byte) < 0x80 ? ownAdvance(QChar(char16_t(uchar(byte)))) : -1;
            if (step < 0)
                return of(QString::fromUtf8(bytes), limit);
            sum += step;
            if (sum > limit)
                break;
        }
        return int(std::ceil(sum));
    }

    // Reads the advances of every Latin-1 character ahead of need. The
    // control characters (a binary value shown as text holds them) cost
    // the most: the font has no glyph for them and others are searched.
    void readLatin1()
    {
        for (char16_t code = 0; code < 0x100; ++code) {
            if (hasOwnAdvance(QChar(code)))
                advance(QChar(code));
        }
    }

private:
    // The sum of the text's advances until it passes `bound`; -1 when a
    // character met before is not its own width.
    qreal ownWidth(QStringView text, qreal bound)
    {
        const qreal* latin1 = m_latin1.data();
        qreal sum = 0;
        const QChar* c = text.begin();
        // Latin-1 read before, in one look each, as long as it lasts.
        for (; c != text.end() && sum <= bound; ++c) {
            const char16_t code = c->unicode();
            if (code >= 0x100 || latin1[code] < 0)
                break;
            sum += latin1[code];
        }
        for (; c != text.end() && sum <= bound; ++c) {
            const qreal step = ownAdvance(*c);
            if (step < 0)
                return -1;
            sum += step;
        }
        return sum;
    }

    // The advance of `c` where that is its width in a text, else -1: a
    // Latin-1 character read before is one look in the table.
    qreal ownAdvance(QChar c)
    {
        const char16_t code = c.unicode();
        if (code < 0x100 && m_latin1[code] >= 0)
            return m_latin1[code];
        return hasOwnAdvance(c) ? advance(c) : -1;
    }

    qreal advance(QChar c)
    {
        const char16_t code = c.unicode();
        if (code < 0x100) {
            qreal& known = m_latin1[code];
            if (known < 0)
                known = m_advances.horizontalAdvance(c);
            return known;
        }
        auto known = m_other.constFind(code);
        if (known == m_other.constEnd())
            known = m_other.insert(code, m_advances.horizontalAdvance(c));
        return known.value();
    }

    QFontMetricsF m_advances;
    QFontMetrics m_layout;
    FontWidths& m_known;
    std::array<qreal, 256>& m_latin1;
    QHash<char16_t, qreal> m_other;
};

// ".000" for a fractional seconds precision of 3, nothing for 0.
QString fraction(const QList<int>& arguments)
{
    const int precision = arguments.value(0, 0);
    return precision > 0 ? QLatin1Char('.') + digits(precision) : QString();
}

} // namespace

namespace ColumnValueWidth {

QString longestValue(const QString& columnType)
{
    const QString type = columnType.trimmed().toLower();
    const QString base = type.section(QLatin1Char('('), 0, 0).section(QLatin1Char(' '), 0, 0).trimmed();
    const bool isUnsigned = type.contains(QLatin1String("unsigned"));
    const QList<int> arguments = typeArguments(type);

    struct IntegerType
    {
        const char* name;
        const char* lowest;
        const char* highestUnsigned;
    };
    static const IntegerType integers[] = {
        {"tinyint", "-128", "255"},
        {"smallint", "-32768", "65535"},
        {"mediumint", "-8388608", "16777215"},
        {"int", "-2147483648", "4294967295"},
        {"integer", "-2147483648", "4294967295"},
        {"bigint", "-9223372036854775808", "18446744073709551615"},
    };
    for (const IntegerType& integer : integers) {
        if (base == QLatin1String(integer.name))
            return QLatin1String(isUnsigned ? integer.highestUnsigned : integer.lowest);
    }
    if (base == QLatin1String("bool") || base == QLatin1String("boolean"))
        return QStringLiteral("-128");
    if (base == QLatin1String("decimal") || base == QLatin1String("numeric") || base == QLatin1String("dec")
        || base == QLatin1String("fixed")) {
        const int precision = arguments.value(0, 10);
        const int scale = arguments.value(1, 0);
        return (isUnsigned ? QString() : QStringLiteral("-")) + digits(precision - scale)
               + (scale > 0 ? QLatin1Char('.') + digits(scale) : QString());
    }
    // The grid shows a FLOAT to six significant digits, a DOUBLE to 17.
    if (base == QLatin1String("float"))
        return QStringLiteral("-1.17549e-38");
    if (base == QLatin1String("double") || base == QLatin1String("real"))
        return QStringLiteral("-2.2250738585072014e-308");
    if (base == QLatin1String("bit")) {
        const int bits = arguments.value(0, 1);
        return digits(int(std::ceil(bits * std::log10(2.0))));
    }
    if (base == QLatin1String("date"))
        return QStringLiteral("0000-00-00");
    if (base == QLatin1String("datetime") || base == QLatin1String("timestamp"))
        return QStringLiteral("0000-00-00 00:00:00") + fraction(arguments);
    if (base == QLatin1String("time"))
        return QStringLiteral("-838:59:59") + fraction(arguments);
    if (base == QLatin1String("year"))
        return QStringLiteral("0000");
    if (base == QLatin1String("enum")) {
        const QStringList members = typeMembers(columnType);
        QString longest;
        for (const QString& member : members) {
            if (member.size() > longest.size())
                longest = member;
        }
        return longest;
    }
    if (base == QLatin1String("set"))
        return typeMembers(columnType).join(QLatin1Char(','));
    // Free text (CHAR, VARCHAR and the rest) has no form to measure: its
    // columns keep their own width.
    return QString();
}

int forType(QTableView* view, const QString& columnType, int cap)
{
    const QString longest = longestValue(columnType);
    if (longest.isEmpty())
        return 0;
    // The view's font as its style sheet sets it.
    view->ensurePolished();
    const QFontMetrics metrics(view->font());
    return std::min(metrics.horizontalAdvance(longest) + cellChrome, cap);
}

void prepareFor(QTableView* view)
{
    view->ensurePolished();
    prepareFont(view->font());
}

void prepareFont(const QFont& font)
{
    CellTextWidths(font).readLatin1();
}

void fitToValues(QTableView* view, const QList<QVariantList>& rows, int sampleRows, int cap)
{
    QAbstractItemModel* model = view->model();
    QHeaderView* header = view->horizontalHeader();
    if (!model || !header)
        return;
    view->ensurePolished();
    CellTextWidths widths(view->font());
    const qsizetype sampled = std::min<qsizetype>(rows.size(), sampleRows);
    const int minimum = header->minimumSectionSize();
    for (int column = 0; column < model->columnCount(); ++column) {
        int values = 0;
        for (qsizetype row = 0; row < sampled; ++row) {
            const QVariantList& cells = rows.at(row);
            if (column < cells.size())
                values = std::max(values, widths.ofValue(cells.at(column), cap));
        }
        const int wanted = std::max(header->sectionSizeHint(column), std::min(values + cellChrome, cap));
        header->resizeSection(column, std::max(wanted, minimum));
    }
}

int valueTextWidth(const QFont& font, const QVariant& value)
{
    return CellTextWidths(font).ofValue(value, std::numeric_limits<int>::max());
}

int plainTextWidth(const QFont& font, QStringView text)
{
    return CellTextWidths(font).plain(text);
}

} // namespace ColumnValueWidth
