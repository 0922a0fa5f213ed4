#include "testmain.h"

#include "core/answerspin.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

using namespace std::chrono_literals;

// While an answer is due, the main thread stays awake for it: an answer,
// a timer or an event posted from another thread that comes meanwhile is
// handed out at once, without the thread going to sleep; once the answer
// is no longer due, the thread sleeps as it would without the spin.
class TestAnswerSpin : public QObject
{
    Q_OBJECT

private slots:
    void readyWorkEndsTheLook_data();
    void readyWorkEndsTheLook();
    void sleepsOnceNoLongerDue();
};

namespace {

// What the calling thread has cost so far: its CPU time and the times it
// went to sleep.
struct ThreadCost
{
    std::chrono::nanoseconds cpu{0};
    long sleeps = 0;

    static ThreadCost now()
    {
        ThreadCost cost;
        timespec spent{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        cost.cpu = std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        cost.sleeps = usage.ru_nvcsw;
        return cost;
    }
};

// A connected pair of local sockets: the answer comes in on `in`.
struct SocketPair
{
    int in = -1;
    int out = -1;

    SocketPair()
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) {
            in = ends[0];
            out = ends[1];
        }
    }
    ~SocketPair()
    {
        ::close(in);
        ::close(out);
    }
};

enum class Work { Answer, Timer, PostedEvent };

// The answer, written from another thread after `delay`; `written` tells
// the test's thread whether it went out.
std::thread answerAfter(int socket, std::chrono::milliseconds delay, std::atomic<bool>& written)
{
    return std::thread([socket, delay, &written] {
        std::this_thread::sleep_for(delay);
        written = ::write(socket, "x", 1) == 1;
    });
}

// Ends `loop` should the awaited work never come, long after any deadline
// of these tests.
void endLoopAtLast(QEventLoop& loop)
{
    QTimer::singleShot(20s, &loop, &QEventLoop::quit);
}

} // namespace

void TestAnswerSpin::readyWorkEndsTheLook_data()
{
    QTest::addColumn<Work>("work");
    QTest::addColumn<bool>("neverSleeps");
    QTest::newRow("answer on the socket") << Work::Answer << true;
    QTest::newRow("timer of this thread") << Work::Timer << true;
    // Posting takes the thread's event list lock, which the thread may find
    // held: it may sleep on it once.
    QTest::newRow("event posted from another thread") << Work::PostedEvent << false;
}

void TestAnswerSpin::readyWorkEndsTheLook()
{
    QFETCH(Work, work);
    QFETCH(bool, neverSleeps);
    QVERIFY(AnswerSpin::actsHere());
    SocketPair pair;
    QVERIFY(pair.in >= 0);

    QEventLoop loop;
    QSocketNotifier answer(pair.in, QSocketNotifier::Read);
    connect(&answer, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    endLoopAtLast(loop);
    std::unique_ptr<std::thread> other;
    std::atomic<bool> written{true};
    const auto comesAfter = 30ms;
    switch (work) {
    case Work::Answer:
        written = false;
        other = std::make_unique<std::thread>(answerAfter(pair.out, comesAfter, written));
        break;
    case Work::Timer:
        QTimer::singleShot(comesAfter, &loop, &QEventLoop::quit);
        break;
    case Work::PostedEvent:
        other = std::make_unique<std::thread>([&loop, comesAfter] {
            std::this_thread::sleep_for(comesAfter);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        break;
    }

    // Due long after the work comes: only the work can end the look.
    const auto due = 5s;
    AnswerSpin spin(QDeadlineTimer(due, Qt::PreciseTimer));
    QElapsedTimer clock;
    clock.start();
    const ThreadCost before = ThreadCost::now();
    loop.exec();
    const ThreadCost after = ThreadCost::now();
    const auto handedOut = std::chrono::milliseconds(clock.elapsed());
    if (other)
        other->join();

    QVERIFY(written);
    QVERIFY2(handedOut < 1s, qPrintable(QStringLiteral("handed out after %1 ms").arg(handedOut.count())));
    if (neverSleeps)
        QCOMPARE(after.sleeps - before.sleeps, 0L);
}

void TestAnswerSpin::sleepsOnceNoLongerDue()
{
    SocketPair pair;
    QVERIFY(pair.in >= 0);
    QEventLoop loop;
    QSocketNotifier answer(pair.in, QSocketNotifier::Read);
    connect(&answer, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    endLoopAtLast(loop);
    std::atomic<bool> written{false};
    std::thread late = answerAfter(pair.out, 600ms, written);

    AnswerSpin spin(QDeadlineTimer(30ms, Qt::PreciseTimer));
    const ThreadCost before = ThreadCost::now();
    loop.exec();
    const ThreadCost after = ThreadCost::now();
    late.join();
    QVERIFY(written);

    // Awake for the 30 ms the answer was due, then asleep until it came.
    QVERIFY(after.sleeps - before.sleeps >= 1);
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(after.cpu - before.cpu);
    QVERIFY2(spent < 300ms, qPrintable(QStringLiteral("%1 ms of CPU").arg(spent.count())));
}

PELVOR_TEST_MAIN(TestAnswerSpin)
#include "tst_answerspin.moc"
