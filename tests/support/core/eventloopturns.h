#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace PelvorTest {

// Counts the turns of the thread's event loop (a short timer that ran)
// while something it waits for is still out: a statement the server has
// not answered, a write that waits for a lock. A window that waits for the
// answer itself stands still until it comes, and counts no turn meanwhile;
// the check needs no limit on how long a turn may take.
class EventLoopTurns : public QObject
{
public:
    explicit EventLoopTurns(std::function<bool()> outstanding);

    int count() const { return m_count; }
    // Lets the loop turn until `turns` were counted, or what was awaited
    // came, or `timeoutMs` passed; returns whether the turns were counted.
    bool waitForTurns(int turns, int timeoutMs = 20000);

private:
    std::function<bool()> m_outstanding;
    QTimer m_timer;
    int m_count = 0;
};

} // namespace PelvorTest
