#pragma once

#include "bridgefixture.h"
#include "cuttingproxy.h"
#include "designerdriver.h"
#include "eventloopturns.h"
#include "listedits.h"
#include "livegrid.h"
#include "modalresponder.h"
#include "runningstatement.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "core/taskpool.h"
#include "grid/editablesqlmodel.h"
#include "schema/columnlist.h"
#include "schema/tabledesigner.h"
#include "sqltext/sqlquoting.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <memory>

// What the tests of Save in the table designer share: the fixture tables, a
// designer hosted over one of them, and what the server and the boxes show
// afterwards.

using PelvorTest::Row;

inline const char* const idColumn = "id INT NOT NULL AUTO_INCREMENT";
inline const char* const codeColumn = "code VARCHAR(20) NOT NULL DEFAULT ''";
inline const char* const qtyColumn = "qty INT NULL DEFAULT 1";
inline const char* const priceColumn = "price DECIMAL(10,2) NULL";
inline const char* const noteColumn = "note VARCHAR(100) NULL COMMENT 'a note'";
inline const char* const madeColumn = "made DATETIME NULL";

inline QString itemsTable(const QStringList& columns, const QString& key)
{
    return QStringLiteral("CREATE TABLE items (%1, PRIMARY KEY (%2)) ENGINE=InnoDB")
        .arg(columns.join(QStringLiteral(", ")), key);
}

inline QStringList itemsColumns()
{
    return {QLatin1String(idColumn),   QLatin1String(codeColumn), QLatin1String(qtyColumn),
            QLatin1String(priceColumn), QLatin1String(noteColumn), QLatin1String(madeColumn)};
}

// The fixtures of the round trip: "items" with rows, and a two-column key.
// The parent of the docs fixture, in the tested and in the expected database.
inline const char* const catsSql = "CREATE TABLE cats (id INT PRIMARY KEY, code INT NOT NULL, UNIQUE KEY uq_code (code)) "
                            "ENGINE=InnoDB; INSERT INTO cats VALUES (1, 1), (2, 2), (3, 3);";

inline const char* const docsIdColumn = "id INT NOT NULL AUTO_INCREMENT";
inline const char* const docsCatColumn = "cat INT NULL";
inline const char* const docsTitleColumn = "title VARCHAR(60) NOT NULL DEFAULT ''";
inline const char* const docsBodyColumn = "body TEXT NULL";
inline const char* const docsNColumn = "n INT NULL";
inline const char* const docsCatKey = "CONSTRAINT fk_docs_cat FOREIGN KEY (cat) REFERENCES cats (id) ON DELETE SET NULL";

inline QStringList docsColumns()
{
    return {QLatin1String(docsIdColumn), QLatin1String(docsCatColumn), QLatin1String(docsTitleColumn),
            QLatin1String(docsBodyColumn), QLatin1String(docsNColumn)};
}

// The keys in the order the server shows them: the primary key, the unique
// keys, the others in the order they were made.
inline QStringList docsKeys()
{
    return {QStringLiteral("PRIMARY KEY (id)"), QStringLiteral("KEY idx_cat (cat)"),
            QStringLiteral("KEY idx_title (title)"), QStringLiteral("KEY idx_body (body(20) DESC)")};
}

inline QString docsTable(const QStringList& columns, const QStringList& keys, const QStringList& constraints)
{
    return QString::fromLatin1(catsSql)
        + QStringLiteral("CREATE TABLE docs (%1) ENGINE=InnoDB")
              .arg((columns + keys + constraints).join(QStringLiteral(", ")));
}

// A unique key on two columns, a decimal and a generated column.
inline QStringList uColumns()
{
    return {QStringLiteral("id INT NOT NULL"), QStringLiteral("a INT NULL"), QStringLiteral("b INT NULL"),
            QStringLiteral("amount DECIMAL(10,2) NULL"), QStringLiteral("twice INT AS (a * 2) VIRTUAL")};
}

inline QString uTable(const QStringList& columns, const QString& uniqueKey = QStringLiteral("UNIQUE KEY uq_ab (a, b)"))
{
    QStringList parts = columns;
    parts.append(QStringLiteral("PRIMARY KEY (id)"));
    if (!uniqueKey.isEmpty())
        parts.append(uniqueKey);
    return QStringLiteral("CREATE TABLE u (%1) ENGINE=InnoDB").arg(parts.join(QStringLiteral(", ")));
}

inline QString fixtureTable(int fixture)
{
    if (fixture == 3)
        return QStringLiteral("u");
    return fixture == 2 ? QStringLiteral("docs") : QStringLiteral("items");
}

inline QString fixtureSql(int fixture)
{
    if (fixture == 3) {
        return uTable(uColumns())
            + QStringLiteral(";INSERT INTO u (id, a, b, amount) VALUES (1, 1, 10, 1.25), (2, 2, 20, NULL), "
                             "(3, 3, NULL, 3.50)");
    }
    if (fixture == 2) {
        return docsTable(docsColumns(), docsKeys(), {QLatin1String(docsCatKey)})
            + QStringLiteral(";INSERT INTO docs (cat, title, body, n) VALUES (1, 'a', 'alpha text', 1), "
                             "(2, 'b', 'beta text', 2), (NULL, 'c', NULL, 3)");
    }
    if (fixture == 1) {
        return QStringLiteral("CREATE TABLE items (a INT NOT NULL, b INT NOT NULL, c VARCHAR(10) NULL, "
                              "PRIMARY KEY (a, b)) ENGINE=InnoDB;"
                              "INSERT INTO items VALUES (1, 10, 'x'), (2, 20, 'y'), (3, 30, NULL)");
    }
    return itemsTable(itemsColumns(), QStringLiteral("id"))
        + QStringLiteral(";INSERT INTO items (code, qty, price, note, made) VALUES "
                         "('a', 1, 1.50, 'x', '2024-01-01 10:00:00'), ('b', 2, NULL, NULL, NULL), "
                         "('c''q', 3, 3.25, 'back\\\\slash', '2024-02-02 00:00:00')");
}

inline std::unique_ptr<DatabaseBridge> connectedBridge(const QString& database)
{
    auto bridge = std::make_unique<DatabaseBridge>();
    if (!bridge->connectAsync(PelvorTest::serverConnectionInfo(database)).result())
        return nullptr;
    return bridge;
}

// A designer on one table, hosted as the tab named after the table, on a
// connection of its own, its loads applied.
struct HostedDesigner
{
    std::unique_ptr<DatabaseBridge> bridge;
    QTabWidget tabs;
    TableDesigner* designer = nullptr;
    std::unique_ptr<DesignerDriver> driver;

    bool open(const QString& database, const QString& table)
    {
        return openWith(PelvorTest::serverConnectionInfo(database), database, table);
    }

    // The same on a connection of the given profile (through a proxy, say).
    bool openWith(const ConnectionInfo& profile, const QString& database, const QString& table)
    {
        return connectTo(profile) && show(database, table);
    }

    bool connectTo(const ConnectionInfo& profile)
    {
        bridge = std::make_unique<DatabaseBridge>();
        return bridge->connectSync(profile);
    }

    // The designer on the connection made before.
    bool show(const QString& database, const QString& table)
    {
        designer = new TableDesigner(database, table, bridge.get());
        tabs.addTab(designer, table);
        driver = std::make_unique<DesignerDriver>(designer);
        return driver->waitForLoads();
    }
};

// A database named after a hostile name (plus a random tail), dropped at
// the end of the test.
struct HostileDatabase
{
    static inline const QString hostile = QStringLiteral("a`b'c\\d");
    PelvorTest::AdminConnection admin;
    const QString name = hostile + QString::number(QRandomGenerator::global()->generate(), 16);
    ~HostileDatabase() { admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(quotedName(name))); }
};

// SHOW CREATE TABLE without the table's next AUTO_INCREMENT value, which
// depends on its rows.
inline QString showCreate(PelvorTest::AdminConnection& admin, const QString& database, const QString& table)
{
    const QList<Row> rows =
        admin.query(QStringLiteral("SHOW CREATE TABLE %1.%2").arg(quotedName(database), quotedName(table)));
    if (rows.isEmpty() || rows.first().size() < 2)
        return QStringLiteral("<no table: %1>").arg(admin.error());
    static const QRegularExpression nextValue(QStringLiteral(" AUTO_INCREMENT=\\d+"));
    return QString::fromUtf8(rows.first().at(1)).remove(nextValue);
}

// The rows of the given columns as sorted text tuples (NULL as "<null>").
inline QStringList columnValues(PelvorTest::AdminConnection& admin, const QString& database, const QString& table,
                         const QStringList& columns)
{
    QStringList quoted;
    for (const QString& column : columns)
        quoted.append(quotedName(column));
    const QList<Row> rows = admin.query(QStringLiteral("SELECT %1 FROM %2.%3")
                                            .arg(quoted.join(QStringLiteral(", ")), quotedName(database),
                                                 quotedName(table)));
    QStringList tuples;
    for (const Row& row : rows) {
        QStringList cells;
        for (const QByteArray& cell : row)
            cells.append(cell.isNull() ? QStringLiteral("<null>") : QString::fromUtf8(cell));
        tuples.append(cells.join(QStringLiteral(" | ")));
    }
    tuples.sort();
    return tuples;
}

inline bool sawBox(const PelvorTest::ModalResponder& responder, const QString& title, const QString& text)
{
    const QList<PelvorTest::ModalResponder::Seen> seen = responder.seen();
    for (const auto& box : seen) {
        if (box.title == title && box.text == text)
            return true;
    }
    return false;
}

inline QString boxes(const PelvorTest::ModalResponder& responder)
{
    QStringList lines;
    const QList<PelvorTest::ModalResponder::Seen> seen = responder.seen();
    for (const auto& box : seen)
        lines.append(box.title + QStringLiteral(": ") + box.text);
    return lines.join(QLatin1Char('\n'));
}
