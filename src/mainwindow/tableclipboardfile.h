#pragma once

#include <QByteArray>
#include <QString>

// Where a table clipboard document too large for the clipboard goes: the
// file "pelvor_clipboard.json" in a folder only its user may enter, with the
// clipboard holding "PELVOR_FILE:" and the file's path.
class TableClipboardFile
{
public:
    static const QString markerPrefix;

    // The private folder (not created here) and the file's path in it.
    static QString folderPath();
    static QString filePath();

    static QString markerFor(const QString& path);
    static bool isMarker(const QString& clipboardText);
    static bool isMarker(const QByteArray& clipboardText);

    // Writes the document, replacing the file as a whole or not at all.
    // False with the reason in `error`.
    static bool write(const QByteArray& document, QString* error);

    enum class ReadStatus { Ok, Missing, Unreadable };
    // Reads the document the marker points at. Only this user's own file
    // counts: a marker naming any other path, a link or a folder is
    // Missing.
    static ReadStatus read(const QString& clipboardText, QByteArray* document);
    // Whether read() would find a file (its contents are not read).
    static bool exists(const QString& clipboardText);
};
