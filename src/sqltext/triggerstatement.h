#pragma once

#include "sqltext/scriptsqlmode.h"

#include <QStringView>

// Where the body of a trigger's CREATE statement begins, as the server
// shows it (SHOW CREATE TRIGGER): its first token after "FOR EACH ROW" and
// a FOLLOWS or PRECEDES clause, if one stands there. The body is the text
// as the trigger was made, from there to the end (information_schema gives
// it with its escapes already read, which a script cannot run again). Read
// under the trigger's own sql_mode (`mode`): a quoted name may hold those
// words. -1 for a text that is no trigger's CREATE or has no body.
qsizetype triggerBodyOffset(QStringView createTrigger, ScriptSqlMode::Mode mode);
