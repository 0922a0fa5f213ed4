#pragma once

#include <QList>
#include <QString>

// What the designer shows of a table without editing it: its CHECK
// constraints, its triggers and its comment.

struct TableCheck
{
    QString name;
    QString clause;   // the expression, as the server keeps it
};

struct TableTrigger
{
    QString name;
    QString timing;     // "BEFORE" or "AFTER"
    QString event;      // "INSERT", "UPDATE" or "DELETE"
    QString statement;  // the trigger's body
};

struct TableExtras
{
    QList<TableCheck> checks;
    QList<TableTrigger> triggers;
    QString comment;
    // What could not be read, and why; empty when all was read.
    QString error;
};
