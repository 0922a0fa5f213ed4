#include "schema/columnlist.h"

QList<ColumnListItem> parseColumnList(const QString& text)
{
    QList<ColumnListItem> items;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        while (i < size && (text.at(i).isSpace() || text.at(i) == QLatin1Char(',')))
            ++i;
        if (i >= size)
            break;

        ColumnListItem item;
        QString rest;
        if (text.at(i) == QLatin1Char('`')) {
            ++i;
            while (i < size) {
                const QChar c = text.at(i);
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
            const qsizetype blank = rest.indexOf(QLatin1Char(' '));
            item.name = blank < 0 ? rest : rest.left(blank);
            item.suffix = blank < 0 ? QString() : rest.mid(blank).trimmed();
        }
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
