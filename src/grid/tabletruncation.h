#pragma once

#include "core/writeunit.h"

#include <QFuture>
#include <QString>

class DatabaseBridge;
class QWidget;

// Empties a whole table after asking "Truncate Table": the one way the data
// tab and the table menus truncate. TRUNCATE TABLE runs alone, as it commits
// by itself, and is refused while another user of the connection has a
// transaction open (it would commit that too). It runs in the bridge's
// queue: the window goes on while it waits behind another tab's statement.
// A failure, a missing connection included, is shown in an "Error" box
// parented to `parent`.
namespace TableTruncation {

// The question; true for Yes while `parent` still exists.
bool confirm(QWidget* parent, const QString& table);
// Sends the statement; the caller does not wait for it. A missing bridge
// gives a "not connected" result at once.
QFuture<WriteUnitResult> start(DatabaseBridge* bridge, const QString& database, const QString& table);
// True when the table was emptied; otherwise the "Error" box.
bool report(QWidget* parent, const WriteUnitResult& result);

// All three: true when the table was emptied; false when the answer was
// No, `parent` went away, or the statement failed. Events go on while it
// waits, so another tab's Stop can end what holds the connection.
bool run(QWidget* parent, DatabaseBridge* bridge, const QString& database, const QString& table);

} // namespace TableTruncation
