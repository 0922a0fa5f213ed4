/*
 * Each profile function creates a ConnectionManager of its own and saves or loads through it. The
 * group list lives apart from the profiles, in the window-scope AppSettings under groupsKey, and
 * is read, written or removed there.
 */
#include "storedprofiles.h"

#include "core/appsettings.h"
#include "core/connectionmanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace PelvorTest {

void storeProfiles(const QList<ConnectionInfo>& profiles)
{
    ConnectionManager store;
    store.saveConnections(profiles);
}

QStringList storedProfileNames()
{
    ConnectionManager store;
    QStringList names;
    const auto profiles = store.loadConnections();
    for (const ConnectionInfo& info : profiles)
        names.append(info.displayName + QLatin1Char('@') + info.group);
    return names;
}

ConnectionInfo storedProfile(const QString& name)
{
    ConnectionManager store;
    const auto profiles = store.loadConnections();
    for (const ConnectionInfo& info : profiles) {
        // Only the display name is compared, so two profiles with the same name in different
        // groups both match, and the first in load order wins.
        if (info.displayName == name)
            return info;
    }
    return ConnectionInfo();
}

QStringList groupsSetting()
{
    return AppSettings::windowScope().value(QLatin1String(AppSettings::groupsKey)).toStringList();
}

void setGroupsSetting(const QStringList& groups)
{
    AppSettings::windowScope().setValue(QLatin1String(AppSettings::groupsKey), groups);
}

void clearStoredProfiles()
{
    const QString path = ConnectionManager::connectionsFilePath();
    // QFile::remove only removes files, so a directory standing at the file's path is removed
    // recursively first.
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    QFile::remove(path);
    AppSettings::windowScope().remove(QLatin1String(AppSettings::groupsKey));
}

} // namespace PelvorTest
