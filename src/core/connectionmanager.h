#pragma once

#include "connectioninfo.h"

#include <QList>
#include <QObject>
#include <QString>

// The saved connection profiles: "connections.json" in the application data
// folder, and the profile files the user exports and imports. Both hold the
// profile list as indented JSON, XOR-ed with the SHA-256 digest of a key text
// and written as one line of Base64. Every operation reads or writes the
// whole file; use it from the GUI thread only.
class ConnectionManager : public QObject
{
    Q_OBJECT

public:
    explicit ConnectionManager(QObject* parent = nullptr);
    ~ConnectionManager() override;

    // Path of "connections.json"; creates the owner-only data folder.
    static QString connectionsFilePath();

    // The key text used when no password is given: the "security/profileSalt"
    // setting, or the built-in value when it is not set. Files written with
    // one key text open only with the same one.
    static QString defaultSalt();

    QList<ConnectionInfo> loadConnections();
    // Writes the list as the whole store, under a lock file that another
    // running copy of the program respects. Profiles that copy stored since
    // this process last read or wrote the file are kept (after the list);
    // profiles this process knew of and left out are removed. False when
    // the file could not be locked or written: it is then unchanged.
    bool saveConnections(const QList<ConnectionInfo>& connections);
    // Under the same lock: re-reads the file, replaces the first stored
    // profile of the same name or appends, and writes it back.
    bool saveConnection(const ConnectionInfo& info);

    // An empty list when the file is missing, unreadable, or does not
    // decipher to a JSON array.
    QList<ConnectionInfo> loadConnectionsFromFile(const QString& path, const QString& password);
    // Atomic, owner-only write; false when the file could not be written
    // whole (a full disk included), and the old file is then unchanged.
    // When the last load of `path` in this process failed on an existing,
    // non-empty file, that file is first kept beside it as
    // "<name>.unreadable-<timestamp>", so no profile is lost.
    bool saveConnectionsToFile(const QList<ConnectionInfo>& connections, const QString& path,
                               const QString& password);

    static QString encrypt(const QString& text, const QString& key);
    static QString decrypt(const QString& base64, const QString& key);
};
