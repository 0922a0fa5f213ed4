#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// Where the backups of a database live and how they are named and listed:
// one folder per database under "backups" in the application data folder,
// one file per backup, "<database>_yyyy-MM-dd_HHmmss.sql".
//
// A database name may hold any character. It becomes one safe path part:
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

// The database name as a file or folder name.
QString pathPart(const QString& database);

// The folder of the database's backups (created with its parents when
// `create`): the application data folder + "/backups/" + pathPart().
QString folder(const QString& database, bool create = true);

// "<pathPart>_yyyy-MM-dd_HHmmss.sql" for a backup started at `time`.
QString fileName(const QString& database, const QDateTime& time);

// The backups in `folderPath` of `database`, newest first: its own files
// ("<pathPart>_yyyy-MM-dd_HHmmss.sql") and files named "backup_*.sql".
QList<Entry> list(const QString& folderPath, const QString& database);

} // namespace BackupStore
