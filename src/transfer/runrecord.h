#pragma once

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
// in order with its place and its fate: it ran, it failed, it was stopped
// while it ran, or its answer was lost, so whether it ran is not known.
// From these the record follows what the server keeps whatever becomes of
// the transaction around the run:
//  - a statement that commits (COMMIT, BEGIN, the implicit commit of
//    CREATE, DROP, ALTER, ...) keeps everything up to it; one that failed
//    after the server read it had committed before it ran; one that was
//    stopped, or whose answer was lost, may have;
//  - the rows written after the last commit into a table without
//    transactions (MyISAM, Aria, MEMORY) stay; a step that failed or was
//    stopped there may have kept part of its rows, one whose answer was
//    lost may have kept them all;
//  - a table's engine is read from the server (engineLookup()); a table
//    whose engine could not be read may have kept what was written into
//    it, never "kept" on a guess.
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

    // What a step does that the record follows.
    struct Effects
    {
        QByteArray commits; // the words of a statement that commits ("COMMIT", "CREATE"), empty for none
        QByteArray written; // the table it writes rows into, as the source names it
        QByteArray remade;  // the table a DROP or CREATE TABLE names
    };
    // What a script statement does, read from its text.
    static Effects effectsOf(const QByteArray& statement);

    enum class Engine {
        Transactional,
        WithoutTransactions,
        Unknown, // not read (yet), or the look-up failed
    };

    // The steps after the last certain commit that wrote one table.
    struct TableWrites
    {
        QString table; // as the source names it
        QString engineName;
        Engine engine = Engine::Unknown;
        Span steps;    // every one of them, whatever its fate
        int ran = 0;   // those that ran
        Span ranSteps; // from the first to the last that ran
        Place partly;  // the first that failed or was stopped: it may have kept part of its rows
        Fate partlyFate = Fate::Failed;
        Place lost;    // the first whose answer was lost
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
    void note(const Place& place, Fate fate, const Effects& effects);
    // Everything up to `place` stays committed, as `by` did it (autocommit).
    void commitUpTo(const Place& place, const QByteArray& by);
    // The same up to the last step that ran.
    void commitWhatRan(const QByteArray& by) { commitUpTo(m_lastRan, by); }
    void setEnd(End end) { m_end = end; }

    // The statement that reads the engines of the written tables (a table
    // named without a database is in `database`); empty when none was
    // written.
    QString engineLookup(const QString& database) const;
    // The same for the tables `written` (as a source names them).
    static QString engineLookup(const QString& database, const QList<QByteArray>& written);
    // Its answer: the engines it names (a table it does not name is gone,
    // or a view: nothing of it stays). A failed look-up leaves every engine
    // unknown.
    void setEngines(const QString& database, const QueryResult& answer);

    End end() const { return m_end; }
    // The last step up to which everything stays committed (null for none),
    // and how: the statement's words ("COMMIT", "CREATE") or "autocommit".
    const Place& committedUpTo() const { return m_committed; }
    const QByteArray& committedBy() const { return m_committedBy; }
    const QList<Remade>& remadeTables() const { return m_remade; }
    // The steps whose answer was lost: whether they ran is not known.
    const Span& unknown() const { return m_unknown; }
    // The first step that may have committed what ran before it (stopped, or
    // its answer lost), and its words.
    const Place& mayHaveCommitted() const { return m_mayHaveCommitted; }
    const QByteArray& mayHaveCommittedBy() const { return m_mayHaveCommittedBy; }
    // The tables written after the last commit, by the name the source
    // gives them.
    const QMap<QByteArray, TableWrites>& writes() const { return m_writes; }
    // Those whose rows stay, or may have stayed, though the run's
    // transaction did not keep them: without transactions, or of an engine
    // not known. Empty once the run committed.
    QList<TableWrites> keptWrites() const;
    // Nothing of the run stays on the server.
    bool nothingStays() const;

    // The texts every report is made of.
    // "statement 3 (line 4)", "statements 3 to 5 (lines 4 to 9)", or by
    // lines alone: "line 4", "lines 4-9".
    static QString placeText(const Place& first, const Place& last, const Units& units = Units());
    // Why what ran up to committedUpTo() stays: "the file's COMMIT
    // committed them", then what it dropped and created.
    QString committedText() const;
    // The rows written into tables without transactions (or of engines not
    // known) that stay or may have stayed, and the statements whose answer
    // was lost that may have committed; empty when there are none. Starts
    // with a blank.
    QString keptText(const Units& units = Units()) const;
    // The steps whose answer was lost: empty when none was.
    QString unknownText(const Units& units = Units()) const;

private:
    void forgetWritesUpTo();
    void noteRemade(const QByteArray& table, const QByteArray& commits);

    End m_end = End::Open;
    Place m_lastRan;
    Place m_committed;
    QByteArray m_committedBy;
    QList<Remade> m_remade;
    Span m_unknown;
    Place m_mayHaveCommitted;
    QByteArray m_mayHaveCommittedBy;
    Fate m_mayHaveCommittedFate = Fate::AnswerLost;
    QMap<QByteArray, TableWrites> m_writes;
};
