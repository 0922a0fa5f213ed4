/*
 * Keeps a table clipboard document that is too big for the clipboard in a per-user cache file, and
 * ties it to the clipboard by a marker text: a fixed prefix plus the file's path. write() refuses
 * a folder that is a link or not a directory, narrows the folder to its owner, and replaces the
 * file through QSaveFile. read() and exists() both go through ownFileOf(). That function accepts a
 * marker only when its path resolves to filePath() and neither the folder nor the file is a link,
 * so the path in the marker is used only when it names that fixed location.
 */
#include "mainwindow/tableclipboardfile.h"

#include "core/savefilecommit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Owner read, write and enter only. These rights are set on every write, so a folder made earlier
// with wider rights is narrowed.
constexpr QFileDevice::Permissions ownerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The file the marker points at, when it is this user's own document file.
QString ownFileOf(const QString& clipboardText)
{
    // Text without the prefix yields empty, which read() reports as Missing.
    if (!TableClipboardFile::isMarker(clipboardText))
        return QString();
    const QString path = clipboardText.mid(TableClipboardFile::markerPrefix.size());
    // A relative path is made absolute first, so only a path naming the same location as
    // filePath() passes.
    if (QFileInfo(path).absoluteFilePath() != TableClipboardFile::filePath())
        return QString();
    const QFileInfo folder(TableClipboardFile::folderPath());
    const QFileInfo file(path);
    // Links are refused at both levels, so a link put in place of the folder or the file cannot
    // send the read somewhere else.
    if (folder.isSymLink() || !folder.isDir() || file.isSymLink() || !file.isFile())
        return QString();
    return path;
}

} // namespace

const QString TableClipboardFile::markerPrefix = QStringLiteral("PELVOR_FILE:");

QString TableClipboardFile::folderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/clipboard");
}

QString TableClipboardFile::filePath()
{
    return folderPath() + QStringLiteral("/pelvor_clipboard.json");
}

QString TableClipboardFile::markerFor(const QString& path)
{
    return markerPrefix + path;
}

bool TableClipboardFile::isMarker(const QString& clipboardText)
{
    return clipboardText.startsWith(markerPrefix);
}

bool TableClipboardFile::isMarker(const QByteArray& clipboardText)
{
    // Byte form for raw clipboard data; the prefix is ASCII, so toLatin1() keeps it exact.
    return clipboardText.startsWith(markerPrefix.toLatin1());
}

bool TableClipboardFile::write(const QByteArray& document, QString* error)
{
    const QString folder = folderPath();
    const QFileInfo folderInfo(folder);
    // A missing folder is fine, since mkpath() makes it. An existing link or plain file is an
    // error, so nothing is written through it.
    if (folderInfo.isSymLink() || (folderInfo.exists() && !folderInfo.isDir())) {
        *error = QStringLiteral("%1 is not a folder of its own.").arg(folder);
        return false;
    }
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, ownerOnlyFolder)) {
        *error = QStringLiteral("Cannot create the folder %1.").arg(folder);
        return false;
    }

    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    file.setPermissions(ownerOnlyFile);
    // A short write cancels the save, so any earlier file stays as it was.
    if (file.write(document) != document.size()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // Until this commit the target file is untouched; the result and the error text come from
    // commitSaveFile().
    return commitSaveFile(file, error);
}

TableClipboardFile::ReadStatus TableClipboardFile::read(const QString& clipboardText, QByteArray* document)
{
    const QString path = ownFileOf(clipboardText);
    // Every marker that fails ownFileOf()'s checks is Missing, never Unreadable.
    if (path.isEmpty())
        return ReadStatus::Missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadStatus::Unreadable;
    *document = file.readAll();
    // readAll() returns what it got even when a read fails, so the device error is checked
    // separately. The document may then already hold partial data.
    if (file.error() != QFileDevice::NoError)
        return ReadStatus::Unreadable;
    return ReadStatus::Ok;
}

bool TableClipboardFile::exists(const QString& clipboardText)
{
    // Makes the same checks as read() without opening the file, so the file can still vanish or
    // become unreadable before a read.
    return !ownFileOf(clipboardText).isEmpty();
}
