#pragma once

#include <QString>

// The SQL of a default value the user typed in the designer: NULL and
// CURRENT_TIMESTAMP (also with "()" or a precision such as "(3)") stay bare
// keywords; anything else becomes an escaped string literal.
QString typedDefaultSql(const QString& typed);
