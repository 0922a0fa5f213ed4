/*
 * Runs an ExecuteSqlDialog on a file and collects whether the run finished, whether it succeeded,
 * and the log. With a held lock, Stop is pressed once a statement of the run is waiting on that
 * lock.
 */
#include "scriptwindow.h"

#include "heldlock.h"
#include "transferdialogtesting.h"

#include "transfer/executesqldialog.h"

#include <QPushButton>
#include <QSignalSpy>

namespace PelvorTest {

ScriptWindowRun runScriptWindow(ExecuteSqlDialog& dialog, const QString& file, HeldLock* stopAt)
{
    // The spy is attached before the run starts, so an emission during startExecution is still
    // counted.
    QSignalSpy finished(&dialog, &ExecuteSqlDialog::executionFinished);
    dialog.show();
    dialog.startExecution(file);
    ScriptWindowRun run;
    if (stopAt) {
        QPushButton* stop = buttonWithText(dialog, {QStringLiteral("Stop")});
        // With no Stop button, or no statement found waiting, the default result comes back: not
        // finished, no success, empty log.
        if (!stop || stopAt->waitForWaiter().isNull())
            return run;
        stop->click();
    }
    // An emission already recorded counts at once; otherwise the wait lasts up to two minutes.
    run.finished = !finished.isEmpty() || finished.wait(120000);
    run.success = run.finished && finished.first().first().toBool();
    run.log = logText(dialog);
    return run;
}

} // namespace PelvorTest
