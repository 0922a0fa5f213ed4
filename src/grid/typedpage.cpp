/*
 * Turns the page field's text into a page number, or 0 for text that is not a whole number.
 */
#include "grid/typedpage.h"

#include <algorithm>

int typedPage(const QString& text, int lastPage)
{
    bool ok = false;
    const qlonglong number = text.trimmed().toLongLong(&ok);
    if (!ok)
        return 0;
    // std::max keeps the upper bound at least 1. So "250" with lastPage 12 gives 12, "-3" gives 1,
    // and lastPage 0 gives 1.
    return int(std::clamp<qlonglong>(number, 1, std::max(1, lastPage)));
}
