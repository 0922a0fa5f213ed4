#include "mainwindow/tablelistformat.h"

#include <QDateTime>

QString formatTableDataLength(qint64 bytes)
{
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = kib * 1024;
    constexpr qint64 gib = mib * 1024;

    if (bytes < kib)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < mib)
        return QString::number(double(bytes) / double(kib), 'f', 2) + QStringLiteral(" KB");
    if (bytes < gib)
        return QString::number(double(bytes) / double(mib), 'f', 2) + QStringLiteral(" MB");
    return QString::number(double(bytes) / double(gib), 'f', 2) + QStringLiteral(" GB");
}

QString formatTableUpdateTime(const QVariant& value)
{
    const QString text = value.toString();
    const QString pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        time = QDateTime::fromString(text, pattern);
    if (time.isValid())
        return time.toString(pattern);
    return value.isNull() ? QStringLiteral("N/A") : text;
}
