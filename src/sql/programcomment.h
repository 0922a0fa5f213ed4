#pragma once

#include <QString>

// A stored program's CREATE text as SHOW CREATE gives it (a procedure,
// function, package, package body or event), made to read under a sql_mode
// with NO_BACKSLASH_ESCAPES, the mode a dump makes the program under
// again: the server writes the program's COMMENT with backslash escapes
// whatever the mode (a comment C:\dir as 'C:\\dir'), which that mode would
// read as two backslashes. The COMMENT is written again as that mode reads
// it. `comment` is the comment as stored (information_schema's), `body` the
// program's body as stored, which ends the text and is never changed. The
// text as it was when it holds no such COMMENT.
QString commentReadWithoutEscapes(const QString& create, const QString& comment, const QString& body);
