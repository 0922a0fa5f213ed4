/*
 * Reads a statement text's words through sqlStatementHeads() and answers what the text does to its
 * session: whether it only sets the session up, whether its first statement ends a transaction or
 * starts with a given word, and which table locks it leaves taken or released.
 */
#include "sqltext/statementkinds.h"

#include "sqltext/sqlscanner.h"

#include <QList>

#include <algorithm>

namespace {

// USE, START TRANSACTION, or BEGIN alone ("BEGIN NOT ATOMIC" opens a
// compound statement).
bool setsUpSession(const SqlStatementHead& head)
{
    // Callers pass only heads that hold words, since first() on an empty list is undefined.
    const QByteArray& first = head.words.first();
    const QByteArray second = head.words.value(1);
    return first == "USE" || (first == "START" && second == "TRANSACTION")
           || (first == "BEGIN" && !head.more && (head.words.size() == 1 || (head.words.size() == 2 && second == "WORK")));
}

} // namespace

bool statementOnlySetsUpSession(const QByteArray& statement, bool backslashEscapes)
{
    const QList<SqlStatementHead> heads = sqlStatementHeads(statement, backslashEscapes);
    return !heads.isEmpty() && std::all_of(heads.cbegin(), heads.cend(), [](const SqlStatementHead& head) {
        // One head inside an executable comment, or one without words, makes the whole text false,
        // so "USE db; SELECT 1" is false, and so is an empty text.
        return !head.executableComment && !head.words.isEmpty() && setsUpSession(head);
    });
}

bool statementEndsTransaction(const QByteArray& statement)
{
    const QList<SqlStatementHead> heads = sqlStatementHeads(statement, true, 1);
    if (heads.isEmpty() || heads.first().words.isEmpty())
        return false;
    const QList<QByteArray>& words = heads.first().words;
    if (words.first() == "COMMIT")
        return true;
    // A TO anywhere among the words rules it out, so "ROLLBACK WORK TO SAVEPOINT s" does not end
    // the transaction either.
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
        // FLUSH TABLES ... WITH READ LOCK / FOR EXPORT hold tables too; a
        // plain FLUSH TABLES counts alike (the words that tell them apart may
        // come after the table names).
        if ((first == "LOCK" || first == "FLUSH") && tables) {
            // Each branch sets both flags, so a later statement undoes an earlier one: "LOCK
            // TABLES t WRITE; UNLOCK TABLES" ends with releases true and takes false.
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
