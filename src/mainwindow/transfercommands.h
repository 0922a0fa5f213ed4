#pragma once

#include "transfer/queryexport.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class DatabaseBridge;
class QObject;
class QWidget;

// The transfer tools as the tree's menus, the database page's list and the
// work tabs open them for one database: the export and import wizards of a
// table, the export wizard of a query, a dump of a table or of the whole
// database into a file the user picks, and an SQL script file run against
// the database. Dialogs are parented to `parent`; the dump and script
// windows stay open beside the window and go when closed.
class TransferCommands
{
public:
    TransferCommands(QWidget* parent, DatabaseBridge* bridge, const QString& database);

    // The export wizard of `table`, modal.
    void exportTable(const QString& table) const;
    // The import wizard of `table`, modal. True when it ended with rows
    // imported ("Done").
    bool importIntoTable(const QString& table) const;
    // The export wizard of the rows of a query tab's statement, run in the
    // query's database, modeless: `parent` stays usable, and the wizard
    // closes with it.
    void exportQuery(const QueryExport& query) const;
    // Asks for the file ("Dump Table", `table`.sql) and starts the dump in
    // its own window. False when no file was chosen.
    bool dumpTable(const QString& table) const;
    // The same for every table and view of the database ("Dump Database",
    // database_full_dump.sql).
    bool dumpDatabase() const;
    // Asks for a script file and starts running it in its own window;
    // `onFinished` runs (in `context`, while it lives) when the run has
    // ended, with true when every statement succeeded. False when no file
    // was chosen.
    bool executeSqlFile(QObject* context, const std::function<void(bool success)>& onFinished) const;

private:
    bool dump(const QString& caption, const QString& fileName, const QString& table) const;

    QPointer<QWidget> m_parent;
    QPointer<DatabaseBridge> m_bridge;
    QString m_database;
};
