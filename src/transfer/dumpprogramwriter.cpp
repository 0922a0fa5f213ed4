/*
 * Writes a database's stored functions, packages, procedures and events into an SQL dump, each as
 * a commented section with its DROP and the server's SHOW CREATE text. writeRoutines and
 * writeEvents list the programs from information_schema and pass each row as a Program to
 * writeProgram. writeProgram reads the program's definition, wraps it through storedProgramScript
 * under the program's own sql_mode and writes it as UTF-8 to the shared device. Any Failed or
 * Stopped result ends the listing loop. Failures leave their message in m_error through fail, and
 * the stop callback is checked after each blocking server call.
 */
#include "transfer/dumpprogramwriter.h"

#include "core/serversession.h"
#include "core/devicewrite.h"
#include "sql/dumpwriter.h"
#include "sql/programcomment.h"
#include "sqltext/scriptsqlmode.h"
#include "sqltext/sqlquoting.h"

DumpProgramWriter::DumpProgramWriter(ServerSession* session, QIODevice* device, const QString& database,
                                     std::function<bool()> stopRequested)
    : m_session(session)
    , m_device(device)
    , m_database(database)
    , m_stopRequested(std::move(stopRequested))
{
}

bool DumpProgramWriter::stopRequested() const
{
    // An empty callback means no stop was asked for, so the callback is called only when it is
    // set.
    return m_stopRequested && m_stopRequested();
}

DumpProgramWriter::Outcome DumpProgramWriter::fail(const QString& what, const QString& why)
{
    // Joins the action and the reason, e.g. "Cannot write the dump file: disk full", which
    // errorString then returns.
    m_error = QStringLiteral("%1: %2").arg(what, why);
    return Outcome::Failed;
}

// Functions, then packages (Oracle mode: each package before its body),
// then procedures, each by name.
DumpProgramWriter::Outcome DumpProgramWriter::writeRoutines()
{
    // The order of kinds comes from sorting ROUTINE_TYPE as text: FUNCTION < PACKAGE < PACKAGE
    // BODY < PROCEDURE.
    const QueryResult routines = m_session->executeNativeQuerySync(
        QStringLiteral("SELECT ROUTINE_NAME, ROUTINE_TYPE, ROUTINE_COMMENT, ROUTINE_DEFINITION"
                       " FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = %1"
                       " AND ROUTINE_TYPE IN ('FUNCTION', 'PACKAGE', 'PACKAGE BODY', 'PROCEDURE')"
                       " ORDER BY ROUTINE_TYPE, ROUTINE_NAME")
            .arg(sqlNameLiteral(m_database)));
    // Checked before the error, so a stop during the query reports Stopped rather than a failure.
    if (stopRequested())
        return Outcome::Stopped;
    if (!routines.error.isEmpty())
        return fail(QStringLiteral("Cannot list the procedures, functions and packages of %1")
                        .arg(DumpTableWriter::commentSafe(m_database)),
                    routines.error);
    for (const QVariantList& row : routines.rows) {
        // For a routine, SHOW CREATE's text is in column 2 and there is no time zone column (-1).
        // The kind is the ROUTINE_TYPE itself, so a package body is shown and dropped as "PACKAGE
        // BODY".
        const Outcome written = writeProgram({row.value(1).toString(), row.value(0).toString(), 2, -1,
                                              row.value(2).toString(), row.value(3).toString()});
        // A Failed or Stopped result from any program ends the loop at once; the sections already
        // written stay on the device.
        if (written != Outcome::Written)
            return written;
    }
    return Outcome::Written;
}

DumpProgramWriter::Outcome DumpProgramWriter::writeEvents()
{
    const QueryResult events = m_session->executeNativeQuerySync(
        QStringLiteral("SELECT EVENT_NAME, EVENT_COMMENT, EVENT_DEFINITION FROM information_schema.EVENTS"
                       " WHERE EVENT_SCHEMA = %1 ORDER BY EVENT_NAME")
            .arg(sqlNameLiteral(m_database)));
    if (stopRequested())
        return Outcome::Stopped;
    if (!events.error.isEmpty())
        return fail(QStringLiteral("Cannot list the events of %1").arg(DumpTableWriter::commentSafe(m_database)),
                    events.error);
    for (const QVariantList& row : events.rows) {
        // For an event, SHOW CREATE puts the text in column 3 and the time zone in column 2, which
        // writeProgram passes on to storedProgramScript.
        const Outcome written = writeProgram({QStringLiteral("EVENT"), row.value(0).toString(), 3, 2,
                                              row.value(1).toString(), row.value(2).toString()});
        if (written != Outcome::Written)
            return written;
    }
    return Outcome::Written;
}

DumpProgramWriter::Outcome DumpProgramWriter::writeProgram(const Program& program)
{
    const QString& kind = program.kind;
    const QString& name = program.name;
    const int createColumn = program.createColumn;
    const int zoneColumn = program.zoneColumn;
    if (stopRequested())
        return Outcome::Stopped;
    const QString what = kind.toLower();
    const QueryResult shown = m_session->executeShowCreateSync(
        QStringLiteral("SHOW CREATE %1 %2.%3").arg(kind, quotedName(m_database), quotedName(name)));
    if (stopRequested())
        return Outcome::Stopped;
    // value(0) on an empty result gives an empty row, so a program the server shows no row for
    // gets an empty create and fails below instead of indexing out of range.
    const QVariantList row = shown.rows.value(0);
    const QString create = row.value(createColumn).toString();
    if (!shown.error.isEmpty() || create.isEmpty()) {
        return fail(QStringLiteral("Cannot read the definition of %1 %2").arg(what, DumpTableWriter::commentSafe(name)),
                    shown.error.isEmpty() ? QStringLiteral("the server shows no text (the account may lack the "
                                                           "privilege to see it)")
                                          : shown.error);
    }
    // Capitalizes only the first letter: "package body" becomes "Package body".
    const QString title = what.left(1).toUpper() + what.mid(1);
    // Column 1 of SHOW CREATE is read as the program's sql_mode for routines and events alike.
    const QString sqlMode = row.value(1).toString();
    // The program is made under its own mode again, where a COMMENT as the
    // server shows it may read otherwise (see commentReadWithoutEscapes).
    const QString made = ScriptSqlMode::modeOf(sqlMode).escapes
        ? create
        : commentReadWithoutEscapes(create, program.comment, program.body);
    // Only Oracle mode, a package's own, reads its DROP.
    const bool package = kind.startsWith(QLatin1String("PACKAGE"));
    // The DROP names the program without its database, like the CREATE text, so the script acts on
    // whichever database it runs in.
    const QString drop = QStringLiteral("DROP %1 IF EXISTS %2;\n").arg(kind, quotedName(name));
    // For a package, the DROP is handed to storedProgramScript to follow its SET of the package's
    // mode. For the other kinds, it stands before the script.
    const QString text =
        QStringLiteral("-- ----------------------------\n-- %1 structure for %2\n-- ----------------------------\n")
            .arg(title, DumpTableWriter::commentSafe(name))
        + (package ? QString() : drop)
        + storedProgramScript(made, sqlMode, zoneColumn >= 0 ? row.value(zoneColumn).toString() : QString(),
                              package ? drop : QString())
        + QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    QString error;
    if (!writeFully(m_device, bytes.constData(), bytes.size(), &error))
        return fail(QStringLiteral("Cannot write the dump file"), error);
    return Outcome::Written;
}
