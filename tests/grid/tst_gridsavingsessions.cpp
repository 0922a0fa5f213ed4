#include "testmain.h"

#include "gridsavingfixture.h"

// The grid's saves beside other sessions on the real server: a lost
// connection or answer, the user's own transaction, and rows another
// session changed since they were loaded.
class TestGridSavingSessions : public QObject
{
    Q_OBJECT

private slots:
    void lostConnectionKeepsNothing_data();
    void lostConnectionKeepsNothing();
    void keysAndConcurrentChanges_data();
    void keysAndConcurrentChanges();
    void lostProgramSessionReopensForTheWrite_data();
    void lostProgramSessionReopensForTheWrite();
    void queryTabTransactionIsNeitherJoinedNorEnded_data();
    void queryTabTransactionIsNeitherJoinedNorEnded();
    void lostCommitAnswerIsNeverSentAgain();
    void lostSessionWithoutTransactions_data();
    void lostSessionWithoutTransactions();
    void floatChangeOfAnotherWindowIsKept_data();
    void floatChangeOfAnotherWindowIsKept();
    void changeBeforeExactValuesIsKept_data();
    void changeBeforeExactValuesIsKept();
};

namespace {

// A grid on a connection of the test's own (which the test then uses as a
// query tab would) over t (id, name) holding (1, 'a') and (2, 'b').
struct SharedConnectionGrid
{
    std::unique_ptr<DatabaseBridge> bridge = PelvorTest::connectedGridBridge();
    std::unique_ptr<LiveGrid> grid;

    bool open(PelvorTest::ScratchDatabase& db)
    {
        if (!bridge
            || !db.admin().exec(QStringLiteral("CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name "
                                               "VARCHAR(20)); INSERT INTO t VALUES (1, 'a'), (2, 'b')")))
            return false;
        grid = std::make_unique<LiveGrid>(bridge.get(), db.name(), QStringLiteral("t"));
        return grid->open();
    }
};

} // namespace

void TestGridSavingSessions::lostConnectionKeepsNothing_data()
{
    QTest::addColumn<bool>("deleting");
    QTest::newRow("save") << false;
    QTest::newRow("delete") << true;
}

void TestGridSavingSessions::lostConnectionKeepsNothing()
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
    const QueryResult id = bridge->programSession()->executeNativeQuerySync(QStringLiteral("SELECT CONNECTION_ID()"));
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

// Keys whose shown value does not reach the row, and rows that changed on
// the server after the grid read them. Two rows are written at once (edited
// to "edited" and "also", or deleted together): the server then holds both
// changes, or the whole unit was refused and the server is as it was.
void TestGridSavingSessions::keysAndConcurrentChanges_data()
{
    QTest::addColumn<QString>("keyType");
    QTest::addColumn<QStringList>("keys"); // SQL literals, inserted as r0, r1, ... in UTC
    QTest::addColumn<QString>("zone");     // the grid session's time zone, empty for the server's
    QTest::addColumn<QString>("readBack"); // the key as the check reads it
    QTest::addColumn<QString>("concurrent"); // run by another session once the grid has read the rows
    QTest::addColumn<bool>("refused");

    // 05:30 and 06:30 UTC both read 01:30 in New York, before and after
    // the clocks went back; the second row is the one written.
    QTest::newRow("TIMESTAMP in a DST fold")
        << "TIMESTAMP" << QStringList{"'2024-11-03 06:30:00'", "'2024-11-03 05:30:00'", "'2024-11-03 07:30:00'"}
        << "America/New_York" << "UNIX_TIMESTAMP(k)" << "" << false;
    QTest::newRow("FLOAT with 7 digits") << "FLOAT" << QStringList{"1234567", "0.1234567"} << ""
                                         << "CAST(k AS DOUBLE)" << "" << false;
    QTest::newRow("FLOAT max") << "FLOAT" << QStringList{"3.4028234663852886e38", "-1.17549435e-38"} << ""
                               << "CAST(k AS DOUBLE)" << "" << false;
    QTest::newRow("DOUBLE") << "DOUBLE" << QStringList{"0.1e0 + 0.2e0", "1.7976931348623157e308", "1e0 / 3e0"}
                            << "" << "k" << "" << false;
    QTest::newRow("BIT(8)") << "BIT(8)" << QStringList{"5", "255", "0"} << "" << "k + 0" << "" << false;
    QTest::newRow("BIT(64)") << "BIT(64)" << QStringList{"18446744073709551615", "1"} << "" << "k + 0" << ""
                             << false;
    QTest::newRow("row deleted by another session")
        << "INT" << QStringList{"7", "8"} << "" << "k" << "DELETE FROM t WHERE k = 7" << true;
    QTest::newRow("row re-keyed by another session")
        << "INT" << QStringList{"7", "8"} << "" << "k" << "UPDATE t SET k = 9 WHERE k = 7" << true;
    QTest::newRow("key reused by another session")
        << "INT" << QStringList{"7", "8"} << "" << "k" << "DELETE FROM t WHERE k = 7; INSERT INTO t VALUES (7, 'other')"
        << true;
    QTest::newRow("value changed by another session")
        << "INT" << QStringList{"7", "8"} << "" << "k" << "UPDATE t SET v = 'r0 too' WHERE k = 7" << true;
}

void TestGridSavingSessions::keysAndConcurrentChanges()
{
    QFETCH(QString, keyType);
    QFETCH(QStringList, keys);
    QFETCH(QString, zone);
    QFETCH(QString, readBack);
    QFETCH(QString, concurrent);
    QFETCH(bool, refused);

    PELVOR_SCRATCH_DATABASE(db);
    if (!zone.isEmpty()) {
        QString error;
        QVERIFY2(PelvorTest::loadTimeZone(zone, &error), qPrintable(error));
    }
    const QString select = QStringLiteral("SELECT %1, v FROM t ORDER BY k").arg(readBack);

    for (const bool deleting : {false, true}) {
        QStringList values;
        for (int i = 0; i < keys.size(); ++i)
            values.append(QStringLiteral("(%1, 'r%2')").arg(keys.at(i)).arg(i));
        QVERIFY2(db.admin().exec(QStringLiteral("DROP TABLE IF EXISTS t; SET time_zone = '+00:00';"
                                                "CREATE TABLE t (k %1 NOT NULL PRIMARY KEY, v VARCHAR(20));"
                                                "INSERT INTO t VALUES %2")
                                     .arg(keyType, values.join(QStringLiteral(", ")))),
                 qPrintable(db.error()));
        auto bridge = PelvorTest::connectedGridBridge();
        QVERIFY(bridge);
        // A server whose default time zone is `zone`, as the program's
        // session starts with it.
        if (!zone.isEmpty())
            QVERIFY(bridge->programSession()->executeUpdateSync(QStringLiteral("SET time_zone = '%1'").arg(zone)));
        LiveGrid grid(bridge.get(), db.name(), QStringLiteral("t"));
        QVERIFY(grid.open());
        ModalResponder responder;
        if (!concurrent.isEmpty())
            QVERIFY2(db.admin().exec(concurrent), qPrintable(db.error()));
        const QList<Row> before = tableRows(db.admin(), select);

        // r0 is the row the test is about, r1 goes with it in the same unit.
        const int target = gridRowOf(grid, 1, QStringLiteral("r0"));
        const int other = gridRowOf(grid, 1, QStringLiteral("r1"));
        QVERIFY(target >= 0 && other >= 0);
        QList<Row> expected = before;
        if (deleting) {
            responder.queueButton(QMessageBox::Yes);
            grid.selectRows({target, other});
            QVERIFY(grid.invoke("deleteSelectedRecords"));
            expected.erase(std::remove_if(expected.begin(), expected.end(),
                                          [](const Row& r) { return r.at(1) == "r0" || r.at(1) == "r1"; }),
                           expected.end());
        } else {
            QVERIFY(grid.model->setData(grid.model->index(target, 1), QStringLiteral("edited")));
            QVERIFY(grid.model->setData(grid.model->index(other, 1), QStringLiteral("also")));
            QVERIFY(grid.invoke("saveChanges"));
            for (Row& r : expected) {
                if (r.at(1) == "r0")
                    r[1] = "edited";
                else if (r.at(1) == "r1")
                    r[1] = "also";
            }
        }
        const QString title = deleting ? QStringLiteral("Delete Error") : QStringLiteral("Save Error");
        if (refused) {
            QCOMPARE(responder.last().title, title);
            QVERIFY2(responder.last().text.contains(QLatin1String("was changed or deleted on the server since it "
                                                                  "was loaded")),
                     qPrintable(responder.last().text));
            QCOMPARE(tableRows(db.admin(), select), before);
        } else {
            QVERIFY2(responder.last().title != title, qPrintable(responder.last().text));
            QCOMPARE(tableRows(db.admin(), select), expected);
        }
        QVERIFY(grid.settled());
    }
}

// The program's session is lost while a query tab holds a setting on the
// user's: the grid's write opens a new session of the program's by itself
// and writes each row once, and the tab keeps its setting.
void TestGridSavingSessions::lostProgramSessionReopensForTheWrite_data()
{
    saveAndDeleteRows();
}

void TestGridSavingSessions::lostProgramSessionReopensForTheWrite()
{
    QFETCH(bool, deleting);
    PELVOR_SCRATCH_DATABASE(db);
    SharedConnectionGrid shared;
    QVERIFY2(shared.open(db), qPrintable(db.error()));
    LiveGrid& grid = *shared.grid;
    ModalResponder responder;
    const QString select = QStringLiteral("SELECT id, name FROM t ORDER BY id");

    const int first = gridRowOf(grid, 0, qint64(1));
    if (deleting) {
        grid.selectRows({first, gridRowOf(grid, 0, qint64(2))});
    } else {
        QVERIFY(grid.model->setData(grid.model->index(first, 1), QStringLiteral("x")));
        grid.model->addNewRow();
        QVERIFY(grid.model->setData(grid.model->index(grid.model->rowCount() - 1, 1), QStringLiteral("new")));
    }
    // A query tab's setting lives on the user's session; the program's
    // session, which holds none, is lost.
    QVERIFY(PelvorTest::userRuns(*shared.bridge->userSession(), QStringLiteral("SET @tab_setting = 1")));
    QVERIFY(PelvorTest::killSessionAndWait(db.admin(), PelvorTest::sessionId(*shared.bridge)));

    // The write goes on a new session of the program's, once.
    QVERIFY(writeAsTheUser(grid, responder, deleting));
    QVERIFY2(!responder.last().title.endsWith(QLatin1String("Error")), qPrintable(responder.last().text));
    QCOMPARE(tableRows(db.admin(), select),
             deleting ? QList<Row>{} : (QList<Row>{row({"1", "x"}), row({"2", "b"}), row({"3", "new"})}));
    // The tab keeps its setting and hears of no loss.
    const QueryResult setting = shared.bridge->userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT @tab_setting")));
    QVERIFY2(setting.error.isEmpty(), qPrintable(setting.error));
    QCOMPARE(setting.rows.value(0).value(0).toString(), QStringLiteral("1"));
}

// A query tab's transaction is the user's: a grid write commits on its own,
// neither joining it nor ending it.
void TestGridSavingSessions::queryTabTransactionIsNeitherJoinedNorEnded_data()
{
    saveAndDeleteRows();
}

void TestGridSavingSessions::queryTabTransactionIsNeitherJoinedNorEnded()
{
    QFETCH(bool, deleting);
    PELVOR_SCRATCH_DATABASE(db);
    SharedConnectionGrid shared;
    QVERIFY2(shared.open(db), qPrintable(db.error()));
    LiveGrid& grid = *shared.grid;
    ModalResponder responder;

    // What a query tab sends.
    UserSession& tab = *shared.bridge->userSession();
    QVERIFY(tab.executeNativeQuerySync(UserSql(QStringLiteral("START TRANSACTION"))).error.isEmpty());
    QVERIFY(tab.executeNativeQuerySync(UserSql(QStringLiteral("INSERT INTO %1.t VALUES (9, 'tab')").arg(db.quotedName())))
                .error.isEmpty());

    const int first = gridRowOf(grid, 0, qint64(1));
    if (deleting)
        grid.selectRows({first});
    else
        QVERIFY(grid.model->setData(grid.model->index(first, 1), QStringLiteral("x")));
    QVERIFY(writeAsTheUser(grid, responder, deleting));
    QVERIFY2(!responder.last().title.endsWith(QLatin1String("Error")), qPrintable(responder.last().text));
    QVERIFY(!grid.model->hasChanges());
    // Committed: another session sees it while the tab's row is still the
    // tab's alone.
    QCOMPARE(tableRows(db.admin(), QStringLiteral("SELECT id, name FROM t ORDER BY id")),
             deleting ? QList<Row>{row({"2", "b"})} : (QList<Row>{row({"1", "x"}), row({"2", "b"})}));

    QVERIFY(tab.isInTransaction());
    QVERIFY(tab.executeNativeQuerySync(UserSql(QStringLiteral("ROLLBACK"))).error.isEmpty());
    QCOMPARE(tableRows(db.admin(), QStringLiteral("SELECT id, name FROM t ORDER BY id")),
             deleting ? QList<Row>{row({"2", "b"})} : (QList<Row>{row({"1", "x"}), row({"2", "b"})}));
}

// The server ran COMMIT and the answer never came: the save says that its
// outcome is unknown, keeps nothing that a second Save would insert again,
// and reloads what the server holds.
void TestGridSavingSessions::lostCommitAnswerIsNeverSentAgain()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name "
                                            "VARCHAR(20)); INSERT INTO t VALUES (1, 'a')")),
             qPrintable(db.error()));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile()), qPrintable(bridge.lastError()));
    LiveGrid grid(&bridge, db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;

    QVERIFY(grid.model->setData(grid.model->index(0, 1), QStringLiteral("x")));
    grid.model->addNewRow();
    QVERIFY(grid.model->setData(grid.model->index(1, 1), QStringLiteral("new")));
    proxy.cutAfterServerAnswers("COMMIT");
    QVERIFY(grid.invoke("saveChanges"));
    QVERIFY(proxy.triggered());
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
    QVERIFY2(responder.last().text.contains(QLatin1String("it is not known whether the server saved the rows")),
             qPrintable(responder.last().text));
    QVERIFY(!grid.model->hasChanges());
    QVERIFY(grid.settled());

    // The grid reloaded through a new connection and shows the server's rows.
    QCOMPARE(grid.model->loadedRowCount(), 2);
    QCOMPARE(grid.cell(1, 1).toString(), QStringLiteral("new"));
    // Save again: nothing is pending, nothing goes out.
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(responder.count(), 1);
    QCOMPARE(tableRows(db.admin(), QStringLiteral("SELECT id, name FROM t ORDER BY id")),
             (QList<Row>{row({"1", "x"}), row({"2", "new"})}));
}

// A table without transactions on a connection that is lost: before the
// save the session is opened anew and the save goes through; while it runs
// the rows are read back on a new session and told as the server holds
// them, and nothing is kept to be sent again.
void TestGridSavingSessions::lostSessionWithoutTransactions_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("cut");       // "before the save", "answer", "before sending"
    QTest::addColumn<QByteArray>("marker"); // of the statement the cut meets
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QStringList>("told");  // lines of the box; empty when the save went through
    QTest::addColumn<QByteArray>("rowsAfter");

    const QString lost = QStringLiteral("The connection was lost while a row was being saved, and the table has no "
                                        "transactions:");
    for (const char* engine : {"MyISAM", "Aria"}) {
        auto add = [&](const char* name) { return &QTest::addRow("%s, %s", engine, name); };
        *add("lost before the save") << engine << "before the save" << QByteArray() << 0 << QStringList()
                                     << QByteArray("1:x,2:y");
        *add("row 2's answer lost") << engine << "answer" << QByteArray("UPDATE") << 2
                                    << QStringList{lost, "Row 1 (id = 1): saved.", "Row 2 (id = 2): saved."}
                                    << QByteArray("1:x,2:y");
        *add("cut before row 2 reached the server")
            << engine << "before sending" << QByteArray("UPDATE") << 2
            << QStringList{lost, "Row 1 (id = 1): saved.", "Row 2 (id = 2): not saved."} << QByteArray("1:x,2:b");
    }
}

void TestGridSavingSessions::lostSessionWithoutTransactions()
{
    QFETCH(QString, engine);
    QFETCH(QString, cut);
    QFETCH(QByteArray, marker);
    QFETCH(int, occurrence);
    QFETCH(QStringList, told);
    QFETCH(QByteArray, rowsAfter);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE = %1; "
                                            "INSERT INTO t VALUES (1, 'a'), (2, 'b')")
                                 .arg(engine)),
             qPrintable(db.error()));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile()), qPrintable(bridge.lastError()));
    LiveGrid grid(&bridge, db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    ModalResponder responder;
    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(1)), 1), QStringLiteral("x")));
    QVERIFY(grid.model->setData(grid.model->index(gridRowOf(grid, 0, qint64(2)), 1), QStringLiteral("y")));

    if (cut == QLatin1String("before the save"))
        proxy.cutAll();
    else if (cut == QLatin1String("answer"))
        proxy.cutAfterServerAnswers(marker, occurrence);
    else
        proxy.cutBeforeSending(marker, occurrence);
    QVERIFY(grid.invoke("saveChanges"));
    const QString select = QStringLiteral("SELECT GROUP_CONCAT(id, ':', name ORDER BY id) FROM t");
    QVERIFY2(db.admin().scalar(select) == rowsAfter, qPrintable(responder.last().text));
    if (told.isEmpty()) {
        QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
        QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("Changes saved successfully."));
    } else {
        QVERIFY(proxy.triggered());
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
        const QStringList lines = responder.last().text.split(QLatin1Char('\n'));
        for (const QString& line : std::as_const(told))
            QVERIFY2(lines.contains(line), qPrintable(responder.last().text));
    }
    QVERIFY(grid.settled());
    QVERIFY(!grid.model->hasChanges());
    // Save again: nothing goes out twice.
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(db.admin().scalar(select), rowsAfter);
}

// Two windows on one row: the second one's save of another column finds
// the FLOAT the first one changed, however small the change, and
// overwrites nothing.
void TestGridSavingSessions::floatChangeOfAnotherWindowIsKept_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("loaded");   // f as both windows read it
    QTest::addColumn<QString>("typed");    // f as the first window saves it; empty: it saves nothing
    QTest::addColumn<bool>("refused");     // the second window's save

    for (const char* engine : {"InnoDB", "MyISAM"}) {
        QTest::addRow("%s, 0.1 changed to 0.25", engine) << engine << "0.1" << "0.25" << true;
        QTest::addRow("%s, a change past the sixth digit", engine) << engine << "1.234567" << "1.234568" << true;
        QTest::addRow("%s, NULL changed to 0", engine) << engine << "NULL" << "0" << true;
        QTest::addRow("%s, 16777218 changed to 16777216", engine) << engine << "16777218" << "16777216" << true;
        QTest::addRow("%s, left alone", engine) << engine << "0.1" << "" << false;
        QTest::addRow("%s, NULL left alone", engine) << engine << "NULL" << "" << false;
    }
}

void TestGridSavingSessions::floatChangeOfAnotherWindowIsKept()
{
    QFETCH(QString, engine);
    QFETCH(QString, loaded);
    QFETCH(QString, typed);
    QFETCH(bool, refused);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, f FLOAT NULL, v VARCHAR(20)) ENGINE = "
                                            "%1; INSERT INTO t VALUES (1, %2, 'a'), (2, 0.5, 'b')")
                                 .arg(engine, loaded)),
             qPrintable(db.error()));
    LiveGrid first(db.name(), QStringLiteral("t"));
    LiveGrid second(db.name(), QStringLiteral("t"));
    QVERIFY(first.open());
    QVERIFY(second.open());
    ModalResponder responder;
    const QString select = QStringLiteral("SELECT CONCAT_WS(':', id, CAST(f AS DOUBLE), v) FROM t WHERE id = 1");
    if (!typed.isEmpty()) {
        QVERIFY(first.model->setData(first.model->index(gridRowOf(first, 0, qint64(1)), 1), typed));
        QVERIFY(first.invoke("saveChanges"));
        QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
    }
    const QByteArray afterFirst = db.admin().scalar(select);

    QVERIFY(second.model->setData(second.model->index(gridRowOf(second, 0, qint64(1)), 2), QStringLiteral("b")));
    QVERIFY(second.invoke("saveChanges"));
    if (refused) {
        QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
        QVERIFY2(responder.last().text.startsWith(QLatin1String("Failed to update existing row: row 1 (id = 1) was "
                                                                "changed or deleted on the server since it was loaded.")),
                 qPrintable(responder.last().text));
        QCOMPARE(db.admin().scalar(select), afterFirst);
    } else {
        QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));
        QCOMPARE(db.admin().scalar(select), QByteArray(afterFirst).replace(":a", ":b"));
    }
}

// Another window saves the row after the second window showed its page but
// before what is read beside that page (the table's key and columns, then
// a FLOAT's stored value or a TIMESTAMP key's instant) came in: the second
// window keeps the row as it showed it, and its save of the same column is
// refused as one of a row changed since it was loaded.
void TestGridSavingSessions::changeBeforeExactValuesIsKept_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("columns"); // the key `k`, then `name`
    QTest::addColumn<QString>("values");  // of the one row, whose name is 'n'

    const QString floats = QStringLiteral("k INT PRIMARY KEY, name VARCHAR(20), f FLOAT, d DOUBLE");
    for (const char* engine : {"MyISAM", "InnoDB"})
        QTest::addRow("%s, a FLOAT and a DOUBLE beside the name", engine) << engine << floats << "1, 'n', 1.5, 0.25";
    QTest::newRow("MyISAM, a TIMESTAMP key") << "MyISAM" << "k TIMESTAMP PRIMARY KEY, name VARCHAR(20)"
                                             << "'2024-01-02 03:04:05', 'n'";
}

void TestGridSavingSessions::changeBeforeExactValuesIsKept()
{
    QFETCH(QString, engine);
    QFETCH(QString, columns);
    QFETCH(QString, values);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (%1) ENGINE = %2; INSERT INTO t VALUES (%3)")
                                 .arg(columns, engine, values)),
             qPrintable(db.error()));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile()), qPrintable(bridge.lastError()));
    auto releaseAtEnd = qScopeGuard([&proxy] { proxy.cutAll(); });

    // The second window's page shows; what its load reads next waits.
    proxy.holdAnswerTo("INFORMATION_SCHEMA.COLUMNS");
    LiveGrid second(&bridge, db.name(), QStringLiteral("t"));
    QVERIFY(second.showActive());
    QVERIFY(QTest::qWaitFor([&] { return second.model->loadedRowCount() == 1 && proxy.holdingAnswer(); }, 20000));
    QCOMPARE(second.cell(0, 1).toString(), QStringLiteral("n"));

    LiveGrid first(db.name(), QStringLiteral("t"));
    QVERIFY(first.open());
    ModalResponder responder;
    QVERIFY(first.model->setData(first.model->index(0, 1), QStringLiteral("a")));
    QVERIFY(first.invoke("saveChanges"));
    QVERIFY2(responder.count() == 0, qPrintable(responder.last().text));

    proxy.releaseHeld();
    QVERIFY(second.settled());
    QCOMPARE(second.cell(0, 1).toString(), QStringLiteral("n"));
    QVERIFY(second.model->setData(second.model->index(0, 1), QStringLiteral("b")));
    QVERIFY(second.invoke("saveChanges"));
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Save Error"));
    QVERIFY2(responder.last().text.startsWith(QLatin1String("Failed to update existing row: row 1 (k = "))
                 && responder.last().text.contains(QLatin1String(
                     ") was changed or deleted on the server since it was loaded. Nothing was saved.")),
             qPrintable(responder.last().text));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT name FROM t")), QByteArray("a"));
}

PELVOR_TEST_MAIN(TestGridSavingSessions)
#include "tst_gridsavingsessions.moc"
