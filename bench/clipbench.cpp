// pelvor-bench clip --rows N
//
// Copies the stream table of N mixed-type rows to the clipboard and pastes it
// into another database, beside the mariadb client: the copy against
// "mariadb --batch --quick" reading the table (each a process of its own,
// with its peak memory), the paste against the client running a dump of the
// same rows.

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "mainwindow/tableclipboard.h"
#include "mainwindow/tableclipboarddocument.h"
#include "mainwindow/tablepastetask.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QTemporaryDir>
#include <QWidget>

#include <limits>

namespace {

using namespace Bench;

const QString targetDatabase = QStringLiteral("pelvor_bench_clip");

bool copyToClipboard(DatabaseBridge& bridge, const QString& table)
{
    QWidget window;
    TableClipboard clipboard(&window);
    QEventLoop loop;
    bool copied = false;
    QObject::connect(&clipboard, &TableClipboard::copyFinished, &loop, [&](bool done) {
        copied = done;
        loop.quit();
    });
    // The document is measured on the clipboard, whatever its size (past
    // 50 MiB the program would hand it over through a file).
    clipboard.setLargeDocumentLimit(std::numeric_limits<qsizetype>::max());
    if (!clipboard.copyTables(benchDatabase(), {table}, &bridge))
        return false;
    loop.exec();
    return copied;
}

// Reads the server's settings and connects; false with the reason on stderr.
bool connectToServer(Server& server, DatabaseBridge& bridge)
{
    if (!readServer(server))
        return false;
    if (!bridge.connectSync(profileFor(server))) {
        err() << bridge.lastError() << Qt::endl;
        return false;
    }
    return true;
}

// "copy": copies the table and prints the copy's own time in seconds and the
// document's size. "paste": copies it (untimed), then pastes it into the
// target database as `table` and prints the paste's own time in seconds.
int clipChild(const QString& kind, const QString& table)
{
    Server server;
    DatabaseBridge bridge;
    if (!connectToServer(server, bridge))
        return 1;
    QElapsedTimer timer;
    timer.start();
    if (!copyToClipboard(bridge, table)) {
        err() << "copy failed" << Qt::endl;
        return 1;
    }
    const double copySeconds = timer.nsecsElapsed() / 1e9;
    const QByteArray text = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
    if (kind == QLatin1String("copy")) {
        out() << copySeconds << ' ' << text.size() << Qt::endl;
        return 0;
    }

    timer.restart();
    QList<ClipboardTable> tables;
    if (TableClipboardDocument::parse(text, &tables) != TableClipboardDocument::Status::Ok
        || tables.size() != 1) {
        err() << "the clipboard holds no table" << Qt::endl;
        return 1;
    }
    const QString definition = TableClipboardDocument::tableDefinition(tables.first().createSql);
    TablePasteTask task(bridge.acquireUse(), targetDatabase, {{tables.first(), definition, table}});
    const TablePasteTask::Result result = task.run();
    if (!result.ok) {
        err() << result.error << Qt::endl;
        return 1;
    }
    out() << timer.nsecsElapsed() / 1e9 << Qt::endl;
    return 0;
}

int clipParent(qlonglong rows)
{
    Server server;
    DatabaseBridge bridge;
    if (!connectToServer(server, bridge))
        return 1;
    const QString table = prepareStreamTable(bridge, rows);
    if (table.isEmpty())
        return 1;
    const QString target = QStringLiteral("`%1`.`%2`").arg(targetDatabase, table);
    const auto resetTarget = [&] {
        return runScript(bridge, QStringLiteral("CREATE DATABASE IF NOT EXISTS `%1`; DROP TABLE IF EXISTS %2")
                                     .arg(targetDatabase, target));
    };
    const QByteArray self = selfPath();
    const QByteArray tableName = table.toUtf8();

    // Copy: each a process of its own.
    const Run copy = runChild({self, "clip-child", "copy", tableName}, true);
    const QList<QByteArray> copyFigures = copy.output.trimmed().split(' ');
    const double copySeconds = copyFigures.value(0).toDouble();
    if (!copy.ok || copySeconds <= 0) {
        err() << "copy failed: " << copy.output << Qt::endl;
        return 1;
    }
    const Run read = runChild(clientArgs(server, benchDatabase())
                                  << "--batch" << "--quick" << "-e" << "SELECT * FROM `" + tableName + "`",
                              false, server.password.toUtf8());

    // Paste: the client runs a dump of the same rows.
    QTemporaryDir folder;
    const QString dumpPath = folder.filePath(QStringLiteral("dump.sql"));
    QList<QByteArray> dumpArgs = clientArgs(server);
    dumpArgs[0] = "mariadb-dump";
    dumpArgs << "--result-file=" + QFile::encodeName(dumpPath)
             << benchDatabase().toUtf8() << tableName;
    if (!runChild(dumpArgs, false, server.password.toUtf8()).ok || !resetTarget()) {
        err() << "cannot prepare the dump" << Qt::endl;
        return 1;
    }
    const Run restore = runChild(clientArgs(server, targetDatabase), false, server.password.toUtf8(), dumpPath);
    if (!read.ok || !restore.ok || !resetTarget()) {
        err() << "the mariadb client failed" << Qt::endl;
        return 1;
    }
    const Run paste = runChild({self, "clip-child", "paste", tableName}, true);
    const double pasteSeconds = paste.output.trimmed().toDouble();
    if (!paste.ok || pasteSeconds <= 0) {
        err() << "paste failed: " << paste.output << Qt::endl;
        return 1;
    }
    const QVariant count = bridge.programSession()->executeScalar(QStringLiteral("SELECT COUNT(*) FROM ") + target);
    if (count.toLongLong() != rows) {
        err() << "the paste left " << count.toString() << " rows" << Qt::endl;
        return 1;
    }
    resetTarget();

    out() << Qt::endl
          << rows << " rows; document of " << QString::number(copyFigures.value(1).toLongLong() / 1048576.0, 'f', 1)
          << " MiB" << Qt::endl;
    report(QStringLiteral("copy process"), copy, rows);
    reportTaskSessionOpen(server);
    out() << "  of which the copy itself " << QString::number(copySeconds, 'f', 2)
          << " s (the rest: program start and connect)" << Qt::endl;
    report(QStringLiteral("mariadb --batch --quick"), read, rows);
    out() << "paste from clipboard       " << QString::number(pasteSeconds, 'f', 2) << " s" << Qt::endl;
    out() << "mariadb < dump             " << QString::number(restore.seconds, 'f', 2) << " s" << Qt::endl;
    ratio(QStringLiteral("copy speed / client's"), read.seconds / copySeconds, QStringLiteral(">= 0.5x"));
    ratio(QStringLiteral("copy process speed / client's"), read.seconds / copy.seconds, QString());
    ratio(QStringLiteral("paste time / client's"), pasteSeconds / restore.seconds, QStringLiteral("<= 2x"));
    return 0;
}

} // namespace

static int runClipBench(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const qlonglong rows = intOption(args, QStringLiteral("--rows"), 200000);
    if (rows <= 0) {
        err() << "usage: pelvor-bench clip --rows N (N > 0)" << Qt::endl;
        return 2;
    }
    return clipParent(rows);
}

static int runClipChild(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (args.size() < 2)
        return 2;
    return clipChild(args.at(0), args.at(1));
}

PELVOR_BENCH_COMMAND("clip", runClipBench);
PELVOR_BENCH_COMMAND("clip-child", runClipChild);
