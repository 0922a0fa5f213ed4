#pragma once

#include <QString>

// One table (or, with an empty table name, one database) on one of the
// window's connections: the identity number of the connection's tree item,
// the database and the table. It names a table for as long as the
// connection item lives, never by the item's address.
struct TableRef
{
    quint64 connection = 0;
    QString database;
    QString table;

    bool operator==(const TableRef& other) const
    {
        return connection == other.connection && database == other.database && table == other.table;
    }
    bool operator!=(const TableRef& other) const { return !(*this == other); }
};
