#pragma once

#include "queryresult.h"
#include "serversession.h"
#include "statementstop.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AnswerSpin;
class QSocketNotifier;
class QTimer;
struct st_mysql_res;

// A text sent in a database from the calling thread, whose answer that
// thread's event loop reads as it comes in (the client library's
// non-blocking calls, woken by a socket notifier): no other thread stands
// between the statement and the server, nor between the answer and the
// thread that shows it, which stays awake for an answer due at once
// (AnswerSpin). It runs as ServerSession::queryInDatabase does, with
// the same checks, stop, notes and result, holding the session's lock from
// before the send until its answer is read (SessionLock::holdAcrossEvents).
// What would block the thread goes on on the background pool, still under
// the lock: a new session after a lost connection (and the text sent again
// where that is safe), a text's further results, a large result's rows,
// and the end of a stopped statement (its stop may be busy reaching it).
//
// It ends by itself; the future holds the result, and `done` runs once it
// is there, on whichever thread finished it.
class EventDrivenQuery : public QObject
{
public:
    ~EventDrivenQuery() override;

private:
    // The user's session's entry (UserSession::sendNativeQueryInDatabase).
    friend class UserSession;

    // Nothing, and nothing sent, when the session cannot take the text so
    // now (another statement holds it; it is not open, or its loss is to be
    // told; it is in another database): the caller then runs it the
    // blocking way. The calling thread must run an event loop.
    static std::optional<QFuture<QueryResult>> start(ServerSession* session, const QString& database,
                                                     const QByteArray& text, const QString& shown, bool usersText,
                                                     const StatementStop& stop, std::function<void()> done);

    enum class Step { Sending, Storing };

    EventDrivenQuery(ServerSession* session, const QByteArray& text, bool usersText, const StatementStop& stop,
                     std::function<void()> done);

    // Each returns the socket events to wait for next, 0 once the query
    // finished or went on elsewhere.
    int begin(const QString& database, const QString& shown);
    int advance(int ready);
    int afterSend(bool sent);
    int afterStore();
    // Waits for `wait` through the event loop, or here when finishing in
    // place (finishHere).
    void drive(int wait);
    void awaitEvents(int wait);
    void resume(int ready);
    void finishHere();
    void goOnElsewhere(std::function<void()> work);
    void finish();
    void quietNotifiers();

    ServerSession* const m_session;
    const QByteArray m_text;
    const bool m_usersText;
    const StatementStop m_stop;
    const std::function<void()> m_done;
    QPromise<QueryResult> m_promise;
    QueryResult m_result;

    std::optional<ServerSession::KillableStatement> m_running;
    const StatementStop* m_stopBefore = nullptr;
    bool m_usersTextBefore = false;
    bool m_wasOpen = false;
    Step m_step = Step::Sending;
    int m_failed = 0;
    int m_wait = 0; // what the event loop waits for
    st_mysql_res* m_set = nullptr;

    bool m_inPlace = false;
    bool m_elsewhere = false;
    bool m_finished = false;
    // Until the answer is due, the thread stays awake for it (AnswerSpin).
    QDeadlineTimer m_answerDue;
    AnswerSpin* m_spin = nullptr;
    QSocketNotifier* m_read = nullptr;
    QSocketNotifier* m_write = nullptr;
    QTimer* m_timeout = nullptr;
};
