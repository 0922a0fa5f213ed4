#pragma once

#include "widgets/themecolors.h"

#include <QIcon>
#include <QPixmap>
#include <QString>

// Icons and shared style sheets for the active theme. The icon files are drawn
// for dark backgrounds; the light theme recolours them. Nothing is cached:
// callers build their icons once per theme change.

// The primary screen's device pixel ratio, 1.0 without a screen.
double screenDevicePixelRatio();

// `path` rendered at `size` logical pixels (at least twice the pixel density)
// with every colour replaced by #333333 and the transparency kept. Null when
// `path` names no icon.
QPixmap tintedPixmap(const QString& path, int size);

// The icon as it is in the dark theme; recoloured to #333333 at the usual
// sizes (and at `size` when above 0) in the light theme.
QIcon themedIcon(const QString& path, int size);

// The icon rendered once at high density and used unchanged for every mode.
QIcon hiDpiIcon(const QString& path, int size);

// The drop-down chevron drawn for the active theme's background.
QString chevronDownIconPath();

// The shared combo-box style sheet, with a thin border or without one.
QString comboBoxStyleSheet(bool bordered);
