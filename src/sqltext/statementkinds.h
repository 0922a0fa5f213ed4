#pragma once

#include <QByteArray>

// What a statement text does to the session it runs on, read from its
// words (quoted text and comments left out).

// True when every statement of the text only sets up the session (USE,
// START TRANSACTION, BEGIN): sending it again on a new session doubles
// nothing.
bool statementOnlySetsUpSession(const QByteArray& statement, bool backslashEscapes = true);

// True when the text's first statement ends a transaction (COMMIT,
// ROLLBACK, but not ROLLBACK TO a savepoint).
bool statementEndsTransaction(const QByteArray& statement);

// True when the text's first statement begins with `word` (upper case).
bool statementStartsWith(const QByteArray& statement, const char* word);

// The table locks the statements of a text take (LOCK TABLES, FLUSH
// TABLES) or release (UNLOCK TABLES, a new transaction) on their session:
// the last statement that takes or releases them counts.
struct SessionEffects
{
    bool takesTableLocks = false;
    bool releasesTableLocks = false;
};
SessionEffects statementSessionEffects(const QByteArray& statement);
