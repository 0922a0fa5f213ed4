/*
 * Runs a statement of the user's again only once the program proves it pure and the server holds
 * it to a read. prepare() is the gate: it refuses inside a transaction, for several statements, or
 * when the session's state generation moved. It then runs PurityProof through catalog look-ups on
 * the same session and wraps the statement in "SET STATEMENT tx_read_only = 1 … FOR". read() and
 * stream() each bind the thread, hold the session's lock, check the session, call prepare(), send,
 * and allow multiple statements again; explain() proves on its own terms. refusalOf() maps the
 * server's read-only error to ReadRefusal::Writes for the texts of notRunText() and
 * reasonPhrase().
 */
#include "provenrerun.h"

#include "cellrule.h"
#include "mysqlthreadguard.h"
#include "purityproof.h"
#include "sqltext/sqlscanner.h"
#include "sqltext/statementkinds.h"
#include "sqltext/statementpurity.h"

#include <QScopedValueRollback>

#include <mysql.h>

namespace {

// ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION: a statement under the proof of
// a read wrote.
constexpr unsigned int kReadOnlyRefused = 1792;

} // namespace

ProvenReRun::ProvenReRun(ServerSession* session)
    : m_session(session)
{
}

// Only code 1792 counts as a refusal. Every other code, including 0 when there is no connection,
// maps to None, so the server's own error text stands.
ReadRefusal ProvenReRun::refusalOf(unsigned int errorCode)
{
    return errorCode == kReadOnlyRefused ? ReadRefusal::Writes : ReadRefusal::None;
}

// Writes and None return `reason` unchanged; sendAgain writes its own text for a Writes refusal.
QString ProvenReRun::notRunText(ReadRefusal refusal, const QString& reason)
{
    switch (refusal) {
    case ReadRefusal::InTransaction:
        return QStringLiteral("Not run again inside the open transaction, where the server cannot prove that the "
                              "statement only reads.");
    case ReadRefusal::SeveralStatements:
        return QStringLiteral("Not run again: the text holds more than one statement, and the server proves only "
                              "one statement at a time to be a read.");
    case ReadRefusal::SessionChanged:
        return QStringLiteral("Not run again: the session's state changed since the statement ran (a statement of "
                              "this connection's query tabs set something, made a temporary table or took a "
                              "lock), so it could read something else now.");
    case ReadRefusal::NotProven:
        // The proof's phrase becomes a sentence: "it calls x()" gives "Not run again: it calls
        // x().".
        return QStringLiteral("Not run again: %1.").arg(reason);
    case ReadRefusal::Writes:
    case ReadRefusal::None:
        break;
    }
    return reason;
}

// Mirrors notRunText as clauses that go inside another sentence, without the leading "Not run
// again" or the closing full stop.
QString ProvenReRun::reasonPhrase(ReadRefusal refusal, const QString& errorText)
{
    switch (refusal) {
    case ReadRefusal::InTransaction:
        return QStringLiteral("inside the open transaction the server cannot prove that it only reads");
    case ReadRefusal::SeveralStatements:
        return QStringLiteral("it holds more than one statement, and the server proves one statement at a time to "
                              "be a read");
    case ReadRefusal::SessionChanged:
        return QStringLiteral("the session's state changed since it ran (a statement of this connection's query "
                              "tabs set something, made a temporary table or took a lock)");
    case ReadRefusal::Writes:
        return QStringLiteral("the server refused to run it again as a read: it writes when it runs");
    case ReadRefusal::NotProven: {
        // The phrase is recovered from the error that notRunText built: "Not run again: it calls
        // x()." loses its prefix and full stop and gives "it calls x()". A text without the prefix
        // only loses a trailing full stop.
        QString phrase = errorText;
        const QString prefix = QStringLiteral("Not run again: ");
        if (phrase.startsWith(prefix))
            phrase.remove(0, prefix.size());
        if (phrase.endsWith(QLatin1Char('.')))
            phrase.chop(1);
        return phrase;
    }
    case ReadRefusal::None:
        break;
    }
    // For None the error text passes through as it is.
    return errorText;
}

// The cheap checks come before the proof, so no catalog read goes out when a refusal is already
// certain. Every refusal sets both *refusal and *errorText and leaves *text untouched.
bool ProvenReRun::prepare(const QByteArray& statement, const QString& database, quint64 ranInState, Shape shape,
                          QByteArray* text, ReadRefusal* refusal, QString* errorText)
{
    ServerSession* session = m_session;
    if (session->transactionOpen()) {
        // A read-only statement inside the user's transaction is not held
        // to it by the server: there is no proof, so nothing is sent.
        *refusal = ReadRefusal::InTransaction;
        *errorText = notRunText(*refusal, QString());
        return false;
    }
    // The setting holds for the first of several statements, which would
    // leave the rest unproven.
    if (sqlStatementHeads(statement, session->backslashEscapes(), 2).size() > 1) {
        *refusal = ReadRefusal::SeveralStatements;
        *errorText = notRunText(*refusal, QString());
        return false;
    }
    // A ranInState of 0 skips this check. Otherwise any statement since that moved the session's
    // generation is refused: one that ran in state 7, with the session now at 8, is not run again.
    if (ranInState != 0 && ranInState != session->stateGeneration()) {
        *refusal = ReadRefusal::SessionChanged;
        *errorText = notRunText(*refusal, QString());
        return false;
    }
    PurityQuoting quoting;
    quoting.backslashEscapes = session->backslashEscapes();
    // The words are read under the session's backslash mode, so a backslash-escaped quote inside a
    // string is not taken for the string's end.
    const PurityReading reading = readStatementPurity(QString::fromUtf8(statement), PurityScope::ReRun, quoting);
    // The proof's catalog look-ups go out on this same session through lookUpCatalog. That is why
    // prepare must run under the session's lock on an open connection.
    PurityProof proof([session](const QByteArray& lookup, QueryResult* result) {
        return session->lookUpCatalog(lookup, result);
    });
    QString reason;
    // Names without a schema are resolved in `database`, the session's current one, so the
    // database must already be selected by the caller.
    if (!proof.prove(reading, database, &reason)) {
        *refusal = ReadRefusal::NotProven;
        *errorText = notRunText(*refusal, reason);
        return false;
    }
    // Its own read-only transaction: the server refuses anything that would
    // write, and it ends with the statement; every row, whatever row limit
    // the session was given.
    *text = "SET STATEMENT tx_read_only = 1, sql_select_limit = "
            + QByteArray(shape.noRows ? "0" : "18446744073709551615")
            + QByteArray(shape.utf8Results ? ", character_set_results = utf8mb4" : "") + " FOR " + statement;
    // For a shape with noRows the text is "SET STATEMENT tx_read_only = 1, sql_select_limit = 0
    // FOR SELECT …", which returns the columns and no rows.
    return true;
}

// Statements that only set up the session go again without proof. Any other goes only if its words
// alone are not impure; this is a first filter, and sendAgain still runs the full prepare before
// anything is sent.
bool ProvenReRun::mayRunAgainAfterLoss(const QByteArray& statement, bool backslashEscapes)
{
    if (statementOnlySetsUpSession(statement, backslashEscapes))
        return true;
    PurityQuoting quoting;
    quoting.backslashEscapes = backslashEscapes;
    return !readStatementPurity(QString::fromUtf8(statement), PurityScope::ReRun, quoting).impure;
}

bool ProvenReRun::sendAgain(const QByteArray& statement, QString* errorText)
{
    ServerSession* session = m_session;
    QByteArray text;
    ReadRefusal refusal = ReadRefusal::None;
    // m_inStream stays true for the whole call and is restored on every return, marking what
    // follows as a read for the user.
    const QScopedValueRollback<bool> reading(session->m_inStream, true);
    // A ranInState of 0 skips the state check, since on the new session the state it ran in cannot
    // be compared. The default Shape means all rows, in the session's character set for results.
    if (!prepare(statement, session->currentDatabase(), 0, {}, &text, &refusal, errorText)) {
        // Nothing went out again: the answer of the one run is what was lost.
        session->m_answerLost = false;
        return false;
    }
    // If multiple statements cannot be refused, its error stands and m_answerLost keeps its value.
    if (!session->refuseMultiStatements(errorText))
        return false;
    st_mysql* mysql = session->m_mysql;
    const bool sent = mysql_real_query(mysql, text.constData(), (unsigned long)text.size()) == 0;
    // The connection is checked before its error code is read. Only a 1792 refusal replaces the
    // error text; any other failure leaves the library's error as it was.
    if (!sent && session->m_mysql && refusalOf(mysql_errno(session->m_mysql)) == ReadRefusal::Writes) {
        // The server refused it as a read: it wrote the first time. The
        // answer of that run is what was lost.
        *errorText = QStringLiteral("not run again: the server refused it as a read, so it writes when it runs");
        session->m_answerLost = false;
    }
    // Multiple statements come back once its answer is read (the running
    // statement's end, see ServerSession::KillableStatement).
    session->m_multiStatementsBackAfterAnswer = true;
    // True only means the text went out; no answer is read here.
    return sent;
}

QueryResult ProvenReRun::read(ServerSession* session, const QString& database, const QByteArray& statement,
                              const QString& shown, quint64 ranInState, bool noRows, const StatementStop& stop)
{
    MySqlThreadGuard threadGuard;
    // The hold keeps the session's lock for the whole call, with `stop` able to end the statement.
    // If the lock is not held, its reason goes into result.error and nothing else runs.
    const ServerSession::OperationHold hold(session, stop);
    QueryResult result;
    if (!hold.held(&result.error))
        return result;
    // A read for the user, not the user's statement.
    const QScopedValueRollback<bool> reading(session->m_inStream, true);
    // Each check fills result.error and returns on failure, in this order: stop, lost transaction,
    // open connection, database. The database is selected before prepare, whose proof resolves
    // unqualified names in session->currentDatabase().
    if (session->refusedByStop(&result.error) || session->refusedAfterLostTransaction(QByteArray(), &result.error)
        || !session->ensureOpen(&result.error) || !session->selectDatabase(database, &result.error))
        return result;
    QByteArray text;
    Shape shape;
    shape.noRows = noRows;
    if (!ProvenReRun(session).prepare(statement, session->currentDatabase(), ranInState, shape, &text,
                                      &result.readRefusal, &result.error))
        return result;
    session->show(shown);
    // A failed refusal of multiple statements still has the session described in the result before
    // it returns.
    if (!session->refuseMultiStatements(&result.error)) {
        session->describeSession(result);
        return result;
    }
    result = session->queryLocked(text, true);
    if (!result.error.isEmpty())
        result.readRefusal = refusalOf(session->m_mysql ? mysql_errno(session->m_mysql) : 0);
    session->describeSession(result);
    // Multiple statements are allowed again on every path that got past refuseMultiStatements.
    session->allowMultiStatements();
    return result;
}

qint64 ProvenReRun::stream(ServerSession* session, const QString& database, const QByteArray& statement,
                           quint64 ranInState, const ServerSession::RawHeaderCallback& onHeader,
                           const ServerSession::RawRowCallback& onRow, QList<ColumnValueKind>* valueKinds,
                           ReadRefusal* refusal, QString* errorText, const StatementStop& stop)
{
    MySqlThreadGuard threadGuard;
    *refusal = ReadRefusal::None;
    QString error;
    const ServerSession::OperationHold hold(session, stop);
    if (!hold.held(errorText))
        return -1;
    const QScopedValueRollback<bool> reading(session->m_inStream, true);
    // These two failures go straight to *errorText. Failures inside the lambda reach the caller
    // through the session's lastError instead.
    if (session->refusedByStop(&error) || session->refusedAfterLostTransaction(QByteArray(), &error)) {
        *errorText = error;
        return -1;
    }
    // The lambda keeps the work inside the hold; each failure in it returns -1. Failures of
    // prepare and refuseMultiStatements are recorded with setLastError before returning.
    const qint64 rows = [&]() -> qint64 {
        if (!session->ensureOpen(&error) || !session->selectDatabase(database, &error))
            return -1;
        QByteArray text;
        Shape shape;
        // utf8Results adds character_set_results = utf8mb4 to the rerun, whatever the session's
        // setting; the rows are not limited.
        shape.utf8Results = true;
        if (!ProvenReRun(session).prepare(statement, session->currentDatabase(), ranInState, shape, &text, refusal,
                                          &error)
            || !session->refuseMultiStatements(&error)) {
            session->setLastError(error);
            return -1;
        }
        unsigned int failureCode = 0;
        // The binary protocol is tried first. binaryStreamUnsupported sends the same text as a
        // text stream, and that stream's failure code is then read from the connection.
        qint64 rows = session->binaryStreamLocked(text, onHeader, onRow, valueKinds, &failureCode);
        if (rows == ServerSession::binaryStreamUnsupported) {
            rows = session->rawStreamLocked(text, onHeader, onRow, valueKinds);
            if (rows < 0 && session->m_mysql)
                failureCode = mysql_errno(session->m_mysql);
        }
        // Multiple statements are allowed again whether the stream succeeded or not.
        session->allowMultiStatements();
        // The refusal is set only on failure: code 1792 gives Writes, and 0 (no code) gives None.
        if (rows < 0)
            *refusal = refusalOf(failureCode);
        return rows;
    }();
    // Read under the lock: another user of the session cannot replace it.
    if (rows < 0)
        *errorText = session->lastError();
    return rows;
}

QueryResult ProvenReRun::explain(ServerSession* session, const QString& database, const QByteArray& statement,
                                 const QString& shown, const StatementStop& stop)
{
    MySqlThreadGuard threadGuard;
    const ServerSession::OperationHold hold(session, stop);
    QueryResult result;
    if (!hold.held(&result.error) || !session->readyInDatabase(database, statement, shown, true, &result))
        return result;
    // What the optimizer may run of it (constant expressions, subqueries):
    // as it is where that is proven pure; else under the server's proof
    // that it only reads, which holds only outside a transaction.
    PurityQuoting quoting;
    quoting.backslashEscapes = session->backslashEscapes();
    const PurityReading reading = readStatementPurity(QString::fromUtf8(statement), PurityScope::Evaluation, quoting);
    PurityProof proof(
        [session](const QByteArray& lookup, QueryResult* found) { return session->lookUpCatalog(lookup, found); });
    QString reason;
    QByteArray text = "EXPLAIN " + statement;
    // Unlike in prepare, a failed proof is not final here. Outside a transaction the EXPLAIN goes
    // under tx_read_only; inside one it is refused with InTransaction.
    if (!proof.prove(reading, session->currentDatabase(), &reason)) {
        if (session->transactionOpen()) {
            result.error = QStringLiteral("Not explained inside the open transaction: %1, and there the server "
                                          "cannot hold the explain to a read.")
                               .arg(reason);
            result.readRefusal = ReadRefusal::InTransaction;
            // Multiple statements are allowed again on this early return too, as at the normal
            // end.
            session->allowMultiStatements();
            return result;
        }
        text = "SET STATEMENT tx_read_only = 1 FOR " + text;
    }
    // m_usersText is true only for this query and is restored when the function returns.
    const QScopedValueRollback<bool> users(session->m_usersText, true);
    result = session->queryLocked(text, false);
    // On a 1792 refusal the error is rewritten to put the proof's reason before the server's own
    // text.
    if (!result.error.isEmpty()
        && refusalOf(session->m_mysql ? mysql_errno(session->m_mysql) : 0) == ReadRefusal::Writes) {
        result.readRefusal = ReadRefusal::Writes;
        result.error = QStringLiteral("Not explained: %1, and the server refused it as a read (%2).")
                           .arg(reason, result.error);
    }
    session->describeSession(result);
    session->allowMultiStatements();
    return result;
}
