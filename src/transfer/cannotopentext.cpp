/*
 * Builds the message for a target file that cannot be opened, adding the reason when one is given.
 */
#include "transfer/cannotopentext.h"

QString cannotOpenForWritingText(const QString& reason)
{
    if (reason.isEmpty())
        return QStringLiteral("Cannot open file for writing.");
    return QStringLiteral("Cannot open file for writing: %1.").arg(reason);
}
