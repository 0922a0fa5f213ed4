#pragma once

#include "core/writeunit.h"

#include <QString>

#include <functional>

class QWidget;

// How a schema command (a statement that commits by itself: CREATE, DROP,
// RENAME, TRUNCATE) ended, told over `parent` when it did not simply
// succeed. True when the server made the change.
//  - A failure shows the "Error" box: `failurePrefix` ("Failed to drop
//    table: ") and the reason.
//  - An answer lost after the statement went out: the server may have made
//    the change. The box says so of `change` ("The drop of table 't'"),
//    nothing is sent again, and `readAgain` runs, so that what the command
//    shows (the tree, the database page) is read from the server again.
// Each box's text starts with `lead` (the table, when the box stands over
// another tab).
bool reportSchemaOutcome(QWidget* parent, const WriteUnitResult& result, const QString& failurePrefix,
                         const QString& change, const std::function<void()>& readAgain,
                         const QString& lead = QString());

// The text of that box for `change`; `then` says what follows (by default
// that what the server holds is read again).
QString changeMayHaveBeenMadeText(const QString& change, const QString& then = QString());
