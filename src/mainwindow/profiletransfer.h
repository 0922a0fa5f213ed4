#pragma once

#include "core/connectioninfo.h"

#include <QList>

#include <functional>

class ConnectionManager;
class QWidget;

// Moves connection profiles between installations through profile files:
// asks for the file and its password in dialogs parented to `parent`, reads
// or writes it through the window's `store`, and reports what went wrong in
// boxes. The caller stores and shows what was read.
class ProfileTransfer
{
public:
    ProfileTransfer(QWidget* parent, ConnectionManager* store);

    struct Imported {
        QList<ConnectionInfo> profiles;
        // False for a file in the first form (or plain JSON), which anyone
        // can read without its password.
        bool wasSealed = false;
    };
    // Reads the profiles of a file the user picks with the password typed
    // for it, and returns at once; `done` gets them once they are read
    // (the key takes a second to derive). Nothing follows when the user
    // cancelled or nothing could be read (the latter with a warning box).
    // The file's folder is remembered for the next import as soon as it is
    // picked.
    void importProfiles(std::function<void(const Imported& imported)> done);

    // Writes the profiles to a file the user picks, with the password typed
    // for it, and returns at once; `written` runs once the file is written
    // (the caller announces it). A failed write is reported in a box.
    void exportProfiles(const QList<ConnectionInfo>& profiles, std::function<void()> written);

    // "yyyy-MM-dd-profiles.pelvor" for today's date, in the documents
    // folder (or home).
    static QString proposedExportPath();

private:
    QWidget* parent;
    ConnectionManager* store;
};
