#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// Column lists as the index and foreign-key rows hold them: items separated
// by commas, each a name in backticks ("`a`", a backtick inside written
// twice) or a bare name, optionally followed by a prefix length and an order
// ("`t`(20) DESC").

struct ColumnListItem
{
    QString name;     // the bare name: backticks removed, a doubled one read as one
    QString suffix;   // what follows the name in its item, such as "(20) DESC"
};

// The items of a list, empty ones left out. A comma inside backticks belongs
// to the name.
QList<ColumnListItem> parseColumnList(const QString& text);

// The bare names of a list.
QStringList splitColumnList(const QString& text);

// True when the list names any of `names` (exact, case-sensitive).
bool columnListUsesAny(const QString& text, const QSet<QString>& names);
