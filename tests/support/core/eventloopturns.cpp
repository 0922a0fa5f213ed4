/*
 * Counts event-loop turns with a 5 ms timer whose ticks add one only while the awaited thing is
 * still out; waitForTurns spins the loop through QTest::qWait until enough ticks were counted.
 */
#include "eventloopturns.h"

#include <QDeadlineTimer>
#include <QTest>

namespace PelvorTest {

EventLoopTurns::EventLoopTurns(std::function<bool()> outstanding)
    : m_outstanding(std::move(outstanding))
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_outstanding())
            ++m_count;
    });
    m_timer.start();
}

bool EventLoopTurns::waitForTurns(int turns, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_count < turns && m_outstanding() && !deadline.hasExpired())
        QTest::qWait(5);
    // Decided by the count alone, so an answer that came first, or the deadline, gives false.
    return m_count >= turns;
}

} // namespace PelvorTest
