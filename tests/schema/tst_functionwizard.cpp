/*
 * Drives the stored-routine wizard through its own widgets, both offline and against a live test
 * server. generateSql turns a name, the procedure-or-function choice and parameter rows into
 * CREATE text. The same text must appear on the code page after fillPages walks the type and
 * parameters pages. Server tests press Create and then read information_schema through an admin
 * connection to see what the server really holds. ModalResponder catches the message boxes the
 * wizard raises, so a test waits for its count before reading last(). uniqueName gives every
 * routine and database made on the server its own name.
 */
#include "testmain.h"

#include "bridgefixture.h"
#include "cuttingproxy.h"
#include "livegrid.h"
#include "lockwaitboxes.h"
#include "modalresponder.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "grid/editablesqlmodel.h"
#include "schema/codepreviewpage.h"
#include "schema/functionwizard.h"
#include "schema/parameterspage.h"
#include "sqltext/sqlquoting.h"
#include "widgets/schemaoutcome.h"
#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTextEdit>

#include <memory>

// The stored-routine wizard: the statement it writes, its pages, and what
// "Create" leaves on the real server.
class TestFunctionWizard : public QObject
{
    Q_OBJECT

private slots:
    void generateSql_data();
    void generateSql();
    void pagesFeedTheStatement();
    void parameterCellsFollowTheRoutine_data();
    void parameterCellsFollowTheRoutine();
    void typedLengthNeverBecomesSql_data();
    void typedLengthNeverBecomesSql();
    void createsInTheChosenDatabase_data();
    void createsInTheChosenDatabase();
    void droppedDatabaseCreatesNothing();
    void textLeavesNothingBehind_data();
    void textLeavesNothingBehind();
    void serverErrorKeepsTheEditedText();
    void createWaitsForALock_data();
    void createWaitsForALock();
    void blankTextDoesNothing();
    void followsTheme();
};

namespace {

using Row = QStringList; // name, type, length, mode

// A short row yields empty strings from value() for missing fields, so rows may list fewer than
// four entries.
QList<RoutineParameter> parameters(const QList<Row>& rows)
{
    QList<RoutineParameter> list;
    for (const Row& row : rows)
        list.append(RoutineParameter{row.value(0), row.value(1), row.value(2), row.value(3)});
    return list;
}

// The procedure body expected after every generated procedure header in these tests.
const QString body = QStringLiteral("BEGIN\n\t-- Routine body goes here\nEND");
// A function's default body returns a value of its type, so that it can be
// created as it stands.
const QString functionBody = QStringLiteral("BEGIN\n\t-- Routine body goes here\n\tRETURN 0;\nEND");

// Fills the wizard's first two pages through their widgets and moves on to
// the code page.
void fillPages(FunctionWizard& wizard, const QString& name, bool procedure, const QList<Row>& rows)
{
    // The kind is chosen by matching a radio button's text, and the first line edit found on the
    // type page is taken as the name field.
    wizard.show();
    QWizardPage* typePage = wizard.page(FunctionWizard::RoutineTypePageId);
    typePage->findChild<QLineEdit*>()->setText(name);
    for (QRadioButton* radio : typePage->findChildren<QRadioButton*>()) {
        if (radio->text() == (procedure ? QLatin1String("Procedure") : QLatin1String("Function")))
            radio->setChecked(true);
    }
    wizard.next();

    auto* parametersPage = qobject_cast<ParametersPage*>(wizard.page(FunctionWizard::ParametersPageId));
    QPushButton* add = nullptr;
    // The add button is recognised only by its "+" label.
    for (QPushButton* button : parametersPage->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("+"))
            add = button;
    }
    QTableWidget* table = parametersPage->table();
    for (const Row& row : rows) {
        add->click();
        // "+" appends, so the newly added row is the last one.
        const int r = table->rowCount() - 1;
        qobject_cast<QLineEdit*>(table->cellWidget(r, 0))->setText(row.value(0));
        qobject_cast<QComboBox*>(table->cellWidget(r, 1))->setCurrentText(row.value(1));
        // Only a type that takes a length offers the cell.
        if (auto* length = qobject_cast<QLineEdit*>(table->cellWidget(r, 2)))
            length->setText(row.value(2));
        // The mode combo is set even for a function, whose mode column is hidden, not removed.
        qobject_cast<QComboBox*>(table->cellWidget(r, 3))->setCurrentText(row.value(3));
    }
    // Moving on to the code page fills its editor with the generated statement, which generateSql
    // then compares.
    wizard.next();
}

QTextEdit* editorOf(FunctionWizard& wizard)
{
    return qobject_cast<CodePreviewPage*>(wizard.page(FunctionWizard::CodePreviewPageId))->editor();
}

void pressCreate(FunctionWizard& wizard)
{
    // The Finish button is the one labelled Create.
    wizard.button(QWizard::FinishButton)->click();
}

std::unique_ptr<DatabaseBridge> bridgeUsing(const QString& database)
{
    auto bridge = std::make_unique<DatabaseBridge>();
    // result() blocks until the connection attempt ends; on failure the caller gets null and its
    // QVERIFY stops the test.
    if (!bridge->connectAsync(PelvorTest::serverConnectionInfo(database)).result())
        return nullptr;
    return bridge;
}

// Schemas holding a routine of that name, on the whole server.
QStringList schemasWithRoutine(PelvorTest::AdminConnection& admin, const QString& routine)
{
    QStringList schemas;
    // sqlNameLiteral writes the name as a string literal, so routine names with quotes and
    // backslashes still match.
    const auto rows = admin.query(
        QStringLiteral("SELECT ROUTINE_SCHEMA FROM information_schema.ROUTINES WHERE ROUTINE_NAME = %1")
            .arg(sqlNameLiteral(routine)));
    // One entry per schema that holds the routine; an empty list means it exists nowhere on the
    // server.
    for (const PelvorTest::Row& row : rows)
        schemas.append(QString::fromUtf8(row.value(0)));
    return schemas;
}

QString uniqueName(const QString& stem)
{
    // The stem gets a random 32-bit value in hex, e.g. "routine_" plus up to eight hex digits, so
    // names left by earlier runs do not clash.
    return stem + QString::number(QRandomGenerator::global()->generate(), 16);
}

} // namespace

void TestFunctionWizard::generateSql_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("procedure");
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<QString>("expected");

    // INT drops its 255 while VARCHAR keeps its length. A procedure writes each mode before the
    // name. A function writes no modes and adds RETURNS INT and DETERMINISTIC.
    const QList<Row> idAndLabel{{"id", "INT", "255", "IN"}, {"label", "VARCHAR", "255", "OUT"}};
    QTest::newRow("procedure") << "p" << true << idAndLabel
                               << "CREATE PROCEDURE `p`(IN `id` INT, OUT `label` VARCHAR(255))\n" + body;
    QTest::newRow("function") << "f" << false << idAndLabel
                              << "CREATE FUNCTION `f`(`id` INT, `label` VARCHAR(255))\nRETURNS INT\nDETERMINISTIC\n"
                                     + functionBody;
    QTest::newRow("no rows") << "p" << true << QList<Row>{} << "CREATE PROCEDURE `p`()\n" + body;
    // Both unnamed rows vanish whatever their type or mode, leaving b alone.
    QTest::newRow("row without a name is left out")
        << "p" << true << QList<Row>{{"", "INT", "", "IN"}, {"b", "TEXT", "9", "INOUT"}, {"", "DATE", "", "OUT"}}
        << "CREATE PROCEDURE `p`(INOUT `b` TEXT)\n" + body;
    // A single blank counts as a name, and the routine name keeps its blanks too; only an empty
    // name drops a row.
    QTest::newRow("blanks are a name, kept as typed")
        << " p " << true << QList<Row>{{" ", "INT", "", "IN"}} << "CREATE PROCEDURE ` p `(IN ` ` INT)\n" + body;
    QTest::newRow("DECIMAL with 10,2") << "p" << true << QList<Row>{{"amount", "DECIMAL", "10,2", "IN"}}
                                       << "CREATE PROCEDURE `p`(IN `amount` DECIMAL(10,2))\n" + body;
    QTest::newRow("INT ignores the length") << "f" << false << QList<Row>{{"n", "INT", "11", "IN"}}
                                            << "CREATE FUNCTION `f`(`n` INT)\nRETURNS INT\nDETERMINISTIC\n" + functionBody;
    QTest::newRow("mode ignored for a function")
        << "f" << false << QList<Row>{{"a", "DATE", "", "OUT"}, {"b", "BOOL", "", "INOUT"}}
        << "CREATE FUNCTION `f`(`a` DATE, `b` BOOL)\nRETURNS INT\nDETERMINISTIC\n" + functionBody;
    // Each backtick inside a name is doubled within the backtick quotes, so r`x becomes `r``x`.
    QTest::newRow("backticks in names")
        << "r`x" << true << QList<Row>{{"p`q", "VARCHAR", "20", "IN"}}
        << "CREATE PROCEDURE `r``x`(IN `p``q` VARCHAR(20))\n" + body;
}

void TestFunctionWizard::generateSql()
{
    QFETCH(QString, name);
    QFETCH(bool, procedure);
    QFETCH(QList<Row>, rows);
    QFETCH(QString, expected);

    // The static form works on plain values and needs no wizard.
    QCOMPARE(FunctionWizard::generateSql(name, procedure, parameters(rows)), expected);

    // The wizard's own pages give the same text on the code page.
    FunctionWizard wizard(QStringLiteral("db"), nullptr);
    fillPages(wizard, name, procedure, rows);
    // fillPages must end on the code page, or the editor comparison would read a page never
    // reached.
    QCOMPARE(wizard.currentId(), int(FunctionWizard::CodePreviewPageId));
    QCOMPARE(editorOf(wizard)->toPlainText(), expected);
    // This overload reads the same rows back from the wizard's pages.
    QCOMPARE(FunctionWizard::generateSql(&wizard), expected);
}

void TestFunctionWizard::pagesFeedTheStatement()
{
    FunctionWizard wizard(QStringLiteral("db"), nullptr);
    wizard.show();
    QCOMPARE(wizard.windowTitle(), QStringLiteral("Function Wizard"));
    QCOMPARE(wizard.buttonText(QWizard::FinishButton), QStringLiteral("Create"));
    QAbstractButton* next = wizard.button(QWizard::NextButton);
    auto* name = wizard.page(FunctionWizard::RoutineTypePageId)->findChild<QLineEdit*>();

    // Next stays off while the name is blank.
    QVERIFY(!next->isEnabled());
    // Three blanks alone keep Next off; the "p" typed after them turns it on, and clearing the
    // field turns it off again.
    QTest::keyClicks(name, QStringLiteral("   "));
    QVERIFY(!next->isEnabled());
    QTest::keyClicks(name, QStringLiteral("p"));
    QVERIFY(next->isEnabled());
    name->clear();
    QVERIFY(!next->isEnabled());
    QTest::keyClicks(name, QStringLiteral("tally"));
    next->click();

    // "-" removes the current row; rows stay when going back and forth.
    auto* page = qobject_cast<ParametersPage*>(wizard.page(FunctionWizard::ParametersPageId));
    QPushButton* add = nullptr;
    QPushButton* remove = nullptr;
    // Every button other than "+" is taken as "-", so the page must show just these two.
    for (QPushButton* button : page->findChildren<QPushButton*>())
        (button->text() == QLatin1String("+") ? add : remove) = button;
    QVERIFY(add && remove);
    // After this "-" the table is empty, and the two adds below start from zero rows.
    remove->click();
    QCOMPARE(page->table()->rowCount(), 0);
    add->click();
    add->click();
    qobject_cast<QLineEdit*>(page->table()->cellWidget(0, 0))->setText(QStringLiteral("first"));
    qobject_cast<QLineEdit*>(page->table()->cellWidget(1, 0))->setText(QStringLiteral("second"));
    // Row 0 is current, so "-" removes "first". "second" keeps the default type INT and mode IN,
    // as the expected text shows.
    page->table()->setCurrentCell(0, 0);
    remove->click();
    QCOMPARE(page->table()->rowCount(), 1);
    next->click();
    const QString generated = QStringLiteral("CREATE PROCEDURE `tally`(IN `second` INT)\n") + body;
    QCOMPARE(editorOf(wizard)->toPlainText(), generated);

    // An edit is lost when the user goes back and comes forward again.
    editorOf(wizard)->setPlainText(QStringLiteral("edited"));
    // Going back keeps the parameter row, and coming forward rebuilds the code page's text from
    // it, so the result equals generated again.
    wizard.back();
    QCOMPARE(page->table()->rowCount(), 1);
    wizard.next();
    QCOMPARE(editorOf(wizard)->toPlainText(), generated);
}

void TestFunctionWizard::parameterCellsFollowTheRoutine_data()
{
    QTest::addColumn<bool>("procedure");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("lengthOffered");
    QTest::addColumn<bool>("modeOffered");

    // A length is offered for VARCHAR and DECIMAL but not for INT, DATE or TEXT; the mode column
    // is shown only for a procedure.
    QTest::newRow("procedure, VARCHAR") << true << "VARCHAR" << true << true;
    QTest::newRow("procedure, DECIMAL") << true << "DECIMAL" << true << true;
    QTest::newRow("procedure, INT") << true << "INT" << false << true;
    QTest::newRow("procedure, DATE") << true << "DATE" << false << true;
    QTest::newRow("function, VARCHAR") << false << "VARCHAR" << true << false;
    QTest::newRow("function, TEXT") << false << "TEXT" << false << false;
}

void TestFunctionWizard::parameterCellsFollowTheRoutine()
{
    QFETCH(bool, procedure);
    QFETCH(QString, type);
    QFETCH(bool, lengthOffered);
    QFETCH(bool, modeOffered);

    FunctionWizard wizard(QStringLiteral("db"), nullptr);
    // Length "12" is typed only where the cell exists, since fillPages skips a missing one.
    fillPages(wizard, QStringLiteral("r"), procedure, {{"p", type, "12", "IN"}});
    // Back on the parameters page its cells can be inspected; the filled row stays.
    wizard.back();
    auto* page = qobject_cast<ParametersPage*>(wizard.page(FunctionWizard::ParametersPageId));
    QTableWidget* table = page->table();
    // Column 3 holds the mode: hidden, not removed, for a function.
    QCOMPARE(table->isColumnHidden(3), !modeOffered);
    QCOMPARE(qobject_cast<QLineEdit*>(table->cellWidget(0, 2)) != nullptr, lengthOffered);
    // What is offered goes into the statement; what is not, does not.
    const QString sql = FunctionWizard::generateSql(&wizard);
    // With VARCHAR or DECIMAL the 12 appears as "(12)"; with INT, DATE or TEXT it does not appear
    // at all.
    QCOMPARE(sql.contains(QStringLiteral("(12)")), lengthOffered);
    QCOMPARE(sql.contains(QStringLiteral("IN `p`")), modeOffered);

    // Another type offers its own cells in the same row.
    auto* typeCombo = qobject_cast<QComboBox*>(table->cellWidget(0, 1));
    // Switching to the other kind of type flips the length cell in row 0. VARCHAR to INT removes
    // the cell, and VARCHAR in place of INT or TEXT adds it.
    typeCombo->setCurrentText(lengthOffered ? QStringLiteral("INT") : QStringLiteral("VARCHAR"));
    QCOMPARE(qobject_cast<QLineEdit*>(table->cellWidget(0, 2)) != nullptr, !lengthOffered);
}

void TestFunctionWizard::typedLengthNeverBecomesSql_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typed");    // keys typed into the Length cell
    QTest::addColumn<QString>("kept");     // what the cell then holds

    // Keys that are not digits are dropped as they are typed, so the trailing statement leaves
    // only 20.
    QTest::newRow("VARCHAR with a statement after it") << "VARCHAR" << "20); DROP TABLE t; --" << "20";
    QTest::newRow("DECIMAL with a clause after it") << "DECIMAL" << "10,2) DETERMINISTIC; --" << "10,2";
    // A VARCHAR takes no comma, so "1,5" becomes "15"; a DECIMAL keeps only its first comma, so
    // "1,2,3" becomes "1,23".
    QTest::newRow("VARCHAR with a comma") << "VARCHAR" << "1,5" << "15";
    QTest::newRow("DECIMAL with two commas") << "DECIMAL" << "1,2,3" << "1,23";
}

// The Length cell takes digits only (a DECIMAL also one comma), the page
// does not go on with a length that does not fit its type, and the
// statement never holds one.
void TestFunctionWizard::typedLengthNeverBecomesSql()
{
    QFETCH(QString, type);
    QFETCH(QString, typed);
    QFETCH(QString, kept);

    // Built from plain values, an unfit length or an unknown type is never
    // written.
    const QString hostile = typed + QStringLiteral(" x");
    const QString built = FunctionWizard::generateSql(
        QStringLiteral("p"), true, parameters({{"a", type, hostile, "IN"}, {"b", "INT); DROP TABLE t; --", "", "IN"}}));
    QCOMPARE(built, QStringLiteral("CREATE PROCEDURE `p`(IN `a` %1)\n").arg(type) + body);

    // Catches the box the parameters page raises further down.
    PelvorTest::ModalResponder responder;
    FunctionWizard wizard(QStringLiteral("db"), nullptr);
    // A length of "1" makes sure the length cell exists; going back then reaches it.
    fillPages(wizard, QStringLiteral("p"), true, {{"a", type, "1", "IN"}});
    wizard.back();
    auto* page = qobject_cast<ParametersPage*>(wizard.page(FunctionWizard::ParametersPageId));
    auto* length = qobject_cast<QLineEdit*>(page->table()->cellWidget(0, 2));
    QVERIFY(length);
    // keyClicks goes through the cell's key filter, which setText does not.
    length->clear();
    QTest::keyClicks(length, typed);
    QCOMPARE(length->text(), kept);
    // The kept value passes the page's check, so next() reaches the code page.
    wizard.next();
    QCOMPARE(wizard.currentId(), int(FunctionWizard::CodePreviewPageId));
    QCOMPARE(editorOf(wizard)->toPlainText(), QStringLiteral("CREATE PROCEDURE `p`(IN `a` %1(%2))\n").arg(type, kept) + body);

    // A text that no key could type (set from elsewhere) keeps the page.
    wizard.back();
    // setText skips the key filter, so next() stays on the parameters page and a box names
    // parameter "a".
    length->setText(hostile);
    wizard.next();
    QCOMPARE(wizard.currentId(), int(FunctionWizard::ParametersPageId));
    QVERIFY(responder.waitForCount(1));
    QVERIFY2(responder.last().text.contains(QLatin1String("length of parameter \"a\"")), qPrintable(responder.last().text));
}

void TestFunctionWizard::createsInTheChosenDatabase_data()
{
    QTest::addColumn<bool>("procedure");
    QTest::addColumn<bool>("hostileNames");
    QTest::addColumn<bool>("editBody");   // a function's body made to return 42

    QTest::newRow("procedure") << true << false << false;
    QTest::newRow("function as the wizard writes it") << false << false << false;
    QTest::newRow("function with its body edited") << false << false << true;
    QTest::newRow("backticks, quotes and backslashes in every name") << true << true << false;
}

void TestFunctionWizard::createsInTheChosenDatabase()
{
    QFETCH(bool, procedure);
    QFETCH(bool, hostileNames);
    QFETCH(bool, editBody);

    PELVOR_SCRATCH_DATABASE(current);
    // A second scratch database acts as the chosen one, different from the connection's current
    // database.
    PelvorTest::ScratchDatabase scratch(QStringLiteral("chosen"));
    QVERIFY(scratch.isValid());
    PelvorTest::AdminConnection& admin = current.admin();
    // The chosen database; with hostile names one of its own, dropped at the end.
    QString chosen = scratch.name();
    if (hostileNames) {
        // With hostile names, the chosen database's own name holds a backtick, a quote and a
        // backslash. Its CREATE doubles the backticks inside backtick quotes.
        chosen = uniqueName(QStringLiteral("pt_fw_a`b'c\\d_"));
        QVERIFY2(admin.exec(QStringLiteral("CREATE DATABASE `%1`").arg(QString(chosen).replace("`", "``"))),
                 qPrintable(admin.error()));
    }
    // Drops that database on any exit, including a failed check that returns early, but only when
    // hostile names made one.
    auto dropChosen = qScopeGuard([&] {
        if (hostileNames)
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(QString(chosen).replace("`", "``")));
    });
    // The connection's current database is another one.
    auto bridge = bridgeUsing(current.name());
    QVERIFY(bridge);

    // The routine and parameter names carry the same awkward characters when hostileNames is set.
    const QString routine = uniqueName(hostileNames ? QStringLiteral("r`x'y\\z_") : QStringLiteral("routine_"));
    const QString parameter = hostileNames ? QStringLiteral("p`q'r\\s") : QStringLiteral("amount");
    PelvorTest::ModalResponder responder;
    // The wizard is handed the chosen database, not the one the connection works in.
    FunctionWizard wizard(chosen, bridge.get());
    fillPages(wizard, routine, procedure, {{parameter, "DECIMAL", "10,2", "IN"}});
    // Only a function's body holds "RETURN 0;", so the edit applies to the function row; the call
    // below reads back the 42.
    if (editBody) {
        QString text = editorOf(wizard)->toPlainText();
        text.replace(QStringLiteral("RETURN 0;"), QStringLiteral("RETURN 42;"));
        editorOf(wizard)->setPlainText(text);
    }
    pressCreate(wizard);

    // Success is one box with exactly this title and text, after which the wizard closes itself as
    // Accepted.
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Success"));
    QCOMPARE(responder.last().text, QStringLiteral("Routine created successfully."));
    QTRY_VERIFY(!wizard.isVisible());
    QCOMPARE(wizard.result(), int(QDialog::Accepted));

    // The routine exists only in the chosen schema, not in the connection's current one.
    QCOMPARE(schemasWithRoutine(admin, routine), QStringList{chosen});
    // The first parameter's name reads back exactly, including quotes and backslashes.
    QCOMPARE(QString::fromUtf8(admin.scalar(QStringLiteral("SELECT PARAMETER_NAME FROM information_schema.PARAMETERS"
                                                           " WHERE SPECIFIC_SCHEMA = %1 AND SPECIFIC_NAME = %2"
                                                           " AND ORDINAL_POSITION = 1")
                                                .arg(sqlNameLiteral(chosen), sqlNameLiteral(routine)))),
             parameter);
    if (!procedure) {
        // Calling the function with 1.5 for its DECIMAL(10,2) parameter returns its body's value
        // as text: 0 as generated, 42 as edited.
        QCOMPARE(admin.scalar(QStringLiteral("SELECT `%1`.`%2`(1.5)")
                                  .arg(QString(chosen).replace("`", "``"), QString(routine).replace("`", "``"))),
                 editBody ? QByteArray("42") : QByteArray("0"));
    }
    // The database a query tab works in is the user's: the wizard's
    // choice does not reach it.
    QCOMPARE(bridge->userSession()->executeNativeQuerySync(UserSql(QStringLiteral("SELECT DATABASE()"))).rows.value(0).value(0).toString(),
             current.name());
}

void TestFunctionWizard::textLeavesNothingBehind_data()
{
    QTest::addColumn<QString>("tail"); // appended to the generated text
    QTest::addColumn<QString>("told"); // the box's text

    const QString created = QStringLiteral("Routine created successfully.");
    // Each tail would change a session's state if it ran on a shared one: its character set, what
    // t refers to, an open transaction, or a read lock on t.
    QTest::newRow("SET NAMES") << ";\nSET NAMES latin1" << created;
    QTest::newRow("a temporary table in place of the table")
        << ";\nCREATE TEMPORARY TABLE t AS SELECT * FROM t WHERE id = 3" << created;
    QTest::newRow("an open transaction") << ";\nSTART TRANSACTION" << created;
    QTest::newRow("a table lock") << ";\nLOCK TABLES t READ" << created;
    // What ran is told as it is: the routine was made, the text failed.
    QTest::newRow("a later statement fails")
        << ";\nSET NAMES latin1;\nSELECT * FROM no_such_table"
        << "Failed to create routine: statement 3 of the text failed: Query failed: Table '%1.no_such_table' doesn't "
           "exist\n\nThe 2 statements before it ran, so the routine may have been created: look for it before "
           "pressing Create again.";
}

// The text on the last page is the user's: whatever else it holds runs on a
// session of its own that ends with it. A grid save and a page of the same
// connection afterwards store and read the table itself, in UTF-8; the query
// tabs' session is untouched.
void TestFunctionWizard::textLeavesNothingBehind()
{
    QFETCH(QString, tail);
    QFETCH(QString, told);
    PELVOR_SCRATCH_DATABASE(db);
    // v is utf8mb4 and t holds three rows. The temporary-table tail would leave only id 3 visible
    // to the session that ran it.
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20) CHARACTER SET utf8mb4);"
                                           "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')")));
    auto bridge = bridgeUsing(db.name());
    QVERIFY(bridge);

    PelvorTest::ModalResponder responder;
    FunctionWizard wizard(db.name(), bridge.get());
    const QString routine = uniqueName(QStringLiteral("tail_"));
    fillPages(wizard, routine, true, {});
    editorOf(wizard)->setPlainText(editorOf(wizard)->toPlainText() + tail);
    pressCreate(wizard);
    QVERIFY(responder.waitForCount(1));
    // The failing row's %1 becomes the scratch database's name. The other rows hold no
    // placeholder, and arg() leaves their text as it is.
    QCOMPARE(responder.last().text, told.arg(db.name()));
    // The routine exists in every row, the failing one included, as its message says.
    QCOMPARE(schemasWithRoutine(db.admin(), routine), QStringList{db.name()});

    // A grid of the same connection: its page reads the table's three rows,
    // its save stores the text as typed and commits.
    PelvorTest::LiveGrid grid(bridge.get(), db.name(), QStringLiteral("t"));
    QVERIFY(grid.open());
    // Three rows show that this grid's session does not see the tail's temporary table.
    QCOMPARE(grid.model->rowCount(), 3);
    const QString typed = QString::fromUtf8("\xC3\xA9t\xC3\xA9");
    QVERIFY(grid.model->setData(grid.model->index(0, 1), typed));
    // The save must succeed even after the LOCK TABLES t READ tail, which would stop a write on
    // the session holding that lock.
    QVERIFY(grid.invoke("saveChanges"));
    QVERIFY2(!grid.status.isEmpty(), "the save reported nothing");
    QCOMPARE(grid.status.last().at(0).toString(), QStringLiteral("Changes saved successfully."));
    // HEX shows the stored bytes equal the UTF-8 of typed; a session left on latin1 would have
    // stored them re-encoded.
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT HEX(v) FROM t WHERE id = 1")), QByteArray("C3A974C3A9"));
    QVERIFY(grid.reload());
    QCOMPARE(grid.model->rowCount(), 3);
    // Reloading reads the same text back through the grid's session.
    QCOMPARE(grid.cell(0, 1).toString(), typed);
    // The query tabs' session has none of it.
    QCOMPARE(PelvorTest::userValue(*bridge->userSession(), QStringLiteral("SELECT @@character_set_results")).toString(),
             QStringLiteral("utf8mb4"));
    QVERIFY(!bridge->userSession()->isInTransaction());
}

void TestFunctionWizard::droppedDatabaseCreatesNothing()
{
    PELVOR_SCRATCH_DATABASE(current);
    auto bridge = bridgeUsing(current.name());
    QVERIFY(bridge);
    PelvorTest::AdminConnection& admin = current.admin();
    const QString gone = uniqueName(QStringLiteral("pt_fw_gone_"));
    // The name comes from uniqueName with a plain stem and hex digits, so the backtick quotes need
    // no doubling.
    QVERIFY(admin.exec(QStringLiteral("CREATE DATABASE `%1`").arg(gone)));

    const QString routine = uniqueName(QStringLiteral("orphan_"));
    PelvorTest::ModalResponder responder;
    // The wizard targets the database that is dropped before Create is pressed.
    FunctionWizard wizard(gone, bridge.get());
    fillPages(wizard, routine, true, {});
    // The database goes while the wizard is open.
    QVERIFY(admin.exec(QStringLiteral("DROP DATABASE `%1`").arg(gone)));
    pressCreate(wizard);

    QVERIFY(responder.waitForCount(1));
    // The failure is a single Error box whose text starts with the wizard's prefix and contains
    // the dropped database's name.
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QVERIFY2(responder.last().text.startsWith(QStringLiteral("Failed to create routine: Query failed: ")),
             qPrintable(responder.last().text));
    QVERIFY2(responder.last().text.contains(gone), qPrintable(responder.last().text));
    // The wizard stays open on the code page so the user can try again, and no schema holds the
    // routine.
    QVERIFY(wizard.isVisible());
    QCOMPARE(wizard.currentId(), int(FunctionWizard::CodePreviewPageId));
    QVERIFY(schemasWithRoutine(admin, routine).isEmpty());
}

void TestFunctionWizard::serverErrorKeepsTheEditedText()
{
    PELVOR_SCRATCH_DATABASE(db);
    // A procedure named taken exists beforehand, so the wizard's CREATE must fail.
    QVERIFY(db.admin().exec(QStringLiteral("CREATE PROCEDURE taken() BEGIN END")));
    auto bridge = bridgeUsing(db.name());
    QVERIFY(bridge);

    PelvorTest::ModalResponder responder;
    FunctionWizard wizard(db.name(), bridge.get());
    fillPages(wizard, QStringLiteral("taken"), true, {});
    // The edited text differs from what generateSql writes, so finding it unchanged afterwards
    // shows the code page is not rebuilt after a failure.
    const QString edited = editorOf(wizard)->toPlainText().replace(QStringLiteral("-- Routine body goes here"),
                                                                    QStringLiteral("SELECT 1;"));
    editorOf(wizard)->setPlainText(edited);
    pressCreate(wizard);

    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    // The box text is the wizard's prefix followed by the server's message.
    QCOMPARE(responder.last().text, QStringLiteral("Failed to create routine: Query failed: PROCEDURE taken already exists"));
    QVERIFY(wizard.isVisible());
    QCOMPARE(wizard.currentId(), int(FunctionWizard::CodePreviewPageId));
    QCOMPARE(editorOf(wizard)->toPlainText(), edited);
}

void TestFunctionWizard::createWaitsForALock_data()
{
    QTest::addColumn<QString>("hold");  // what the query tab holds
    QTest::addColumn<QString>("end");   // "stop", "close" (the box's title bar), "cancel" (the wizard's), "release", "lost"
    QTest::addColumn<QString>("title"); // of the box that tells the end
    QTest::addColumn<bool>("made");     // the server holds what the text made

    // The tab's transaction used function f: replacing it waits for the
    // transaction's end. FLUSH TABLES WITH READ LOCK holds any new routine.
    QTest::newRow("open transaction, Stop") << "open transaction" << "stop" << "Create Stopped" << false;
    QTest::newRow("open transaction, box closed") << "open transaction" << "close" << "Create Stopped" << false;
    QTest::newRow("open transaction, wizard cancelled") << "open transaction" << "cancel" << "Create Stopped" << false;
    // On release the tab's COMMIT lets the waiting CREATE OR REPLACE finish, so f is replaced.
    QTest::newRow("open transaction, released") << "open transaction" << "release" << "Success" << true;
    // In the lost row the proxy cuts the connection after the server answers. The routine is made,
    // but the program never learns the outcome.
    QTest::newRow("open transaction, released, answer lost")
        << "open transaction" << "lost" << "Statement Outcome Unknown" << true;
    // Under the global read lock only Stop and Cancel are tried, and both leave no routine.
    QTest::newRow("FLUSH TABLES WITH READ LOCK, Stop") << "FLUSH TABLES WITH READ LOCK" << "stop" << "Create Stopped"
                                                       << false;
    QTest::newRow("FLUSH TABLES WITH READ LOCK, wizard cancelled")
        << "FLUSH TABLES WITH READ LOCK" << "cancel" << "Create Stopped" << false;
}

// Create waiting for a query tab's lock says what it waits for, in a box
// with a Stop; its Stop, the box's closing and the wizard's Cancel end the
// statement on the server, and the wizard tells how it ended once, before it
// closes: nothing is made after it was told stopped.
void TestFunctionWizard::createWaitsForALock()
{
    QFETCH(QString, hold);
    QFETCH(QString, end);
    QFETCH(QString, title);
    QFETCH(bool, made);

    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::AdminConnection& admin = db.admin();
    // f returns 1. Replaced by the wizard's default function body it returns 0, which tells made
    // from not made below.
    QVERIFY(admin.exec(QStringLiteral("CREATE FUNCTION f() RETURNS INT DETERMINISTIC RETURN 1")));
    // Only the lost row connects through the proxy; the others use a direct connection.
    PelvorTest::CuttingProxy proxy;
    std::unique_ptr<DatabaseBridge> bridge;
    if (end == QLatin1String("lost")) {
        QVERIFY(proxy.isListening());
        bridge = std::make_unique<DatabaseBridge>();
        QVERIFY2(bridge->connectSync(proxy.profile(db.name())), qPrintable(bridge->lastError()));
    } else {
        bridge = bridgeUsing(db.name());
    }
    QVERIFY(bridge);

    const bool transaction = hold == QLatin1String("open transaction");
    // SELECT f() inside an open transaction keeps a metadata lock on f until COMMIT. FLUSH TABLES
    // WITH READ LOCK instead holds back any new routine until UNLOCK TABLES.
    const QStringList held = transaction ? QStringList{QStringLiteral("START TRANSACTION"), QStringLiteral("SELECT f()")}
                                         : QStringList{QStringLiteral("FLUSH TABLES WITH READ LOCK")};
    const QString release = transaction ? QStringLiteral("COMMIT") : QStringLiteral("UNLOCK TABLES");
    UserSession* tab = bridge->userSession();
    // Releases the tab's hold on any exit, including a failed check.
    const auto letGo = qScopeGuard([tab, release] { tab->executeNativeQuerySync(UserSql(release)); });
    for (const QString& statement : held)
        QVERIFY2(tab->executeNativeQueryInDatabaseSync(db.name(), UserSql(statement)).error.isEmpty(),
                 qPrintable(tab->lastError()));

    PelvorTest::ModalResponder responder;
    FunctionWizard wizard(db.name(), bridge.get());
    // With a transaction the wizard writes a function named f (procedure is false), and CREATE
    // becomes CREATE OR REPLACE, which must wait for f's lock. Otherwise a new procedure with a
    // unique name waits for the read lock.
    const QString routine = transaction ? QStringLiteral("f") : uniqueName(QStringLiteral("held_"));
    fillPages(wizard, routine, !transaction, {});
    if (transaction)
        editorOf(wizard)->setPlainText(editorOf(wizard)->toPlainText().replace(
            QStringLiteral("CREATE FUNCTION"), QStringLiteral("CREATE OR REPLACE FUNCTION")));
    if (end == QLatin1String("lost"))
        proxy.cutAfterServerAnswers("CREATE OR REPLACE FUNCTION");
    pressCreate(wizard);

    // A box names the wait, with a Stop; the wizard is locked meanwhile.
    const QString waitText = transaction
                                 ? QStringLiteral("Creating the routine...\nWaiting for stored function metadata lock, "
                                                  "perhaps held by a query tab of this connection, which holds an "
                                                  "open transaction: its COMMIT or ROLLBACK lets this go on.")
                                 : QStringLiteral("Creating the routine...\nWaiting for backup lock, perhaps held by a "
                                                  "query tab of this connection, which holds table locks (LOCK "
                                                  "TABLES or FLUSH TABLES): its UNLOCK TABLES lets this go on.");
    // Polls up to 10 s for the wait box, whose text names the lock and the statement that lets it
    // go.
    QTRY_COMPARE_WITH_TIMEOUT(PelvorTest::lockWaitBoxText(), waitText, 10000);
    auto* stop = PelvorTest::lockWaitBox()->findChild<QPushButton*>(QStringLiteral("lockWaitStopButton"));
    QVERIFY(stop && stop->isEnabled());
    // While the statement waits, Create is disabled and the editor is read-only.
    QVERIFY(!wizard.button(QWizard::FinishButton)->isEnabled());
    QVERIFY(editorOf(wizard)->isReadOnly());
    const QString shotName = hold.toLower();
    // Takes shots of the wait box in both themes; the guard restores the earlier theme on any
    // exit.
    const bool wasDark = ThemeManager::instance()->isDark();
    const auto themeBack = qScopeGuard([wasDark] { ThemeManager::instance()->setIsDark(wasDark); });
    for (bool dark : {false, true}) {
        ThemeManager::instance()->setIsDark(dark);
        QCoreApplication::processEvents();
        PelvorTest::saveShot(PelvorTest::lockWaitBox()->grab().toImage(),
                             QStringLiteral("wizard-wait-%1-%2").arg(shotName, dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    // The program's session is free: the tree reads the tables meanwhile.
    const QFuture<QList<QString>> listed = bridge->getTables(db.name());
    QTRY_VERIFY_WITH_TIMEOUT(listed.isFinished(), 10000);
    QVERIFY(PelvorTest::lockWaitBox());

    // The end is told once the wait box went, with the wizard still there.
    bool waitShownWithEnd = true;
    bool wizardShownWithEnd = false;
    // The next box gets this action. It records whether the wait box and the wizard were up at
    // that moment, takes shots in both themes, and accepts the box.
    responder.queueBoxAction([&](QMessageBox* box) {
        waitShownWithEnd = PelvorTest::lockWaitBox() != nullptr;
        wizardShownWithEnd = wizard.isVisible();
        // In the application's colours, as the program gives every box.
        for (bool dark : {false, true}) {
            ThemeManager::instance()->setIsDark(dark);
            ThemeManager::instance()->applyTheme(qApp);
            QCoreApplication::processEvents();
            PelvorTest::saveShot(box->grab().toImage(), QStringLiteral("wizard-%1-%2-%3")
                                                            .arg(end, shotName, dark ? QStringLiteral("dark") : QStringLiteral("light")));
        }
        box->accept();
    });
    // Stop, close and cancel end the wait from the program's side. release and lost both release
    // the tab, which lets the create run.
    if (end == QLatin1String("stop"))
        QTest::mouseClick(stop, Qt::LeftButton);
    else if (end == QLatin1String("close"))
        PelvorTest::lockWaitBox()->close();
    else if (end == QLatin1String("cancel"))
        wizard.button(QWizard::CancelButton)->click();
    else
        QVERIFY(tab->executeNativeQuerySync(UserSql(release)).error.isEmpty());

    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, title);
    // Stopped rows show the wizard's fixed stopped text. The lost row's text begins with the
    // shared may-have-been-made wording.
    if (title == QLatin1String("Create Stopped"))
        QCOMPARE(responder.last().text, CodePreviewPage::stoppedText());
    else if (end == QLatin1String("lost"))
        QVERIFY2(responder.last().text.startsWith(changeMayHaveBeenMadeText(
                     QStringLiteral("The routine"), QStringLiteral("look for it before pressing Create again."))),
                 qPrintable(responder.last().text));
    else
        QCOMPARE(responder.last().text, QStringLiteral("Routine created successfully."));
    QVERIFY(!waitShownWithEnd);
    QVERIFY(wizardShownWithEnd);

    // Nothing of the text is left on the server: no statement of its waits,
    // and once the tab let go, what the server holds is what was told.
    QTRY_COMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> "
                                             "CONNECTION_ID() AND DB = DATABASE() AND INFO LIKE '%CREATE%'")),
                 QByteArray("0"));
    // Releasing here in every row would let any leftover statement run, so the checks that follow
    // show none was left behind.
    QVERIFY(tab->executeNativeQuerySync(UserSql(release)).error.isEmpty());
    // f() gives 0 if the wizard's body replaced it and 1 if the original still stands.
    if (transaction)
        QCOMPARE(admin.scalar(QStringLiteral("SELECT f()")), made ? QByteArray("0") : QByteArray("1"));
    else
        QCOMPARE(schemasWithRoutine(admin, routine), made ? QStringList{db.name()} : QStringList());

    // Cancel and success close the wizard, with Accepted only when the routine was made.
    if (end == QLatin1String("cancel") || title == QLatin1String("Success")) {
        QTRY_VERIFY(!wizard.isVisible());
        QCOMPARE(wizard.result(), int(made ? QDialog::Accepted : QDialog::Rejected));
    } else {
        // The wizard stays, its text editable again, to try once more.
        QVERIFY(wizard.isVisible());
        QCOMPARE(wizard.currentId(), int(FunctionWizard::CodePreviewPageId));
        QVERIFY(wizard.button(QWizard::FinishButton)->isEnabled());
        QVERIFY(!editorOf(wizard)->isReadOnly());
    }
    // One box over the whole run, counted after the tab's last release too, so nothing was told
    // again later.
    QCOMPARE(responder.count(), 1);
}

void TestFunctionWizard::blankTextDoesNothing()
{
    PELVOR_SCRATCH_DATABASE(db);
    auto bridge = bridgeUsing(db.name());
    QVERIFY(bridge);

    PelvorTest::ModalResponder responder;
    FunctionWizard wizard(db.name(), bridge.get());
    fillPages(wizard, QStringLiteral("nothing"), true, {});
    editorOf(wizard)->setPlainText(QStringLiteral("  \n\t "));
    pressCreate(wizard); // a box would have been answered before this returns

    // No box appears and no statement runs: text that is only whitespace is not sent.
    QCOMPARE(responder.count(), 0);
    QVERIFY(wizard.isVisible());
    QCOMPARE(wizard.currentId(), int(FunctionWizard::CodePreviewPageId));
    QVERIFY(schemasWithRoutine(db.admin(), QStringLiteral("nothing")).isEmpty());
}

void TestFunctionWizard::followsTheme()
{
    // The wizard's stylesheet carries the theme's deep background colour and swaps it when the
    // theme toggles.
    ThemeManager::instance()->setIsDark(true);
    FunctionWizard wizard(QStringLiteral("db"), nullptr);
    QVERIFY(wizard.styleSheet().contains(QLatin1String(bgDeep.dark)));
    ThemeManager::instance()->toggle();
    QVERIFY(wizard.styleSheet().contains(QLatin1String(bgDeep.light)));
    QVERIFY(!wizard.styleSheet().contains(QLatin1String(bgDeep.dark)));
    // The second toggle returns to the dark theme this test set, which need not be the theme in
    // place before it.
    ThemeManager::instance()->toggle();
}

PELVOR_TEST_MAIN(TestFunctionWizard)
#include "tst_functionwizard.moc"
