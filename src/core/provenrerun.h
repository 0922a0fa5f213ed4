#pragma once

#include "queryresult.h"

#include <QByteArray>
#include <QString>

class ServerSession;

// The one way a statement of the user's that already ran is run again (a
// later page, a count, an export's fields and rows, the repeat after a lost
// answer): only where the program proves it pure and the server proves it
// a read. The program's proof is an allow-list on the statement's words
// and on the code of what it calls and the definitions of the views it
// reads (PurityProof); the server's is a read-only transaction of its own,
// "SET STATEMENT tx_read_only = 1, ... FOR" it, with the settings its rows
// depend on pinned (all rows whatever sql_select_limit the user set, or
// none for its columns; its text in UTF-8 where asked). And the session
// must be in the state the statement ran in: another statement since (of
// any tab of the connection) that set something, made a temporary table or
// took a lock could make it read something else.
//
// Made under the session's lock, on its open connection: the catalog reads
// of the proof go out on it.
class ProvenReRun
{
public:
    struct Shape
    {
        // Its columns without rows (sql_select_limit = 0).
        bool noRows = false;
        // Its text in UTF-8, whatever the session's character set for
        // results is.
        bool utf8Results = false;
    };

    explicit ProvenReRun(ServerSession* session);

    // The text that runs `statement` again in `database` (the session's
    // current one), or false with why: *refusal and *errorText. `ranInState`
    // is the session's state when it ran (ServerSession::sessionState), 0
    // where it is not known (the repeat after a lost answer, on a new
    // session).
    bool prepare(const QByteArray& statement, const QString& database, quint64 ranInState, Shape shape,
                 QByteArray* text, ReadRefusal* refusal, QString* errorText);

    // The server's refusal of a write under the proof of a read.
    static ReadRefusal refusalOf(unsigned int errorCode);

    // Why a statement is not run again, as a refusal's error says it: a
    // sentence, ending with a full stop (`reason` is the proof's phrase).
    static QString notRunText(ReadRefusal refusal, const QString& reason);
    // The same as a phrase to go on a sentence ("it calls GET_LOCK(), which
    // ..."), from a refusal and its error.
    static QString reasonPhrase(ReadRefusal refusal, const QString& errorText);

private:
    ServerSession* m_session;
};
