// pelvor-bench: measurements of the database bridge against a real server.
//
//   pelvor-bench stream --rows N
//
// Makes (when missing) a table of N rows of mixed types in the database
// "pelvor_bench" on the server named by PELVOR_TEST_DB_HOST, _PORT, _USER and
// _PASSWORD, then reads it once through each of the bridge's streams and once
// with "mariadb --batch --quick" to /dev/null. Every reader runs as a child
// process of its own, so that its peak resident memory is its own.

#include "benchsupport.h"

#include "core/databasebridge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTextStream>



namespace {

using namespace Bench;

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
    Run value, raw;
    for (const char* kind : {"value", "raw"}) {
        Run run = runChild({self, "stream-child", kind, table}, true, QByteArray());
        if (!run.ok || run.output.trimmed() != QByteArray::number(rows)) {
            err() << kind << " stream failed: " << run.output << Qt::endl;
            return 1;
        }
        (qstrcmp(kind, "value") == 0 ? value : raw) = run;
    }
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
    report(QStringLiteral("mariadb --batch --quick"), client, rows);
    // Speed against the client: its time over the stream's, so above 1 is faster.
    ratio(QStringLiteral("raw stream speed / client's  "), client.seconds / raw.seconds, QStringLiteral("at least 1.0x"));
    ratio(QStringLiteral("value stream speed / client's"), client.seconds / value.seconds,
          QStringLiteral("at least 0.8x"));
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
