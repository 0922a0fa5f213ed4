#pragma once

#include "connectioninfo.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

// The saved connection profiles: "connections.json" in the application data
// folder, and the profile files the user exports and imports. Both hold the
// profile list as indented JSON. "connections.json", and a profile file
// written without a password, hold it XOR-ed with the SHA-256 digest of a
// key text, as one line of Base64: that only obscures it, and the file's
// owner-only permissions are what protect it. A profile file written with a
// password is sealed with it (SealedProfileFile). Secrets a profile does
// not keep never reach any file; the plain text of a list is wiped from
// memory once it has been read or written. Every operation reads or writes
// the whole file; use it from the GUI thread only (except the static halves
// below). What an object remembers of the
// files it read and wrote is its own: the window keeps one and hands it to
// whoever reads or writes profiles for it.
class ConnectionManager : public QObject
{
    Q_OBJECT

public:
    // What a profile file turned out to be when it was read.
    enum class FileForm {
        Unreadable, // missing, unreadable, or no profile list in it
        Sealed,     // sealed with a password, and opened with it
        Obscured,   // the first form or plain JSON: nothing but a key text guards it
        SealBroken, // sealed, but not opened: a wrong password or a changed byte
    };

    explicit ConnectionManager(QObject* parent = nullptr);
    ~ConnectionManager() override;

    // Path of "connections.json"; creates the owner-only data folder.
    static QString connectionsFilePath();

    // The profile as the store keeps it: every secret the profile chose not
    // to keep is left out.
    static ConnectionInfo withoutUnsavedSecrets(ConnectionInfo info);

    // The key text used when no password is given: the "security/profileSalt"
    // setting, or the built-in value when it is not set. Files written with
    // one key text open only with the same one.
    static QString defaultSalt();

    QList<ConnectionInfo> loadConnections();
    // Writes the list as the whole store, under a lock file that another
    // running copy of the program respects. Profiles that copy stored since
    // this process last read or wrote the file are kept (after the list);
    // profiles this process knew of and left out are removed. False when
    // the file could not be locked or written: it is then unchanged, and
    // lastError() says why.
    bool saveConnections(const QList<ConnectionInfo>& connections);
    // Under the same lock: re-reads the file, replaces the first stored
    // profile of the same name or appends, and writes it back.
    bool saveConnection(const ConnectionInfo& info);

    // An empty list when the file is missing, unreadable, or does not
    // open or decipher to a JSON array; `form` (when given) says which.
    QList<ConnectionInfo> loadConnectionsFromFile(const QString& path, const QString& password,
                                                  FileForm* form = nullptr);
    // Atomic, owner-only write, sealed with `password` when it is not empty;
    // false when the file could not be written whole (a full disk
    // included), and the old file is then unchanged.
    // When the last load of `path` in this process failed on an existing,
    // non-empty file, that file is first kept beside it as
    // "<name>.unreadable-<timestamp>", so no profile is lost.
    bool saveConnectionsToFile(const QList<ConnectionInfo>& connections, const QString& path,
                               const QString& password);

    // The two calls above, each in two halves, for a caller that keeps the
    // user-interface thread free while a sealed file's key is derived
    // (about a second): the static half does the reading or sealing and
    // touches no object, on any thread; the other half, on this object's
    // thread, records and writes as the whole call does.
    struct FileContents {
        QList<ConnectionInfo> profiles;
        FileForm form = FileForm::Unreadable;
        // The file exists and holds bytes that gave no profile list.
        bool unreadableData = false;
    };
    static FileContents readProfileFile(const QString& path, const QString& password);
    QList<ConnectionInfo> takeProfileFile(const QString& path, const FileContents& contents,
                                          FileForm* form = nullptr);
    // The whole file, ready to write; empty when it could not be sealed.
    static QByteArray profileFileBytes(const QList<ConnectionInfo>& connections, const QString& password);
    bool writeProfileFile(const QString& path, const QByteArray& bytes);

    // Why the last save failed ("the folder ... is read-only", "the disk is
    // full", ...); empty after a success.
    QString lastError() const { return m_lastError; }

    static QString encrypt(const QString& text, const QString& key);
    static QString decrypt(const QString& base64, const QString& key);

private:
    bool fail(const QString& cause);
    void rememberLoad(const QString& path, bool failedOnExistingData);
    bool lastLoadFailed(const QString& path) const;
    void rememberKnownNames(const QString& path, const QList<ConnectionInfo>& connections);

    QString m_lastError;
    // Files whose last load failed although they exist and hold bytes. A
    // write over one of them first keeps the old file aside.
    QSet<QString> m_unreadableFiles;
    // Per file, the profile names this object knows of in it: those it last
    // read from it, or last asked to store in it. A profile in the file under
    // any other name was stored by another running copy meanwhile.
    QHash<QString, QSet<QString>> m_knownNames;
};
