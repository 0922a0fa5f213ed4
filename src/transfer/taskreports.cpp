/*
 * Queues every non-empty report to the receiver's thread through postedTo; an empty one stays
 * empty.
 */
#include "transfer/taskreports.h"

TaskReports postedTo(QObject* receiver, TaskReports reports)
{
    reports.log = postedTo<void(const QString&)>(receiver, std::move(reports.log));
    reports.range = postedTo<void(int, int)>(receiver, std::move(reports.range));
    reports.progress = postedTo<void(int)>(receiver, std::move(reports.progress));
    reports.status = postedTo<void(const QString&)>(receiver, std::move(reports.status));
    return reports;
}
