#pragma once

#include <QString>

#include <functional>

class DatabaseBridge;
class QWidget;

// Renames a table of one database after asking for the new name. The
// statement names the database, so it never renames a same-named table of
// whatever database the connection has selected; a failure is reported with
// the server's error and not retried in another form.
class TableRenamer
{
public:
    // Asks ("Rename Table"), renames and reports a failure in a box; returns
    // at once. `renamed` learns the new name once the table has it; nothing
    // runs when the dialog was cancelled, the name left empty or unchanged,
    // the rename failed or `parent` went meanwhile. After a lost answer
    // (renamed or not) `readAgain` reads the tables again.
    static void askAndRename(QWidget* parent, DatabaseBridge* bridge, const QString& database, const QString& table,
                             std::function<void(const QString& name)> renamed, std::function<void()> readAgain);

    // The box that tells of a rename that succeeded.
    static void reportRenamed(QWidget* parent, const QString& oldName, const QString& newName);
};
