/*
 * Holds the file-local dark flag, true until set, and copies the matching dark or light Latin-1
 * string of a pair into a QString.
 */
#include "widgets/themecolors.h"

namespace {
bool darkThemeActive = true;
}

ThemeColorPair::operator QString() const
{
    return themeColor(*this);
}

void setDarkThemeActive(bool dark)
{
    darkThemeActive = dark;
}

bool isDarkThemeActive()
{
    return darkThemeActive;
}

QString themeColor(const ThemeColorPair& pair)
{
    return QString::fromLatin1(darkThemeActive ? pair.dark : pair.light);
}
