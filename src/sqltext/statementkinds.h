#pragma once

#include <QByteArray>

// What a statement text does to the session it runs on, read from its
// words (quoted text and comments left out).

// True when every statement of the text only reads (SELECT, SHOW,
// DESCRIBE, EXPLAIN without ANALYZE) or only sets up a session (USE,
// START TRANSACTION, BEGIN), and none may write when it runs again (a
// SELECT of a stored function, a sequence, ":="; see
// repeatingChangesData): sending it again after it may already have run
// changes nothing. `backslashEscapes` is false for a session whose sql_mode
// holds NO_BACKSLASH_ESCAPES, where a backslash ends no quote.
bool statementIsSafeToRepeat(const QByteArray& statement, bool backslashEscapes = true);

// True when the text's first statement ends a transaction (COMMIT,
// ROLLBACK, but not ROLLBACK TO a savepoint).
bool statementEndsTransaction(const QByteArray& statement);

// True when the text's first statement begins with `word` (upper case).
bool statementStartsWith(const QByteArray& statement, const char* word);

// What the statements of a text leave on their session beyond what the
// server reports: table locks taken (LOCK TABLES, FLUSH TABLES) or released
// (UNLOCK TABLES, a new transaction), and temporary tables (the server does
// not report every one, CREATE TEMPORARY TABLE ... SELECT among them). The
// last statement that takes or releases table locks counts.
struct SessionEffects
{
    bool takesTableLocks = false;
    bool releasesTableLocks = false;
    bool temporaryTable = false;
};
SessionEffects statementSessionEffects(const QByteArray& statement);
