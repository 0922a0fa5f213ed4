#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// Where the backups of a database live and how they are named and listed:
// one folder per server (the connection's name) and database,
// "backups/servers/<server>/<database>" in the application data folder, one
// file per backup, "<database>_yyyy-MM-dd_HHmmss.sql", which names its
// server in its header. Backups of a database of the same name on another
// server are never in its folder. Earlier versions kept one folder per
// database for every server, "backups/<database>": the backups found there
// are listed too, as made on an unknown server.
//
// A name may hold any character. It becomes one safe path part:
// "/", "\", "*", "?", "[", "]", "%", control characters and a leading "."
// are percent-encoded (so "../x" or "a/b" never leave the backups folder),
// every other name stays as it is. The listing takes a database's own files
// by their exact name, never by a pattern the name could widen.
namespace BackupStore {

struct Entry
{
    QString path;  // absolute
    QString text;  // "shop 2025-01-02 10:30:00 (0.01 MB)"
};

// A server or database name as a file or folder name.
QString pathPart(const QString& name);

// The folder of the server's backups of the database (created with its
// parents when `create`): the application data folder + "/backups/servers/"
// + pathPart(server) + "/" + pathPart(database).
QString folder(const QString& server, const QString& database, bool create = true);

// The folder earlier versions kept the database's backups in, whatever
// their server: the application data folder + "/backups/" + pathPart().
// Never created.
QString sharedFolder(const QString& database);

// The header line that names a backup's server, and the server a backup
// file names there (empty when it names none, as earlier backups).
QString serverLine(const QString& server);
QString recordedServer(const QString& path);

// "<pathPart>_yyyy-MM-dd_HHmmss.sql" for a backup started at `time`.
QString fileName(const QString& database, const QDateTime& time);

// The backups in `folderPath` of `database`, newest first: its own files
// ("<pathPart>_yyyy-MM-dd_HHmmss.sql") and files named "backup_*.sql".
QList<Entry> list(const QString& folderPath, const QString& database);

} // namespace BackupStore
