/*
 * Checks what closing a table design tab does, for each row of the data table: whether a question
 * is asked, whether the tab closes and what ends up on the server. Each run creates a table t,
 * connects one connection and adds a TableDesigner tab through focusOrAddTab. It waits for the
 * designer's loads, makes the row's edit, queues the row's button and requests the close. It then
 * checks the dialog, the tab count, the designer's deletion and v's column comment as read from
 * information_schema.
 */
#include "testmain.h"

#include "modalresponder.h"
#include "testserver.h"
#include "windowtesting.h"

#include "core/databasebridge.h"
#include "mainwindow/mainwindow.h"
#include "schema/tabledesigner.h"
#include "sqltext/sqlquoting.h"

#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTableWidget>

// A design tab in the main window: closing it with unsaved changes asks
// whether to save them.
class TestDesignTabs : public QObject
{
    Q_OBJECT

private slots:
    void closingAModifiedDesign_data();
    void closingAModifiedDesign();
};

void TestDesignTabs::closingAModifiedDesign_data()
{
    // "comment" (savable), "autoinc" (refused before sending), "undone" (typed and put back), "" (none)
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("answer");        // the button pressed on "Unsaved Changes"
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("comment");   // the column comment on the server afterwards

    // An answer of 0 means no button is queued; these rows expect no dialog at all.
    QTest::newRow("unmodified closes without a question") << QString() << 0 << true << "";
    QTest::newRow("an edit undone closes without a question") << "undone" << 0 << true << "";
    QTest::newRow("cancel keeps the tab and the edit")
        << "comment" << int(QMessageBox::Cancel) << false << "";
    QTest::newRow("discard closes and saves nothing")
        << "comment" << int(QMessageBox::Discard) << true << "";
    // This is the only row whose comment reaches the server. The text contains an apostrophe, so
    // the saved comment has to be quoted.
    QTest::newRow("save closes after saving") << "comment" << int(QMessageBox::Save) << true << "it's kept";
    // "12a" in Auto Increment makes the save fail before anything is sent, so the tab stays open
    // and the comment stays empty.
    QTest::newRow("a failed save keeps the tab")
        << "autoinc" << int(QMessageBox::Save) << false << "";
}

void TestDesignTabs::closingAModifiedDesign()
{
    QFETCH(QString, edit);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(QString, comment);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB")),
             qPrintable(db.error()));
    PelvorTest::ModalResponder responder;
    MainWindow window;
    ConnectionInfo info = PelvorTest::serverConnectionInfo();
    info.displayName = QStringLiteral("server");
    QTreeWidgetItem* connection = window.addConnectionItem(info);
    const QPointer<DatabaseBridge> bridge = PelvorTest::connectAndList(window, connection);
    QVERIFY(bridge);
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);

    auto* designer = new TableDesigner(db.name(), QStringLiteral("t"), bridge);
    // Watches the designer, so the test can check that it is deleted once its tab closes.
    const QPointer<TableDesigner> guarded(designer);
    window.focusOrAddTab(designer, QStringLiteral("Design: t"), QStringLiteral("table_design"), db.name(),
                         QStringLiteral("t"), nullptr, connection);
    QCOMPARE(tabs->count(), 1);
    // The edits are made only after the designer has finished loading.
    QTRY_VERIFY_WITH_TIMEOUT(!designer->hasPendingLoads(), 20000);

    if (edit == QLatin1String("comment") || edit == QLatin1String("undone")) {
        auto* grid = designer->findChild<QTableWidget*>(QStringLiteral("columnGrid"));
        // Row 1 is column v, and column 7 holds its comment, the value the final query reads.
        grid->item(1, 7)->setText(QStringLiteral("it's kept"));
        if (edit == QLatin1String("undone"))
            grid->item(1, 7)->setText(QString());
    } else if (edit == QLatin1String("autoinc")) {
        designer->findChild<QLineEdit*>(QStringLiteral("autoIncrementEdit"))->setText(QStringLiteral("12a"));
    }
    const bool modified = !edit.isEmpty() && edit != QLatin1String("undone");
    // A modified design shows "* " before its tab title.
    QCOMPARE(tabs->tabText(0), modified ? QStringLiteral("* Design: t") : QStringLiteral("Design: t"));

    if (answer != 0)
        responder.queueButton(QMessageBox::StandardButton(answer));
    emit tabs->tabCloseRequested(0);

    if (!modified) {
        QCOMPARE(responder.count(), 0);
    } else {
        // At least one dialog, since a failed save adds a "Save Failed" dialog after the question.
        QVERIFY(responder.count() >= 1);
        const PelvorTest::ModalResponder::Seen question = responder.seen().first();
        QCOMPARE(question.title, QStringLiteral("Unsaved Changes"));
        QCOMPARE(question.text, QStringLiteral("Table 't' has unsaved changes.\n"
                                               "Do you want to save them before closing?"));
    }
    // A save runs off this thread; the tab closes once it has ended.
    if (closed)
        QTRY_COMPARE(tabs->count(), 0);
    // The save error names the Auto Increment field.
    if (edit == QLatin1String("autoinc")) {
        QTRY_COMPARE(responder.last().title, QStringLiteral("Save Failed"));
        QVERIFY2(responder.last().text.contains(QStringLiteral("Auto Increment")), qPrintable(responder.last().text));
    }
    QCOMPARE(tabs->count(), closed ? 0 : 1);
    if (closed)
        QTRY_VERIFY(!guarded);
    else
        QCOMPARE(tabs->tabText(0), QStringLiteral("* Design: t"));
    // The schema name goes through sqlNameLiteral instead of being pasted in raw.
    QCOMPARE(QString::fromUtf8(db.admin().scalar(
                 QStringLiteral("SELECT COLUMN_COMMENT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = %1 "
                                "AND TABLE_NAME = 't' AND COLUMN_NAME = 'v'")
                     .arg(sqlNameLiteral(db.name())))),
             comment);
}

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
PELVOR_TEST_MAIN(TestDesignTabs)
#include "tst_designtabs.moc"
