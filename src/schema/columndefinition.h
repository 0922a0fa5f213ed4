#pragma once

#include <QString>

// One column of a designed table: as loaded from the server (the designer's
// record of the table) or as a grid row holds it when the design is saved.
struct ColumnDefinition
{
    QString name;
    QString originalName;   // the name at load; empty for a column added since
    QString type;           // base type: "varchar", "int", ... without width or flags
    QString length;         // the text between the type's parentheses; only the precision of a type with a scale
    QString decimals;       // the scale of DECIMAL, FLOAT and DOUBLE: the "2" of decimal(10,2)
    bool notNull = false;
    bool isVirtual = false; // a generated column that is computed when read (else stored)
    bool primaryKey = false;
    QString comment;
    QString defaultValue;   // as the grid shows it; empty for none and for NULL
    bool autoIncrement = false;
    bool isUnsigned = false;
    bool isZerofill = false;

    // What the grid does not show. A column that is written again (renamed,
    // moved, edited) carries these as loaded, so the server keeps them.
    bool hasDefault = false;      // the server reports a default (DEFAULT NULL included)
    QString defaultSql;           // that default in the server's own notation: 'a', 0, current_timestamp(), NULL
    QString charset;              // empty for columns without a character set
    QString collation;
    QString onUpdate;             // "current_timestamp()" for ON UPDATE current_timestamp()
    QString generationExpression; // empty for an ordinary column
    bool generationStored = false;
    bool invisible = false;
    bool compressed = false;      // COMPRESSED (MariaDB's column compression)
    bool withoutSystemVersioning = false; // WITHOUT SYSTEM VERSIONING in a versioned table
    QString srid;                 // the spatial reference system of a geometry column; empty for none
    QString checkClause;          // the column's own CHECK, such as json_valid(`j`)
    int keySequence = 0;          // 1-based place in the primary key, 0 when not a key column
    QString keySubPart;           // prefix length of the column in the primary key
};
