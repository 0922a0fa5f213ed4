/*
 * Reads the comma-separated column lists of index and foreign-key rows into items, then writes
 * them back: with renames, without dropped columns, as joined bare names, or with index suffixes.
 * Every reader goes through parseColumnList, so a backticked name holding a comma or a doubled
 * backtick is read the same way everywhere. Every writer quotes names through quotedName and keeps
 * each item's suffix as it was read.
 */
#include "schema/columnlist.h"

#include "sqltext/sqlquoting.h"

#include <QRegularExpression>

QList<ColumnListItem> parseColumnList(const QString& text)
{
    QList<ColumnListItem> items;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        // Leading blanks and stray commas are skipped, so ", ,`a`" yields one item and a blank
        // list yields none.
        while (i < size && (text.at(i).isSpace() || text.at(i) == QLatin1Char(',')))
            ++i;
        if (i >= size)
            break;

        ColumnListItem item;
        QString rest;
        if (text.at(i) == QLatin1Char('`')) {
            item.quoted = true;
            ++i;
            while (i < size) {
                const QChar c = text.at(i);
                // A doubled backtick adds one literal backtick to the name, so "`a``b`" reads as
                // a`b. A single backtick ends the name, and the rest up to the next comma becomes
                // the suffix.
                if (c == QLatin1Char('`')) {
                    if (i + 1 < size && text.at(i + 1) == QLatin1Char('`')) {
                        item.name += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item.name += c;
                ++i;
            }
            while (i < size && text.at(i) != QLatin1Char(','))
                rest += text.at(i++);
            item.suffix = rest.trimmed();
        } else {
            while (i < size && text.at(i) != QLatin1Char(','))
                rest += text.at(i++);
            rest = rest.trimmed();
            // A bare item splits at its first blank: "a DESC" gives the name a and the suffix
            // "DESC", and "a" alone gives no suffix.
            const qsizetype blank = rest.indexOf(QLatin1Char(' '));
            item.name = blank < 0 ? rest : rest.left(blank);
            item.suffix = blank < 0 ? QString() : rest.mid(blank).trimmed();
        }
        // An item whose name is empty, such as "``", is left out.
        if (!item.name.isEmpty())
            items.append(item);
    }
    return items;
}

QStringList splitColumnList(const QString& text)
{
    QStringList names;
    const QList<ColumnListItem> items = parseColumnList(text);
    for (const ColumnListItem& item : items)
        names.append(item.name);
    return names;
}

bool columnListUsesAny(const QString& text, const QSet<QString>& names)
{
    if (names.isEmpty())
        return false;
    const QList<ColumnListItem> items = parseColumnList(text);
    for (const ColumnListItem& item : items) {
        if (names.contains(item.name))
            return true;
    }
    return false;
}

namespace {

// One item as the lists write it: the name in backticks, then its suffix.
QString itemText(const QString& name, const QString& suffix)
{
    QString piece = quotedName(name);
    if (!suffix.isEmpty())
        piece += (suffix.startsWith(QLatin1Char('(')) ? QString() : QStringLiteral(" ")) + suffix;
    return piece;
}

} // namespace

QString rewriteColumnList(const QString& text, const QMap<QString, QString>& renames,
                          const QSet<QString>& droppedColumns)
{
    // A blank list is returned as it was, not normalized to an empty string.
    if (text.trimmed().isEmpty())
        return text;
    QStringList pieces;
    const QList<ColumnListItem> items = parseColumnList(text);
    for (const ColumnListItem& item : items) {
        // One dropped column empties the whole result, not just its own item; columnListWithout is
        // the function that keeps the other items.
        if (droppedColumns.contains(item.name))
            return QString();
        pieces.append(itemText(renames.value(item.name, item.name), item.suffix));
    }
    return pieces.join(QStringLiteral(", "));
}

QString columnListWithout(const QString& text, const QSet<QString>& names)
{
    QStringList pieces;
    const QList<ColumnListItem> items = parseColumnList(text);
    for (const ColumnListItem& item : items) {
        if (!names.contains(item.name))
            pieces.append(itemText(item.name, item.suffix));
    }
    return pieces.join(QStringLiteral(", "));
}

QString joinColumnNames(const QStringList& names)
{
    QStringList pieces;
    for (const QString& name : names) {
        // A name is left bare only when the "," join would read back unchanged, so "a b", " a" and
        // "a,b" are backticked.
        const bool plain = !name.isEmpty() && !name.contains(QLatin1Char(',')) && !name.contains(QLatin1Char('`'))
            && name.trimmed() == name && !name.contains(QLatin1Char(' '));
        pieces.append(plain ? name : quotedName(name));
    }
    return pieces.join(QLatin1Char(','));
}

bool readIndexSuffix(const QString& suffix, QString* subPart, bool* descending)
{
    // An optional "(digits)" prefix length may be followed by an optional ASC or DESC. "(20) DESC"
    // gives subPart 20 and descending true, "" gives an empty subPart and ascending, and
    // "DESC(20)" is refused.
    static const QRegularExpression form(QStringLiteral("^(?:\\(\\s*(\\d+)\\s*\\))?\\s*(ASC|DESC)?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(suffix.trimmed());
    if (!match.hasMatch())
        return false;
    if (subPart)
        *subPart = match.captured(1);
    if (descending)
        *descending = match.captured(2).compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
    return true;
}

QString indexColumnListText(const QList<IndexColumn>& columns)
{
    QStringList pieces;
    for (const IndexColumn& column : columns) {
        QString piece = quotedName(column.name);
        if (!column.subPart.isEmpty())
            piece += QLatin1Char('(') + column.subPart + QLatin1Char(')');
        if (column.descending)
            piece += QStringLiteral(" DESC");
        pieces.append(piece);
    }
    return pieces.join(QStringLiteral(", "));
}
