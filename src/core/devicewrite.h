#pragma once

#include <QString>
#include <QtGlobal>

class QIODevice;

// Writes every byte to the device, going on after a short write. A file
// system that takes part of a write and then fails (a full disk) says why
// only on the next attempt, and Qt 6.4 reports a short write with no reason
// at all ("Unknown error"). False when the bytes could not all be written,
// with the system's reason in *errorText ("No space left on device").
bool writeFully(QIODevice* device, const char* data, qint64 size, QString* errorText);

// The reason a file device's write or flush failed, as the system gave it:
// a buffered file whose last flush took part of its bytes is asked to
// flush once more, which makes the system say why.
QString writeFailureText(QIODevice* device);

// Has the system start writing to disk what was written to the file device
// so far (Linux), without waiting for it: the flush that finishes a large
// file (QSaveFile's commit) then waits for little. Does nothing for other
// devices and systems.
void startWriteback(QIODevice* device);

// Waits until the bytes of the file at `path` are on the disk: a file that a
// library wrote through its own handle, before it is renamed over the one
// it replaces (as QSaveFile's commit waits for its own). False with the
// system's reason in *errorText.
bool syncFileToDisk(const QString& path, QString* errorText);
