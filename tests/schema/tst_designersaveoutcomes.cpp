#include "testmain.h"

#include "designersavefixture.h"

// What the user sees of a save in the table designer against the real
// server: hostile names and values kept out of the SQL, the outcome of a
// failure or a lost answer, and the waits on a busy or lost connection.
class TestDesignerSaveOutcomes : public QObject
{
    Q_OBJECT

private slots:
    void hostileNames();
    void outcomesTheUserSees();
    void lostAnswer_data();
    void lostAnswer();
    void valuesThatCannotGoIntoSql_data();
    void valuesThatCannotGoIntoSql();
    void typedTypeAndLengthLeaveTheSessionAsItWas_data();
    void typedTypeAndLengthLeaveTheSessionAsItWas();
    void readsAgainWhenTheConnectionIsBack();
    void saveWaitsOffTheGuiThread();
    void saveWaitsForATabsLock_data();
    void saveWaitsForATabsLock();
    void opensAndEditsWhileTheConnectionIsBusy();
};

void TestDesignerSaveOutcomes::hostileNames()
{
    PELVOR_REQUIRE_SERVER();
    HostileDatabase hostileDb;
    QVERIFY2(hostileDb.admin.isOpen(), qPrintable(hostileDb.admin.error()));
    PelvorTest::AdminConnection& admin = hostileDb.admin;
    const QString hostile = HostileDatabase::hostile;
    const QString database = hostileDb.name;
    const QString comment = QStringLiteral("x'; DROP TABLE canary; -- ");
    QVERIFY2(admin.exec(QStringLiteral("CREATE DATABASE %1;"
                                       "CREATE TABLE %1.canary (id INT PRIMARY KEY);"
                                       "CREATE TABLE %1.%2 (%3 INT NOT NULL, other INT NULL COMMENT '%4', "
                                       "PRIMARY KEY (%3))")
                             .arg(quotedName(database), quotedName(hostile), quotedName(hostile),
                                  escapeSqlString(comment))),
             qPrintable(admin.error()));

    HostedDesigner hosted;
    QVERIFY(hosted.open(database, hostile));
    TableDesigner* designer = hosted.designer;
    DesignerDriver& driver = *hosted.driver;

    // The key column renamed and the commented column moved ahead of it.
    QVERIFY(driver.apply(QStringLiteral("rename|0|") + hostile + QStringLiteral("2")));
    QVERIFY(driver.apply(QStringLiteral("up|1")));
    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(designer));
    QVERIFY2(sawBox(responder, QStringLiteral("Success"), QStringLiteral("Saved successfully.")),
             qPrintable(boxes(responder)));

    const QList<Row> columns = admin.query(
        QStringLiteral("SELECT COLUMN_NAME, COLUMN_COMMENT, COLUMN_KEY FROM information_schema.COLUMNS "
                       "WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2 ORDER BY ORDINAL_POSITION")
            .arg(sqlNameLiteral(database), sqlNameLiteral(hostile)));
    QCOMPARE(columns.size(), 2);
    QCOMPARE(QString::fromUtf8(columns.at(0).at(0)), QStringLiteral("other"));
    QCOMPARE(QString::fromUtf8(columns.at(0).at(1)), comment);
    QCOMPARE(QString::fromUtf8(columns.at(1).at(0)), hostile + QStringLiteral("2"));
    QCOMPARE(columns.at(1).at(2), QByteArray("PRI"));
    QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 "
                                         "AND TABLE_NAME = 'canary'")
                              .arg(sqlNameLiteral(database))),
             QByteArray("1"));
}

void TestDesignerSaveOutcomes::outcomesTheUserSees()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(0)), qPrintable(db.error()));
    const QString before = showCreate(db.admin(), db.name(), QStringLiteral("items"));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("items")));
    TableDesigner* designer = hosted.designer;
    DesignerDriver& driver = *hosted.driver;
    QTabWidget& tabs = hosted.tabs;
    PelvorTest::ModalResponder responder;
    QSignalSpy updated(designer, &TableDesigner::schemaUpdated);

    // A change the server refuses: "Save Failed" with its message, nothing
    // changed, the mark stays (so a closing tab stays open). Not null on a
    // nullable column is refused only for the NULL a row holds.
    QVERIFY(driver.apply(QStringLiteral("notnull|3|on"))); // price holds a NULL
    QVERIFY(DesignerDriver::save(designer));
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
    QCOMPARE(responder.last().icon, QMessageBox::Critical);
    QCOMPARE(responder.last().text, QStringLiteral("Query failed: Data truncated for column 'price' at row 2"));
    QCOMPARE(updated.count(), 0);
    QVERIFY(designer->isModified());
    QCOMPARE(tabs.tabText(0), QStringLiteral("* items"));
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("items")), before);

    // The edit made good: the success box, then the signal with the table,
    // then no mark.
    QVERIFY(driver.apply(QStringLiteral("notnull|3|off")));
    QVERIFY(driver.apply(QStringLiteral("comment|4|plain")));
    const QMetaObject::Connection afterBox =
        QObject::connect(designer, &TableDesigner::schemaUpdated, designer, [&] {
            QCOMPARE(responder.count(), 2);
            QCOMPARE(responder.last().text, QStringLiteral("Saved successfully."));
        });
    QVERIFY(DesignerDriver::save(designer));
    QObject::disconnect(afterBox);
    QCOMPARE(responder.last().title, QStringLiteral("Success"));
    QCOMPARE(responder.last().icon, QMessageBox::Information);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.first().first().toString(), QStringLiteral("items"));
    QCOMPARE(tabs.tabText(0), QStringLiteral("items"));
    QVERIFY(!designer->isModified());

    // Clearing every key flag says nothing about the key: nothing to save,
    // so no mark, and Save says so.
    QVERIFY(driver.waitForLoads());
    QVERIFY(driver.apply(QStringLiteral("key|0")));
    QVERIFY(!designer->isModified());
    QCOMPARE(tabs.tabText(0), QStringLiteral("items"));
    QVERIFY(DesignerDriver::save(designer));
    QCOMPARE(responder.last().title, QStringLiteral("No Changes"));
    QCOMPARE(responder.last().text, QStringLiteral("No changes detected."));
    QVERIFY(!designer->isModified());

    // Narrowing on a server whose default sql_mode clips instead of
    // refusing (the program's session starts with it): the change is made,
    // and the box says what the server clipped.
    QVERIFY(driver.apply(QStringLiteral("key|0")));
    QVERIFY(db.admin().exec(QStringLiteral("INSERT INTO items (code, qty) VALUES ('abcdefghij', 70000)")));
    QVERIFY(hosted.bridge->programSession()->executeUpdateSync(QStringLiteral("SET SESSION sql_mode = ''")));
    QVERIFY(driver.apply(QStringLiteral("length|1|3")));
    QVERIFY(driver.apply(QStringLiteral("type|2|smallint")));
    const int savesBefore = int(updated.count());
    QVERIFY(DesignerDriver::save(designer));
    QCOMPARE(responder.last().title, QStringLiteral("Saved with Warnings"));
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    QVERIFY2(responder.last().text.contains(QStringLiteral("Data truncated for column 'code'"))
                 && responder.last().text.contains(QStringLiteral("Out of range value for column 'qty'")),
             qPrintable(responder.last().text));
    QCOMPARE(int(updated.count()), savesBefore + 1);
    QVERIFY(driver.waitForLoads());
    QVERIFY(!designer->isModified());
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT CONCAT(code, '|', qty) FROM items WHERE code LIKE 'abc%'")),
             QByteArray("abc|32767"));

    // Without a connection: "Save Failed" with "Not connected".
    QVERIFY(driver.apply(QStringLiteral("comment|4|again")));
    hosted.bridge.reset();
    QVERIFY(DesignerDriver::save(designer));
    QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
    QCOMPARE(responder.last().text, QStringLiteral("Not connected"));
}

void TestDesignerSaveOutcomes::lostAnswer_data()
{
    QTest::addColumn<bool>("serverRanIt"); // the ALTER reached the server before the cut
    QTest::newRow("answer lost after the server made the change") << true;
    QTest::newRow("connection cut before the change reached the server") << false;
}

void TestDesignerSaveOutcomes::lostAnswer()
{
    QFETCH(bool, serverRanIt);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(0)), qPrintable(db.error()));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());

    // The designer's connection goes through the proxy.
    HostedDesigner hosted;
    QVERIFY(hosted.openWith(proxy.profile(db.name()), db.name(), QStringLiteral("items")));
    QVERIFY(hosted.driver->apply(QStringLiteral("append|extra|int|")));
    QCOMPARE(hosted.tabs.tabText(0), QStringLiteral("* items"));

    if (serverRanIt)
        proxy.cutAfterServerAnswers("ALTER TABLE");
    else
        proxy.cutBeforeSending("ALTER TABLE");
    PelvorTest::ModalResponder responder;
    QSignalSpy updated(hosted.designer, &TableDesigner::schemaUpdated);
    QVERIFY(DesignerDriver::save(hosted.designer));
    QVERIFY(proxy.triggered());
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Save Outcome Unknown"));
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    QVERIFY2(responder.last().text.contains(QStringLiteral("not known")), qPrintable(responder.last().text));
    QCOMPARE(updated.count(), 0);

    // The designer shows what the server holds, on a new connection, and a
    // second Save has nothing to send twice.
    const QByteArray extras = db.admin().scalar(
        QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = %1 "
                       "AND TABLE_NAME = 'items' AND COLUMN_NAME = 'extra'")
            .arg(sqlNameLiteral(db.name())));
    QCOMPARE(extras, serverRanIt ? QByteArray("1") : QByteArray("0"));
    QVERIFY(hosted.driver->waitForLoads());
    QStringList names;
    const QList<ColumnDefinition> rows = hosted.driver->rows();
    for (const ColumnDefinition& row : rows)
        names.append(row.name);
    QCOMPARE(names.contains(QStringLiteral("extra")), serverRanIt);
    QCOMPARE(names.size(), serverRanIt ? 7 : 6);
    QCOMPARE(hosted.tabs.tabText(0), QStringLiteral("items"));
    QVERIFY(DesignerDriver::save(hosted.designer));
    QCOMPARE(responder.last().title, QStringLiteral("No Changes"));
}

void TestDesignerSaveOutcomes::valuesThatCannotGoIntoSql_data()
{
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QString>("field");

    QTest::newRow("auto increment with a letter") << QStringList{"autoinc|12a"} << QStringLiteral("Auto Increment");
    QTest::newRow("auto increment with a statement")
        << QStringList{"autoinc|1; DROP TABLE cats"} << QStringLiteral("Auto Increment");
    QTest::newRow("sub part that is not a number")
        << QStringList{"indexdialog|2|sub:0:1x"} << QStringLiteral("Fields of index \"idx_title\"");
    QTest::newRow("a changed foreign key on MyISAM")
        << QStringList{"engine|MyISAM", "fkdelete|0|CASCADE"} << QStringLiteral("Engine");
    QTest::newRow("typed fields with a statement")
        << QStringList{"indexfields|2|`title`); DROP TABLE cats; --"} << QStringLiteral("Fields of index \"idx_title\"");
}

void TestDesignerSaveOutcomes::valuesThatCannotGoIntoSql()
{
    QFETCH(QStringList, edits);
    QFETCH(QString, field);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(2)), qPrintable(db.error()));
    const QString before = showCreate(db.admin(), db.name(), QStringLiteral("docs"));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("docs")));
    for (const QString& edit : std::as_const(edits))
        QVERIFY2(hosted.driver->apply(edit), qPrintable(hosted.driver->error()));
    // Something that could be saved comes along, so only the refusal stops it.
    QVERIFY(hosted.driver->apply(QStringLiteral("comment|4|would be saved")));

    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(hosted.designer));
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    QVERIFY2(responder.last().text.contains(field), qPrintable(responder.last().text));
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("docs")), before);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM cats")), QByteArray("3"));
    QVERIFY(hosted.designer->isModified());
}

void TestDesignerSaveOutcomes::typedTypeAndLengthLeaveTheSessionAsItWas_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("field");

    QTest::newRow("length, then SET NAMES")
        << "length|1|30) NULL; SET NAMES latin1 #" << QStringLiteral("Length of column \"name\"");
    QTest::newRow("length, then a temporary table")
        << "length|1|10); CREATE TEMPORARY TABLE u (id INT); -- " << QStringLiteral("Length of column \"name\"");
    QTest::newRow("length, then ANSI_QUOTES")
        << "length|1|30) NULL; SET sql_mode = 'ANSI_QUOTES' #" << QStringLiteral("Length of column \"name\"");
    QTest::newRow("type, then SET NAMES")
        << "type|1|INT; SET NAMES latin1; -- " << QStringLiteral("Type of column \"name\"");
}

// A Type or Length cell with a statement after its value: the save is
// refused naming the cell, the table stays as it was, and the program's
// session, on which the grids write, is left as it was: a later grid save
// stores UTF-8 into the real table.
void TestDesignerSaveOutcomes::typedTypeAndLengthLeaveTheSessionAsItWas()
{
    QFETCH(QString, edit);
    QFETCH(QString, field);
    PELVOR_SCRATCH_DATABASE(db);
    // A name that an INT column takes: sent as typed, each edit would run.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(30) NULL) ENGINE=InnoDB;"
                                            "INSERT INTO t VALUES (1, '7');"
                                            "CREATE TABLE u (id INT PRIMARY KEY, w VARCHAR(10) NULL) ENGINE=InnoDB;"
                                            "INSERT INTO u VALUES (1, 'real'), (2, 'real')")),
             qPrintable(db.error()));
    const QString before = showCreate(db.admin(), db.name(), QStringLiteral("t"));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("t")));
    QVERIFY2(hosted.driver->apply(edit), qPrintable(hosted.driver->error()));
    {
        PelvorTest::ModalResponder responder;
        QVERIFY(DesignerDriver::save(hosted.designer));
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
        QVERIFY2(responder.last().text.contains(field), qPrintable(boxes(responder)));
    }
    QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("t")), before);
    QVERIFY(hosted.designer->isModified());

    ServerSession* program = hosted.bridge->programSession();
    QCOMPARE(program->executeScalar(QStringLiteral("SELECT @@SESSION.character_set_client")),
             QVariant(QStringLiteral("utf8mb4")));
    QVERIFY(!program->executeScalar(QStringLiteral("SELECT @@SESSION.sql_mode")).toString().contains(
        QLatin1String("ANSI_QUOTES")));
    // A grid of the same connection sees the real table and stores the
    // text as typed.
    PelvorTest::LiveGrid grid(hosted.bridge.get(), db.name(), QStringLiteral("u"));
    QVERIFY(grid.open());
    QCOMPARE(grid.model->rowCount(), 2);
    QVERIFY(grid.model->setData(grid.model->index(0, 1), QString::fromUtf8("\xC3\xA9t\xC3\xA9")));
    QVERIFY(grid.invoke("saveChanges"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT HEX(w) FROM u WHERE id = 1")), QByteArray("C3A974C3A9"));
}

void TestDesignerSaveOutcomes::readsAgainWhenTheConnectionIsBack()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(0)), qPrintable(db.error()));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    HostedDesigner hosted;
    QVERIFY(hosted.openWith(proxy.profile(db.name()), db.name(), QStringLiteral("items")));
    TableDesigner* designer = hosted.designer;
    QVERIFY(hosted.driver->apply(QStringLiteral("append|extra|int|")));

    // The answer is lost and the server stays out of reach for a while.
    proxy.cutAfterServerAnswers("ALTER TABLE");
    proxy.setRefusing(true);
    PelvorTest::ModalResponder responder;
    QVERIFY(DesignerDriver::save(designer));
    QCOMPARE(responder.last().title, QStringLiteral("Save Outcome Unknown"));
    QVERIFY(designer->isWaitingForConnection());
    auto* notice = designer->findChild<QLabel*>(QStringLiteral("designerNotice"));
    QVERIFY(notice && !notice->isHidden());
    QVERIFY2(notice->text().contains(QStringLiteral("read again")), qPrintable(notice->text()));
    // Meanwhile the design stays as it was, and Save says why it waits.
    QTest::qWait(300);
    QCOMPARE(hosted.driver->rows().size(), 7);
    QVERIFY(DesignerDriver::save(designer));
    QCOMPARE(responder.last().title, QStringLiteral("Save Failed"));
    QVERIFY2(responder.last().text.contains(QStringLiteral("not back yet")), qPrintable(responder.last().text));

    // The server is back: the designer reads the table again by itself.
    proxy.setRefusing(false);
    QTRY_VERIFY_WITH_TIMEOUT(!designer->isWaitingForConnection(), 10000);
    QVERIFY(hosted.driver->waitForLoads());
    QVERIFY(notice->isHidden());
    QStringList names;
    for (const ColumnDefinition& row : hosted.driver->rows())
        names.append(row.name);
    QCOMPARE(names, (QStringList{"id", "code", "qty", "price", "note", "made", "extra"}));
    QVERIFY(!designer->isModified());
    QVERIFY(DesignerDriver::save(designer));
    QCOMPARE(responder.last().title, QStringLiteral("No Changes"));
}

void TestDesignerSaveOutcomes::saveWaitsOffTheGuiThread()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(0)), qPrintable(db.error()));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("items")));
    QVERIFY(hosted.driver->apply(QStringLiteral("comment|4|while busy")));

    // The program's session runs a long statement of its own (a page of
    // another tab, say), which is ended while the save waits for it.
    DatabaseBridge* bridge = hosted.bridge.get();
    const QString sleep = QStringLiteral("SELECT SLEEP(3) AS designer_save_waits");
    const QFuture<QueryResult> other = bridge->executeNativeQuery(sleep);
    const QByteArray running = PelvorTest::waitForRunningStatement(db.admin(), sleep);
    QVERIFY(!running.isEmpty());
    QTimer::singleShot(500, bridge, [&db, running] { PelvorTest::killQuery(db.admin(), running.toULongLong()); });

    PelvorTest::ModalResponder responder;
    // The window goes on while the other statement runs: a save that
    // waited for the session on the GUI thread would count no turn.
    const PelvorTest::EventLoopTurns turns([&other] { return !other.isFinished(); });
    QElapsedTimer took;
    took.start();
    QVERIFY(DesignerDriver::save(hosted.designer));
    QVERIFY2(turns.count() >= 3, qPrintable(QStringLiteral("the window turned %1 times").arg(turns.count())));
    QVERIFY2(took.elapsed() < 2500, qPrintable(QStringLiteral("the save took %1 ms").arg(took.elapsed())));
    QVERIFY(other.isFinished());
    QCOMPARE(responder.last().title, QStringLiteral("Success"));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COLUMN_COMMENT FROM information_schema.COLUMNS WHERE "
                                              "TABLE_SCHEMA = %1 AND TABLE_NAME = 'items' AND COLUMN_NAME = 'note'")
                                   .arg(sqlNameLiteral(db.name()))),
             QByteArray("while busy"));
}

// A query tab holds the table (its open transaction read it, LOCK TABLES,
// FLUSH TABLES ... FOR EXPORT): the save waits on the server, off the GUI
// thread, its notice says what it waits for, and its end is told as it is:
// stopped, the server's lock wait timeout, or made once the tab let go.
void TestDesignerSaveOutcomes::saveWaitsForATabsLock_data()
{
    QTest::addColumn<QStringList>("hold");  // the tab's statements
    QTest::addColumn<QString>("release");   // the tab's, to let go
    QTest::addColumn<QString>("end");       // "stop", "release" or "timeout"
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("holds"); // what the notice says the connection's tab holds, and its end

    const QStringList readInTransaction{QStringLiteral("START TRANSACTION"), QStringLiteral("SELECT * FROM items")};
    const QString transaction = QStringLiteral("an open transaction: its COMMIT or ROLLBACK");
    const QString locks = QStringLiteral("table locks (LOCK TABLES or FLUSH TABLES): its UNLOCK TABLES");
    QTest::newRow("a transaction that read the table, Stop") << readInTransaction << "ROLLBACK" << "stop"
                                                             << "Save Stopped" << transaction;
    QTest::newRow("a transaction that read the table, released") << readInTransaction << "ROLLBACK" << "release"
                                                                 << "Success" << transaction;
    QTest::newRow("FLUSH TABLES FOR EXPORT, the server's timeout")
        << QStringList{"FLUSH TABLES items FOR EXPORT"} << "UNLOCK TABLES" << "timeout" << "Save Failed" << locks;
    QTest::newRow("LOCK TABLES READ, Stop") << QStringList{"LOCK TABLES items READ"} << "UNLOCK TABLES" << "stop"
                                            << "Save Stopped" << locks;
}

void TestDesignerSaveOutcomes::saveWaitsForATabsLock()
{
    QFETCH(QStringList, hold);
    QFETCH(QString, release);
    QFETCH(QString, end);
    QFETCH(QString, box);
    QFETCH(QString, holds);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(0)), qPrintable(db.error()));
    HostedDesigner hosted;
    QVERIFY(hosted.open(db.name(), QStringLiteral("items")));
    TableDesigner* designer = hosted.designer;
    DatabaseBridge* bridge = hosted.bridge.get();
    if (end == QLatin1String("timeout")) {
        // A server that waits a second for a table's lock.
        QVERIFY(bridge->programSession()->executeUpdateSync(QStringLiteral("SET SESSION lock_wait_timeout = 1")));
    }
    const QString before = showCreate(db.admin(), db.name(), QStringLiteral("items"));
    QVERIFY(hosted.driver->apply(QStringLiteral("comment|4|while held")));
    UserSession* tab = bridge->userSession();
    // A check that fails lets go before the write's objects go, so that
    // nothing waits for the tab's lock.
    const auto letGo = qScopeGuard([tab, release] { tab->executeNativeQuerySync(UserSql(release)); });
    for (const QString& statement : std::as_const(hold))
        QVERIFY2(tab->executeNativeQueryInDatabaseSync(db.name(), UserSql(statement)).error.isEmpty(), qPrintable(tab->lastError()));

    PelvorTest::ModalResponder responder;
    auto* notice = designer->findChild<QLabel*>(QStringLiteral("designerNotice"));
    auto* stop = designer->findChild<QPushButton*>(QStringLiteral("designerStopButton"));
    QVERIFY(notice && stop);
    designer->saveChanges();
    QVERIFY(designer->isSaving());
    if (end != QLatin1String("timeout")) {
        QTRY_COMPARE_WITH_TIMEOUT(notice->text(),
                                  QStringLiteral("Saving the table's structure... Waiting for table metadata lock, "
                                                 "perhaps held by a query tab of this connection, which holds %1 "
                                                 "lets this go on.")
                                      .arg(holds),
                                  10000);
        QVERIFY(!stop->isHidden() && stop->isEnabled());
        // The window goes on while the save waits.
        PelvorTest::EventLoopTurns turns([designer] { return designer->isSaving(); });
        QVERIFY(turns.waitForTurns(20));
        QVERIFY(designer->isSaving());
    }
    if (end == QLatin1String("stop")) {
        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(notice->text(), QStringLiteral("Stopping the save..."));
        QVERIFY(!stop->isEnabled());
    } else if (end == QLatin1String("release")) {
        QVERIFY(tab->executeNativeQuerySync(UserSql(release)).error.isEmpty());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!designer->isSaving(), 20000);
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, box);
    QVERIFY(stop->isHidden());
    if (end == QLatin1String("timeout")) {
        QVERIFY2(responder.last().text.contains(QLatin1String("Lock wait timeout exceeded"))
                     && responder.last().text.endsWith(QLatin1String("The table's structure was not changed.")),
                 qPrintable(responder.last().text));
    }
    if (end != QLatin1String("release")) {
        // Nothing changed, and the design still holds the edit to save again.
        QVERIFY(tab->executeNativeQuerySync(UserSql(release)).error.isEmpty());
        QCOMPARE(showCreate(db.admin(), db.name(), QStringLiteral("items")), before);
        QVERIFY(designer->isModified());
    } else {
        QVERIFY(hosted.driver->waitForLoads());
        QVERIFY(!designer->isModified());
    }
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COLUMN_COMMENT FROM information_schema.COLUMNS WHERE "
                                              "TABLE_SCHEMA = %1 AND TABLE_NAME = 'items' AND COLUMN_NAME = 'note'")
                                   .arg(sqlNameLiteral(db.name()))),
             end == QLatin1String("release") ? QByteArray("while held") : QByteArray("a note"));
}

void TestDesignerSaveOutcomes::opensAndEditsWhileTheConnectionIsBusy()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(fixtureSql(0)), qPrintable(db.error()));
    HostedDesigner hosted;
    QVERIFY(hosted.connectTo(PelvorTest::serverConnectionInfo(db.name())));
    DatabaseBridge* bridge = hosted.bridge.get();
    const QString sleep = QStringLiteral("SELECT SLEEP(3) AS designer_opens_while_busy");
    const auto otherTabRuns = [&] {
        const QFuture<QueryResult> other = bridge->executeNativeQuery(sleep);
        return !PelvorTest::waitForRunningStatement(db.admin(), sleep).isEmpty() ? other : QFuture<QueryResult>();
    };

    // Opened while the program's session runs a long statement of its own:
    // the design is read once the session is free, and the window goes on.
    QFuture<QueryResult> other = otherTabRuns();
    QVERIFY(other.isValid());
    auto turns = std::make_unique<PelvorTest::EventLoopTurns>([&other] { return !other.isFinished(); });
    QVERIFY(hosted.show(db.name(), QStringLiteral("items")));
    QVERIFY(other.isFinished());
    // A wait for the connection would hold the window until the other
    // statement ended, and count no turn while it ran.
    QVERIFY2(turns->count() >= 3, qPrintable(QStringLiteral("the window turned %1 times").arg(turns->count())));

    // A character set picked while the connection is busy lists the
    // server's collations of that set at once.
    other = otherTabRuns();
    QVERIFY(other.isValid());
    turns = std::make_unique<PelvorTest::EventLoopTurns>([&other] { return !other.isFinished(); });
    QVERIFY(hosted.driver->apply(QStringLiteral("charset|latin1")));
    QVERIFY(turns->waitForTurns(3));
    QVERIFY(!other.isFinished());
    auto* collation = hosted.designer->findChild<QComboBox*>(QStringLiteral("collationCombo"));
    QStringList shown;
    for (int i = 0; i < collation->count(); ++i)
        shown.append(collation->itemText(i));
    QStringList wanted;
    for (const Row& row : db.admin().query(QStringLiteral("SELECT COLLATION_NAME FROM information_schema.COLLATIONS "
                                                          "WHERE CHARACTER_SET_NAME = 'latin1' ORDER BY COLLATION_NAME")))
        wanted.append(QString::fromUtf8(row.value(0)));
    QVERIFY(shown.contains(QStringLiteral("latin1_german2_ci")));
    QCOMPARE(QSet<QString>(shown.begin(), shown.end()) - QSet<QString>(wanted.begin(), wanted.end()),
             QSet<QString>{collation->currentText()});
    QTRY_VERIFY_WITH_TIMEOUT(other.isFinished(), 5000);
}

PELVOR_TEST_MAIN(TestDesignerSaveOutcomes)
#include "tst_designersaveoutcomes.moc"
