#pragma once

#include <QStringList>

// pelvor-bench open --rows N: the grid's first load of an N-row InnoDB
// table, split into its statements, and the latency of a small statement
// on the same connection while the load runs.
int runOpenBench(const QStringList& args);
