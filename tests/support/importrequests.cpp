/*
 * Builds an import that maps each target column to the source column at the same position and
 * name: columns {"id", "name"} give source indexes 0 and 1.
 */
#include "importrequests.h"

namespace PelvorTest {

ImportRequest importRequestFor(const QString& database, const QString& table, const QStringList& columns,
                               ImportRequest::Format format, const QString& path)
{
    ImportRequest request;
    request.format = format;
    request.path = path;
    request.database = database;
    request.table = table;
    request.columns = columns;
    request.sourceNames = columns;
    for (int i = 0; i < columns.size(); ++i)
        request.sourceIndexes << i;
    return request;
}

} // namespace PelvorTest
