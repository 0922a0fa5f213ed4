/*
 * Up to 64 names are found by a linear scan of the list, comparing the view without copying it.
 * Past that, the hash set is asked with a copied key; insert keeps both containers in step.
 */
#include "transfer/membernameset.h"

#include <algorithm>

bool MemberNameSet::contains(QByteArrayView name) const
{
    if (m_list.size() <= comparedInPlace)
        return std::any_of(m_list.cbegin(), m_list.cend(), [&](const QByteArray& known) { return known == name; });
    return m_set.contains(name.toByteArray());
}

bool MemberNameSet::insert(QByteArrayView name)
{
    if (contains(name))
        return false;
    m_list << name.toByteArray();
    m_set.insert(m_list.last());
    return true;
}
