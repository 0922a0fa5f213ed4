// pelvor-bench alter --rows N: the table designer's Save beside a hand-written
// minimal ALTER TABLE run by the mariadb client, each on its own identical
// copy of an N-row InnoDB table, edit by edit.

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "schema/tabledesigner.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QTableWidget>

#include <algorithm>
#include <functional>

namespace {

using Bench::err;
using Bench::out;

// Two copies of the same source table: the designer's Save runs against the first and the
// hand-written client SQL against the second, so their structures can be compared after every
// case.
const QString oursTable = QStringLiteral("alter_designer");
const QString clientTable = QStringLiteral("alter_client");

// One benchmark step; a Case with an empty clientSql is a check that the designer sends nothing at
// all, and a non-empty clientSql carries a %1 that is filled with the client copy's name.
struct Case
{
    QString name;
    // Changes the designer's column grid as a user would.
    std::function<void(TableDesigner&, QTableWidget&)> edit;
    // The same change written by hand for the client; empty for none.
    QString clientSql;
};

// Scans the grid's first column for an exact text match and returns the first matching row, or -1
// when no row has that name.
int rowOf(QTableWidget& grid, const QString& name)
{
    for (int row = 0; row < grid.rowCount(); ++row) {
        if (grid.item(row, 0) && grid.item(row, 0)->text() == name)
            return row;
    }
    return -1;
}

// Runs a statement through the program session's update call and reports the bridge's last error
// together with the statement on failure.
bool exec(DatabaseBridge& bridge, const QString& sql)
{
    if (bridge.programSession()->executeUpdateSync(sql))
        return true;
    err() << "statement failed: " << bridge.lastError() << "\n  " << sql << Qt::endl;
    return false;
}

// Returns the CREATE TABLE text with the table's own name rewritten, so the two copies compare
// equal; for example `alter_client` becomes `t` and fk_alter_client becomes fk_t. On an error or
// an empty result it returns the error text in angle brackets instead.
QString structureOf(DatabaseBridge& bridge, const QString& table)
{
    const QueryResult result =
        bridge.programSession()->executeNativeQuerySync(QStringLiteral("SHOW CREATE TABLE `%1`.`%2`").arg(Bench::benchDatabase(), table));
    if (!result.error.isEmpty() || result.rows.isEmpty())
        return QStringLiteral("<") + result.error + QLatin1Char('>');
    // SHOW CREATE TABLE returns the table name in column 0 and the DDL in column 1.
    QString text = result.rows.first().value(1).toString();
    // Constraint names are the schema's: each copy has its own.
    text.replace(QStringLiteral("fk_") + table, QStringLiteral("fk_t"));
    return text.replace(QLatin1Char('`') + table + QLatin1Char('`'), QStringLiteral("`t`"));
}

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

} // namespace

// Builds the two copies, measures the client's fixed start-up cost, then runs each case in order.
// The edits accumulate on both copies, so every case sees the structure that the earlier cases
// left behind.
static int runAlterBench(const QStringList& args)
{
    // The row count defaults to one million; a missing or non-numeric value also falls back to
    // that default.
    const qlonglong rows = Bench::intOption(args, QStringLiteral("--rows"), 1000000);
    Bench::Server server;
    if (rows <= 0 || !Bench::readServer(server)) {
        err() << "usage: pelvor-bench alter --rows N" << Qt::endl;
        return 2;
    }
    DatabaseBridge bridge;
    // result() blocks until the asynchronous connect has finished.
    if (!bridge.connectAsync(Bench::profileFor(server)).result()) {
        err() << "connect failed: " << bridge.lastError() << Qt::endl;
        return 1;
    }
    const QString source = Bench::prepareStreamTable(bridge, rows);
    if (source.isEmpty())
        return 1;
    const QString db = Bench::benchDatabase();
    out() << "copying " << source << " twice..." << Qt::endl;
    // Each copy is dropped first so a rerun starts from the source again, then rebuilt with the
    // same definition and the same rows.
    for (const QString& copy : {oursTable, clientTable}) {
        if (!exec(bridge, QStringLiteral("DROP TABLE IF EXISTS `%1`.`%2`").arg(db, copy))
            || !exec(bridge, QStringLiteral("CREATE TABLE `%1`.`%2` LIKE `%1`.`%3`").arg(db, copy, source))
            || !exec(bridge, QStringLiteral("INSERT INTO `%1`.`%2` SELECT * FROM `%1`.`%3`").arg(db, copy, source)))
            return 1;
    }

    // This case has no edit and no SQL; the loop recognises it by its name and runs the
    // foreign-key setup in its place, so the cases listed after it run on tables that carry the
    // constraint.
    const Case foreignKeyStep{QStringLiteral("add a foreign key"), {}, QString()};
    const QList<Case> cases = {
        {QStringLiteral("no edit"), [](TableDesigner&, QTableWidget&) {}, QString()},
        {QStringLiteral("comment edit"),
         [](TableDesigner&, QTableWidget& grid) { grid.item(rowOf(grid, QStringLiteral("label")), 7)->setText(
                                                      QStringLiteral("shown on the label")); },
         QStringLiteral("ALTER TABLE `%1` MODIFY label VARCHAR(64) NULL COMMENT 'shown on the label'")},
        {QStringLiteral("rename"),
         [](TableDesigner&, QTableWidget& grid) { grid.item(rowOf(grid, QStringLiteral("big")), 0)->setText(
                                                      QStringLiteral("big_number")); },
         QStringLiteral("ALTER TABLE `%1` RENAME COLUMN big TO big_number")},
        {QStringLiteral("new last column"),
         [](TableDesigner& designer, QTableWidget& grid) {
             // Invoked by name through the meta-object system, so addColumn only has to be a slot
             // or an invokable method.
             QMetaObject::invokeMethod(&designer, "addColumn");
             const int row = grid.rowCount() - 1;
             // The new name cell opens for editing; the name is typed there.
             const QList<QLineEdit*> editors =
                 grid.viewport()->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
             // Return is sent to each line editor that is a direct child of the viewport to commit
             // the typed name; the cell text is then also set directly in the next statement.
             for (QLineEdit* editor : editors) {
                 editor->setText(QStringLiteral("extra"));
                 QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                 QCoreApplication::sendEvent(editor, &press);
             }
             grid.item(row, 0)->setText(QStringLiteral("extra"));
         },
         QStringLiteral("ALTER TABLE `%1` ADD COLUMN extra INT NULL")},
        foreignKeyStep,
        {QStringLiteral("no edit, foreign key"), [](TableDesigner&, QTableWidget&) {}, QString()},
        {QStringLiteral("comment, foreign key"),
         [](TableDesigner&, QTableWidget& grid) { grid.item(rowOf(grid, QStringLiteral("label")), 7)->setText(
                                                      QStringLiteral("still the label")); },
         QStringLiteral("ALTER TABLE `%1` MODIFY label VARCHAR(64) NULL COMMENT 'still the label'")},
    };

    // The client's own start and connect, taken off its times so that only
    // the statements are compared.
    QList<double> starts;
    // Five client runs of a trivial query; after sorting, the middle one (index 2) is taken, so a
    // single slow start does not skew the result.
    for (int i = 0; i < 5; ++i) {
        QList<QByteArray> probe = Bench::clientArgs(server, db);
        probe << "-e" << "SELECT 1";
        starts.append(Bench::runChild(probe, false, server.password.toUtf8()).seconds * 1000);
    }
    std::sort(starts.begin(), starts.end());
    // Example: the sorted times 40, 41, 42, 45, 90 give 42 ms.
    const double clientStart = starts.at(starts.size() / 2);

    out() << "alter on " << rows << " InnoDB rows: the designer's Save beside the mariadb client (its start and "
          << "connect, " << ms(clientStart) << ", taken off)" << Qt::endl;
    bool allGood = true;
    for (const Case& benchCase : cases) {
        if (benchCase.name == foreignKeyStep.name) {
            // Both copies reference a small parent table from a new column.
            out() << "adding a foreign key to both copies..." << Qt::endl;
            // The parent table is created only if it is absent, and it stays empty; ref is NULL on
            // every row, so the constraint holds without any parent rows.
            if (!exec(bridge, QStringLiteral("CREATE TABLE IF NOT EXISTS `%1`.alter_parent (id INT PRIMARY KEY)")
                                  .arg(db)))
                return 1;
            for (const QString& copy : {oursTable, clientTable}) {
                // The constraint name fk_<copy> is the one that structureOf rewrites to fk_t.
                if (!exec(bridge, QStringLiteral("ALTER TABLE `%1`.`%2` ADD COLUMN ref INT NULL, ADD CONSTRAINT "
                                                 "`fk_%2` FOREIGN KEY (ref) REFERENCES `%1`.alter_parent (id)")
                                      .arg(db, copy)))
                    return 1;
            }
            // The setup is neither timed nor checked against the designer.
            continue;
        }
        // A fresh designer for each case reads the table as the earlier cases left it. Events are
        // processed, waiting at most 50 ms per round, until its loads are done, because the grid
        // is not filled before then.
        TableDesigner designer(db, oursTable, &bridge);
        while (designer.hasPendingLoads())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        auto* grid = designer.findChild<QTableWidget*>(QStringLiteral("columnGrid"));
        benchCase.edit(designer, *grid);
        // The script holds preparation statements to run first and one main statement.
        const AlterTableScript script = designer.buildSaveScript();

        // For a case without client SQL, it passes only when both the statement and the
        // preparation list are empty.
        if (benchCase.clientSql.isEmpty()) {
            const bool nothing = script.statement.isEmpty() && script.preparation.isEmpty();
            out() << benchCase.name.leftJustified(16) << (nothing ? "designer sends nothing" : "designer sends: ")
                  << (nothing ? QString() : script.statement) << Qt::endl;
            allGood = allGood && nothing;
            continue;
        }

        // The designer's time covers every preparation statement plus the main statement, each one
        // a round trip on the program session; after the first failure the remaining statements
        // are skipped.
        QElapsedTimer timer;
        timer.start();
        bool ok = true;
        for (const QString& statement : script.preparation)
            ok = ok && exec(bridge, statement);
        ok = ok && exec(bridge, script.statement);
        const double oursMs = timer.nsecsElapsed() / 1e6;

        QList<QByteArray> clientArgs = Bench::clientArgs(server, db);
        clientArgs << "-e" << benchCase.clientSql.arg(clientTable).toUtf8();
        const Bench::Run client = Bench::runChild(clientArgs, false, server.password.toUtf8());
        // The median start-up cost is subtracted and the result floored at zero; for example, a
        // 120 ms run minus 42 gives 78 ms.
        const double clientMs = std::max(0.0, client.seconds * 1000 - clientStart);
        if (!ok || !client.ok) {
            err() << benchCase.name << ": a statement failed" << Qt::endl;
            return 1;
        }
        // Both copies have now had the same change, so their normalised DDL should match.
        const bool same = structureOf(bridge, oursTable) == structureOf(bridge, clientTable);
        out() << benchCase.name.leftJustified(16) << "designer " << ms(oursMs).rightJustified(11) << "   client "
              << ms(clientMs).rightJustified(11) << (same ? "" : "   STRUCTURES DIFFER") << Qt::endl;
        out() << "  " << script.statement << Qt::endl;
        // The ratio is printed as 0 when the client time is 0, which avoids a division by zero.
        Bench::ratio(QStringLiteral("  ") + benchCase.name, clientMs > 0 ? oursMs / clientMs : 0,
                     QStringLiteral("<= 1.1x, or within 50 ms of the client"));
        // A case passes if the structures match and the designer is within 1.1x or within 50 ms of
        // the client; with a client time of 78, anything up to 128 ms passes.
        allGood = allGood && same && (oursMs <= clientMs * 1.1 || oursMs <= clientMs + 50);
    }
    // Cleanup results are ignored; the exit code depends only on the cases.
    for (const QString& copy : {oursTable, clientTable, QStringLiteral("alter_parent")})
        exec(bridge, QStringLiteral("DROP TABLE IF EXISTS `%1`.`%2`").arg(db, copy));
    return allGood ? 0 : 1;
}

PELVOR_BENCH_COMMAND("alter", runAlterBench);
