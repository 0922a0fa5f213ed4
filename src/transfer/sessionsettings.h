#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class DatabaseBridge;

// The settings of a session (its session system variables: character set
// and collation, time zone, sql_mode, foreign-key and unique checks, and
// every other one that can be set), read before a script runs on the shared
// connection and put back after it, as a dump file's footer puts back what
// its header changed: the tabs and tasks that use the connection later find
// it as they left it, whatever the script set.
//
// Left out are the values that change by themselves (the time stamp, the
// last insert id, the random seeds) and autocommit, which the script's
// transaction sets and ends. Runs its statements on the calling thread.
class SessionSettings
{
public:
    // Reads every setting; false, with the server's error, when it cannot.
    bool read(DatabaseBridge* bridge, QString* error = nullptr);
    bool isEmpty() const { return m_names.isEmpty(); }

    // The value read for a setting ("time_zone"); invalid when it was not read.
    QVariant value(const QByteArray& name) const;

    // Sets back every setting whose value on the session now differs from
    // the one read; returns the names of those that could not be set back
    // (empty when all were, or when nothing was read).
    QStringList restore(DatabaseBridge* bridge) const;

private:
    static QByteArray assignment(const QByteArray& name, const QVariant& value);
    QVariantList currentValues(DatabaseBridge* bridge, QString* error) const;

    QList<QByteArray> m_names; // lower-case, sorted
    QVariantList m_values;
};
