#pragma once

#include <QString>

// The page a number typed into the grid's page field leads to: the number
// clamped to 1 .. lastPage; 0 when the text is no whole number.
int typedPage(const QString& text, int lastPage);
