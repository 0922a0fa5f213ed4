#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What an account may do, as SHOW GRANTS lists it for a session: its own
// grants, PUBLIC's and those of its current role. Enough to tell whether the
// server shows the account every object of a kind (it lists only the
// triggers, routines and events an account has a right to, and leaves the
// rest out without a word). A line it does not read grants nothing.
class AccountGrants
{
public:
    // The lines of SHOW GRANTS, as the server writes them.
    static AccountGrants fromLines(const QStringList& lines);

    // Whether `privilege` (as SHOW GRANTS names it: "TRIGGER", "EVENT",
    // "CREATE ROUTINE") is held on every table of `database`: granted on
    // all databases, or on a database whose name (a pattern of "_" and "%",
    // "\" escaping) matches it; with `table`, also on that table alone.
    bool holds(const QString& privilege, const QString& database, const QString& table = QString()) const;

private:
    struct Grant
    {
        QStringList privileges; // upper case; "ALL PRIVILEGES" holds every one
        bool global = false;    // ON *.*
        QString database;       // a pattern, when not global
        QString table;          // empty: every table of the database
    };

    QList<Grant> m_grants;
};
