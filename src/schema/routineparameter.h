#pragma once

#include <QString>
#include <QStringList>

// One parameter row of the stored-routine wizard, as the user entered it.
struct RoutineParameter
{
    QString name;
    QString type;   // "INT", "VARCHAR", ...: one of types()
    QString length; // used only by the types that take one
    QString mode;   // "IN", "OUT" or "INOUT"; procedures only

    // The types the wizard offers, as it writes them.
    static const QStringList& types();

    // VARCHAR and DECIMAL take a length (for DECIMAL, "precision,scale").
    static bool typeTakesLength(const QString& type)
    {
        return type == QLatin1String("VARCHAR") || type == QLatin1String("DECIMAL");
    }

    // Whether `length` (trimmed) may stand between the parentheses of
    // `type`, one that takes a length: a whole number, and for DECIMAL also
    // precision and scale ("10,2").
    static bool lengthFits(const QString& type, const QString& length);
};
