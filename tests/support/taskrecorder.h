#pragma once

#include "transfer/taskreports.h"

#include <QStringList>

namespace PelvorTest {

// What a long task reported, kept in order on the task's own thread (the
// tests run tasks on theirs): log lines, status lines, the last range and
// progress value.
struct TaskRecorder
{
    QStringList log;
    QStringList status;
    int minimum = 0;
    int maximum = 0;
    int lastProgress = -1;

    // Reports that record into this recorder; it must outlive the task.
    TaskReports reports();
};

} // namespace PelvorTest
