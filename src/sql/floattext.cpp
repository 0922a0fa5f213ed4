#include "sql/floattext.h"

#include "core/cellrule.h"
#include "sql/sqlquoting.h"

#include <charconv>
#include <cmath>

namespace FloatText {

char* write(char* d, float value)
{
    constexpr float exactLimit = 9007199254740992.0f; // 2^53
    if (std::isfinite(value) && std::fabs(value) <= exactLimit && std::trunc(value) == value)
        return std::to_chars(d, d + maxLength, static_cast<long long>(value)).ptr;
    return std::to_chars(d, d + maxLength, value).ptr;
}

char* write(char* d, const char* cell, unsigned long length)
{
    return write(d, CellRule::floatFromCell(cell, length));
}

QString selectExpression(const QString& column, bool named)
{
    const QString quoted = quotedName(column);
    return named ? QStringLiteral("CAST(%1 AS DOUBLE) AS %1").arg(quoted) : QStringLiteral("CAST(%1 AS DOUBLE)").arg(quoted);
}

} // namespace FloatText
