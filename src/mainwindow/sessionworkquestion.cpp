/*
 * Before a moment that ends the user's sessions, or leaves them without their query tab, asks what
 * to do with their open transactions, table locks or session state, then carries out the answer.
 * ask() keeps only the sessions that matter for the moment and creates a heap object parented to
 * the window. It shows a modal box built from title() and text(), then either finishes at once or
 * calls carryOut. carryOut sends each session's statements on the background pool, one session
 * after another, with m_next holding the position. Every path ends in finish, which hands the
 * result to `done` at most once and schedules the object's deletion.
 */
#include "mainwindow/sessionworkquestion.h"

#include "core/databasebridge.h"
#include "core/futurecontinuation.h"
#include "core/taskpool.h"
#include "core/usersql.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The server's refusal of COMMIT or ROLLBACK inside an XA transaction.
constexpr unsigned int xaStateError = 1399;

// Only these two moments end the session; in the others it stays, so its own state is not asked
// about.
bool sessionEnds(SessionWorkQuestion::Moment moment)
{
    return moment == SessionWorkQuestion::Moment::WindowCloses
        || moment == SessionWorkQuestion::Moment::ConnectionsEnd;
}

// Takes a pointer to member, so one loop serves both the transaction and the tableLocks flags.
bool anyHolds(const QList<SessionHolding>& sessions, bool SessionHolding::*what)
{
    for (const SessionHolding& session : sessions) {
        if (session.*what)
            return true;
    }
    return false;
}

// A transaction is described first, then locks. A session with neither is described only by the
// state sentence. The state sentence is appended to the others only when the session ends.
QString holdingText(const SessionHolding& session, bool ends)
{
    QString text;
    if (session.transaction) {
        text = QStringLiteral("The query tabs of %1 have an open transaction: its changes are not committed yet, and "
                              "the rows and tables it changed stay locked for every other session.")
                   .arg(session.connection);
        if (session.tableLocks)
            text += QStringLiteral(" They also hold tables locked with LOCK TABLES, which other sessions wait for.");
    } else if (session.tableLocks) {
        text = QStringLiteral("The query tabs of %1 hold tables locked with LOCK TABLES, which other sessions wait for.")
                   .arg(session.connection);
    } else {
        return QStringLiteral("The session of the query tabs of %1 may hold temporary tables, user variables or "
                              "settings of its own.")
            .arg(session.connection);
    }
    if (ends && session.state)
        text += QStringLiteral(" Their session may also hold temporary tables, user variables or settings of its own.");
    return text;
}

QString momentText(const QList<SessionHolding>& sessions, SessionWorkQuestion::Moment moment, const QString& command)
{
    using Moment = SessionWorkQuestion::Moment;
    // One session reads "ends the session"; two or more read "ends these sessions".
    const QString sessionsWord = sessions.size() == 1 ? QStringLiteral("the session") : QStringLiteral("these sessions");
    const QString ending = QStringLiteral(" ends %1: the server rolls back what is not committed, releases the locks "
                                          "and drops what the session held.")
                               .arg(sessionsWord);
    const bool transaction = anyHolds(sessions, &SessionHolding::transaction);
    const bool locks = anyHolds(sessions, &SessionHolding::tableLocks);
    switch (moment) {
    case Moment::WindowCloses:
        return QStringLiteral("Closing the window") + ending;
    case Moment::ConnectionsEnd:
        return command + ending;
    case Moment::LastTabCloses:
        return QStringLiteral("This is the connection's last query tab. Closing it leaves the session as it is, "
                              "with what it holds, until a new query tab of the connection ends it; Disconnect "
                              "ends the session.");
    // The braces give `ends` its own scope inside the case. With both a transaction and locks, the
    // two sentences are joined by "; ".
    case Moment::TabCloses: {
        QStringList ends;
        if (transaction)
            ends.append(QStringLiteral("the next COMMIT there (or a statement that commits, such as CREATE or "
                                       "ALTER) commits the transaction, and ROLLBACK takes it back"));
        if (locks)
            ends.append(QStringLiteral("UNLOCK TABLES there releases the tables"));
        return QStringLiteral("Closing this tab leaves the session as it is for the connection's other query tabs: ")
             + ends.join(QStringLiteral("; ")) + QLatin1Char('.');
    }
    case Moment::DatabaseDropped:
        return QStringLiteral("Dropping database '%1' closes its query tabs and leaves the session as it is, with "
                              "what it holds, until another query tab of the connection ends it; the drop waits "
                              "for the tables of the database that the session holds.")
            .arg(command);
    }
    // Reached only for a value outside the enum.
    return QString();
}

// The question mirrors the buttons askNow adds: "leave it open" or "leave them locked" only when
// the session stays, and a note that Commit and Roll Back also unlock when locks exist.
QString askingText(const QList<SessionHolding>& sessions, bool ends)
{
    const bool transaction = anyHolds(sessions, &SessionHolding::transaction);
    const bool locks = anyHolds(sessions, &SessionHolding::tableLocks);
    const bool several = sessions.size() > 1;
    if (transaction) {
        QString text = several ? QStringLiteral("Commit the transactions, or roll them back")
                               : QStringLiteral("Commit the transaction, or roll it back");
        text += ends ? QStringLiteral("?") : QStringLiteral(" now, or leave it open?");
        if (locks)
            text += QStringLiteral(" Commit and Roll Back also unlock the tables.");
        return text;
    }
    if (locks)
        return ends ? QStringLiteral("Unlock the tables first?") : QStringLiteral("Unlock the tables now, or leave them locked?");
    // Neither a transaction nor locks: only session state is left to lose.
    return QStringLiteral("Discard it?");
}

// What one session's answer sent, and how it ended.
struct Outcome
{
    QString statement; // the one that failed; empty when all succeeded
    QueryResult result;
};

// answerLost gets its own wording because the server may or may not have run the statement. The XA
// hint is added for error 1399, and the text closes with "Nothing was closed" because the moment
// is then stopped.
QString failureText(const SessionHolding& session, const Outcome& outcome)
{
    QString text;
    if (outcome.result.answerLost)
        text = QStringLiteral("The answer to %1 on the session of %2 was lost: it is not known whether the server ran "
                              "it (%3).")
                   .arg(outcome.statement, session.connection, outcome.result.error);
    else
        text = QStringLiteral("%1 failed on the session of %2: %3")
                   .arg(outcome.statement, session.connection, outcome.result.error);
    if (outcome.result.errorCode == xaStateError)
        text += QStringLiteral("\n\nAn XA transaction ends with XA END and XA COMMIT or XA ROLLBACK in a query tab.");
    return text + QStringLiteral("\n\nNothing was closed.");
}

} // namespace

// With a null bridge all three flags stay false, so matters() is false and ask() leaves the
// session out.
SessionHolding SessionHolding::of(const QString& connection, DatabaseBridge* bridge)
{
    SessionHolding holding;
    holding.connection = connection;
    holding.bridge = bridge;
    if (!bridge)
        return holding;
    const UserSession* session = bridge->userSession();
    holding.transaction = session->isInTransaction();
    holding.tableLocks = session->holdsTableLocks();
    holding.state = session->holdsSessionState();
    return holding;
}

// The title follows the heaviest holding across all sessions: a transaction anywhere wins over
// locks, and locks win over state.
QString SessionWorkQuestion::title(const QList<SessionHolding>& sessions)
{
    if (anyHolds(sessions, &SessionHolding::transaction))
        return QStringLiteral("Open Transaction");
    if (anyHolds(sessions, &SessionHolding::tableLocks))
        return QStringLiteral("Locked Tables");
    return QStringLiteral("Session State");
}

// One paragraph per session, then the moment, then the question, with blank lines between them.
QString SessionWorkQuestion::text(const QList<SessionHolding>& sessions, Moment moment, const QString& command)
{
    const bool ends = sessionEnds(moment);
    QStringList paragraphs;
    for (const SessionHolding& session : sessions)
        paragraphs.append(holdingText(session, ends));
    paragraphs.append(momentText(sessions, moment, command));
    paragraphs.append(askingText(sessions, ends));
    return paragraphs.join(QStringLiteral("\n\n"));
}

void SessionWorkQuestion::ask(QWidget* window, const QList<SessionHolding>& sessions, Moment moment,
                              const QString& command, std::function<void(bool mayGoOn)> done)
{
    QList<SessionHolding> asked;
    for (const SessionHolding& session : sessions) {
        // For example, at TabCloses a session holding only temporary tables does not matter and is
        // not named.
        if (session.matters(sessionEnds(moment)))
            asked.append(session);
    }
    // With nothing to ask, done runs at once and no object is created.
    if (asked.isEmpty())
        return done(true);
    // Parented to the window, so deleting the window deletes the question; the QPointer below
    // detects that.
    auto* question = new SessionWorkQuestion(window, asked, std::move(done));
    const QPointer<SessionWorkQuestion> self(question);
    const Answer answer = question->askNow(moment, command);
    // The box ran an event loop: the window, and the question with it, may
    // have gone.
    if (!self)
        return;
    if (answer == Answer::Cancel)
        return question->finish(false);
    if (answer == Answer::Leave)
        return question->finish(true);
    // Commit, RollBack and Unlock all start at session 0 and go through carryOut.
    question->carryOut(answer);
}

SessionWorkQuestion::SessionWorkQuestion(QWidget* window, const QList<SessionHolding>& sessions,
                                         std::function<void(bool)> done)
    : QObject(window)
    , m_window(window)
    , m_sessions(sessions)
    , m_done(std::move(done))
{
}

SessionWorkQuestion::Answer SessionWorkQuestion::askNow(Moment moment, const QString& command)
{
    const bool ends = sessionEnds(moment);
    const bool transaction = anyHolds(m_sessions, &SessionHolding::transaction);
    const bool locks = anyHolds(m_sessions, &SessionHolding::tableLocks);

    // Both title and text are built from m_sessions, the filtered list, so sessions that do not
    // matter are never named.
    QMessageBox box(QMessageBox::Question, title(m_sessions), text(m_sessions, moment, command), QMessageBox::NoButton,
                    m_window);
    // Standard buttons keep their role for the result below; setText only changes their labels.
    const auto add = [&box](QMessageBox::StandardButton button, const QString& label) {
        box.addButton(button)->setText(label);
    };
    if (transaction) {
        add(QMessageBox::Apply, QStringLiteral("Commit"));
        add(QMessageBox::Discard, QStringLiteral("Roll Back"));
        if (!ends)
            add(QMessageBox::Close, QStringLiteral("Leave Open"));
    } else if (locks) {
        add(QMessageBox::Reset, QStringLiteral("Unlock"));
        if (!ends)
            add(QMessageBox::Close, QStringLiteral("Leave Locked"));
    } else {
        // The state-only case maps Discard to Leave below: nothing is sent, because the ending
        // session drops its state itself.
        add(QMessageBox::Discard, QStringLiteral("Discard"));
    }
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    // Escape, or closing the box, clicks no listed button and falls to Cancel through the default
    // branch.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Apply:
        return Answer::Commit;
    case QMessageBox::Discard:
        // Discard means Roll Back only when a transaction is shown; otherwise it is the state-only
        // Discard.
        return transaction ? Answer::RollBack : Answer::Leave;
    case QMessageBox::Reset:
        return Answer::Unlock;
    case QMessageBox::Close:
        return Answer::Leave;
    default:
        return Answer::Cancel;
    }
}

void SessionWorkQuestion::carryOut(Answer answer)
{
    // Ends the chain once every session has been handled.
    if (m_next >= m_sessions.size())
        return finish(true);
    const SessionHolding& session = m_sessions.at(m_next);
    // For example, a session with a transaction and locks, under Commit, gets "COMMIT" then
    // "UNLOCK TABLES". Under Unlock it gets only "UNLOCK TABLES". A session holding only state
    // gets an empty list.
    QStringList statements;
    if (session.transaction && answer == Answer::Commit)
        statements.append(QStringLiteral("COMMIT"));
    else if (session.transaction && answer == Answer::RollBack)
        statements.append(QStringLiteral("ROLLBACK"));
    // Locks go after the transaction's end: UNLOCK TABLES would commit it.
    if (session.tableLocks)
        statements.append(QStringLiteral("UNLOCK TABLES"));

    // A bridge that is gone yields a default guard, which tests false just like a refused use.
    DatabaseBridge::UseGuard use = session.bridge ? session.bridge->acquireUse() : DatabaseBridge::UseGuard();
    if (!use) {
        // The connection ended meanwhile, and the server ended the session
        // with it: a commit can no longer be made.
        if (answer == Answer::Commit && session.transaction) {
            Outcome outcome;
            outcome.statement = QStringLiteral("COMMIT");
            outcome.result.error = QStringLiteral("the connection was closed, and the server rolled the "
                                                  "transaction back");
            return tellFailure(failureText(session, outcome));
        }
        // A rollback or unlock needs nothing more here, because the ended session took both along;
        // the loop moves on to the next session.
        ++m_next;
        return carryOut(answer);
    }
    // The guard and statements are copied into the task. The statements are sent in order, and
    // sending stops at the first error.
    const QFuture<Outcome> sent = QtConcurrent::run(backgroundTaskPool(), [use, statements] {
        for (const QString& statement : statements) {
            const QueryResult result = use.bridge()->userSession()->executeNativeQuerySync(UserSql(statement));
            // An empty error means success; the failing statement is returned with its result.
            if (!result.error.isEmpty())
                return Outcome{statement, result};
        }
        return Outcome();
    });
    // m_next still names the session just sent when the outcome comes back; only a success
    // advances it.
    whenFinished(this, sent, [this, answer](const Outcome& outcome) {
        if (!outcome.statement.isEmpty())
            return tellFailure(failureText(m_sessions.at(m_next), outcome));
        ++m_next;
        carryOut(answer);
    });
}

// The critical box runs an event loop that may delete this object along with its window.
void SessionWorkQuestion::tellFailure(const QString& text)
{
    const QPointer<SessionWorkQuestion> self(this);
    QMessageBox::critical(m_window, title(m_sessions), text);
    if (self)
        finish(false);
}

void SessionWorkQuestion::finish(bool mayGoOn)
{
    // done is moved out first, so a second finish finds m_done empty and nothing runs twice.
    // Deletion waits for the event loop, and done is skipped when the window is gone.
    const std::function<void(bool)> done = std::move(m_done);
    deleteLater();
    if (m_window && done)
        done(mayGoOn);
}
