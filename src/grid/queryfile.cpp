#include "grid/queryfile.h"

#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

bool QueryFile::save(const QString& path, const QString& text, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    // commit() does not notice a failed last flush, so every step is checked
    // here before the new file replaces the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool QueryFile::load(const QString& path, QString* text, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    *text = QString::fromUtf8(bytes);
    return true;
}

QString QueryFile::startFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString QueryFile::fileFilter()
{
    return QStringLiteral("SQL Files (*.sql);;All Files (*)");
}
