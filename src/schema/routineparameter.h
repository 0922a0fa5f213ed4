#pragma once

#include <QString>

// One parameter row of the stored-routine wizard, as the user entered it.
struct RoutineParameter
{
    QString name;
    QString type;   // "INT", "VARCHAR", ...
    QString length; // used only by the types that take one
    QString mode;   // "IN", "OUT" or "INOUT"; procedures only

    // VARCHAR and DECIMAL take a length (for DECIMAL, "precision,scale").
    static bool typeTakesLength(const QString& type)
    {
        return type == QLatin1String("VARCHAR") || type == QLatin1String("DECIMAL");
    }
};
