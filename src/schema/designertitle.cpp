/*
 * Adds or strips the "* " mark of a tab title, so "Orders" becomes "* Orders" and back "Orders".
 */
#include "schema/designertitle.h"

QString withModifiedMark(const QString& title)
{
    if (title.startsWith(QLatin1Char('*')))
        return title;
    return QStringLiteral("* ") + title;
}

QString withoutModifiedMark(const QString& title)
{
    if (title.startsWith(QLatin1String("* ")))
        return title.mid(2);
    if (title.startsWith(QLatin1Char('*')))
        return title.mid(1);
    return title;
}
