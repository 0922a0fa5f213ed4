#pragma once

#include <QString>
#include <QStringList>

class ServerSession;

// Whether the account that dumps a database may see every object a dump
// writes of it: the server lists only the triggers, routines and events an
// account has a right to (TRIGGER on the table; SELECT on mysql.proc or a
// routine privilege on the database; EVENT), and leaves the rest out
// without a word. Read from SHOW GRANTS on the dump's session (blocking).
class DumpRights
{
public:
    // The warning a dump ends with when its account may not see them all
    // (empty when it sees every one): of the triggers of `tables`, and with
    // `programs` of the database's procedures, functions, packages and
    // events too.
    static QString warning(ServerSession* session, const QString& database, const QStringList& tables,
                           bool programs);
};
