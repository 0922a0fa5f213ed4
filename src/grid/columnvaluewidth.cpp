#include "grid/columnvaluewidth.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QRegularExpression>
#include <QStringList>
#include <QTableView>

#include <algorithm>
#include <cmath>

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

void fitToValues(QTableView* view, int sampleRows, int cap)
{
    QAbstractItemModel* model = view->model();
    QHeaderView* header = view->horizontalHeader();
    if (!model || !header)
        return;
    view->ensurePolished();
    const QFontMetrics metrics(view->font());
    const int rows = std::min(model->rowCount(), sampleRows);
    for (int column = 0; column < model->columnCount(); ++column) {
        int values = 0;
        for (int row = 0; row < rows; ++row) {
            const QString text = model->index(row, column).data(Qt::DisplayRole).toString();
            values = std::max(values, metrics.horizontalAdvance(text));
        }
        const int wanted = std::max(header->sectionSizeHint(column),
                                    std::min(values + cellChrome, cap));
        header->resizeSection(column, std::max(wanted, header->minimumSectionSize()));
    }
}

} // namespace ColumnValueWidth
