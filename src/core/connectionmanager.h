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
    // Both return false when the file could not be written.
    bool saveConnections(const QList<ConnectionInfo>& connections);
    // Replaces the first stored profile of the same name, or appends.
    bool saveConnection(const ConnectionInfo& info);

    // An empty list when the file is missing, unreadable, or does not
    // decipher to a JSON array.
    QList<ConnectionInfo> loadConnectionsFromFile(const QString& path, const QString& password);
    // Atomic, owner-only write; false when the file could not be written.
    // When the last load of `path` in this process failed on an existing,
    // non-empty file, that file is first kept beside it as
    // "<name>.unreadable-<timestamp>", so no profile is lost.
    bool saveConnectionsToFile(const QList<ConnectionInfo>& connections, const QString& path,
                               const QString& password);

    static QString encrypt(const QString& text, const QString& key);
    static QString decrypt(const QString& base64, const QString& key);
};
