#pragma once

#include <QString>

class DatabaseBridge;
class QWidget;

// Empties a whole table after asking "Truncate Table": the one way the data
// tab and the table menus truncate. TRUNCATE TABLE runs alone, as it commits
// by itself, and is refused while another user of the connection has a
// transaction open (it would commit that too). A failure, a missing
// connection included, is shown in an "Error" box parented to `parent`.
namespace TableTruncation {

// True when the table was emptied; false when the answer was No, `parent`
// went away while asking, or the statement failed.
bool run(QWidget* parent, DatabaseBridge* bridge, const QString& database, const QString& table);

} // namespace TableTruncation
