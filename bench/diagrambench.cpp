// pelvor-bench: the relations diagram against a real server.
//
//   pelvor-bench diagram --tables 300
//
// Builds a scratch database of N InnoDB tables (the first 60 with 50
// columns, the rest with 10 to 50) whose foreign keys point at earlier
// tables, so that the first 60 carry more than 400 column pairs. Then, in
// one run: the loader's two statements through the bridge beside the same
// two run by "mariadb --batch --quick"; parse, build and fit on the GUI
// thread at the caps; one drag step of the box with the most edges; and the
// latency of SELECT 1 on the bridge while a load runs.

#include "benchsupport.h"

#include "core/databasebridge.h"
#include "schema/diagramedgeitem.h"
#include "schema/diagramgraphicsview.h"
#include "schema/tablediagramview.h"
#include "schema/tablenodeitem.h"
#include "sql/tablediagramload.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

namespace {

using namespace Bench;

constexpr int Repeats = 5;
constexpr int DragSteps = 40;
constexpr int ClientRounds = 20;

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double maximum(const QList<double>& values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend());
}

QString ms(double value)
{
    return QString::number(value, 'f', 2) + QStringLiteral(" ms");
}

QString tableName(int index)
{
    return QStringLiteral("bt%1").arg(index, 3, 10, QLatin1Char('0'));
}

// Table i: id, up to eight references to earlier tables, then filler
// columns of mixed types up to its column count.
QString createTableStatement(int index)
{
    const int columnCount = index < TableDiagramLoad::MaxTables ? 50 : 10 + (index * 7) % 41;
    const int references = std::min(index, 8);
    QStringList parts{QStringLiteral("id INT NOT NULL PRIMARY KEY")};
    QStringList keys;
    for (int r = 0; r < references; ++r) {
        // Spread the targets over the earlier tables, nearest first.
        const int target = index - 1 - (r * r + r) % index;
        const QString column = QStringLiteral("ref_%1_%2").arg(r).arg(tableName(target));
        parts.append(column + QStringLiteral(" INT NULL"));
        keys.append(QStringLiteral("FOREIGN KEY (%1) REFERENCES %2 (id)").arg(column, tableName(target)));
    }
    static const QStringList types{QStringLiteral("VARCHAR(64)"), QStringLiteral("INT"),
                                   QStringLiteral("DECIMAL(12,2)"), QStringLiteral("DATETIME"),
                                   QStringLiteral("TEXT")};
    for (int c = int(parts.size()); c < columnCount; ++c)
        parts.append(QStringLiteral("c%1 %2 NULL").arg(c).arg(types.at(c % types.size())));
    return QStringLiteral("CREATE TABLE %1 (%2) ENGINE=InnoDB").arg(tableName(index), (parts + keys).join(QStringLiteral(", ")));
}

bool buildDatabase(DatabaseBridge& bridge, const QString& database, int tables)
{
    out() << "creating " << database << " with " << tables << " tables..." << Qt::endl;
    QElapsedTimer timer;
    timer.start();
    if (!bridge.programSession()->executeUpdateSync(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(database))
        || !bridge.programSession()->executeUpdateSync(QStringLiteral("CREATE DATABASE `%1`").arg(database))) {
        err() << "cannot create the database: " << bridge.lastError() << Qt::endl;
        return false;
    }
    for (int i = 0; i < tables; ++i) {
        if (!bridge.programSession()->executeUpdateSync(QStringLiteral("USE `%1`").arg(database))
            || !bridge.programSession()->executeUpdateSync(createTableStatement(i))) {
            err() << "cannot create " << tableName(i) << ": " << bridge.lastError() << Qt::endl;
            return false;
        }
    }
    out() << "created in " << timer.elapsed() / 1000.0 << " s" << Qt::endl;
    return true;
}

struct DragTimes
{
    QList<double> steps;   // move and repaint
    QList<double> moves;   // the move alone: the box and its edges re-routed
};

// A press, DragSteps moves with the left button held, each followed by an
// immediate repaint of the whole viewport, and a release.
DragTimes dragSteps(TableDiagramView& view, TableNodeItem* box)
{
    DiagramGraphicsView* graphics = view.graphicsView();
    graphics->centerOn(box);
    QWidget* viewport = graphics->viewport();
    // The boxes now in sight are drawn once before, as they are on screen.
    viewport->repaint();
    QPoint at = graphics->mapFromScene(box->mapToScene(QPointF(100, 13)));
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    viewport->repaint(); // the box shows as selected

    DragTimes times;
    QElapsedTimer timer;
    for (int i = 0; i < DragSteps; ++i) {
        at += QPoint(i % 2 ? 3 : -2, 2);
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        timer.start();
        QApplication::sendEvent(viewport, &move);
        times.moves.append(timer.nsecsElapsed() / 1e6);
        viewport->repaint();
        times.steps.append(timer.nsecsElapsed() / 1e6);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    return times;
}

int runDiagramBench(const QStringList& args)
{
    const int tableCount = int(intOption(args, QStringLiteral("--tables"), 300));
    if (tableCount < TableDiagramLoad::MaxTables) {
        err() << "usage: pelvor-bench diagram --tables N (N at least 60)" << Qt::endl;
        return 2;
    }
    Server server;
    if (!readServer(server))
        return 2;
    const QString database = QStringLiteral("pelvor_bench_diagram_%1").arg(tableCount);
    DatabaseBridge bridge;
    if (!bridge.connectSync(profileFor(server))) {
        err() << "connect failed: " << bridge.lastError() << Qt::endl;
        return 1;
    }
    if (!buildDatabase(bridge, database, tableCount))
        return 1;

    QStringList tables;
    for (int i = 0; i < tableCount; ++i)
        tables.append(tableName(i));
    const QStringList requested = TableDiagramLoad::limitTableNames(tables);
    int result = 0;

    // 1. The loader's two statements, through the bridge and by the client.
    // The client's start-up dwarfs two short statements, so it also runs
    // them many times in one process, and its time per load is taken
    // without the start-up. Bridge and client take turns, so that a busy
    // machine weighs on both alike.
    const QString inList = TableDiagramLoad::quotedNameList(requested);
    const QByteArray both = (TableDiagramLoad::columnsQuery(database, inList) + QStringLiteral(";")
                             + TableDiagramLoad::foreignKeysQuery(database, inList))
                                .toUtf8();
    QByteArray many;
    for (int i = 0; i < ClientRounds; ++i)
        many += both + ';';
    const QByteArray password = server.password.toUtf8();
    auto client = [&](const QByteArray& text) {
        return runChild(clientArgs(server) << "--batch" << "--quick" << "-e" << text, false, password);
    };

    QList<double> loads, clients, clientPerLoad, ratios;
    TableDiagramLoad::QueryResultPair raw;
    QElapsedTimer timer;
    for (int round = 0; round < Repeats; ++round) {
        QList<double> roundLoads;
        for (int i = 0; i < ClientRounds; ++i) {
            timer.start();
            raw = TableDiagramLoad::loadDiagramData(bridge.programSession(), database, requested);
            roundLoads.append(timer.nsecsElapsed() / 1e6);
        }
        if (!raw.columnsResult.error.isEmpty() || !raw.foreignKeysResult.error.isEmpty()) {
            err() << "load failed: " << raw.columnsResult.error << raw.foreignKeysResult.error << Qt::endl;
            return 1;
        }
        const Run start = client("SELECT 1");
        const Run rounds = client(many);
        const Run once = client(both);
        if (!start.ok || !rounds.ok || !once.ok) {
            err() << "mariadb --batch --quick failed" << Qt::endl;
            return 1;
        }
        const double perLoad = (rounds.seconds - start.seconds) * 1000 / ClientRounds;
        loads.append(median(roundLoads));
        clients.append(once.seconds * 1000);
        clientPerLoad.append(perLoad);
        if (perLoad > 0)
            ratios.append(median(roundLoads) / perLoad);
    }

    // 2. Parse, build and fit on the GUI thread.
    TableDiagramView view;
    view.resize(1400, 900);
    view.show();
    QApplication::processEvents();
    QList<double> parses, builds;
    TableDiagramLoad::DiagramData data;
    for (int i = 0; i < Repeats; ++i) {
        timer.start();
        data = TableDiagramLoad::parseDiagramData(raw, requested);
        parses.append(timer.nsecsElapsed() / 1e6);
        timer.start();
        view.showDiagramData(data);
        builds.append(timer.nsecsElapsed() / 1e6);
    }
    int boxCount = 0;
    int columnTotal = 0;
    int edgeCount = 0;
    QHash<TableNodeItem*, int> edgeCounts;
    const auto items = view.scene()->items();
    for (QGraphicsItem* item : items) {
        if (auto* box = dynamic_cast<TableNodeItem*>(item)) {
            ++boxCount;
            columnTotal += int(box->columns().size());
        } else if (auto* edge = dynamic_cast<DiagramEdgeItem*>(item)) {
            ++edgeCount;
            ++edgeCounts[edge->parentBox()];
            if (edge->childBox() != edge->parentBox())
                ++edgeCounts[edge->childBox()];
        }
    }

    // 3. One drag step of the box that carries the most edges.
    TableNodeItem* busiest = nullptr;
    for (auto it = edgeCounts.cbegin(); it != edgeCounts.cend(); ++it) {
        if (!busiest || it.value() > edgeCounts.value(busiest))
            busiest = it.key();
    }
    if (!busiest) {
        err() << "no edges drawn" << Qt::endl;
        return 1;
    }
    const QPointF before = busiest->pos();
    const DragTimes drag = dragSteps(view, busiest);
    if (busiest->pos() == before) {
        err() << "the drag did not move the box" << Qt::endl;
        result = 1;
    }

    // 4. SELECT 1 on the same bridge while a load runs on the pool.
    QList<double> probes;
    QFuture<TableDiagramLoad::QueryResultPair> load = QtConcurrent::run(
        QThreadPool::globalInstance(), [&bridge, database, requested] {
            return TableDiagramLoad::loadDiagramData(bridge.programSession(), database, requested);
        });
    while (!load.isFinished()) {
        timer.start();
        bridge.programSession()->executeNativeQuerySync(QStringLiteral("SELECT 1"));
        probes.append(timer.nsecsElapsed() / 1e6);
    }
    load.waitForFinished();

    out() << Qt::endl
          << "diagram of " << database << ": " << boxCount << " boxes, " << columnTotal << " column rows, "
          << edgeCount << " edges (first " << requested.size() << " of " << tableCount << " tables), "
          << Repeats << " runs" << Qt::endl;
    out() << "load through the bridge      median " << ms(median(loads)) << " per load, over " << ClientRounds
          << " loads" << Qt::endl;
    out() << "mariadb --batch --quick      median " << ms(median(clients)) << " (process included)" << Qt::endl;
    out() << "mariadb --batch --quick      median " << ms(median(clientPerLoad)) << " per load, over "
          << ClientRounds << " loads in one process, start-up taken off" << Qt::endl;
    ratio(QStringLiteral("bridge load / client"), median(loads) / median(clients), QStringLiteral("at most 1.2"));
    ratio(QStringLiteral("bridge load / client without its start-up"), median(ratios), QStringLiteral("at most 1.2"));
    out() << "parse                        median " << ms(median(parses)) << Qt::endl;
    out() << "build and fit                median " << ms(median(builds)) << Qt::endl;
    const double gui = median(parses) + median(builds);
    out() << "parse, build and fit: " << ms(gui) << " (goal at most 50 ms)" << Qt::endl;
    out() << "drag step of " << busiest->tableName() << " (" << edgeCounts.value(busiest) << " edges): median "
          << ms(median(drag.steps)) << ", max " << ms(maximum(drag.steps)) << " (goal at most 16 ms); the move alone: median "
          << ms(median(drag.moves)) << ", max " << ms(maximum(drag.moves)) << Qt::endl;
    out() << "SELECT 1 during a load: median " << ms(median(probes)) << ", max " << ms(maximum(probes)) << " over "
          << probes.size() << " probes" << Qt::endl;

    if (!bridge.programSession()->executeUpdateSync(QStringLiteral("DROP DATABASE `%1`").arg(database)))
        err() << "cannot drop " << database << ": " << bridge.lastError() << Qt::endl;
    return result;
}

} // namespace

PELVOR_BENCH_COMMAND("diagram", runDiagramBench);
