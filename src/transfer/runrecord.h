#pragma once

#include "transfer/tablelookup.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct QueryResult;

// How the reports of a RunRecord name its steps.
struct RunRecordUnits
{
    bool numbered = true; // "statement 3 (line 4)"; else by lines alone: "lines 4-9"
    QString line = QStringLiteral("line");
    QString lines = QStringLiteral("lines");
};

// The record of what a task's run sent to the server and what of it may
// have stayed there. Whatever sends a task's statements keeps it (the
// script runner, the import's batches) and every report of the task reads
// it, on every path: finished, failed, stopped, connection lost, answer
// lost. No report decides by itself what stayed.
//
// Each step (a statement of a script, a batch of an import's rows) is noted
// in order with its place, its fate (it ran, it failed, it was stopped
// while it ran, or its answer was lost, so whether it ran is not known),
// what its words do (Effects) and what the server told of it (Account).
// The server's account comes first: whether the transaction open before a
// step was still open after it, and whether the step wrote into a table
// without transactions. From these the record follows what the server
// keeps whatever becomes of the transaction around the run:
//  - a statement that commits (COMMIT, BEGIN, XA COMMIT, the implicit
//    commit of CREATE, DROP, ALTER, ...) keeps everything up to it; one
//    that failed did so when the server ended the transaction with it, and
//    nothing when it left it open (refused before it ran); one that was
//    stopped, whose answer was lost, or of whose failure the server told
//    nothing may have;
//  - a statement that may commit inside (a CALL, EXECUTE), and one after
//    which the server ended the transaction without a word that commits,
//    may have committed what ran before it; a failure after which the
//    server ended the transaction (a deadlock victim) rolled back all of it;
//  - the rows written after the last commit into a table without
//    transactions (MyISAM, Aria, MEMORY) stay; a step that failed or was
//    stopped there may have kept part of its rows, one whose answer was
//    lost may have kept them all; a run's own temporary table keeps
//    nothing, and hides a table of its name while it lives;
//  - what a step writes that its words do not show (a procedure, a stored
//    function, the triggers of its table, a view of several tables, an
//    UPDATE or DELETE of several tables, or a write the server reported
//    into a table without transactions where the words name none) may have
//    stayed in the tables without transactions of the databases involved;
//  - an XA transaction the run left prepared stays until it is ended (the
//    run's task rolls it back: noteXaEnded());
//  - a table's engine, kind (a view is judged by its tables) and triggers
//    are read from the server (readTables()); a table whose engine could
//    not be read may have kept what was written into it, never "kept" on a
//    guess.
// A clean "nothing stays" (nothingStays()) is only what the record proves.
// Memory stays flat: spans of places, not every step.
class RunRecord
{
public:
    enum class Fate {
        Ran,
        Failed,     // the server refused it
        Stopped,    // ended on the server while it ran (a stop, a KILL QUERY)
        AnswerLost, // sent, and the connection went before its answer
    };

    // A step's place: its number among the steps the run sent (from 1) and
    // the source lines (elements, sheet rows) it came from.
    struct Place
    {
        int number = 0;
        qint64 firstLine = 0;
        qint64 lastLine = 0;

        bool isNull() const { return number == 0; }
    };

    // Places from `first` to `last`, in order.
    struct Span
    {
        Place first;
        Place last;

        bool isEmpty() const { return first.isNull(); }
        void add(const Place& place);
    };

    // What a step does that the record follows, read from its words.
    struct Effects
    {
        QByteArray commits; // the words of a statement that commits ("COMMIT", "CREATE"), empty for none
        QByteArray written; // the table it writes rows into, as the source names it
        QByteArray remade;  // the table a DROP or CREATE TABLE names
        // Why it may write what its words do not name ("CALL", "a stored
        // function", "several tables"); empty when they show all it writes.
        QByteArray unseen;
        bool mayCommit = false;      // it may commit inside (a procedure may)
        bool rollsBack = false;      // ROLLBACK, XA ROLLBACK: the transaction ends without a commit
        QByteArray temporary;        // the temporary table it creates
        QByteArray temporaryDropped; // the temporary table it drops
        QByteArray xa;               // XA's action ("PREPARE", "COMMIT", ...)
        QByteArray xid;              // the XA transaction's id, as written
        bool plainXid = false;       // it is literals alone
    };
    // What a script statement does, read from its text.
    static Effects effectsOf(const QByteArray& statement, bool backslashEscapes = true);

    // What the server told of a step beside its fate.
    struct Account
    {
        enum class Transaction {
            NotTold,   // the server told nothing
            NoneOpen,  // none was open before the step: it had nothing to commit
            StillOpen, // the one open before it was open after it
            Ended,     // the one open before it ended with it
        };
        Transaction transaction = Transaction::NotTold;
        // The server reported that the transaction wrote into a table without
        // transactions with this step.
        bool wroteWithoutTransactions = false;

        // Whether the transaction's state as the server tracks it (see
        // StatementAnswer::transactionState) holds a write into a table
        // without transactions.
        static bool writesWithoutTransactions(const QByteArray& trackedState)
        {
            return trackedState.size() > 3 && trackedState.at(3) == 'w';
        }
    };

    using Engine = TableLookup::Engine;

    // The steps after the last certain commit that wrote one table.
    struct TableWrites
    {
        QString table; // as the source names it
        QString engineName;
        Engine engine = Engine::Unknown;
        bool view = false; // a view: engineName names its tables
        Span steps;    // every one of them, whatever its fate
        int ran = 0;   // those that ran
        Span ranSteps; // from the first to the last that ran
        Place partly;  // the first that failed or was stopped: it may have kept part of its rows
        Fate partlyFate = Fate::Failed;
        Place lost;    // the first whose answer was lost
    };

    // Steps after the last certain commit that may have written what their
    // words do not show, for one reason.
    struct Unseen
    {
        QString why;   // "a CALL statement", "through the triggers of t"
        Span steps;
        bool reported = false; // the server reported a write into a table without transactions
    };

    // A table dropped or created by a statement that committed.
    struct Remade
    {
        QString table; // as the source names it
        bool dropped = false;
        bool created = false;
    };

    // How the transaction around the run ended.
    enum class End {
        Open,          // not ended yet
        Committed,     // everything that ran stays
        RolledBack,    // what the transaction held is gone
        SessionLost,   // gone with the session: the server rolled it back
        CommitUnknown, // the answer to COMMIT was lost: it may have committed
    };

    using Units = RunRecordUnits;

    // The runner's notes, one per step, in the order the steps went out.
    void note(const Place& place, Fate fate, const Effects& effects, const Account& account);
    // A step of which the server told nothing beside its fate.
    void note(const Place& place, Fate fate, const Effects& effects);
    // Everything up to `place` stays committed, as `by` did it (autocommit).
    void commitUpTo(const Place& place, const QByteArray& by);
    // The same up to the last step that ran.
    void commitWhatRan(const QByteArray& by) { commitUpTo(m_lastRan, by); }
    void setEnd(End end) { m_end = end; }

    // Reads what the server's catalog says of the tables written (named
    // without a database: in `database`) and, when a step may have written
    // unseen, the tables without transactions of the databases involved.
    void readTables(const QString& database, const TableLookup::Ask& ask);
    // The same from a look-up made already (an import's, before its run).
    void judge(const TableLookup& lookup);

    // Whether the run left an XA transaction prepared (or may have), its id
    // as the file writes it when that is literals alone (else empty: it is
    // not sent again), and what became of the task's XA ROLLBACK of it:
    // `error` is empty when the rollback succeeded.
    bool xaLeftPrepared() const;
    QByteArray xaId() const;
    void noteXaEnded(const QString& error);

    End end() const { return m_end; }
    // The last step up to which everything stays committed (null for none),
    // and how: the statement's words ("COMMIT", "CREATE") or "autocommit".
    const Place& committedUpTo() const { return m_committed; }
    const QByteArray& committedBy() const { return m_committedBy; }
    const QList<Remade>& remadeTables() const { return m_remade; }
    // The steps whose answer was lost: whether they ran is not known.
    const Span& unknown() const { return m_unknown; }
    // The first step that may have committed what ran before it.
    const Place& mayHaveCommitted() const { return m_mayCommit.place; }
    // The failure after which the server had rolled back the whole
    // transaction (a deadlock victim), null for none.
    const Place& rolledBackByServer() const { return m_rolledBack; }
    // The tables written after the last commit, by the name the source
    // gives them.
    const QMap<QByteArray, TableWrites>& writes() const { return m_writes; }
    // Those whose rows stay, or may have stayed, though the run's
    // transaction did not keep them: without transactions, or of an engine
    // not known. Empty once the run committed.
    QList<TableWrites> keptWrites() const;
    // What may have been written unseen after the last commit.
    QList<Unseen> unseenWrites() const;
    // Nothing of the run stays on the server: proven.
    bool nothingStays() const;
    // Something of the run stays on the server for certain (a commit, rows
    // of a table without transactions).
    bool somethingStays() const;

    // The texts every report is made of.
    // "statement 3 (line 4)", "statements 3 to 5 (lines 4 to 9)", or by
    // lines alone: "line 4", "lines 4-9".
    static QString placeText(const Place& first, const Place& last, const Units& units = Units());
    // Why what ran up to committedUpTo() stays: "the file's COMMIT
    // committed them", then what it dropped and created.
    QString committedText() const;
    // The rows written into tables without transactions (or of engines not
    // known) that stay or may have stayed, what may have been written
    // unseen, the statements that may have committed, and an XA
    // transaction left prepared; empty when there are none. Starts with a
    // blank (a line feed by lines alone).
    QString keptText(const Units& units = Units()) const;
    // The steps whose answer was lost: empty when none was.
    QString unknownText(const Units& units = Units()) const;
    // The failure after which the server rolled back the whole transaction:
    // empty for none.
    QString rolledBackByServerText() const;

private:
    // The first step that may have committed what ran before it, and why.
    struct MayCommit
    {
        enum class Why { Words, Failed, Inside, Ended };
        Place place;
        QByteArray words;
        Fate fate = Fate::AnswerLost;
        Why why = Why::Words;
    };
    struct Xa
    {
        enum class State { None, Prepared, MaybePrepared, RolledBack, LeftPrepared };
        State state = State::None;
        Place place;
        QByteArray xid;
        bool plainId = false;
        QString error;
    };

    void forgetWritesUpTo();
    static void noteRemade(QList<Remade>& list, const QByteArray& table, const QByteArray& commits);
    void noteMayCommit(const Place& place, const QByteArray& words, Fate fate, MayCommit::Why why);
    void noteCommitted(const Place& place, Fate fate, const Effects& effects, const Account& account);
    void noteTemporary(Fate fate, const Effects& effects);
    void noteXa(const Place& place, Fate fate, const Effects& effects);
    void noteWrite(const Place& place, Fate fate, const QByteArray& written);
    void noteUnseen(const QString& why, const Place& place, bool reported);
    bool hidesTable(const QByteArray& written) const;
    QString unseenText(const Units& units) const;
    QString mayCommitText(const Units& units) const;
    QString xaText(const Units& units) const;

    End m_end = End::Open;
    Place m_lastRan;
    Place m_committed;
    QByteArray m_committedBy;
    QList<Remade> m_remade;
    QList<Remade> m_mayRemade; // by statements that were stopped or whose answer was lost
    Span m_unknown;
    MayCommit m_mayCommit;
    Place m_rolledBack;
    QMap<QByteArray, TableWrites> m_writes;
    QMap<QString, Unseen> m_unseen;
    // The steps with which the server reported a write into a table without
    // transactions, and the table their words name: told as unseen writes
    // unless that table is one without transactions.
    QList<QPair<Place, QByteArray>> m_reported;
    QList<QByteArray> m_temporary; // the run's temporary tables alive, as keys
    Xa m_xa;
    // The tables without transactions of the databases involved, read for
    // the unseen writes.
    QStringList m_withoutTransactions;
    QStringList m_involved;
    bool m_withoutTransactionsKnown = false;
};
