#pragma once

#include "core/databasecharsetinfo.h"

#include <QHash>
#include <QString>

class ServerSession;

// Character sets as the server's catalog names them, read on `session`.

// A database's default character set and collation; not valid when the
// database is unknown or the catalog cannot be read.
DatabaseCharsetInfo databaseCharset(ServerSession& session, const QString& database);
// The character set of each base table of a database, by table name.
QHash<QString, QString> tableCharsets(ServerSession& session, const QString& database);
// One table's character set; empty when unknown.
QString tableCharset(ServerSession& session, const QString& database, const QString& table);
