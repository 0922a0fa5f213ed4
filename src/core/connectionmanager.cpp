#include "connectionmanager.h"

#include "core/appsettings.h"
#include "core/connectioninfomap.h"
#include "core/savefilecommit.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QtDebug>

namespace {

// Never change this value: every connection file and every profile file
// exported without a password is keyed with it.
constexpr char builtInSalt[] = "PelvorConnSalt_7Q2m9K4xZ";

// How long a save waits for another running copy of the program to finish
// its own save of the same file.
constexpr int kLockWaitMs = 10000;
constexpr int kLockPollMs = 5;

// Files whose last load in this process failed although they exist and hold
// bytes. A write over one of them first keeps the old file aside.
QMutex unreadableFilesMutex;
QSet<QString> unreadableFiles;

// The profile names this process knows of in the connection file: those it
// last read from it, or last asked to store in it. A profile in the file
// under any other name was stored by another running copy meanwhile.
QMutex knownNamesMutex;
QHash<QString, QSet<QString>> knownNames;

QString fileKey(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

void rememberLoad(const QString& path, bool failedOnExistingData)
{
    QMutexLocker locker(&unreadableFilesMutex);
    if (failedOnExistingData)
        unreadableFiles.insert(fileKey(path));
    else
        unreadableFiles.remove(fileKey(path));
}

bool lastLoadFailed(const QString& path)
{
    QMutexLocker locker(&unreadableFilesMutex);
    return unreadableFiles.contains(fileKey(path));
}

QSet<QString> namesOf(const QList<ConnectionInfo>& connections)
{
    QSet<QString> names;
    names.reserve(connections.size());
    for (const ConnectionInfo& info : connections)
        names.insert(info.displayName);
    return names;
}

void rememberKnownNames(const QString& path, const QList<ConnectionInfo>& connections)
{
    QMutexLocker locker(&knownNamesMutex);
    knownNames.insert(fileKey(path), namesOf(connections));
}

QSet<QString> knownNamesOf(const QString& path)
{
    QMutexLocker locker(&knownNamesMutex);
    return knownNames.value(fileKey(path));
}

// Held while a copy of the program reads the connection file and writes it
// back, so that two running copies never overwrite each other's changes.
class ProfileFileLock
{
public:
    explicit ProfileFileLock(const QString& path)
        : m_lock(path + QStringLiteral(".lock"))
    {
        // QLockFile::tryLock(timeout) sleeps ever longer between attempts
        // (up to seconds), so a copy that saves again and again would keep
        // a waiting copy out for the whole wait. Short, even polls give the
        // waiting copy each gap between two saves.
        QElapsedTimer waited;
        waited.start();
        while (!(m_locked = m_lock.tryLock(0)) && waited.elapsed() < kLockWaitMs)
            QThread::msleep(kLockPollMs);
        if (!m_locked)
            qWarning("Could not lock %s (another copy of the program keeps it busy); nothing was saved",
                     qUtf8Printable(QDir::toNativeSeparators(path)));
    }
    bool isLocked() const { return m_locked; }

private:
    QLockFile m_lock;
    bool m_locked = false;
};

QByteArray keyDigest(const QString& key)
{
    return QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
}

QByteArray xorWithDigest(QByteArray bytes, const QByteArray& digest)
{
    const qsizetype digestSize = digest.size();
    char* data = bytes.data();
    const char* d = digest.constData();
    for (qsizetype i = 0, n = bytes.size(); i < n; ++i)
        data[i] = char(data[i] ^ d[i % digestSize]);
    return bytes;
}

QByteArray encipher(const QByteArray& plain, const QString& key)
{
    return xorWithDigest(plain, keyDigest(key)).toBase64();
}

QByteArray decipher(const QByteArray& base64, const QString& key)
{
    // The default options skip every byte outside the Base64 alphabet, so
    // line breaks and blanks inside the text do no harm.
    return xorWithDigest(QByteArray::fromBase64(base64), keyDigest(key));
}

QString keyFor(const QString& password)
{
    return password.isEmpty() ? ConnectionManager::defaultSalt() : password;
}

QJsonObject toJson(const ConnectionInfo& info)
{
    return QJsonObject::fromVariantMap(connectionInfoToMap(info));
}

ConnectionInfo fromJson(const QJsonObject& o)
{
    // A member that is missing or of another JSON type leaves the default.
    return connectionInfoFromMap(o.toVariantMap());
}

// Renames an unreadable file out of the way of a new write.
bool keepAside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target)) {
        qWarning("Could not read the profile file %s earlier and could not keep it aside as %s; not overwriting it",
                 qUtf8Printable(QDir::toNativeSeparators(path)), qUtf8Printable(QDir::toNativeSeparators(target)));
        return false;
    }
    qWarning("Could not read the profile file %s earlier; kept it as %s before writing a new one",
             qUtf8Printable(QDir::toNativeSeparators(path)), qUtf8Printable(QDir::toNativeSeparators(target)));
    return true;
}

} // namespace

ConnectionManager::ConnectionManager(QObject* parent)
    : QObject(parent)
{
}

ConnectionManager::~ConnectionManager() = default;

QString ConnectionManager::connectionsFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    // Owner-only: the folder holds the connection file and the backups.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if ((QFile::permissions(folder) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser))
        != ownerOnly)
        QFile::setPermissions(folder, ownerOnly);
    return folder + QStringLiteral("/connections.json");
}

QString ConnectionManager::defaultSalt()
{
    const QString salt = AppSettings::themeScope().value(QLatin1String(AppSettings::profileSaltKey)).toString();
    return salt.isEmpty() ? QString::fromLatin1(builtInSalt) : salt;
}

QList<ConnectionInfo> ConnectionManager::loadConnections()
{
    const QString path = connectionsFilePath();
    const QList<ConnectionInfo> connections = loadConnectionsFromFile(path, QString());
    if (!lastLoadFailed(path))
        rememberKnownNames(path, connections);
    return connections;
}

bool ConnectionManager::saveConnections(const QList<ConnectionInfo>& connections)
{
    const QString path = connectionsFilePath();
    const ProfileFileLock lock(path);
    if (!lock.isLocked())
        return false;

    // Another running copy may have stored profiles since this one last
    // read the file; they are kept after this copy's list. Profiles this
    // copy knew of and left out were deleted or renamed here, and go.
    QList<ConnectionInfo> merged = connections;
    const QList<ConnectionInfo> stored = loadConnectionsFromFile(path, QString());
    const QSet<QString> known = knownNamesOf(path);
    QSet<QString> listed = namesOf(connections);
    for (const ConnectionInfo& info : stored) {
        if (!known.contains(info.displayName) && !listed.contains(info.displayName)) {
            merged.append(info);
            listed.insert(info.displayName);
        }
    }
    if (!saveConnectionsToFile(merged, path, QString()))
        return false;
    // Only the caller's names: the kept profiles stay unknown to this copy
    // (its window does not show them) and are kept by its next save too.
    rememberKnownNames(path, connections);
    return true;
}

bool ConnectionManager::saveConnection(const ConnectionInfo& info)
{
    const QString path = connectionsFilePath();
    const ProfileFileLock lock(path);
    if (!lock.isLocked())
        return false;

    QList<ConnectionInfo> connections = loadConnectionsFromFile(path, QString());
    bool replaced = false;
    for (ConnectionInfo& stored : connections) {
        if (stored.displayName == info.displayName) {
            stored = info;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        connections.append(info);
    if (!saveConnectionsToFile(connections, path, QString()))
        return false;
    rememberKnownNames(path, connections);
    return true;
}

QList<ConnectionInfo> ConnectionManager::loadConnectionsFromFile(const QString& path, const QString& password)
{
    const QFileInfo fileInfo(path);
    const bool holdsData = fileInfo.isFile() && fileInfo.size() > 0;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        rememberLoad(path, holdsData);
        return {};
    }
    QByteArray bytes = file.readAll();
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    if (readFailed) {
        rememberLoad(path, holdsData);
        return {};
    }
    if (bytes.isEmpty()) {
        rememberLoad(path, false);
        return {};
    }

    const bool plain = password.isEmpty() && (bytes.front() == '{' || bytes.front() == '[');
    if (!plain) {
        // Invalid UTF-8 after deciphering becomes U+FFFD; the parser then
        // decides whether what is left is a document.
        bytes = QString::fromUtf8(decipher(bytes, keyFor(password))).toUtf8();
    }

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isArray()) {
        rememberLoad(path, true);
        return {};
    }
    rememberLoad(path, false);

    QList<ConnectionInfo> connections;
    const QJsonArray array = document.array();
    connections.reserve(array.size());
    for (const QJsonValue& element : array)
        connections.append(fromJson(element.toObject()));
    return connections;
}

bool ConnectionManager::saveConnectionsToFile(const QList<ConnectionInfo>& connections, const QString& path,
                                              const QString& password)
{
    QJsonArray array;
    for (const ConnectionInfo& info : connections)
        array.append(toJson(info));
    const QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Indented);
    const QByteArray encoded = encipher(text, keyFor(password));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("Could not open %s for writing: %s", qUtf8Printable(QDir::toNativeSeparators(path)),
                 qUtf8Printable(file.errorString()));
        return false;
    }
    // The new file holds passwords: nobody but the owner may read it, not
    // even for the moment between the write and the rename.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The whole text must reach the disk before the old file is replaced:
    // a full disk fails the last flush, not the write into the buffer.
    if (file.write(encoded) != encoded.size() || !file.flush()) {
        qWarning("Could not write %s: %s", qUtf8Printable(QDir::toNativeSeparators(path)),
                 qUtf8Printable(file.errorString()));
        file.cancelWriting();
        return false;
    }
    if (lastLoadFailed(path) && QFileInfo::exists(path)) {
        if (!keepAside(path)) {
            file.cancelWriting();
            return false;
        }
    }
    QString error;
    if (!commitSaveFile(file, &error)) {
        qWarning("Could not save %s: %s", qUtf8Printable(QDir::toNativeSeparators(path)), qUtf8Printable(error));
        return false;
    }
    rememberLoad(path, false);
    return true;
}

QString ConnectionManager::encrypt(const QString& text, const QString& key)
{
    return QString::fromLatin1(encipher(text.toUtf8(), key));
}

QString ConnectionManager::decrypt(const QString& base64, const QString& key)
{
    return QString::fromUtf8(decipher(base64.toUtf8(), key));
}
