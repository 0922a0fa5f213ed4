#pragma once

#include "core/queryresult.h"

#include <QString>

// Which warnings of a statement tell that the server stored a value other
// than the one sent (cut, rounded, out of range, replaced by a default or a
// zero): a statement with one did not do what its words say, and is told
// as a failure, never as a success.
namespace ValueWarnings {

// A warning or note of the server's that it stored a value otherwise
// (truncated, rounded, out of range, replaced by a default), whatever its
// level: a DECIMAL rounded to its digits and a date cut to its day come as
// notes. Other warnings (a deprecated syntax, an event scheduler that is
// off) change no value.
bool changesValue(const ServerWarning& warning);

// The warnings that changed values, "Warning 1265: Data truncated for
// column 'v' at row 2", a few of them joined; empty when none did.
QString changedValues(const ServerWarnings& warnings);

} // namespace ValueWarnings
