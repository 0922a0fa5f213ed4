#pragma once

#include <QString>

class DatabaseBridge;
class QWidget;

// Renames a table of one database after asking for the new name. The
// statement names the database, so it never renames a same-named table of
// whatever database the connection has selected; a failure is reported with
// the server's error and not retried in another form.
class TableRenamer
{
public:
    // Asks ("Rename Table"), renames and reports a failure in a box. The new
    // name, or empty when the dialog was cancelled, the name left empty or
    // unchanged, or the rename failed.
    static QString askAndRename(QWidget* parent, DatabaseBridge* bridge, const QString& database,
                                const QString& table);

    // The box that tells of a rename that succeeded.
    static void reportRenamed(QWidget* parent, const QString& oldName, const QString& newName);
};
