// pelvor-bench: measurements against a real server, beside the reference
// tools, printed as figures and ratios. Each command registers itself in its
// own source file with PELVOR_BENCH_COMMAND.

#include "benchsupport.h"

#include "core/thememanager.h"

#include <QApplication>
#include <QStyleFactory>

#include <cstring>
#include <memory>

namespace {

// Children that time a transfer task, which runs inside a program already
// started: their own start-up holds no window system, style or theme, so
// their wall time is the task's (beside the reference tool's, which starts
// in milliseconds).
bool timesTaskOnly(int argc, char* argv[])
{
    if (argc < 2)
        return false;
    for (const char* child : {"dump-child", "restore-child", "import-child"}) {
        if (std::strcmp(argv[1], child) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    std::unique_ptr<QCoreApplication> application;
    if (timesTaskOnly(argc, argv)) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        // Commands that time widgets run offscreen unless told otherwise.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* widgets = new QApplication(argc, argv);
        application.reset(widgets);
        // Widgets are timed with the program's own style and (dark) theme,
        // as the program's main sets them up.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        ThemeManager::instance()->applyTheme(widgets);
    }

    return Bench::runCommand(QCoreApplication::arguments());
}
