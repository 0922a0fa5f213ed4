#pragma once

#include "queryresult.h"
#include "serversession.h"
#include "statementstop.h"

#include <QByteArray>
#include <QString>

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

    // The user's session's entries (UserSession), each under one hold of
    // the session's lock, with `stop` ending the statement.
    // A statement of the user's that already ran, run again in `database`,
    // only in the session state it ran in (`ranInState`, 0 for any): its
    // rows, or only its columns.
    static QueryResult read(ServerSession* session, const QString& database, const QByteArray& statement,
                            const QString& shown, quint64 ranInState, bool noRows, const StatementStop& stop);
    // Its rows read again as they stream (an export of its result), in
    // UTF-8 whatever character set the user's session was given, through
    // the binary protocol where the server can prepare it (a FLOAT then
    // comes as it is stored), else as text: rows delivered, or -1.
    static qint64 stream(ServerSession* session, const QString& database, const QByteArray& statement,
                         quint64 ranInState, const ServerSession::RawHeaderCallback& onHeader,
                         const ServerSession::RawRowCallback& onRow, QList<ColumnValueKind>* valueKinds,
                         ReadRefusal* refusal, QString* errorText, const StatementStop& stop);
    // An EXPLAIN of the user's statement: as it is where what it may
    // evaluate is proven pure, else under the server's proof that it only
    // reads (refused inside an open transaction, where there is none).
    static QueryResult explain(ServerSession* session, const QString& database, const QByteArray& statement,
                               const QString& shown, const StatementStop& stop);

    // Whether a statement whose answer was lost may go out again on a new
    // session at all, by its words: choosing a database or starting a
    // transaction doubles nothing; a read goes again only as prepare()
    // proves it (whose words are read first here).
    static bool mayRunAgainAfterLoss(const QByteArray& statement, bool backslashEscapes);
    // A read whose answer was lost, sent once more on the new session (the
    // session's lock held), under the proofs of prepare(); false with why
    // in *errorText when it was not sent (or not as a read).
    bool sendAgain(const QByteArray& statement, QString* errorText);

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
