/*
 * Keeps a record of a script run's statements and of what each may have left on the server, then
 * words it for a report. effectsOf reads a statement's effects from its text, and note() takes
 * each statement in run order with its fate and the server's account. That updates the commit
 * point, a possible commit, live temporary tables, the XA state, lost answers and per-table
 * writes. After the run, readTables looks up the written tables' engines and judge sorts the
 * writes. The *Text methods then build the report from that state, each giving an empty text where
 * nothing applies.
 */
#include "transfer/runrecord.h"

#include "core/queryresult.h"
#include "sqltext/sqlquoting.h"
#include "sqltext/sqlscript.h"
#include "sqltext/statementkinds.h"

namespace {

// At most this many names are listed before the rest is counted: 25 names give the first 20 and "
// and 5 more".
constexpr qsizetype kListedTables = 20;
// The steps with a reported write kept, at most (the server reports one
// per transaction).
constexpr qsizetype kReportedSteps = 1000;

QString listed(const QStringList& items)
{
    // mid takes every item when there are fewer than 20.
    QString text = QStringList(items.mid(0, kListedTables)).join(QLatin1String(", "));
    if (items.size() > kListedTables)
        text += QStringLiteral(" and %1 more").arg(items.size() - kListedTables);
    return text;
}

// Upper-cases only the first character, for a place text that opens a sentence; an empty text is
// returned as is.
QString capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

// The clause that follows a place in the numbered kept-rows report; Ran gives an empty text.
QString fateText(RunRecord::Fate fate)
{
    switch (fate) {
    case RunRecord::Fate::Failed:
        return QStringLiteral("which failed");
    case RunRecord::Fate::Stopped:
        return QStringLiteral("which was stopped");
    case RunRecord::Fate::AnswerLost:
        return QStringLiteral("whose answer was lost");
    case RunRecord::Fate::Ran:
        break;
    }
    return QString();
}

// "a COMMIT", "an XA COMMIT", "an ALTER".
QString withArticle(const QByteArray& words)
{
    // X counts as a vowel because its letter name is spoken with one, which gives "an XA COMMIT".
    const bool vowel = !words.isEmpty() && QByteArrayLiteral("AEIOUX").contains(words.at(0));
    return QStringLiteral("%1 %2").arg(vowel ? QStringLiteral("an") : QStringLiteral("a"), QString::fromUtf8(words));
}

// "a CALL statement", "an EXECUTE statement".
QString statementKind(const QByteArray& word)
{
    return withArticle(word) + QStringLiteral(" statement");
}

// "the DROP and CREATE of table t, the CREATE of tables a, b".
QString remadeText(const QList<RunRecord::Remade>& remade)
{
    QStringList parts;
    // Three groups in this order: tables dropped and created, only created, only dropped.
    // noteRemade sets at least one flag, so each table lands in one group. For t dropped and
    // created and a, b created, this gives "the DROP and CREATE of table t, the CREATE of tables
    // a, b".
    for (const auto& [dropped, created] : {std::pair{true, true}, std::pair{false, true}, std::pair{true, false}}) {
        QStringList tables;
        for (const RunRecord::Remade& table : remade) {
            if (table.dropped == dropped && table.created == created)
                tables << table.table;
        }
        if (tables.isEmpty())
            continue;
        const QString what = dropped && created ? QStringLiteral("DROP and CREATE") : dropped ? QStringLiteral("DROP")
                                                                                              : QStringLiteral("CREATE");
        parts << QStringLiteral("the %1 of %2 %3")
                     .arg(what, tables.size() == 1 ? QStringLiteral("table") : QStringLiteral("tables"),
                          listed(tables));
    }
    return parts.join(QLatin1String(", "));
}

// Why a statement's words do not show what it writes, for a report.
QString unseenWhy(const QByteArray& unseen)
{
    // The two descriptions here are not statement words and get their own phrases; any other is
    // taken as a statement's first word, and "CALL" gives "a CALL statement".
    if (unseen == "several tables")
        return QStringLiteral("an UPDATE or DELETE of several tables");
    if (unseen == "a stored function")
        return QStringLiteral("which calls a stored function");
    return statementKind(unseen);
}

// A table's key: its database (empty: the run's) and its name.
QPair<QString, QString> keyOf(const QByteArray& written)
{
    // Two written names are the same table when both their database parts and their table parts
    // are equal.
    const WrittenName name = splitWrittenName(written);
    return {name.database, name.table};
}

} // namespace

// The first place added stays as first, and each later add moves last. Adding places in run order
// therefore gives the span they cover.
void RunRecord::Span::add(const Place& place)
{
    if (first.isNull())
        first = place;
    last = place;
}

// Reads what a statement does from its text alone, without running it.
RunRecord::Effects RunRecord::effectsOf(const QByteArray& statement, bool backslashEscapes)
{
    Effects effects;
    effects.commits = commitName(statement);
    effects.remade = tableDroppedOrCreated(statement);
    // A statement that commits by its words is not recorded as writing a table: a DROP or CREATE
    // goes into remade instead.
    if (effects.commits.isEmpty())
        effects.written = tableWritten(statement);
    const UnseenEffects unseen = unseenEffects(statement, backslashEscapes);
    effects.unseen = unseen.writes;
    effects.mayCommit = unseen.mayCommit;
    effects.temporary = temporaryTableCreated(statement);
    effects.temporaryDropped = temporaryTableDropped(statement);
    const XaStatement xa = xaStatementOf(statement);
    effects.xa = xa.action;
    effects.xid = xa.xid;
    effects.plainXid = xa.plainId;
    // A text starting with ROLLBACK counts only when statementEndsTransaction also says it ends
    // the transaction; XA ROLLBACK always counts.
    effects.rollsBack = xa.action == "ROLLBACK"
                        || (statementEndsTransaction(statement) && statementStartsWith(statement, "ROLLBACK"));
    return effects;
}

// Whatever was written before a commit stayed whatever the engine, so per-table, unseen and
// reported writes are dropped. A possible commit at or before the commit point is covered by it
// and cleared; one after it is kept.
void RunRecord::forgetWritesUpTo()
{
    m_writes.clear();
    m_unseen.clear();
    m_reported.clear();
    if (!m_mayCommit.place.isNull() && m_mayCommit.place.number <= m_committed.number)
        m_mayCommit = MayCommit();
}

void RunRecord::commitUpTo(const Place& place, const QByteArray& by)
{
    // m_committed only moves forward: a commit at statement 5, then one at 3, keeps 5. A null
    // place changes nothing.
    if (place.isNull() || place.number <= m_committed.number)
        return;
    m_committed = place;
    m_committedBy = by;
    forgetWritesUpTo();
}

// Finds the table by its decoded name or appends it, so each table has one entry in first-seen
// order. The commit word "DROP" sets dropped, and any other word sets created.
void RunRecord::noteRemade(QList<Remade>& list, const QByteArray& table, const QByteArray& commits)
{
    if (table.isEmpty())
        return;
    // The name is shown, never sent again: decoded for the message.
    const QString name = QString::fromUtf8(table);
    qsizetype i = 0;
    while (i < list.size() && list.at(i).table != name)
        ++i;
    if (i == list.size())
        list.append(Remade{name, false, false});
    Remade& remade = list[i];
    if (commits == "DROP")
        remade.dropped = true;
    else
        remade.created = true;
}

void RunRecord::noteMayCommit(const Place& place, const QByteArray& words, Fate fate, MayCommit::Why why)
{
    // Only the first possible commit is kept; later ones are ignored until forgetWritesUpTo clears
    // it.
    if (!m_mayCommit.place.isNull())
        return;
    m_mayCommit = MayCommit{place, words, fate, why};
}

// A statement whose words commit.
void RunRecord::noteCommitted(const Place& place, Fate fate, const Effects& effects, const Account& account)
{
    switch (fate) {
    case Fate::Ran:
        // A commit that ran moves the commit point to this statement.
        commitUpTo(place, effects.commits);
        // A DROP of the run's temporary table drops that one, not a table.
        if (!(effects.commits == "DROP" && hidesTable(effects.remade)))
            noteRemade(m_remade, effects.remade, effects.commits);
        return;
    case Fate::Failed:
        // The implicit commit comes before the statement runs, once the
        // server has read it: the server's account tells whether it came.
        switch (account.transaction) {
        case Account::Transaction::Ended:
            // The transaction ended although the statement failed, so the implicit commit came. It
            // covers what ran up to the last statement that ran, not this failed one.
            commitUpTo(m_lastRan, effects.commits);
            return;
        case Account::Transaction::StillOpen:
        case Account::Transaction::NoneOpen:
            return;
        case Account::Transaction::NotTold:
            // Without the server's account, the failure may have come before or after the implicit
            // commit.
            noteMayCommit(place, effects.commits, fate, MayCommit::Why::Failed);
            return;
        }
        return;
    case Fate::Stopped:
    case Fate::AnswerLost:
        // A stopped or lost statement may have run. Its commit is only possible, and its DROP or
        // CREATE goes into m_mayRemade, apart from the tables surely remade.
        noteMayCommit(place, effects.commits, fate, MayCommit::Why::Words);
        if (!(effects.commits == "DROP" && hidesTable(effects.remade)))
            noteRemade(m_mayRemade, effects.remade, effects.commits);
        return;
    }
}

// The run's temporary tables: a table of that name is hidden while one
// lives, and what is written into it ends with the task's session.
void RunRecord::noteTemporary(Fate fate, const Effects& effects)
{
    // A statement whose answer was lost either ran, and those after it in
    // its text met its table, or did not, and they did not run either.
    if (fate != Fate::Ran && fate != Fate::AnswerLost)
        return;
    // Each creation is appended, so a name created twice is listed twice.
    if (!effects.temporary.isEmpty())
        m_temporary.append(effects.temporary);
    // DROP TEMPORARY TABLE, and a plain DROP TABLE of that name, drop it.
    const QByteArray dropped = !effects.temporaryDropped.isEmpty() ? effects.temporaryDropped
                               : effects.commits == "DROP"          ? effects.remade
                                                                    : QByteArray();
    // The search runs from the end and removes one entry, the latest temporary table of that name.
    // A drop that matches none changes nothing.
    for (qsizetype i = m_temporary.size() - 1; !dropped.isEmpty() && i >= 0; --i) {
        if (keyOf(m_temporary.at(i)) == keyOf(dropped)) {
            m_temporary.removeAt(i);
            break;
        }
    }
}

// True while a live temporary table has the same database and name as the written one.
bool RunRecord::hidesTable(const QByteArray& written) const
{
    for (const QByteArray& temporary : m_temporary) {
        if (keyOf(temporary) == keyOf(written))
            return true;
    }
    return false;
}

// A PREPARE that ran leaves the XA transaction prepared, and one that was stopped or lost may
// have. A failed PREPARE changes nothing. Only an XA COMMIT or ROLLBACK that ran clears the
// record; any other XA word leaves it.
void RunRecord::noteXa(const Place& place, Fate fate, const Effects& effects)
{
    if (effects.xa == "PREPARE") {
        if (fate == Fate::Ran)
            m_xa = Xa{Xa::State::Prepared, place, effects.xid, effects.plainXid, QString()};
        else if (fate != Fate::Failed)
            m_xa = Xa{Xa::State::MaybePrepared, place, effects.xid, effects.plainXid, QString()};
    } else if ((effects.xa == "COMMIT" || effects.xa == "ROLLBACK") && fate == Fate::Ran) {
        m_xa = Xa();
    }
}

void RunRecord::noteWrite(const Place& place, Fate fate, const QByteArray& written)
{
    // Keyed by the name as written: steps spans every statement that wrote the table, and ranSteps
    // only those that ran.
    TableWrites& writes = m_writes[written];
    if (writes.table.isEmpty())
        writes.table = QString::fromUtf8(written);
    writes.steps.add(place);
    switch (fate) {
    case Fate::Ran:
        ++writes.ran;
        writes.ranSteps.add(place);
        break;
    case Fate::Failed:
    case Fate::Stopped:
        // partly and lost each keep only the first such statement, which the report names.
        if (writes.partly.isNull()) {
            writes.partly = place;
            writes.partlyFate = fate;
        }
        break;
    case Fate::AnswerLost:
        if (writes.lost.isNull())
            writes.lost = place;
        break;
    }
}

void RunRecord::noteUnseen(const QString& why, const Place& place, bool reported)
{
    // Unseen writes are grouped by their reason text. The same reason at statements 3 and 9 gives
    // one entry spanning 3 to 9, marked reported once any of them was.
    Unseen& unseen = m_unseen[why];
    unseen.why = why;
    unseen.steps.add(place);
    unseen.reported = unseen.reported || reported;
}

// The commit branches exclude each other and are tried in order: words that commit, then a
// statement that may commit inside, then a transaction the server says ended. Every statement then
// goes through the temporary-table, XA, lost-answer and write steps.
void RunRecord::note(const Place& place, Fate fate, const Effects& effects, const Account& account)
{
    using Transaction = Account::Transaction;
    if (!effects.commits.isEmpty()) {
        noteCommitted(place, fate, effects, account);
    } else if (effects.mayCommit) {
        // A procedure may commit inside, and open a new transaction after.
        noteMayCommit(place, effects.unseen, fate, MayCommit::Why::Inside);
    } else if (account.transaction == Transaction::Ended && !effects.rollsBack) {
        if (fate == Fate::Failed) {
            // The server ended the transaction with the failure: it rolled
            // all of it back (a deadlock victim, a lock wait under
            // innodb_rollback_on_timeout).
            if (m_rolledBack.isNull())
                m_rolledBack = place;
        } else {
            // A statement whose words commit nothing ran, was stopped or lost its answer, yet the
            // transaction ended, so what ran before it may have been committed.
            noteMayCommit(place, QByteArray(), fate, MayCommit::Why::Ended);
        }
    }
    noteTemporary(fate, effects);
    noteXa(place, fate, effects);
    // m_lastRan is set only for a statement that ran and only after the commit handling. A later
    // failed commit falls back to it.
    if (fate == Fate::Ran)
        m_lastRan = place;
    if (fate == Fate::AnswerLost)
        m_unknown.add(place);
    if (!effects.unseen.isEmpty())
        noteUnseen(unseenWhy(effects.unseen), place, account.wroteWithoutTransactions);
    // What is written into the run's temporary table ends with the task's
    // session.
    const bool temporary = !effects.written.isEmpty() && hidesTable(effects.written);
    // A server report of a write without transactions is kept per statement, at most 1000 of them.
    // It is not kept when the statement's unseen write already accounts for it or when the
    // statement wrote a temporary table. judge later decides whether the words explain it.
    if (account.wroteWithoutTransactions && effects.unseen.isEmpty() && !temporary
        && m_reported.size() < kReportedSteps)
        m_reported.append({place, effects.written});
    // Writes into a live temporary table are not counted as table writes.
    if (!effects.written.isEmpty() && !temporary)
        noteWrite(place, fate, effects.written);
}

void RunRecord::note(const Place& place, Fate fate, const Effects& effects)
{
    note(place, fate, effects, Account());
}

// The written tables are looked up and judged first. Only when there are unseen writes, from the
// words or added by judge, are the involved databases read again for their tables without
// transactions.
void RunRecord::readTables(const QString& database, const TableLookup::Ask& ask)
{
    TableLookup lookup(database);
    lookup.read(ask, m_writes.keys());
    judge(lookup);
    const bool unseen = !m_unseen.isEmpty();
    if (!unseen)
        return;
    // These results replace any that judge took from the first lookup.
    lookup.readWithoutTransactions(ask, lookup.databases());
    m_withoutTransactions = lookup.withoutTransactions();
    m_withoutTransactionsKnown = lookup.withoutTransactionsKnown();
    m_involved = lookup.withoutTransactionsDatabases();
}

// Copies each written table's engine and view flag from the lookup. Triggers, and a
// non-transactional view of several tables, become unseen writes noted at the first and last
// statements that wrote the table, so the reason's span covers them.
void RunRecord::judge(const TableLookup& lookup)
{
    for (auto it = m_writes.begin(); it != m_writes.end(); ++it) {
        const TableLookup::Table table = lookup.table(it.key());
        TableWrites& writes = it.value();
        writes.engine = table.engine;
        writes.engineName = table.engineName;
        writes.view = table.view;
        // What its triggers write, and a view of several tables, are not
        // shown by the words.
        if (table.triggers) {
            const QString why = QStringLiteral("through the triggers of %1").arg(writes.table);
            noteUnseen(why, writes.steps.first, false);
            noteUnseen(why, writes.steps.last, false);
        }
        if (table.view && table.viewTables > 1 && table.engine != Engine::Transactional) {
            const QString why = QStringLiteral("through the view %1, of %2").arg(writes.table, table.engineName);
            noteUnseen(why, writes.steps.first, false);
            noteUnseen(why, writes.steps.last, false);
            writes.engine = Engine::Transactional; // told as an unseen write
        }
    }
    // A reported write is seen when the words name a table without
    // transactions (or one whose engine is not known, told as such);
    // through a table's triggers, it is theirs.
    for (const auto& [place, written] : std::as_const(m_reported)) {
        // A report is explained when its table is known and not transactional, since keptWrites
        // then names it. Otherwise it is credited to that table's trigger entry if one exists, or
        // becomes a general unseen write.
        const auto found = m_writes.constFind(written);
        if (found != m_writes.cend() && found.value().engine != Engine::Transactional)
            continue;
        const auto triggers = m_unseen.find(QStringLiteral("through the triggers of %1").arg(QString::fromUtf8(written)));
        if (triggers != m_unseen.end())
            triggers.value().reported = true;
        else
            noteUnseen(QStringLiteral("which wrote into a table without transactions, as the server reported"), place,
                       true);
    }
    // The databases are taken from this lookup only when none were read yet.
    if (!m_unseen.isEmpty() && m_involved.isEmpty()) {
        m_involved = lookup.withoutTransactionsDatabases();
        m_withoutTransactions = lookup.withoutTransactions();
        m_withoutTransactionsKnown = lookup.withoutTransactionsKnown();
    }
}

bool RunRecord::xaLeftPrepared() const
{
    return m_xa.state == Xa::State::Prepared || m_xa.state == Xa::State::MaybePrepared;
}

QByteArray RunRecord::xaId() const
{
    // Empty unless the recorded XA id is plain.
    return m_xa.plainId ? m_xa.xid : QByteArray();
}

// Records how the end-of-run rollback of a prepared XA transaction went. An empty error means it
// was rolled back; any other error leaves it prepared, with the error kept for xaText.
void RunRecord::noteXaEnded(const QString& error)
{
    if (!xaLeftPrepared())
        return;
    // An XA transaction that was only perhaps prepared and is not known to
    // the server needs no rollback.
    if (!error.isEmpty() && m_xa.state == Xa::State::MaybePrepared && error.contains(QLatin1String("XAER_NOTA"))) {
        m_xa = Xa();
        return;
    }
    m_xa.state = error.isEmpty() ? Xa::State::RolledBack : Xa::State::LeftPrepared;
    m_xa.error = error;
}

QList<RunRecord::TableWrites> RunRecord::keptWrites() const
{
    QList<TableWrites> kept;
    // After a final commit everything stayed, so nothing is listed as kept apart. Otherwise every
    // table not known to be transactional is listed, an unknown engine included.
    if (m_end == End::Committed)
        return kept;
    for (const TableWrites& writes : m_writes) {
        if (writes.engine != Engine::Transactional)
            kept.append(writes);
    }
    return kept;
}

QList<RunRecord::Unseen> RunRecord::unseenWrites() const
{
    if (m_end == End::Committed)
        return {};
    return m_unseen.values();
}

// True only when the run is known to have left nothing: no commit point, no possible commit, no
// kept or unseen writes, and no XA transaction that is or may be prepared. A CommitUnknown end is
// never nothing, so this and somethingStays may both be false.
bool RunRecord::nothingStays() const
{
    if (m_end == End::Committed || m_end == End::CommitUnknown)
        return false;
    return m_committed.isNull() && m_mayCommit.place.isNull() && keptWrites().isEmpty() && m_unseen.isEmpty()
           && m_xa.state != Xa::State::LeftPrepared && m_xa.state != Xa::State::Prepared
           && m_xa.state != Xa::State::MaybePrepared;
}

// True only when something surely stayed: a final commit, a commit point, an XA transaction left
// prepared, or a statement that ran into a table known to lack transactions. Possible commits and
// MaybePrepared do not count.
bool RunRecord::somethingStays() const
{
    if (m_end == End::Committed)
        return true;
    if (!m_committed.isNull() || m_xa.state == Xa::State::LeftPrepared)
        return true;
    for (const TableWrites& writes : keptWrites()) {
        if (writes.engine == Engine::WithoutTransactions && writes.ran > 0)
            return true;
    }
    return false;
}

QString RunRecord::placeText(const Place& first, const Place& last, const Units& units)
{
    if (!units.numbered) {
        // One line only when the first statement starts on the line where the last one ends.
        if (first.firstLine == last.lastLine)
            return QStringLiteral("%1 %2").arg(units.line).arg(first.firstLine);
        return QStringLiteral("%1 %2-%3").arg(units.lines).arg(first.firstLine).arg(last.lastLine);
    }
    if (first.number == last.number)
        return QStringLiteral("statement %1 (line %2)").arg(first.number).arg(first.firstLine);
    return QStringLiteral("statements %1 to %2 (lines %3 to %4)")
        .arg(first.number)
        .arg(last.number)
        .arg(first.firstLine)
        .arg(last.firstLine);
}

// Words the commit from the word commitUpTo recorded. A word not listed here, such as ALTER, is
// said to commit at once.
QString RunRecord::committedText() const
{
    const QByteArray& by = m_committedBy;
    QString why;
    if (by == "autocommit")
        why = QStringLiteral("the file turned autocommit on, so each statement committed by itself");
    else if (by == "COMMIT")
        why = QStringLiteral("the file's COMMIT committed them");
    else if (by == "XA COMMIT")
        why = QStringLiteral("the file's XA COMMIT committed them");
    else if (by == "BEGIN" || by == "START TRANSACTION")
        why = QStringLiteral("the file's %1 committed what ran before it").arg(QString::fromLatin1(by));
    else
        why = QStringLiteral("%1 commits at once on the server").arg(QString::fromLatin1(by));
    if (m_remade.isEmpty())
        return why;
    // Each table named once, with what the file did to it.
    return why + QStringLiteral(": among them ") + remadeText(m_remade);
}

QString RunRecord::unknownText(const Units& units) const
{
    if (m_unknown.isEmpty())
        return QString();
    // One lost statement gets a sentence of its own. Several are described as sent in one text, so
    // which of them ran is not known.
    if (m_unknown.first.number == m_unknown.last.number) {
        return QStringLiteral("It is not known whether %1 ran: its answer was lost.")
            .arg(placeText(m_unknown.first, m_unknown.last, units));
    }
    return QStringLiteral("%1 went out in one text whose answer was lost: it is not known which of them ran.")
        .arg(capitalized(placeText(m_unknown.first, m_unknown.last, units)));
}

QString RunRecord::rolledBackByServerText() const
{
    if (m_rolledBack.isNull())
        return QString();
    // placeText's default units are used here, since no units are passed.
    return QStringLiteral("When %1 failed, the server rolled back the whole transaction (as it does for a deadlock "
                          "victim): every statement since the last commit was undone, and the run ended there.")
        .arg(placeText(m_rolledBack, m_rolledBack));
}

QString RunRecord::mayCommitText(const Units& units) const
{
    const MayCommit& may = m_mayCommit;
    if (may.place.isNull())
        return QString();
    // Each sentence starts with a space so it can follow the others in keptText.
    const QString place = capitalized(placeText(may.place, may.place, units));
    switch (may.why) {
    case MayCommit::Why::Words: {
        QString text = QStringLiteral(" %1 is %2 %3: it may have committed what ran before it.")
                           .arg(place, withArticle(may.words),
                                may.fate == Fate::Stopped ? QStringLiteral("that was stopped")
                                                          : QStringLiteral("whose answer was lost"));
        // Tables a stopped or lost DROP or CREATE touched are only possibly remade.
        if (!m_mayRemade.isEmpty())
            text += QStringLiteral(" %1 may have been made.").arg(capitalized(remadeText(m_mayRemade)));
        return text;
    }
    case MayCommit::Why::Failed:
        return QStringLiteral(" %1 is %2 that failed, and the server did not tell whether it had committed first: "
                              "it may have committed what ran before it.")
            .arg(place, withArticle(may.words));
    case MayCommit::Why::Inside:
        return QStringLiteral(" %1 is %2, which may commit inside: it may have committed what ran before it and what "
                              "it wrote.")
            .arg(place, statementKind(may.words));
    case MayCommit::Why::Ended:
        // The place is mid-sentence here, so it is not capitalized.
        return QStringLiteral(" The server ended the transaction with %1, whose words commit nothing: it may have "
                              "committed what ran before it.")
            .arg(placeText(may.place, may.place, units));
    }
    return QString();
}

QString RunRecord::unseenText(const Units& units) const
{
    const QList<Unseen> unseen = unseenWrites();
    if (unseen.isEmpty())
        return QString();
    QStringList items;
    QString text;
    bool reported = false;
    // Without numbers (the one-table report), each reason becomes its own sentence. With numbers,
    // the items are gathered and worded below.
    for (const Unseen& item : unseen) {
        const QString place = placeText(item.steps.first, item.steps.last, units);
        items << QStringLiteral("%1, %2").arg(place, item.why);
        reported = reported || item.reported;
        if (!units.numbered) {
            text += QStringLiteral(" The statements for %1 may have written rows the table does not show, %2.")
                        .arg(place, item.why);
        }
    }
    if (units.numbered && items.size() == 1) {
        const Span& steps = unseen.constFirst().steps;
        text = QStringLiteral(" %1, may have written rows %2 words do not show.")
                   .arg(capitalized(items.constFirst()),
                        steps.first.number == steps.last.number ? QStringLiteral("its") : QStringLiteral("their"));
    } else if (units.numbered) {
        text = QStringLiteral(" These statements may have written rows their words do not show: %1.")
                   .arg(items.join(QLatin1String("; ")));
    }
    if (reported)
        text += QStringLiteral(" The server reported a write into a table without transactions.");
    QStringList databases;
    for (const QString& database : m_involved)
        databases << quotedName(database);
    // With no database read, a general phrase stands in their place.
    const QString where = databases.isEmpty() ? QStringLiteral("the databases involved") : databases.join(QLatin1String(", "));
    // Three outcomes in order: the tables without transactions could not be read, there are none,
    // or they are listed, at most 20 by name.
    if (!m_withoutTransactionsKnown) {
        text += QStringLiteral(" The tables without transactions of %1, which may have kept such rows, could not be "
                               "read.")
                    .arg(where);
    } else if (m_withoutTransactions.isEmpty()) {
        text += QStringLiteral(" %1 %2 no table without transactions; rows written into another database's may have "
                               "stayed.")
                    .arg(where, databases.size() == 1 ? QStringLiteral("has") : QStringLiteral("have"));
    } else {
        text += QStringLiteral(" The tables without transactions of %1 may have kept such rows: %2.")
                    .arg(where, listed(m_withoutTransactions));
    }
    // The text is never empty here, since a database sentence is always added. In the line-based
    // form its leading space becomes a line feed, which starts a new report line.
    if (!units.numbered)
        text[0] = QLatin1Char('\n');
    return text;
}

QString RunRecord::xaText(const Units& units) const
{
    const QString place = capitalized(placeText(m_xa.place, m_xa.place, units));
    const QString xid = QString::fromUtf8(m_xa.xid);
    switch (m_xa.state) {
    case Xa::State::None:
        return QString();
    case Xa::State::RolledBack:
        return QStringLiteral(" %1 prepared the XA transaction %2, which was rolled back at the end of the run.")
            .arg(place, xid);
    case Xa::State::LeftPrepared:
        // QString::arg fills every occurrence of the lowest marker, so the id appears in both XA
        // COMMIT and XA ROLLBACK.
        return QStringLiteral(" %1 prepared the XA transaction %2, which could not be rolled back (%3): the server keeps "
                              "it prepared, with its rows and locks, until XA COMMIT %2 or XA ROLLBACK %2 ends it.")
            .arg(place, xid, m_xa.error);
    case Xa::State::Prepared:
    case Xa::State::MaybePrepared:
        return QStringLiteral(" %1 %2 the XA transaction %3: the server keeps it prepared, with its rows and locks, "
                              "until XA COMMIT %3 or XA ROLLBACK %3 ends it.")
            .arg(place,
                 m_xa.state == Xa::State::Prepared ? QStringLiteral("prepared") : QStringLiteral("may have prepared"),
                 xid);
    }
    return QString();
}

// Two layouts. Without numbers, each line starts with a line feed and only the unseen part
// follows; with numbers, each sentence starts with a space and is followed by the unseen,
// possible-commit and XA parts.
QString RunRecord::keptText(const Units& units) const
{
    const QList<TableWrites> kept = keptWrites();
    QString text;
    if (!units.numbered) {
        // One table, named by the report: its lines alone.
        for (const TableWrites& writes : kept) {
            const QString table = writes.view ? QStringLiteral("The view's table %1").arg(writes.engineName)
                                              : QStringLiteral("The table");
            // An unknown engine gives only this line for the table; the ran, partly and lost lines
            // are skipped.
            if (writes.engine == Engine::Unknown) {
                text += QStringLiteral("\nThe %1's engine could not be read: the rows of %2 may have stayed in it.")
                            .arg(writes.view ? QStringLiteral("view's table") : QStringLiteral("table"),
                                 placeText(writes.steps.first, writes.steps.last, units));
                continue;
            }
            // ran, partly and lost are checked on their own, so one table can give up to three
            // lines.
            if (writes.ran > 0) {
                text += QStringLiteral("\n%1 does not support transactions: the rows of %2 stayed in it.")
                            .arg(table, placeText(writes.ranSteps.first, writes.ranSteps.last, units));
            }
            if (!writes.partly.isNull()) {
                text += QStringLiteral("\nThe statement for the rows of %1 %2: %3 does not support "
                                       "transactions, so it may hold part of them.")
                            .arg(placeText(writes.partly, writes.partly, units),
                                 writes.partlyFate == Fate::Stopped ? QStringLiteral("was stopped")
                                                                    : QStringLiteral("failed"),
                                 writes.view ? QStringLiteral("the view's table") : QStringLiteral("the table"));
            }
            if (!writes.lost.isNull()) {
                text += QStringLiteral("\nThe connection was lost with the answer for the rows of %1: %2 does not "
                                       "support transactions, so it may hold them. Look at the table before importing "
                                       "again.")
                            .arg(placeText(writes.lost, writes.lost, units),
                                 writes.view ? QStringLiteral("the view's table") : QStringLiteral("the table"));
            }
        }
        return text + unseenText(units);
    }

    QStringList stay;
    QStringList perhaps;
    QStringList unknownEngine;
    for (const TableWrites& writes : kept) {
        if (writes.engine == Engine::Unknown) {
            unknownEngine << QStringLiteral("%1 by %2").arg(writes.table,
                                                            placeText(writes.steps.first, writes.steps.last, units));
            continue;
        }
        // A view is named together with its engineName; a table is named with its engine name in
        // parentheses.
        const QString table = writes.view ? QStringLiteral("%1 (a view of %2)").arg(writes.table, writes.engineName)
                                          : QStringLiteral("%1 (%2)").arg(writes.table, writes.engineName);
        if (writes.ran > 0)
            stay << QStringLiteral("%1 by %2").arg(table, placeText(writes.ranSteps.first, writes.ranSteps.last, units));
        if (!writes.partly.isNull()) {
            perhaps << QStringLiteral(" Part of the rows of %1, %2, may have stayed in %3.")
                           .arg(placeText(writes.partly, writes.partly, units), fateText(writes.partlyFate), table);
        }
        if (!writes.lost.isNull()) {
            perhaps << QStringLiteral(" The rows of %1, %2, may have stayed in %3.")
                           .arg(placeText(writes.lost, writes.lost, units), fateText(Fate::AnswerLost), table);
        }
    }
    if (!stay.isEmpty())
        text += QStringLiteral(" The rows written into tables without transactions stay: %1.").arg(stay.join(QLatin1String("; ")));
    // Each perhaps sentence carries its own leading space, so they are joined with nothing.
    text += perhaps.join(QString());
    if (!unknownEngine.isEmpty()) {
        text += QStringLiteral(" The engines of these tables could not be read, so the rows written into them may have "
                               "stayed: %1.")
                    .arg(unknownEngine.join(QLatin1String("; ")));
    }
    text += unseenText(units);
    text += mayCommitText(units);
    text += xaText(units);
    return text;
}
