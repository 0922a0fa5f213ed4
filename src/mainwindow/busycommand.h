#pragma once

#include <QObject>

#include <functional>

// Runs `work` on the background task pool with the busy cursor shown and
// returns at once; `then` runs on `context` once the work has ended. Input
// the user gives meanwhile is held back and delivered once `then` has run,
// so nothing the user does starts in the middle of the command; the window
// repaints, and timers and results of other tasks go on.
//
// For short, unstoppable work that is too long for the user-interface
// thread, such as deriving a key from a password (about a second). `work`
// owns what it uses (the caller's stack is gone by the time it runs). When
// `context` goes first, `then` does not run and the held input is dropped.
void runBusyCommand(QObject* context, std::function<void()> work, std::function<void()> then);
