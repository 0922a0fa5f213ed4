#include "sqltext/statementkinds.h"

#include "sqltext/sqlrepetition.h"
#include "sqltext/sqlscanner.h"

#include <QList>

bool statementIsSafeToRepeat(const QByteArray& statement, bool backslashEscapes)
{
    const QList<SqlStatementHead> heads = sqlStatementHeads(statement, backslashEscapes);
    if (heads.isEmpty())
        return false;
    for (const SqlStatementHead& head : heads) {
        if (head.executableComment || head.words.isEmpty())
            return false;
        const QByteArray& first = head.words.first();
        const QByteArray second = head.words.value(1);
        if (first == "SELECT" || first == "SHOW" || first == "DESCRIBE" || first == "DESC" || first == "USE")
            continue;
        if (first == "EXPLAIN" && second != "ANALYZE")
            continue;
        if (first == "START" && second == "TRANSACTION")
            continue;
        // BEGIN alone; "BEGIN NOT ATOMIC" opens a compound statement.
        if (first == "BEGIN" && !head.more && (head.words.size() == 1 || (head.words.size() == 2 && second == "WORK")))
            continue;
        return false;
    }
    // A read that writes: a stored function, a sequence, an assignment.
    RepetitionContext session;
    session.backslashEscapes = backslashEscapes;
    return !repeatingChangesData(QString::fromUtf8(statement), session);
}

bool statementEndsTransaction(const QByteArray& statement)
{
    const QList<SqlStatementHead> heads = sqlStatementHeads(statement, true, 1);
    if (heads.isEmpty() || heads.first().words.isEmpty())
        return false;
    const QList<QByteArray>& words = heads.first().words;
    if (words.first() == "COMMIT")
        return true;
    return words.first() == "ROLLBACK" && !words.contains("TO");
}

bool statementStartsWith(const QByteArray& statement, const char* word)
{
    const QList<SqlStatementHead> heads = sqlStatementHeads(statement, true, 1);
    return !heads.isEmpty() && !heads.first().words.isEmpty() && heads.first().words.first() == word;
}

SessionEffects statementSessionEffects(const QByteArray& statement)
{
    SessionEffects effects;
    const QList<SqlStatementHead> heads = sqlStatementHeads(statement);
    for (const SqlStatementHead& head : heads) {
        const QByteArray first = head.words.value(0);
        const QByteArray second = head.words.value(1);
        const bool tables = second == "TABLES" || second == "TABLE";
        // The server does not report a temporary table made from a SELECT
        // as a change of the session's state. CREATE OR REPLACE is taken as
        // one whatever follows: its head may end before TEMPORARY.
        if (first == "CREATE" && (second == "TEMPORARY" || second == "OR"))
            effects.temporaryTable = true;
        // FLUSH TABLES ... WITH READ LOCK / FOR EXPORT hold tables too; a
        // plain FLUSH TABLES counts alike (the words that tell them apart may
        // come after the table names).
        if ((first == "LOCK" || first == "FLUSH") && tables) {
            effects.takesTableLocks = true;
            effects.releasesTableLocks = false;
        } else if ((first == "UNLOCK" && tables) || (first == "START" && second == "TRANSACTION")
                   || (first == "BEGIN" && !head.more
                       && (head.words.size() == 1 || (head.words.size() == 2 && second == "WORK")))) {
            effects.releasesTableLocks = true;
            effects.takesTableLocks = false;
        }
    }
    return effects;
}
