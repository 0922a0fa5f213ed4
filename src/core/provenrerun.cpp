#include "provenrerun.h"

#include "purityproof.h"
#include "serversession.h"
#include "sqltext/sqlscanner.h"
#include "sqltext/statementpurity.h"

namespace {

// ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION: a statement under the proof of
// a read wrote.
constexpr unsigned int kReadOnlyRefused = 1792;

} // namespace

ProvenReRun::ProvenReRun(ServerSession* session)
    : m_session(session)
{
}

ReadRefusal ProvenReRun::refusalOf(unsigned int errorCode)
{
    return errorCode == kReadOnlyRefused ? ReadRefusal::Writes : ReadRefusal::None;
}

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
        return QStringLiteral("Not run again: %1.").arg(reason);
    case ReadRefusal::Writes:
    case ReadRefusal::None:
        break;
    }
    return reason;
}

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
    return errorText;
}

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
    if (ranInState != 0 && ranInState != session->sessionState()) {
        *refusal = ReadRefusal::SessionChanged;
        *errorText = notRunText(*refusal, QString());
        return false;
    }
    PurityQuoting quoting;
    quoting.backslashEscapes = session->backslashEscapes();
    const PurityReading reading = readStatementPurity(QString::fromUtf8(statement), PurityScope::ReRun, quoting);
    PurityProof proof([session](const QByteArray& lookup, QueryResult* result) {
        return session->lookUpCatalog(lookup, result);
    });
    QString reason;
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
    return true;
}
