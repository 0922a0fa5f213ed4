#include "transfer/valuewarnings.h"

#include <QStringList>

namespace {

constexpr qsizetype kListedWarnings = 5;

} // namespace

bool ValueWarnings::changesValue(const ServerWarning& warning)
{
    // Data truncated, out of range, an incorrect value cut or replaced, a
    // NULL or a missing value replaced by a default, a text too long, a
    // string invalid in its character set, a division by zero, an
    // overflow in a conversion.
    for (const unsigned int code : {1048u, 1261u, 1262u, 1263u, 1264u, 1265u, 1292u, 1300u, 1365u, 1366u, 1367u,
                                    1406u, 1411u, 1441u, 1916u, 1918u}) {
        if (warning.code == code)
            return true;
    }
    return false;
}

QString ValueWarnings::changedValues(const ServerWarnings& warnings)
{
    QStringList texts;
    qsizetype more = 0;
    for (const ServerWarning& warning : warnings.listed) {
        if (!changesValue(warning))
            continue;
        if (texts.size() == kListedWarnings)
            ++more;
        else
            texts << QStringLiteral("%1 %2: %3").arg(warning.level).arg(warning.code).arg(warning.message);
    }
    QString text = texts.join(QLatin1String("; "));
    if (more > 0)
        text += QStringLiteral(" and %1 more").arg(more);
    return text;
}
