#pragma once

#include <QString>
#include <QStringList>

class QProcess;

// Starts child processes that must end with the program and must never
// talk to the user's terminal: the SSH client of a tunnel, which holds a
// password in its environment and a forward open.
//
// On Linux the kernel ends such a child when its parent goes
// (PR_SET_PDEATHSIG), also when the program is killed. "Parent" there means
// the thread that started the child, so a child started on a pool thread
// would be killed as soon as that thread retires: every child is therefore
// started from one thread of the launcher's own that lives as long as the
// program. Each child also starts in a session of its own, without a
// controlling terminal, so a prompt fails at once instead of waiting for
// someone to type at the terminal the program was started from.
class ChildProcessLauncher
{
public:
    // Starts `process` with `program` and `arguments` on the launcher's
    // thread and waits up to `timeoutMs` for it to run; true when it runs.
    // Any thread; the process object must not belong to another thread
    // that uses it meanwhile.
    static bool start(QProcess* process, const QString& program, const QStringList& arguments, int timeoutMs);
};
