/*
 * Times a data grid's save of N edited and N new rows against the command-line client running the
 * same statements from a script. Each run rebuilds the table, loads it into an EditableSqlModel,
 * renames every loaded row and appends N new rows. GridChangeWriter then plans and sends the save
 * as one unit, and the outcome is checked by counting the changed rows. The first run's planned
 * statements are also written once, as literals, into a temporary script that the client replays
 * on a freshly rebuilt table. For engines other than InnoDB, the writer's read-back is timed on
 * its own, and medians of all runs end with the grid-over-client ratio.
 */
#include "benchsupport.h"

#include "core/databasebridge.h"
#include "grid/editablesqlmodel.h"
#include "grid/gridchangewriter.h"
#include "sqltext/sqlquoting.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>

// pelvor-bench save: a data grid's save of N edited and N new rows, beside
// the command-line client running the same statements from a script. With
// "--engine MyISAM" (or Aria, MEMORY) the table has no transactions: the
// grid's save then also reads its rows back, and what that read costs is
// told apart.

namespace {

using Bench::err;
using Bench::out;

const QString benchTable = QStringLiteral("save_bench");

using Bench::runStatement;

// A table of `rows` rows, made anew for every run.
bool resetTable(DatabaseBridge& bridge, const QString& target, qlonglong rows, const QString& engine)
{
    // Dropping first makes every run start from the same rows, with ids 1 to N from the server's
    // seq_1_to_N sequence. The amount is seq / 100, so seq 250 gives 2.50; every third note is
    // NULL and the others hold a doubled quote, so both NULL and quote literals occur.
    return runStatement(bridge, QStringLiteral("DROP TABLE IF EXISTS ") + target)
        && runStatement(bridge, QStringLiteral("CREATE TABLE %1 (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40),"
                                      " amount DECIMAL(12,2), note TEXT) ENGINE=%2")
                           .arg(target, engine))
        && runStatement(bridge, QStringLiteral("INSERT INTO %1 SELECT seq, CONCAT('row ', seq), seq / 100,"
                                      " IF(seq % 3 = 0, NULL, 'it''s a note') FROM `%2`.seq_1_to_%3")
                           .arg(target, Bench::benchDatabase())
                           .arg(rows));
}

QString editedName(qlonglong i)
{
    // The embedded single quote makes every edited value need quoting; the "edited" prefix is what
    // the final count matches.
    return QStringLiteral("edited '%1'").arg(i);
}

QString newName(qlonglong i)
{
    return QStringLiteral("new \\ %1").arg(i);
}

// The unit as the client runs it: START TRANSACTION, the statements with
// their values as literals, COMMIT.
bool writeClientScript(QFile& script, const QList<WriteStatement>& statements)
{
    QByteArray text = "START TRANSACTION;\n";
    for (const WriteStatement& statement : statements) {
        // Each '?' placeholder splits the text, and parameter i - 1 goes between pieces i - 1 and
        // i. For example, "UPDATE t SET name = ? WHERE id = ?" gives three pieces with two
        // literals between them.
        const QStringList pieces = statement.sql.split(QLatin1Char('?'));
        QString sql = pieces.first();
        for (qsizetype i = 1; i < pieces.size(); ++i)
            sql += sqlValueLiteral(statement.params.value(i - 1)) + pieces.at(i);
        text += sql.toUtf8() + ";\n";
    }
    text += "COMMIT;\n";
    // An empty plan counts as a failure, as do a short write and a failed flush, so the client
    // never runs an empty unit.
    if (statements.isEmpty() || script.write(text) != text.size() || !script.flush()) {
        err() << "cannot write the client's script" << Qt::endl;
        return false;
    }
    return true;
}

} // namespace

static int runSaveBench(const QStringList& args)
{
    const qlonglong rows = Bench::intOption(args, QStringLiteral("--rows"), 5000);
    // Clamped to at least one run so the medians below always have an element.
    const int repeats = int(std::max<qlonglong>(1, Bench::intOption(args, QStringLiteral("--repeat"), 3)));
    const QString engine = Bench::textOption(args, QStringLiteral("--engine"), QStringLiteral("InnoDB"));
    // The name is pasted straight into ENGINE=, so only letters are let through.
    if (!QRegularExpression(QStringLiteral("^[A-Za-z]+$")).match(engine).hasMatch()) {
        err() << "--engine takes an engine's name" << Qt::endl;
        return 2;
    }
    // Only InnoDB is treated as transactional; any other engine name takes the read-back path
    // below.
    const bool transactional = engine.compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) == 0;
    Bench::Server server;
    if (!Bench::readServer(server))
        return 2;

    // This connection has no default database, so it can create the bench database that the second
    // connection opens into.
    DatabaseBridge setup;
    if (!setup.connectSync(Bench::profileFor(server))
        || !runStatement(setup, QStringLiteral("CREATE DATABASE IF NOT EXISTS `%1`").arg(Bench::benchDatabase()))) {
        err() << "connect failed: " << setup.lastError() << Qt::endl;
        return 1;
    }
    DatabaseBridge bridge;
    if (!bridge.connectSync(Bench::profileFor(server, Bench::benchDatabase()))) {
        err() << "connect failed: " << bridge.lastError() << Qt::endl;
        return 1;
    }
    const QString target = QStringLiteral("`%1`.`%2`").arg(Bench::benchDatabase(), benchTable);

    // The client's script: the statements the grid sends (taken from the
    // grid's own plan in the first run), values in literals.
    QTemporaryFile script;
    if (!script.open()) {
        err() << "cannot write the client's script" << Qt::endl;
        return 1;
    }
    out() << "save " << rows << " edited and " << rows << " new rows of " << target << " (" << engine << "), " << repeats
          << " runs" << Qt::endl;
    QList<double> ours, theirs, readBacks;
    for (int r = 0; r < repeats; ++r) {
        if (!resetTable(bridge, target, rows, engine))
            return 1;
        EditableSqlModel model;
        const QueryResult page = bridge.programSession()->executeNativeQuerySync(QStringLiteral("SELECT * FROM ") + target);
        model.setHeaders(page.columns);
        model.setColumnKinds(page.columnKinds);
        model.setRows(page.rows);
        // Column 1 is name; each edit is built from the row's loaded id in column 0.
        for (int row = 0; row < model.rowCount(); ++row)
            model.setData(model.index(row, 1), editedName(model.loadedValue(row, 0).toLongLong()));
        // The new rows set only name and amount, so their ids come from AUTO_INCREMENT.
        for (qlonglong i = 1; i <= rows; ++i) {
            model.addNewRow();
            const int row = model.rowCount() - 1;
            model.setData(model.index(row, 1), newName(i));
            model.setData(model.index(row, 2), QString::number(i));
        }
        GridChangeWriter writer(&bridge, Bench::benchDatabase(), benchTable, {QStringLiteral("id")},
                                {QStringLiteral("id")},
                                transactional ? GridChangeWriter::Engine::Transactional
                                              : GridChangeWriter::Engine::NonTransactional);
        QString planFailure;
        // The script is written in the first run only. Later runs rebuild the same table and make
        // the same edits, so the same statements still apply.
        if (r == 0 && !writeClientScript(script, writer.saveStatements(model, &planFailure))) {
            err() << planFailure << Qt::endl;
            return 1;
        }
        // Planned and sent as the grid does.
        QElapsedTimer timer;
        // The timed span covers planning and sending, but not the outcome check or the read-back.
        timer.start();
        GridChangeWriter::PlannedUnit unit;
        GridChangeWriter::Outcome refusal;
        if (!writer.planSaveUnit(model, &unit, &refusal)) {
            err() << refusal.failure << Qt::endl;
            return 1;
        }
        const GridChangeWriter::SentUnit sent = writer.sendUnit(bridge.programSession(), unit);
        ours.append(timer.nsecsElapsed() / 1e9);
        const GridChangeWriter::Outcome outcome = writer.outcomeOf(unit, sent);
        // Any row reported as differing fails the bench, even when the unit itself succeeded.
        if (!outcome.ok || !outcome.differing.isEmpty()) {
            err() << "grid save failed: " << outcome.failure << outcome.differing.join(QLatin1Char('\n')) << Qt::endl;
            return 1;
        }
        if (!transactional) {
            // The read-back that follows the grid's save, timed apart.
            GridChangeWriter::SentUnit again{sent.result, {}};
            timer.restart();
            writer.readBack(bridge.programSession(), unit, &again);
            readBacks.append(timer.nsecsElapsed() / 1e9);
            const qsizetype written = std::count_if(again.rows.cbegin(), again.rows.cend(), [](const auto& fate) {
                return fate.state == GridChangeWriter::RowState::Written;
            });
            // Every planned statement's row has to come back Written.
            if (written != unit.statements.size()) {
                err() << "the read-back found " << written << " of " << unit.statements.size() << " rows" << Qt::endl;
                return 1;
            }
        }
        const QVariant saved = bridge.programSession()->executeScalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE name LIKE 'edited%' "
                                                                   "OR name LIKE 'new%'")
                                                        .arg(target));
        // Expected: N renamed rows plus N new ones, so 10000 when --rows is 5000.
        if (saved.toLongLong() != 2 * rows) {
            err() << "grid save left " << saved.toString() << " rows changed" << Qt::endl;
            return 1;
        }

        // Rebuilt so that the client's script meets the same table the grid save started from.
        if (!resetTable(bridge, target, rows, engine))
            return 1;
        const Bench::Run client = Bench::runChild(Bench::clientArgs(server, Bench::benchDatabase()), false,
                                                  server.password.toUtf8(), script.fileName());
        if (!client.ok) {
            err() << "the client's run failed" << Qt::endl;
            return 1;
        }
        theirs.append(client.seconds);
        out() << "  run " << r + 1 << ": grid save " << QString::number(ours.last(), 'f', 3) << " s";
        if (!readBacks.isEmpty())
            out() << " (its read-back " << QString::number(readBacks.last(), 'f', 3) << " s)";
        out() << ", mariadb client " << QString::number(theirs.last(), 'f', 3) << " s" << Qt::endl;
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // For sorted lists the middle index is taken: with 3 runs index 1, with 4 runs index 2, the
    // upper of the two middle values.
    const double oursMedian = ours.at(ours.size() / 2);
    const double theirsMedian = theirs.at(theirs.size() / 2);
    out() << "median: grid save " << QString::number(oursMedian, 'f', 3) << " s, mariadb client "
          << QString::number(theirsMedian, 'f', 3) << " s" << Qt::endl;
    if (!readBacks.isEmpty()) {
        std::sort(readBacks.begin(), readBacks.end());
        out() << "median read-back " << QString::number(readBacks.at(readBacks.size() / 2), 'f', 3) << " s of the grid save"
              << Qt::endl;
    }
    // The grid's time over the client's; a value above 1 means the grid save was slower.
    Bench::ratio(QStringLiteral("grid save / client"), oursMedian / theirsMedian, QStringLiteral("at most 1.5x"));
    // Reached only when every run passed; an earlier return leaves the table in place.
    runStatement(bridge, QStringLiteral("DROP TABLE IF EXISTS ") + target);
    return 0;
}

PELVOR_BENCH_COMMAND("save", runSaveBench);
