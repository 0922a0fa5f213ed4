// pelvor-bench-child: the children of the transfer benches, started by
// pelvor-bench. A core application only: their wall time is the task's.

#include "benchsupport.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    return Bench::runCommand(QCoreApplication::arguments());
}
