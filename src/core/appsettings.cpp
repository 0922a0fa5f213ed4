/*
 * Each scope is built afresh and returned by value, so a caller opens it, reads or writes, and
 * drops it.
 */
#include "core/appsettings.h"

namespace AppSettings {

QSettings themeScope()
{
    return QSettings(QStringLiteral("PelvorTeam"), QStringLiteral("Pelvor"));
}

QSettings windowScope()
{
    return QSettings(QStringLiteral("Pelvor"), QStringLiteral("Pelvor"));
}

QSettings profileFolderScope()
{
    return QSettings(QStringLiteral("Pelvor"), QStringLiteral("App"));
}

} // namespace AppSettings
