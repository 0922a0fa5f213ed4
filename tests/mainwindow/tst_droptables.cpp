/*
 * Tests the table-drop confirmation dialog and the TableDropper that runs drops against a scratch
 * database on the test server. The dialog tests build DropTablesDialog directly and check its
 * title, question, name list, default foreign-key choice, and that Delete is enabled only while
 * the acknowledgement is checked. The drop tests connect a DatabaseBridge and queue answers on a
 * ModalResponder, which fills in or rejects each dialog as it appears. They then call dropTable or
 * dropTables with a completion callback. Afterwards they check which tables an admin connection
 * still sees, which boxes the responder met, and, for the foreign-key choice, that every session
 * still reads foreign_key_checks as 1.
 */
#include "bridgefixture.h"
#include "testmain.h"

#include "modalresponder.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "mainwindow/droptablesdialog.h"
#include "mainwindow/tabledropper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

using PelvorTest::AdminConnection;
using PelvorTest::ModalResponder;

namespace {

// Fills in the confirmation dialog as a user would: the foreign-key choice,
// the acknowledge box, then Delete.
std::function<void(QDialog*)> confirmWith(const QString& checks)
{
    // The lambda captures the choice by value because it runs later, when the dialog appears, long
    // after confirmWith has returned. The object names it looks up must match the ones the dialog
    // gives its widgets.
    return [checks](QDialog* dialog) {
        // The text must match one of the combo's items; the tests pass "Default", "Off" or "On".
        dialog->findChild<QComboBox*>(QStringLiteral("dropForeignKeyChecks"))->setCurrentText(checks);
        dialog->findChild<QCheckBox*>(QStringLiteral("dropAcknowledge"))->setChecked(true);
        dialog->findChild<QPushButton*>(QStringLiteral("dropDeleteButton"))->click();
    };
}


} // namespace

// Each drop test builds its own scratch database, bridge, responder and parent window, so no state
// carries from one test to the next.
class TestDropTables : public QObject
{
    Q_OBJECT

private slots:
    void dialogTexts_data();
    void dialogTexts();
    void deleteNeedsTheAcknowledgement();

    void dropsOneTableWithAnAwkwardName();
    void refusedDialogSendsNothing();
    void foreignKeyChoice_data();
    void foreignKeyChoice();
    void tableGoneReportsTheErrorAndTouchesNoOtherDatabase();
};

// The rows show where the name list is cut. One table is named in the question and has no names
// label. Five tables are all listed. Six tables show the first five followed by "...".
void TestDropTables::dialogTexts_data()
{
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("names");

    QTest::newRow("one") << QStringList{"orders"} << "Confirm Delete" << "Are you sure you want to delete \"orders\"?"
                         << QString();
    QTest::newRow("five") << QStringList{"a", "b", "c", "d", "e"} << "Confirm Delete Multiple"
                          << "Are you sure you want to delete 5 tables?" << "(a, b, c, d, e)";
    QTest::newRow("six") << QStringList{"a", "b", "c", "d", "e", "f"} << "Confirm Delete Multiple"
                         << "Are you sure you want to delete 6 tables?" << "(a, b, c, d, e, ...)";
}

void TestDropTables::dialogTexts()
{
    QFETCH(QStringList, tables);
    QFETCH(QString, title);
    QFETCH(QString, question);
    QFETCH(QString, names);

    DropTablesDialog dialog(tables);
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("dropQuestion"))->text(), question);
    auto* namesLabel = dialog.findChild<QLabel*>(QStringLiteral("dropNames"));
    // A missing dropNames label compares as an empty string, so the "one" row expects the dialog
    // to create no such label at all.
    QCOMPARE(namesLabel ? namesLabel->text() : QString(), names);
    QCOMPARE(dialog.foreignKeyChecks(), DropTablesDialog::ForeignKeyChecks::Default);

    // The acknowledgement reads whole.
    dialog.show();
    // The width check below is meaningful only once the dialog is shown and laid out, so the test
    // waits for the window to be exposed first.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("dropAcknowledge"));
    QCOMPARE(box->text(), QStringLiteral("I understand that this action is permanent and cannot be undone"));
    // A box narrower than its size hint would clip or elide the sentence; the message reports both
    // widths.
    QVERIFY2(box->width() >= box->sizeHint().width(),
             qPrintable(QStringLiteral("%1 pixels for %2").arg(box->width()).arg(box->sizeHint().width())));
}

// Delete follows the acknowledgement both ways: it is disabled at first, enabled by checking the
// box, and disabled again by unchecking it.
void TestDropTables::deleteNeedsTheAcknowledgement()
{
    DropTablesDialog dialog({QStringLiteral("a"), QStringLiteral("b")});
    auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("dropAcknowledge"));
    auto* remove = dialog.findChild<QPushButton*>(QStringLiteral("dropDeleteButton"));
    QVERIFY(box && remove);
    QVERIFY(!box->isChecked());
    QVERIFY(!remove->isEnabled());
    box->setChecked(true);
    QVERIFY(remove->isEnabled());
    box->setChecked(false);
    QVERIFY(!remove->isEnabled());
}

void TestDropTables::dropsOneTableWithAnAwkwardName()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    AdminConnection& admin = scratch.admin();
    // The name holds a backtick, a single quote and a backslash. In the CREATE statement the
    // backtick is doubled inside backtick quoting, so the dropper must quote the name the same way
    // to reach this table and no other.
    const QString awkward = QStringLiteral("a`b'c\\d");
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE `a``b'c\\d` (id INT); CREATE TABLE keep (id INT)")));

    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));

    ModalResponder responder;
    responder.queueDialogAction(confirmWith(QStringLiteral("Default")));
    QWidget window;
    bool dropped = false;
    // The dropper is a temporary, and the callback only sets a flag. QTRY_VERIFY then spins the
    // event loop until the drop reports its end.
    TableDropper(&window, &bridge, scratch.name(), {}).dropTable(awkward, [&dropped] { dropped = true; });
    QTRY_VERIFY(dropped);
    QCOMPARE(PelvorTest::tableNames(admin, scratch.name()), QStringList{"keep"});
    // One dialog means that a successful drop shows no message box after the confirmation.
    QCOMPARE(responder.count(), 1); // the confirmation only, no box
}

void TestDropTables::refusedDialogSendsNothing()
{
    PELVOR_SCRATCH_DATABASE(scratch);
    AdminConnection& admin = scratch.admin();
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE a (id INT); CREATE TABLE b (id INT)")));

    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));

    // With nothing queued, the responder answers each dialog by rejecting it.
    ModalResponder responder; // rejects the dialog
    QWidget window;
    TableDropper dropper(&window, &bridge, scratch.name(), {});
    int ended = 0;
    const auto end = [&ended] { ++ended; };
    dropper.dropTable(QStringLiteral("a"), end);
    dropper.dropTables({QStringLiteral("a"), QStringLiteral("b")}, end);
    // The empty list must not ask anything: after the three calls the responder has seen only two
    // dialogs.
    dropper.dropTables({}, end);
    QCOMPARE(responder.count(), 2);
    // This lets any queued callback run before the test checks that no end callback was called.
    QCoreApplication::processEvents();
    QCOMPARE(ended, 0);
    QCOMPARE(PelvorTest::tableNames(admin, scratch.name()), (QStringList{"a", "b"}));
}

void TestDropTables::foreignKeyChoice_data()
{
    QTest::addColumn<QString>("checks");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("warning");

    // The parent comes first: with the checks on its drop is refused while
    // the child still refers to it.
    QTest::newRow("Off drops the parent a child refers to") << "Off" << QStringList() << QString();
    // Under Default and On, the drop of parent fails because child still refers to it, while child
    // and other are still dropped afterwards. The warning carries this prefix followed by the
    // server's error.
    QTest::newRow("Default refuses the parent") << "Default" << QStringList{"parent"}
                                                << "Some tables could not be deleted. Last error: ";
    QTest::newRow("On refuses the parent") << "On" << QStringList{"parent"}
                                           << "Some tables could not be deleted. Last error: ";
}

void TestDropTables::foreignKeyChoice()
{
    QFETCH(QString, checks);
    QFETCH(QStringList, left);
    QFETCH(QString, warning);

    PELVOR_SCRATCH_DATABASE(scratch);
    AdminConnection& admin = scratch.admin();
    QVERIFY(admin.exec(QStringLiteral("CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB; "
                                      "CREATE TABLE child (id INT, parent_id INT, "
                                      "FOREIGN KEY (parent_id) REFERENCES parent (id)) ENGINE=InnoDB; "
                                      "CREATE TABLE other (id INT) ENGINE=InnoDB")));

    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    // This reads the variable on the program's session synchronously, so it can be checked before
    // the drops and after them.
    const auto programChecks = [&bridge] {
        return bridge.programSession()->executeScalar(QStringLiteral("SELECT @@foreign_key_checks")).toInt();
    };
    QCOMPARE(programChecks(), 1);

    // Between the drops (once the second has gone out), the program's
    // session is asked for its checks: the probe runs before the third.
    QFuture<QueryResult> between;
    // The timer fires every millisecond and looks for the progress dialog among the top-level
    // widgets. Once the label reads "Deleting child...", the parent's drop is over and the child's
    // has started, so the probe is sent exactly then.
    QTimer watch;
    watch.setInterval(1);
    connect(&watch, &QTimer::timeout, &watch, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<QProgressDialog*>(widget);
            // The isValid guard sends the probe only once, even if several widgets match within a
            // single pass.
            if (progress && progress->labelText() == QLatin1String("Deleting child...") && !between.isValid()) {
                between = bridge.executeNativeQuery(QStringLiteral("SELECT @@foreign_key_checks AS between_drops"));
                watch.stop();
            }
        }
    });
    watch.start();

    ModalResponder responder;
    responder.queueDialogAction(confirmWith(checks));
    QWidget window;
    bool ended = false;
    // The order matters: parent goes first, while child still refers to it, which is what makes
    // Default and On refuse it.
    TableDropper(&window, &bridge, scratch.name(), {})
        .dropTables({QStringLiteral("parent"), QStringLiteral("child"), QStringLiteral("other")},
                    [&ended] { ended = true; });
    QTRY_VERIFY(ended);

    QCOMPARE(PelvorTest::tableNames(admin, scratch.name()), left);
    // An empty warning marks the Off row, where everything is dropped and only the confirmation is
    // shown.
    if (warning.isEmpty()) {
        QCOMPARE(responder.count(), 1);
    } else {
        QCOMPARE(responder.last().title, QStringLiteral("Warning"));
        QVERIFY2(responder.last().text.startsWith(warning), qPrintable(responder.last().text));
        // Text longer than the prefix shows that the server's own error message was appended to
        // it.
        QVERIFY2(responder.last().text.size() > warning.size(), "the server's error is missing");
    }
    // The choice holds for each drop alone: no session of the connection
    // is left with the checks off, between the drops or after them.
    QVERIFY(between.isValid());
    // A missing row or column gives an invalid QVariant, which converts to 0, so a probe that
    // returned nothing also fails this check.
    QCOMPARE(between.result().rows.value(0).value(0).toInt(), 1);
    QCOMPARE(programChecks(), 1);
    // Both the program's session and the user session must be back at 1, not only the one the
    // drops ran on.
    QCOMPARE(PelvorTest::userValue(*bridge.userSession(), QStringLiteral("SELECT @@foreign_key_checks")).toInt(), 1);
}

void TestDropTables::tableGoneReportsTheErrorAndTouchesNoOtherDatabase()
{
    PELVOR_SCRATCH_DATABASE(first);
    PelvorTest::ScratchDatabase second(QStringLiteral("second"));
    QVERIFY2(second.isValid(), qPrintable(second.error()));
    QVERIFY(first.admin().exec(QStringLiteral("CREATE TABLE t (id INT)")));
    QVERIFY(second.admin().exec(QStringLiteral("CREATE TABLE t (id INT)")));

    // The connection has the second database selected, as after a query
    // tab's USE.
    DatabaseBridge bridge;
    // The connection selects the second database as its default, so a drop that relied on the
    // current database would hit second.t instead of first.t.
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo(second.name())), qPrintable(bridge.lastError()));

    // Another session drops first.t after the page listed it.
    QVERIFY(first.admin().exec(QStringLiteral("DROP TABLE t")));

    ModalResponder responder;
    responder.queueDialogAction(confirmWith(QStringLiteral("Default")));
    QWidget window;
    bool dropped = false;
    TableDropper(&window, &bridge, first.name(), {}).dropTable(QStringLiteral("t"), [&dropped] { dropped = true; });

    // The expected dialogs are the confirmation and then the error box.
    QVERIFY(responder.waitForCount(2));
    QVERIFY(!dropped);
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QVERIFY2(responder.last().text.startsWith(QStringLiteral("Failed to drop table: ")),
             qPrintable(responder.last().text));
    QVERIFY2(responder.last().text.contains(QStringLiteral("Unknown table")), qPrintable(responder.last().text));
    // second.t must survive, which shows that the dropper named the first database explicitly.
    QCOMPARE(PelvorTest::tableNames(second.admin(), second.name()), QStringList{"t"});
}

PELVOR_TEST_MAIN(TestDropTables)
#include "tst_droptables.moc"
