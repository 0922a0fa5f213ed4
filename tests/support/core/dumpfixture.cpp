/*
 * Builds a test database whose table, column and program names and values hold quotes, backticks,
 * backslashes, line breaks and extreme values. It then compares that database with another one,
 * such as the same data after a dump and restore. `create` must run before `createPrograms`,
 * because the programs' view reads the main table. Each creating function stops at its first
 * failing statement and returns false. The compare functions return an empty string when they find
 * no difference, and otherwise one line of text for each difference. The last helpers drive the
 * mariadb-dump tool and the command-line client with the test server's account.
 */
#include "dumpfixture.h"

#include "sqltext/sqlquoting.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace PelvorTest {

namespace {

// A text built on the server from its UTF-8 bytes, so the fixture does not
// depend on the quoting under test.
QString utf8Text(const QByteArray& utf8)
{
    // The bytes go in as a hex literal, so no character needs escaping; "ab" becomes
    // CONVERT(X'6162' USING utf8mb4).
    return QStringLiteral("CONVERT(X'%1' USING utf8mb4)").arg(QString::fromLatin1(utf8.toHex()));
}

} // namespace

namespace DumpFixture {

// Every statement here passes this name and the ones below through quotedName, never as bare text.
QString mainTable()
{
    return QStringLiteral("a`b'c\\d");
}

QString hiddenColumn()
{
    return QStringLiteral("hid`den'\\");
}

QString lineBreakTable()
{
    return QStringLiteral("line\nbreak");
}

QString emptyTable()
{
    return QStringLiteral("empty");
}

QString viewName()
{
    return QStringLiteral("v'iew");
}

QStringList baseTables()
{
    // Only real tables are listed; the view is compared separately in compareFixture.
    return {mainTable(), lineBreakTable(), emptyTable()};
}

int mainTableRows()
{
    // 4 rows written out in fillMainTable plus the 450 ids from 100 to 549: 4 + 450 = 454. This
    // must change with fillMainTable.
    return 454;
}

int mainTableColumns()
{
    // The columns in createMainTable, the invisible one included: id through lat1 makes 33.
    return 33;
}

QString createMainTable()
{
    // The hidden column is INVISIBLE, so SELECT * and an INSERT without a column list leave it
    // out; fillMainTable therefore names every column.
    return QStringLiteral("CREATE TABLE %1 ("
                          " id INT PRIMARY KEY,"
                          " txt TEXT CHARACTER SET utf8mb4,"
                          " %2 VARCHAR(20) INVISIBLE DEFAULT 'reset',"
                          " vb VARBINARY(64) NOT NULL,"
                          " blb BLOB,"
                          " bt BIT(1),"
                          " dc DECIMAL(30,10),"
                          " dt DATETIME(6),"
                          " big BIGINT UNSIGNED,"
                          " sbig BIGINT,"
                          " dbl DOUBLE,"
                          " flt FLOAT,"
                          " yr YEAR,"
                          " tm TIME(3),"
                          " d DATE,"
                          " vc VARCHAR(20) CHARACTER SET latin1,"
                          " tiny TINYINT,"
                          " utiny TINYINT UNSIGNED,"
                          " small SMALLINT,"
                          " med MEDIUMINT UNSIGNED,"
                          " i INT,"
                          " zf INT(5) UNSIGNED ZEROFILL,"
                          " dec65 DECIMAL(65,30),"
                          " bit64 BIT(64),"
                          " zd DATE,"
                          " ntm TIME(6),"
                          " ts TIMESTAMP(6) NULL,"
                          " bin BINARY(4),"
                          " en ENUM('a','b c','d''e'),"
                          " st SET('x','y','z'),"
                          " js JSON,"
                          " pt POINT,"
                          " lat1 TEXT CHARACTER SET latin1"
                          ") DEFAULT CHARSET=utf8mb4")
        .arg(quotedName(mainTable()), quotedName(hiddenColumn()));
}

bool fillMainTable(AdminConnection& admin)
{
    // Emoji, a zero character, backslash, both quotes, CR/LF, Ctrl-Z, tab,
    // backspace and form feed in one text, ending in a backslash.
    static const char raw[] = "\xF0\x9F\x98\x80 \x00 \\ ' \" \r\n \x1A \t \x08 \x0C end\\";
    // sizeof counts the array's closing zero, so subtracting 1 keeps every byte up to the final
    // backslash, the zero byte in the middle included, which a C-string constructor would stop at.
    const QByteArray special(raw, sizeof raw - 1);
    // Each row gives its values in the order of `columns` below. Row 2 holds mostly NULLs and
    // limits, and row 3 empty values.
    const QStringList rows = {
        QStringLiteral("(1, %1, 'h1', X'00275C', X'00275C', b'1', '12345678901234567890.0123456789',"
                       " '2024-02-29 23:59:59.123456', 18446744073709551615, -9223372036854775808,"
                       " 0.1, 0.1, 2024, '-838:59:58.999', '1000-01-01', %2,"
                       " -128, 255, -32768, 16777215, -2147483648, 42,"
                       " '-12345678901234567890123456789012345.123456789012345678901234567890',"
                       " b'1111111111111111111111111111111111111111111111111111111111111111', '0000-00-00',"
                       " '-838:59:59.000000', '2038-01-19 03:14:07.999999', X'00275C00', 'd''e', 'x,z',"
                       " %3, ST_GeomFromText('POINT(1 2)'), %4)")
            .arg(utf8Text(special), utf8Text("caf\xC3\xA9"), utf8Text("{\"k\": \"v\\\\ \xC3\xA9\", \"n\": [1, 2.5, null]}"),
                 utf8Text("caf\xC3\xA9 \xC3\xB1")),
        QStringLiteral("(2, NULL, NULL, X'00', NULL, b'0', '-0.0000000001', '1970-01-01 00:00:00.000000',"
                       " 0, 0, -1.7976931348623157e308, -3.4e38, NULL, NULL, NULL, '',"
                       " 127, 0, 32767, 0, 2147483647, 0, '0.000000000000000000000000000001', b'0', NULL,"
                       " '-00:00:00.000001', '1970-01-01 00:00:01', NULL, NULL, NULL, NULL, NULL, NULL)"),
        QStringLiteral("(3, '', '', X'FF5C27', X'', NULL, NULL, NULL, NULL, NULL, 1e-300, NULL, 1901,"
                       " '00:00:00', '9999-12-31', NULL,"
                       " 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, '1000-01-01', NULL, NULL, X'', 'a', '',"
                       " '[]', NULL, '')"),
        QStringLiteral("(4, %1, %1, X'5C', X'5C', b'1', '0', '2000-01-01 00:00:00.5', 1, -1, 0, 0, 2155,"
                       " '12:34:56.5', '2000-02-29', 'x', 1, 1, 1, 1, 1, 1, '1', b'1', '2000-02-29',"
                       " '838:59:59', '2000-02-29 12:00:00', 'ab''c', 'b c', 'x,y,z', '{}',"
                       " ST_GeomFromText('POINT(-0.5 1e10)'), %2)")
            .arg(utf8Text("\\"), utf8Text("\\'\r\n")),
    };
    // Every column is named, the invisible one too, so the rows above can give it a value.
    const QString columns =
        QStringLiteral("id, txt, %1, vb, blb, bt, dc, dt, big, sbig, dbl, flt, yr, tm, d, vc, tiny, utiny, small, med,"
                       " i, zf, dec65, bit64, zd, ntm, ts, bin, en, st, js, pt, lat1")
            .arg(quotedName(hiddenColumn()));
    // TIMESTAMP literals are read in the session's zone: UTC here.
    return admin.exec(QStringLiteral("SET SESSION time_zone = '+00:00'"))
        && admin.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                          .arg(quotedName(mainTable()), columns, rows.join(QStringLiteral(", "))))
        && admin.exec(QStringLiteral("INSERT INTO %1 (id, txt, %2, vb)"
                                     " SELECT seq, CONCAT('row ', seq), CONCAT('h', seq), X'01' FROM seq_100_to_549")
                          .arg(quotedName(mainTable()), quotedName(hiddenColumn())));
}

bool create(AdminConnection& admin)
{
    // The line-break table comes before the view over the main table. The && chain stops at the
    // first failure and leaves behind what was already created.
    return admin.exec(createMainTable()) && fillMainTable(admin)
        && admin.exec(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, %2 VARCHAR(20));"
                                     "INSERT INTO %1 VALUES (1, 'a'), (2, NULL), (3, '')")
                          .arg(quotedName(lineBreakTable()), quotedName(QStringLiteral("c`o'l\\"))))
        && admin.exec(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, v VARCHAR(5))").arg(quotedName(emptyTable())))
        && admin.exec(QStringLiteral("CREATE VIEW %1 AS SELECT id, txt, dc FROM %2")
                          .arg(quotedName(viewName()), quotedName(mainTable())));
}

bool createPrograms(AdminConnection& admin)
{
    // The two BEFORE INSERT triggers are created in this order, and comparePrograms expects them
    // to fire in it. The event is created while the session's zone is +05:00, and the zone is then
    // set back to UTC. v_b reads the main table, so create() must have run first.
    const QStringList statements = {
        QStringLiteral("CREATE TABLE log (id INT AUTO_INCREMENT PRIMARY KEY, note VARCHAR(100))"),
        QStringLiteral("INSERT INTO log (note) VALUES ('kept')"),
        QStringLiteral("CREATE TRIGGER `mark``s'` BEFORE INSERT ON log FOR EACH ROW BEGIN"
                       " SET NEW.note = CONCAT(NEW.note, ' */;'); SET NEW.note = CONCAT('[', NEW.note); END"),
        QStringLiteral("CREATE TRIGGER `mark2` BEFORE INSERT ON log FOR EACH ROW"
                       " SET NEW.note = CONCAT(NEW.note, ']')"),
        QStringLiteral("CREATE PROCEDURE `p``r'oc`(IN n INT) BEGIN SELECT ';;' AS x; DELETE FROM log WHERE id = n;"
                       " END"),
        QStringLiteral("CREATE FUNCTION plus(a INT) RETURNS INT DETERMINISTIC COMMENT 'adds; one'"
                       " BEGIN DECLARE b INT; SET b = a + 1; RETURN b; END"),
        QStringLiteral("SET SESSION time_zone = '+05:00'"),
        QStringLiteral("CREATE EVENT sweep ON SCHEDULE EVERY 1 DAY STARTS '2030-01-02 03:04:05' DISABLE"
                       " DO BEGIN DELETE FROM log; END"),
        QStringLiteral("SET SESSION time_zone = '+00:00'"),
        QStringLiteral("CREATE VIEW v_b AS SELECT id, txt FROM %1 WHERE id < 100").arg(quotedName(mainTable())),
        QStringLiteral("CREATE VIEW v_a AS SELECT id, plus(id) AS next FROM v_b WITH CHECK OPTION"),
    };
    // Statements run one at a time and in order; the first failure ends the loop with false.
    for (const QString& statement : statements) {
        if (!admin.exec(statement))
            return false;
    }
    return true;
}

bool createModePrograms(AdminConnection& admin)
{
    // Each program is created under a different sql_mode, which the server stores with it. The
    // list ends with DEFAULT, so later statements on the admin connection run under the default
    // mode again.
    const QStringList statements = {
        QStringLiteral("CREATE TABLE m (id INT PRIMARY KEY, v VARCHAR(40))"),
        QStringLiteral("INSERT INTO m VALUES (1, 'a\"b\\\\c'), (2, NULL)"),
        QStringLiteral("SET SESSION sql_mode = 'PIPES_AS_CONCAT,ANSI_QUOTES'"),
        QStringLiteral("CREATE PROCEDURE \"odd \"\"name\"\"\"() COMMENT 'a \"comment\" with \\\\ in it'\nBEGIN\n"
                       "  -- \"names\" and a backslash \\ in a comment\n"
                       "  SELECT \"id\" || '-' || 'x\\\\y\"' AS \"r\" FROM \"m\" ORDER BY \"id\";\nEND"),
        QStringLiteral("CREATE TRIGGER \"m mark\" BEFORE INSERT ON \"m\" FOR EACH ROW"
                       " SET NEW.\"v\" = NEW.\"v\" || '\"' || 'q\\\\'"),
        QStringLiteral("CREATE VIEW \"m view\" AS SELECT \"id\" || '!' AS \"x\", \"v\" FROM \"m\""),
        QStringLiteral("CREATE EVENT \"m sweep\" ON SCHEDULE EVERY 1 DAY STARTS '2030-01-02 03:04:05' DISABLE"
                       " DO UPDATE \"m\" SET \"v\" = \"v\" || '\"\\\\'"),
        QStringLiteral("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'"),
        QStringLiteral("CREATE FUNCTION path() RETURNS VARCHAR(10) DETERMINISTIC RETURN 'C:\\'"),
        QStringLiteral("SET SESSION sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES'"),
        QStringLiteral("CREATE PROCEDURE \"both\"() SELECT \"id\", 'D:\\' AS \"p\", '\"' AS \"q\" FROM \"m\""
                       " ORDER BY \"id\""),
        QStringLiteral("SET SESSION sql_mode = DEFAULT"),
    };
    for (const QString& statement : statements) {
        if (!admin.exec(statement))
            return false;
    }
    return true;
}

QString runModePrograms(AdminConnection& admin, const QString& database)
{
    const QString in = quotedName(database);
    // The queries use backticks, which fit the default mode that createModePrograms leaves the
    // connection in. The INSERT fires the trigger "m mark", whose effect the next SELECT reads.
    const QStringList queries = {
        QStringLiteral("CALL %1.`odd \"name\"`()").arg(in),
        QStringLiteral("CALL %1.`both`()").arg(in),
        QStringLiteral("SELECT %1.path()").arg(in),
        QStringLiteral("SELECT * FROM %1.`m view` ORDER BY x").arg(in),
        QStringLiteral("INSERT INTO %1.m VALUES (3, 'n')").arg(in),
        QStringLiteral("SELECT v FROM %1.m WHERE id = 3").arg(in),
    };
    QStringList results;
    for (const QString& query : queries) {
        QStringList rows;
        for (const Row& row : admin.query(query)) {
            QStringList cells;
            for (const QByteArray& cell : row)
                cells << (cell.isNull() ? QStringLiteral("NULL") : QString::fromUtf8(cell));
            rows << cells.join(QLatin1Char('|'));
        }
        results << rows.join(QLatin1Char(';'));
    }
    // Cells are joined by '|', rows by ';' and queries by new lines: rows (1,'a') and (2,NULL)
    // give "1|a;2|NULL". The INSERT gives no rows, so its line is empty.
    return results.join(QLatin1Char('\n'));
}

} // namespace DumpFixture

QString compareTables(AdminConnection& admin, const QString& database, const QString& table,
                      const QString& otherDatabase, const QString& keyColumn)
{
    const QString left = qualifiedName(database, table);
    const QString right = qualifiedName(otherDatabase, table);
    const QString key = quotedName(keyColumn);
    QStringList differences;
    // Lists, in key order, the keys of `from` that have no row with that key in `in`; a NULL from
    // GROUP_CONCAT means there are none.
    auto missing = [&](const QString& from, const QString& in, const QString& where) {
        const QByteArray keys = admin.scalar(QStringLiteral("SELECT GROUP_CONCAT(a.%1 ORDER BY a.%1) FROM %2 a"
                                                            " LEFT JOIN %3 b ON a.%1 = b.%1 WHERE b.%1 IS NULL")
                                                 .arg(key, from, in));
        // An error here, such as a table missing from one database, is reported instead of a
        // missing-row list.
        if (!admin.error().isEmpty())
            differences << QStringLiteral("cannot compare: %1").arg(admin.error());
        else if (!keys.isNull())
            differences << QStringLiteral("rows only %1: %2").arg(where, QString::fromUtf8(keys));
    };
    missing(left, right, QStringLiteral("in ") + database);
    missing(right, left, QStringLiteral("in ") + otherDatabase);

    // Columns are read from `database`'s table only.
    const QList<Row> columns = admin.query(
        QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = %1"
                       " AND TABLE_NAME = %2 ORDER BY ORDINAL_POSITION")
            .arg(sqlNameLiteral(database), sqlNameLiteral(table)));
    if (columns.isEmpty())
        differences << QStringLiteral("no columns found for %1").arg(left);
    for (const Row& column : columns) {
        const QString name = quotedName(QString::fromUtf8(column.first()));
        // <=> makes two NULLs equal. HEX also compares the bytes, so values that the collation
        // treats as equal but whose bytes differ still count as a difference.
        const QByteArray keys = admin.scalar(
            QStringLiteral("SELECT GROUP_CONCAT(a.%1 ORDER BY a.%1) FROM %2 a JOIN %3 b ON a.%1 = b.%1"
                           " WHERE NOT (a.%4 <=> b.%4) OR NOT (HEX(a.%4) <=> HEX(b.%4))")
                .arg(key, left, right, name));
        if (!keys.isNull())
            differences << QStringLiteral("column %1 differs in rows %2").arg(name, QString::fromUtf8(keys));
    }
    // CHECKSUM TABLE runs only when nothing else differed. Its second column is the checksum, and
    // a null result (no row or a NULL checksum) counts as a difference.
    if (differences.isEmpty()) {
        const QByteArray a = admin.query(QStringLiteral("CHECKSUM TABLE %1").arg(left)).value(0).value(1);
        const QByteArray b = admin.query(QStringLiteral("CHECKSUM TABLE %1").arg(right)).value(0).value(1);
        if (a != b || a.isNull())
            differences << QStringLiteral("CHECKSUM TABLE %1 against %2").arg(QString::fromUtf8(a), QString::fromUtf8(b));
    }
    if (differences.isEmpty())
        return QString();
    // The result names the table in `database` first: "db.table: difference; difference".
    return QStringLiteral("%1: %2").arg(left, differences.join(QStringLiteral("; ")));
}

QString compareFixture(AdminConnection& admin, const QString& database, const QString& otherDatabase)
{
    QStringList differences;
    for (const QString& table : DumpFixture::baseTables()) {
        // Each table passes the default key column.
        const QString difference = compareTables(admin, database, table, otherDatabase);
        if (!difference.isEmpty())
            differences << difference;
    }
    // The view restored in the other database reads that database's table.
    const QString rows = QStringLiteral("SELECT GROUP_CONCAT(id, ':', HEX(txt), ':', dc ORDER BY id) FROM %1");
    const QByteArray here = admin.scalar(rows.arg(qualifiedName(database, DumpFixture::viewName())));
    const QByteArray there = admin.scalar(rows.arg(qualifiedName(otherDatabase, DumpFixture::viewName())));
    // A null result, from an empty or missing view, also counts as a difference.
    if (here.isNull() || here != there)
        differences << QStringLiteral("the view's rows differ (%1)").arg(admin.error());
    return differences.join(QLatin1Char('\n'));
}

QString compareProgramDefinitions(AdminConnection& admin, const QString& database, const QString& otherDatabase)
{
    // Each query's rows, in order, for one database; %1 is its name as a
    // string literal.
    const QStringList queries = {
        QStringLiteral("SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_TIMING, EVENT_MANIPULATION, ACTION_ORDER,"
                       " ACTION_STATEMENT, SQL_MODE, DEFINER FROM information_schema.TRIGGERS"
                       " WHERE TRIGGER_SCHEMA = %1 ORDER BY TRIGGER_NAME"),
        QStringLiteral("SELECT ROUTINE_NAME, ROUTINE_TYPE, DTD_IDENTIFIER, ROUTINE_DEFINITION, IS_DETERMINISTIC,"
                       " SQL_DATA_ACCESS, SECURITY_TYPE, SQL_MODE, ROUTINE_COMMENT, DEFINER"
                       " FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = %1 ORDER BY ROUTINE_NAME, ROUTINE_TYPE"),
        QStringLiteral("SELECT SPECIFIC_NAME, ORDINAL_POSITION, PARAMETER_MODE, PARAMETER_NAME, DTD_IDENTIFIER"
                       " FROM information_schema.PARAMETERS WHERE SPECIFIC_SCHEMA = %1"
                       " ORDER BY SPECIFIC_NAME, ORDINAL_POSITION"),
        QStringLiteral("SELECT EVENT_NAME, EVENT_DEFINITION, EVENT_TYPE, INTERVAL_VALUE, INTERVAL_FIELD, STARTS, STATUS,"
                       " ON_COMPLETION, SQL_MODE, TIME_ZONE, EVENT_COMMENT, DEFINER FROM information_schema.EVENTS"
                       " WHERE EVENT_SCHEMA = %1 ORDER BY EVENT_NAME"),
        QStringLiteral("SELECT TABLE_NAME, REPLACE(VIEW_DEFINITION, CONCAT('`', TABLE_SCHEMA, '`.'), ''), CHECK_OPTION,"
                       " IS_UPDATABLE, SECURITY_TYPE, ALGORITHM FROM information_schema.VIEWS"
                       " WHERE TABLE_SCHEMA = %1 ORDER BY TABLE_NAME"),
    };
    QStringList differences;
    for (const QString& query : queries) {
        const QList<Row> here = admin.query(query.arg(sqlNameLiteral(database)));
        const QList<Row> there = admin.query(query.arg(sqlNameLiteral(otherDatabase)));
        // Empty results count as a difference, so two databases without programs do not pass. The
        // label gives the query's first three words.
        if (here.isEmpty() || here != there) {
            differences << QStringLiteral("%1 rows against %2 for: %3 %4")
                               .arg(here.size())
                               .arg(there.size())
                               .arg(query.section(QLatin1Char(' '), 0, 2), admin.error());
        }
    }
    return differences.join(QLatin1Char('\n'));
}

QString comparePrograms(AdminConnection& admin, const QString& database, const QString& otherDatabase)
{
    QStringList differences;
    const QString definitions = compareProgramDefinitions(admin, database, otherDatabase);
    if (!definitions.isEmpty())
        differences << definitions;
    const QString rows = compareTables(admin, database, QStringLiteral("log"), otherDatabase);
    if (!rows.isEmpty())
        differences << rows;
    // The restored programs run: the triggers in their order, the
    // function, the view over the view.
    const QString log = QStringLiteral("%1.log").arg(quotedName(otherDatabase));
    if (!admin.exec(QStringLiteral("INSERT INTO %1 (note) VALUES ('n')").arg(log))
        || admin.scalar(QStringLiteral("SELECT note FROM %1 ORDER BY id DESC LIMIT 1").arg(log)) != "[n */;]")
        differences << QStringLiteral("the triggers of %1 do not fire in their order: %2").arg(log, admin.error());
    if (admin.scalar(QStringLiteral("SELECT %1.plus(41)").arg(quotedName(otherDatabase))) != "42")
        differences << QStringLiteral("the function does not answer 42: %1").arg(admin.error());
    const QString viewRows = QStringLiteral("SELECT GROUP_CONCAT(id, '>', next ORDER BY id) FROM %1.v_a");
    const QByteArray a = admin.scalar(viewRows.arg(quotedName(database)));
    // An empty result in `database` counts as a difference even when the other is empty too.
    if (a.isEmpty() || a != admin.scalar(viewRows.arg(quotedName(otherDatabase))))
        differences << QStringLiteral("the rows of v_a differ: %1").arg(admin.error());
    return differences.join(QLatin1Char('\n'));
}

qsizetype longestInsert(const QByteArray& script, const QString& table)
{
    // For a table name that quotedName returns as-is, the prefix is "INSERT INTO " followed by
    // that name.
    const QByteArray start = "INSERT INTO " + quotedName(table).toUtf8();
    qsizetype longest = 0;
    // Only whole lines that start with the table's INSERT and end in ';' count; a matching line of
    // 27 bytes counts as 26. The result is 0 when no line matches.
    for (const QByteArray& line : script.split('\n')) {
        if (line.startsWith(start) && line.endsWith(';'))
            longest = qMax(longest, line.size() - 1);
    }
    return longest;
}

QByteArray dumpWithDumpTool(const QString& database, const QStringList& arguments, QString* error)
{
    // The tool is looked up on the PATH; when it is missing, the setup script is named in the
    // error.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("mariadb-dump"));
    if (tool.isEmpty()) {
        *error = QStringLiteral("mariadb-dump not found: run scripts/setup.sh");
        return QByteArray();
    }
    const ServerSettings server = serverSettings();
    QProcess dump;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password goes in through the environment rather than the argument list. --no-defaults
    // keeps option files from changing the connection.
    environment.insert(QStringLiteral("MYSQL_PWD"), server.password);
    dump.setProcessEnvironment(environment);
    // The caller's arguments come after the connection options and before the database name.
    dump.start(tool, QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--host=") + server.host,
                                 QStringLiteral("--port=%1").arg(server.port), QStringLiteral("--user=") + server.user}
                         + arguments + QStringList{database});
    // A timeout after 60 s, a crash or a non-zero exit all give an empty result, with the tool's
    // error output in *error.
    if (!dump.waitForFinished(60000) || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
        *error = QStringLiteral("mariadb-dump failed: %1").arg(QString::fromUtf8(dump.readAllStandardError()));
        return QByteArray();
    }
    return dump.readAllStandardOutput();
}

QString runWithCommandLineClient(const QString& scriptPath, const QString& database)
{
    // The mariadb client is preferred; mysql is tried only when mariadb is not on the PATH.
    QString client = QStandardPaths::findExecutable(QStringLiteral("mariadb"));
    if (client.isEmpty())
        client = QStandardPaths::findExecutable(QStringLiteral("mysql"));
    if (client.isEmpty())
        return QStringLiteral("no mariadb command-line client on the PATH");
    const ServerSettings server = serverSettings();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MYSQL_PWD"), server.password);
    process.setProcessEnvironment(env);
    // The script is fed as standard input, as a user would pipe it in.
    process.setStandardInputFile(scriptPath);
    process.start(client, {QStringLiteral("--no-defaults"), QStringLiteral("--host=") + server.host,
                           QStringLiteral("--port=") + QString::number(server.port),
                           QStringLiteral("--user=") + server.user, QStringLiteral("--database=") + database});
    // The client gets up to 120 s.
    if (!process.waitForFinished(120000))
        return QStringLiteral("the client did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("the client failed (%1): %2")
            .arg(process.exitCode())
            .arg(QString::fromUtf8(process.readAllStandardError()));
    // An empty string means the whole script ran and the client exited with 0.
    return QString();
}

} // namespace PelvorTest
