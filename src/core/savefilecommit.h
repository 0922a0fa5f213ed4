#pragma once

#include <QString>

class QSaveFile;

// Finishes a QSaveFile: writes out what its buffer still holds, checks that
// this and every earlier write succeeded, and only then commits. Qt 6.4's
// commit() does not fail when that last flush fails (a full disk), and would
// put a short or empty file in place of the old one. On any failure the
// writing is cancelled, the old file stays as it was, and *errorText (when
// given) says why. Callers still check each write() themselves.
bool commitSaveFile(QSaveFile& file, QString* errorText = nullptr);
