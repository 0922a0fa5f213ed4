#pragma once

#include <QString>
#include <QStringList>

// The character sets that the new-database dialogs offer, in the order they
// are shown, each with its collations (the first is the default).

QStringList offeredCharsets();

// Empty for a character set that is not offered (compared case-sensitively).
QStringList offeredCollations(const QString& charset);
