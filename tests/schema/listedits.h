#pragma once

#include <QString>
#include <QStringList>

// Copies of a list with one entry changed, for data tables that describe a
// table or a set of rows as a variation of another.

inline QStringList replaced(QStringList list, int index, const QString& value)
{
    list[index] = value;
    return list;
}

inline QStringList removed(QStringList list, int index)
{
    list.removeAt(index);
    return list;
}

inline QStringList inserted(QStringList list, int index, const QString& value)
{
    list.insert(index, value);
    return list;
}
