#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class DatabaseBridge;
class QWidget;

// What one connection's user session holds that its end would take with
// it, or that stays when no query tab is left to end it: an open
// transaction (START TRANSACTION, autocommit off, XA START), tables locked
// with LOCK TABLES, and state of its own that a new session lacks
// (temporary tables, variables, settings).
struct SessionHolding
{
    QString connection;
    QPointer<DatabaseBridge> bridge;
    bool transaction = false;
    bool tableLocks = false;
    bool state = false;

    // The session of `bridge` as it is now (nothing for a null bridge).
    static SessionHolding of(const QString& connection, DatabaseBridge* bridge);
    // What the moment asks about: everything when the session ends, the
    // transaction and the locks when it stays.
    bool matters(bool sessionEnds) const { return transaction || tableLocks || (sessionEnds && state); }
};

// The question about what the user's sessions hold, asked before a moment
// that ends them or leaves them without the query tab that used them, and
// its answers carried out on the server: Commit and Roll Back send COMMIT
// or ROLLBACK, then UNLOCK TABLES where tables are locked; Unlock sends
// UNLOCK TABLES; each is checked, and a failure is told in a box and keeps
// everything. Leave Open keeps the session as it is; Cancel keeps
// everything. Sessions that hold nothing the moment asks about are not
// named; with none left nothing is asked.
class SessionWorkQuestion : public QObject
{
public:
    enum class Moment {
        WindowCloses,    // every session ends with the window
        ConnectionsEnd,  // the command (Disconnect, ...) ends them
        LastTabCloses,   // the connection's last query tab closes
        TabCloses,       // a query tab closes; others of the connection stay
        DatabaseDropped, // Drop Database closes the query tabs of its database
    };

    // Asks over `window` and returns at once; `done` runs once, on the
    // window, with true when the moment may go on and false when it must
    // not. `command` names what ends the sessions ("Disconnecting") for
    // ConnectionsEnd, the database for DatabaseDropped. Nothing runs when
    // the window went meanwhile.
    static void ask(QWidget* window, const QList<SessionHolding>& sessions, Moment moment, const QString& command,
                    std::function<void(bool mayGoOn)> done);

    // The box's title and text for those sessions at that moment.
    static QString title(const QList<SessionHolding>& sessions);
    static QString text(const QList<SessionHolding>& sessions, Moment moment, const QString& command);

private:
    enum class Answer { Commit, RollBack, Unlock, Leave, Cancel };

    SessionWorkQuestion(QWidget* window, const QList<SessionHolding>& sessions, std::function<void(bool)> done);

    Answer askNow(Moment moment, const QString& command);
    // The statements of `answer` for the session at `next`, sent on the
    // pool; then the next session, until all are done or one failed.
    void carryOut(Answer answer);
    // A box tells what failed; the moment does not go on.
    void tellFailure(const QString& text);
    void finish(bool mayGoOn);

    QPointer<QWidget> m_window;
    QList<SessionHolding> m_sessions;
    std::function<void(bool)> m_done;
    qsizetype m_next = 0;
};
