#include "openbench.h"
#include "streambench.h"

#include <QCoreApplication>
#include <QTextStream>

#include <functional>
#include <map>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const std::map<QString, std::function<int(const QStringList&)>> commands{
        {QStringLiteral("open"), runOpenBench},
        {QStringLiteral("stream"), runStreamBench},
        {QStringLiteral("stream-child"), runStreamChild},
    };

    QStringList args = app.arguments();
    args.removeFirst();
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    const auto it = commands.find(command);
    if (it == commands.end()) {
        QTextStream err(stderr);
        err << "usage: pelvor-bench <command> [options]\ncommands:";
        for (const auto& entry : commands)
            err << ' ' << entry.first;
        err << "\nThe server is named by PELVOR_TEST_DB_HOST, _PORT, _USER and _PASSWORD.\n";
        return 2;
    }
    return it->second(args);
}
