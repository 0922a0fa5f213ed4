#pragma once

#include <QString>

// One parameter row of the stored-routine wizard, as the user entered it.
struct RoutineParameter
{
    QString name;
    QString type;   // "INT", "VARCHAR", ...
    QString length; // used only by VARCHAR and DECIMAL
    QString mode;   // "IN", "OUT" or "INOUT"; procedures only
};
