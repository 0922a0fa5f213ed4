#include "testmain.h"
#include "testserver.h"

#include "modalresponder.h"
#include "testdocumentsfolder.h"

#include "core/databasebridge.h"
#include "grid/queryfile.h"
#include "grid/querywidget.h"
#include "grid/querywidgetstyle.h"
#include "grid/sqlcodeeditor.h"
#include "widgets/thememanager.h"

#include <QAbstractItemView>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <memory>

#include <csignal>
#include <sys/resource.h>

namespace {

// A connected bridge and the statements it reports.
struct Connection
{
    DatabaseBridge bridge;
    std::unique_ptr<QSignalSpy> executed;

    QString profileDatabase;

    bool open(const QString& database = QString())
    {
        executed = std::make_unique<QSignalSpy>(&bridge, &DatabaseBridge::queryExecuted);
        profileDatabase = database;
        return bridge.connectSync(PelvorTest::serverConnectionInfo(database));
    }
    // Whether a statement starting with `start` was reported.
    bool reported(const QString& start) const
    {
        for (const QList<QVariant>& args : std::as_const(*executed)) {
            if (args.at(0).toString().startsWith(start, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }
    // Whether nothing was sent on the user's session: a tab opens it ahead
    // of its first run, in the profile's database, and sends nothing.
    bool userSessionUntouched()
    {
        return executed->isEmpty() && bridge.userSession()->currentDatabase() == profileDatabase;
    }
};

QComboBox* combo(QueryWidget& tab, const char* name)
{
    return tab.findChild<QComboBox*>(QLatin1String(name));
}

SqlCodeEditor* editorOf(QueryWidget& tab)
{
    return tab.findChild<SqlCodeEditor*>();
}

// Picks an entry as a user does: the combo's activated signal.
void choose(QComboBox* box, const QString& text)
{
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Types into the shown tab, keys going to the completion popup while it is
// open, as the window system sends them.
void type(SqlCodeEditor* editor, const QString& text)
{
    for (const QChar c : text) {
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup ? popup : editor, c.toLatin1());
    }
}

// Runs SELECT DATABASE() as the Run button does, and returns what it
// read: the database the tab's statements run in. Its own LIMIT: no count
// follows it.
QString databaseOfARun(QueryWidget& tab)
{
    tab.setQueryText(QStringLiteral("SELECT DATABASE() AS db LIMIT 1"));
    tab.findChild<QToolButton*>(QStringLiteral("runButton"))->click();
    auto* stop = tab.findChild<QToolButton*>(QStringLiteral("stopButton"));
    auto* view = tab.findChild<QTableView*>(QStringLiteral("resultsView"));
    const bool shown = QTest::qWaitFor(
        [&] {
            return !stop->isEnabled() && view->model() && view->model()->rowCount() == 1
                   && view->model()->headerData(0, Qt::Horizontal).toString() == QLatin1String("db");
        },
        10000);
    return shown ? view->model()->index(0, 0).data().toString() : QStringLiteral("<no result>");
}

void pressReturn(SqlCodeEditor* editor)
{
    QWidget* popup = QApplication::activePopupWidget();
    QTest::keyClick(popup ? popup : editor, Qt::Key_Return);
}

// While it lives, files of this process cannot grow beyond `bytes`: a write
// past it fails (EFBIG) after the file was opened, as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Calls `seen` each time `watched` receives an event of `type`.
class EventProbe : public QObject
{
public:
    EventProbe(QObject* watched, QEvent::Type type, std::function<void()> seen)
        : m_type(type)
        , m_seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            m_seen();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

} // namespace

class TestQueryWidget : public QObject
{
    Q_OBJECT

private slots:
    void opensInItsDatabase();
    void choosesADatabase_data();
    void choosesADatabase();
    void connectionSwitchChoosesAgain();
    void completesTablesThenColumns();
    void modifiedState();
    void savesToAFile();
    void fileDialogsProposeAnExistingFolder_data();
    void fileDialogsProposeAnExistingFolder();
    void failedSaveKeepsEverything();
    void comboTextOpensItsList();
    void resultTabBarDrawsNoLightLine();
    void goneBridgeListsNothing();
    void resultAreaWaitsHiddenInItsPlace_data();
    void resultAreaWaitsHiddenInItsPlace();
    void idleStopButtonLooksIdle_data();
    void idleStopButtonLooksIdle();
};

void TestQueryWidget::opensInItsDatabase()
{
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ScratchDatabase db(QStringLiteral("opens"), PelvorTest::ScratchDatabase::Create, QStringLiteral("a`b'c\\d"));
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE orders (id INT); CREATE TABLE `it``ems` (id INT)")));
    Connection c;
    QVERIFY2(c.open(), qPrintable(c.bridge.lastError()));

    QueryWidget tab(&c.bridge, QStringLiteral("Server"), {{QStringLiteral("Server"), &c.bridge}}, db.name(),
                    {db.name()});
    QTRY_VERIFY(tab.isCompletionWord(QStringLiteral("it`ems")));
    QCOMPARE(combo(tab, "databaseCombo")->currentText(), db.name());
    QCOMPARE(combo(tab, "connectionCombo")->currentText(), QStringLiteral("Server"));
    QCOMPARE(tab.currentDatabaseName(), db.name());
    QVERIFY(tab.isCompletionWord(QStringLiteral("orders")));
    QVERIFY(tab.isCompletionWord(QStringLiteral("coalesce")));
    // Choosing the database sends nothing to the user's session: the next
    // run selects it.
    QVERIFY(c.userSessionUntouched());
    QCOMPARE(databaseOfARun(tab), db.name());
    QVERIFY(!c.reported(QStringLiteral("USE")));
}

void TestQueryWidget::choosesADatabase_data()
{
    QTest::addColumn<QStringList>("open");   // "first"/"second" stand for the scratch databases
    QTest::addColumn<QString>("expected");   // the same words, or "top" for the first listed

    QTest::newRow("first open database that is listed") << QStringList{"missing", "second", "first"} << "second";
    QTest::newRow("no open database listed") << QStringList{"missing"} << "top";
    QTest::newRow("none open") << QStringList{} << "top";
}

void TestQueryWidget::choosesADatabase()
{
    QFETCH(QStringList, open);
    QFETCH(QString, expected);
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ScratchDatabase first(QStringLiteral("choose_a"));
    PelvorTest::ScratchDatabase second(QStringLiteral("choose_b"));
    QVERIFY(first.isValid() && second.isValid());
    QVERIFY(second.admin().exec(QStringLiteral("CREATE TABLE only_in_second (id INT)")));
    const auto name = [&](const QString& word) {
        return word == QLatin1String("first") ? first.name() : word == QLatin1String("second") ? second.name() : word;
    };
    QStringList openNames;
    for (const QString& word : std::as_const(open))
        openNames.append(name(word));
    Connection c;
    QVERIFY2(c.open(), qPrintable(c.bridge.lastError()));

    QueryWidget tab(&c.bridge, QStringLiteral("Server"), {{QStringLiteral("Server"), &c.bridge}}, QString(),
                    openNames);
    QComboBox* databases = combo(tab, "databaseCombo");
    QTRY_VERIFY(databases->count() > 0);
    QTRY_VERIFY(!tab.currentDatabaseName().isEmpty());
    const QString chosen = expected == QLatin1String("top") ? databases->itemText(0) : name(expected);
    QCOMPARE(tab.currentDatabaseName(), chosen);
    QCOMPARE(databases->currentText(), chosen);
    if (expected == QLatin1String("second"))
        QTRY_VERIFY(tab.isCompletionWord(QStringLiteral("only_in_second")));
    QVERIFY(c.userSessionUntouched());
    QCOMPARE(databaseOfARun(tab), chosen);

    // The list is in case-insensitive order and marks the open databases.
    QStringList listed;
    for (int i = 0; i < databases->count(); ++i)
        listed.append(databases->itemText(i));
    QStringList sorted = listed;
    sorted.sort(Qt::CaseInsensitive);
    QCOMPARE(listed, sorted);
}

void TestQueryWidget::connectionSwitchChoosesAgain()
{
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ScratchDatabase first(QStringLiteral("switch_a"));
    PelvorTest::ScratchDatabase second(QStringLiteral("switch_b"));
    QVERIFY(first.isValid() && second.isValid());
    Connection a, b;
    QVERIFY2(a.open() && b.open(), qPrintable(a.bridge.lastError() + b.bridge.lastError()));

    QueryWidget tab(&a.bridge, QStringLiteral("A"),
                    {{QStringLiteral("A"), &a.bridge}, {QStringLiteral("B"), &b.bridge}}, first.name(),
                    {second.name()});
    QTRY_COMPARE(combo(tab, "databaseCombo")->currentText(), first.name());
    QCOMPARE(databaseOfARun(tab), first.name());
    QVERIFY(a.reported(QStringLiteral("SELECT DATABASE()")));

    choose(combo(tab, "connectionCombo"), QStringLiteral("B"));
    QCOMPARE(tab.currentConnectionName(), QStringLiteral("B"));
    QTRY_COMPARE(tab.currentDatabaseName(), second.name());
    QCOMPARE(combo(tab, "databaseCombo")->currentText(), second.name());
    // The next run goes down B, in the database chosen there.
    a.executed->clear();
    QVERIFY(b.userSessionUntouched());
    QCOMPARE(databaseOfARun(tab), second.name());
    QVERIFY(b.reported(QStringLiteral("SELECT DATABASE()")));
    QVERIFY(a.executed->isEmpty());
}

void TestQueryWidget::completesTablesThenColumns()
{
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ScratchDatabase db(QStringLiteral("complete"));
    PelvorTest::ScratchDatabase other(QStringLiteral("complete_other"));
    QVERIFY(db.isValid() && other.isValid());
    QVERIFY(db.admin().exec(QStringLiteral("CREATE TABLE invoices (id INT, qty_note TEXT)")));
    Connection c;
    QVERIFY2(c.open(), qPrintable(c.bridge.lastError()));

    QueryWidget tab(&c.bridge, QStringLiteral("Server"), {{QStringLiteral("Server"), &c.bridge}}, db.name(), {});
    tab.resize(800, 500);
    tab.show();
    QVERIFY(QTest::qWaitForWindowActive(&tab));
    QTRY_VERIFY(tab.isCompletionWord(QStringLiteral("invoices")));
    SqlCodeEditor* editor = editorOf(tab);
    editor->setFocus();

    type(editor, QStringLiteral("SELECT * FROM inv"));
    QTRY_VERIFY(editor->completer()->popup()->isVisible());
    pressReturn(editor);
    QCOMPARE(editor->toPlainText(), QStringLiteral("SELECT * FROM invoices"));

    // Completing the table asked for its columns.
    QTRY_VERIFY(tab.isCompletionWord(QStringLiteral("qty_note")));
    type(editor, QStringLiteral(" WHERE qty"));
    QTRY_VERIFY(editor->completer()->popup()->isVisible());
    pressReturn(editor);
    QCOMPARE(editor->toPlainText(), QStringLiteral("SELECT * FROM invoices WHERE `qty_note`"));

    // Another database: the gathered columns are gone with the old tables.
    choose(combo(tab, "databaseCombo"), other.name());
    QTRY_VERIFY(!tab.isCompletionWord(QStringLiteral("invoices")));
    QVERIFY(!tab.isCompletionWord(QStringLiteral("qty_note")));
    QVERIFY(tab.isCompletionWord(QStringLiteral("SELECT")));
}

void TestQueryWidget::modifiedState()
{
    QueryWidget tab(nullptr, QString(), {}, QString(), {});
    tab.show();
    QSignalSpy changes(&tab, &QueryWidget::modificationChanged);
    QVERIFY(!tab.isModified());

    // A loaded text ends unmodified, whatever the editor announced on the way.
    tab.setQueryText(QStringLiteral("SELECT 1;\n"));
    QVERIFY(!tab.isModified());
    QVERIFY(!changes.isEmpty());
    QCOMPARE(changes.last().at(0).toBool(), false);
    QCOMPARE(tab.queryText(), QStringLiteral("SELECT 1;\n"));

    // The first keystroke tells once; further ones say nothing.
    changes.clear();
    SqlCodeEditor* editor = editorOf(tab);
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("xy"));
    QVERIFY(tab.isModified());
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.last().at(0).toBool(), true);

    tab.setQueryText(QStringLiteral("SELECT 2;"));
    QVERIFY(!tab.isModified());
    QCOMPARE(changes.last().at(0).toBool(), false);
}

void TestQueryWidget::savesToAFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("query.sql"));
    PelvorTest::ModalResponder responder;
    QueryWidget tab(nullptr, QString(), {}, QString(), {});
    const QString text = QStringLiteral("SELECT '\u00fc\u20ac\U0001F600';\nSELECT 2\n");
    tab.setQueryText(text);
    QTest::keyClick(tab.findChild<SqlCodeEditor*>(), Qt::Key_Space);
    QVERIFY(tab.isModified());
    QSignalSpy changes(&tab, &QueryWidget::modificationChanged);

    // A cancelled dialog changes nothing.
    tab.saveToFile();
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Save Query"));
    QVERIFY(tab.isModified());
    QVERIFY(!QFile::exists(path));

    responder.queueFilePath(path);
    tab.saveToFile();
    QCOMPARE(responder.count(), 2);
    QCOMPARE(responder.last().filters, QStringList({QStringLiteral("SQL Files (*.sql)"), QStringLiteral("All Files (*)")}));
    QCOMPARE(fileBytes(path), (QLatin1Char(' ') + text).toUtf8());
    QVERIFY(!tab.isModified());
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().at(0).toBool(), false);
}

void TestQueryWidget::fileDialogsProposeAnExistingFolder_data()
{
    PelvorTest::addDocumentsFolderRows();
}

// A folder that is not there would be offered as the file's name.
void TestQueryWidget::fileDialogsProposeAnExistingFolder()
{
    QFETCH(bool, documentsExist);
    const QString expected = PelvorTest::prepareDocumentsFolder(documentsExist);

    PelvorTest::ModalResponder responder;
    QueryWidget tab(nullptr, QString(), {}, QString(), {});
    tab.setQueryText(QStringLiteral("SELECT 1"));
    tab.saveToFile();
    QueryFile::askOpenPath(nullptr);
    QCOMPARE(responder.count(), 2);
    for (const auto& seen : responder.seen()) {
        QCOMPARE(seen.text, expected);
        // No file name offered, least of all the missing folder's.
        QVERIFY2(seen.value.isEmpty() || QFileInfo(seen.value).isDir(), qPrintable(seen.value));
    }
    QCOMPARE(responder.seen().at(0).title, QStringLiteral("Save Query"));
    QCOMPARE(responder.seen().at(1).title, QStringLiteral("Open Query"));
    PelvorTest::removeDocumentsFolder();
}

void TestQueryWidget::failedSaveKeepsEverything()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("query.sql"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("SELECT 'old';\n");
    }
    PelvorTest::ModalResponder responder;
    QueryWidget tab(nullptr, QString(), {}, QString(), {});
    tab.setQueryText(QStringLiteral("SELECT '%1';\n").arg(QString(64 * 1024, QLatin1Char('x'))));
    QTest::keyClick(tab.findChild<SqlCodeEditor*>(), Qt::Key_Space);
    QVERIFY(tab.isModified());

    responder.queueFilePath(path);
    {
        const FileSizeLimit limit(4096);
        tab.saveToFile();
    }
    QCOMPARE(responder.count(), 2);
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QVERIFY2(responder.last().text.startsWith(QStringLiteral("Could not save file: ")), qPrintable(responder.last().text));
    QCOMPARE(responder.last().icon, QMessageBox::Critical);
    QCOMPARE(fileBytes(path), QByteArray("SELECT 'old';\n"));
    QVERIFY(tab.isModified());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("query.sql")});
}

void TestQueryWidget::comboTextOpensItsList()
{
    QueryWidget tab(nullptr, QStringLiteral("B"), {{QStringLiteral("A"), nullptr}, {QStringLiteral("B"), nullptr}},
                    QString(), {});
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QComboBox* connections = combo(tab, "connectionCombo");
    QCOMPARE(connections->currentText(), QStringLiteral("B"));
    QTest::mouseClick(connections->lineEdit(), Qt::LeftButton);
    QTRY_VERIFY(connections->view()->isVisible());
    connections->hidePopup();
}

// In the dark theme the result tabs' bar is dark beside its tabs: no light
// base line runs across it.
void TestQueryWidget::resultTabBarDrawsNoLightLine()
{
    ThemeManager::instance()->setIsDark(true);
    ThemeManager::instance()->applyTheme(qApp);
    QueryWidget tab(nullptr, QStringLiteral("A"), {{QStringLiteral("A"), nullptr}}, QString(), {});
    tab.resize(900, 600);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    auto* results = tab.findChild<QTabWidget*>(QStringLiteral("resultTabs"));
    QVERIFY(results);
    results->show();
    QTabBar* bar = results->tabBar();
    QTRY_VERIFY(results->height() > 100 && bar->width() > bar->tabRect(bar->count() - 1).right() + 20);
    const QImage image = results->grab().toImage();
    QVERIFY(!image.isNull());
    const QRect beside(bar->mapTo(results, QPoint(bar->tabRect(bar->count() - 1).right() + 4, 0)),
                       QSize(bar->width() - bar->tabRect(bar->count() - 1).right() - 8, bar->height()));
    int lightest = 0;
    for (int y = beside.top(); y <= beside.bottom(); ++y) {
        for (int x = beside.left(); x <= beside.right(); ++x)
            lightest = std::max(lightest, QColor(image.pixel(x, y)).lightness());
    }
    qApp->setStyleSheet(QString());
    QVERIFY2(lightest < 100, qPrintable(QStringLiteral("lightness %1 beside the tabs").arg(lightest)));
}

void TestQueryWidget::goneBridgeListsNothing()
{
    PELVOR_REQUIRE_SERVER();
    auto* bridge = new DatabaseBridge;
    QVERIFY2(bridge->connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge->lastError()));
    QueryWidget tab(bridge, QStringLiteral("Server"), {{QStringLiteral("Server"), bridge}}, QString(), {});
    delete bridge;
    // A list that was already asked for comes back empty; switching to the
    // gone connection lists nothing and sends nothing.
    choose(combo(tab, "connectionCombo"), QStringLiteral("Server"));
    QTest::qWait(100);
    QCOMPARE(combo(tab, "databaseCombo")->count(), 0);
    QVERIFY(tab.currentDatabaseName().isEmpty());
}

// A shown tab lays its result area out while idle, where the splitter will
// put it, and keeps it hidden with the editor over the whole splitter; the
// first run shows it there, as a run again shows it.
void TestQueryWidget::resultAreaWaitsHiddenInItsPlace_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("longerThanTheView");
    QTest::newRow("a page the view holds") << QStringLiteral("SELECT DATABASE() AS db LIMIT 1") << 1 << false;
    QTest::newRow("a page longer than the view") << QStringLiteral("SELECT seq FROM seq_1_to_60") << 60 << true;
    QTest::newRow("two statements, the first longer than the view")
        << QStringLiteral("SELECT seq FROM seq_1_to_60; SELECT 1") << 60 << true;
}

void TestQueryWidget::resultAreaWaitsHiddenInItsPlace()
{
    QFETCH(QString, statement);
    QFETCH(int, rows);
    QFETCH(bool, longerThanTheView);
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ScratchDatabase db(QStringLiteral("warm"), PelvorTest::ScratchDatabase::Create);
    QVERIFY2(db.isValid(), qPrintable(db.error()));
    Connection c;
    QVERIFY2(c.open(), qPrintable(c.bridge.lastError()));
    QueryWidget tab(&c.bridge, QStringLiteral("Server"), {{QStringLiteral("Server"), &c.bridge}}, db.name(),
                    {db.name()});
    tab.resize(900, 600);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    auto* results = tab.findChild<QTabWidget*>(QStringLiteral("resultTabs"));
    auto* splitter = qobject_cast<QSplitter*>(results->parentWidget());
    QVERIFY(splitter);
    QTRY_VERIFY(results->height() > 100);
    QVERIFY(results->isHidden());
    QCOMPARE(splitter->widget(0)->geometry(), splitter->rect());
    const QRect place = results->geometry();
    // What the view was readied with is gone: it holds nothing of its own.
    auto* view = tab.findChild<QTableView*>(QStringLiteral("resultsView"));
    QCOMPARE(view->model()->columnCount(), 0);
    QCOMPARE(view->model()->rowCount(), 0);
    QCOMPARE(view->horizontalHeader()->count(), 0);
    // Nor do the log's pages, which took a row meanwhile.
    for (const char* name : {"messageTree", "summaryTree"}) {
        auto* log = tab.findChild<QTreeWidget*>(QLatin1String(name));
        QVERIFY2(log, name);
        QCOMPARE(log->topLevelItemCount(), 0);
    }
    // Its header kept the height it had with the sections, and it kept the
    // scroll bar of a page longer than it: such a first page moves no cell
    // of the view.
    const QRect cells = view->viewport()->geometry();
    QVERIFY(cells.top() > 0);
    QVERIFY(view->verticalScrollBar()->isVisibleTo(view));
    // So are the controls a run enables, drawn enabled once meanwhile. The
    // page size is the first run's to choose.
    for (const char* name : {"stopButton", "firstPageButton", "previousPageButton", "nextPageButton",
                             "lastPageButton"}) {
        auto* control = tab.findChild<QWidget*>(QLatin1String(name));
        QVERIFY(control);
        QVERIFY2(!control->isEnabled(), name);
    }
    QVERIFY(tab.findChild<QComboBox*>(QStringLiteral("pageSizeCombo"))->isEnabled());

    // The area shows once, with its page in place: what the view held then.
    // A long wait would show it empty on purpose; this test's answer is
    // never waited for that long.
    auto* opening = tab.findChild<QTimer*>(QStringLiteral("resultAreaOpening"));
    QVERIFY(opening);
    opening->setInterval(60000);
    struct AtShow
    {
        int rows = -1;
        bool bar = false;
    } atShow;
    EventProbe probe(results, QEvent::Show, [&] {
        atShow = {int(view->model()->rowCount()), view->verticalScrollBar()->isVisibleTo(view)};
    });

    const auto run = [&] {
        const QAbstractItemModel* model = view->model();
        auto* stop = tab.findChild<QToolButton*>(QStringLiteral("stopButton"));
        tab.setQueryText(statement);
        tab.findChild<QToolButton*>(QStringLiteral("runButton"))->click();
        return QTest::qWaitFor([&] { return !stop->isEnabled() && model->rowCount() == rows; }, 10000);
    };
    QVERIFY(run());
    QVERIFY(results->isVisible());
    QCOMPARE(atShow.rows, rows);
    QCOMPARE(atShow.bar, longerThanTheView);
    QCOMPARE(results->geometry(), place);
    QCOMPARE(view->model()->columnCount(), 1);
    // The bar follows the page's length.
    QCOMPARE(view->verticalScrollBar()->isVisible(), longerThanTheView);
    if (longerThanTheView)
        QCOMPARE(view->viewport()->geometry(), cells);
    const QImage first = view->grab().toImage();
    QVERIFY(run());
    QCOMPARE(results->geometry(), place);
    QCOMPARE(view->grab().toImage(), first);
}

void TestQueryWidget::idleStopButtonLooksIdle_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

// A tab keeps the Stop button's running sheet on while nothing runs (from
// its first run on, so that a run restyles nothing): disabled, the button
// must look as the idle sheet draws it.
void TestQueryWidget::idleStopButtonLooksIdle()
{
    QFETCH(bool, dark);
    ThemeManager::instance()->setIsDark(dark);
    // The next test finds the dark theme, whatever this one's outcome.
    const auto restore = qScopeGuard([] { ThemeManager::instance()->setIsDark(true); });
    QueryWidget tab(nullptr, QStringLiteral("A"), {{QStringLiteral("A"), nullptr}}, QString(), {});
    tab.resize(900, 600);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    auto* stop = tab.findChild<QToolButton*>(QStringLiteral("stopButton"));
    QVERIFY(stop && !stop->isEnabled());
    const QImage kept = stop->grab().toImage();
    stop->setStyleSheet(queryStopButtonIdleStyleSheet());
    QCOMPARE(kept, stop->grab().toImage());
}

PELVOR_TEST_MAIN(TestQueryWidget)
#include "tst_querywidget.moc"
