/*
 * Checks that the grid's save, delete and truncate actions, run against a live scratch database,
 * change exactly the rows the grid loaded. The tests create a table through the admin connection,
 * open a LiveGrid on it, and type into cells through the model. They then invoke the viewer's
 * slots by name and check three things: the message boxes caught by ModalResponder, the status
 * messages, and the table as the admin connection reads it back. The random test keeps a Mirror of
 * the table and applies each round of edits to a copy of it to predict whether Save succeeds.
 * After every operation it compares the sorted server rows with that Mirror.
 */
#include "testmain.h"

#include "gridsavingfixture.h"

// Saves and deletes from the grid on the real server reach the rows they were
// loaded from: edited, binary, unsigned, BIT and look-alike keys, hostile
// names, and random edits against a mirror of the table.
class TestGridSavingKeys : public QObject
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
    void randomEditsMatchAMirror();
    void bitValuesAreNumbers_data();
    void bitValuesAreNumbers();
    void keyWithInvisibleColumnIsNamed_data();
    void keyWithInvisibleColumnIsNamed();
    void lookalikeKeysReachTheirRow_data();
    void lookalikeKeysReachTheirRow();
    void questionMarkNames_data();
    void questionMarkNames();
};

namespace {

// The table of the random test as the test expects it to be.
class Mirror
{
public:
    // The non-key cells of one row, holding the values storedValue says the server keeps for what
    // was typed.
    struct Values
    {
        QVariant t;  // QString or null
        QVariant d;  // canonical DECIMAL text or null
        QVariant bl; // QByteArray or null
    };
    using Key = std::pair<qint64, QString>;

    // Keyed by the composite primary key (a, b), so the map can hold only one row per key, as the
    // table can; a prediction that needs a second row under a taken key means the save must fail.
    QMap<Key, Values> rows;

    // One stored cell into a key and its values, by grid column.
    static void place(int column, const QVariant& stored, Key& key, Values& values)
    {
        // Columns 0 and 1 are the key parts a and b, 2 and 3 are t and d, and every higher column
        // goes to bl.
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
            // Text and blob cells become uppercase hex to match HEX() in the compare query, so
            // emoji, quotes and backslashes are compared byte for byte; a null stays a null
            // QByteArray, as HEX() of NULL is NULL.
            const auto hexOrNull = [](const QVariant& v) -> QByteArray {
                if (v.isNull())
                    return QByteArray();
                return v.typeId() == QMetaType::QByteArray ? v.toByteArray().toHex().toUpper()
                                                           : v.toString().toUtf8().toHex().toUpper();
            };
            // a is printed as a decimal number, b as hex, and d as its canonical text, for example
            // "12.50". This mirrors the column order a, HEX(b), HEX(t), d, HEX(bl) of the compare
            // query.
            result.append({QByteArray::number(it.key().first), it.key().second.toUtf8().toHex().toUpper(),
                           hexOrNull(it.value().t), it.value().d.isNull() ? QByteArray() : it.value().d.toByteArray(),
                           hexOrNull(it.value().bl)});
        }
        // Sorted so that the comparison depends neither on the QMap's key order nor on the
        // server's row order; the server rows are sorted the same way before they are compared.
        std::sort(result.begin(), result.end());
        return result;
    }
};

// Values a user may type per column; the last of each key and DECIMAL pool
// is refused by the server (an emptied key is NULL, text is no number).
const QStringList intKeys = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", ""};
// The empty last entry is never used as a seeded key, because seeding picks only indexes 0 to 4; a
// user can still type it, and the save is then refused.
const QStringList textKeys = {"k", "k'", "k\\", QString::fromUtf8("\xF0\x9F\x98\x80"), "q\"", ""};
// "%1" must be stored as typed, and the empty text becomes NULL because t is nullable.
const QStringList texts = {"", "a'b", "c\\d", QString::fromUtf8("\xF0\x9F\x98\x80"), "x\"y", "plain", "%1"};
// Apart from "a'b", each entry is already in the two-decimal form the server returns, so the typed
// text is also the expected read-back.
const QStringList decimals = {"", "0.00", "12.50", "-3.25", "a'b"};
const QStringList blobs = {"", "a'b", "c\\d", QString::fromUtf8("\xF0\x9F\x98\x80"), "\\0x"};
// Bit n is set when column n's pool ends with a refused value. 0b01011 sets bits 0, 1 and 3, so
// those columns are a, b and d; the pools for t and bl have no refused value.
constexpr int columnsWithRefusedValue = 0b01011; // a, b and d

const QStringList& poolFor(int column)
{
    // Indexed by grid column in table order a, b, t, d, bl.
    static const QList<const QStringList*> pools = {&intKeys, &textKeys, &texts, &decimals, &blobs};
    return *pools.at(column);
}

// The value a grid text becomes on the server, or nothing when the server
// refuses it.
std::optional<QVariant> storedValue(int column, const QString& text)
{
    // An emptied cell is NULL, so it is refused for the NOT NULL key columns 0 and 1 and becomes
    // an invalid QVariant, standing for NULL, in t, d and bl.
    if (text.isEmpty())
        return column <= 1 ? std::nullopt : std::optional<QVariant>(QVariant());
    switch (column) {
    case 3:
        // Only pool texts can be predicted, so a text outside the pool counts as refused along
        // with "a'b"; for example, "-3.25" is kept as the bytes "-3.25".
        if (!decimals.contains(text) || text == QLatin1String("a'b"))
            return std::nullopt;
        return QVariant(text.toUtf8());
    case 4:
        // Blob values are kept as their UTF-8 bytes, which asRows turns into hex.
        return QVariant(text.toUtf8());
    default:
        // Key and TEXT columns keep the QString, and place() turns column 0 into a number.
        return QVariant(text);
    }
}

} // namespace

// Row 7 gets a new name and an emptied note, and a new row gets only a name. One Save must write
// all three changes without a message box, and AUTO_INCREMENT gives the new row id 9.
void TestGridSavingKeys::savesEditsAndNewRowInOneTransaction()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20), note VARCHAR(20));"
                 "INSERT INTO t VALUES (7, 'a', 'n7'), (8, 'b', 'n8')")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    // The row is found by its id instead of assuming the insert order is the grid's order.
    const int seven = gridRowOf(grid, 0, qint64(7));
    QVERIFY(grid.model->setData(grid.model->index(seven, 1), QStringLiteral("x")));
    // An empty QString in a nullable column is saved as NULL, as the expected row 7 shows.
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
    // Two rows: the saved new row 9 is no longer in the model, because new rows return only with a
    // reload.
    QCOMPARE(grid.model->rowCount(), 2);
    QCOMPARE(grid.model->loadedValue(seven, 1), QVariant(QStringLiteral("x")));
}

// Renaming row 1 to 'z' would succeed alone, but renaming row 2 to 'c' collides with row 3 on the
// UNIQUE name. The test requires one Save Error box, a table with none of the changes, both edits
// still pending, and no status message.
void TestGridSavingKeys::failureInTheMiddleChangesNothing()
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
             QStringLiteral("Failed to update existing row: Duplicate entry 'c' for key 'name'"));
    QCOMPARE(tableRows(db.admin(), QStringLiteral("SELECT id, name FROM t ORDER BY id")),
             (QList<Row>{row({"1", "a"}), row({"2", "b"}), row({"3", "c"})}));
    QVERIFY(grid.model->hasChanges());
    // Both edits stay pending, including the one that would have succeeded alone, so a second Save
    // retries all of them.
    QCOMPARE(grid.model->pendingEdits().size(), 2);
    QVERIFY(grid.status.isEmpty());
}

void TestGridSavingKeys::editedKeysReachTheLoadedRow_data()
{
    QTest::addColumn<QString>("newKey");
    QTest::addColumn<bool>("deleteInstead");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QList<Row>>("expected");

    // The key is edited from 7 to 9, so the update must find its row by the loaded key 7, not by
    // the edited cell.
    QTest::newRow("7 to 9 moves row 7") << "9" << false << "" << QList<Row>{row({"8", "eight"}), row({"9", "seven"})};
    // The new key 8 belongs to another row, so the primary key is duplicated and both rows stay as
    // they were.
    QTest::newRow("7 to the taken 8 changes nothing")
        << "8" << false << "Failed to update existing row: Duplicate entry '8' for key 'PRIMARY'"
        << QList<Row>{row({"7", "seven"}), row({"8", "eight"})};
    // Deleting row 7 after an unsaved key edit to 8 must remove row 7, leaving row 8 untouched.
    QTest::newRow("delete with an unsaved key edit to 8")
        << "8" << true << "" << QList<Row>{row({"8", "eight"})};
}

// After the key of row 7 is edited, the test either saves or deletes that row, then compares the
// whole table with the expected rows.
void TestGridSavingKeys::editedKeysReachTheLoadedRow()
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
        // The Yes answer is queued before the confirmation box appears, because the box opens
        // inside the invoked slot.
        responder.queueButton(QMessageBox::Yes);
        grid.selectRows({seven});
        // The number of executed queries is recorded so that the wait below can see the reload
        // that follows the delete.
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

void TestGridSavingKeys::backtickNamesSaveDeleteAndTruncate()
{
    PELVOR_SCRATCH_DATABASE(db);
    // BacktickDatabase supplies a database whose name needs quoting; quoted() is used inside
    // backticks and name() is passed to the grid as a plain name.
    PelvorTest::BacktickDatabase hostile(db.admin(), db.name());
    QVERIFY2(hostile.isValid(), qPrintable(db.error()));
    // Inside backticks a backtick is doubled, so `t``y` is the table named t`y.
    const QString table = QStringLiteral("`%1`.`t``y`").arg(hostile.quoted());
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE %1 (`i``d` INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
                                            " `n'm\\` VARCHAR(20), `v``w` VARCHAR(20));"
                                            "INSERT INTO %1 VALUES (1, 'a', 'p'), (2, 'b', 'q'), (3, 'c', 'r')")
                                 .arg(table)),
             qPrintable(db.error()));
    LiveGrid grid(hostile.name(), QStringLiteral("t`y"));
    QVERIFY(grid.open());
    // The headers show the plain names, without quoting.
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

    // The reload brings the saved row 4 into the grid so it can be found and kept while rows 2 and
    // 3 are deleted.
    QVERIFY(grid.reload());
    responder.queueButton(QMessageBox::Yes);
    grid.selectRows({gridRowOf(grid, 0, qint64(2)), gridRowOf(grid, 0, qint64(3))});
    QVERIFY(grid.invoke("deleteSelectedRecords"));
    QCOMPARE(responder.last().text, QStringLiteral("Are you sure you want to delete 2 records?"));
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("2 records deleted."));
    QCOMPARE(tableRows(db.admin(), select), (QList<Row>{row({"1", "it's\\", "p"}), row({"4", nullptr, "new"})}));
    QVERIFY(grid.settled());

    // Truncating must announce the change of table metadata exactly once, with the database and
    // table as plain names.
    QSignalSpy metadata(grid.viewer, &DataTableViewer::tableMetadataChanged);
    responder.queueButton(QMessageBox::Yes);
    QVERIFY(grid.invoke("truncateTable"));
    QCOMPARE(responder.last().title, QStringLiteral("Truncate Table"));
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    // The box names the table as t`y without quoting.
    QCOMPARE(responder.last().text,
             QStringLiteral("Are you sure you want to TRUNCATE table 't`y'?\n\nAll data will be permanently deleted!"));
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("Table truncated successfully."));
    QCOMPARE(metadata.count(), 1);
    QCOMPARE(metadata.at(0), (QList<QVariant>{hostile.name(), QStringLiteral("t`y")}));
    QVERIFY(tableRows(db.admin(), select).isEmpty());
    // The reloaded page is empty and offers a row to type into.
    QTRY_VERIFY(!grid.overlay->isVisible() && grid.model->newRows().size() == 1);
}

// Both cases use keys that a signed 64-bit or text-based match could confuse. The BINARY(16) keys
// contain zero bytes and a high first byte, and the BIGINT UNSIGNED keys lie above the signed
// range, up to 18446744073709551615.
void TestGridSavingKeys::binaryAndUnsignedKeys_data()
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

// One row of three is edited and then deleted; each time the other two rows must be unchanged,
// which shows the WHERE clause matched exactly one key.
void TestGridSavingKeys::binaryAndUnsignedKeys()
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
    // Only the middle row's v changes in the expected rows; any other difference means the update
    // reached a wrong row.
    QList<Row> expected = before;
    expected[1][1] = "edited";
    QCOMPARE(tableRows(db.admin(), select), expected);
    QVERIFY(grid.settled());

    responder.queueButton(QMessageBox::Yes);
    grid.selectRows({1});
    QVERIFY(grid.invoke("deleteSelectedRecords"));
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("1 record deleted."));
    // After the delete, the expected table is the original first and last rows, the first still
    // unedited.
    expected.removeAt(1);
    QCOMPARE(tableRows(db.admin(), select), expected);
}

void TestGridSavingKeys::randomEditsMatchAMirror()
{
    PELVOR_SCRATCH_DATABASE(db);
    // The table has a composite key (a, b) and three nullable columns of different types, matching
    // the five pools.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE r (a INT NOT NULL, b VARCHAR(20) NOT NULL, t TEXT NULL,"
                                            " d DECIMAL(10,2) NULL, bl BLOB NULL, PRIMARY KEY (a, b))")),
             qPrintable(db.error()));

    // The seed comes from PELVOR_RANDOM_SEED when set, otherwise from the global generator, and is
    // printed so that a failing run can be repeated.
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
        // i % 5 is 0 to 4, so every seeded b is a non-empty key; for example, i = 5 gives "k" and
        // i = 4 gives "q\"".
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

    // The key is read from the loaded values, not the displayed cells, so an unsaved key edit does
    // not change which mirror row is meant.
    const auto keyOfRow = [&grid](int row) {
        return Mirror::Key{grid.model->loadedValue(row, 0).toLongLong(), grid.model->loadedValue(row, 1).toString()};
    };

    int operations = 0;
    int saves = 0;
    int failures = 0;
    // Each round is either a batch delete, chosen with a chance of 3 in 10 when rows are loaded,
    // or up to five edits and new rows followed by Save. operations counts deleted rows, edits and
    // new rows.
    while (operations < 2000) {
        const int loaded = grid.model->loadedRowCount();
        const bool deleteBatch = loaded > 0 && random.bounded(10) < 3;
        // Clearing the responder makes each round's count stand for that round's boxes only.
        responder.clear();

        if (deleteBatch) {
            QList<int> chosen;
            // Between one and min(3, loaded) distinct rows are chosen; for example, with two
            // loaded rows count is 1 or 2, so the loop below always ends.
            const int count = 1 + int(random.bounded(std::min(3, loaded)));
            while (chosen.size() < count) {
                const int r = int(random.bounded(loaded));
                if (!chosen.contains(r))
                    chosen.append(r);
            }
            // An unsaved key edit never changes which row goes.
            if (random.bounded(3) == 0)
                QVERIFY(grid.model->setData(grid.model->index(chosen.first(), 0), pickFor(0)));
            // The mirror loses the chosen rows by their loaded keys, whatever key edit is pending.
            for (int r : std::as_const(chosen))
                mirror.rows.remove(keyOfRow(r));
            responder.queueButton(QMessageBox::Yes);
            grid.selectRows(chosen);
            QVERIFY(grid.invoke("deleteSelectedRecords"));
            // Exactly one box, the confirmation, is expected; an error box would make the count
            // two.
            QVERIFY2(responder.count() == 1, qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(responder.last().text)));
            operations += int(chosen.size());
        } else {
            // Edits and new rows, then Save; the mirror predicts the outcome.
            QMap<int, QMap<int, QString>> edits;
            QList<QMap<int, QString>> added;
            const int count = 1 + int(random.bounded(5));
            for (int i = 0; i < count; ++i) {
                // With loaded rows, an existing cell is edited with a chance of 7 in 10;
                // otherwise, a new row is appended.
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
                    // A new row with no cell filled is recorded too, and the prediction skips it.
                    added.append(values);
                }
                ++operations;
            }

            // The prediction runs on a copy, so that a refused save leaves the mirror as it was.
            Mirror after = mirror;
            bool ok = true;
            for (auto it = edits.constBegin(); ok && it != edits.constEnd(); ++it) {
                // Edits are applied in grid row order, so a new key equal to a later row's still
                // unchanged key counts as a clash.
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
                // The old key is removed before the clash check, so keeping a key or moving it to
                // a free key succeeds, while taking another remaining row's key fails.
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
                // An untouched new row is neither saved nor counted as a failure.
                if (values.isEmpty())
                    continue;
                // A new row lacking either key cell leaves a NOT NULL key column without a value,
                // so the save must be refused.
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
                // A refused cell or a key that already exists makes the whole save fail.
                if (!ok || after.rows.contains(key)) {
                    ok = false;
                    break;
                }
                after.rows.insert(key, row);
            }

            QVERIFY(grid.invoke("saveChanges"));
            ++saves;
            // Success is judged by the absence of any message box.
            const bool saved = responder.count() == 0;
            QVERIFY2(saved == ok, qPrintable(QStringLiteral("seed %1, save %2: expected %3, box \"%4\"")
                                                 .arg(seed)
                                                 .arg(saves)
                                                 .arg(ok ? "success" : "failure", responder.last().text)));
            if (saved) {
                // Only a successful save moves the mirror on. After a refusal the pending changes
                // are discarded, and the table must still match the old mirror, which proves
                // nothing of that save was kept.
                mirror = after;
            } else {
                ++failures;
                QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
                QVERIFY(grid.model->hasChanges());
                grid.model->discardChanges();
            }
            // The reload refreshes the loaded keys that the next round relies on, and brings saved
            // new rows into the grid.
            QVERIFY(grid.reload());
        }

        QVERIFY(grid.settled());
        QList<Row> server = tableRows(db.admin(), compare);
        std::sort(server.begin(), server.end());
        const QList<Row> expected = mirror.asRows();
        int differing = 0;
        // Rows are compared position by position up to the longer list, so a missing or extra row
        // also counts as differing.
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

// A BIT cell shows the number it holds and takes a typed number (or b'...')
// as that number, not as the codes of its characters.
void TestGridSavingKeys::bitValuesAreNumbers_data()
{
    QTest::addColumn<QString>("typed");
    // A null QByteArray here means the cell was emptied to NULL, shown by the grid as "(null)".
    QTest::addColumn<QByteArray>("stored"); // b + 0 after the save; null when refused
    QTest::addColumn<QString>("error");

    QTest::newRow("decimal") << "6" << QByteArray("6") << "";
    QTest::newRow("binary literal") << "b'101'" << QByteArray("5") << "";
    QTest::newRow("largest") << "255" << QByteArray("255") << "";
    QTest::newRow("emptied is NULL") << "" << QByteArray() << "";
    // "six" is refused with a message naming the column, and row 1 keeps its 5.
    QTest::newRow("no number")
        << "six" << QByteArray("5")
        << "Failed to update existing row: 'six' is no value for the BIT column b: type a number, or b'...' with "
           "binary digits";
}

// Row 1 starts with the BIT value 5. After the typed text is saved, the column is read back as b +
// 0 so the stored bits compare as a decimal number.
void TestGridSavingKeys::bitValuesAreNumbers()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    QFETCH(QString, error);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, b BIT(8) NULL);"
                                            "INSERT INTO t VALUES (1, 5), (2, NULL)")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;
    const int one = gridRowOf(grid, 0, qint64(1));
    // Both the display and edit roles show the number 5 instead of a raw byte.
    QCOMPARE(grid.model->index(one, 1).data(Qt::DisplayRole).toString(), QStringLiteral("5"));
    QCOMPARE(grid.model->index(one, 1).data(Qt::EditRole).toString(), QStringLiteral("5"));

    QVERIFY(grid.model->setData(grid.model->index(one, 1), typed));
    QVERIFY(grid.invoke("saveChanges"));
    if (error.isEmpty()) {
        QCOMPARE(responder.count(), 0);
        QVERIFY(grid.settled());
        QCOMPARE(grid.model->index(one, 1).data(Qt::DisplayRole).toString(),
                 stored.isNull() ? QStringLiteral("(null)") : QString::fromLatin1(stored));
    } else {
        QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
        QCOMPARE(responder.last().text, error);
    }
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT b + 0 FROM t WHERE id = 1")), stored);
}

// A key with a part the grid does not show is refused by its name.
void TestGridSavingKeys::keyWithInvisibleColumnIsNamed_data()
{
    // saveAndDeleteRows() supplies the bool column deleting that the test fetches.
    saveAndDeleteRows();
}

// Both rows have x = 1, so without the invisible id their visible key parts are equal. Saving and
// deleting must each be refused with one box naming id, and the table must stay unchanged.
void TestGridSavingKeys::keyWithInvisibleColumnIsNamed()
{
    QFETCH(bool, deleting);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT NOT NULL INVISIBLE DEFAULT 0, x INT NOT NULL,"
                                            " PRIMARY KEY (id, x)); INSERT INTO t (id, x) VALUES (1, 1), (2, 1)")),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;
    if (deleting) {
        // No Yes is queued, because the refusal is the only box expected.
        grid.selectRows({0});
        QVERIFY(grid.invoke("deleteSelectedRecords"));
        QCOMPARE(responder.last().title, QStringLiteral("Delete Error"));
        QCOMPARE(responder.last().text, QStringLiteral("Cannot delete saved records: the primary key of this table "
                                                       "has an invisible column (id), which the grid does not show."));
    } else {
        QVERIFY(grid.model->setData(grid.model->index(0, 0), QStringLiteral("5")));
        QVERIFY(grid.invoke("saveChanges"));
        QCOMPARE(responder.last().title, QStringLiteral("Cannot Update"));
        QCOMPARE(responder.last().text,
                 QStringLiteral("The primary key of this table has an invisible column (id), which the grid does not "
                                "show, so its rows cannot be told apart. Updates are disabled to prevent data "
                                "corruption."));
    }
    QCOMPARE(responder.count(), 1);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id, ':', x ORDER BY id) FROM t")),
             QByteArray("1:1,2:1"));
}

// Two rows that a value read as text cannot tell apart (YEAR 0000 and 2000
// from the text '0'): a save or delete of one reaches that one only.
void TestGridSavingKeys::lookalikeKeysReachTheirRow_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QVariant>("key");       // the target row's first cell as the grid holds it
    QTest::addColumn<QString>("readBack");   // a row as the check reads it (the rows in text order)
    QTest::addColumn<QByteArray>("saved");   // after the target's v became 'edited'
    QTest::addColumn<QByteArray>("deleted"); // after the target was deleted

    // The key 0000 is held by the grid as 0, which the server could also read as 2000.
    QTest::newRow("YEAR key 0000 beside 2000")
        << "k YEAR PRIMARY KEY, v VARCHAR(20)" << "(0000, 'same'), (2000, 'same')" << QVariant(0)
        << "CONCAT(k, ':', v)" << QByteArray("0000:edited,2000:same") << QByteArray("2000:same");
    QTest::newRow("YEAR 0000 outside the key")
        << "id INT PRIMARY KEY, y YEAR, v VARCHAR(20)" << "(1, 0000, 'same'), (2, 2000, 'same')" << QVariant(qint64(1))
        << "CONCAT(id, ':', y, ':', v)" << QByteArray("1:0000:edited,2:2000:same") << QByteArray("2:2000:same");
    // Both keys sit at the top of the unsigned range, beyond qint64, so the target is held as a
    // qulonglong.
    QTest::newRow("BIGINT UNSIGNED at its top")
        << "k BIGINT UNSIGNED PRIMARY KEY, v VARCHAR(20)"
        << "(18446744073709551615, 'same'), (18446744073709551614, 'same')"
        << QVariant(qulonglong(18446744073709551615ULL)) << "CONCAT(k, ':', v)"
        << QByteArray("18446744073709551614:same,18446744073709551615:edited")
        << QByteArray("18446744073709551614:same");
    // The two keys differ only in the thirtieth decimal place, beyond what a double can hold, so
    // the key must be matched as exact text.
    QTest::newRow("DECIMAL in its last digit")
        << "k DECIMAL(40,30) PRIMARY KEY, v VARCHAR(20)"
        << "(1.000000000000000000000000000001, 'same'), (1.000000000000000000000000000002, 'same')"
        << QVariant(QStringLiteral("1.000000000000000000000000000001")) << "CONCAT(k, ':', v)"
        << QByteArray("1.000000000000000000000000000001:edited,1.000000000000000000000000000002:same")
        << QByteArray("1.000000000000000000000000000002:same");
    // The member order is '2', '1', so a number 1 would mean the first member '2' by position; the
    // row must be matched by the name '1'.
    QTest::newRow("ENUM of digits, by name")
        << "k ENUM('2', '1') PRIMARY KEY, v VARCHAR(20)" << "('1', 'same'), ('2', 'same')" << QVariant(QStringLiteral("1"))
        << "CONCAT(k, ':', v)" << QByteArray("1:edited,2:same") << QByteArray("2:same");
    // ZEROFILL reads back as 00042 while the grid holds 42, and the neighbour 420 must not be
    // reached.
    QTest::newRow("ZEROFILL") << "k INT(5) ZEROFILL PRIMARY KEY, v VARCHAR(20)" << "(42, 'same'), (420, 'same')"
                              << QVariant(qint64(42)) << "CONCAT(k, ':', v)" << QByteArray("00042:edited,00420:same")
                              << QByteArray("00420:same");
}

void TestGridSavingKeys::lookalikeKeysReachTheirRow()
{
    QFETCH(QString, columns);
    QFETCH(QString, rows);
    QFETCH(QVariant, key);
    QFETCH(QString, readBack);
    QFETCH(QByteArray, saved);
    QFETCH(QByteArray, deleted);

    PELVOR_SCRATCH_DATABASE(db);
    // The check lists every row's read-back text, sorted and comma-joined, so a change to a wrong
    // row shows up.
    const QString check = QStringLiteral("SELECT GROUP_CONCAT(r ORDER BY r) FROM (SELECT %1 AS r FROM t) x").arg(readBack);
    // Each case runs twice on a freshly created table, once saving an edit to v and once deleting
    // the target row.
    for (const bool deleting : {false, true}) {
        QVERIFY2(db.admin().exec(QStringLiteral("DROP TABLE IF EXISTS t; CREATE TABLE t (%1); INSERT INTO t VALUES %2")
                                     .arg(columns, rows)),
                 qPrintable(db.error()));
        LiveGrid grid(db.name(), QStringLiteral("t"));
        QVERIFY(grid.open());
        ModalResponder responder;
        const int target = gridRowOf(grid, 0, key);
        // If the key is not found, the first loaded value is printed to show what the grid holds
        // instead.
        QVERIFY2(target >= 0, qPrintable(grid.model->loadedValue(0, 0).toString()));
        if (deleting) {
            grid.selectRows({target});
        } else {
            // v is the second column in some cases and the third in another, so it is found by its
            // header.
            const int v = int(grid.model->headers().indexOf(QStringLiteral("v")));
            QVERIFY(grid.model->setData(grid.model->index(target, v), QStringLiteral("edited")));
        }
        QVERIFY(writeAsTheUser(grid, responder, deleting));
        // Any box whose title ends in "Error" fails the case.
        QVERIFY2(!responder.last().title.endsWith(QLatin1String("Error")), qPrintable(responder.last().text));
        QCOMPARE(grid.status.last().at(0).toString(),
                 deleting ? QStringLiteral("1 record deleted.") : QStringLiteral("Changes saved successfully."));
        QCOMPARE(db.admin().scalar(check), deleting ? deleted : saved);
        QVERIFY(grid.settled());
    }
}

// A "?" in a database, table or column name is part of the name. On a
// table without transactions the rows are read back after the save, by the
// same names: a read-back that missed them would warn.
void TestGridSavingKeys::questionMarkNames_data()
{
    // databaseSuffix is passed to ScratchDatabase with the database's name, so a "?" can also
    // appear in the database name.
    QTest::addColumn<QString>("databaseSuffix");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("engine");

    QTest::newRow("column") << "" << "t" << "why?" << "InnoDB";
    QTest::newRow("table") << "" << "t?" << "v" << "InnoDB";
    QTest::newRow("database") << "?" << "t" << "v" << "InnoDB";
    QTest::newRow("all of them, quoted") << "'?'" << "`t?`" << "v?'?" << "InnoDB";
    // MyISAM and Aria have no transactions, which lets the test go on to the partial save at its
    // end.
    QTest::newRow("all of them, quoted, MyISAM") << "'?'" << "`t?`" << "v?'?" << "MyISAM";
    QTest::newRow("quotes and a backslash, Aria") << "a`b'c\\d" << "a`b'c\\d?" << "a`b'c\\d?" << "Aria";
}

void TestGridSavingKeys::questionMarkNames()
{
    QFETCH(QString, databaseSuffix);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, engine);

    PELVOR_REQUIRE_SERVER();
    PelvorTest::ScratchDatabase db(QStringLiteral("questionMarkNames"), PelvorTest::ScratchDatabase::Create,
                                   databaseSuffix);
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    // qualifiedName and quotedName quote the names for the admin statements, while the grid is
    // given the plain database and table names.
    const QString target = qualifiedName(db.name(), table);
    const QString v = quotedName(column);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE %1 (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, %2 "
                                            "VARCHAR(20)) ENGINE = %3; INSERT INTO %1 VALUES (1, 'a'), (2, 'b')")
                                 .arg(target, v, engine)),
             qPrintable(db.error()));
    LiveGrid grid(db.name(), table);
    QVERIFY(grid.open());
    ModalResponder responder;
    const QString select = QStringLiteral("SELECT GROUP_CONCAT(id, ':', %1 ORDER BY id) FROM %2").arg(v, target);

    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(1)), 1), QStringLiteral("x?")));
    grid.model->addNewRow();
    QVERIFY(grid.model->setData(grid.model->index(grid.model->rowCount() - 1, 1), QStringLiteral("?")));
    QVERIFY(grid.invoke("saveChanges"));
    QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
    // The "?" texts are stored as typed, and the new row gets id 3 from AUTO_INCREMENT.
    QCOMPARE(db.admin().scalar(select), QByteArray("1:x?,2:b,3:?"));

    QVERIFY(grid.settled());
    QVERIFY(grid.reload());
    // Rows 1 and 3 are deleted by their ids after the reload has brought row 3 into the grid.
    grid.selectRows({gridRowOf(grid, 0, qint64(1)), gridRowOf(grid, 0, qint64(3))});
    QVERIFY(writeAsTheUser(grid, responder, true));
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("2 records deleted."));
    QCOMPARE(db.admin().scalar(select), QByteArray("2:b"));
    // With InnoDB the rest does not apply, as the test below needs a table that keeps the first
    // row when the second fails.
    if (engine == QLatin1String("InnoDB"))
        return;

    // Two new rows, the second too long: the first is read back and told
    // as saved, and leaves the grid.
    QVERIFY(grid.settled());
    responder.clear();
    grid.model->addNewRow();
    // After the delete the grid holds only row 2, so the new rows are grid rows 1 and 2.
    QVERIFY(grid.model->setData(grid.model->index(1, 1), QStringLiteral("n?")));
    grid.model->addNewRow();
    // Twenty-five characters exceed VARCHAR(20), so this row is refused while the one before it
    // stays saved with id 4.
    QVERIFY(grid.model->setData(grid.model->index(2, 1), QString(25, QLatin1Char('?'))));
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(db.admin().scalar(select), QByteArray("2:b,4:n?"));
    QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
    const QStringList lines = responder.last().text.split(QLatin1Char('\n'));
    // The error text lists each new row's outcome on its own line, numbered by grid row plus one.
    QVERIFY2(lines.contains(QLatin1String("New row 2: saved.")) && lines.contains(QLatin1String("New row 3: not saved.")),
             qPrintable(responder.last().text));
    // Only the refused new row stays pending, because the saved one has left the grid.
    QCOMPARE(grid.model->newRows().size(), 1);
}

// The test class is declared in this .cpp file, so its moc output is included after it.
PELVOR_TEST_MAIN(TestGridSavingKeys)
#include "tst_gridsavingkeys.moc"
