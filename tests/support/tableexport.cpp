/*
 * Fills an ExportRequest from the arguments and runs an ExportTask to its end on the calling
 * thread, with a use acquired from the bridge. Its reports go to a local TaskRecorder, which lives
 * until run returns; only the outcome is handed back.
 */
#include "tableexport.h"

#include "taskrecorder.h"

#include "core/databasebridge.h"

namespace PelvorTest {

ExportOutcome exportTable(DatabaseBridge& bridge, ExportRequest::Format format, const QString& path,
                          const QString& database, const QString& table, const QStringList& columns)
{
    ExportRequest request;
    request.format = format;
    request.path = path;
    request.database = database;
    request.table = table;
    request.columns = columns;
    TaskRecorder recorded;
    return ExportTask(bridge.acquireUse(), request, recorded.reports()).run();
}

} // namespace PelvorTest
