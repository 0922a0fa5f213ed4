#include "connectionmanager.h"

#include "core/appsettings.h"
#include "core/connectioninfomap.h"
#include "core/savefilecommit.h"
#include "core/sealedprofilefile.h"
#include "core/secretwipe.h"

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
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>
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

QString fileKey(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

QSet<QString> namesOf(const QList<ConnectionInfo>& connections)
{
    QSet<QString> names;
    names.reserve(connections.size());
    for (const ConnectionInfo& info : connections)
        names.insert(info.displayName);
    return names;
}

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// What keeps anything from being written into the folder of `path`: empty
// when the folder looks fine.
QString folderProblem(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir())
        return QString();
    if (!folderInfo.isWritable())
        return QStringLiteral("the folder %1 is read-only").arg(nativePath(folder));
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() < qMax<qint64>(storage.blockSize(), 4096))
        return QStringLiteral("the disk is full");
    return QString();
}

// Why writing `path` failed, the system's own words when the folder tells
// nothing more.
QString writeFailure(const QString& path, const QString& systemText)
{
    const QString problem = folderProblem(path);
    return problem.isEmpty() ? systemText : problem;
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
        // waiting copy each gap between two saves. Only a lock that another
        // running copy holds is waited for: a lock file that cannot be made
        // at all (a read-only folder, a full disk) fails at once.
        QElapsedTimer waited;
        waited.start();
        while (!(m_locked = m_lock.tryLock(0))) {
            if (m_lock.error() != QLockFile::LockFailedError) {
                const QString lockPath = path + QStringLiteral(".lock");
                const QString problem = folderProblem(lockPath);
                m_error = QStringLiteral("the lock file %1 could not be created").arg(nativePath(lockPath));
                if (!problem.isEmpty())
                    m_error += QStringLiteral(": ") + problem;
                break;
            }
            if (waited.elapsed() >= kLockWaitMs) {
                m_error = QStringLiteral("another copy of the program keeps it busy");
                break;
            }
            QThread::msleep(kLockPollMs);
        }
        if (!m_locked)
            qWarning("Could not lock %s (%s); nothing was saved", qUtf8Printable(nativePath(path)),
                     qUtf8Printable(m_error));
    }
    bool isLocked() const { return m_locked; }
    QString error() const { return m_error; }

private:
    QLockFile m_lock;
    bool m_locked = false;
    QString m_error;
};

QByteArray keyDigest(const QString& key)
{
    QByteArray bytes = key.toUtf8();
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    wipeSecret(bytes);
    return digest;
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

// The digest is the whole key stream: it goes the way of the text.
QByteArray encipher(const QByteArray& plain, const QString& key)
{
    QByteArray digest = keyDigest(key);
    // The copy of `plain` detaches before it is changed: the caller's plain
    // text stays the caller's to wipe.
    const QByteArray encoded = xorWithDigest(plain, digest).toBase64();
    wipeSecret(digest);
    return encoded;
}

QByteArray decipher(const QByteArray& base64, const QString& key)
{
    QByteArray digest = keyDigest(key);
    // The default options skip every byte outside the Base64 alphabet, so
    // line breaks and blanks inside the text do no harm.
    QByteArray plain = xorWithDigest(QByteArray::fromBase64(base64), digest);
    wipeSecret(digest);
    return plain;
}

// The deciphered text, invalid UTF-8 sequences replaced by U+FFFD (the
// parser then decides whether what is left is a document). Every buffer on
// the way is wiped.
QByteArray decipheredText(const QByteArray& base64, const QString& key)
{
    QByteArray bytes = decipher(base64, key);
    QString text = QString::fromUtf8(bytes);
    wipeSecret(bytes);
    bytes = text.toUtf8();
    wipeSecret(text);
    return bytes;
}

QString keyFor(const QString& password)
{
    return password.isEmpty() ? ConnectionManager::defaultSalt() : password;
}

// The switches of secrets a profile does not keep. A member is written only
// for a secret that is not kept, so the file of a profile that keeps them
// all is what it always was.
const char* const secretSwitches[] = {"savePassword", "saveSshPassword", "saveSshPassphrase"};

bool* secretSwitch(ConnectionInfo& info, int index)
{
    bool* const fields[] = {&info.savePassword, &info.saveSshPassword, &info.saveSshPassphrase};
    return fields[index];
}

QJsonObject toJson(ConnectionInfo info)
{
    info = ConnectionManager::withoutUnsavedSecrets(info);
    QJsonObject o = QJsonObject::fromVariantMap(connectionInfoToMap(info));
    for (int i = 0; i < 3; ++i) {
        if (!*secretSwitch(info, i))
            o.insert(QLatin1String(secretSwitches[i]), false);
    }
    return o;
}

ConnectionInfo fromJson(const QJsonObject& o)
{
    // A member that is missing or of another JSON type leaves the default.
    ConnectionInfo info = connectionInfoFromMap(o.toVariantMap());
    for (int i = 0; i < 3; ++i) {
        const QJsonValue value = o.value(QLatin1String(secretSwitches[i]));
        if (value.isBool())
            *secretSwitch(info, i) = value.toBool();
    }
    return ConnectionManager::withoutUnsavedSecrets(info);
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

void ConnectionManager::rememberLoad(const QString& path, bool failedOnExistingData)
{
    if (failedOnExistingData)
        m_unreadableFiles.insert(fileKey(path));
    else
        m_unreadableFiles.remove(fileKey(path));
}

bool ConnectionManager::lastLoadFailed(const QString& path) const
{
    return m_unreadableFiles.contains(fileKey(path));
}

void ConnectionManager::rememberKnownNames(const QString& path, const QList<ConnectionInfo>& connections)
{
    m_knownNames.insert(fileKey(path), namesOf(connections));
}

QString ConnectionManager::connectionsFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    // Owner-only: the folder holds the connection file and the backups.
    // Only what others may do is taken away; the owner's own rights (a
    // folder made read-only on purpose) stay as they are.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther
                                            | QFileDevice::ExeOther;
    const QFileDevice::Permissions now = QFile::permissions(folder);
    if (now & others)
        QFile::setPermissions(folder, now & ~(others | QFileDevice::ReadUser | QFileDevice::WriteUser
                                              | QFileDevice::ExeUser));
    return folder + QStringLiteral("/connections.json");
}

ConnectionInfo ConnectionManager::withoutUnsavedSecrets(ConnectionInfo info)
{
    if (!info.savePassword)
        info.password.clear();
    if (!info.saveSshPassword)
        info.sshPassword.clear();
    if (!info.saveSshPassphrase)
        info.sshPassphrase.clear();
    return info;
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

bool ConnectionManager::fail(const QString& cause)
{
    m_lastError = cause;
    return false;
}

bool ConnectionManager::saveConnections(const QList<ConnectionInfo>& connections)
{
    const QString path = connectionsFilePath();
    const ProfileFileLock lock(path);
    if (!lock.isLocked())
        return fail(lock.error());

    // Another running copy may have stored profiles since this one last
    // read the file; they are kept after this copy's list. Profiles this
    // copy knew of and left out were deleted or renamed here, and go.
    QList<ConnectionInfo> merged = connections;
    const QList<ConnectionInfo> stored = loadConnectionsFromFile(path, QString());
    const QSet<QString> known = m_knownNames.value(fileKey(path));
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
        return fail(lock.error());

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

QList<ConnectionInfo> ConnectionManager::loadConnectionsFromFile(const QString& path, const QString& password,
                                                                 FileForm* form)
{
    return takeProfileFile(path, readProfileFile(path, password), form);
}

ConnectionManager::FileContents ConnectionManager::readProfileFile(const QString& path, const QString& password)
{
    FileContents contents;
    const QFileInfo fileInfo(path);
    const bool holdsData = fileInfo.isFile() && fileInfo.size() > 0;

    // Unbuffered: no copy of the bytes stays behind in the device's buffer.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        contents.unreadableData = holdsData;
        return contents;
    }
    QByteArray bytes = file.readAll();
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    // The file's bytes and the plain list drawn from them hold every
    // password: wiped however this ends. (The parsed document's own copies
    // belong to Qt and cannot be.)
    QByteArray plain;
    const auto wipe = qScopeGuard([&] {
        wipeSecret(plain);
        wipeSecret(bytes);
    });
    if (readFailed) {
        contents.unreadableData = holdsData;
        return contents;
    }
    if (bytes.isEmpty())
        return contents;

    FileForm opened = FileForm::Obscured;
    if (SealedProfileFile::isSealed(bytes)) {
        std::optional<QByteArray> unsealed = SealedProfileFile::open(bytes, password);
        if (!unsealed) {
            contents.form = FileForm::SealBroken;
            contents.unreadableData = true;
            return contents;
        }
        plain = std::move(*unsealed);
        opened = FileForm::Sealed;
    } else if (!password.isEmpty() || (bytes.front() != '{' && bytes.front() != '[')) {
        plain = decipheredText(bytes, keyFor(password));
    } else {
        plain = std::move(bytes);
    }

    const QJsonDocument document = QJsonDocument::fromJson(plain);
    if (!document.isArray()) {
        contents.unreadableData = true;
        return contents;
    }
    contents.form = opened;
    const QJsonArray array = document.array();
    contents.profiles.reserve(array.size());
    for (const QJsonValue& element : array)
        contents.profiles.append(fromJson(element.toObject()));
    return contents;
}

QList<ConnectionInfo> ConnectionManager::takeProfileFile(const QString& path, const FileContents& contents,
                                                         FileForm* form)
{
    rememberLoad(path, contents.unreadableData);
    if (form)
        *form = contents.form;
    return contents.profiles;
}

bool ConnectionManager::saveConnectionsToFile(const QList<ConnectionInfo>& connections, const QString& path,
                                              const QString& password)
{
    return writeProfileFile(path, profileFileBytes(connections, password));
}

QByteArray ConnectionManager::profileFileBytes(const QList<ConnectionInfo>& connections, const QString& password)
{
    QJsonArray array;
    for (const ConnectionInfo& info : connections)
        array.append(toJson(info));
    QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Indented);
    // With a password the file is sealed with it; without one it keeps the
    // first form, which every earlier version of the program reads.
    const QByteArray encoded = password.isEmpty() ? encipher(text, keyFor(password))
                                                  : SealedProfileFile::seal(text, password);
    wipeSecret(text);
    return encoded;
}

bool ConnectionManager::writeProfileFile(const QString& path, const QByteArray& encoded)
{
    m_lastError.clear();
    if (encoded.isEmpty()) {
        qWarning("Could not seal %s", qUtf8Printable(nativePath(path)));
        return fail(QStringLiteral("the file could not be sealed"));
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("Could not open %s for writing: %s", qUtf8Printable(nativePath(path)),
                 qUtf8Printable(file.errorString()));
        return fail(writeFailure(path, file.errorString()));
    }
    // The new file holds passwords: nobody but the owner may read it, not
    // even for the moment between the write and the rename.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The whole text must reach the disk before the old file is replaced:
    // a full disk fails the last flush, not the write into the buffer.
    if (file.write(encoded) != encoded.size() || !file.flush()) {
        const QString error = file.errorString();
        qWarning("Could not write %s: %s", qUtf8Printable(nativePath(path)), qUtf8Printable(error));
        file.cancelWriting();
        return fail(writeFailure(path, error));
    }
    if (lastLoadFailed(path) && QFileInfo::exists(path)) {
        if (!keepAside(path)) {
            file.cancelWriting();
            return fail(QStringLiteral("the unreadable file there could not be kept aside"));
        }
    }
    QString error;
    if (!commitSaveFile(file, &error)) {
        qWarning("Could not save %s: %s", qUtf8Printable(nativePath(path)), qUtf8Printable(error));
        return fail(writeFailure(path, error));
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
