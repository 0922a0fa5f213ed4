/*
 * Drives the export wizard as a user would, against a scratch database on the test server, with
 * each private slot run as one Qt Test case. Most cases load a fixture through the admin
 * connection and connect a DatabaseBridge to it. They then open an ExportDialog on a table or
 * query and pick a format with the radio buttons: index 0 is the workbook, 1 is CSV and 2 is JSON.
 * They set the target path, step to the summary with goToExportSummary and press Start, then check
 * the log, the buttons and the written file. Questions and save dialogs are answered by a
 * ModalResponder queued before the click that raises them. Dialogs built with a null bridge cover
 * only what needs no server.
 */
#include "modalresponder.h"
#include "transferdialogtesting.h"
#include "testmain.h"
#include "testserver.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "mainwindow/tabtransferrequests.h"
#include "sqltext/sqlquoting.h"
#include "transfer/exportdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

// The export wizard as the user drives it, against the real server.
class TestExportDialog : public QObject
{
    Q_OBJECT

private slots:
    void opensOnATable();
    void opensFromTheDataTab();
    void fieldsOfQueries_data();
    void fieldsOfQueries();
    void formatChangeRenamesTheFile_data();
    void formatChangeRenamesTheFile();
    void noColumnsSelected();
    void browseRemembersTheFolder();
    void exportsFromStartToFinish();
    void writesWhereTheUserSaid_data();
    void writesWhereTheUserSaid();
    void optionsFollowTheFormat();
    void stopAndCloseWhileRunning();
    void startThatWritesNothingLeavesTheWizardReady_data();
    void startThatWritesNothingLeavesTheWizardReady();
};

namespace {

using PelvorTest::exportFieldNames;
using PelvorTest::exportPathEdit;

// Finds the wizard's push button by its label, trimmed. Callers rely on it returning null while no
// button carries that label, so QTRY can poll until a label such as Finished or Stop appears.
QPushButton* button(ExportDialog& dialog, const QString& text)
{
    return PelvorTest::buttonTrimmed(dialog, text);
}

// The wizard's log text, which tests match by substring because lines such as the elapsed time
// vary from run to run.
QString logOf(ExportDialog& dialog)
{
    return PelvorTest::logText(dialog);
}

// The quoting is deliberate: in backticks a doubled backtick stands for one, so the table is named
// or`ders. The column `na'me\` keeps its quote and its single backslash (written "\\" in C++). The
// insert gives three rows with seq 1 to 3, so every full export below reports 3 rows.
const char* const fixtureSql = "CREATE TABLE `or``ders` (id INT PRIMARY KEY, `na'me\\` VARCHAR(20), qty INT);"
                               "INSERT INTO `or``ders` SELECT seq, CONCAT('n', seq), seq FROM seq_1_to_3";

} // namespace

void TestExportDialog::opensOnATable()
{
    // Each case gets its own database, so fixtures and exported rows never mix between cases.
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QString::fromUtf8(fixtureSql)), qPrintable(db.error()));
    DatabaseBridge bridge;
    // result() waits for the asynchronous connect, so the wizard below starts with a live
    // connection. On failure, the bridge's last error is shown.
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));

    ExportDialog dialog(db.name(), QStringLiteral("or`ders"), &bridge);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Export Wizard"));
    // A freshly opened wizard sits on page 0 with the first format, the workbook, preselected.
    // Back is off, Next is the default button and Start stays hidden until the summary.
    QCOMPARE(dialog.findChild<QStackedWidget*>()->currentIndex(), 0);
    QVERIFY(dialog.findChildren<QRadioButton*>().first()->isChecked());
    QVERIFY(!button(dialog, QStringLiteral("Back"))->isEnabled());
    QVERIFY(button(dialog, QStringLiteral("Next"))->isDefault());
    QVERIFY(!button(dialog, QStringLiteral("Start"))->isVisible());
    // The field list is filled asynchronously from the server, so it must be awaited before it is
    // read.
    QVERIFY(PelvorTest::waitForExportFields(dialog));
    QCOMPARE(exportFieldNames(dialog), (QStringList{QStringLiteral("id"), QStringLiteral("na'me\\"), QStringLiteral("qty")}));
    // No desktop folder in the test's home: the home folder is proposed.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!QDir(folder).exists())
        folder = QDir::homePath();
    // The proposed path is the folder, the raw table name with its backtick kept, and the
    // extension of the preselected workbook format.
    QCOMPARE(exportPathEdit(dialog)->text(), QDir::toNativeSeparators(folder + QStringLiteral("/or`ders.xlsx")));
}

// The data tab's "Export Wizard" runs the wizard modally for the tab's own
// table, in front of the tab.
void TestExportDialog::opensFromTheDataTab()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QString::fromUtf8(fixtureSql)), qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));

    // The viewer gets the real table name, backtick included, just as the wizard did in
    // opensOnATable.
    DataTableViewer viewer(db.name(), QStringLiteral("or`ders"), &bridge);
    TabTransferRequests::handle(&viewer); // as the window does
    QToolButton* exportButton = nullptr;
    // The tab's toolbar button is found by its label; if several match, the last one wins.
    for (QToolButton* candidate : viewer.findChildren<QToolButton*>()) {
        if (candidate->text() == QStringLiteral("Export Wizard"))
            exportButton = candidate;
    }
    QVERIFY(exportButton);
    QVERIFY(exportButton->isEnabled());

    QString title;
    QStringList fields;
    bool inFrontOfTheTab = false;
    // click() on the tab's button blocks inside the modal wizard's event loop. A 20 ms timer
    // created beforehand is the only way to inspect and close the wizard from inside that loop.
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<ExportDialog*>(QApplication::activeModalWidget());
        // Waits both for the wizard to be the active modal widget and for its fields to arrive, so
        // the captured names are complete.
        if (!dialog || !PelvorTest::exportFieldsListed(*dialog))
            return;
        // Stopping first keeps later ticks from touching a dialog that is being closed.
        poll.stop();
        title = dialog->windowTitle();
        fields = exportFieldNames(*dialog);
        inFrontOfTheTab = dialog->parentWidget() == &viewer;
        // Rejecting ends the modal loop, so click() below returns.
        dialog->reject();
    });
    poll.start();
    exportButton->click(); // returns once the modal wizard has closed
    QCOMPARE(title, QStringLiteral("Export Wizard"));
    QCOMPARE(fields, (QStringList{QStringLiteral("id"), QStringLiteral("na'me\\"), QStringLiteral("qty")}));
    QVERIFY(inFrontOfTheTab);
    // Once closed, the wizard is gone from the viewer's children, so repeated exports do not pile
    // up dialogs.
    QVERIFY(!viewer.findChild<ExportDialog*>());
}

// The field list comes from the query as the export prepares it: a
// trailing ";" or "--" comment does not empty it.
void TestExportDialog::fieldsOfQueries_data()
{
    QTest::addColumn<QString>("query");
    // The alias must survive as the field name amount in every row.
    QTest::newRow("plain") << "SELECT id, qty AS amount FROM `or``ders`";
    // Leading blanks, a trailing semicolon and a newline must all be tolerated when the query is
    // prepared.
    QTest::newRow("ending in a semicolon") << "  SELECT id, qty AS amount FROM `or``ders`;\n";
    QTest::newRow("ending in a comment") << "SELECT id, qty AS amount FROM `or``ders` -- c";
}

void TestExportDialog::fieldsOfQueries()
{
    QFETCH(QString, query);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QString::fromUtf8(fixtureSql)), qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));

    // Opening on a query instead of a table adds " - Query" to the title and proposes the file
    // name Custom Query.
    ExportDialog dialog(&bridge, QueryExport{UserSql(query), QString(), 0, nullptr});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Export Wizard - Query"));
    QVERIFY(PelvorTest::waitForExportFields(dialog));
    QCOMPARE(exportFieldNames(dialog), (QStringList{QStringLiteral("id"), QStringLiteral("amount")}));
    QVERIFY(exportPathEdit(dialog)->text().endsWith(QStringLiteral("Custom Query.xlsx")));

    // And the export of it covers every row.
    QTemporaryDir dir;
    // The path is set while the workbook format is current. Switching to CSV on the next line
    // renames it to q.csv, which is why q.csv is the file read back below.
    exportPathEdit(dialog)->setText(dir.filePath(QStringLiteral("q.xlsx")));
    dialog.findChildren<QRadioButton*>().at(1)->setChecked(true); // CSV
    dialog.show();
    QVERIFY(PelvorTest::goToExportSummary(dialog));
    button(dialog, QStringLiteral("Start"))->click();
    // The export runs asynchronously; the log line is polled for up to 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(logOf(dialog).contains(QStringLiteral("Total rows exported: 3")), 20000);
    QFile file(dir.filePath(QStringLiteral("q.csv")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Every CSV value is quoted, lines end in CR LF, and the header uses the alias amount. Each of
    // the three rows carries matching id and qty values.
    QCOMPARE(file.readAll(), QByteArray("\xEF\xBB\xBFsep=,\r\n\"id\",\"amount\"\r\n\"1\",\"1\"\r\n\"2\",\"2\"\r\n\"3\",\"3\"\r\n"));
}

void TestExportDialog::formatChangeRenamesTheFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("renamed");
    QTest::newRow("to CSV") << "orders.xlsx" << 1 << "orders.csv";
    // Only the text before the first dot is kept: sales.2024.xlsx becomes sales plus the new
    // extension, here sales.json.
    QTest::newRow("to JSON, dots in the name") << "sales.2024.xlsx" << 2 << "sales.json";
    QTest::newRow("to CSV, dots in the name") << "sales.2024.xlsx" << 1 << "sales.csv";
    QTest::newRow("back to the workbook") << "orders.csv" << 0 << "orders.xlsx";
}

void TestExportDialog::formatChangeRenamesTheFile()
{
    QFETCH(QString, file);
    QFETCH(int, format);
    QFETCH(QString, renamed);
    // A null bridge is enough here, since renaming needs no server.
    ExportDialog dialog(QStringLiteral("db"), QStringLiteral("orders"), nullptr);
    const QString folder = QDir::homePath() + QStringLiteral("/exports");
    exportPathEdit(dialog)->setText(QDir::toNativeSeparators(folder + QLatin1Char('/') + file));
    QList<QRadioButton*> formats = dialog.findChildren<QRadioButton*>();
    // The workbook is already checked when the dialog opens, so checking it again would fire no
    // change. Moving to CSV first makes the return to the workbook a real change; CSV's own rename
    // of orders.csv leaves it as orders.csv.
    if (format == 0)
        formats.at(1)->setChecked(true); // away first, so that the workbook is a change
    formats.at(format)->setChecked(true);
    QCOMPARE(exportPathEdit(dialog)->text(), QDir::toNativeSeparators(folder + QLatin1Char('/') + renamed));
}

void TestExportDialog::noColumnsSelected()
{
    // With a null bridge no fields are ever listed, so nothing is ticked when Start is pressed.
    ExportDialog dialog(QStringLiteral("db"), QStringLiteral("orders"), nullptr);
    dialog.show();
    QVERIFY(PelvorTest::goToExportSummary(dialog));
    button(dialog, QStringLiteral("Start"))->click();
    // The check happens before any run starts, so the error is logged synchronously and needs no
    // QTRY.
    QVERIFY(logOf(dialog).contains(QStringLiteral("Error: No columns selected.")));
    // After this error, Start and Cancel stay usable so the user can try again, while Back stays
    // off.
    QVERIFY(button(dialog, QStringLiteral("Start"))->isEnabled());
    QVERIFY(button(dialog, QStringLiteral("Cancel"))->isEnabled());
    QVERIFY(!button(dialog, QStringLiteral("Back"))->isEnabled());
}

// A file chosen in the save dialog becomes the target, and its folder is
// what the next wizard proposes.
void TestExportDialog::browseRemembersTheFolder()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("picked")));
    const QString chosen = dir.filePath(QStringLiteral("picked/orders.csv"));
    {
        ExportDialog dialog(QStringLiteral("db"), QStringLiteral("orders"), nullptr);
        dialog.show();
        PelvorTest::ModalResponder responder;
        // Queued before the click, because Browse opens a blocking save dialog that the responder
        // answers with this path.
        responder.queueFilePath(chosen);
        button(dialog, QStringLiteral("Browse..."))->click();
        QCOMPARE(responder.last().title, QStringLiteral("Save Export File"));
        QCOMPARE(exportPathEdit(dialog)->text(), QDir::toNativeSeparators(chosen));
    }
    ExportDialog next(QStringLiteral("db"), QStringLiteral("orders"), nullptr);
    // Only the folder carries over. The name comes from the table and the extension from the
    // default workbook format, so picked/orders.csv leads to picked/orders.xlsx.
    QCOMPARE(exportPathEdit(next)->text(), QDir::toNativeSeparators(dir.filePath(QStringLiteral("picked/orders.xlsx"))));
}

// A whole export through the wizard: the fields chosen, the folder
// remembered, the final report, and Close.
void TestExportDialog::exportsFromStartToFinish()
{
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QString::fromUtf8(fixtureSql)), qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));
    QTemporaryDir dir;

    ExportDialog dialog(db.name(), QStringLiteral("or`ders"), &bridge);
    dialog.show();
    // JSON is chosen before the path is typed; the other order would have the format change rename
    // the typed file.
    dialog.findChildren<QRadioButton*>().at(2)->setChecked(true); // JSON
    exportPathEdit(dialog)->setText(dir.filePath(QStringLiteral("orders.json")));
    QVERIFY(PelvorTest::waitForExportFields(dialog));
    auto* list = dialog.findChild<QListWidget*>();
    list->item(1)->setCheckState(Qt::Unchecked);
    QVERIFY(PelvorTest::goToExportSummary(dialog));
    button(dialog, QStringLiteral("Start"))->click();
    // The Finished label appears only when the run is over, so button() stays null until then.
    QTRY_VERIFY_WITH_TIMEOUT(button(dialog, QStringLiteral("Finished")), 20000);
    QVERIFY2(logOf(dialog).contains(QStringLiteral("Export completed successfully.\nTotal rows exported: 3\nTime elapsed: ")),
             qPrintable(logOf(dialog)));
    // A finished run leaves the progress bar full.
    QCOMPARE(dialog.findChild<QProgressBar*>()->value(), dialog.findChild<QProgressBar*>()->maximum());
    QFile file(dir.filePath(QStringLiteral("orders.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // JSON numbers are written unquoted, one object per line inside the array.
    QCOMPARE(file.readAll(), QByteArray("[\n{\"id\":1,\"qty\":1},\n{\"id\":2,\"qty\":2},\n{\"id\":3,\"qty\":3}\n]"));
    QPushButton* close = button(dialog, QStringLiteral("Close"));
    QVERIFY(close && close->isEnabled());
    close->click();
    QVERIFY(!dialog.isVisible());
}

// The row's "Export to" cell is where the export writes; only a ticked
// source is exported; a file already there is replaced only when the user
// says so, and Append adds to it without a question.
void TestExportDialog::writesWhereTheUserSaid_data()
{
    QTest::addColumn<QString>("action");
    // Matches the count checked against the responder: an answer means exactly one Replace File
    // question was asked.
    QTest::addColumn<int>("answer"); // to the question, or 0 when none is expected
    // A null QByteArray means the typed file must not exist, unlike an empty one.
    QTest::addColumn<QByteArray>("typed"); // what the typed file holds afterwards; null: not there
    QTest::addColumn<QString>("logged");

    // A full CSV file of table t: marker bytes, a sep= line, the header and both rows.
    const QByteArray rows = "\xEF\xBB\xBFsep=,\r\n\"id\"\r\n\"1\"\r\n\"2\"\r\n";
    QTest::newRow("typed path") << "type" << 0 << rows << "Total rows exported: 2";
    QTest::newRow("source not ticked") << "untick" << 0 << QByteArray() << "Error: No source selected.";
    // Declining keeps the old bytes untouched and logs a cancellation instead of a row count.
    QTest::newRow("existing file, kept") << "existing" << int(QMessageBox::No) << QByteArray("old\r\n")
                                         << "Export cancelled: ";
    QTest::newRow("existing file, replaced") << "existing" << int(QMessageBox::Yes) << rows << "Total rows exported: 2";
    // Append adds only the data rows, with no leading marker, sep line or header, after the old
    // content, and no question is asked.
    QTest::newRow("existing file, appended") << "append" << 0 << QByteArray("old\r\n\"1\"\r\n\"2\"\r\n")
                                             << "Total rows exported: 2";
}

void TestExportDialog::writesWhereTheUserSaid()
{
    QFETCH(QString, action);
    QFETCH(int, answer);
    QFETCH(QByteArray, typed);
    QFETCH(QString, logged);
    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT); INSERT INTO t VALUES (1), (2)")),
             qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));
    QTemporaryDir dir;
    const QString proposed = dir.filePath(QStringLiteral("t.csv"));
    const QString typedPath = dir.filePath(QStringLiteral("typed.csv"));
    // The proposed file always holds old content, so any write to it would show. The typed file
    // holds old content only for the rows that expect it.
    for (const QString& path : {proposed, typedPath}) {
        if (path == typedPath && action != QLatin1String("existing") && action != QLatin1String("append"))
            continue;
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\r\n");
    }

    ExportDialog dialog(db.name(), QStringLiteral("t"), &bridge);
    dialog.show();
    // CSV is chosen before the path is set; the format change would otherwise rename the path.
    dialog.findChildren<QRadioButton*>().at(1)->setChecked(true); // CSV
    exportPathEdit(dialog)->setText(proposed);
    auto* pages = dialog.findChild<QStackedWidget*>();
    button(dialog, QStringLiteral("Next"))->click();
    // The page switch may wait for the field list, so it is polled. Page 1 holds the table of
    // sources and their targets.
    QTRY_COMPARE(pages->currentIndex(), 1);
    // Typed into the cell, as a user does.
    auto* files = pages->currentWidget()->findChild<QTableWidget*>();
    // Column 1 of row 0 is the target file cell. editItem opens its line editor inside the
    // viewport, where it is found next.
    files->editItem(files->item(0, 1));
    auto* editor = files->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QDir::toNativeSeparators(typedPath));
    QTest::keyClick(editor, Qt::Key_Return); // the view commits it when events run
    // The commit happens only once events run, so the cell text is polled.
    QTRY_COMPARE(files->item(0, 1)->text(), QDir::toNativeSeparators(typedPath));
    if (action == QLatin1String("untick"))
        files->item(0, 0)->setCheckState(Qt::Unchecked);
    if (action == QLatin1String("append")) {
        for (QCheckBox* check : dialog.findChildren<QCheckBox*>()) {
            if (check->text() == QStringLiteral("Append"))
                check->setChecked(true);
        }
    }

    QVERIFY(PelvorTest::goToExportSummary(dialog));
    PelvorTest::ModalResponder responder;
    // Nothing is queued when no question is expected, so an unexpected dialog would make the count
    // check below fail.
    if (answer)
        responder.queueButton(QMessageBox::StandardButton(answer));
    button(dialog, QStringLiteral("Start"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(logOf(dialog).contains(logged), 20000);
    // Only the existing and replaced rows ask the question; Append and a fresh path do not.
    QCOMPARE(responder.count(), answer ? 1 : 0);
    if (answer) {
        QCOMPARE(responder.last().title, QStringLiteral("Replace File"));
        // The question names the typed path from the cell, not the proposed one.
        QCOMPARE(responder.last().text,
                 QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(typedPath)));
    }
    // The proposed file is never touched; the typed one holds what it should.
    QFile proposedFile(proposed);
    QVERIFY(proposedFile.open(QIODevice::ReadOnly));
    // Every row leaves the proposed file as it was, proving the export writes only to the cell's
    // path.
    QCOMPARE(proposedFile.readAll(), QByteArray("old\r\n"));
    QFile typedFile(typedPath);
    QCOMPARE(typedFile.exists(), !typed.isNull());
    if (!typed.isNull()) {
        QVERIFY(typedFile.open(QIODevice::ReadOnly));
        QCOMPARE(typedFile.readAll(), typed);
    }
}

// Append is offered for CSV alone, Blank if zero for CSV and the workbook;
// no option is shown that the export does not carry out.
void TestExportDialog::optionsFollowTheFormat()
{
    ExportDialog dialog(QStringLiteral("db"), QStringLiteral("orders"), nullptr);
    QCheckBox* append = nullptr;
    QCheckBox* blank = nullptr;
    QStringList options;
    // The sorted label list must match exactly, so an extra or missing option fails the test.
    for (QCheckBox* check : dialog.findChildren<QCheckBox*>()) {
        options << check->text();
        if (check->text() == QStringLiteral("Append"))
            append = check;
        if (check->text() == QStringLiteral("Blank if zero"))
            blank = check;
    }
    options.sort();
    QCOMPARE(options, (QStringList{QStringLiteral("All fields"), QStringLiteral("Append"), QStringLiteral("Blank if zero"),
                                   QStringLiteral("Include column titles")}));
    const QList<QRadioButton*> formats = dialog.findChildren<QRadioButton*>();
    // Each step checks both options after a switch. Ending back on the workbook shows the options
    // return after JSON had disabled both.
    for (const auto& [format, appendOn, blankOn] : {std::tuple{0, false, true}, std::tuple{1, true, true},
                                                    std::tuple{2, false, false}, std::tuple{0, false, true}}) {
        formats.at(format)->setChecked(true);
        QCOMPARE(append->isEnabled(), appendOn);
        QCOMPARE(blank->isEnabled(), blankOn);
    }
}

// While an export runs, Cancel reads "Stop"; closing the wizard stops the
// export, keeps the old file, and closes once the task has ended.
void TestExportDialog::stopAndCloseWhileRunning()
{
    PELVOR_SCRATCH_DATABASE(db);
    // A large table keeps the export running long enough to be stopped mid-way.
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE big (id INT PRIMARY KEY, v VARCHAR(60));"
                                            "INSERT INTO big SELECT seq, REPEAT('v', 50) FROM seq_1_to_600000")),
             qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }

    // The same wizard setup runs twice: first with the Stop button, then with the window's close.
    // Each pass must leave the old file as it was.
    for (const bool closeIt : {false, true}) {
        ExportDialog dialog(db.name(), QStringLiteral("big"), &bridge);
        dialog.show();
        dialog.findChildren<QRadioButton*>().at(1)->setChecked(true);
        exportPathEdit(dialog)->setText(path);
        QVERIFY(PelvorTest::goToExportSummary(dialog));
        PelvorTest::ModalResponder responder;
        // Yes replaces the old file, so the run really starts instead of being cancelled.
        responder.queueButton(QMessageBox::Yes); // replace the old file
        button(dialog, QStringLiteral("Start"))->click();
        // The question is asked synchronously inside Start's click.
        QCOMPARE(responder.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(button(dialog, QStringLiteral("Stop")) && button(dialog, QStringLiteral("Stop"))->isEnabled(), 10000);
        // Waiting for progress means the stop comes after rows have been read, not before the
        // first fetch.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.findChild<QProgressBar*>()->value() > 0, 20000);
        if (closeIt) {
            dialog.close(); // the title bar's close
            // Closing during a run does not hide the wizard at once; it waits for the task to end.
            QVERIFY(dialog.isVisible()); // not before the task has ended
            QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 20000);
        } else {
            button(dialog, QStringLiteral("Stop"))->click();
            QTRY_VERIFY_WITH_TIMEOUT(button(dialog, QStringLiteral("Close")), 20000);
            QVERIFY2(logOf(dialog).contains(QStringLiteral("Export stopped; the file was not written.")),
                     qPrintable(logOf(dialog)));
            // Nothing beside it says the export finished.
            QVERIFY(button(dialog, QStringLiteral("Stopped")));
            QVERIFY(!button(dialog, QStringLiteral("Finished")));
            // A stopped run leaves the bar short of its maximum, so it cannot be read as finished.
            QVERIFY(dialog.findChild<QProgressBar*>()->value() < dialog.findChild<QProgressBar*>()->maximum());
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Neither a stop nor a close replaces the old content, even though replacing it was agreed
        // to.
        QCOMPARE(file.readAll(), QByteArray("old"));
    }
}

// A file that cannot be opened (its folder is gone) ends the run before
// anything was read: the clock stops, Back leads to another file, and Start
// then writes it.
void TestExportDialog::startThatWritesNothingLeavesTheWizardReady_data()
{
    QTest::addColumn<QString>("file"); // in a temporary folder
    QTest::addColumn<QByteArray>("existing"); // what the file holds before, if it is there
    QTest::addColumn<QString>("logLine"); // the line that says why, %1 the file

    // The gone folder is never created inside the temporary directory, so opening the file fails.
    QTest::newRow("folder missing") << "gone/t.csv" << QByteArray() << "Error: Cannot open file for writing: No such file or directory.";
    QTest::newRow("replacing declined") << "t.csv" << QByteArray("kept\n")
                                        << "Export cancelled: %1 was left as it is.";
}

// Nothing was written: the log says why, nothing runs on (no clock, no
// spinner, not even its last frame on Start), and Back leads to another
// file.
void TestExportDialog::startThatWritesNothingLeavesTheWizardReady()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, existing);
    QFETCH(QString, logLine);

    PELVOR_SCRATCH_DATABASE(db);
    QVERIFY2(db.admin().exec(QStringLiteral("CREATE TABLE t (id INT); INSERT INTO t VALUES (1), (2)")),
             qPrintable(db.error()));
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectAsync(PelvorTest::serverConnectionInfo(db.name())).result(), qPrintable(bridge.lastError()));
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    // Only the declining row creates the file beforehand; the missing-folder row has nothing to
    // write.
    if (!existing.isNull()) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(existing) == existing.size());
    }
    // Created before the wizard so it is in place before anything modal can open.
    PelvorTest::ModalResponder responder;

    ExportDialog dialog(db.name(), QStringLiteral("t"), &bridge);
    dialog.show();
    dialog.findChildren<QRadioButton*>().at(1)->setChecked(true); // CSV
    exportPathEdit(dialog)->setText(path);
    QVERIFY(PelvorTest::waitForExportFields(dialog));
    QVERIFY(PelvorTest::goToExportSummary(dialog));
    QPushButton* start = button(dialog, QStringLiteral("Start"));
    QVERIFY(start);
    // The question is answered once the spinner turns on Start.
    bool spun = false;
    // Answering only once Start shows its icon proves the spinner ran. The check at the end then
    // shows the spinner was cleared afterwards. In the missing-folder row no box appears and this
    // action is never used.
    responder.queueBoxAction([start, &spun](QMessageBox* box) {
        spun = QTest::qWaitFor([start] { return !start->icon().isNull(); }, 20000);
        box->button(QMessageBox::No)->click();
    });
    start->click();
    // The log line is matched with %1 filled by the native form of the target path.
    QTRY_VERIFY_WITH_TIMEOUT(logOf(dialog).contains(logLine.arg(QDir::toNativeSeparators(path))), 20000);
    QTRY_VERIFY(start->isEnabled());
    // Start is back to its own label rather than a running-state label.
    QCOMPARE(start->text().trimmed(), QStringLiteral("Start"));
    if (!existing.isNull()) {
        QVERIFY(spun);
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), existing);
    }

    QVERIFY(start->icon().isNull());
    // No timer left running means neither the elapsed clock nor the spinner keeps ticking. The
    // timer's object name identifies any failure.
    for (const QTimer* timer : dialog.findChildren<QTimer*>())
        QVERIFY2(!timer->isActive(), qPrintable(timer->objectName()));
    QPushButton* back = button(dialog, QStringLiteral("Back"));
    QVERIFY(back && back->isEnabled());
    QVERIFY(button(dialog, QStringLiteral("Cancel"))->isEnabled());

    auto* pages = dialog.findChild<QStackedWidget*>();
    // Goes back to page 1, the page with the sources and their targets, whatever page Back starts
    // from.
    while (pages->currentIndex() > 1)
        back->click();
    // A fresh file name in the existing temporary folder, so this second Start can succeed.
    exportPathEdit(dialog)->setText(dir.filePath(QStringLiteral("other.csv")));
    QVERIFY(PelvorTest::goToExportSummary(dialog));
    button(dialog, QStringLiteral("Start"))->click();
    // The second run in the same wizard must get all the way to Finished and create the file.
    QTRY_VERIFY_WITH_TIMEOUT(button(dialog, QStringLiteral("Finished")), 20000);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("other.csv"))));
}

PELVOR_TEST_MAIN(TestExportDialog)
#include "tst_exportdialog.moc"
