#include "savefilecommit.h"

#include <QSaveFile>

bool commitSaveFile(QSaveFile& file, QString* errorText)
{
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        if (errorText)
            *errorText = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (errorText)
            *errorText = file.errorString();
        return false;
    }
    return true;
}
