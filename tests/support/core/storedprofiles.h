#pragma once

#include "core/connectioninfo.h"

#include <QJsonArray>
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
// A file of the first form decoded here, apart from the program's own code:
// Base64, XOR-ed with the SHA-256 digest of the key text, a JSON array
// (empty when it is none).
QJsonArray decodedFirstForm(const QByteArray& file, const QString& key);
// The connection file so decoded, with the built-in key text.
QJsonArray decodedConnectionFile();
QStringList groupsSetting();
void setGroupsSetting(const QStringList& groups);
// Removes the connection file (or whatever stands in its place) and the
// "groups" setting.
void clearStoredProfiles();

} // namespace PelvorTest
