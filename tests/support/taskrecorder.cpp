/*
 * Builds a TaskReports whose four callbacks capture this recorder. Log and status lines are
 * appended, a range overwrites minimum and maximum, and progress keeps only the latest value.
 */
#include "taskrecorder.h"

namespace PelvorTest {

TaskReports TaskRecorder::reports()
{
    TaskReports reports;
    reports.log = [this](const QString& line) { log << line; };
    reports.range = [this](int from, int to) {
        minimum = from;
        maximum = to;
    };
    reports.progress = [this](int value) { lastProgress = value; };
    reports.status = [this](const QString& text) { status << text; };
    return reports;
}

} // namespace PelvorTest
