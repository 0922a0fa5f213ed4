// pelvor-bench: measurements against a real server, beside the reference
// tools, printed as figures and ratios. Each command registers itself in its
// own source file with PELVOR_BENCH_COMMAND.

#include "benchsupport.h"

#include "widgets/thememanager.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char* argv[])
{
    // Commands that time widgets run offscreen unless told otherwise. The
    // children that time a transfer task alone run in pelvor-bench-child.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Widgets are timed with the program's own style and (dark) theme, as
    // the program's main sets them up.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ThemeManager::instance()->applyTheme(&application);

    return Bench::runCommand(QCoreApplication::arguments());
}
