// pelvor-bench: measurements of the database bridge against a real server.
//
//   pelvor-bench stream --rows N
//
// Makes (when missing) a table of N rows of mixed types in the database
// "pelvor_bench" on the server named by PELVOR_TEST_DB_HOST, _PORT, _USER and
// _PASSWORD, then reads it once through each of the session's streams (value,
// raw text, binary) and once with "mariadb --batch --quick" to /dev/null.
// Every reader runs as a child process of its own, so that its peak
// resident memory is its own.
//
// Then where the time goes: each reader's run with no rows (its start-up,
// log-in and round trips), the rest (the rows alone), and the server's own
// time for the statement, which every reader of the text protocol waits
// for: a reader faster than the server cannot show it.

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "core/serversession.h"
#include "sqltext/sqlquoting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTextStream>



namespace {

using namespace Bench;

// The median wall time of three runs of `args` that must succeed; -1 when
// one failed.
double medianSeconds(const QList<QByteArray>& args, const QByteArray& password)
{
    QList<double> times;
    for (int i = 0; i < 3; ++i) {
        const Run run = runChild(args, false, password);
        if (!run.ok)
            return -1;
        times << run.seconds;
    }
    return median(times);
}

// The server's own time for the stream's statement, as its profile tells
// it, with the rows taken by the raw stream (as fast as they come): its
// wall time and the CPU time its thread spent, in seconds. False when the
// server gave no profile.
bool serverTimes(const Server& server, const QString& table, double* wall, double* cpu)
{
    DatabaseBridge bridge;
    if (!bridge.connectSync(profileFor(server, benchDatabase()))
        || !runStatement(bridge, QStringLiteral("SET profiling = 1")))
        return false;
    ServerSession* session = bridge.programSession();
    const qint64 read = session->executeRawStreamingQuery(
        QStringLiteral("SELECT * FROM `%1`").arg(escapeIdentifier(table)), {},
        [](int, const char* const*, const unsigned long*, const DatabaseBridge::RawFieldKind*) { return true; });
    const QueryResult profiles = session->executeNativeQuerySync(QStringLiteral("SHOW PROFILES"));
    if (read < 0 || !profiles.error.isEmpty() || profiles.rows.isEmpty() || profiles.rows.last().size() < 2)
        return false;
    *wall = profiles.rows.last().at(1).toDouble();
    const QueryResult stages = session->executeNativeQuerySync(
        QStringLiteral("SHOW PROFILE CPU FOR QUERY %1").arg(profiles.rows.last().at(0).toLongLong()));
    if (!stages.error.isEmpty() || stages.rows.isEmpty())
        return false;
    *cpu = 0;
    for (const QVariantList& stage : stages.rows)
        *cpu += stage.value(2).toDouble() + stage.value(3).toDouble();
    return true;
}

// Where the time of the raw stream and of the client goes (see the top of
// this file); false when a run failed.
bool reportWhereTimeGoes(const Server& server, const QByteArray& child, const QByteArray& table, const Run& raw,
                         const Run& client)
{
    const double rawEmpty = medianSeconds({child, "stream-child", "raw", table, "empty"}, QByteArray());
    const QByteArray quoted = escapeIdentifier(QString::fromUtf8(table)).toUtf8();
    const double clientEmpty =
        medianSeconds(clientArgs(server, benchDatabase()) << "--batch" << "--quick" << "-e"
                                                           << "SELECT * FROM `" + quoted + "` LIMIT 0",
                      server.password.toUtf8());
    double serverWall = 0;
    double serverCpu = 0;
    if (rawEmpty < 0 || clientEmpty < 0 || !serverTimes(server, QString::fromUtf8(table), &serverWall, &serverCpu)) {
        err() << "the runs of where the time goes failed" << Qt::endl;
        return false;
    }
    const auto seconds = [](double value) { return QString::number(value, 'f', 3) + QStringLiteral(" s"); };
    out() << "where the time goes:" << Qt::endl
          << "  with no rows (start-up, log-in, round trips; median of 3): raw stream " << seconds(rawEmpty)
          << ", client " << seconds(clientEmpty) << Qt::endl
          << "  the rows alone: raw stream " << seconds(raw.seconds - rawEmpty) << ", client "
          << seconds(client.seconds - clientEmpty) << Qt::endl
          << "  the server's own time for the statement (its profile): " << seconds(serverWall) << ", "
          << seconds(serverCpu) << " of it CPU" << Qt::endl;
    ratio(QStringLiteral("raw stream's rows speed / client's"),
          (client.seconds - clientEmpty) / (raw.seconds - rawEmpty), QString());
    ratio(QStringLiteral("raw stream's rows time / server's own"), (raw.seconds - rawEmpty) / serverWall,
          QString());
    return true;
}

// A stream whose callback stops at its first row: how long the call takes
// from that stop to its end (the server has to be told to stop sending).
int stopAtFirstRow(const Server& server, const QString& table, qlonglong rows)
{
    DatabaseBridge bridge;
    if (!bridge.connectSync(profileFor(server, benchDatabase()))) {
        err() << bridge.lastError() << Qt::endl;
        return 1;
    }
    const QString sql = QStringLiteral("SELECT * FROM `%1`").arg(table);
    for (const bool raw : {false, true}) {
        QElapsedTimer sinceStop;
        const qint64 delivered =
            raw ? bridge.programSession()->executeRawStreamingQuery(sql, {},
                                                  [&](int, const char* const*, const unsigned long*,
                                                      const DatabaseBridge::RawFieldKind*) {
                                                      sinceStop.start();
                                                      return false;
                                                  })
                : bridge.programSession()->executeStreamingQuery(sql, {}, [&](const QList<QVariant>&) {
                      sinceStop.start();
                      return false;
                  });
        const double ms = double(sinceStop.nsecsElapsed()) / 1e6;
        if (delivered != 1) {
            err() << "stop at the first row failed: " << bridge.lastError() << Qt::endl;
            return 1;
        }
        out() << (raw ? "raw stream" : "value stream") << " stopped at row 1 of " << rows << ": "
              << QString::number(ms, 'f', 1) << " ms from the stop to the end of the call (goal under 100 ms)"
              << Qt::endl;
    }
    return 0;
}

int streamParent(const QString& program, qlonglong rows)
{
    Server server;
    if (!readServer(server))
        return 2;
    QString tableText;
    {
        DatabaseBridge bridge;
        if (!bridge.connectSync(profileFor(server, QString()))) {
            err() << bridge.lastError() << Qt::endl;
            return 1;
        }
        tableText = prepareStreamTable(bridge, rows);
        if (tableText.isEmpty())
            return 1;
    }

    // The readers run in pelvor-bench-child, a core application: their
    // wall time is the stream's, as a stream starts inside a running program.
    const QByteArray self = program.toLocal8Bit();
    const QByteArray table = tableText.toUtf8();
    // The binary stream is the dump's read: the server sends numbers and
    // dates as it stores them instead of printing each one.
    const char* const kinds[] = {"value", "raw", "binary"};
    Run runs[3];
    for (int i = 0; i < 3; ++i) {
        runs[i] = runChild({self, "stream-child", kinds[i], table}, true, QByteArray());
        if (!runs[i].ok || runs[i].output.trimmed() != QByteArray::number(rows)) {
            err() << kinds[i] << " stream failed: " << runs[i].output << Qt::endl;
            return 1;
        }
    }
    const Run& value = runs[0];
    const Run& raw = runs[1];
    const Run& binary = runs[2];
    const Run client = runChild(clientArgs(server, benchDatabase())
                                    << "--batch" << "--quick" << "-e" << "SELECT * FROM `" + table + "`",
                                false, server.password.toUtf8());
    if (!client.ok) {
        err() << "mariadb --batch --quick failed" << Qt::endl;
        return 1;
    }

    out() << Qt::endl << rows << " rows, each reader a process of its own (wall time, including start-up):" << Qt::endl;
    report(QStringLiteral("value stream"), value, rows);
    report(QStringLiteral("raw stream"), raw, rows);
    report(QStringLiteral("binary stream"), binary, rows);
    report(QStringLiteral("mariadb --batch --quick"), client, rows);
    // Speed against the client: its time over the stream's, so above 1 is faster.
    ratio(QStringLiteral("raw stream speed / client's  "), client.seconds / raw.seconds, QStringLiteral("at least 1.0x"));
    ratio(QStringLiteral("value stream speed / client's"), client.seconds / value.seconds,
          QStringLiteral("at least 0.8x"));
    // No goal: the ceiling of a read of these rows, whose FLOAT and DOUBLE
    // come as the shortest text of the stored value, not as the server
    // prints them.
    ratio(QStringLiteral("binary stream speed / client's"), client.seconds / binary.seconds, QString());
    if (!reportWhereTimeGoes(server, self, table, raw, client))
        return 1;
    return stopAtFirstRow(server, tableText, rows);
}

} // namespace

static int runStreamBench(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const qlonglong rows = intOption(args, QStringLiteral("--rows"), 100000);
    if (rows <= 0) {
        err() << "usage: pelvor-bench stream --rows N (N > 0)" << Qt::endl;
        return 2;
    }
    return streamParent(QString::fromLocal8Bit(childPath()), rows);
}

PELVOR_BENCH_COMMAND("stream", runStreamBench);
