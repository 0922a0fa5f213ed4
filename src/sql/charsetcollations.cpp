/*
 * Holds the fixed list of character sets that the new-database dialogs offer, each with its
 * collations, in one function-local static built on first use. `offeredCharsets` returns the names
 * in list order, and `offeredCollations` looks one set up by its name.
 */
#include "sql/charsetcollations.h"

#include <QList>
#include <QPair>

namespace {

const QList<QPair<QString, QStringList>>& table()
{
    static const QList<QPair<QString, QStringList>> charsets = {
        {QStringLiteral("utf8mb4"),
         {QStringLiteral("utf8mb4_unicode_ci"), QStringLiteral("utf8mb4_general_ci"), QStringLiteral("utf8mb4_bin")}},
        {QStringLiteral("utf8"),
         {QStringLiteral("utf8_unicode_ci"), QStringLiteral("utf8_general_ci"), QStringLiteral("utf8_bin")}},
        {QStringLiteral("latin1"),
         {QStringLiteral("latin1_swedish_ci"), QStringLiteral("latin1_general_ci"), QStringLiteral("latin1_bin")}},
        {QStringLiteral("ascii"), {QStringLiteral("ascii_general_ci"), QStringLiteral("ascii_bin")}},
    };
    return charsets;
}

} // namespace

QStringList offeredCharsets()
{
    QStringList names;
    for (const auto& entry : table())
        names.append(entry.first);
    return names;
}

QStringList offeredCollations(const QString& charset)
{
    for (const auto& entry : table()) {
        // An exact, case-sensitive match: "UTF8MB4" finds nothing.
        if (entry.first == charset)
            return entry.second;
    }
    return {};
}
