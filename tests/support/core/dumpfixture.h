#pragma once

#include "sqltext/sqlquoting.h"

#include "testserver.h"

#include <QString>
#include <QStringList>

namespace PelvorTest {

// The database every transfer test (dump, export, import, backup) carries
// over and compares, made in the admin connection's current database:
//  - mainTable(): id key and every type family (integer limits, DECIMAL(65,30),
//    FLOAT, DOUBLE, BIT(64), a zero DATE, negative TIME(6), TIMESTAMP(6),
//    latin1 and utf8mb4 text, BINARY, VARBINARY, BLOB, ENUM, SET, JSON,
//    POINT, YEAR, a ZEROFILL column) and an invisible column; 454 rows:
//    four of special values (NULL and '' side by side; the bytes 00 27 5C,
//    an emoji, CR, LF, NUL, backslash, both quotes) and 450 plain ones;
//  - lineBreakTable(): a name with a line break, column names with a
//    backtick, a quote and a backslash;
//  - emptyTable(): no rows;
//  - viewName(): a view over the main table.
namespace DumpFixture {

QString mainTable();    // "a`b'c\d"
QString hiddenColumn(); // the invisible column of the main table
QString lineBreakTable();
QString emptyTable();
QString viewName();
QStringList baseTables();
int mainTableRows();
int mainTableColumns(); // every column, the invisible one included

// The main table's CREATE statement, for a table of that name in the
// current database.
QString createMainTable();
// Fills an empty main table of the current database.
bool fillMainTable(AdminConnection& admin);
// Every table and the view, filled, in the current database.
bool create(AdminConnection& admin);

// What a dump carries beside the tables, made after create() in the same
// database: a table "log" with two triggers that fire in a given order
// (names with a backtick and a quote), a procedure whose body holds ";;",
// a function, a disabled event with a start time in a zone of its own, and
// the views "v_a" over "v_b" over the main table, so that a view reads a
// view named after it.
bool createPrograms(AdminConnection& admin);

// Programs made under the modes that change how a script's quotes read,
// after a table "m" (id, v) with the rows 1 'a"b\c' and 2 NULL, all in the
// current database, each under its own sql_mode:
//  - PIPES_AS_CONCAT,ANSI_QUOTES: the procedure `odd "name"` (a comment,
//    names in double quotes, texts holding '"' and a backslash), the
//    trigger `m mark`, the view `m view` and the disabled event `m sweep`;
//  - NO_BACKSLASH_ESCAPES: the function path(), which returns 'C:\';
//  - ANSI_QUOTES,NO_BACKSLASH_ESCAPES: the procedure `both`.
bool createModePrograms(AdminConnection& admin);
// What those programs give in `database`, as one text that compares: the
// procedures' rows, the function, the view, and the row the trigger made
// of an INSERT (the row is inserted: call it once per database).
QString runModePrograms(AdminConnection& admin, const QString& database);

} // namespace DumpFixture

// What differs between two tables of the same columns (qualified, quoted
// names such as "`db`.`t`"), keyed by `keyColumn`: rows only on one side,
// and per column the keys of the rows whose values differ (compared with
// <=> and HEX()), then the two CHECKSUM TABLE results when they differ. An
// empty text when the tables hold the same rows.
QString compareTables(AdminConnection& admin, const QString& database, const QString& table,
                      const QString& otherDatabase, const QString& keyColumn = QStringLiteral("id"));

// compareTables() for every base table of the fixture, and the view's rows.
QString compareFixture(AdminConnection& admin, const QString& database, const QString& otherDatabase);

// What differs between the triggers, procedures, functions, events and
// views of two databases as information_schema describes them (a view's
// text with each database's own name taken out), and whether the restored
// programs work: the triggers and the function of createPrograms() and the
// rows of "v_a". Empty when they are alike.
QString comparePrograms(AdminConnection& admin, const QString& database, const QString& otherDatabase);
// Only the first part: the programs and views as information_schema
// describes them (the sql_mode each was made with among it).
QString compareProgramDefinitions(AdminConnection& admin, const QString& database, const QString& otherDatabase);

// The bytes of the longest INSERT statement into `table` (one a line, as
// the program's dumps write them) that `script` holds, without its ";".
qsizetype longestInsert(const QByteArray& script, const QString& table);

// The script the standard dump tool ("mariadb-dump") writes of `database`
// on the test server with its default options and `arguments` after them.
// An empty text and the tool's complaint in *error when it fails.
QByteArray dumpWithDumpTool(const QString& database, const QStringList& arguments, QString* error);

// Runs an SQL script file with the server's own command-line client
// ("mariadb", else "mysql") into `database` of the test server, as a user
// restores a dump. An empty text on success, else what the client said.
QString runWithCommandLineClient(const QString& scriptPath, const QString& database);

} // namespace PelvorTest
