#pragma once

#include "transfer/exporttask.h"

class DatabaseBridge;

namespace PelvorTest {

// The program's own export of a table's columns into a file of that
// format, with titles, as the wizard starts it.
ExportOutcome exportTable(DatabaseBridge& bridge, ExportRequest::Format format, const QString& path,
                          const QString& database, const QString& table, const QStringList& columns);

} // namespace PelvorTest
