#pragma once

#include <QIcon>

// The busy indicator of the transfer wizards: ":/icons/spinner.svg" at its
// own size, turned by `angle` degrees about its centre.
QIcon rotatedSpinnerIcon(int angle);
