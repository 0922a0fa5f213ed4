// pelvor-bench: measurements against a real server, beside the reference
// tools, printed as figures and ratios. Each command registers itself in its
// own source file with PELVOR_BENCH_COMMAND.

#include "benchsupport.h"

#include "core/thememanager.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char* argv[])
{
    // Commands that time widgets run offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Widgets are timed with the program's own style and (dark) theme, as
    // the program's main sets them up.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    ThemeManager::instance()->applyTheme(&app);

    QStringList args = app.arguments();
    args.removeFirst();
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    const auto& table = Bench::commands();
    const auto it = table.find(command);
    if (it == table.end()) {
        QTextStream& err = Bench::err();
        err << "usage: pelvor-bench <command> [options]\ncommands:";
        for (const auto& entry : table)
            err << ' ' << entry.first;
        err << "\nThe server is named by PELVOR_TEST_DB_HOST, _PORT, _USER and _PASSWORD." << Qt::endl;
        return 2;
    }
    return it->second(args);
}
