#pragma once

#include <QString>

// The "* " mark of a work tab that holds unsaved changes.

// "* " + title, unless the title already starts with "*".
QString withModifiedMark(const QString& title);

// The title without a leading "* " or, failing that, a leading "*".
QString withoutModifiedMark(const QString& title);
