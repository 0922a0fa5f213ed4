#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class ServerSession;

// One index of a table being rebuilt from information_schema, filled from
// the first statistics row that names it.
struct DdlIndexInfo
{
    QString name;
    bool nonUnique = false;
    bool primary = false;
    QString indexType;
    QStringList columns; // "`col`" or "`col`(prefix)", in key order
};

// The CREATE TABLE text of one table, without a terminating semicolon: the
// server's own SHOW CREATE TABLE text whenever it gives one (read with the
// session's sql_mode emptied, so that it always runs back in a script), else
// a rebuild from information_schema; empty when both fail. A TIMESTAMP
// column's DEFAULT is the UTC text of its instant, whatever the session's
// time zone: the text is for scripts that run it under '+00:00'. Runs its
// statements synchronously on the caller's thread.
QString buildCreateTableStatement(ServerSession* session, const QString& database, const QString& table);

// The rebuild from information_schema (tables, columns, index statistics).
// Foreign keys, CHECK constraints, the table comment and partitioning are
// not written. Empty for a null session or when the table or its columns
// can't be read.
QString buildCreateTableFromSchema(ServerSession* session, const QString& database, const QString& table);

// Whether a SHOW CREATE TABLE text can be used as it stands.
bool isUsableCreateStatement(const QString& ddl);

// The " DEFAULT ..." part of a rebuilt column line, or an empty string:
// COLUMN_DEFAULT as the server gives it (an SQL literal or expression), no
// clause for SQL NULL (no default) and for the text NULL on a NOT NULL column.
QString buildDefaultClause(const QVariant& columnDefault, bool nullable);

// Whether a column type takes a character set.
bool isCharacterColumnType(const QString& columnType);

// One index line of a rebuilt statement, with its two leading blanks.
QString buildIndexClause(const DdlIndexInfo& index);
