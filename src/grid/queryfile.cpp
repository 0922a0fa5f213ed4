/*
 * Reads and writes query text as UTF-8 files, and wraps both in the file dialogs and an error box.
 * save writes through QSaveFile, so the target is replaced only when commitSaveFile succeeds. load
 * reads the whole file before decoding it.
 */
#include "grid/queryfile.h"

#include "core/documentsfolder.h"
#include "core/savefilecommit.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>

bool QueryFile::save(const QString& path, const QString& text, QString* error)
{
    QSaveFile file(path);
    // In text mode each "\n" is written as the platform's line ending; load's text mode turns
    // "\r\n" back into "\n".
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        *error = file.errorString();
        // Dropping the temporary file leaves the target with its old contents.
        file.cancelWriting();
        return false;
    }
    return commitSaveFile(file, error);
}

bool QueryFile::load(const QString& path, QString* text, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got even when reading fails, so the device's error is checked
    // before the bytes are used.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    *text = QString::fromUtf8(bytes);
    return true;
}

QString QueryFile::startFolder()
{
    return documentsFolder();
}

QString QueryFile::fileFilter()
{
    return QStringLiteral("SQL Files (*.sql);;All Files (*)");
}

QString QueryFile::askSavePath(QWidget* parent)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save Query"), startFolder(), fileFilter());
}

QString QueryFile::askOpenPath(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open Query"), startFolder(), fileFilter());
}

bool QueryFile::saveOrReport(QWidget* parent, const QString& path, const QString& text)
{
    QString error;
    if (save(path, text, &error))
        return true;
    QMessageBox::critical(parent, QStringLiteral("Error"), QStringLiteral("Could not save file: ") + error);
    return false;
}

bool QueryFile::loadOrReport(QWidget* parent, const QString& path, QString* text)
{
    QString error;
    if (load(path, text, &error))
        return true;
    QMessageBox::critical(parent, QStringLiteral("Error"), QStringLiteral("Could not open file: ") + error);
    return false;
}
