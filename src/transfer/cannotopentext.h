#pragma once

#include <QString>

// The line every export (CSV, JSON, workbook, SQL dump) gives for a target
// file it cannot open, with the system's reason ("No such file or
// directory", "Permission denied").
QString cannotOpenForWritingText(const QString& reason);
