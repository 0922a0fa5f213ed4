#pragma once

#include <QString>

// One secondary index of a designed table, as last loaded.
struct IndexDefinition
{
    QString originalName;
    QString name;
    QString columns;   // "`a`, `b`(20) DESC": each name in backticks, with prefix and order
    QString kind;      // "NORMAL", "UNIQUE", "FULLTEXT" or "SPATIAL"
    QString method;    // as the server reports it: "BTREE", "HASH", "FULLTEXT", ...
    QString comment;
};
