/*
 * Every 5 ms tick keeps the longest interval since the previous tick and restarts the clock.
 */
#include "eventloopgap.h"

#include <algorithm>

namespace PelvorTest {

EventLoopGap::EventLoopGap()
{
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
    m_clock.start();
    m_timer.start();
}

} // namespace PelvorTest
