#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>

// A set of names (UTF-8) asked once for every member of every object of a
// JSON file: a name is compared in place, without a copy, while the set is
// small, as it is for most files.
class MemberNameSet
{
public:
    bool contains(QByteArrayView name) const;
    // False when the name was in the set already.
    bool insert(QByteArrayView name);

private:
    static constexpr qsizetype comparedInPlace = 64;

    QList<QByteArray> m_list;
    QSet<QByteArray> m_set;
};
