#include "sql/floattext.h"

#include "core/cellrule.h"
#include "sqltext/sqlquoting.h"

#include <cfloat>
#include <charconv>
#include <cmath>

namespace FloatText {

char* write(char* d, float value)
{
    constexpr float exactLimit = 9007199254740992.0f; // 2^53
    if (std::isfinite(value) && std::fabs(value) <= exactLimit && std::trunc(value) == value)
        return std::to_chars(d, d + maxLength, static_cast<long long>(value)).ptr;
    char* end = std::to_chars(d, d + maxLength, value).ptr;
    // The server reads the text as a DOUBLE first: the float's shortest
    // text of the largest FLOATs ("3.4028235e+38") is a DOUBLE past the
    // FLOAT range, which a strict session refuses. The DOUBLE the float
    // widens to is in the range and narrows back to the same float.
    if (std::fabs(value) > 3.4028232e38f) {
        double read = 0;
        std::from_chars(d, end, read);
        if (std::fabs(read) > double(FLT_MAX))
            end = std::to_chars(d, d + maxLength, double(value)).ptr;
    }
    return end;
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
