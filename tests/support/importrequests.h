#pragma once

#include "transfer/importtask.h"

#include <QString>
#include <QStringList>

namespace PelvorTest {

// An import of the file at `path` into `table` of `database`, each column
// from the source column of the same name, in the order of the file's.
ImportRequest importRequestFor(const QString& database, const QString& table, const QStringList& columns,
                               ImportRequest::Format format, const QString& path);

} // namespace PelvorTest
