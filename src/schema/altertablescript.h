#pragma once

#include <QString>
#include <QStringList>

// What one save of the table designer sends.
struct AlterTableScript
{
    // Statements that must run on their own before the main statement.
    QStringList preparation;
    // The foreign key each of them drops (the main statement adds it again
    // with its new definition).
    QStringList preparedKeys;
    // The ALTER TABLE; empty when nothing changed.
    QString statement;
    // Statements that put back what the preparation removed, run when the
    // main statement fails.
    QStringList recovery;
    // Why nothing may be sent (a value the user typed that cannot go into
    // SQL); empty when the script can run.
    QString problem;
};

// The script as the SQL Preview shows it: each statement that Save sends,
// in order, ending with ";"; a comment naming the problem when nothing may
// be sent; empty when there is nothing to send.
QString alterTableScriptText(const AlterTableScript& script);
