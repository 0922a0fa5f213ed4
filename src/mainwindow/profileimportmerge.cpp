/*
 * Works out which imported profiles to add beside the existing ones. The constructor walks the
 * incoming list in order and checks each profile against a growing list of existing and already
 * accepted profiles, and against a set of taken names. A profile whose name matches exactly, or
 * with a " (N)" suffix, one with the same connection settings is counted and skipped. A profile
 * whose name is taken under other settings gets the first free " (N)" suffix. added() and
 * alreadyThere() then return the two results.
 */
#include "mainwindow/profileimportmerge.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// `known` is `name`, or the name an earlier import gave it: "name (2)".
bool sameOrRenamed(const QString& known, const QString& name)
{
    if (known == name)
        return true;
    // The pattern is tested on what follows `name` in `known`: for "db" and "db (3)" the rest "
    // (3)" matches, while "db2" leaves "2" and "db (x)" leaves " (x)", and neither matches.
    static const QRegularExpression numbered(QStringLiteral("^ \\(\\d+\\)$"));
    return known.startsWith(name) && numbered.match(QStringView(known).mid(name.size())).hasMatch();
}

bool sameTunnel(const ConnectionInfo& a, const ConnectionInfo& b)
{
    // A tunnel on one side only never counts as the same; with no tunnel on either side the SSH
    // fields are not compared at all.
    if (a.useSsh != b.useSsh)
        return false;
    return !a.useSsh
           || (a.sshHost == b.sshHost && a.sshPort == b.sshPort && a.sshUser == b.sshUser
               && a.sshAuthMethod == b.sshAuthMethod && a.sshKeyPath == b.sshKeyPath);
}

} // namespace

bool ProfileImportMerge::sameConnection(const ConnectionInfo& a, const ConnectionInfo& b)
{
    return a.host == b.host && a.port == b.port && a.username == b.username && sameTunnel(a, b);
}

ProfileImportMerge::ProfileImportMerge(const QList<ConnectionInfo>& existing, const QList<ConnectionInfo>& incoming)
{
    // A file that holds a profile twice adds it once.
    QList<ConnectionInfo> present = existing;
    QSet<QString> names;
    for (const ConnectionInfo& info : existing)
        names.insert(info.displayName);

    // Taken by value because the profile may be renamed before it is appended.
    for (ConnectionInfo info : incoming) {
        bool there = false;
        // present also holds the profiles accepted earlier in this loop, so a second copy inside
        // the same file is counted as already there.
        for (const ConnectionInfo& known : std::as_const(present)) {
            if (sameOrRenamed(known.displayName, info.displayName) && sameConnection(known, info)) {
                there = true;
                break;
            }
        }
        if (there) {
            ++m_alreadyThere;
            continue;
        }
        if (names.contains(info.displayName)) {
            const QString base = info.displayName;
            // Numbering starts at 2 and climbs past every taken name: with "db" and "db (2)"
            // taken, the next "db" becomes "db (3)".
            int n = 2;
            do
                info.displayName = base + QStringLiteral(" (%1)").arg(n++);
            while (names.contains(info.displayName));
        }
        // The final name is reserved, so a later incoming profile with the same base name moves on
        // to the next number.
        names.insert(info.displayName);
        present.append(info);
        m_added.append(info);
    }
}
