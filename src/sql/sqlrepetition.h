#pragma once

#include <QString>
#include <QStringView>

// Whether a statement may be sent more than once for one request of the
// user (a page, a row count) without changing anything: pure logic on the
// statement's text, read as the server reads it (quotes, comments and the
// code of executable comments told apart).

// True when running the statement again could change data or consume
// values, so it must be sent exactly once:
//  - it calls a function that is not one the server provides itself: a
//    stored function or a loadable one, which may write (a name with its
//    database, or in backticks, always counts as one);
//  - it uses a sequence: NEXTVAL, LASTVAL, SETVAL, NEXT VALUE FOR or
//    PREVIOUS VALUE FOR;
//  - it assigns a user variable with ":=".
// A name the server provides wins over a stored function of the same name
// when called without its database, so the built-in names are safe.
bool repeatingChangesData(QStringView statement);

// True for the name (any letter case) of a function that MariaDB provides
// itself, or of a word that is never a function call before "(" (IN,
// EXISTS, a type in CAST ...).
bool isServerBuiltinName(QStringView name);
