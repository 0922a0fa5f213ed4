/*
 * Builds and runs the main window: a sidebar with a search field and the connection tree, beside a
 * stack that shows either a welcome page or the work tabs. Most of the work is handed to helper
 * objects created in setupUi. Their creation order matters, because each one is given helpers made
 * before it: WorkTabs, ConnectSpinner, ConnectionSessions, UserWorkQuestion, the command and
 * dialog helpers, TableClipboard, DatabasePages and finally WindowKeyCommands. Many of the
 * window's methods only forward to these helpers. Tree and tab-bar events reach the key commands
 * through eventFilter, and a tab close passes through UserWorkQuestion first. Destruction cancels
 * the connections and waits a bounded time for pool work.
 */
#include "mainwindow/mainwindow.h"

#include "core/appsettings.h"
#include "core/countedtext.h"
#include "core/databasebridge.h"
#include "core/taskpool.h"
#include "grid/datatableviewer.h"
#include "grid/queryfile.h"
#include "grid/querywidget.h"
#include "mainwindow/aboutbox.h"
#include "mainwindow/connectioncommands.h"
#include "mainwindow/connectiondialogs.h"
#include "mainwindow/connectionsessions.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/connectiontreedelegate.h"
#include "mainwindow/connectspinner.h"
#include "mainwindow/databasepages.h"
#include "mainwindow/mainwindowstyle.h"
#include "mainwindow/newdatabasehelper.h"
#include "mainwindow/profiletransfer.h"
#include "mainwindow/statusline.h"
#include "mainwindow/tabcontextmenu.h"
#include "mainwindow/tableclipboard.h"
#include "mainwindow/tabledropper.h"
#include "mainwindow/toolbarcommands.h"
#include "mainwindow/treechilditems.h"
#include "mainwindow/treecontextmenu.h"
#include "mainwindow/treeitemcommands.h"
#include "mainwindow/userworkquestion.h"
#include "mainwindow/welcomewidget.h"
#include "mainwindow/windowkeycommands.h"
#include "mainwindow/worktabs.h"
#include "schema/newdatabasedialog.h"
#include "widgets/connectiondialog.h"
#include "widgets/themehelpers.h"
#include "widgets/thememanager.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSet>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// How long closing the window lets running pool work end before the
// bridges are destroyed (a bridge's destructor still waits for its uses).
constexpr int shutdownWaitMs = 5000;

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    // The widgets are built first, so they already exist when the window's sheet is carried and
    // when theme changes start restyling them.
    setupUi();
    ThemeManager::carryApplicationSheet(this, windowBodyStyleSheet);

    // A width of 1200 matches the splitter's starting sizes of 250 plus 950.
    resize(1200, 800);
    setWindowIcon(QIcon(QStringLiteral(":/icons/app_icon.svg")));

    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this, &MainWindow::reloadTheme);
}

MainWindow::~MainWindow()
{
    // Every connection is told to stop (an SSH tunnel goes at once) and the
    // pool's running work gets a bounded moment to end before the bridges,
    // children of the window, are destroyed.
    const auto bridges = findChildren<DatabaseBridge*>(QString(), Qt::FindDirectChildrenOnly);
    for (DatabaseBridge* bridge : bridges)
        bridge->cancelConnection();
    spinner->stopAll();
    // Each wait is bounded by shutdownWaitMs, so closing can wait up to twice that, 10 seconds,
    // before the bridges' own destructors run.
    QThreadPool::globalInstance()->waitForDone(shutdownWaitMs);
    backgroundTaskPool()->waitForDone(shutdownWaitMs);
}

ConnectionManager* MainWindow::connectionManager()
{
    return sessions->store();
}

void MainWindow::setQmlEngine(QQmlEngine* engine)
{
    // The engine is kept and handed to the connection dialogs even when the welcome page cannot be
    // swapped below.
    qmlEngine = engine;
    connectionDialogs->setQmlEngine(engine);
    // Without the stack or the widget page there is nothing to replace.
    if (!centralStack || !welcomePage)
        return;

    // The index is read before removal so the QML view takes the same slot. setupUi adds the
    // welcome page first, so this is normally 0.
    const int index = centralStack->indexOf(welcomePage);

    auto* view = new QQuickWidget(engine, this);
    view->setObjectName(QStringLiteral("qmlWelcomePage"));
    view->setResizeMode(QQuickWidget::SizeRootObjectToView);
    view->setClearColor(QColor(themeColor(bgDeep)));
    // The signal is connected before setSource, so the status change from loading the file reaches
    // handleWelcomePageStatus and is not missed.
    connect(view, &QQuickWidget::statusChanged, this, &MainWindow::handleWelcomePageStatus);
    view->setSource(QUrl(QStringLiteral("qrc:/src/qml/WelcomeWidget.qml")));

    // This is tested before removal, because removing the current widget makes the stack show
    // another one.
    const bool wasCurrent = centralStack->currentWidget() == welcomePage;
    centralStack->removeWidget(welcomePage);
    welcomePage->deleteLater();
    // From here on welcomePage points at the view, so updateCentralView switches to the QML page.
    welcomePage = view;
    centralStack->insertWidget(index, view);
    // The view is brought forward only if the old page was; with tabs open, the stack stays on the
    // tab widget.
    if (wasCurrent)
        centralStack->setCurrentWidget(view);
}

void MainWindow::handleWelcomePageStatus(QQuickWidget::Status status)
{
    // sender tells which view reported, so no pointer needs capturing; a call from anything but a
    // QQuickWidget is ignored.
    auto* view = qobject_cast<QQuickWidget*>(sender());
    if (!view)
        return;
    if (status == QQuickWidget::Ready) {
        if (QObject* root = view->rootObject()) {
            // These are string-based connections, because the root is a QML object whose signals
            // exist only at run time. They lead to the same three slots the widget welcome page
            // uses. A name that does not match fails to connect, Qt prints a run-time warning, and
            // that button does nothing.
            connect(root, SIGNAL(newConnectionRequested()), this, SLOT(handleNewConnection()));
            connect(root, SIGNAL(importConnectionRequested()), this, SLOT(handleImportProfiles()));
            connect(root, SIGNAL(exportConnectionRequested()), this, SLOT(handleExportProfiles()));
        }
    } else if (status == QQuickWidget::Error) {
        qWarning() << "[QML] WelcomeWidget errors:" << view->errors();
    }
}

void MainWindow::setupUi()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    setCentralWidget(central);

    auto* splitter = new QSplitter(Qt::Horizontal, central);

    sidebar = new QWidget(splitter);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setStyleSheet(sidebarStyleSheet());
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);

    auto* searchArea = new QWidget(sidebar);
    auto* searchLayout = new QVBoxLayout(searchArea);
    searchLayout->setContentsMargins(10, 10, 10, 10);
    searchLayout->setSpacing(0);
    searchEdit = new QLineEdit(searchArea);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setPlaceholderText(QStringLiteral("Search"));
    searchEdit->setClearButtonEnabled(true);
    searchEdit->setStyleSheet(searchFieldStyleSheet());
    searchLayout->addWidget(searchEdit);
    sidebarLayout->addWidget(searchArea);

    // The window is the parent at first; adding the tree to the sidebar's layout reparents it.
    connectionTree = new ConnectionTree(this);
    connectionTree->setObjectName(QStringLiteral("connectionTree"));
    connectionTree->setHeaderHidden(true);
    connectionTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connectionTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    connectionTree->setIndentation(18);
    // The tree's own expand-on-double-click is off because handleItemDoubleClicked decides, by
    // item kind, whether to connect, list tables or open a tab.
    connectionTree->setExpandsOnDoubleClick(false);
    connectionTree->setUniformRowHeights(true);
    connectionTree->setMouseTracking(true);
    connectionTree->setItemDelegate(new ConnectionTreeDelegate(connectionTree));
    applyTreePalette();
    connectionTree->setStyleSheet(connectionTreeStyleSheet());
    connectionTree->setAttribute(Qt::WA_MacShowFocusRect, false);
    sidebarLayout->addWidget(connectionTree, 0);

    // The window filters the tree's events so eventFilter can pass them to WindowKeyCommands. That
    // object is only created further down, which is why eventFilter tests it for null.
    connectionTree->installEventFilter(this);

    connect(connectionTree, &QTreeWidget::itemDoubleClicked, this, &MainWindow::handleItemDoubleClicked);
    connect(connectionTree, &ConnectionTree::itemMoved, this, &MainWindow::handleConnectionMoved);
    connect(connectionTree, &QTreeWidget::itemChanged, this, &MainWindow::handleGroupItemChanged);

    connectionTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(connectionTree, &QWidget::customContextMenuRequested, this, &MainWindow::handleTreeContextMenu);

    connect(searchEdit, &QLineEdit::textChanged, this, &MainWindow::filterConnectionTree);

    centralStack = new QStackedWidget(splitter);
    centralStack->setObjectName(QStringLiteral("centralStack"));

    auto* welcome = new WelcomeWidget(this);
    welcomePage = welcome;
    connect(welcome, &WelcomeWidget::newConnectionRequested, this, &MainWindow::handleNewConnection);
    connect(welcome, &WelcomeWidget::importConnectionRequested, this, &MainWindow::handleImportProfiles);
    connect(welcome, &WelcomeWidget::exportConnectionRequested, this, &MainWindow::handleExportProfiles);

    // The window is the parent until addWidget puts the tab widget into centralStack below.
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setTabsClosable(true);
    tabWidget->setMovable(true);
    tabWidget->setMinimumWidth(0);
    tabWidget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    connect(tabWidget, &QTabWidget::tabCloseRequested, this, &MainWindow::handleTabCloseRequested);
    workTabs = new WorkTabs(tabWidget, connectionTree, this);
    // Every change in the number of tabs lets updateCentralView switch between the welcome page
    // and the tabs.
    connect(workTabs, &WorkTabs::tabCountChanged, this, &MainWindow::updateCentralView);
    spinner = new ConnectSpinner(connectionTree, this);
    sessions = new ConnectionSessions(connectionTree, workTabs, spinner, this);
    statusLine = new StatusLine(statusBar(), this);
    connect(sessions, &ConnectionSessions::statusMessage, statusLine, &StatusLine::showMessage);
    connect(sessions, &ConnectionSessions::statementShown, statusLine, &StatusLine::showStatement);
    userWork = new UserWorkQuestion(workTabs, sessions, this);
    connectionCommandsPart =
        new ConnectionCommands(sessions, connectionTree, tabWidget, workTabs, userWork, spinner, this);
    connect(connectionCommandsPart, &ConnectionCommands::tabsChanged, this, &MainWindow::updateCentralView);
    connectionDialogs = new ConnectionDialogs(sessions, this);
    toolbarCommands = new ToolbarCommands(sessions, connectionTree, tabWidget, workTabs, this);
    loadConnections();
    tableClipboard = new TableClipboard(this);
    connect(tableClipboard, &TableClipboard::statusMessage, this,
            [this](const QString& message) { statusBar()->showMessage(message); });
    databasePages = new DatabasePages(sessions, tabWidget, workTabs, tableClipboard, this);
    // WindowKeyCommands is built after the other helpers because it takes itemCommands(), which
    // copies the sessions, workTabs, databasePages, tableClipboard and userWork pointers; all of
    // them must already be set.
    keyCommands = new WindowKeyCommands(this, connectionTree, tabWidget, sessions, tableClipboard, itemCommands());
    connect(keyCommands, &WindowKeyCommands::queryFileOpenRequested, this,
            [this](QWidget* page) { openQueryInTab(page); });

    // This is the tab widget's own bar. The window filters its events and gives it the per-tab
    // context menu.
    if (auto* tabBar = tabWidget->findChild<QTabBar*>()) {
        tabBar->installEventFilter(this);
        tabBar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tabBar, &QWidget::customContextMenuRequested, this, &MainWindow::handleTabContextMenu);
    }

    centralStack->addWidget(welcomePage);
    centralStack->addWidget(tabWidget);
    // The window starts on the welcome page, since no tab is open yet.
    centralStack->setCurrentWidget(welcomePage);

    sidebar->setMinimumWidth(150);
    sidebar->setMaximumWidth(900);
    centralStack->setMinimumWidth(0);
    // The Ignored horizontal policy on the stack and the tabs lets the splitter shrink the right
    // side below the tabs' preferred width.
    centralStack->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);

    splitter->addWidget(sidebar);
    splitter->addWidget(centralStack);
    // Neither pane can be collapsed. With stretch 0 the sidebar keeps its width when the window
    // grows, and the stack takes the rest.
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({250, 950});
    centralLayout->addWidget(splitter);

    setupToolbar();

    statusBar()->setStyleSheet(statusBarStyleSheet());
    statusBar()->showMessage(QStringLiteral("Ready"));

    connect(connectionTree, &QTreeWidget::itemClicked, this, &MainWindow::handleTreeItemClicked);
}

void MainWindow::setupToolbar()
{
    mainToolbar = addToolBar(QStringLiteral("Main"));
    mainToolbar->setObjectName(QStringLiteral("mainToolbar"));
    mainToolbar->setMovable(false);
    // PreventContextMenu keeps the window's own toolbar-visibility menu from opening on a right
    // click on the bar.
    mainToolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    mainToolbar->setIconSize(QSize(18, 18));
    mainToolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The bar takes its spacing and padding from its style sheet when the
    // sheet is set, and only from a polished bar: polished first, it looks at
    // start-up as it does after a theme change.
    mainToolbar->ensurePolished();
    mainToolbar->setStyleSheet(toolbarStyleSheet());

    connectionMenu = new QMenu(this);
    connectionMenu->setObjectName(QStringLiteral("connectionMenu"));
    setupRoundedMenu(connectionMenu);
    connectionMenu->setStyleSheet(menuStyleSheet());
    QAction* importAction = connectionMenu->addAction(QIcon(QStringLiteral(":/icons/import.svg")),
                                                      QStringLiteral("Import Connection..."));
    QAction* exportAction = connectionMenu->addAction(QIcon(QStringLiteral(":/icons/export.svg")),
                                                      QStringLiteral("Export Connection..."));

    auto* connectionButton = new QToolButton(mainToolbar);
    connectionButton->setObjectName(QStringLiteral("connectionButton"));
    connectionButton->setText(QStringLiteral("Connection"));
    connectionButton->setIcon(QIcon(QStringLiteral(":/icons/connection_default.svg")));
    connectionButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connectionButton->setMenu(connectionMenu);
    // InstantPopup opens the menu on any press, because the button has no action of its own.
    connectionButton->setPopupMode(QToolButton::InstantPopup);
    releaseHoverWhenMenuCloses(connectionButton);
    mainToolbar->addWidget(connectionButton);

    auto* newConnectionAction = new QAction(QIcon(QStringLiteral(":/icons/new_connection.svg")),
                                            QStringLiteral("New Connection"), this);
    mainToolbar->addAction(newConnectionAction);
    auto* newQueryAction = new QAction(QIcon(QStringLiteral(":/icons/new_query.svg")),
                                       QStringLiteral("New Query"), this);
    mainToolbar->addAction(newQueryAction);
    connect(newConnectionAction, &QAction::triggered, this, &MainWindow::handleNewConnection);
    connect(newQueryAction, &QAction::triggered, this, &MainWindow::handleNewQuery);

    auto* backupAction = new QAction(QIcon(QStringLiteral(":/icons/dump.svg")), QStringLiteral("Backup"), this);
    mainToolbar->addAction(backupAction);
    connect(backupAction, &QAction::triggered, this, &MainWindow::handleBackupClicked);

    auto* functionAction = new QAction(QIcon(QStringLiteral(":/icons/query.svg")), QStringLiteral("Function"), this);
    mainToolbar->addAction(functionAction);
    connect(functionAction, &QAction::triggered, this, &MainWindow::handleFunctionClicked);

    mainToolbar->addSeparator();

    settingsButton = new QToolButton(mainToolbar);
    settingsButton->setObjectName(QStringLiteral("settingsButton"));
    settingsButton->setText(QStringLiteral("Settings"));
    settingsButton->setIcon(themedIcon(QStringLiteral(":/icons/settings.svg"), 18));
    settingsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    settingsButton->setPopupMode(QToolButton::InstantPopup);

    settingsMenu = new QMenu(this);
    settingsMenu->setObjectName(QStringLiteral("settingsMenu"));
    setupRoundedMenu(settingsMenu);
    settingsMenu->setStyleSheet(menuStyleSheet());

    themeAction = new QAction(this);
    themeAction->setObjectName(QStringLiteral("themeAction"));
    themeAction->setCheckable(true);
    // The text, icon and check state are set for the current theme before the first show; the
    // lambda below repeats this on each change.
    updateThemeAction(themeAction);
    // A click only toggles the theme. The entry's text and check state then follow through
    // themeChanged, not through the checked state the click itself set.
    connect(themeAction, &QAction::triggered, ThemeManager::instance(), &ThemeManager::toggle);
    connect(ThemeManager::instance(), &ThemeManager::themeChanged, themeAction,
            [this] { updateThemeAction(themeAction); });
    settingsMenu->addAction(themeAction);
    settingsMenu->addSeparator();

    aboutAction = new QAction(themedIcon(QStringLiteral(":/icons/info.svg"), 18), QStringLiteral("About"), this);
    aboutAction->setObjectName(QStringLiteral("aboutAction"));
    settingsMenu->addAction(aboutAction);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAboutDialog);

    settingsButton->setMenu(settingsMenu);
    releaseHoverWhenMenuCloses(settingsButton);
    mainToolbar->addWidget(settingsButton);

    connect(importAction, &QAction::triggered, this, &MainWindow::handleImportProfiles);
    connect(exportAction, &QAction::triggered, this, &MainWindow::handleExportProfiles);
}

void MainWindow::updateThemeAction(QAction* action)
{
    if (!action)
        return;
    // In dark mode the entry offers light mode and shows as checked; in light mode it offers dark
    // mode and shows unchecked.
    const bool dark = ThemeManager::instance()->isDark();
    action->setText(dark ? QStringLiteral("Switch to Light Mode") : QStringLiteral("Switch to Dark Mode"));
    action->setIcon(themedIcon(QStringLiteral(":/icons/theme_toggle.svg"), 16));
    action->setChecked(dark);
}

void MainWindow::applyTreePalette()
{
    // The palette and the sheet are both set, here at start-up and again in reloadTheme, so a
    // theme change updates both together.
    QPalette palette = connectionTree->palette();
    palette.setColor(QPalette::Base, QColor(themeColor(bgDeep)));
    palette.setColor(QPalette::Text, QColor(themeColor(textPrimary)));
    palette.setColor(QPalette::Highlight, QColor(themeColor(selectionBg)));
    palette.setColor(QPalette::HighlightedText, QColor(themeColor(selectionText)));
    connectionTree->setPalette(palette);
}

void MainWindow::reloadTheme()
{
    // The central widget's and the tab widget's rules are in the window's
    // own sheet, which follows the theme with the application's.
    if (sidebar)
        sidebar->setStyleSheet(sidebarStyleSheet());
    if (searchEdit)
        searchEdit->setStyleSheet(searchFieldStyleSheet());
    if (connectionTree) {
        applyTreePalette();
        connectionTree->setStyleSheet(connectionTreeStyleSheet());
    }
    const QString menuStyle = menuStyleSheet();
    if (connectionMenu)
        connectionMenu->setStyleSheet(menuStyle);
    if (settingsMenu)
        settingsMenu->setStyleSheet(menuStyle);
    if (settingsButton)
        settingsButton->setIcon(themedIcon(QStringLiteral(":/icons/settings.svg"), 18));
    if (themeAction)
        themeAction->setIcon(themedIcon(QStringLiteral(":/icons/theme_toggle.svg"), 16));
    if (aboutAction)
        aboutAction->setIcon(themedIcon(QStringLiteral(":/icons/info.svg"), 18));
    if (mainToolbar)
        mainToolbar->setStyleSheet(toolbarStyleSheet());
    // statusBar() creates the bar when there is none, so unlike the widgets above it needs no null
    // test.
    statusBar()->setStyleSheet(statusBarStyleSheet());
    // The work tabs (database pages, data grids, designers, query editors)
    // follow the theme themselves: the one in front at once, the others
    // when they are next shown (ThemeManager::followTheme).
}

// ---- connection tree and groups ----

bool MainWindow::isConnected(QTreeWidgetItem* connectionItem) const
{
    return sessions->isConnected(connectionItem);
}

void MainWindow::handleConnectionMoved(QTreeWidgetItem* item, QTreeWidgetItem* newParent)
{
    sessions->moveConnection(item, newParent);
}

void MainWindow::filterConnectionTree(const QString& text)
{
    connectionTree->filterItems(text);
}

// ---- connection dialogs ----

void MainWindow::handleNewConnection()
{
    handleNewConnectionWithGroup(QString());
}

void MainWindow::handleNewConnectionWithGroup(QString group)
{
    connectionDialogs->newConnection(group);
}

void MainWindow::handleEditConnection(QTreeWidgetItem* item)
{
    connectionDialogs->editConnection(item);
}

void MainWindow::handleNewDatabase(QTreeWidgetItem* connectionItem)
{
    connectionDialogs->newDatabase(connectionItem);
}

QObject* MainWindow::createQmlObject(QQmlEngine* engine, const QUrl& url, QObject* parent)
{
    return ConnectionDialogs::createQmlObject(engine, url, parent);
}

void MainWindow::handleNewGroup()
{
    connectionCommandsPart->newGroup();
}

void MainWindow::handleGroupItemChanged(QTreeWidgetItem* item, int column)
{
    connectionCommandsPart->commitGroupName(item, column);
}

// ---- work tabs ----

void MainWindow::handleNewQuery()
{
    toolbarCommands->newQuery();
}
void MainWindow::handleImportProfiles()
{
    // The callback runs with what importProfiles read. addImportedProfiles fills in both counts;
    // when it returns false the status bar is left as it was. countedText picks the singular or
    // plural word for each count.
    ProfileTransfer(this, sessions->store()).importProfiles([this](const ProfileTransfer::Imported& imported) {
        int added = 0;
        int alreadyThere = 0;
        if (!sessions->addImportedProfiles(imported.profiles, &added, &alreadyThere))
            return;
        QString status = QStringLiteral("Imported %1; %2 already there")
                             .arg(countedText(added, QStringLiteral("profile"), QStringLiteral("profiles")),
                                  countedText(alreadyThere, QStringLiteral("was"), QStringLiteral("were")));
        // An unprotected file adds a warning that the passwords in it are readable.
        if (!imported.wasSealed)
            status += QStringLiteral(". The file was not protected by a password: anyone who has it can read the "
                                     "passwords in it.");
        statusBar()->showMessage(status);
    });
}

void MainWindow::handleExportProfiles()
{
    // With no profiles there is nothing to pass on, so a warning box is shown and no
    // ProfileTransfer is made.
    if (!sessions->hasProfiles()) {
        QMessageBox::warning(this, QStringLiteral("Export"), QStringLiteral("No profiles to export."), QMessageBox::Ok);
        return;
    }
    // Profiles are written in the tree's order. On success the callback reports it both in the
    // status bar and in a message box.
    ProfileTransfer(this, sessions->store()).exportProfiles(sessions->profilesInTreeOrder(), [this] {
        const QString done = QStringLiteral("Profiles exported successfully.");
        statusBar()->showMessage(done);
        QMessageBox::information(this, QStringLiteral("Export"), done, QMessageBox::Ok);
    });
}

void MainWindow::handleBackupClicked()
{
    toolbarCommands->backup();
}
void MainWindow::handleFunctionClicked()
{
    toolbarCommands->function();
}
void MainWindow::showAboutDialog()
{
    AboutBox box(this);
    box.exec();
}

void MainWindow::handleItemDoubleClicked(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column);
    if (!item)
        return;
    // A connection item is connected, a database item has its tables listed and its page opened,
    // and a table item gets its data tab. Any other kind is ignored.
    switch (treeItemKind(item)) {
    case ConnectionItemKind:
        sessions->connectItem(item);
        break;
    case DatabaseItemKind:
        databasePages->openDatabaseItem(item);
        break;
    case TableItemKind:
        databasePages->openTableItem(item);
        break;
    default:
        break;
    }
}

void MainWindow::handleTreeContextMenu(QPoint pos)
{
    // Empty space gives a null item, which populate also receives and uses to decide which
    // entries, if any, to show.
    QTreeWidgetItem* item = connectionTree->itemAt(pos);
    QMenu menu;
    menu.setObjectName(QStringLiteral("treeContextMenu"));
    menu.setStyleSheet(treeMenuStyleSheet());
    setupRoundedMenu(&menu);
    // The last entry lets menu choices reuse the double-click handling for an item.
    TreeContextMenu entries({sessions, connectionTree, workTabs, tableClipboard, connectionCommandsPart, connectionDialogs,
                             itemCommands(), [this](QTreeWidgetItem* item) { handleItemDoubleClicked(item, 0); }});
    // When populate adds nothing, no empty menu is shown.
    if (!entries.populate(&menu, item))
        return;
    // exec blocks until the menu closes and returns null when it is dismissed without a choice;
    // run receives that null.
    entries.run(menu.exec(connectionTree->viewport()->mapToGlobal(pos)));
}

void MainWindow::handleTabContextMenu(QPoint pos)
{
    auto* tabBar = qobject_cast<QTabBar*>(sender());
    if (!tabBar)
        return;
    const int index = tabBar->tabAt(pos);
    // A click past the last tab gives -1, and no menu is shown.
    if (index < 0)
        return;
    // The page may close while the menu runs (its connection dropped).
    const QPointer<QWidget> page = tabWidget->widget(index);
    const bool queryTab = WorkTabs::isKind(page, WorkTabKind::QueryEditor);
    const TabContextMenu::Choice choice =
        TabContextMenu::exec(this, tabBar->mapToGlobal(pos), queryTab, index == tabWidget->count() - 1);

    switch (choice) {
    case TabContextMenu::Choice::SaveQuery:
        // Save and Open act on the page itself and return here. If the page has closed, the cast
        // gives null and saveQueryOfTab returns at once.
        saveQueryOfTab(qobject_cast<QueryWidget*>(page.data()));
        return;
    case TabContextMenu::Choice::OpenQuery:
        openQueryInTab(page);
        return;
    default:
        break;
    }
    // The close choices need the tab to still sit at the index the menu was built for. If the page
    // closed or moved while the menu ran, nothing is closed.
    if (!page || tabWidget->indexOf(page) != index)
        return;
    const QList<int> indices = TabContextMenu::tabsToClose(choice, index, tabWidget->count());
    // Each close goes through tabCloseRequested, so it passes the same unsaved-work question as
    // the tab's close button.
    for (int i : indices)
        emit tabWidget->tabCloseRequested(i);
}

void MainWindow::saveQueryOfTab(QueryWidget* tab)
{
    if (!tab)
        return;
    // An empty path ends the save before anything is written.
    const QString path = QueryFile::askSavePath(this);
    if (path.isEmpty())
        return;
    // Saving a copy leaves the tab's unsaved mark as it was.
    if (QueryFile::saveOrReport(this, path, tab->queryText()))
        statusBar()->showMessage(QStringLiteral("Query saved to ") + path);
}

void MainWindow::openQueryInTab(const QPointer<QWidget>& page)
{
    const QString path = QueryFile::askOpenPath(this);
    if (path.isEmpty())
        return;
    QString text;
    // When the file cannot be read, loadOrReport reports it and the tab is left untouched.
    if (!QueryFile::loadOrReport(this, path, &text))
        return;
    // The guarded pointer is null if the page closed while the dialogs ran; the text read is then
    // not placed anywhere.
    if (auto* tab = qobject_cast<QueryWidget*>(page.data())) {
        // The results on screen belong to the text that is replaced.
        tab->clearResults();
        tab->setQueryText(text);
        statusBar()->showMessage(QStringLiteral("Query loaded from ") + path);
    }
}

void MainWindow::updateCentralView()
{
    if (!centralStack || !tabWidget)
        return;
    // With no tabs the stack shows the welcome page, and with one or more it shows the tab widget.
    centralStack->setCurrentWidget(tabWidget->count() == 0 ? welcomePage : tabWidget);
}

void MainWindow::focusOrAddTab(QWidget* widget, QString title, QString type, QString db, QString table,
                               QTreeWidgetItem* item, QTreeWidgetItem* connectionItem)
{
    workTabs->focusOrAdd(widget, title, type, db, table, item, connectionItem);
}

// ---- database pages and tables ----

QTreeWidgetItem* MainWindow::findDatabaseItem(QTreeWidgetItem* connectionItem, const QString& database) const
{
    return DatabasePages::findDatabaseItem(connectionItem, database);
}

void MainWindow::reloadDatabaseTables(QTreeWidgetItem* databaseItem)
{
    databasePages->reloadTables(databaseItem);
}

bool MainWindow::refreshDatabasePage(QTreeWidgetItem* connectionItem, const QString& database)
{
    // The table part of the reference is left empty: the connection's identity and the database
    // name are enough to name a page.
    return databasePages->refreshPage({WorkTabs::identity(connectionItem), database, QString()});
}

void MainWindow::refreshTableMetadata(QTreeWidgetItem* connectionItem, const QString& dbName,
                                      const QString& tableName)
{
    databasePages->refreshTableMetadata({WorkTabs::identity(connectionItem), dbName, tableName});
}

void MainWindow::reloadTableData(const TableRef& table)
{
    workTabs->reloadTableData(table);
}

void MainWindow::relistTables(QTreeWidgetItem* databaseItem, const QString& doneMessage)
{
    databasePages->relistTables(databaseItem, doneMessage);
}

TreeItemCommands MainWindow::itemCommands() const
{
    // A new value is built on each call, holding pointers to the same helpers. Both the key
    // commands and the tree menu are given one.
    return TreeItemCommands(sessions, workTabs, databasePages, tableClipboard, userWork);
}

bool MainWindow::copyTables(const QString& database, const QStringList& tables, DatabaseBridge* bridge)
{
    return tableClipboard->copyTables(database, tables, bridge);
}

void MainWindow::pasteTables(const QString& database, DatabaseBridge* bridge, const std::function<void()>& onDone)
{
    tableClipboard->pasteTables(database, bridge, onDone);
}

bool MainWindow::clipboardHasTables()
{
    return tableClipboard->clipboardHasTables();
}

void MainWindow::confirmDropTable(const QString& database, const QString& table, DatabaseBridge* bridge,
                                  const std::function<void()>& onDone)
{
    // A TableDropper is made for this one request and used straight away.
    TableDropper(this, bridge, database, onDone).dropTable(table, onDone);
}

void MainWindow::confirmDropTables(const QString& database, const QStringList& tables, DatabaseBridge* bridge,
                                   const std::function<void()>& onDone)
{
    TableDropper(this, bridge, database, onDone).dropTables(tables, onDone);
}

void MainWindow::handleTabCloseRequested(int index)
{
    const QPointer<QWidget> page = tabWidget->widget(index);
    // The tab is closed only if beforeTabCloses runs this callback, that is, once the unsaved-work
    // question lets it go.
    userWork->beforeTabCloses(index, [this, page] {
        // The question may have run a save, and other tabs may have closed
        // meanwhile: the tab is looked up again.
        const int now = page ? tabWidget->indexOf(page) : -1;
        if (now >= 0)
            workTabs->close(now);
    });
}

void MainWindow::handleTreeItemClicked(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column);
    if (item)
        workTabs->focusTabOf(item);
}

// ---- connecting and disconnecting ----

void MainWindow::startConnectSpinner(QTreeWidgetItem* item)
{
    spinner->start(item);
}

void MainWindow::stopConnectSpinner(QTreeWidgetItem* item)
{
    spinner->stop(item);
}

// ---- the window's connections ----

void MainWindow::loadConnections()
{
    sessions->loadConnections();
}

QTreeWidgetItem* MainWindow::addConnectionItem(const ConnectionInfo& info)
{
    return sessions->addConnectionItem(info);
}

void MainWindow::saveGroups()
{
    sessions->saveGroups();
}

void MainWindow::loadGroups()
{
    sessions->loadGroups();
}

ConnectionInfo MainWindow::profileOf(QTreeWidgetItem* item, bool* found) const
{
    return sessions->profileOf(item, found);
}

quint64 MainWindow::connectionId(QTreeWidgetItem* item) const
{
    return sessions->connectionId(item);
}

QTreeWidgetItem* MainWindow::connectionItemById(quint64 id) const
{
    return sessions->connectionItemById(id);
}

MainWindow::ProfileStoreResult MainWindow::storeProfile(QTreeWidgetItem* editedItem, const ConnectionInfo& info)
{
    return sessions->storeProfile(editedItem, info);
}

void MainWindow::disconnectItem(QTreeWidgetItem* connectionItem)
{
    sessions->disconnectItem(connectionItem);
}

DatabaseBridge* MainWindow::bridgeForItem(QTreeWidgetItem* item) const
{
    return sessions->bridgeForItem(item);
}

void MainWindow::relistDatabases(QTreeWidgetItem* connectionItem, DatabaseBridge* bridge, const QString& doneMessage)
{
    sessions->relistDatabases(connectionItem, bridge, doneMessage);
}

// ---- events ----

void MainWindow::closeEvent(QCloseEvent* event)
{
    // When the user's unsaved work may not be left, the close event is ignored and the window
    // stays open.
    if (!userWork->mayCloseWindow()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool MainWindow::event(QEvent* event)
{
    // Hovering a menu entry sends its (empty) status tip up to the window,
    // which would wipe the status bar: the window's messages stay until the
    // next message instead.
    if (event->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The key commands get the first pick of events from the tree and the tab bar, and whatever
    // they do not take goes on. keyCommands is null until late in setupUi, hence the test.
    if (keyCommands && keyCommands->handle(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}
