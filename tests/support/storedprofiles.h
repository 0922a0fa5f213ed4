#pragma once

#include "core/connectioninfo.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace PelvorTest {

// The connection file and the "groups" setting, as a test sets them up
// before a window starts and reads them back after it acted.
void storeProfiles(const QList<ConnectionInfo>& profiles);
// The stored profiles as "name@group", in file order.
QStringList storedProfileNames();
// The first stored profile with this display name (a default one if none).
ConnectionInfo storedProfile(const QString& name);
QStringList groupsSetting();
void setGroupsSetting(const QStringList& groups);
// Removes the connection file (or whatever stands in its place) and the
// "groups" setting.
void clearStoredProfiles();

} // namespace PelvorTest
