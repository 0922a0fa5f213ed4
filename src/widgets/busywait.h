#pragma once

#include <functional>

// Runs `work` on the background task pool and returns once it has ended,
// with the busy cursor shown meanwhile. The calling (user-interface) thread
// keeps its event loop going while it waits, so the window repaints and
// timers and results of other tasks go on; input the user gives meanwhile
// is held back until the work has ended (it is then delivered), so nothing
// the user does can start in the middle of the caller.
//
// For short, unstoppable work that is too long for the user-interface
// thread, such as deriving a key from a password (about a second).
// `work` may use what the caller holds on its stack: the call does not
// return before `work` has ended.
void runWhileBusy(const std::function<void()>& work);
