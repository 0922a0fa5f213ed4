#pragma once

#include <QStringList>

// pelvor-bench stream --rows N: an N-row table of mixed types read once
// through each of the bridge's streams and once by the command-line client,
// each in a process of its own: rows per second and peak resident memory.
int runStreamBench(const QStringList& args);
// The reader process that runStreamBench starts: stream-child <kind> <table>.
int runStreamChild(const QStringList& args);
