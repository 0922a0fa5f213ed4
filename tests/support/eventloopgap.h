#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace PelvorTest {

// Measures, while it lives, the longest time the thread's event loop went
// without running a timer: how long the window stood still.
class EventLoopGap : public QObject
{
public:
    EventLoopGap();
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

} // namespace PelvorTest
