/*
 * Sets up and reads back the stored connection profiles and the window-scope "groups" setting.
 * Each profile call goes through a fresh ConnectionManager, so it reads or writes the connection
 * file as the application does. decodedFirstForm undoes the Base64 and repeating-XOR encoding
 * independently, so a test can check the file's bytes on their own.
 */
#include "storedprofiles.h"

#include "core/appsettings.h"
#include "core/connectionmanager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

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
        if (info.displayName == name)
            return info;
    }
    return ConnectionInfo();
}

QJsonArray decodedFirstForm(const QByteArray& file, const QString& key)
{
    QByteArray bytes = QByteArray::fromBase64(file);
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    // Byte i is XOR-ed with digest byte i mod 32 (a SHA-256 digest has 32 bytes), so byte 33 uses
    // digest byte 1.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ digest[i % digest.size()]);
    // Text that is not JSON, or a JSON object rather than an array, gives an empty array.
    return QJsonDocument::fromJson(bytes).array();
}

QJsonArray decodedConnectionFile()
{
    QFile file(ConnectionManager::connectionsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodedFirstForm(file.readAll(), QStringLiteral("PelvorConnSalt_7Q2m9K4xZ"));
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
    // A folder standing at the file's path has to be removed recursively, because QFile::remove
    // alone would leave it there.
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    QFile::remove(path);
    AppSettings::windowScope().remove(QLatin1String(AppSettings::groupsKey));
}

} // namespace PelvorTest
