#pragma once

#include <QString>

// A database's default character set and collation.
struct DatabaseCharsetInfo
{
    QString charset;
    QString collation;
    bool valid = false; // true exactly when charset is not empty
};
