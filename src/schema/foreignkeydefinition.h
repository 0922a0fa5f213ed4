#pragma once

#include <QString>

// One foreign key of a designed table, as last loaded.
struct ForeignKeyDefinition
{
    QString originalName;
    QString name;
    QString columns;      // local columns joined by ",": "a,b"
    QString refTable;
    QString refColumns;   // referenced columns joined the same way
    QString onDelete;
    QString onUpdate;
    QString refSchema;    // the referenced table's schema
};
