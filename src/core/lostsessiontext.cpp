/*
 * Builds the sentences the user reads when a server session was lost. metTheLoss is for the
 * statement that met the loss, refusedAfterLostTransaction is for statements refused until
 * ROLLBACK, and toldLater is for the first statement on the new session. Each function returns a
 * finished text and keeps no state.
 */
#include "lostsessiontext.h"

namespace LostSessionText {

QString metTheLoss(const QString& lostText, bool transaction, bool commitOut, bool reading)
{
    // An empty library text falls back to a generic sentence, so the result never starts with a
    // bare ". ".
    QString text = lostText.isEmpty() ? QStringLiteral("The connection to the server was lost") : lostText;
    // The trailing full stop is dropped because every branch appends its own ". ": "Lost." becomes
    // "Lost. The connection…" rather than "Lost.. The connection…".
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // commitOut is tested before transaction, so a COMMIT that was out wins even when both flags
    // are true: its outcome is unknown, not discarded.
    if (commitOut)
        return text
               + QStringLiteral(". The connection was lost after COMMIT was sent: it is not known whether the "
                                "transaction was committed. The session's settings, temporary tables and table "
                                "locks are gone with it. Statements are refused until ROLLBACK acknowledges this.");
    if (transaction)
        return text
               + QStringLiteral(". The connection was lost inside a transaction: the server discards it, nothing "
                                "of it was committed. The session's settings, temporary tables and table locks are "
                                "gone with it. Statements are refused until ROLLBACK ends the transaction.");
    // Outside a transaction, `reading` only picks the closing sentence. A read says nothing was
    // read again; otherwise it says the statement was not rerun and the next one runs on a new
    // session.
    return text
           + QStringLiteral(". The connection was lost, and with it the session's settings (session and user "
                            "variables, SET NAMES, time zone), temporary tables and table locks. ")
           + (reading ? QStringLiteral("Nothing was read again on a new session.")
                      : QStringLiteral("The statement was not run again; the next one runs on a new session "
                                       "without them."));
}

QString refusedAfterLostTransaction(bool commitOut, bool commit)
{
    // Same precedence as metTheLoss, with commitOut first. Then `commit` tells a COMMIT that
    // nothing was committed, and every other statement gets the generic refusal; each text asks
    // for ROLLBACK.
    if (commitOut)
        return QStringLiteral("The statement was not run: the connection to the server was lost while a COMMIT was "
                              "out, so it is not known whether that transaction was committed. Run ROLLBACK to "
                              "acknowledge this and go on.");
    if (commit)
        return QStringLiteral("Nothing was committed: the transaction was lost with the connection to the server, "
                              "which discarded it. Run ROLLBACK to end it and go on.");
    return QStringLiteral("The statement was not run: the transaction it would belong to was lost with the "
                          "connection to the server (nothing of it was committed). Run ROLLBACK to end it and go "
                          "on.");
}

QString toldLater()
{
    return QStringLiteral("The statement was not run: the connection to the server was lost since the last "
                          "statement, and with it the session's settings (session and user variables, SET NAMES, "
                          "time zone), temporary tables and table locks. A new session is open now; run the "
                          "statement again to run it there.");
}

} // namespace LostSessionText
