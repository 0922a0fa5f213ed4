/*
 * Drives the main window end to end against a real data folder: each slot seeds stored connection
 * profiles and a group setting, builds a MainWindow, and checks the tree, status bar, saved file
 * and painted pixels. initTestCase runs once to set the application identity and make the app-wide
 * look follow the theme, and init runs before every slot to empty the data folder, clear the
 * settings and force the dark theme, so no slot sees another's files. Tree changes are made by
 * editing item text, calling the window's handlers or emitting the tree's itemMoved signal
 * directly rather than by dragging. ModalResponder answers and records the boxes these changes
 * raise. The helpers in the anonymous namespaces build profiles, snapshot style sheets, read
 * files, measure colour contrast and list toolbar geometry.
 */
#include "testmain.h"

#include "modalresponder.h"
#include "readonlydatafolder.h"
#include "storedprofiles.h"
#include "windowtesting.h"

#include "core/connectionmanager.h"
#include "mainwindow/connectioncommands.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindowstyle.h"
#include "grid/datatableviewer.h"
#include "mainwindow/databasepage.h"
#include "grid/querywidget.h"
#include "grid/sqlcodeeditor.h"
#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

using PelvorTest::groupsSetting;
using PelvorTest::setGroupsSetting;
using PelvorTest::storedProfileNames;
using PelvorTest::storeProfiles;
using PelvorTest::treeOf;
using PelvorTest::treeText;

// Builds a profile with the fixed username "root"; an empty group puts the connection at the top
// level, and the default host is the one tooltips are later checked against ("Host: db.local").
ConnectionInfo profile(const QString& name, const QString& group, const QString& host = QStringLiteral("db.local"))
{
    ConnectionInfo info;
    info.displayName = name;
    info.host = host;
    info.username = QStringLiteral("root");
    info.group = group;
    return info;
}

// Key made of class name, object name and the widget's address in hex, e.g. a QLineEdit named
// searchEdit at 0x1a2b gives "QLineEdit searchEdit 1a2b". The address tells apart widgets that
// share a class and name, and it stays the same for the life of the window, so snapshots taken
// before and after a theme switch line up widget by widget.
QString sheetKey(const QWidget* widget)
{
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(widget->metaObject()->className()), widget->objectName())
        .arg(quintptr(widget), 0, 16);
}

// Every style sheet set in the window, keyed by its widget.
QMap<QString, QString> styleSheets(MainWindow& window)
{
    QMap<QString, QString> sheets;
    sheets.insert(QStringLiteral("window"), window.styleSheet());
    const auto widgets = window.findChildren<QWidget*>();
    for (const QWidget* widget : widgets) {
        // Widgets without a sheet of their own are left out, so comparing the key sets of two
        // snapshots also shows whether any widget gained or lost a sheet.
        if (widget->styleSheet().isEmpty())
            continue;
        sheets.insert(sheetKey(widget), widget->styleSheet());
    }
    return sheets;
}

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each private slot is one test; the *_data slots feed rows to the slot of the same name, which
// QFETCHes its columns.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void hiddenTabsFollowTheThemeWhenShown();
    void windowBodyWearsTheThemeDeepInHiddenTabs();

    void seededWindow();
    void freshWindow();
    void groupsSurviveARestart();
    void newGroupNames();
    void refusedMovesChangeNothing_data();
    void refusedMovesChangeNothing();
    void aMovedConnectionKeepsItsChildren();
    void failedSavesKeepTheTree_data();
    void failedSavesKeepTheTree();
    void unreadableProfileFileIsKept();
    void filter_data();
    void filter();
    void themeToggleRestoresEveryStyleSheet();
    void selectedRowIsPaintedByTheDelegate();
    void selectedRowKeepsAVisibleIcon_data();
    void selectedRowKeepsAVisibleIcon();
    void menusAreRoundedWhileVisible();
    void sidebarLimits();
    void toolbarKeepsItsGeometryThroughAThemeRoundTrip();
    void toolbarButtonLetsGoOfItsHighlight_data();
    void toolbarButtonLetsGoOfItsHighlight();
    void statusMessageSurvivesAMenu();

private:
    // The folder that holds the connections file; init empties its files before every slot.
    QString dataFolder() const { return QFileInfo(ConnectionManager::connectionsFilePath()).absolutePath(); }
};

void TestMainWindow::initTestCase()
{
    // Set before any QSettings or data path is used, since both depend on the organisation and
    // application names.
    QCoreApplication::setOrganizationName(QStringLiteral("PelvorTeam"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelvor"));
    // The application-wide look as start-up sets it, so the window is seen
    // under the same rules as in the program.
    ThemeManager* theme = ThemeManager::instance();
    theme->applyTheme(qApp);
    // Reapplies the app-wide look on every theme change, so slots that toggle the theme see the
    // program's full restyling and not only the window's own.
    connect(theme, &ThemeManager::themeChanged, qApp, [theme] { theme->applyTheme(qApp); });
}

void TestMainWindow::init()
{
    // Removes plain files only, subfolders stay; together with the cleared settings and the forced
    // dark theme every slot starts with no profiles, no groups and the dark look.
    QDir folder(dataFolder());
    const auto files = folder.entryList(QDir::Files);
    for (const QString& name : files)
        folder.remove(name);
    QSettings(QStringLiteral("Pelvor"), QStringLiteral("Pelvor")).clear();
    ThemeManager::instance()->setIsDark(true);
}

void TestMainWindow::seededWindow()
{
    // G1 holds alpha and gamma with the ungrouped loose between them in the file, so the tree must
    // gather G1's connections under it and still place loose after the group.
    storeProfiles({profile(QStringLiteral("alpha"), QStringLiteral("G1"), QStringLiteral("10.0.0.1")),
                   profile(QStringLiteral("loose"), QString(), QStringLiteral("10.0.0.2")),
                   profile(QStringLiteral("gamma"), QStringLiteral("G1"), QStringLiteral("10.0.0.3"))});
    // G2 exists only in the setting, no profile names it.
    setGroupsSetting({QStringLiteral("G2")});

    MainWindow window;
    ConnectionTree* tree = treeOf(window);
    QVERIFY(tree);

    // Groups and ungrouped connections in the order the file first names
    // them, then the setting's groups that no profile uses.
    QCOMPARE(treeText(tree), (QStringList{QStringLiteral("G1"), QStringLiteral("  alpha"),
                                          QStringLiteral("  gamma"), QStringLiteral("loose"),
                                          QStringLiteral("G2")}));
    QTreeWidgetItem* g1 = PelvorTest::topLevelItemNamed(tree, QStringLiteral("G1"));
    QTreeWidgetItem* g2 = PelvorTest::topLevelItemNamed(tree, QStringLiteral("G2"));
    QTreeWidgetItem* loose = PelvorTest::topLevelItemNamed(tree, QStringLiteral("loose"));
    // A group from the file and a group only from the setting must come out alike: group kind,
    // renamable in place and expanded.
    for (QTreeWidgetItem* group : {g1, g2}) {
        QCOMPARE(treeItemKind(group), int(GroupItemKind));
        QVERIFY(group->flags().testFlag(Qt::ItemIsEditable));
        QVERIFY(group->isExpanded());
    }
    QCOMPARE(treeItemKind(loose), int(ConnectionItemKind));
    // A connection row carries data under Qt::UserRole and, unlike a group, cannot be renamed in
    // place.
    QVERIFY(loose->data(0, Qt::UserRole).isValid());
    QVERIFY(!loose->flags().testFlag(Qt::ItemIsEditable));
    QCOMPARE(loose->toolTip(0), QStringLiteral("Host: 10.0.0.2"));
    // Child 1 of G1 is gamma, the second G1 profile in file order.
    QCOMPARE(g1->child(1)->toolTip(0), QStringLiteral("Host: 10.0.0.3"));

    // The load writes the resulting group order back.
    QCOMPARE(groupsSetting(), (QStringList{QStringLiteral("G1"), QStringLiteral("G2")}));

    // Toolbar, left to right.
    auto* toolbar = window.findChild<QToolBar*>(QStringLiteral("mainToolbar"));
    QVERIFY(toolbar);
    QCOMPARE(toolbar->windowTitle(), QStringLiteral("Main"));
    QStringList entries;
    const auto actions = toolbar->actions();
    for (QAction* action : actions) {
        // Separators read as "|"; an action with no text of its own whose widget is a QToolButton
        // is read by the button's text instead.
        if (action->isSeparator())
            entries.append(QStringLiteral("|"));
        else if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action)); button && action->text().isEmpty())
            entries.append(button->text());
        else
            entries.append(action->text());
    }
    // Seven entries, the separator included, ahead of the trailing Settings entry.
    QCOMPARE(entries, (QStringList{QStringLiteral("Connection"), QStringLiteral("New Connection"),
                                   QStringLiteral("New Query"), QStringLiteral("Backup"),
                                   QStringLiteral("Function"), QStringLiteral("|"), QStringLiteral("Settings")}));

    auto menuTexts = [](const QMenu* menu) {
        QStringList texts;
        const auto actions = menu->actions();
        for (const QAction* action : actions)
            texts.append(action->isSeparator() ? QStringLiteral("|") : action->text());
        return texts;
    };
    auto* connectionMenu = window.findChild<QMenu*>(QStringLiteral("connectionMenu"));
    auto* settingsMenu = window.findChild<QMenu*>(QStringLiteral("settingsMenu"));
    QVERIFY(connectionMenu && settingsMenu);
    QCOMPARE(menuTexts(connectionMenu),
             (QStringList{QStringLiteral("Import Connection..."), QStringLiteral("Export Connection...")}));
    QCOMPARE(menuTexts(settingsMenu), (QStringList{QStringLiteral("Switch to Light Mode"), QStringLiteral("|"),
                                                   QStringLiteral("About")}));
    // The toolbar can neither be dragged nor hidden through a context menu.
    QVERIFY(!toolbar->isMovable());
    QCOMPARE(toolbar->contextMenuPolicy(), Qt::PreventContextMenu);

    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Ready"));
    // The starting size, and no menu bar: all commands live on the toolbar.
    QCOMPARE(window.size(), QSize(1200, 800));
    QVERIFY(window.menuWidget() == nullptr);

    // The central stack starts on the welcome page at index 0.
    auto* stack = window.findChild<QStackedWidget*>(QStringLiteral("centralStack"));
    QVERIFY(stack);
    QCOMPARE(stack->currentWidget(), window.findChild<QWidget*>(QStringLiteral("welcomePage")));
    QCOMPARE(stack->currentIndex(), 0);
}

void TestMainWindow::freshWindow()
{
    // A group setting but no profile file: the group still shows and no connections file gets
    // created.
    setGroupsSetting({QStringLiteral("Only")});
    MainWindow window;
    QCOMPARE(treeText(treeOf(window)), QStringList{QStringLiteral("Only")});
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Ready"));
    // Nothing was stored, so nothing is written.
    QVERIFY(!QFile::exists(ConnectionManager::connectionsFilePath()));
}

void TestMainWindow::groupsSurviveARestart()
{
    storeProfiles({profile(QStringLiteral("first"), QString()), profile(QStringLiteral("second"), QString())});

    {
        // Counts and records every modal box raised while the window lives, so the later checks
        // can read titles and texts.
        PelvorTest::ModalResponder responder;
        MainWindow window;
        ConnectionTree* tree = treeOf(window);

        // Adds a group named "New Group", makes it current and appends it to the setting at once.
        window.handleNewGroup();
        QTreeWidgetItem* group = tree->currentItem();
        QVERIFY(group);
        QCOMPARE(group->text(0), QStringLiteral("New Group"));
        QCOMPARE(treeItemKind(group), int(GroupItemKind));
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Group 'New Group' created. Press Enter to confirm or Esc to cancel."));
        // The plain name is taken now, so the next group gets the number 2.
        window.handleNewGroup();
        QCOMPARE(tree->currentItem()->text(0), QStringLiteral("New Group 2"));
        QCOMPARE(groupsSetting(), (QStringList{QStringLiteral("New Group"), QStringLiteral("New Group 2")}));

        // Refused names: a box, and the name the group had before.
        group->setText(0, QStringLiteral("   "));
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.last().title, QStringLiteral("Invalid Name"));
        QCOMPARE(responder.last().text, QStringLiteral("Group name cannot be empty."));
        QCOMPARE(group->text(0), QStringLiteral("New Group"));

        // Renaming to another group's name is refused the same way, and the setting keeps both old
        // names.
        group->setText(0, QStringLiteral("New Group 2"));
        QCOMPARE(responder.count(), 2);
        QCOMPARE(responder.last().title, QStringLiteral("Duplicate Name"));
        QCOMPARE(responder.last().text, QStringLiteral("A group with this name already exists."));
        QCOMPARE(group->text(0), QStringLiteral("New Group"));
        QCOMPARE(groupsSetting(), (QStringList{QStringLiteral("New Group"), QStringLiteral("New Group 2")}));

        // Blanks around a name are dropped everywhere, the item included.
        group->setText(0, QStringLiteral(" A "));
        QCOMPARE(responder.count(), 2);
        QCOMPARE(group->text(0), QStringLiteral("A"));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Group renamed to 'A'"));
        QCOMPARE(groupsSetting(), (QStringList{QStringLiteral("A"), QStringLiteral("New Group 2")}));

        // Moves, second before first: the file follows the tree's order.
        emit tree->itemMoved(PelvorTest::connectionItemNamed(tree, QStringLiteral("second")), group);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Connection 'second' moved to group 'A'"));
        emit tree->itemMoved(PelvorTest::connectionItemNamed(tree, QStringLiteral("first")), group);
        QCOMPARE(treeText(tree), (QStringList{QStringLiteral("A"), QStringLiteral("  second"),
                                              QStringLiteral("  first"), QStringLiteral("New Group 2")}));
        // Stored profiles read as name@group, in file order.
        QCOMPARE(storedProfileNames(), (QStringList{QStringLiteral("second@A"), QStringLiteral("first@A")}));

        // Renaming a group with connections renames it in their profiles.
        group->setText(0, QStringLiteral("Staging"));
        QCOMPARE(storedProfileNames(), (QStringList{QStringLiteral("second@Staging"), QStringLiteral("first@Staging")}));

        // And one back out to the top level.
        emit tree->itemMoved(PelvorTest::connectionItemNamed(tree, QStringLiteral("first")), nullptr);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Connection 'first' moved to root"));
        QCOMPARE(treeText(tree), (QStringList{QStringLiteral("Staging"), QStringLiteral("  second"),
                                              QStringLiteral("New Group 2"), QStringLiteral("first")}));
        // Still only the two refused renames: no move or rename since raised a box.
        QCOMPARE(responder.count(), 2);
    }

    // The same tree and groups at the next start; a group without profiles
    // lives only in the setting, so it comes after everything the file names.
    MainWindow again;
    QCOMPARE(treeText(treeOf(again)), (QStringList{QStringLiteral("Staging"), QStringLiteral("  second"),
                                                   QStringLiteral("first"), QStringLiteral("New Group 2")}));
    // first now has an empty group, so it is stored at the top level.
    QCOMPARE(storedProfileNames(), (QStringList{QStringLiteral("second@Staging"), QStringLiteral("first@")}));
}

void TestMainWindow::newGroupNames()
{
    setGroupsSetting({QStringLiteral("New Group 2")});
    MainWindow window;
    ConnectionTree* tree = treeOf(window);
    // Only the numbered one present: the plain name is free.
    window.handleNewGroup();
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("New Group"));
    // Both present: the next number.
    window.handleNewGroup();
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("New Group 3"));
    // New groups are appended after the groups already in the setting.
    QCOMPARE(groupsSetting(), (QStringList{QStringLiteral("New Group 2"), QStringLiteral("New Group"),
                                           QStringLiteral("New Group 3")}));
}

void TestMainWindow::refusedMovesChangeNothing_data()
{
    // Four refused moves; each must leave tree, status bar and file exactly as they were.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("newParent"); // empty: the top level

    QTest::newRow("into its own group") << "inside" << "G";
    QTest::newRow("top level onto the top level") << "outside" << "";
    // The placeholder row is added under outside by the slot itself and has no profile behind it.
    QTest::newRow("a row without a profile") << "Loading databases..." << "G";
    // inside is a connection, not a group, so nothing may be dropped under it.
    QTest::newRow("under something that is not a group") << "outside" << "inside";
}

void TestMainWindow::refusedMovesChangeNothing()
{
    QFETCH(QString, item);
    QFETCH(QString, newParent);

    storeProfiles({profile(QStringLiteral("inside"), QStringLiteral("G")), profile(QStringLiteral("outside"), QString())});
    const QString path = ConnectionManager::connectionsFilePath();
    // Both the bytes and the modification time are kept, so even a rewrite with the same content
    // would show.
    const QByteArray before = readAll(path);
    const QDateTime modified = QFileInfo(path).lastModified();

    MainWindow window;
    ConnectionTree* tree = treeOf(window);
    // A child row without a profile, for the "a row without a profile" case to find.
    PelvorTest::connectionItemNamed(tree, QStringLiteral("outside"))->addChild(new QTreeWidgetItem(QStringList{QStringLiteral("Loading databases...")}));
    const QStringList shape = treeText(tree);

    // findItems searches the whole tree; the first exact match is the one moved.
    QTreeWidgetItem* moved = tree->findItems(item, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QVERIFY(moved);
    QTreeWidgetItem* parent = newParent.isEmpty()
        ? nullptr
        : tree->findItems(newParent, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    // A marker message: any status text from the move would replace it.
    window.statusBar()->showMessage(QStringLiteral("untouched"));
    emit tree->itemMoved(moved, parent);

    QCOMPARE(treeText(tree), shape);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("untouched"));
    QCOMPARE(readAll(path), before);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
}

void TestMainWindow::aMovedConnectionKeepsItsChildren()
{
    storeProfiles({profile(QStringLiteral("server"), QString())});
    setGroupsSetting({QStringLiteral("Prod")});
    MainWindow window;
    ConnectionTree* tree = treeOf(window);
    QTreeWidgetItem* server = PelvorTest::connectionItemNamed(tree, QStringLiteral("server"));
    // A database row with a table row under it, as the tree holds them once a connection is
    // opened.
    auto* db = new QTreeWidgetItem(QStringList{QStringLiteral("shop")});
    db->setData(0, Qt::UserRole, int(DatabaseItemKind));
    server->addChild(db);
    db->addChild(new QTreeWidgetItem(QStringList{QStringLiteral("orders")}));

    // Moving the connection must carry its whole subtree along.
    emit tree->itemMoved(server, PelvorTest::topLevelItemNamed(tree, QStringLiteral("Prod")));
    QCOMPARE(treeText(tree), (QStringList{QStringLiteral("Prod"), QStringLiteral("  server"),
                                          QStringLiteral("    shop"), QStringLiteral("      orders")}));
    // The very same database item stays under server, so the subtree was moved rather than
    // rebuilt.
    QCOMPARE(db->parent(), server);
    // The target group is expanded after the move.
    QVERIFY(PelvorTest::topLevelItemNamed(tree, QStringLiteral("Prod"))->isExpanded());
    QCOMPARE(storedProfileNames(), QStringList{QStringLiteral("server@Prod")});
}

void TestMainWindow::failedSavesKeepTheTree_data()
{
    QTest::addColumn<QString>("change");
    // One row per kind of change that writes the profiles.
    for (const char* change : {"rename group", "move into group", "move to top level", "new connection",
                               "edit into another group", "import", "delete connection", "delete group"})
        QTest::newRow(change) << QString::fromLatin1(change);
}

// Every change that saves the profiles, in a folder that takes no file:
// the box names the folder at once, and the tree stays as the file holds it.
void TestMainWindow::failedSavesKeepTheTree()
{
    QFETCH(QString, change);
    // The import file is written into its own temporary folder before the data folder goes
    // read-only, with an empty last argument.
    QTemporaryDir files;
    const QString importFile = files.filePath(QStringLiteral("import.pelvor"));
    QVERIFY(ConnectionManager().saveConnectionsToFile(
        {profile(QStringLiteral("imported"), QStringLiteral("New"))}, importFile, QString()));

    // Controls the data folder's permissions; makeReadOnly may fail on some systems, in which case
    // the slot is skipped.
    PelvorTest::ReadOnlyDataFolder folder;
    storeProfiles({profile(QStringLiteral("a"), QStringLiteral("G")), profile(QStringLiteral("b"), QStringLiteral("G")),
                   profile(QStringLiteral("top"), QString())});
    // The file's bytes before the change, compared again at the end.
    const QByteArray before = readAll(ConnectionManager::connectionsFilePath());
    PelvorTest::ModalResponder responder;
    MainWindow window;
    ConnectionTree* tree = treeOf(window);
    const QStringList shape = treeText(tree);
    // a and b under G, then top at the top level.
    QCOMPARE(shape, (QStringList{QStringLiteral("G"), QStringLiteral("  a"), QStringLiteral("  b"),
                                 QStringLiteral("top")}));
    if (!folder.makeReadOnly())
        QSKIP(qPrintable(QStringLiteral("cannot make a folder read-only here: ") + folder.why()));
    window.statusBar()->showMessage(QStringLiteral("untouched"));
    QTreeWidgetItem* group = PelvorTest::topLevelItemNamed(tree, QStringLiteral("G"));
    QTreeWidgetItem* a = PelvorTest::connectionItemNamed(tree, QStringLiteral("a"));
    QTreeWidgetItem* top = PelvorTest::connectionItemNamed(tree, QStringLiteral("top"));

    // The failed lock produces one warning starting with "Could not lock "; it is expected here
    // and kept out of the log.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not lock ")));
    // Each change, from start to error box, must take under a second (checked after the branch).
    QElapsedTimer timer;
    timer.start();
    if (change == QLatin1String("rename group")) {
        group->setText(0, QStringLiteral("H"));
    } else if (change == QLatin1String("move into group")) {
        emit tree->itemMoved(top, group);
    } else if (change == QLatin1String("move to top level")) {
        emit tree->itemMoved(a, nullptr);
    } else if (change == QLatin1String("new connection")) {
        // A null item means a new connection; the store reports WriteFailed instead of adding it.
        QCOMPARE(window.storeProfile(nullptr, profile(QStringLiteral("new"), QStringLiteral("Other"))),
                 MainWindow::ProfileStoreResult::WriteFailed);
    } else if (change == QLatin1String("edit into another group")) {
        // Editing a into another group with another host fails as a whole: its profile and tooltip
        // keep the old host.
        QCOMPARE(window.storeProfile(a, profile(QStringLiteral("a2"), QStringLiteral("Other"), QStringLiteral("h2"))),
                 MainWindow::ProfileStoreResult::WriteFailed);
        QCOMPARE(window.profileOf(a).host, QStringLiteral("db.local"));
        QCOMPARE(a->toolTip(0), QStringLiteral("Host: db.local"));
    } else if (change == QLatin1String("import")) {
        // The queued path answers the import's file dialog.
        responder.queueFilePath(importFile);
        // Timed from the password on: the file dialog before it is no part
        // of the save.
        responder.queueDialog([&timer](QDialog*) {
            timer.start();
            return int(QDialog::Accepted);
        });
        window.handleImportProfiles();
        // The file is read off this thread; its end tells the failure.
        QTRY_COMPARE(responder.last().title, QStringLiteral("Error"));
    } else if (change == QLatin1String("delete connection")) {
        // Yes answers the confirmation box, so the deletion goes as far as the save.
        responder.queueButton(QMessageBox::Yes);
        window.connectionCommands()->deleteConnection(a);
    } else if (change == QLatin1String("delete group")) {
        responder.queueButton(QMessageBox::Yes);
        window.connectionCommands()->deleteGroup(group);
    }
    // The elapsed milliseconds are printed when the limit is missed.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));

    // The last box is a critical error naming the read-only data folder.
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QCOMPARE(responder.last().icon, QMessageBox::Critical);
    QVERIFY2(responder.last().text.contains(QStringLiteral("the folder %1 is read-only").arg(folder.dataFolder())),
             qPrintable(responder.last().text));
    // The tree, the marker message and the file are all as before.
    QCOMPARE(treeText(tree), shape);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("untouched"));
    QCOMPARE(readAll(ConnectionManager::connectionsFilePath()), before);
    // A fresh window reads the same tree back, so the file holds the shape shown before the
    // change.
    MainWindow restarted;
    QCOMPARE(treeText(treeOf(restarted)), shape);
}

void TestMainWindow::unreadableProfileFileIsKept()
{
    const QString path = ConnectionManager::connectionsFilePath();
    // Bytes the loader cannot read as a profile file, written straight into the connections file's
    // place.
    const QByteArray damaged("Zm9v this is not a profile file \x01\x02\xff and never was");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }

    PelvorTest::ModalResponder responder;
    MainWindow window;
    // The window starts with an empty tree, and raises no box (checked at the end).
    QCOMPARE(treeText(treeOf(window)), QStringList());
    // A new group writes the (empty) profile list: the damaged file's bytes
    // must survive it somewhere in the data folder.
    window.handleNewGroup();
    QCOMPARE(treeText(treeOf(window)), QStringList{QStringLiteral("New Group")});

    bool kept = false;
    // Any file left in the data folder that holds exactly the damaged bytes counts as kept; once
    // found, the rest are not read.
    const auto files = QDir(dataFolder()).entryInfoList(QDir::Files);
    for (const QFileInfo& info : files)
        kept = kept || readAll(info.absoluteFilePath()) == damaged;
    QVERIFY2(kept, "the unreadable profile file was overwritten");
    QCOMPARE(responder.count(), 0);
}

void TestMainWindow::filter_data()
{
    // Each string is set into the search field in turn; the last one decides what shows.
    QTest::addColumn<QStringList>("texts"); // typed one after the other
    QTest::addColumn<QStringList>("visible");

    // The full tree, indented two spaces per level: G1, alpha, the shop database with its two
    // tables, beta, loose and G2.
    const QStringList all{QStringLiteral("G1"), QStringLiteral("  alpha"), QStringLiteral("    shop"),
                          QStringLiteral("      Orders"), QStringLiteral("      users"), QStringLiteral("  beta"),
                          QStringLiteral("loose"), QStringLiteral("G2")};
    QTest::newRow("nothing typed") << QStringList{} << all;
    // Matching ignores case and reaches tables, showing every row above the match.
    QTest::newRow("a table deep down, any case")
        << QStringList{QStringLiteral("oRDer")}
        << QStringList{QStringLiteral("G1"), QStringLiteral("  alpha"), QStringLiteral("    shop"),
                       QStringLiteral("      Orders")};
    // Matching a group shows the group alone, not its connections.
    QTest::newRow("a group's own name hides its connections")
        << QStringList{QStringLiteral("g2")} << QStringList{QStringLiteral("G2")};
    QTest::newRow("a group name matching all groups")
        << QStringList{QStringLiteral("G")} << QStringList{QStringLiteral("G1"), QStringLiteral("G2")};
    QTest::newRow("a connection")
        << QStringList{QStringLiteral("BET")} << QStringList{QStringLiteral("G1"), QStringLiteral("  beta")};
    // Matching a database shows its parents but not its tables.
    QTest::newRow("a database shows all its tables' parents only")
        << QStringList{QStringLiteral("shop")}
        << QStringList{QStringLiteral("G1"), QStringLiteral("  alpha"), QStringLiteral("    shop")};
    QTest::newRow("no match") << QStringList{QStringLiteral("zzz")} << QStringList{};
    // Clearing shows every row again, a connection inside a group included.
    QTest::newRow("cleared after a filter") << QStringList{QStringLiteral("orders"), QString()} << all;
    QTest::newRow("cleared after hiding a grouped connection")
        << QStringList{QStringLiteral("loose"), QString()} << all;
    // "S" in any case matches shop, Orders, users and loose; alpha and G1 show as their parents,
    // while beta and G2 hide.
    QTest::newRow("a later filter reveals again")
        << QStringList{QStringLiteral("orders"), QString(), QStringLiteral("S")}
        << QStringList{QStringLiteral("G1"), QStringLiteral("  alpha"), QStringLiteral("    shop"),
                       QStringLiteral("      Orders"), QStringLiteral("      users"), QStringLiteral("loose")};
}

void TestMainWindow::filter()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, visible);

    storeProfiles({profile(QStringLiteral("alpha"), QStringLiteral("G1")), profile(QStringLiteral("beta"), QStringLiteral("G1")),
                   profile(QStringLiteral("loose"), QString())});
    setGroupsSetting({QStringLiteral("G2")});
    MainWindow window;
    ConnectionTree* tree = treeOf(window);
    // One database under alpha with two tables, tagged with their kinds under Qt::UserRole.
    auto* db = new QTreeWidgetItem(QStringList{QStringLiteral("shop")});
    db->setData(0, Qt::UserRole, int(DatabaseItemKind));
    PelvorTest::connectionItemNamed(tree, QStringLiteral("alpha"))->addChild(db);
    for (const char* table : {"Orders", "users"}) {
        auto* item = new QTreeWidgetItem(QStringList{QLatin1String(table)});
        item->setData(0, Qt::UserRole, int(TableItemKind));
        db->addChild(item);
    }
    // Everything collapsed first, so the final check shows that filtering left G1 collapsed.
    tree->collapseAll();

    auto* search = window.findChild<QLineEdit*>(QStringLiteral("searchEdit"));
    QVERIFY(search);
    QCOMPARE(search->placeholderText(), QStringLiteral("Search"));
    // Each setText changes the field's text and filters the tree again.
    for (const QString& text : std::as_const(texts))
        search->setText(text);

    // The listed rows, indentation included, must equal the expected visible rows.
    QCOMPARE(treeText(tree, true), visible);
    // Filtering neither expands nor collapses.
    QVERIFY(!PelvorTest::topLevelItemNamed(tree, QStringLiteral("G1"))->isExpanded());
}

void TestMainWindow::themeToggleRestoresEveryStyleSheet()
{
    storeProfiles({profile(QStringLiteral("alpha"), QStringLiteral("G1"))});
    MainWindow window;
    // The theme action is a checkable entry, checked while the theme is dark, whose text names the
    // theme it switches to.
    auto* themeAction = window.findChild<QAction*>(QStringLiteral("themeAction"));
    QVERIFY(themeAction);
    QVERIFY(themeAction->isCheckable());
    QCOMPARE(themeAction->text(), QStringLiteral("Switch to Light Mode"));
    QVERIFY(themeAction->isChecked());

    // A database page in front is restyled with the window.
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    // A database page put in front and shown, so it is restyled with the window.
    auto* page = new DatabasePage(QStringLiteral("shop"), nullptr, nullptr);
    window.focusOrAddTab(page, QStringLiteral("shop"), QStringLiteral("db_info"), QStringLiteral("shop"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(page->isVisible());

    // Dark snapshot of every sheet and of the tree's base colour.
    const QMap<QString, QString> dark = styleSheets(window);
    const QColor darkTreeBase = treeOf(window)->palette().color(QPalette::Base);
    auto* sidebar = window.findChild<QWidget*>(QStringLiteral("sidebar"));
    // The sidebar's sheet holds the dark colour value asserted here.
    QVERIFY(sidebar->styleSheet().contains(QLatin1String("#121212")));

    // Switches to light; the action's check and text follow.
    themeAction->trigger();
    QVERIFY(!ThemeManager::instance()->isDark());
    QCOMPARE(themeAction->text(), QStringLiteral("Switch to Dark Mode"));
    QVERIFY(!themeAction->isChecked());
    const QMap<QString, QString> light = styleSheets(window);
    QVERIFY(sidebar->styleSheet().contains(QLatin1String("#f0f0f0")));
    QVERIFY(!sidebar->styleSheet().contains(QLatin1String("#121212")));
    // The tree's palette changes too, not only its sheet.
    QCOMPARE(treeOf(window)->palette().color(QPalette::Base), QColor(QStringLiteral("#f0f0f0")));
    QVERIFY(page->styleSheet().contains(QLatin1String("dbInfoToolbar")));
    QCOMPARE(page->palette().color(QPalette::Window), QColor(QStringLiteral("#ffffff")));
    // Each of the window's own sheets follows the theme.
    // The window's own sheet carries the central widget's and the tab
    // widget's rules.
    QVERIFY(light.value(QStringLiteral("window")) != dark.value(QStringLiteral("window")));
    QVERIFY(light.value(QStringLiteral("window")).contains(QLatin1String("#tabWidget QTabBar::tab")));
    const QList<QWidget*> themed{
        sidebar,
        window.findChild<QWidget*>(QStringLiteral("searchEdit")),
        treeOf(window),
        window.findChild<QWidget*>(QStringLiteral("connectionMenu")),
        window.findChild<QWidget*>(QStringLiteral("settingsMenu")),
        window.findChild<QWidget*>(QStringLiteral("mainToolbar")),
        window.statusBar(),
        page,
    };
    // Each listed widget had a sheet in the dark snapshot, and that sheet differs in light.
    for (QWidget* widget : themed) {
        QVERIFY(widget);
        const QString key = sheetKey(widget);
        QVERIFY2(dark.contains(key), qPrintable(key));
        QVERIFY2(light.value(key) != dark.value(key), qPrintable(key));
    }

    // Back to dark: the same widgets carry sheets, each exactly as before, and the tree's base
    // colour comes back.
    themeAction->trigger();
    QVERIFY(ThemeManager::instance()->isDark());
    QCOMPARE(themeAction->text(), QStringLiteral("Switch to Light Mode"));
    QVERIFY(themeAction->isChecked());
    const QMap<QString, QString> back = styleSheets(window);
    QCOMPARE(back.keys(), dark.keys());
    for (auto it = dark.constBegin(); it != dark.constEnd(); ++it)
        QCOMPARE(back.value(it.key()), it.value());
    QCOMPARE(treeOf(window)->palette().color(QPalette::Base), darkTreeBase);
}

void TestMainWindow::selectedRowIsPaintedByTheDelegate()
{
    storeProfiles({profile(QStringLiteral("alpha"), QString()), profile(QStringLiteral("beta"), QString())});
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ConnectionTree* tree = treeOf(window);
    QTreeWidgetItem* alpha = PelvorTest::connectionItemNamed(tree, QStringLiteral("alpha"));
    QTreeWidgetItem* beta = PelvorTest::connectionItemNamed(tree, QStringLiteral("beta"));
    tree->setCurrentItem(alpha);

    // Grabs the viewport on every call, so each read sees the latest paint.
    auto pixelAt = [&](QTreeWidgetItem* item) {
        const QRect rect = tree->visualItemRect(item);
        const QImage image = tree->viewport()->grab().toImage();
        // Right end of the row, clear of icon and text and of the rounded
        // corners; the middle of its height.
        return image.pixelColor(rect.right() - 6, rect.center().y()).name();
    };

    // The current row alpha shows the expected selection colour; beta shows the plain base colour.
    QCOMPARE(pixelAt(alpha), QStringLiteral("#007acc"));
    QCOMPARE(pixelAt(beta), QStringLiteral("#121212"));

    // After the switch both rows take their light colours.
    ThemeManager::instance()->toggle();
    QCOMPARE(pixelAt(alpha), QStringLiteral("#cce5f7"));
    QCOMPARE(pixelAt(beta), QStringLiteral("#f0f0f0"));
}

namespace {

double luminance(const QColor& c)
{
    // Turns a 0..1 channel into linear light: below 0.03928 by a straight division, above it by
    // the power curve. The weights sum to 1, so white gives 1 and black gives 0.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast ratio of two colours, 1 (none) to 21.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter over the darker, each plus 0.05: white on black gives (1 + 0.05) / (0 + 0.05) =
    // 21, and a colour on itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

void TestMainWindow::selectedRowKeepsAVisibleIcon_data()
{
    // Each icon in each theme.
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("icon");
    QTest::newRow("dark, database") << true << "database.svg";
    QTest::newRow("light, database") << false << "database.svg";
    QTest::newRow("dark, table") << true << "table.svg";
    QTest::newRow("light, table") << false << "table.svg";
}

void TestMainWindow::selectedRowKeepsAVisibleIcon()
{
    QFETCH(bool, dark);
    QFETCH(QString, icon);
    // The theme is set before the window exists, so it is built in that theme.
    ThemeManager::instance()->setIsDark(dark);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ConnectionTree* tree = treeOf(window);
    // No text: whatever stands out on the row is the icon.
    auto* item = new QTreeWidgetItem(tree, QStringList{QString()});
    item->setIcon(0, QIcon(QStringLiteral(":/icons/") + icon));
    tree->setCurrentItem(item);

    // Pixels that stand out from the selection colour as text does (a
    // contrast of 3 or more).
    const QRect row = tree->visualItemRect(item);
    const QImage image = tree->viewport()->grab().toImage();
    const QColor selection(themeColor(selectionBg));
    // The row's right end has the selection colour, so the selection is painted under the icon.
    QCOMPARE(image.pixelColor(row.right() - 6, row.center().y()), selection);
    int visible = 0;
    // Inside the selection's rounded rectangle only, clear of its edges.
    for (int x = row.left() + 4; x <= row.right() - 4; ++x) {
        for (int y = row.top() + 2; y <= row.bottom() - 2; ++y) {
            if (contrast(image.pixelColor(x, y), selection) >= 3.0)
                ++visible;
        }
    }
    // At least 20 pixels must reach a contrast of 3 against the selection; the count is printed on
    // failure.
    QVERIFY2(visible >= 20, qPrintable(QString::number(visible)));
}

void TestMainWindow::menusAreRoundedWhileVisible()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* menu = window.findChild<QMenu*>(QStringLiteral("settingsMenu"));
    QVERIFY(menu);
    // The menu window carries the no-drop-shadow hint.
    QVERIFY(menu->windowFlags().testFlag(Qt::NoDropShadowWindowHint));

    // Two rounds: the mask is set each time the menu pops up and cleared each time it hides.
    for (int round = 0; round < 2; ++round) {
        menu->popup(window.mapToGlobal(QPoint(20, 20)));
        // Waits for the mask to be set after popup.
        QTRY_VERIFY(!menu->mask().isEmpty());
        const QRect bounds = menu->mask().boundingRect();
        // The mask spans the whole menu, yet its top-left corner is cut away while its centre is
        // kept.
        QCOMPARE(bounds.size(), menu->size());
        // The corners are cut away.
        QVERIFY(!menu->mask().contains(QPoint(0, 0)));
        QVERIFY(menu->mask().contains(menu->rect().center()));
        menu->hide();
        QVERIFY(menu->mask().isEmpty());
    }
}

void TestMainWindow::sidebarLimits()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* sidebar = window.findChild<QWidget*>(QStringLiteral("sidebar"));
    // The sidebar is the first pane of a splitter.
    auto* splitter = qobject_cast<QSplitter*>(sidebar->parentWidget());
    QVERIFY(splitter);
    QCOMPARE(splitter->indexOf(sidebar), 0);

    // Starts 250 wide; shrinking its pane to 0 stops at 150 and keeps it visible, and growing it
    // to 1200 stops at 900.
    QCOMPARE(sidebar->width(), 250);
    splitter->setSizes({0, 1200});
    QCOMPARE(sidebar->width(), 150);
    QVERIFY(sidebar->isVisible());
    splitter->setSizes({1200, 0});
    QCOMPARE(sidebar->width(), 900);
}

namespace {

// The geometry of the toolbar's entries, in order.
QList<QRect> toolbarEntries(QToolBar* toolbar)
{
    QList<QRect> entries;
    const auto actions = toolbar->actions();
    for (QAction* action : actions) {
        // Actions without a widget add nothing.
        if (const QWidget* widget = toolbar->widgetForAction(action))
            entries.append(widget->geometry());
    }
    return entries;
}

} // namespace

void TestMainWindow::toolbarKeepsItsGeometryThroughAThemeRoundTrip()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* toolbar = window.findChild<QToolBar*>(QStringLiteral("mainToolbar"));
    QVERIFY(toolbar);
    const QSize barAtStart = toolbar->size();
    const QList<QRect> atStart = toolbarEntries(toolbar);
    // Seven entries, the separator included.
    QCOMPARE(atStart.size(), 7);

    // The bar's style sheet is in effect from the start: 5 px of padding
    // and 10 px between entries.
    QCOMPARE(atStart.first().topLeft(), QPoint(5, 5));
    for (int i = 1; i < atStart.size(); ++i)
        QCOMPARE(atStart.at(i).left() - atStart.at(i - 1).right() - 1, 10);

    // Light and back to dark; after events are processed the bar and every entry keep their start
    // geometry.
    ThemeManager::instance()->toggle();
    ThemeManager::instance()->toggle();
    QCoreApplication::processEvents();
    QCOMPARE(toolbar->size(), barAtStart);
    QCOMPARE(toolbarEntries(toolbar), atStart);
}

void TestMainWindow::toolbarButtonLetsGoOfItsHighlight_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("entry");
    // Each menu button with the entry picked from its menu.
    QTest::newRow("connection menu") << "connectionButton" << "Export Connection...";
    QTest::newRow("settings menu") << "settingsButton" << "About";
}

void TestMainWindow::toolbarButtonLetsGoOfItsHighlight()
{
    QFETCH(QString, button);
    QFETCH(QString, entry);
    // Answers what the picked entry opens (the About box, a file dialog).
    PelvorTest::ModalResponder responder;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* toolButton = window.findChild<QToolButton*>(button);
    QVERIFY(toolButton);
    // Pixel 3 in from the button's left edge, half way down.
    auto background = [&] {
        // The button's own corner: clear of its icon, text and arrow.
        return toolButton->grab().toImage().pixelColor(3, toolButton->height() / 2).name();
    };
    // The pointer starts away from the toolbar.
    // (Moves go through the window, which sends the enter and leave events.)
    QTest::mouseMove(window.windowHandle(), window.rect().center());
    // Away from the button, its background is not the hover colour.
    QTRY_VERIFY(!toolButton->underMouse());
    const QString plain = background();
    QVERIFY(plain != QColor(themeColor(bgHover)).name());

    QTest::mouseMove(window.windowHandle(), toolButton->mapTo(&window, toolButton->rect().center()));
    // On the button, the background turns to the hover colour.
    QTRY_VERIFY(toolButton->underMouse());
    QCOMPARE(background(), QColor(themeColor(bgHover)).name());

    // The menu opens on the press and runs its own loop. On X the button
    // keeps its hover state while its menu is open (the menu's pointer grab
    // keeps the leave event from it); the offscreen platform sends one at
    // once, so the X state is put back here. The user then takes the
    // pointer onto the entry and picks it.
    bool picked = false;
    // The press blocks in the menu's loop, so this zero-delay timer runs inside it while the menu
    // is open.
    QTimer::singleShot(0, &window, [&] {
        QMenu* menu = toolButton->menu();
        QTRY_VERIFY(menu->isVisible());
        toolButton->setAttribute(Qt::WA_UnderMouse, true);
        for (QAction* action : menu->actions()) {
            if (action->text() != entry)
                continue;
            // Moves the real pointer onto the entry, makes it active and picks it with Return,
            // which closes the menu.
            QCursor::setPos(menu->mapToGlobal(menu->actionGeometry(action).center()));
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            picked = true;
        }
    });
    QTest::mousePress(toolButton, Qt::LeftButton, Qt::NoModifier, toolButton->rect().center());
    // The timer ran and the entry was picked before the press returned.
    QVERIFY(picked);
    QTRY_VERIFY(!toolButton->menu()->isVisible());
    QCoreApplication::processEvents();
    // After the menu closes and events run, the button is back to its plain background.
    QCOMPARE(background(), plain);
}

void TestMainWindow::statusMessageSurvivesAMenu()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.handleNewGroup();
    const QString message = window.statusBar()->currentMessage();
    // The message left by creating a group, kept to compare after the menu.
    QVERIFY(message.startsWith(QLatin1String("Group 'New Group' created.")));

    auto* menu = window.findChild<QMenu*>(QStringLiteral("settingsMenu"));
    menu->popup(window.mapToGlobal(QPoint(40, 40)));
    QTRY_VERIFY(menu->isVisible());
    // In Qt, hovering an action sends its status tip, even an empty one, to the window's status
    // bar; every non-separator entry is hovered in turn.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        QTest::mouseMove(menu, menu->actionGeometry(action).center());
        QTRY_COMPARE(menu->activeAction(), action);
    }
    menu->hide();
    QCoreApplication::processEvents();
    // After the menu is hidden the group message is still shown.
    QCOMPARE(window.statusBar()->currentMessage(), message);
}

// A theme switch restyles the work tab in front at once and each tab
// behind it only when it comes forward, before it is drawn: the switch
// costs what is on screen, however many tabs are open. Each ends in the
// theme that is active.
void TestMainWindow::hiddenTabsFollowTheThemeWhenShown()
{
    ThemeManager::instance()->setIsDark(true);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    // No database bridges and null parents: the tabs are built empty.
    const QMap<QString, DatabaseBridge*> none;
    auto* query = new QueryWidget(nullptr, QString(), none, QString(), {});
    window.focusOrAddTab(query, QStringLiteral("Query 1"), QStringLiteral("query_editor"), QString());
    auto* behind = new DataTableViewer(QStringLiteral("d"), QStringLiteral("t"), nullptr);
    window.focusOrAddTab(behind, QStringLiteral("t"), QStringLiteral("table_data"), QStringLiteral("d"),
                         QStringLiteral("t"));
    auto* front = new DataTableViewer(QStringLiteral("d"), QStringLiteral("u"), nullptr);
    window.focusOrAddTab(front, QStringLiteral("u"), QStringLiteral("table_data"), QStringLiteral("d"),
                         QStringLiteral("u"));
    // Brings each tab forward once so every one has been shown, ending on the last one added.
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
    }
    QCOMPARE(tabs->currentWidget(), front);
    const auto light = [](QWidget* page) {
        const auto* grid = page->findChild<QWidget*>(QStringLiteral("dataTableView"));
        const auto* editor = page->findChild<SqlCodeEditor*>();
        // The light theme's background (white is the dark theme's selected text).
        return (grid ? grid->styleSheet() : editor->styleSheet()).contains(QLatin1String("background-color: #ffffff"));
    };
    // All three start in the dark theme.
    QVERIFY(!light(front) && !light(behind) && !light(query));

    // Only the tab in front takes the light theme; the two behind keep the dark one.
    ThemeManager::instance()->toggle();
    QVERIFY(light(front));
    QVERIFY(!light(behind));
    QVERIFY(!light(query));

    // Coming forward, behind is restyled to light.
    tabs->setCurrentWidget(behind);
    QVERIFY(light(behind));
    // Back and forth while hidden: shown, it takes the theme in force.
    ThemeManager::instance()->toggle();
    ThemeManager::instance()->toggle();
    tabs->setCurrentWidget(query);
    QVERIFY(light(query));
    // The front tab follows a switch at once.
    ThemeManager::instance()->setIsDark(true);
    QVERIFY(!light(query));
}

// A plain widget deep in a work tab, a combo's list and the tab bar take
// their colours from the window's body rules: a tab hidden during a switch
// wears the new theme when shown, and so does a combo's list first opened
// then.
void TestMainWindow::windowBodyWearsTheThemeDeepInHiddenTabs()
{
    ThemeManager::instance()->setIsDark(true);
    MainWindow window;
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));

    // A page with a plain widget two levels down and a combo box below it.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* holder = new QWidget(page);
    auto* deep = new QWidget(holder);
    deep->setMinimumSize(40, 40);
    (new QVBoxLayout(holder))->addWidget(deep);
    auto* combo = new QComboBox(page);
    combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
    layout->addWidget(holder);
    layout->addWidget(combo);
    window.focusOrAddTab(page, QStringLiteral("page"), QStringLiteral("query_editor"), QString());
    // A second tab goes in front, so page is hidden.
    window.focusOrAddTab(new QWidget, QStringLiteral("front"), QStringLiteral("query_editor"), QStringLiteral("x"));
    QVERIFY(!page->isVisible());

    const auto colourOf = [](QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at).name(); };
    // Compares the deep widget's pixel at (20, 20) with the dark or light half of the pair,
    // depending on the current theme.
    const auto bodyIs = [&](const ThemeColorPair& colour) {
        const QString expected = QLatin1String(ThemeManager::instance()->isDark() ? colour.dark : colour.light);
        return colourOf(deep, QPoint(20, 20)) == expected;
    };
    const auto unselectedTab = [&] {
        QTabBar* bar = tabs->tabBar();
        // Reads the tab that is not current, 3 pixels inside its top-left corner.
        const int other = tabs->currentIndex() == 0 ? 1 : 0;
        return colourOf(bar, bar->tabRect(other).topLeft() + QPoint(3, 3));
    };
    QCOMPARE(unselectedTab(), QLatin1String(bgPanel.dark));

    // The tab bar changes at once; page changes when it is shown, and its combo's list, first
    // opened after the switch, is light too.
    ThemeManager::instance()->toggle();
    QCOMPARE(unselectedTab(), QLatin1String(bgPanel.light));
    tabs->setCurrentWidget(page);
    QVERIFY(page->isVisible());
    QVERIFY(bodyIs(bgBase));
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    QTRY_VERIFY(list->isVisible());
    // A pixel near the list's bottom-left corner.
    QCOMPARE(colourOf(list->viewport(), QPoint(2, list->viewport()->height() - 2)), QLatin1String(bgBase.light));
    combo->hidePopup();

    // Back to dark while page is shown: its body and the tab bar follow at once.
    ThemeManager::instance()->toggle();
    QVERIFY(bodyIs(bgBase));
    QCOMPARE(colourOf(deep, QPoint(20, 20)), QLatin1String(bgBase.dark));
    QCOMPARE(unselectedTab(), QLatin1String(bgPanel.dark));
}

PELVOR_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
