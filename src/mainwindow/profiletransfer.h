#pragma once

#include "core/connectioninfo.h"

#include <QList>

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
    // The profiles of a file the user picks, read with the password typed
    // for it; none when the user cancelled or nothing could be read (the
    // latter with a warning box). The file's folder is remembered for the
    // next import as soon as it is picked.
    Imported importProfiles();

    enum class ExportResult { Written, Cancelled, Failed };
    // Writes the profiles to a file the user picks, with the password typed
    // for it; a failed write is reported in a box, a successful one is
    // left to the caller to announce.
    ExportResult exportProfiles(const QList<ConnectionInfo>& profiles);

    // "yyyy-MM-dd-profiles.pelvor" for today's date, in the documents
    // folder (or home).
    static QString proposedExportPath();

private:
    QWidget* parent;
    ConnectionManager* store;
};
