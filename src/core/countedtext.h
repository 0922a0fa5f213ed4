#pragma once

#include <QString>

// A count with its word in the number the count takes: "1 table",
// "2 tables", "0 tables".
QString countedText(qsizetype count, const QString& singular, const QString& plural);

// A message whose "%1 <plural>" takes the count with its word in the number
// the count takes: withCount("Refreshed %1 tables", 1) is "Refreshed 1
// table". Other placeholders are left for the caller.
QString withCount(const QString& message, qsizetype count);
