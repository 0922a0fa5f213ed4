#pragma once

#include "core/connectioninfo.h"

#include <QList>

// What an import adds to the profiles already there. A profile equal to
// one of them (same name, host, port, user and SSH settings) is not added
// again; one whose name is taken under other settings is added under a
// name of its own: "name (2)", or the next free number. A profile that an
// earlier import added that way counts as there, too.
class ProfileImportMerge
{
public:
    ProfileImportMerge(const QList<ConnectionInfo>& existing, const QList<ConnectionInfo>& incoming);

    // The profiles to add, in file order, renamed where needed.
    QList<ConnectionInfo> added() const { return m_added; }
    // How many of the file's profiles were there already.
    int alreadyThere() const { return m_alreadyThere; }

    // Same host, port and user, and the same SSH tunnel (when one is used:
    // its host, port, user, sign-in method and key file). Names aside.
    static bool sameConnection(const ConnectionInfo& a, const ConnectionInfo& b);

private:
    QList<ConnectionInfo> m_added;
    int m_alreadyThere = 0;
};
