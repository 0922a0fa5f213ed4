/*
 * Keeps the wizard's fixed list of parameter types and checks a length against a type: lengthFits
 * requires a type that takes a length, then defers to isColumnLengthText.
 */
#include "schema/routineparameter.h"

#include "schema/columntype.h"

const QStringList& RoutineParameter::types()
{
    static const QStringList list = {QStringLiteral("INT"),      QStringLiteral("VARCHAR"), QStringLiteral("TEXT"),
                                     QStringLiteral("DATE"),     QStringLiteral("DATETIME"), QStringLiteral("DECIMAL"),
                                     QStringLiteral("BOOL")};
    return list;
}

bool RoutineParameter::lengthFits(const QString& type, const QString& length)
{
    return typeTakesLength(type) && isColumnLengthText(type, length);
}
