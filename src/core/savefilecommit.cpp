/*
 * Commits a QSaveFile only after a flush and an error check, giving the failure text either way.
 */
#include "savefilecommit.h"

#include "core/devicewrite.h"

#include <QSaveFile>

bool commitSaveFile(QSaveFile& file, QString* errorText)
{
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        if (errorText)
            *errorText = writeFailureText(&file);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        // Here the buffered writes succeeded, so commit's own text says why.
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    return true;
}
