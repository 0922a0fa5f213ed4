#include "eventdrivenquery.h"

#include "answerspin.h"
#include "clientconnect.h"
#include "mysqlthreadguard.h"
#include "taskpool.h"

#include <QSocketNotifier>
#include <QTimer>

#include <mysql.h>

#include <chrono>
#include <utility>

namespace {

// A result of more rows, or of more bytes, is turned into values on the
// pool: the thread that reads answers here shows them too.
constexpr my_ulonglong kRowsTakenHere = 2000;
constexpr quint64 kBytesTakenHere = quint64(1) << 20;

bool takenHere(MYSQL_RES* set)
{
    if (!set)
        return true;
    if (mysql_num_rows(set) > kRowsTakenHere)
        return false;
    // The rows as they came (their packets' lengths), stored already.
    quint64 bytes = 0;
    for (const MYSQL_ROWS* row = set->data ? set->data->data : nullptr; row; row = row->next) {
        bytes += row->length;
        if (bytes > kBytesTakenHere)
            return false;
    }
    return true;
}

// How long after the send the thread stays awake for the answer: a short
// statement's answer on a near server comes well within it.
constexpr std::chrono::milliseconds kAnswerDue{2};

} // namespace

std::optional<QFuture<QueryResult>> EventDrivenQuery::start(ServerSession* session, const QString& database,
                                                            const QByteArray& text, const QString& shown,
                                                            bool usersText, const StatementStop& stop,
                                                            std::function<void()> done)
{
    if (!session->m_lock.tryLock())
        return std::nullopt;
    if (!session->readyToSendNow(database)) {
        session->m_lock.unlock();
        return std::nullopt;
    }
    auto* query = new EventDrivenQuery(session, text, usersText, stop, std::move(done));
    QFuture<QueryResult> future = query->m_promise.future();
    query->drive(query->begin(database, shown));
    return future;
}

EventDrivenQuery::EventDrivenQuery(ServerSession* session, const QByteArray& text, bool usersText,
                                   const StatementStop& stop, std::function<void()> done)
    : m_session(session)
    , m_text(text)
    , m_usersText(usersText)
    , m_stop(stop)
    , m_done(std::move(done))
{
    m_promise.start();
}

EventDrivenQuery::~EventDrivenQuery() = default;

// As queryInDatabase and queryLocked, up to the send.
int EventDrivenQuery::begin(const QString& database, const QString& shown)
{
    MySqlThreadGuard threadGuard;
    ServerSession* session = m_session;
    m_stopBefore = std::exchange(session->m_operationStop, &m_stop);
    if (!session->readyInDatabase(database, m_text, shown, false, &m_result)) {
        finish();
        return 0;
    }
    m_usersTextBefore = std::exchange(session->m_usersText, m_usersText);
    m_running.emplace(session, ServerSession::stopReachOf(m_text));
    if (!session->beginSend(m_text, &m_result.error)) {
        m_result.errorCode = session->m_sendErrorCode;
        finish();
        return 0;
    }
    m_wasOpen = session->transactionOpen();
    m_step = Step::Sending;
    const int wait = mysql_real_query_start(&m_failed, session->m_mysql, m_text.constData(),
                                            (unsigned long)m_text.size());
    m_answerDue = QDeadlineTimer(kAnswerDue, Qt::PreciseTimer);
    return wait ? wait : afterSend(m_failed == 0);
}

int EventDrivenQuery::advance(int ready)
{
    MySqlThreadGuard threadGuard;
    st_mysql* mysql = m_session->m_mysql;
    if (m_step == Step::Sending) {
        const int wait = mysql_real_query_cont(&m_failed, mysql, ready);
        return wait ? wait : afterSend(m_failed == 0);
    }
    const int wait = mysql_store_result_cont(&m_set, mysql, ready);
    return wait ? wait : afterStore();
}

int EventDrivenQuery::afterSend(bool sent)
{
    ServerSession* session = m_session;
    if (!sent && ServerSession::isLostConnection(mysql_errno(session->m_mysql))) {
        // A new session, and the text sent again where that is safe: as
        // sendStatement does, the blocking way.
        goOnElsewhere([this] {
            ServerSession* s = m_session;
            s->readAnswer(s->endSend(m_text, true, m_wasOpen, false, &m_result.error), m_result);
            finish();
        });
        return 0;
    }
    if (!session->endSend(m_text, true, m_wasOpen, sent, &m_result.error)) {
        m_result.errorCode = session->m_sendErrorCode;
        finish();
        return 0;
    }
    m_result.affectedRows = mysql_affected_rows(session->m_mysql);
    m_step = Step::Storing;
    const int wait = mysql_store_result_start(&m_set, session->m_mysql);
    return wait ? wait : afterStore();
}

int EventDrivenQuery::afterStore()
{
    ServerSession* session = m_session;
    // Further results are read the blocking way, and so are the values of
    // a large result.
    if (mysql_more_results(session->m_mysql) || !takenHere(m_set)) {
        goOnElsewhere([this] {
            m_session->takeResults(m_set, m_result);
            finish();
        });
        return 0;
    }
    session->takeResults(m_set, m_result);
    finish();
    return 0;
}

void EventDrivenQuery::drive(int wait)
{
    while (wait) {
        if (!m_inPlace) {
            awaitEvents(wait);
            return;
        }
        const bool timed = wait & MYSQL_WAIT_TIMEOUT;
        const int ready = ClientConnect::waitForSocket(
            mysql_get_socket(m_session->m_mysql), wait,
            timed ? int(mysql_get_timeout_value_ms(m_session->m_mysql)) : -1);
        // Nothing came of a wait without a time-out: it was interrupted.
        if (!ready && !timed)
            continue;
        wait = advance(ready ? ready : MYSQL_WAIT_TIMEOUT);
    }
}

void EventDrivenQuery::awaitEvents(int wait)
{
    // An exceptional condition alone is met by reading: a socket notifier
    // wakes for it as for data.
    if (!(wait & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_TIMEOUT)))
        wait |= MYSQL_WAIT_READ;
    m_wait = wait;
    if ((wait & MYSQL_WAIT_READ) && !m_spin && !m_answerDue.hasExpired())
        m_spin = new AnswerSpin(m_answerDue, this);
    // Should this thread want the session before the answer is in, it
    // reads the answer there and then.
    m_session->m_lock.holdAcrossEvents([this] { finishHere(); });
    const qintptr socket = mysql_get_socket(m_session->m_mysql);
    if ((wait & MYSQL_WAIT_READ) && !m_read) {
        m_read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        connect(m_read, &QSocketNotifier::activated, this, [this] { resume(MYSQL_WAIT_READ); });
    }
    if ((wait & MYSQL_WAIT_WRITE) && !m_write) {
        m_write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
        connect(m_write, &QSocketNotifier::activated, this, [this] { resume(MYSQL_WAIT_WRITE); });
    }
    if (m_read)
        m_read->setEnabled(wait & MYSQL_WAIT_READ);
    if (m_write)
        m_write->setEnabled(wait & MYSQL_WAIT_WRITE);
    if (wait & MYSQL_WAIT_TIMEOUT) {
        if (!m_timeout) {
            m_timeout = new QTimer(this);
            m_timeout->setSingleShot(true);
            connect(m_timeout, &QTimer::timeout, this, [this] { resume(MYSQL_WAIT_TIMEOUT); });
        }
        m_timeout->start(int(mysql_get_timeout_value_ms(m_session->m_mysql)));
    } else if (m_timeout) {
        m_timeout->stop();
    }
}

void EventDrivenQuery::resume(int ready)
{
    if (m_finished || m_elsewhere || m_inPlace)
        return;
    quietNotifiers();
    drive(advance(ready));
}

void EventDrivenQuery::finishHere()
{
    // Called by the session's lock on this thread, which wants the session:
    // what is left is read here, blocking, from the wait the event loop was
    // doing (the events that came meanwhile are still there).
    m_inPlace = true;
    quietNotifiers();
    if (!m_finished && !m_elsewhere)
        drive(m_wait);
}

void EventDrivenQuery::goOnElsewhere(std::function<void()> work)
{
    m_elsewhere = true;
    quietNotifiers();
    delete std::exchange(m_spin, nullptr);
    m_session->m_lock.handOver();
    if (m_inPlace) {
        work();
        return;
    }
    backgroundTaskPool()->start([work = std::move(work)] {
        MySqlThreadGuard threadGuard;
        work();
    });
}

void EventDrivenQuery::finish()
{
    ServerSession* session = m_session;
    if (m_running) {
        // As queryLocked ends: the statement's stop lets go of it first
        // (which waits for a KILL on its way); on this thread only when no
        // stop is chasing it.
        if (m_stop.isStopped() && !m_elsewhere && !m_inPlace) {
            goOnElsewhere([this] { finish(); });
            return;
        }
        m_running.reset();
        session->describeSession(m_result);
        session->m_usersText = m_usersTextBefore;
    }
    session->m_operationStop = m_stopBefore;
    m_finished = true;
    delete std::exchange(m_spin, nullptr);
    session->m_lock.unlock();
    m_promise.addResult(m_result);
    m_promise.finish();
    if (m_done)
        m_done();
    deleteLater();
}

void EventDrivenQuery::quietNotifiers()
{
    if (m_read)
        m_read->setEnabled(false);
    if (m_write)
        m_write->setEnabled(false);
    if (m_timeout)
        m_timeout->stop();
}
