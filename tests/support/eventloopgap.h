#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace PelvorTest {

// Measures, while it lives, the longest time the thread's event loop went
// without running a timer: how long the window stood still.
class EventLoopGap : public QObject
{
public:
    EventLoopGap();
    // The time since the last run counts too: a wait that has just ended
    // has given the loop no chance to run yet.
    qint64 longestMs() const { return std::max(m_longest, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace PelvorTest
