#pragma once

#include "databasebridge.h"

#include <QList>
#include <QMutexLocker>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

// Watches a session that runs a statement for the program (a grid write, a
// long task's statement) and tells what the server makes it wait for: after
// slowAfterMs, slow() (a Stop is worth offering from now on) and a first
// look, then a look every lookEveryMs. A look reads the server's process
// list beside the session (DatabaseBridge::executeSideQuery: a side
// connection, or an idle session of the connection when the server refuses
// one more), on a worker, never on the watched session nor the GUI thread.
// When the connection's own user's session holds an open transaction or
// table locks, the text names the query tab and what it does there to let
// the wait end.
class SessionWaitWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int slowAfterMs = 600;
    static constexpr int lookEveryMs = 1000;

    // The bridge to look through (an empty use once the watched work is
    // over), asked on the watch's thread before each look; and the server's
    // id of the watched session, asked on the worker (0: none open).
    using UseNow = std::function<DatabaseBridge::UseGuard()>;
    using SessionId = std::function<unsigned long(DatabaseBridge*)>;

    // The use for work whose state (a `mutex` guarding `done` and `use`) is
    // held weakly: its use while the work runs, none once it is done or gone.
    template<typename State>
    static UseNow useWhileRunning(std::weak_ptr<State> watched)
    {
        return [watched]() -> DatabaseBridge::UseGuard {
            const std::shared_ptr<State> state = watched.lock();
            if (!state)
                return {};
            QMutexLocker locker(&state->mutex);
            return state->done ? DatabaseBridge::UseGuard() : state->use;
        };
    }

    explicit SessionWaitWatch(QObject* parent = nullptr);
    ~SessionWaitWatch() override;

    // `firstLookAfterMs`: when slow() and the first look come (a command
    // that knows it waits looks at once).
    void start(UseNow useNow, SessionId sessionId, int firstLookAfterMs = slowAfterMs);
    // The watched work ended: a text shown is taken back (waitChanged with
    // an empty text), and a look still out tells nothing.
    void stop();

    QString waitText() const { return m_waitText; }

    // What a look saw of the watched session.
    struct Seen
    {
        QString processState;     // the process list's STATE
        QString transactionState; // the InnoDB transaction's trx_state
        bool transactionKnown = true; // false where the user may not read it
        // The server ids of the sessions whose transactions hold the row
        // locks it waits for, where the server tells them.
        QList<unsigned long> rowLockHolders;
    };
    // What the connection's user session (its query tabs) holds that may
    // make others wait.
    struct UserHolds
    {
        QString holds;   // "an open transaction", ...; empty for nothing
        QString release; // the statement there that ends it
        QString tab;     // the query tab that took it, when known
        unsigned long sessionId = 0; // the user session's server id
    };

    // The text for what a look saw: empty for a session that waits for no
    // lock. It names the query tab where the server shows that it holds
    // the lock; where the server does not tell who holds it, it says the
    // tab may.
    static QString waitTextFor(const Seen& seen, const UserHolds& user);

signals:
    void slow();
    void waitChanged(const QString& text);

private:
    void look();

    QTimer* m_slowTimer = nullptr;
    QTimer* m_lookTimer = nullptr;
    UseNow m_useNow;
    SessionId m_sessionId;
    std::shared_ptr<int> m_round; // a new one per start(): older looks are stale
    bool m_looking = false;
    QString m_waitText;
};
