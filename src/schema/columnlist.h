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
    bool quoted = false;
};

// The items of a list, empty ones left out. A comma inside backticks belongs
// to the name.
QList<ColumnListItem> parseColumnList(const QString& text);

// The bare names of a list.
QStringList splitColumnList(const QString& text);

// True when the list names any of `names` (exact, case-sensitive).
bool columnListUsesAny(const QString& text, const QSet<QString>& names);

// The list with the new names of renamed columns, each name in backticks
// (escaped) followed by its suffix; empty when it names a dropped column, and
// unchanged when it is blank.
QString rewriteColumnList(const QString& text, const QMap<QString, QString>& renames,
                          const QSet<QString>& droppedColumns);

// The list without the items that name any of `names`, the others written
// as rewriteColumnList writes them; empty when no item is left.
QString columnListWithout(const QString& text, const QSet<QString>& names);

// Bare names joined by "," ("a,b"), a name that a comma, a blank or a
// backtick would break written in backticks.
QString joinColumnNames(const QStringList& names);

// One item of an index's column list: a name, a prefix length and an order.
struct IndexColumn
{
    QString name;
    QString subPart;   // digits, empty for none
    bool descending = false;
};

// Reads the suffix of an index item ("(20) DESC", "ASC", ""); false for
// anything else, which cannot go into SQL.
bool readIndexSuffix(const QString& suffix, QString* subPart, bool* descending);

// "`a`(20) DESC, `b`": the form the index rows show and the clauses write
// (ascending is the server's default and left out).
QString indexColumnListText(const QList<IndexColumn>& columns);
