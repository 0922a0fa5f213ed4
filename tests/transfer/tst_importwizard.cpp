#include "cuttingproxy.h"
#include "modalresponder.h"
#include "tableexport.h"
#include "testmain.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "mainwindow/tabtransferrequests.h"
#include "transfer/importwizard.h"
#include "transfer/taskcontrol.h"
#include "widgets/themehelpers.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <thread>

// The import wizard as the user drives it, against the real server.
class TestImportWizard : public QObject
{
    Q_OBJECT

private slots:
    void csvHeaderAndMapping();
    void delimiterChoiceHolds();
    void separatorLineNamesTheDelimiter();
    void headerMatching_data();
    void headerMatching();
    void noColumnsMapped();
    void missingFileStopsTheFirstStep();
    void opensWhileTheConnectionIsBusy();
    void importsAndIsDone();
    void cancelStopsARunningImport();
    void dataTabReportsAFinishedImport_data();
    void dataTabReportsAFinishedImport();
    void jsonMembersOfEveryObject();
    void generatedColumnsAreLeftOut_data();
    void generatedColumnsAreLeftOut();
};

namespace {

QPushButton* button(ImportWizard& wizard, const QString& text)
{
    for (QPushButton* candidate : wizard.findChildren<QPushButton*>()) {
        if (candidate->isVisible() && candidate->text().trimmed() == text)
            return candidate;
    }
    return nullptr;
}

QStackedWidget* pagesOf(ImportWizard& wizard)
{
    return wizard.findChild<QStackedWidget*>();
}

// Next until the given step shows.
QTableWidget* filledMapping(ImportWizard& wizard);

// Clicks Next up to `step`; with `columnsFirst`, the mapping is waited for
// once it is reached (the target columns are read off the GUI thread).
bool goToStep(ImportWizard& wizard, int step, bool columnsFirst = true)
{
    while (pagesOf(wizard)->currentIndex() < step) {
        if (columnsFirst && pagesOf(wizard)->currentIndex() == 2)
            filledMapping(wizard);
        const int index = pagesOf(wizard)->currentIndex();
        QPushButton* next = button(wizard, QStringLiteral("Next"));
        if (!next)
            return false;
        next->click();
        if (!QTest::qWaitFor([&] { return pagesOf(wizard)->currentIndex() == index + 1; }, 20000))
            return false;
    }
    return true;
}

// The mapping table once the target columns have come (they are read off
// the GUI thread).
QTableWidget* filledMapping(ImportWizard& wizard)
{
    auto* table = wizard.findChild<QTableWidget*>();
    (void)QTest::qWaitFor([&] { return table->rowCount() > 0; }, 20000);
    return table;
}

// "target=source" for every mapping row.
QStringList mappingOf(ImportWizard& wizard)
{
    QStringList mapping;
    auto* table = filledMapping(wizard);
    for (int row = 0; row < table->rowCount(); ++row) {
        auto* combo = qobject_cast<QComboBox*>(table->cellWidget(row, 1));
        mapping << table->item(row, 0)->text() + QLatin1Char('=') + combo->currentText();
    }
    return mapping;
}

QStringList sourceChoices(ImportWizard& wizard)
{
    auto* combo = qobject_cast<QComboBox*>(filledMapping(wizard)->cellWidget(0, 1));
    QStringList choices;
    for (int i = 0; i < combo->count(); ++i)
        choices << combo->itemText(i);
    return choices;
}

QString writeFile(QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

void choose(ImportWizard& wizard, int format, const QString& path)
{
    for (QComboBox* combo : wizard.findChildren<QComboBox*>()) {
        if (combo->findText(QStringLiteral("CSV (Comma Separated Values)")) >= 0)
            combo->setCurrentIndex(format);
    }
    wizard.findChild<QLineEdit*>()->setText(path);
}

// The rows of two tables that differ in any column (by bytes, NULL apart).
QByteArray differingRows(PelvorTest::AdminConnection& admin, const QString& left, const QString& right,
                         const QStringList& columns)
{
    QStringList differ;
    for (const QString& column : columns)
        differ << QStringLiteral("NOT (HEX(l.`%1`) <=> HEX(r.`%1`)) OR NOT (l.`%1` <=> r.`%1`)").arg(column);
    return admin.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 l LEFT JOIN %2 r ON r.id = l.id WHERE %3")
                            .arg(left, right, differ.join(QStringLiteral(" OR "))));
}

QComboBox* delimiterCombo(ImportWizard& wizard)
{
    for (QComboBox* combo : wizard.findChildren<QComboBox*>()) {
        if (combo->findText(QStringLiteral("; (Semicolon)")) >= 0)
            return combo;
    }
    return nullptr;
}

// The line above the progress bar.
QString progressLine(ImportWizard& wizard)
{
    auto* page = pagesOf(wizard)->widget(3);
    const QList<QLabel*> labels = page->findChildren<QLabel*>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

} // namespace

// The header of a CSV file behind a byte-order mark, a delimiter hint and
// blank lines, with a field quoted over two lines.
void TestImportWizard::csvHeaderAndMapping()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE `pe``ople` (id INT, first_name TEXT, `note` TEXT)")),
             qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("people.csv"),
                                   "\xEF\xBB\xBFsep=;\r\n\r\n  \r\nID;First Name;\"no\r\nte\"\r\n1;a;b\r\n");
    ImportWizard wizard(db.name(), QStringLiteral("pe`ople"), &bridge);
    wizard.show();
    choose(wizard, 1, path);
    QVERIFY(goToStep(wizard, 2));
    QCOMPARE(sourceChoices(wizard),
             (QStringList{QStringLiteral("[Skip]"), QStringLiteral("ID"), QStringLiteral("First Name"),
                          QStringLiteral("no\r\nte")}));
    QCOMPARE(mappingOf(wizard),
             (QStringList{QStringLiteral("id=ID"), QStringLiteral("first_name=First Name"), QStringLiteral("note=[Skip]")}));
}

// Detection proposes a delimiter for the file; the one the user picks
// holds, for the headers, across Back and Next, and for the rows.
void TestImportWizard::delimiterChoiceHolds()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT, name TEXT)")), qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));
    QTemporaryDir dir;
    // Tab-separated, with more commas than tabs in its text.
    const QString path = writeFile(dir, QStringLiteral("t.csv"), "id\tname\n1\ta, b, c\n2\td, e\n");
    ImportWizard wizard(db.name(), QStringLiteral("t"), &bridge);
    wizard.show();
    choose(wizard, 1, path);
    QVERIFY(goToStep(wizard, 1));
    QComboBox* delimiter = delimiterCombo(wizard);
    QCOMPARE(delimiter->currentIndex(), 0); // proposed: comma
    delimiter->setCurrentIndex(2);          // "\t (Tab)"
    QCOMPARE(delimiter->currentIndex(), 2);
    QVERIFY(goToStep(wizard, 2));
    QCOMPARE(mappingOf(wizard), (QStringList{QStringLiteral("id=id"), QStringLiteral("name=name")}));
    button(wizard, QStringLiteral("Back"))->click();
    QCOMPARE(delimiter->currentIndex(), 2);
    QVERIFY(goToStep(wizard, 3));
    QCOMPARE(delimiter->currentIndex(), 2);
    QCOMPARE(mappingOf(wizard), (QStringList{QStringLiteral("id=id"), QStringLiteral("name=name")}));
    button(wizard, QStringLiteral("Start Import"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(button(wizard, QStringLiteral("Done")), 20000);
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id, ':', name ORDER BY id SEPARATOR '|') FROM t")),
             QByteArray("1:a, b, c|2:d, e"));
}

// A spreadsheet of decimal commas writes its separator on the file's first
// line, above more commas than semicolons (as the program's own export
// writes that line): the wizard proposes the separator the line names, and
// the rows go in by it.
void TestImportWizard::separatorLineNamesTheDelimiter()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (a VARCHAR(10), b VARCHAR(10))")), qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("decimals.csv"),
                                   "\xEF\xBB\xBFsep=;\r\na;b\r\n1,5;2,25\r\n3,75;4,125\r\n");
    ImportWizard wizard(db.name(), QStringLiteral("t"), &bridge);
    wizard.show();
    choose(wizard, 1, path);
    QVERIFY(goToStep(wizard, 1));
    QCOMPARE(delimiterCombo(wizard)->currentIndex(), 1); // "; (Semicolon)"
    QVERIFY(goToStep(wizard, 3));
    QCOMPARE(mappingOf(wizard), (QStringList{QStringLiteral("a=a"), QStringLiteral("b=b")}));
    button(wizard, QStringLiteral("Start Import"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(button(wizard, QStringLiteral("Done")), 20000);
    const QString log = wizard.findChild<QTextEdit*>()->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("Import complete.")), qPrintable(log));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(a, '|', b ORDER BY a SEPARATOR ' ') FROM t")),
             QByteArray("1,5|2,25 3,75|4,125"));
}

void TestImportWizard::headerMatching_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("matched");
    QTest::newRow("same name") << QByteArray("first_name\n") << "first_name";
    QTest::newRow("other letter case") << QByteArray("FIRST_NAME\n") << "FIRST_NAME";
    QTest::newRow("blanks for underscores") << QByteArray("First Name\n") << "First Name";
    QTest::newRow("blanks simplified") << QByteArray("\"first  name \"\n") << "first  name ";
    QTest::newRow("the later match wins") << QByteArray("first_name,First Name\n") << "First Name";
    QTest::newRow("no match") << QByteArray("firstname\n") << "[Skip]";
}

void TestImportWizard::headerMatching()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, matched);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (first_name TEXT)")), qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));
    QTemporaryDir dir;
    ImportWizard wizard(db.name(), QStringLiteral("t"), &bridge);
    wizard.show();
    choose(wizard, 1, writeFile(dir, QStringLiteral("h.csv"), header));
    QVERIFY(goToStep(wizard, 2));
    QCOMPARE(mappingOf(wizard), QStringList{QStringLiteral("first_name=") + matched});
}

void TestImportWizard::noColumnsMapped()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (a INT)")), qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));
    QTemporaryDir dir;
    ImportWizard wizard(db.name(), QStringLiteral("t"), &bridge);
    wizard.show();
    choose(wizard, 1, writeFile(dir, QStringLiteral("x.csv"), "x\n1\n"));
    QVERIFY(goToStep(wizard, 3));
    PelvorTest::ModalResponder responder;
    button(wizard, QStringLiteral("Start Import"))->click();
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QCOMPARE(responder.last().text, QStringLiteral("No columns mapped."));
    QCOMPARE(pagesOf(wizard)->currentIndex(), 2);
    QVERIFY(button(wizard, QStringLiteral("Next"))->isEnabled());
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
}

void TestImportWizard::missingFileStopsTheFirstStep()
{
    ImportWizard wizard(QStringLiteral("db"), QStringLiteral("t"), nullptr);
    wizard.show();
    choose(wizard, 1, QStringLiteral("/nowhere/file.csv"));
    PelvorTest::ModalResponder responder;
    button(wizard, QStringLiteral("Next"))->click();
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().text, QStringLiteral("Please select a valid source file."));
    QCOMPARE(pagesOf(wizard)->currentIndex(), 0);
}

// The wizard opens and its window goes on while the program's session is
// busy (the answer to its column look-up is held back); the mapping fills
// once the columns come.
void TestImportWizard::opensWhileTheConnectionIsBusy()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT, name TEXT)")), qPrintable(db.error()));
    PelvorTest::CuttingProxy proxy;
    QVERIFY(proxy.isListening());
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(proxy.profile(db.name())), qPrintable(bridge.lastError()));
    proxy.holdAnswerTo("DESCRIBE");
    // Should the wizard wait for the answer, the held answer is let go in
    // the end, so that the check below fails instead of the run hanging.
    std::atomic<bool> opened{false};
    std::atomic<bool> rescued{false};
    std::thread rescue([&] {
        for (int i = 0; i < 300 && !opened; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!opened) {
            rescued = true;
            proxy.releaseHeld();
        }
    });
    const auto joinRescue = qScopeGuard([&] {
        opened = true;
        rescue.join();
    });

    QTemporaryDir dir;
    ImportWizard wizard(db.name(), QStringLiteral("t"), &bridge);
    opened = true;
    QVERIFY2(!rescued, "the wizard waited for its columns");
    QTRY_VERIFY(proxy.holdingAnswer());
    wizard.show();
    choose(wizard, 1, writeFile(dir, QStringLiteral("t.csv"), "id,name\n1,a\n"));
    // The window goes on: the steps advance while the answer is still held.
    QVERIFY(goToStep(wizard, 2, false));
    QVERIFY(proxy.holdingAnswer());
    QCOMPARE(wizard.findChild<QTableWidget*>()->rowCount(), 0);
    proxy.releaseHeld();
    QCOMPARE(mappingOf(wizard), (QStringList{QStringLiteral("id=id"), QStringLiteral("name=name")}));
}

// A JSON import from the first step to "Done", which accepts the wizard.
void TestImportWizard::importsAndIsDone()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, `na'me` TEXT)")), qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));
    QTemporaryDir dir;
    ImportWizard wizard(db.name(), QStringLiteral("t"), &bridge);
    wizard.show();
    choose(wizard, 2, writeFile(dir, QStringLiteral("t.json"), "[{\"na'me\": \"x\\\\y\", \"id\": 1}, {\"id\": 2}]"));
    QVERIFY(goToStep(wizard, 2));
    // The step change turns the busy icon on Next; "Start Import" shows the
    // arrow again, not the busy icon's last frame.
    const QImage arrow = themedIcon(QStringLiteral(":/icons/next.svg"), 16).pixmap(16, 16).toImage();
    QPushButton* next = button(wizard, QStringLiteral("Next"));
    // Seen at each turn of the spinner, not by polling: on a loaded machine
    // the step may end between two looks.
    bool busyShown = false;
    auto* tasks = wizard.findChild<TaskControl*>();
    QVERIFY(tasks);
    connect(tasks, &TaskControl::spinnerTurned, next, [&] {
        busyShown = busyShown || next->icon().pixmap(16, 16).toImage() != arrow;
    });
    next->click();
    QTRY_COMPARE(pagesOf(wizard)->currentIndex(), 3);
    QVERIFY(busyShown);
    QCOMPARE(button(wizard, QStringLiteral("Start Import"))->icon().pixmap(16, 16).toImage(), arrow);
    QCOMPARE(mappingOf(wizard), (QStringList{QStringLiteral("id=id"), QStringLiteral("na'me=na'me")}));
    // The line above the bar says what is true: ready, running, ended.
    QCOMPARE(progressLine(wizard), QStringLiteral("Ready to import. Click \"Start Import\" to begin."));
    button(wizard, QStringLiteral("Start Import"))->click();
    QCOMPARE(progressLine(wizard), QStringLiteral("Importing data, please wait..."));
    QTRY_VERIFY_WITH_TIMEOUT(button(wizard, QStringLiteral("Done")), 20000);
    QCOMPARE(progressLine(wizard), QStringLiteral("Import complete."));
    const QString log = wizard.findChild<QTextEdit*>()->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("Import complete.\nTotal Processed: 2\nSuccess: 2\nErrors: 0")), qPrintable(log));
    QVERIFY(!button(wizard, QStringLiteral("Cancel")));
    button(wizard, QStringLiteral("Done"))->click();
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
    QCOMPARE(db.admin().scalar(QStringLiteral("SELECT GROUP_CONCAT(id, ':', IFNULL(`na'me`, 'N') ORDER BY id) FROM t")),
             QByteArray("1:x\\y,2:N"));
}

// Cancel during the run stops it and rolls back; closing the wizard while
// it runs stops it too and closes once the task has ended.
void TestImportWizard::cancelStopsARunningImport()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v TEXT)")), qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));
    QTemporaryDir dir;
    QByteArray csv = "id,v\n";
    for (int i = 1; i <= 400000; ++i)
        csv += QByteArray::number(i) + ",value " + QByteArray::number(i) + '\n';
    const QString path = writeFile(dir, QStringLiteral("big.csv"), csv);

    for (const bool closeIt : {false, true}) {
        ImportWizard wizard(db.name(), QStringLiteral("t"), &bridge);
        wizard.show();
        choose(wizard, 1, path);
        QVERIFY(goToStep(wizard, 3));
        button(wizard, QStringLiteral("Start Import"))->click();
        auto* log = wizard.findChild<QTextEdit*>();
        QTRY_VERIFY_WITH_TIMEOUT(wizard.findChild<QProgressBar*>()->value() > 0, 30000);
        if (closeIt) {
            wizard.close();
            QVERIFY(wizard.isVisible()); // not before the task has ended
            QTRY_VERIFY_WITH_TIMEOUT(!wizard.isVisible(), 30000);
            QCOMPARE(wizard.result(), int(QDialog::Rejected));
        } else {
            button(wizard, QStringLiteral("Cancel"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(button(wizard, QStringLiteral("Done")), 30000);
            QVERIFY2(log->toPlainText().contains(QStringLiteral("Import cancelled; nothing was stored.")),
                     qPrintable(log->toPlainText()));
            QCOMPARE(progressLine(wizard), QStringLiteral("Import cancelled; nothing was stored."));
        }
        QCOMPARE(db.admin().scalar(QStringLiteral("SELECT COUNT(*) FROM t")), QByteArray("0"));
    }
}

// The data tab's "Import Wizard" runs the wizard modally for the tab's own
// table; only a wizard closed with "Done" tells the window that the table
// changed.
void TestImportWizard::dataTabReportsAFinishedImport_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("changes");
    QTest::newRow("done") << int(QDialog::Accepted) << 1;
    QTest::newRow("cancelled") << int(QDialog::Rejected) << 0;
}

void TestImportWizard::dataTabReportsAFinishedImport()
{
    QFETCH(int, result);
    QFETCH(int, changes);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE `it``ems` (id INT PRIMARY KEY)")), qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));

    DataTableViewer viewer(db.name(), QStringLiteral("it`ems"), &bridge);
    TabTransferRequests::handle(&viewer); // as the window does
    QSignalSpy changed(&viewer, &DataTableViewer::tableMetadataChanged);
    QToolButton* importButton = nullptr;
    for (QToolButton* candidate : viewer.findChildren<QToolButton*>()) {
        if (candidate->text() == QStringLiteral("Import Wizard"))
            importButton = candidate;
    }
    QVERIFY(importButton);

    PelvorTest::ModalResponder responder;
    responder.queueDialogResult(result);
    importButton->click(); // returns once the modal wizard has closed
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().className, QStringLiteral("ImportWizard"));
    QCOMPARE(responder.last().title, QStringLiteral("Import Wizard - it`ems"));
    QCOMPARE(changed.size(), changes);
    if (changes) {
        QCOMPARE(changed.first().at(0).toString(), db.name());
        QCOMPARE(changed.first().at(1).toString(), QStringLiteral("it`ems"));
    }
}

// The JSON export leaves a NULL out of its object: a column whose first
// row is NULL is offered and mapped all the same, and every row of the
// program's own export comes back.
void TestImportWizard::jsonMembersOfEveryObject()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE src (id INT PRIMARY KEY, dt DATETIME NULL, v TEXT);"
                                            "CREATE TABLE dst LIKE src;"
                                            "INSERT INTO src VALUES (1, NULL, 'a'), (2, '2024-01-02 03:04:05', 'b'),"
                                            " (3, '2024-01-03 00:00:00', NULL)")),
             qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("src.json"));
    const QStringList columns{QStringLiteral("id"), QStringLiteral("dt"), QStringLiteral("v")};
    QCOMPARE(PelvorTest::exportTable(bridge, ExportRequest::Json, path, db.name(), QStringLiteral("src"), columns).kind,
             ExportOutcome::Finished);
    ImportWizard wizard(db.name(), QStringLiteral("dst"), &bridge);
    wizard.show();
    choose(wizard, 2, path);
    QVERIFY(goToStep(wizard, 2));
    QCOMPARE(mappingOf(wizard), (QStringList{QStringLiteral("id=id"), QStringLiteral("dt=dt"), QStringLiteral("v=v")}));
    QVERIFY(goToStep(wizard, 3));
    button(wizard, QStringLiteral("Start Import"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(button(wizard, QStringLiteral("Done")), 20000);
    QCOMPARE(progressLine(wizard), QStringLiteral("Import complete."));
    QCOMPARE(differingRows(db.admin(), QStringLiteral("src"), QStringLiteral("dst"), columns), QByteArray("0"));
}

// A generated column takes no value: the mapping leaves it out and says so,
// and the table takes back its own export.
void TestImportWizard::generatedColumnsAreLeftOut_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("CSV") << int(ExportRequest::Csv);
    QTest::newRow("JSON") << int(ExportRequest::Json);
}

void TestImportWizard::generatedColumnsAreLeftOut()
{
    QFETCH(int, format);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral(
                 "CREATE TABLE src (id INT PRIMARY KEY, a INT, v INT AS (a + 1) VIRTUAL, s INT AS (a * 2) STORED,"
                 " h INT INVISIBLE);"
                 "CREATE TABLE dst LIKE src;"
                 "INSERT INTO src (id, a, h) VALUES (1, 10, 5), (2, NULL, NULL)")),
             qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));
    QTemporaryDir dir;
    const QString path = dir.filePath(format == ExportRequest::Csv ? QStringLiteral("src.csv") : QStringLiteral("src.json"));
    const QStringList columns{QStringLiteral("id"), QStringLiteral("a"), QStringLiteral("v"), QStringLiteral("s"),
                              QStringLiteral("h")};
    QCOMPARE(PelvorTest::exportTable(bridge, ExportRequest::Format(format), path, db.name(), QStringLiteral("src"), columns)
                 .kind,
             ExportOutcome::Finished);
    ImportWizard wizard(db.name(), QStringLiteral("dst"), &bridge);
    wizard.show();
    choose(wizard, format == ExportRequest::Csv ? 1 : 2, path);
    QVERIFY(goToStep(wizard, 2));
    QCOMPARE(mappingOf(wizard), (QStringList{QStringLiteral("id=id"), QStringLiteral("a=a"), QStringLiteral("h=h")}));
    bool told = false;
    for (QLabel* label : pagesOf(wizard)->widget(2)->findChildren<QLabel*>()) {
        told = told || (label->isVisible()
                        && label->text() == QStringLiteral("Generated columns take no values and are not imported: v, s."));
    }
    QVERIFY(told);
    QVERIFY(goToStep(wizard, 3));
    button(wizard, QStringLiteral("Start Import"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(button(wizard, QStringLiteral("Done")), 20000);
    QCOMPARE(progressLine(wizard), QStringLiteral("Import complete."));
    QCOMPARE(differingRows(db.admin(), QStringLiteral("src"), QStringLiteral("dst"), columns), QByteArray("0"));
}

PELVOR_TEST_MAIN(TestImportWizard)
#include "tst_importwizard.moc"
