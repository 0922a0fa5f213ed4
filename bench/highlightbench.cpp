// pelvor-bench highlight [--rows N] [--megabytes M] [--repeat R]
//
// Writes a SQL script of about M MB (default 5) the way a dump writes one:
// session header, DROP and CREATE TABLE, multi-row INSERT statements from the
// rows of the stream table of N rows. Then sets the text into the query
// editor (with its highlighter) and into a plain text editor, in turns, and
// prints the median time of each and their ratio.

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "grid/sqlcodeeditor.h"
#include "sql/createtablebuilder.h"
#include "sql/dumpwriter.h"
#include "sql/insertbatchwriter.h"
#include "sqltext/sqlquoting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextStream>

#include <algorithm>

namespace {

using namespace Bench;

// The dump text of the table's first rows, stopping once `bytes` are written.
QString dumpScript(DatabaseBridge& bridge, const QString& table, qint64 bytes)
{
    QString script;
    QTextStream stream(&script);
    writeDumpSessionHeader(stream);
    const QString target = QLatin1Char('`') + escapeIdentifier(table) + QLatin1Char('`');
    stream << "DROP TABLE IF EXISTS " << target << ";\n"
           << buildCreateTableStatement(bridge.programSession(), benchDatabase(), table) << ";\n\n";
    {
        InsertBatchWriter writer(&stream, target, 200);
        const qint64 rows = bridge.programSession()->executeStreamingQuery(
            QStringLiteral("SELECT * FROM `%1`.`%2`").arg(escapeIdentifier(benchDatabase()), escapeIdentifier(table)),
            {}, [&](const QList<QVariant>& row) {
                writer.addRow(row);
                stream.flush();
                return script.size() < bytes;
            });
        if (rows < 0) {
            err() << "cannot read the table: " << bridge.lastError() << Qt::endl;
            return QString();
        }
    }
    writeDumpSessionFooter(stream);
    stream.flush();
    return script;
}

// Seconds to set the text and let every pending event run (the highlighter
// colours the whole document before the next paint).
double timeSetText(QPlainTextEdit& editor, const QString& text)
{
    editor.clear();
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    editor.setPlainText(text);
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

static int runHighlightBench(const QStringList& args)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const qlonglong rows = intOption(args, QStringLiteral("--rows"), 100000);
    const qlonglong megabytes = intOption(args, QStringLiteral("--megabytes"), 5);
    const int repeats = int(std::max<qlonglong>(1, intOption(args, QStringLiteral("--repeat"), 3)));
    if (rows <= 0 || megabytes <= 0) {
        err() << "usage: pelvor-bench highlight [--rows N] [--megabytes M] [--repeat R]" << Qt::endl;
        return 2;
    }
    Server server;
    if (!readServer(server))
        return 2;
    QString script;
    {
        DatabaseBridge bridge;
        if (!bridge.connectSync(profileFor(server))) {
            err() << bridge.lastError() << Qt::endl;
            return 1;
        }
        const QString table = prepareStreamTable(bridge, rows);
        if (table.isEmpty())
            return 1;
        script = dumpScript(bridge, table, megabytes * 1024 * 1024);
        if (script.isEmpty())
            return 1;
    }

    SqlCodeEditor highlighted;
    QPlainTextEdit plain;
    QList<double> highlightedTimes, plainTimes;
    for (int i = 0; i < repeats; ++i) {
        plainTimes.append(timeSetText(plain, script));
        highlightedTimes.append(timeSetText(highlighted, script));
    }
    // Timing a highlighter that did not run would prove nothing.
    const QTextBlock middle = highlighted.document()->findBlockByNumber(highlighted.document()->blockCount() / 2);
    if (middle.layout()->formats().isEmpty()) {
        err() << "the highlighter left the script uncoloured" << Qt::endl;
        return 1;
    }
    const double plainTime = median(plainTimes);
    const double highlightedTime = median(highlightedTimes);

    out() << Qt::endl
          << "script: " << QString::number(script.toUtf8().size() / 1048576.0, 'f', 2) << " MB, "
          << highlighted.document()->blockCount() << " lines; median of " << repeats << " runs" << Qt::endl;
    out() << "plain editor, setPlainText:        " << QString::number(plainTime, 'f', 3) << " s" << Qt::endl;
    out() << "SQL editor with highlighter:       " << QString::number(highlightedTime, 'f', 3) << " s" << Qt::endl;
    ratio(QStringLiteral("highlighted / plain"), highlightedTime / plainTime, QStringLiteral("at most 3x"));
    return 0;
}

PELVOR_BENCH_COMMAND("highlight", runHighlightBench);
