#pragma once

#include <QString>

// A count with its word in the number the count takes: "1 table",
// "2 tables", "0 tables".
QString countedText(qsizetype count, const QString& singular, const QString& plural);
