/*
 * Builds "N word" phrases, taking the singular word only when the count is exactly 1.
 */
#include "core/countedtext.h"

QString countedText(qsizetype count, const QString& singular, const QString& plural)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

QString withCount(const QString& message, qsizetype count)
{
    const qsizetype at = message.indexOf(QLatin1String("%1 "));
    if (at < 0)
        return message;
    qsizetype end = at + 3;
    while (end < message.size() && message.at(end).isLetter())
        ++end;
    const QString plural = message.mid(at + 3, end - at - 3);
    // The singular drops one trailing 's': "%1 tables" with count 1 gives "1 table"; a word not
    // ending in 's' serves for both.
    const QString singular = plural.endsWith(QLatin1Char('s')) ? plural.chopped(1) : plural;
    return message.left(at) + countedText(count, singular, plural) + message.mid(end);
}
