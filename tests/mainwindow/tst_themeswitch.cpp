/*
 * Opens, draws and closes each window, dialog, wizard page and tab page once, then toggles the
 * theme twice. After each toggle it checks that the main window is still visible and that the
 * connection tree's empty area has the theme's background colour. initTestCase builds shared
 * state: the theme hook, two related scratch tables, a connected bridge, a one-row CSV file and
 * the shown main window. Each data row reaches that state through a Fixture. scenarios() maps row
 * names to functions; the data slot takes its keys and the test looks each name up again.
 */
#include "testmain.h"
#include "testserver.h"
#include "transferdialogtesting.h"
#include "windowtesting.h"

#include "core/databasebridge.h"
#include "grid/datatableviewer.h"
#include "grid/querywidget.h"
#include "mainwindow/aboutbox.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/databasepage.h"
#include "mainwindow/dropdatabasedialog.h"
#include "mainwindow/droptablesdialog.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/profilepassworddialog.h"
#include "mainwindow/welcomewidget.h"
#include "schema/functionwizard.h"
#include "schema/indexfielddialog.h"
#include "schema/newdatabasedialog.h"
#include "schema/tabledesigner.h"
#include "schema/tablediagramview.h"
#include "transfer/backupdialog.h"
#include "transfer/dumpsqldialog.h"
#include "transfer/executesqldialog.h"
#include "transfer/exportdialog.h"
#include "transfer/importwizard.h"
#include "widgets/connectiondialog.h"
#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QComboBox>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Freed memory is filled in this test. Qt is not built with the
// sanitizers, so a pointer that it keeps to a destroyed widget reads the
// old bytes unnoticed; filled, that read crashes here as it crashes the
// program.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    // AddressSanitizer reads these options at start-up: up to 1048576 bytes of each freed block
    // are overwritten with byte 190.
    return "max_free_fill_size=1048576:free_fill_byte=190";
}

namespace {

// The pointers are borrowed; the test class owns the window and bridge.
struct Fixture
{
    MainWindow* window = nullptr;
    DatabaseBridge* bridge = nullptr;
    QString database;
    // The file holds a header and one data row whose id, 2, differs from the seeded item's id 1.
    QString csvPath;
};

// Clicks Next until the stacked pages show `page`.
bool nextUntil(QWidget& dialog, int page)
{
    // The first QStackedWidget under the dialog is taken as its page stack.
    auto* pages = dialog.findChild<QStackedWidget*>();
    if (!pages)
        return false;
    while (pages->currentIndex() < page) {
        const int index = pages->currentIndex();
        // On the step that starts the import the button is labelled "Start Import" instead of
        // Next.
        QPushButton* next = PelvorTest::buttonTrimmed(dialog, QStringLiteral("Next"));
        if (!next)
            next = PelvorTest::buttonTrimmed(dialog, QStringLiteral("Start Import"));
        if (!next || index == page)
            return false;
        next->click();
        // Waits up to 20 seconds for exactly one step forward. A page that stays put, or jumps by
        // more than one, makes this fail instead of looping forever.
        if (!QTest::qWaitFor([&] { return pages->currentIndex() == index + 1; }, 20000))
            return false;
    }
    return true;
}

// Shows `dialog`, lets it draw, and closes it as Escape does.
void showAndClose(QDialog& dialog)
{
    dialog.show();
    // QVERIFY and QTRY_VERIFY return only from this helper, not from the test, so callers check
    // currentTestFailed afterwards.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTRY_VERIFY(!dialog.isVisible());
}

// Shows a work page inside the window's tabs, then closes its tab.
void showPage(Fixture& fixture, QWidget* page)
{
    // The first QTabWidget found in the main window is used as its work-page tabs.
    auto* tabs = fixture.window->findChild<QTabWidget*>();
    QVERIFY(tabs);
    const int index = tabs->addTab(page, QStringLiteral("page"));
    tabs->setCurrentIndex(index);
    // 50 ms lets the page lay out and paint inside the tab before it is removed.
    QTest::qWait(50);
    tabs->removeTab(tabs->indexOf(page));
    // removeTab does not delete the page, so it is scheduled for deletion and freed when control
    // returns to the event loop.
    page->deleteLater();
}

void importWizardOnPage(Fixture& fixture, int page)
{
    ImportWizard wizard(fixture.database, QStringLiteral("items"), fixture.bridge, fixture.window);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    for (QComboBox* combo : wizard.findChildren<QComboBox*>()) {
        // Any combo box listing the CSV entry is set to index 1, the index this test treats as
        // that entry.
        if (combo->findText(QStringLiteral("CSV (Comma Separated Values)")) >= 0)
            combo->setCurrentIndex(1);
    }
    // The first line edit of the wizard receives the CSV path; the wizard is expected to have one.
    wizard.findChild<QLineEdit*>()->setText(fixture.csvPath);
    QVERIFY(nextUntil(wizard, page));
    QTest::keyClick(&wizard, Qt::Key_Escape);
    QTRY_VERIFY(!wizard.isVisible());
}

void exportWizardOnPage(Fixture& fixture, int page)
{
    ExportDialog wizard(fixture.database, QStringLiteral("items"), fixture.bridge, fixture.window);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    QVERIFY(nextUntil(wizard, page));
    QTest::keyClick(&wizard, Qt::Key_Escape);
    QTRY_VERIFY(!wizard.isVisible());
}

void functionWizardOnPage(Fixture& fixture, int page)
{
    FunctionWizard wizard(fixture.database, fixture.bridge, fixture.window);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    // A routine name is typed into the first line edit, when there is one, before stepping through
    // the pages.
    if (auto* name = wizard.findChild<QLineEdit*>())
        name->setText(QStringLiteral("f1"));
    while (wizard.currentId() < page) {
        const int id = wizard.currentId();
        wizard.next();
        // Each call to next() must raise the page id; otherwise the loop would never end, so a
        // page refusing to advance fails here.
        QVERIFY(wizard.currentId() > id);
    }
    QTest::keyClick(&wizard, Qt::Key_Escape);
    QTRY_VERIFY(!wizard.isVisible());
}

void designerOnTab(Fixture& fixture, int tab)
{
    // The designer has no parent; showPage puts it into the main tabs and later schedules it for
    // deletion.
    auto* designer = new TableDesigner(fixture.database, QStringLiteral("items"), fixture.bridge);
    auto* tabs = designer->findChild<QTabWidget*>();
    QVERIFY(tabs);
    QVERIFY(tab < tabs->count());
    tabs->setCurrentIndex(tab);
    showPage(fixture, designer);
}

using Scenario = std::function<void(Fixture&)>;

// Every window and page of the program, each opened, shown and closed.
QMap<QString, Scenario> scenarios()
{
    // QMap keeps its keys sorted, so the data rows run in alphabetical order of name, not in
    // insertion order.
    QMap<QString, Scenario> all;
    all.insert(QStringLiteral("connection dialog"), [](Fixture& f) {
        ConnectionDialog dialog(f.window);
        showAndClose(dialog);
    });
    all.insert(QStringLiteral("drop database dialog"), [](Fixture& f) {
        DropDatabaseDialog dialog(f.database, f.window);
        showAndClose(dialog);
    });
    all.insert(QStringLiteral("drop table dialog"), [](Fixture& f) {
        DropTablesDialog dialog({QStringLiteral("items")}, f.window);
        showAndClose(dialog);
    });
    all.insert(QStringLiteral("drop tables dialog"), [](Fixture& f) {
        DropTablesDialog dialog({QStringLiteral("items"), QStringLiteral("owners")}, f.window);
        showAndClose(dialog);
    });
    all.insert(QStringLiteral("connect password prompt"), [](Fixture& f) {
        PasswordPromptDialog dialog(QStringLiteral("Password"), QStringLiteral("Password:"), QStringLiteral("OK"),
                                    f.window);
        showAndClose(dialog);
    });
    all.insert(QStringLiteral("profile import password"), [](Fixture& f) {
        ProfilePasswordDialog dialog(ProfilePasswordDialog::Import, f.window);
        showAndClose(dialog);
    });
    all.insert(QStringLiteral("profile export password"), [](Fixture& f) {
        ProfilePasswordDialog dialog(ProfilePasswordDialog::Export, f.window);
        showAndClose(dialog);
    });
    all.insert(QStringLiteral("about box"), [](Fixture& f) {
        AboutBox box(f.window);
        showAndClose(box);
    });
    all.insert(QStringLiteral("message box"), [](Fixture& f) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Unsaved Changes"), QStringLiteral("Save?"),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, f.window);
        showAndClose(box);
    });
    all.insert(QStringLiteral("rename input"), [](Fixture& f) {
        QInputDialog dialog(f.window);
        dialog.setLabelText(QStringLiteral("Enter new table name:"));
        showAndClose(dialog);
    });
    all.insert(QStringLiteral("progress dialog"), [](Fixture& f) {
        QProgressDialog dialog(QStringLiteral("Copying..."), QStringLiteral("Cancel"), 0, 10, f.window);
        showAndClose(dialog);
    });
    all.insert(QStringLiteral("new database dialog"), [](Fixture& f) {
        NewDatabaseDialog dialog(f.window);
        showAndClose(dialog);
    });
    all.insert(QStringLiteral("index field dialog"), [](Fixture& f) {
        IndexFieldDialog dialog(QStringLiteral("id"), {QStringLiteral("id"), QStringLiteral("name")}, f.window);
        showAndClose(dialog);
    });
    all.insert(QStringLiteral("backup dialog"), [](Fixture& f) {
        BackupDialog dialog(f.database, QStringLiteral("test"), f.bridge, f.window);
        showAndClose(dialog);
    });
    all.insert(QStringLiteral("dump dialog"), [](Fixture& f) {
        DumpSqlDialog dialog(f.database, QStringLiteral("items"), f.bridge, f.window);
        showAndClose(dialog);
    });
    all.insert(QStringLiteral("script dialog"), [](Fixture& f) {
        ExecuteSqlDialog dialog(f.database, f.bridge, f.window);
        showAndClose(dialog);
    });
    for (int page = 0; page < 4; ++page) {
        all.insert(QStringLiteral("import wizard page %1").arg(page),
                   [page](Fixture& f) { importWizardOnPage(f, page); });
    }
    for (int page = 0; page < 5; ++page) {
        all.insert(QStringLiteral("export wizard page %1").arg(page),
                   [page](Fixture& f) { exportWizardOnPage(f, page); });
    }
    // One row for each id from the routine-type page to the code-preview page, both included.
    for (int page = FunctionWizard::RoutineTypePageId; page <= FunctionWizard::CodePreviewPageId; ++page) {
        all.insert(QStringLiteral("function wizard page %1").arg(page),
                   [page](Fixture& f) { functionWizardOnPage(f, page); });
    }
    // Fields, Indexes, Foreign Keys, Options, Checks, Triggers, Comment and
    // SQL Preview.
    for (int tab = 0; tab < 8; ++tab)
        all.insert(QStringLiteral("designer tab %1").arg(tab), [tab](Fixture& f) { designerOnTab(f, tab); });
    all.insert(QStringLiteral("welcome page"), [](Fixture& f) { showPage(f, new WelcomeWidget); });
    all.insert(QStringLiteral("data tab"), [](Fixture& f) {
        auto* viewer = new DataTableViewer(f.database, QStringLiteral("items"), f.bridge);
        // Data is loaded before the page is shown, so the tab is drawn with rows from the scratch
        // table.
        viewer->loadData();
        showPage(f, viewer);
    });
    all.insert(QStringLiteral("query tab"), [](Fixture& f) {
        showPage(f, new QueryWidget(f.bridge, QStringLiteral("test"), {}, f.database, {f.database}));
    });
    all.insert(QStringLiteral("database page"), [](Fixture& f) {
        // Created without a parent; its ownership passes through the main tabs in showPage.
        auto* page = new DatabasePage(f.database, f.bridge, nullptr);
        page->refresh();
        showPage(f, page);
    });
    all.insert(QStringLiteral("diagram"), [](Fixture& f) {
        auto* diagram = new TableDiagramView;
        diagram->setDatabase(f.database, f.bridge);
        diagram->setTableNames({QStringLiteral("items"), QStringLiteral("owners")});
        diagram->ensureLoaded();
        showPage(f, diagram);
    });
    return all;
}

} // namespace

// Every window of the program, once shown and closed, leaves nothing behind
// that the next theme switch would reach: the window's style sheet pass and
// each widget's own theme change run twice without a fault.
class TestThemeSwitch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void closedWindowsSurviveThemeSwitches_data();
    void closedWindowsSurviveThemeSwitches();

private:
    std::unique_ptr<PelvorTest::ScratchDatabase> m_database;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<DatabaseBridge> m_bridge;
    QTemporaryDir m_files;
};

void TestThemeSwitch::initTestCase()
{
    // Set before any object that reads settings is created, since settings are looked up by these
    // names.
    QCoreApplication::setOrganizationName(QStringLiteral("PelvorTeam"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelvor"));
    // The application-wide look as start-up sets it and re-applies it.
    ThemeManager* theme = ThemeManager::instance();
    // Applied once now and again on every themeChanged signal, the same way the running program
    // keeps its look.
    theme->applyTheme(qApp);
    connect(theme, &ThemeManager::themeChanged, qApp, [theme] { theme->applyTheme(qApp); });

    PELVOR_REQUIRE_SERVER();
    m_database = std::make_unique<PelvorTest::ScratchDatabase>(QStringLiteral("themeswitch"));
    QVERIFY2(m_database->isValid(), qPrintable(m_database->error()));
    // owners is created and filled before items, because items' foreign key refers to owners and
    // its row points at owner 1.
    QVERIFY2(m_database->admin().exec(
                 QStringLiteral("CREATE TABLE owners (id INT PRIMARY KEY, name VARCHAR(40));"
                                "CREATE TABLE items (id INT PRIMARY KEY, owner_id INT, name VARCHAR(40), "
                                "made_at DATETIME, FOREIGN KEY (owner_id) REFERENCES owners (id));"
                                "INSERT INTO owners VALUES (1, 'a'); INSERT INTO items VALUES (1, 1, 'x', NOW())")),
             qPrintable(m_database->error()));
    m_bridge = std::make_unique<DatabaseBridge>();
    // Waits for the asynchronous connect to finish and fails with the bridge's error if it did not
    // succeed.
    QVERIFY2(m_bridge->connectAsync(PelvorTest::serverConnectionInfo(m_database->name())).result(),
             qPrintable(m_bridge->lastError()));
    QFile csv(m_files.filePath(QStringLiteral("items.csv")));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write("id,name\n2,y\n");
    csv.close();

    // The main window is created only after the database, bridge and CSV file exist.
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestThemeSwitch::cleanupTestCase()
{
    // The window is destroyed before the bridge.
    m_window.reset();
    m_bridge.reset();
    // The theme is left dark once all rows have run.
    ThemeManager::instance()->setIsDark(true);
}

void TestThemeSwitch::closedWindowsSurviveThemeSwitches_data()
{
    QTest::addColumn<QString>("scenario");
    // The map is built here only for its names; each test row builds it again and runs its own
    // copy of the scenario.
    const QStringList names = scenarios().keys();
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << name;
}

void TestThemeSwitch::closedWindowsSurviveThemeSwitches()
{
    QFETCH(QString, scenario);
    Fixture fixture{m_window.get(), m_bridge.get(), m_database->name(), m_files.filePath(QStringLiteral("items.csv"))};
    // The name always comes from the same map, so the lookup finds a function to call.
    scenarios().value(scenario)(fixture);
    // Stops here when a helper's check has failed, since those checks return only from the helper.
    if (QTest::currentTestFailed())
        return;
    PelvorTest::settle();

    // What the user sees after each switch: the connection tree's empty
    // area, below its rows, in the theme's colour.
    ConnectionTree* tree = PelvorTest::treeOf(*m_window);
    QVERIFY(tree);
    const auto treeBackground = [tree] {
        const QImage image = tree->viewport()->grab().toImage();
        // A pixel 4 pixels in from the bottom-right corner of the grabbed viewport lies below the
        // tree's rows.
        return image.pixelColor(image.width() - 4, image.height() - 4).name();
    };
    ThemeManager* theme = ThemeManager::instance();
    // Two toggles check both colours and leave the theme as this row found it.
    for (int round = 0; round < 2; ++round) {
        theme->toggle();
        PelvorTest::settle();
        QVERIFY(m_window->isVisible());
        // The expected colour is the deep background entry for whichever mode is active after the
        // toggle.
        QCOMPARE(treeBackground(), QString::fromLatin1(theme->isDark() ? bgDeep.dark : bgDeep.light));
    }
}

PELVOR_TEST_MAIN(TestThemeSwitch)
#include "tst_themeswitch.moc"
