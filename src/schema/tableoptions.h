#pragma once

#include <QString>

// The options of a designed table, as last loaded.
struct TableOptions
{
    QString engine;
    QString charset;
    QString collation;
    QString autoIncrement;   // the next AUTO_INCREMENT value as text
};
