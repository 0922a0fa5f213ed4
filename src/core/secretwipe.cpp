/*
 * Zeroes a secret's bytes in place, then empties the variable.
 */
#include "core/secretwipe.h"

#include <QByteArray>
#include <QString>

#include <sodium.h>

void wipeSecret(QByteArray& bytes)
{
    // Only a detached buffer is zeroed, so data shared with other copies stays intact.
    if (bytes.isDetached() && bytes.size() > 0)
        sodium_memzero(bytes.data(), size_t(bytes.size()));
    bytes = QByteArray();
}

void wipeSecret(QString& text)
{
    if (text.isDetached() && text.size() > 0)
        sodium_memzero(text.data(), size_t(text.size()) * sizeof(QChar));
    text = QString();
}
