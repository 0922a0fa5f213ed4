#include "testmain.h"

#include "livegrid.h"
#include "menupicker.h"
#include "modalresponder.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "grid/editablesqlmodel.h"
#include "mainwindow/tabclosequestion.h"
#include "mainwindow/worktabs.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTableView>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

using PelvorTest::AdminConnection;
using PelvorTest::LiveGrid;
using PelvorTest::MenuPicker;
using PelvorTest::ModalResponder;
using PelvorTest::Row;

namespace {

QList<Row> tableRows(AdminConnection& admin, const QString& sql)
{
    return admin.query(sql);
}

Row row(std::initializer_list<const char*> cells)
{
    Row values;
    for (const char* cell : cells)
        values.append(cell ? QByteArray(cell) : QByteArray());
    return values;
}

// The grid row whose loaded key column holds `key`.
int gridRowOf(const LiveGrid& grid, int keyColumn, const QVariant& key)
{
    for (int r = 0; r < grid.model->loadedRowCount(); ++r) {
        if (grid.model->loadedValue(r, keyColumn) == key)
            return r;
    }
    return -1;
}

} // namespace

class TestGridSaving : public QObject
{
    Q_OBJECT

private slots:
    void savesEditsAndNewRowInOneTransaction();
    void failureInTheMiddleChangesNothing();
    void editedKeysReachTheLoadedRow_data();
    void editedKeysReachTheLoadedRow();
    void backtickNamesSaveDeleteAndTruncate();
    void binaryAndUnsignedKeys_data();
    void binaryAndUnsignedKeys();
    void lostConnectionKeepsNothing_data();
    void lostConnectionKeepsNothing();
    void randomEditsMatchAMirror();
    void unsavedEditsAskFirst_data();
    void unsavedEditsAskFirst();
    void undoAfterASaveChangesNothing_data();
    void undoAfterASaveChangesNothing();
};

void TestGridSaving::savesEditsAndNewRowInOneTransaction()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20), note VARCHAR(20));"
                 "INSERT INTO t VALUES (7, 'a', 'n7'), (8, 'b', 'n8')")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    const int seven = gridRowOf(grid, 0, qint64(7));
    QVERIFY(grid.model->setData(grid.model->index(seven, 1), QStringLiteral("x")));
    QVERIFY(grid.model->setData(grid.model->index(seven, 2), QString()));
    grid.model->addNewRow();
    const int added = grid.model->rowCount() - 1;
    QVERIFY(grid.model->setData(grid.model->index(added, 1), QStringLiteral("new")));

    QVERIFY(grid.invoke("saveChanges"));

    QCOMPARE(responder.count(), 0);
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("Changes saved successfully."));
    QCOMPARE(grid.status.last().at(1).toInt(), 3000);
    QCOMPARE(tableRows(db.admin(), QStringLiteral("SELECT id, name, note FROM t ORDER BY id")),
             (QList<Row>{row({"7", "x", nullptr}), row({"8", "b", "n8"}), row({"9", "new", nullptr})}));
    // The edits are the grid's values now; the new row comes back with a reload.
    QVERIFY(!grid.model->hasChanges());
    QCOMPARE(grid.model->rowCount(), 2);
    QCOMPARE(grid.model->loadedValue(seven, 1), QVariant(QStringLiteral("x")));
}

void TestGridSaving::failureInTheMiddleChangesNothing()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20) UNIQUE);"
                                            "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(1)), 1), QStringLiteral("z")));
    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(2)), 1), QStringLiteral("c")));
    QVERIFY(grid.invoke("saveChanges"));

    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
    QCOMPARE(responder.last().icon, QMessageBox::Critical);
    QCOMPARE(responder.last().text,
             QStringLiteral("Failed to update existing row: Query failed: Duplicate entry 'c' for key 'name'"));
    QCOMPARE(tableRows(db.admin(), QStringLiteral("SELECT id, name FROM t ORDER BY id")),
             (QList<Row>{row({"1", "a"}), row({"2", "b"}), row({"3", "c"})}));
    QVERIFY(grid.model->hasChanges());
    QCOMPARE(grid.model->pendingEdits().size(), 2);
    QVERIFY(grid.status.isEmpty());
}

void TestGridSaving::editedKeysReachTheLoadedRow_data()
{
    QTest::addColumn<QString>("newKey");
    QTest::addColumn<bool>("deleteInstead");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QList<Row>>("expected");

    QTest::newRow("7 to 9 moves row 7") << "9" << false << "" << QList<Row>{row({"8", "eight"}), row({"9", "seven"})};
    QTest::newRow("7 to the taken 8 changes nothing")
        << "8" << false << "Failed to update existing row: Query failed: Duplicate entry '8' for key 'PRIMARY'"
        << QList<Row>{row({"7", "seven"}), row({"8", "eight"})};
    QTest::newRow("delete with an unsaved key edit to 8")
        << "8" << true << "" << QList<Row>{row({"8", "eight"})};
}

void TestGridSaving::editedKeysReachTheLoadedRow()
{
    QFETCH(QString, newKey);
    QFETCH(bool, deleteInstead);
    QFETCH(QString, error);
    QFETCH(QList<Row>, expected);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20));"
                                            "INSERT INTO t VALUES (7, 'seven'), (8, 'eight')")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    const int seven = gridRowOf(grid, 0, qint64(7));
    QVERIFY(grid.model->setData(grid.model->index(seven, 0), newKey));
    if (deleteInstead) {
        responder.queueButton(QMessageBox::Yes);
        grid.selectRows({seven});
        const qsizetype loads = grid.executed.count();
        QVERIFY(grid.invoke("deleteSelectedRecords"));
        QCOMPARE(responder.last().title, QStringLiteral("Confirm Delete"));
        QCOMPARE(responder.last().text, QStringLiteral("Are you sure you want to delete 1 record?"));
        QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("1 record deleted."));
        // The delete reloads the page.
        QTRY_VERIFY(grid.executed.count() > loads && !grid.overlay->isVisible());
        QCOMPARE(grid.model->rowCount(), 1);
    } else {
        QVERIFY(grid.invoke("saveChanges"));
        QCOMPARE(responder.count(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty())
            QCOMPARE(responder.last().text, error);
    }
    QCOMPARE(tableRows(db.admin(), QStringLiteral("SELECT id, name FROM t ORDER BY id")), expected);
}

void TestGridSaving::backtickNamesSaveDeleteAndTruncate()
{
    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::BacktickDatabase hostile(db.admin(), db.name());
    QVERIFY2(hostile.isValid(), qPrintable(db.error()));
    const QString table = QStringLiteral("`%1`.`t``y`").arg(hostile.quoted());
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE %1 (`i``d` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
                                            " `n'm\\` VARCHAR(20), `v``w` VARCHAR(20));"
                                            "INSERT INTO %1 VALUES (1, 'a', 'p'), (2, 'b', 'q'), (3, 'c', 'r')")
                                 .arg(table)),
             qPrintable(db.error()));
    LiveGrid grid(hostile.name(), QStringLiteral("t`y"));
    QVERIFY(grid.open());
    QCOMPARE(grid.model->headers(), (QStringList{"i`d", "n'm\\", "v`w"}));
    ModalResponder responder;
    const QString select = QStringLiteral("SELECT `i``d`, `n'm\\`, `v``w` FROM %1 ORDER BY 1").arg(table);

    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(1)), 1), QStringLiteral("it's\\")));
    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(2)), 2), QStringLiteral("`w`")));
    grid.model->addNewRow();
    QVERIFY(grid.model->setData(grid.model->index(grid.model->rowCount() - 1, 2), QStringLiteral("new")));
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(responder.count(), 0);
    QCOMPARE(tableRows(db.admin(), select), (QList<Row>{row({"1", "it's\\", "p"}), row({"2", "b", "`w`"}),
                                                       row({"3", "c", "r"}), row({"4", nullptr, "new"})}));

    QVERIFY(grid.reload());
    responder.queueButton(QMessageBox::Yes);
    grid.selectRows({gridRowOf(grid, 0, qint64(2)), gridRowOf(grid, 0, qint64(3))});
    QVERIFY(grid.invoke("deleteSelectedRecords"));
    QCOMPARE(responder.last().text, QStringLiteral("Are you sure you want to delete 2 records?"));
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("2 records deleted."));
    QCOMPARE(tableRows(db.admin(), select), (QList<Row>{row({"1", "it's\\", "p"}), row({"4", nullptr, "new"})}));
    QVERIFY(grid.settled());

    QSignalSpy metadata(grid.viewer, &DataTableViewer::tableMetadataChanged);
    responder.queueButton(QMessageBox::Yes);
    QVERIFY(grid.invoke("truncateTable"));
    QCOMPARE(responder.last().title, QStringLiteral("Truncate Table"));
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    QCOMPARE(responder.last().text,
             QStringLiteral("Are you sure you want to TRUNCATE table 't`y'?\n\nAll data will be permanently deleted!"));
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("Table truncated successfully."));
    QCOMPARE(metadata.count(), 1);
    QCOMPARE(metadata.at(0), (QList<QVariant>{hostile.name(), QStringLiteral("t`y")}));
    QVERIFY(tableRows(db.admin(), select).isEmpty());
    // The reloaded page is empty and offers a row to type into.
    QTRY_VERIFY(!grid.overlay->isVisible() && grid.model->newRows().size() == 1);
}

void TestGridSaving::binaryAndUnsignedKeys_data()
{
    QTest::addColumn<QString>("keyType");
    QTest::addColumn<QStringList>("keys"); // SQL literals, in key order
    QTest::addColumn<QString>("hexKey");   // HEX() of the key as read back

    QTest::newRow("BINARY(16)") << "BINARY(16)"
                                << QStringList{"X'00000000000000000000000000000001'",
                                               "X'00000000000000000000000000000027'",
                                               "X'FF000000000000000000000000000000'"}
                                << "HEX(k)";
    QTest::newRow("BIGINT UNSIGNED above 2^63") << "BIGINT UNSIGNED"
                                                << QStringList{"9223372036854775809", "9223372036854775813",
                                                               "18446744073709551615"}
                                                << "k";
}

void TestGridSaving::binaryAndUnsignedKeys()
{
    QFETCH(QString, keyType);
    QFETCH(QStringList, keys);
    QFETCH(QString, hexKey);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (k %1 NOT NULL PRIMARY KEY, v VARCHAR(10));"
                                            "INSERT INTO t VALUES (%2, 'one'), (%3, 'two'), (%4, 'three')")
                                 .arg(keyType, keys.at(0), keys.at(1), keys.at(2))),
             qPrintable(db.error()));
    const QString select = QStringLiteral("SELECT %1, v FROM t ORDER BY k").arg(hexKey);
    const QList<Row> before = tableRows(db.admin(), select);
    QCOMPARE(before.size(), 3);
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    // The middle row's value, then the middle row itself.
    QVERIFY(grid.model->setData(grid.model->index(1, 1), QStringLiteral("edited")));
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(responder.count(), 0);
    QList<Row> expected = before;
    expected[1][1] = "edited";
    QCOMPARE(tableRows(db.admin(), select), expected);

    responder.queueButton(QMessageBox::Yes);
    grid.selectRows({1});
    QVERIFY(grid.invoke("deleteSelectedRecords"));
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("1 record deleted."));
    expected.removeAt(1);
    QCOMPARE(tableRows(db.admin(), select), expected);
}

void TestGridSaving::lostConnectionKeepsNothing_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::newRow("save") << false;
    QTest::newRow("delete") << true;
}

void TestGridSaving::lostConnectionKeepsNothing()
{
    QFETCH(bool, deleting);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20));"
                 "INSERT INTO t VALUES (1, 'a'), (2, 'sleepy'), (3, 'c');"
                 "CREATE TRIGGER slow_update BEFORE UPDATE ON t FOR EACH ROW "
                 "BEGIN IF NEW.name = 'sleepy' THEN SET @pause = SLEEP(30); END IF; END;"
                 "CREATE TRIGGER slow_delete BEFORE DELETE ON t FOR EACH ROW "
                 "BEGIN IF OLD.name = 'sleepy' THEN SET @pause = SLEEP(30); END IF; END")),
             qPrintable(db.error()));
    auto bridge = PelvorTest::connectedGridBridge();
    QVERIFY(bridge);
    const QueryResult id = bridge->executeNativeQuerySync(QStringLiteral("SELECT CONNECTION_ID()"));
    QVERIFY(id.error.isEmpty() && !id.rows.isEmpty());
    const qulonglong gridSession = id.rows.at(0).at(0).toULongLong();

    LiveGrid grid(bridge.get(), db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;
    const int first = gridRowOf(grid, 0, qint64(1));
    const int sleepy = gridRowOf(grid, 0, qint64(2));
    if (deleting) {
        // Rows go highest first: row 3, then the sleeping one.
        responder.queueButton(QMessageBox::Yes);
        grid.selectRows({first, sleepy, gridRowOf(grid, 0, qint64(3))});
    } else {
        QVERIFY(grid.model->setData(grid.model->index(first, 1), QStringLiteral("first")));
        QVERIFY(grid.model->setData(grid.model->index(sleepy, 0), QStringLiteral("22")));
    }
    const qsizetype loads = grid.executed.count();

    // The operation blocks this thread; the trigger's sleep is the moment
    // to kill the grid's session from another one.
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        AdminConnection admin;
        const QString sleeping = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1 "
                                                "AND STATE = 'User sleep'")
                                     .arg(gridSession);
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (admin.scalar(sleeping) == "1") {
                killed = admin.exec(QStringLiteral("KILL CONNECTION %1").arg(gridSession));
                return;
            }
            QThread::msleep(20);
        }
    });
    QVERIFY(grid.invoke(deleting ? "deleteSelectedRecords" : "saveChanges"));
    killer.join();

    QVERIFY(killed);
    QCOMPARE(responder.last().title, deleting ? QStringLiteral("Delete Error") : QStringLiteral("Save Error"));
    const QString prefix =
        deleting ? QStringLiteral("Failed to delete records: ") : QStringLiteral("Failed to update existing row: ");
    QVERIFY2(responder.last().text.startsWith(prefix), qPrintable(responder.last().text));
    QCOMPARE(tableRows(db.admin(), QStringLiteral("SELECT id, name FROM t ORDER BY id")),
             (QList<Row>{row({"1", "a"}), row({"2", "sleepy"}), row({"3", "c"})}));
    QVERIFY(grid.status.isEmpty());
    // Nothing reloads: the grid keeps what the user chose or typed.
    QTest::qWait(0);
    QCOMPARE(grid.executed.count(), loads);
    QCOMPARE(grid.model->hasChanges(), !deleting);
}

namespace {

// The table of the random test as the test expects it to be.
class Mirror
{
public:
    struct Values
    {
        QVariant t;  // QString or null
        QVariant d;  // canonical DECIMAL text or null
        QVariant bl; // QByteArray or null
    };
    using Key = std::pair<qint64, QString>;

    QMap<Key, Values> rows;

    // One stored cell into a key and its values, by grid column.
    static void place(int column, const QVariant& stored, Key& key, Values& values)
    {
        switch (column) {
        case 0: key.first = stored.toLongLong(); break;
        case 1: key.second = stored.toString(); break;
        case 2: values.t = stored; break;
        case 3: values.d = stored; break;
        default: values.bl = stored; break;
        }
    }

    // What the server reads back, as sortable text rows.
    QList<Row> asRows() const
    {
        QList<Row> result;
        for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
            const auto hexOrNull = [](const QVariant& v) -> QByteArray {
                if (v.isNull())
                    return QByteArray();
                return v.typeId() == QMetaType::QByteArray ? v.toByteArray().toHex().toUpper()
                                                           : v.toString().toUtf8().toHex().toUpper();
            };
            result.append({QByteArray::number(it.key().first), it.key().second.toUtf8().toHex().toUpper(),
                           hexOrNull(it.value().t), it.value().d.isNull() ? QByteArray() : it.value().d.toByteArray(),
                           hexOrNull(it.value().bl)});
        }
        std::sort(result.begin(), result.end());
        return result;
    }
};

// Values a user may type per column; the last of each key and DECIMAL pool
// is refused by the server (an emptied key is NULL, text is no number).
const QStringList intKeys = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", ""};
const QStringList textKeys = {"k", "k'", "k\\", QString::fromUtf8("\xF0\x9F\x98\x80"), "q\"", ""};
const QStringList texts = {"", "a'b", "c\\d", QString::fromUtf8("\xF0\x9F\x98\x80"), "x\"y", "plain", "%1"};
const QStringList decimals = {"", "0.00", "12.50", "-3.25", "a'b"};
const QStringList blobs = {"", "a'b", "c\\d", QString::fromUtf8("\xF0\x9F\x98\x80"), "\\0x"};
constexpr int columnsWithRefusedValue = 0b01011; // a, b and d

const QStringList& poolFor(int column)
{
    static const QList<const QStringList*> pools = {&intKeys, &textKeys, &texts, &decimals, &blobs};
    return *pools.at(column);
}

// The value a grid text becomes on the server, or nothing when the server
// refuses it.
std::optional<QVariant> storedValue(int column, const QString& text)
{
    if (text.isEmpty())
        return column <= 1 ? std::nullopt : std::optional<QVariant>(QVariant());
    switch (column) {
    case 3:
        if (!decimals.contains(text) || text == QLatin1String("a'b"))
            return std::nullopt;
        return QVariant(text.toUtf8());
    case 4:
        return QVariant(text.toUtf8());
    default:
        return QVariant(text);
    }
}

} // namespace

void TestGridSaving::randomEditsMatchAMirror()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE r (a INT NOT NULL, b VARCHAR(20) NOT NULL, t TEXT NULL,"
                                            " d DECIMAL(10,2) NULL, bl BLOB NULL, PRIMARY KEY (a, b))")),
             qPrintable(db.error()));

    const quint32 seed = qEnvironmentVariableIsSet("PELVOR_RANDOM_SEED")
        ? quint32(qEnvironmentVariableIntValue("PELVOR_RANDOM_SEED"))
        : QRandomGenerator::global()->generate();
    qInfo("random grid edits: seed %u (set PELVOR_RANDOM_SEED to repeat)", seed);
    QRandomGenerator random(seed);
    // A refused value one time in twenty, so that most saves go through.
    const auto pickFor = [&random](int column) {
        const QStringList& pool = poolFor(column);
        const bool canRefuse = (columnsWithRefusedValue >> column) & 1;
        if (canRefuse && random.bounded(20) == 0)
            return pool.last();
        return pool.at(int(random.bounded(quint32(pool.size() - (canRefuse ? 1 : 0)))));
    };

    Mirror mirror;
    for (int i = 1; i <= 12; ++i) {
        const Mirror::Key key{i, textKeys.at(i % 5)};
        if (mirror.rows.contains(key))
            continue;
        mirror.rows.insert(key, {QStringLiteral("t%1").arg(i), QByteArray("1.00"), QByteArray("b")});
        QVERIFY(db.admin().exec(QStringLiteral("INSERT INTO r VALUES (%1, '%2', 't%1', 1.00, 'b')")
                                    .arg(i)
                                    .arg(QString(key.second).replace("\\", "\\\\").replace("'", "\\'"))));
    }
    const QString compare = QStringLiteral("SELECT a, HEX(b), HEX(t), d, HEX(bl) FROM r");

    LiveGrid grid(db.name(), QStringLiteral("r"));
    QVERIFY(grid.open());
    ModalResponder responder;

    const auto keyOfRow = [&grid](int row) {
        return Mirror::Key{grid.model->loadedValue(row, 0).toLongLong(), grid.model->loadedValue(row, 1).toString()};
    };

    int operations = 0;
    int saves = 0;
    int failures = 0;
    while (operations < 2000) {
        const int loaded = grid.model->loadedRowCount();
        const bool deleteBatch = loaded > 0 && random.bounded(10) < 3;
        responder.clear();

        if (deleteBatch) {
            QList<int> chosen;
            const int count = 1 + int(random.bounded(std::min(3, loaded)));
            while (chosen.size() < count) {
                const int r = int(random.bounded(loaded));
                if (!chosen.contains(r))
                    chosen.append(r);
            }
            // An unsaved key edit never changes which row goes.
            if (random.bounded(3) == 0)
                QVERIFY(grid.model->setData(grid.model->index(chosen.first(), 0), pickFor(0)));
            for (int r : std::as_const(chosen))
                mirror.rows.remove(keyOfRow(r));
            responder.queueButton(QMessageBox::Yes);
            grid.selectRows(chosen);
            QVERIFY(grid.invoke("deleteSelectedRecords"));
            QVERIFY2(responder.count() == 1, qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(responder.last().text)));
            operations += int(chosen.size());
        } else {
            // Edits and new rows, then Save; the mirror predicts the outcome.
            QMap<int, QMap<int, QString>> edits;
            QList<QMap<int, QString>> added;
            const int count = 1 + int(random.bounded(5));
            for (int i = 0; i < count; ++i) {
                if (loaded > 0 && random.bounded(10) < 7) {
                    const int r = int(random.bounded(loaded));
                    const int column = int(random.bounded(5));
                    const QString text = pickFor(column);
                    edits[r][column] = text;
                    QVERIFY(grid.model->setData(grid.model->index(r, column), text));
                } else {
                    grid.model->addNewRow();
                    const int r = grid.model->rowCount() - 1;
                    QMap<int, QString> values;
                    for (int column = 0; column < 5; ++column) {
                        // Keys are usually given, other cells often left out.
                        if (random.bounded(20) < (column <= 1 ? 19 : 12)) {
                            values[column] = pickFor(column);
                            QVERIFY(grid.model->setData(grid.model->index(r, column), values[column]));
                        }
                    }
                    added.append(values);
                }
                ++operations;
            }

            Mirror after = mirror;
            bool ok = true;
            for (auto it = edits.constBegin(); ok && it != edits.constEnd(); ++it) {
                const Mirror::Key oldKey = keyOfRow(it.key());
                Mirror::Values values = after.rows.value(oldKey);
                Mirror::Key newKey = oldKey;
                for (auto cell = it.value().constBegin(); ok && cell != it.value().constEnd(); ++cell) {
                    const std::optional<QVariant> stored = storedValue(cell.key(), cell.value());
                    if (!stored) {
                        ok = false;
                        break;
                    }
                    Mirror::place(cell.key(), *stored, newKey, values);
                }
                if (!ok)
                    break;
                after.rows.remove(oldKey);
                if (after.rows.contains(newKey)) {
                    ok = false;
                    break;
                }
                after.rows.insert(newKey, values);
            }
            for (const QMap<int, QString>& values : std::as_const(added)) {
                if (!ok)
                    break;
                if (values.isEmpty())
                    continue;
                if (!values.contains(0) || !values.contains(1)) {
                    ok = false;
                    break;
                }
                Mirror::Key key;
                Mirror::Values row;
                for (auto cell = values.constBegin(); cell != values.constEnd(); ++cell) {
                    const std::optional<QVariant> stored = storedValue(cell.key(), cell.value());
                    if (!stored) {
                        ok = false;
                        break;
                    }
                    Mirror::place(cell.key(), *stored, key, row);
                }
                if (!ok || after.rows.contains(key)) {
                    ok = false;
                    break;
                }
                after.rows.insert(key, row);
            }

            QVERIFY(grid.invoke("saveChanges"));
            ++saves;
            const bool saved = responder.count() == 0;
            QVERIFY2(saved == ok, qPrintable(QStringLiteral("seed %1, save %2: expected %3, box \"%4\"")
                                                 .arg(seed)
                                                 .arg(saves)
                                                 .arg(ok ? "success" : "failure", responder.last().text)));
            if (saved) {
                mirror = after;
            } else {
                ++failures;
                QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
                QVERIFY(grid.model->hasChanges());
                grid.model->discardChanges();
            }
            QVERIFY(grid.reload());
        }

        QVERIFY(grid.settled());
        QList<Row> server = tableRows(db.admin(), compare);
        std::sort(server.begin(), server.end());
        const QList<Row> expected = mirror.asRows();
        int differing = 0;
        for (qsizetype i = 0; i < std::max(server.size(), expected.size()); ++i)
            differing += (i < server.size() && i < expected.size() && server.at(i) == expected.at(i)) ? 0 : 1;
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("seed %1 after %2 operations: %3 rows differ")
                                                .arg(seed)
                                                .arg(operations)
                                                .arg(differing)));
    }
    qInfo("%d operations, %d saves of which %d refused", operations, saves, failures);
    // The run met both outcomes.
    QVERIFY(failures > 0 && failures < saves);
}

void TestGridSaving::unsavedEditsAskFirst_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("edit");      // "cell", "empty row" (an added row left empty) or "" (none)
    QTest::addColumn<int>("answer");        // the button pressed on "Unsaved Changes"; 0: no question expected
    QTest::addColumn<bool>("goesOn");       // a page was loaded, or the tab may close
    QTest::addColumn<QByteArray>("stored"); // v of id 51 on the server afterwards

    const QStringList actions{"First Page", "Previous Page", "Next Page", "Last Page", "page field", "page size",
                              "sort",       "Refresh",       "Refresh Data", "Ctrl+R", "menu Refresh", "close"};
    for (const QString& action : actions)
        QTest::addRow("%s, Cancel", qPrintable(action)) << action << "cell" << int(QMessageBox::Cancel) << false
                                                       << QByteArray("v51");
    for (const char* action : {"Next Page", "sort", "Refresh", "close"}) {
        QTest::addRow("%s, Discard", action) << action << "cell" << int(QMessageBox::Discard) << true
                                             << QByteArray("v51");
        QTest::addRow("%s, Save", action) << action << "cell" << int(QMessageBox::Save) << true
                                          << QByteArray("edited");
    }
    QTest::newRow("Next Page without edits") << "Next Page" << "" << 0 << true << QByteArray("v51");
    QTest::newRow("close without edits") << "close" << "" << 0 << true << QByteArray("v51");
    QTest::newRow("Refresh with an empty new row") << "Refresh" << "empty row" << 0 << true << QByteArray("v51");
}

void TestGridSaving::unsavedEditsAskFirst()
{
    QFETCH(QString, action);
    QFETCH(QString, edit);
    QFETCH(int, answer);
    QFETCH(bool, goesOn);
    QFETCH(QByteArray, stored);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10));"
                                            "INSERT INTO t SELECT seq, CONCAT('v', seq) FROM seq_1_to_150")),
             qPrintable(db.error()));
    // The grid as a work tab, as the main window shows it.
    QTabWidget tabs;
    QTreeWidget tree;
    WorkTabs workTabs(&tabs, &tree);
    LiveGrid grid(db.name(), QStringLiteral("t"));
    workTabs.focusOrAdd(grid.viewer, QStringLiteral("t"), QStringLiteral("table_data"), db.name(), QStringLiteral("t"),
                        nullptr, nullptr);
    tabs.resize(1000, 600);
    tabs.show();
    QApplication::setActiveWindow(&tabs);
    QVERIFY(QTest::qWaitForWindowActive(&tabs));
    QVERIFY(grid.settled());
    auto* sizes = grid.viewer->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
    auto* pageEdit = grid.viewer->findChild<QLineEdit*>(QStringLiteral("pageEdit"));
    sizes->setCurrentText(QStringLiteral("50"));
    QVERIFY(grid.settled());
    QTRY_VERIFY(grid.button(QStringLiteral("Last Page"))->isEnabled());
    QVERIFY(grid.clickAndLoad(QStringLiteral("Next Page")));
    QCOMPARE(grid.cell(0, 0), QVariant(qint64(51)));

    if (edit == QLatin1String("cell")) {
        QVERIFY(grid.model->setData(grid.model->index(0, 1), QStringLiteral("edited")));
    } else if (edit == QLatin1String("empty row")) {
        grid.button(QStringLiteral("Add Row"))->click();
        QVERIFY(grid.model->hasChanges());
    }
    const bool marked = edit == QLatin1String("cell");
    QCOMPARE(tabs.tabText(0), marked ? QStringLiteral("* t") : QStringLiteral("t"));

    ModalResponder responder;
    if (answer != 0)
        responder.queueButton(QMessageBox::StandardButton(answer));
    const qsizetype loads = grid.executed.count();
    bool mayClose = false;
    if (action == QLatin1String("close")) {
        mayClose = mayCloseWorkTab(&tabs, &tabs, 0);
    } else if (action == QLatin1String("page field")) {
        pageEdit->setText(QStringLiteral("3"));
        QTest::keyClick(pageEdit, Qt::Key_Return);
    } else if (action == QLatin1String("page size")) {
        sizes->setCurrentText(QStringLiteral("100"));
    } else if (action == QLatin1String("sort")) {
        MenuPicker picker(QStringLiteral("Sort Descending"));
        grid.clickColumnMenuButton(1);
        QVERIFY(picker.waitForAnswer());
    } else if (action == QLatin1String("Ctrl+R")) {
        grid.view->setFocus();
        QTest::keyClick(grid.view, Qt::Key_R, Qt::ControlModifier);
    } else if (action == QLatin1String("menu Refresh")) {
        MenuPicker picker(QStringLiteral("Refresh"));
        const QPoint at = grid.view->visualRect(grid.model->index(1, 1)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid.view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid.view->viewport(), &event);
        QVERIFY(picker.waitForAnswer());
    } else {
        grid.button(action)->click();
    }
    QVERIFY(grid.settled());

    if (answer == 0) {
        QCOMPARE(responder.count(), 0);
    } else {
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.last().title, QStringLiteral("Unsaved Changes"));
        QCOMPARE(responder.last().text,
                 QStringLiteral("Table 't' has unsaved changes.\nDo you want to save them %1?")
                     .arg(action == QLatin1String("close") ? "before closing" : "before the grid reloads"));
    }
    if (action == QLatin1String("close"))
        QCOMPARE(mayClose, goesOn);
    else
        QCOMPARE(grid.executed.count() > loads, goesOn);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT v FROM t WHERE id = 51")), stored);
    if (goesOn) {
        QVERIFY(!grid.viewer->hasUnsavedEdits());
        QCOMPARE(tabs.tabText(0), QStringLiteral("t"));
    } else {
        // Cancel: the edit, the page and the controls stay as they were.
        QCOMPARE(grid.cell(0, 1), QVariant(QStringLiteral("edited")));
        QCOMPARE(tabs.tabText(0), QStringLiteral("* t"));
        QCOMPARE(pageEdit->text(), QStringLiteral("2"));
        QCOMPARE(sizes->currentText(), QStringLiteral("50"));
        QCOMPARE(grid.cell(0, 0), QVariant(qint64(51)));
    }
}

void TestGridSaving::undoAfterASaveChangesNothing_data()
{
    QTest::addColumn<bool>("escape"); // Esc, else the Undo key
    QTest::newRow("Esc") << true;
    QTest::newRow("Undo key") << false;
}

void TestGridSaving::undoAfterASaveChangesNothing()
{
    QFETCH(bool, escape);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10));"
                                            "INSERT INTO t VALUES (1, 'one'), (2, 'two')")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    // Typing into both v cells at once leaves an undo step behind.
    QItemSelectionModel* selection = grid.view->selectionModel();
    selection->select(QItemSelection(grid.model->index(0, 1), grid.model->index(1, 1)), QItemSelectionModel::Select);
    selection->setCurrentIndex(grid.model->index(0, 1), QItemSelectionModel::NoUpdate);
    grid.view->setFocus();
    QVERIFY(grid.typeIntoSelection(Qt::Key_X));
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(responder.count(), 0);
    const QString stored = QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id) FROM t");
    QCOMPARE(db.admin().scalar(stored), QByteArray("x,x"));

    grid.view->setFocus();
    if (escape)
        QTest::keyClick(grid.view, Qt::Key_Escape);
    else
        QTest::keySequence(grid.view, QKeySequence::keyBindings(QKeySequence::Undo).first());
    QVERIFY(!grid.model->hasChanges());
    QCOMPARE(grid.cell(0, 1), QVariant(QStringLiteral("x")));
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(db.admin().scalar(stored), QByteArray("x,x"));
}

PELVOR_TEST_MAIN(TestGridSaving)
#include "tst_gridsaving.moc"
