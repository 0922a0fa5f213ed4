#pragma once

#include <QString>

class ExecuteSqlDialog;

namespace PelvorTest {

class HeldLock;

// What an Execute SQL File window showed once its run ended.
struct ScriptWindowRun
{
    bool finished = false;
    bool success = false;
    QString log;
};

// Shows the window and runs `file` to its end; with `stopAt`, presses Stop
// once a statement of the run waits for that lock (the caller releases it).
ScriptWindowRun runScriptWindow(ExecuteSqlDialog& dialog, const QString& file, HeldLock* stopAt = nullptr);

} // namespace PelvorTest
