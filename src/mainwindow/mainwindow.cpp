#include "mainwindow/mainwindow.h"

#include "core/appsettings.h"
#include "core/connectiondialog.h"
#include "core/databasebridge.h"
#include "core/sandboxprofile.h"
#include "core/taskpool.h"
#include "core/themehelpers.h"
#include "core/thememanager.h"
#include "grid/queryfile.h"
#include "grid/querywidget.h"
#include "mainwindow/aboutbox.h"
#include "mainwindow/connectiondialoghelper.h"
#include "mainwindow/connectsecretprompt.h"
#include "mainwindow/connectspinner.h"
#include "mainwindow/connectiontree.h"
#include "mainwindow/connectiontreedelegate.h"
#include "mainwindow/databasepages.h"
#include "mainwindow/mainwindowstyle.h"
#include "mainwindow/newdatabasehelper.h"
#include "mainwindow/profileimportmerge.h"
#include "mainwindow/profiletransfer.h"
#include "mainwindow/querytabs.h"
#include "mainwindow/tabclosequestion.h"
#include "mainwindow/tabcontextmenu.h"
#include "mainwindow/tableclipboard.h"
#include "mainwindow/tabledropper.h"
#include "mainwindow/treechilditems.h"
#include "mainwindow/treecontextmenu.h"
#include "mainwindow/welcomewidget.h"
#include "mainwindow/windowkeycommands.h"
#include "mainwindow/worktabs.h"
#include "grid/datatableviewer.h"
#include "schema/functionwizard.h"
#include "transfer/backupdialog.h"
#include "schema/newdatabasedialog.h"

#include <QAction>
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
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// How long closing the window lets running pool work end before the
// bridges are destroyed (a bridge's destructor still waits for its uses).
constexpr int shutdownWaitMs = 5000;

// Connects `sender`'s signal named `signalName` to `receiver`'s slot named
// `slotName` that takes the same arguments.
bool forwardSignal(QObject* sender, const char* signalName, QObject* receiver, const char* slotName)
{
    const QMetaObject* from = sender->metaObject();
    const QMetaObject* to = receiver->metaObject();
    for (int i = 0; i < from->methodCount(); ++i) {
        const QMetaMethod signal = from->method(i);
        if (signal.methodType() != QMetaMethod::Signal || signal.name() != signalName)
            continue;
        const QByteArray arguments = signal.methodSignature().mid(signal.name().size());
        const int slot = to->indexOfSlot(QMetaObject::normalizedSignature(QByteArray(slotName) + arguments));
        if (slot >= 0)
            return bool(QObject::connect(sender, signal, receiver, to->method(slot)));
    }
    qWarning() << "No slot" << slotName << "of" << to->className() << "takes" << from->className()
               << "signal" << signalName;
    return false;
}

// Runs a caller's completion after an operation that succeeded.
bool thenRun(bool succeeded, const std::function<void()>& onDone)
{
    if (succeeded && onDone)
        onDone();
    return succeeded;
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , profileManager(nullptr)
{
    setupUi();

    resize(1200, 800);
    setWindowIcon(QIcon(QStringLiteral(":/icons/app_icon.svg")));

    spinner = new ConnectSpinner(connectionTree, this);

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
    QThreadPool::globalInstance()->waitForDone(shutdownWaitMs);
    backgroundTaskPool()->waitForDone(shutdownWaitMs);
}

ConnectionManager* MainWindow::connectionManager()
{
    return &profileManager;
}

void MainWindow::setQmlEngine(QQmlEngine* engine)
{
    qmlEngine = engine;
    if (!centralStack || !welcomePage)
        return;

    const int index = centralStack->indexOf(welcomePage);

    auto* view = new QQuickWidget(engine, this);
    view->setObjectName(QStringLiteral("qmlWelcomePage"));
    view->setResizeMode(QQuickWidget::SizeRootObjectToView);
    view->setClearColor(QColor(themeColor(bgDeep)));
    connect(view, &QQuickWidget::statusChanged, this, &MainWindow::handleWelcomePageStatus);
    view->setSource(QUrl(QStringLiteral("qrc:/src/qml/WelcomeWidget.qml")));

    const bool wasCurrent = centralStack->currentWidget() == welcomePage;
    centralStack->removeWidget(welcomePage);
    welcomePage->deleteLater();
    welcomePage = view;
    centralStack->insertWidget(index, view);
    if (wasCurrent)
        centralStack->setCurrentWidget(view);
}

void MainWindow::handleWelcomePageStatus(QQuickWidget::Status status)
{
    auto* view = qobject_cast<QQuickWidget*>(sender());
    if (!view)
        return;
    if (status == QQuickWidget::Ready) {
        if (QObject* root = view->rootObject()) {
            connect(root, SIGNAL(newConnectionRequested()), this, SLOT(handleNewConnection()));
            connect(root, SIGNAL(importConnectionRequested()), this, SLOT(handleImportProfiles()));
            connect(root, SIGNAL(exportConnectionRequested()), this, SLOT(handleExportProfiles()));
        }
    } else if (status == QQuickWidget::Error) {
        qWarning() << "[QML] WelcomeWidget errors:" << view->errors();
    }
}

QObject* MainWindow::createQmlObject(QQmlEngine* engine, const QUrl& url, QObject* parent)
{
    if (!engine)
        return nullptr;

    QQmlComponent component(engine, url, QQmlComponent::PreferSynchronous);
    if (component.status() != QQmlComponent::Ready) {
        qWarning() << "QML component error:" << url << component.errorString();
        return nullptr;
    }
    QObject* object = component.create(engine->rootContext());
    if (!object) {
        qWarning() << "Failed to create QML object:" << url;
        return nullptr;
    }
    object->setParent(parent ? parent : engine);
    if (auto* window = qobject_cast<QWindow*>(object))
        window->show();
    return object;
}

QObject* MainWindow::openQmlDialog(const QString& url, const QVariantMap& initialInfo,
                                   const std::function<QObject*(QObject* dialog)>& makeReceiver)
{
    QObject* dialog = createQmlObject(qmlEngine, QUrl(url), this);
    if (!dialog)
        return nullptr;
    if (!initialInfo.isEmpty())
        dialog->setProperty("initialInfo", initialInfo);
    QObject* receiver = makeReceiver(dialog);
    forwardSignal(dialog, "accepted", receiver, "onAccepted");
    forwardSignal(dialog, "rejected", receiver, "onRejected");
    return dialog;
}

void MainWindow::setupUi()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    central->setStyleSheet(centralWidgetStyleSheet());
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

    connectionTree = new ConnectionTree(this);
    connectionTree->setObjectName(QStringLiteral("connectionTree"));
    connectionTree->setHeaderHidden(true);
    connectionTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connectionTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    connectionTree->setIndentation(18);
    connectionTree->setExpandsOnDoubleClick(false);
    connectionTree->setUniformRowHeights(true);
    connectionTree->setMouseTracking(true);
    connectionTree->setItemDelegate(new ConnectionTreeDelegate(connectionTree));
    applyTreePalette();
    connectionTree->setStyleSheet(connectionTreeStyleSheet());
    connectionTree->setAttribute(Qt::WA_MacShowFocusRect, false);
    sidebarLayout->addWidget(connectionTree, 0);

    connectionTree->installEventFilter(this);

    connect(connectionTree, &QTreeWidget::itemDoubleClicked, this, &MainWindow::handleItemDoubleClicked);
    connect(connectionTree, &ConnectionTree::itemMoved, this, &MainWindow::handleConnectionMoved);
    connect(connectionTree, &QTreeWidget::itemChanged, this, &MainWindow::handleGroupItemChanged);

    loadConnections();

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

    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setTabsClosable(true);
    tabWidget->setMovable(true);
    tabWidget->setMinimumWidth(0);
    tabWidget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    tabWidget->setStyleSheet(tabWidgetStyleSheet());
    connect(tabWidget, &QTabWidget::tabCloseRequested, this, &MainWindow::handleTabCloseRequested);
    workTabs = new WorkTabs(tabWidget, connectionTree, this);
    connect(workTabs, &WorkTabs::tabCountChanged, this, &MainWindow::updateCentralView);
    tableClipboard = new TableClipboard(this);
    connect(tableClipboard, &TableClipboard::statusMessage, this,
            [this](const QString& message) { statusBar()->showMessage(message); });
    databasePages = new DatabasePages(this, tabWidget, workTabs, tableClipboard);
    keyCommands = new WindowKeyCommands(this, connectionTree, tabWidget, workTabs);
    connect(keyCommands, &WindowKeyCommands::queryFileOpenRequested, this,
            [this](QWidget* page) { openQueryInTab(page); });

    if (auto* tabBar = tabWidget->findChild<QTabBar*>()) {
        tabBar->installEventFilter(this);
        tabBar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tabBar, &QWidget::customContextMenuRequested, this, &MainWindow::handleTabContextMenu);
    }

    centralStack->addWidget(welcomePage);
    centralStack->addWidget(tabWidget);
    centralStack->setCurrentWidget(welcomePage);

    sidebar->setMinimumWidth(150);
    sidebar->setMaximumWidth(900);
    centralStack->setMinimumWidth(0);
    centralStack->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);

    splitter->addWidget(sidebar);
    splitter->addWidget(centralStack);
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
    updateThemeAction(themeAction);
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
    const bool dark = ThemeManager::instance()->isDark();
    action->setText(dark ? QStringLiteral("Switch to Light Mode") : QStringLiteral("Switch to Dark Mode"));
    action->setIcon(themedIcon(QStringLiteral(":/icons/theme_toggle.svg"), 16));
    action->setChecked(dark);
}

void MainWindow::applyTreePalette()
{
    QPalette palette = connectionTree->palette();
    palette.setColor(QPalette::Base, QColor(themeColor(bgDeep)));
    palette.setColor(QPalette::Text, QColor(themeColor(textPrimary)));
    palette.setColor(QPalette::Highlight, QColor(themeColor(selectionBg)));
    palette.setColor(QPalette::HighlightedText, QColor(themeColor(selectionText)));
    connectionTree->setPalette(palette);
}

void MainWindow::reloadTheme()
{
    if (QWidget* central = centralWidget())
        central->setStyleSheet(centralWidgetStyleSheet());
    if (sidebar)
        sidebar->setStyleSheet(sidebarStyleSheet());
    if (searchEdit)
        searchEdit->setStyleSheet(searchFieldStyleSheet());
    if (connectionTree) {
        applyTreePalette();
        connectionTree->setStyleSheet(connectionTreeStyleSheet());
    }
    if (tabWidget)
        tabWidget->setStyleSheet(tabWidgetStyleSheet());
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
    statusBar()->setStyleSheet(statusBarStyleSheet());
    restyleDatabasePages();

    // The work tabs (data grids, designers, query editors) restyle their own
    // contents; database pages were handled above.
    if (tabWidget) {
        for (int i = 0; i < tabWidget->count(); ++i) {
            QWidget* page = tabWidget->widget(i);
            if (!page || WorkTabs::isKind(page, WorkTabKind::DatabasePage))
                continue;
            if (page->metaObject()->indexOfSlot("reloadTheme()") >= 0)
                QMetaObject::invokeMethod(page, "reloadTheme", Qt::DirectConnection);
        }
    }
}

void MainWindow::restyleDatabasePages()
{
    if (!tabWidget)
        return;
    for (int i = 0; i < tabWidget->count(); ++i) {
        QWidget* page = tabWidget->widget(i);
        if (!WorkTabs::isKind(page, WorkTabKind::DatabasePage))
            continue;
        page->setStyleSheet(databasePageStyleSheet());
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, QColor(themeColor(bgBase)));
        page->setAutoFillBackground(true);
        page->setPalette(palette);

        const auto buttons = page->findChildren<QToolButton*>();
        for (QToolButton* button : buttons) {
            const QVariant iconName = button->property("monochromeToolbarIcon");
            if (!iconName.isValid())
                continue;
            const int size = button->objectName().startsWith(QLatin1String("dbInfo")) ? 14 : 16;
            button->setIcon(themedIcon(QStringLiteral(":/icons/") + iconName.toString(), size));
        }
        if (auto* search = page->findChild<QLineEdit*>(QStringLiteral("dbInfoSearch"))) {
            const auto actions = search->actions();
            for (QAction* action : actions) {
                if (action->objectName() == QLatin1String("dbInfoSearchIcon")) {
                    action->setIcon(themedIcon(QStringLiteral(":/icons/search.svg"), 16));
                    break;
                }
            }
        }
        const auto widgets = page->findChildren<QWidget*>();
        for (QWidget* widget : widgets) {
            if (widget->inherits("TableDiagramView"))
                QMetaObject::invokeMethod(widget, "reloadTheme", Qt::DirectConnection);
        }
    }
}

// ---- connection tree and groups ----

void MainWindow::loadConnections()
{
    {
        const QSignalBlocker blocker(connectionTree);
        ConnectionManager store;
        const QList<ConnectionInfo> profiles = SandboxProfile::withCurrentPort(store.loadConnections());
        for (const ConnectionInfo& info : profiles)
            addConnectionItem(info);
        loadGroups();
    }
    saveGroups();
}

QTreeWidgetItem* MainWindow::addConnectionItem(const ConnectionInfo& info)
{
    QTreeWidgetItem* group = nullptr;
    if (!info.group.isEmpty()) {
        group = connectionTree->findGroupItem(info.group);
        if (!group)
            group = connectionTree->addGroupItem(info.group);
    }
    auto* item = new QTreeWidgetItem(QStringList{info.displayName});
    if (group)
        group->addChild(item);
    else
        connectionTree->addTopLevelItem(item);
    item->setIcon(0, QIcon(QStringLiteral(":/icons/connection.svg")));
    setTreeItemKind(item, ConnectionItemKind);
    item->setToolTip(0, QStringLiteral("Host: ") + info.host);
    itemProfiles.insert(item, ConnectionManager::withoutUnsavedSecrets(info));
    return item;
}

void MainWindow::loadGroups()
{
    groupNames = AppSettings::windowScope().value(QLatin1String(AppSettings::groupsKey)).toStringList();
    for (const QString& name : std::as_const(groupNames)) {
        if (!connectionTree->findGroupItem(name))
            connectionTree->addGroupItem(name);
    }
}

void MainWindow::saveGroups()
{
    groupNames = connectionTree->groupNames();
    AppSettings::windowScope().setValue(QLatin1String(AppSettings::groupsKey), groupNames);
}

QList<ConnectionInfo> MainWindow::profilesInTreeOrder(const QSet<const QTreeWidgetItem*>& leaving) const
{
    QList<ConnectionInfo> profiles;
    QSet<const QTreeWidgetItem*> written = leaving;
    auto take = [&](const QTreeWidgetItem* item) {
        const auto it = itemProfiles.constFind(const_cast<QTreeWidgetItem*>(item));
        if (it != itemProfiles.constEnd() && !written.contains(item)) {
            profiles.append(it.value());
            written.insert(item);
        }
    };
    for (int i = 0; i < connectionTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* top = connectionTree->topLevelItem(i);
        if (treeItemKind(top) == GroupItemKind) {
            for (int c = 0; c < top->childCount(); ++c)
                take(top->child(c));
        } else {
            take(top);
        }
    }
    // A recorded profile that is not where the tree keeps connections is
    // still written, so a save never loses one.
    for (auto it = itemProfiles.constBegin(); it != itemProfiles.constEnd(); ++it)
        take(it.key());
    return profiles;
}

bool MainWindow::saveProfiles(QString* error, const QSet<const QTreeWidgetItem*>& leaving)
{
    ConnectionManager store;
    if (store.saveConnections(profilesInTreeOrder(leaving)))
        return true;
    *error = store.lastError();
    return false;
}

ConnectionInfo MainWindow::profileOf(QTreeWidgetItem* item, bool* found) const
{
    const auto it = itemProfiles.constFind(item);
    if (found)
        *found = it != itemProfiles.constEnd();
    return it == itemProfiles.constEnd() ? ConnectionInfo() : it.value();
}

quint64 MainWindow::connectionId(QTreeWidgetItem* item) const
{
    return itemProfiles.contains(item) ? WorkTabs::identity(item) : 0;
}

QTreeWidgetItem* MainWindow::connectionItemById(quint64 id) const
{
    if (!id)
        return nullptr;
    for (auto it = itemProfiles.constBegin(); it != itemProfiles.constEnd(); ++it) {
        if (WorkTabs::identity(it.key()) == id)
            return it.key();
    }
    return nullptr;
}

bool MainWindow::holdsTreeItem(const QTreeWidgetItem* item) const
{
    return connectionTree->holds(item);
}

bool MainWindow::isConnected(QTreeWidgetItem* connectionItem) const
{
    return itemBridges.contains(connectionItem);
}

bool MainWindow::connectionNameTaken(const QString& name, const QTreeWidgetItem* except) const
{
    for (auto it = itemProfiles.constBegin(); it != itemProfiles.constEnd(); ++it) {
        if (it.key() != except && it.value().displayName == name)
            return true;
    }
    // An edited profile keeping its own name takes nobody else's.
    if (except && itemProfiles.value(const_cast<QTreeWidgetItem*>(except)).displayName == name)
        return false;
    // A stored profile without an item (the file changed behind the tree)
    // must not be replaced either.
    ConnectionManager store;
    const QList<ConnectionInfo> stored = store.loadConnections();
    for (const ConnectionInfo& info : stored) {
        if (info.displayName == name)
            return true;
    }
    return false;
}

MainWindow::ProfileStoreResult MainWindow::storeProfile(QTreeWidgetItem* editedItem, const ConnectionInfo& info)
{
    if (editedItem && !itemProfiles.contains(editedItem))
        return ProfileStoreResult::ItemGone;
    if (connectionNameTaken(info.displayName, editedItem)) {
        QMessageBox::warning(
            this, QStringLiteral("Duplicate Name"),
            QStringLiteral("A connection named '%1' already exists. Please choose another name.").arg(info.displayName),
            QMessageBox::Ok);
        return ProfileStoreResult::NameTaken;
    }

    // The tree shows what the file holds: a new profile joins it once it
    // is stored, and an edit that could not be stored is undone.
    if (!editedItem) {
        ConnectionManager store;
        if (!store.saveConnection(ConnectionManager::withoutUnsavedSecrets(info))) {
            reportProfileWriteFailure(store.lastError());
            return ProfileStoreResult::WriteFailed;
        }
        addConnectionItem(info);
        return ProfileStoreResult::Stored;
    }

    const ConnectionInfo old = itemProfiles.value(editedItem);
    const QStringList groupsBefore = connectionTree->groupNames();
    QTreeWidgetItem* const oldParent = editedItem->parent();
    const int oldIndex = oldParent ? oldParent->indexOfChild(editedItem) : connectionTree->indexOfTopLevelItem(editedItem);
    auto show = [this, editedItem](const ConnectionInfo& profile) {
        itemProfiles.insert(editedItem, ConnectionManager::withoutUnsavedSecrets(profile));
        editedItem->setText(0, profile.displayName);
        editedItem->setToolTip(0, QStringLiteral("Host: ") + profile.host);
    };
    show(info);
    if (info.group != old.group)
        placeConnectionInGroup(editedItem, info.group);
    QString error;
    if (!saveProfiles(&error)) {
        show(old);
        if (info.group != old.group) {
            putConnectionItem(editedItem, oldParent, oldIndex);
            dropGroupsNotIn(groupsBefore);
            saveGroups();
        }
        reportProfileWriteFailure(error);
        return ProfileStoreResult::WriteFailed;
    }
    return ProfileStoreResult::Stored;
}

void MainWindow::placeConnectionInGroup(QTreeWidgetItem* item, const QString& group)
{
    QTreeWidgetItem* groupItem = nullptr;
    if (!group.isEmpty()) {
        groupItem = connectionTree->findGroupItem(group);
        if (!groupItem) {
            groupItem = connectionTree->addGroupItem(group);
            saveGroups();
        }
    }
    putConnectionItem(item, groupItem);
}

void MainWindow::putConnectionItem(QTreeWidgetItem* item, QTreeWidgetItem* parent, int index)
{
    if (QTreeWidgetItem* oldParent = item->parent())
        oldParent->removeChild(item);
    else
        connectionTree->takeTopLevelItem(connectionTree->indexOfTopLevelItem(item));

    if (!parent) {
        connectionTree->insertTopLevelItem(index < 0 ? connectionTree->topLevelItemCount() : index, item);
        return;
    }
    parent->insertChild(index < 0 ? parent->childCount() : index, item);
    parent->setExpanded(true);
}

void MainWindow::dropGroupsNotIn(const QStringList& kept)
{
    for (int i = connectionTree->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* top = connectionTree->topLevelItem(i);
        if (treeItemKind(top) == GroupItemKind && top->childCount() == 0 && !kept.contains(top->text(0)))
            delete top;
    }
}

bool MainWindow::askYesNo(const QString& title, const QString& question)
{
    return QMessageBox::question(this, title, question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void MainWindow::reportProfileWriteFailure(const QString& cause)
{
    QMessageBox::critical(this, QStringLiteral("Error"),
                          QStringLiteral("Failed to save the connection profiles to %1: %2.")
                              .arg(ConnectionManager::connectionsFilePath(), cause),
                          QMessageBox::Ok);
}

void MainWindow::deleteChildItems(QTreeWidgetItem* item)
{
    // Tabs know items by identity numbers that are never given twice, so a
    // later item cannot pass for a deleted one.
    qDeleteAll(item->takeChildren());
}

void MainWindow::replaceChildItems(QTreeWidgetItem* item, const QList<QString>& names, TreeItemKind kind)
{
    TreeChildItems::replace(item, names, kind);
}

void MainWindow::relistDatabases(QTreeWidgetItem* connectionItem, DatabaseBridge* bridge, const QString& doneMessage)
{
    // Only the item's own open connection lists its databases.
    if (!connectionItem || !bridge || itemBridges.value(connectionItem) != bridge)
        return;

    // Databases listed before stay while the list is read, and keep their
    // tables, their unfolding and their tabs when they are listed again.
    if (connectionItem->childCount() == 0)
        new QTreeWidgetItem(connectionItem, QStringList{QStringLiteral("Loading databases...")});
    connectionItem->setExpanded(true);

    auto* watcher = new QFutureWatcher<QList<QString>>(this);
    const QPointer<DatabaseBridge> lister(bridge);
    connect(watcher, &QFutureWatcher<QList<QString>>::finished, this,
            [this, watcher, connectionItem, lister, doneMessage] {
                watcher->deleteLater();
                // The item may have gone with a reload or a disconnect while
                // the list was read: only an item still recorded with the
                // same open bridge is filled.
                if (!lister || !itemProfiles.contains(connectionItem)
                    || itemBridges.value(connectionItem) != lister.data())
                    return;
                const QList<QString> names = watcher->result();
                TreeChildItems::update(connectionItem, names, DatabaseItemKind);
                connectionItem->setExpanded(true);
                if (!doneMessage.isEmpty())
                    statusBar()->showMessage(doneMessage.contains(QLatin1String("%1"))
                                                 ? doneMessage.arg(names.size())
                                                 : doneMessage);
            });
    watcher->setFuture(bridge->getDatabases());
}

void MainWindow::handleNewGroup()
{
    const QString base = QStringLiteral("New Group");
    QString candidate = base;
    int n = 1;
    while (connectionTree->findGroupItem(candidate)) {
        ++n;
        candidate = base + QLatin1Char(' ') + QString::number(n);
    }
    QTreeWidgetItem* item = connectionTree->addGroupItem(candidate);
    connectionTree->setCurrentItem(item);
    connectionTree->editItem(item, 0);
    saveGroups();
    statusBar()->showMessage(QStringLiteral("Group '") + candidate
                             + QStringLiteral("' created. Press Enter to confirm or Esc to cancel."));
}

void MainWindow::handleGroupItemChanged(QTreeWidgetItem* item, int column)
{
    if (!item || column != 0 || treeItemKind(item) != GroupItemKind)
        return;

    const QString previous = item->data(0, ConnectionTree::committedGroupNameRole).toString();
    auto restorePrevious = [&] {
        if (previous.isEmpty())
            return;
        const QSignalBlocker blocker(connectionTree);
        item->setText(0, previous);
    };

    const QString name = item->text(0).trimmed();
    if (name.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Invalid Name"), QStringLiteral("Group name cannot be empty."),
                             QMessageBox::Ok);
        restorePrevious();
        return;
    }
    for (int i = 0; i < connectionTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* other = connectionTree->topLevelItem(i);
        if (other != item && treeItemKind(other) == GroupItemKind && other->text(0) == name) {
            QMessageBox::warning(this, QStringLiteral("Duplicate Name"),
                                 QStringLiteral("A group with this name already exists."), QMessageBox::Ok);
            restorePrevious();
            return;
        }
    }

    {
        // The item shows the name its profiles and the setting are given.
        const QSignalBlocker blocker(connectionTree);
        if (item->text(0) != name)
            item->setText(0, name);
        item->setData(0, ConnectionTree::committedGroupNameRole, name);
    }

    QHash<QTreeWidgetItem*, QString> oldGroups;
    for (int c = 0; c < item->childCount(); ++c) {
        const auto it = itemProfiles.find(item->child(c));
        if (it != itemProfiles.end()) {
            oldGroups.insert(it.key(), it->group);
            it->group = name;
        }
    }
    QString error;
    if (!saveProfiles(&error)) {
        // The file keeps the old name, and so does the tree.
        for (auto old = oldGroups.cbegin(); old != oldGroups.cend(); ++old)
            itemProfiles[old.key()].group = old.value();
        restorePrevious();
        {
            const QSignalBlocker blocker(connectionTree);
            item->setData(0, ConnectionTree::committedGroupNameRole, previous);
        }
        reportProfileWriteFailure(error);
        return;
    }
    saveGroups();
    statusBar()->showMessage(QStringLiteral("Group renamed to '") + name + QLatin1Char('\''));
}

void MainWindow::handleConnectionMoved(QTreeWidgetItem* item, QTreeWidgetItem* newParent)
{
    if (!item)
        return;
    const auto profile = itemProfiles.find(item);
    if (profile == itemProfiles.end())
        return;

    // Groups are the only items that take connections.
    if (newParent && treeItemKind(newParent) != GroupItemKind)
        return;
    const QString group = newParent ? newParent->text(0) : QString();
    if (profile->group == group)
        return;
    const QString oldGroup = profile->group;
    profile->group = group;

    QTreeWidgetItem* const oldParent = item->parent();
    const int oldIndex = oldParent ? oldParent->indexOfChild(item) : connectionTree->indexOfTopLevelItem(item);
    putConnectionItem(item, newParent);

    // Written after the move, so that the file keeps the tree's order; a
    // move the file did not take is undone.
    QString error;
    if (!saveProfiles(&error)) {
        profile->group = oldGroup;
        putConnectionItem(item, oldParent, oldIndex);
        reportProfileWriteFailure(error);
        return;
    }

    const QString where = group.isEmpty() ? QStringLiteral("root")
                                          : QStringLiteral("group '") + group + QLatin1Char('\'');
    statusBar()->showMessage(QStringLiteral("Connection '%1' moved to %2").arg(profile->displayName, where));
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
    QVariantMap initial;
    if (!group.isEmpty()) {
        initial = {{QStringLiteral("displayName"), QStringLiteral("New Connection")},
                   {QStringLiteral("host"), QStringLiteral("localhost")},
                   {QStringLiteral("port"), 3306},
                   {QStringLiteral("group"), group}};
    }
    if (openQmlDialog(QStringLiteral("qrc:/src/qml/dialogs/ConnectionDialog.qml"), initial,
                      [this](QObject* dialog) { return new ConnectionDialogHelper(this, dialog, nullptr); }))
        return;

    ConnectionDialog dialog(this);
    if (!group.isEmpty()) {
        ConnectionInfo preset;
        preset.displayName = QStringLiteral("New Connection");
        preset.host = QStringLiteral("localhost");
        preset.group = group;
        dialog.setConnectionInfo(preset);
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    const ConnectionInfo info = dialog.connectionInfo();
    if (storeProfile(nullptr, info) == ProfileStoreResult::Stored)
        statusBar()->showMessage(QStringLiteral("Connection '") + info.displayName + QStringLiteral("' added and saved."));
}

void MainWindow::handleEditConnection(QTreeWidgetItem* item)
{
    bool found = false;
    const ConnectionInfo info = profileOf(item, &found);
    if (!found)
        return;

    if (openQmlDialog(QStringLiteral("qrc:/src/qml/dialogs/ConnectionDialog.qml"),
                      ConnectionDialogHelper::dialogFields(info),
                      [this, item](QObject* dialog) { return new ConnectionDialogHelper(this, dialog, item); }))
        return;

    const quint64 id = connectionId(item);
    ConnectionDialog dialog(this);
    dialog.setConnectionInfo(info);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog ran an event loop: the item is looked up again.
    item = connectionItemById(id);
    if (!item)
        return;
    const ConnectionInfo edited = dialog.connectionInfo();
    if (storeProfile(item, edited) == ProfileStoreResult::Stored)
        statusBar()->showMessage(QStringLiteral("Connection '") + edited.displayName + QStringLiteral("' updated."));
}

void MainWindow::handleNewDatabase(QTreeWidgetItem* connectionItem)
{
    DatabaseBridge* bridge = itemBridges.value(connectionItem);
    if (!bridge)
        return;
    if (openQmlDialog(QStringLiteral("qrc:/src/qml/dialogs/NewDatabaseDialog.qml"), QVariantMap(),
                      [this, bridge, connectionItem](QObject* dialog) {
                          return new NewDatabaseHelper(this, dialog, bridge, connectionItem);
                      }))
        return;

    // Without QML: the widget dialog, run here.
    NewDatabaseDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.databaseName();
    // The connection may have been closed while the dialog was open.
    bridge = itemBridges.value(connectionItem);
    if (name.isEmpty() || !bridge)
        return;
    NewDatabaseHelper::createDatabase(this, bridge, connectionItem, name, dialog.generatedSql());
}

DatabaseBridge* MainWindow::bridgeForItem(QTreeWidgetItem* item) const
{
    for (QTreeWidgetItem* at = item; at; at = at->parent()) {
        if (treeItemKind(at) == ConnectionItemKind && itemProfiles.contains(at))
            return itemBridges.value(at);
    }
    return nullptr;
}

// ---- work tabs ----

void MainWindow::handleNewQuery()
{
    QTreeWidgetItem* item = connectionTree->currentItem();
    if (!item) {
        QMessageBox::warning(this, QStringLiteral("New Query"),
                             QStringLiteral("Please select a connection or database first."));
        return;
    }
    DatabaseBridge* bridge = bridgeForItem(item);
    if (!bridge) {
        QMessageBox::warning(this, QStringLiteral("New Query"),
                             QStringLiteral("Please test/connect to the database first."));
        return;
    }

    QString connectionName;
    for (QTreeWidgetItem* up = item; up; up = up->parent()) {
        if (treeItemKind(up) == ConnectionItemKind) {
            connectionName = up->text(0);
            break;
        }
    }
    QString database;
    if (treeItemKind(item) == DatabaseItemKind)
        database = item->text(0);
    else if (treeItemKind(item) == TableItemKind && item->parent())
        database = item->parent()->text(0);

    QMap<QString, DatabaseBridge*> connections;
    for (auto it = itemBridges.cbegin(); it != itemBridges.cend(); ++it)
        connections.insert(it.key()->text(0), it.value());

    QStringList openDatabases;
    for (QTreeWidgetItemIterator it(connectionTree); *it; ++it) {
        if (treeItemKind(*it) == DatabaseItemKind && (*it)->isExpanded())
            openDatabases.append((*it)->text(0));
    }
    if (!database.isEmpty() && !openDatabases.contains(database))
        openDatabases.append(database);

    auto* tab = new QueryWidget(bridge, connectionName, connections, database, openDatabases, this);
    connect(tab, &QueryWidget::modificationChanged, this, &MainWindow::updateQueryTabTitle);

    QStringList titles;
    for (int i = 0; i < tabWidget->count(); ++i)
        titles.append(tabWidget->tabText(i));
    focusOrAddTab(tab, QStringLiteral("Query ") + QString::number(QueryTabs::nextNumber(titles)),
                  WorkTabs::kindName(WorkTabKind::QueryEditor), database, QString(), item);
}

void MainWindow::updateQueryTabTitle(bool modified)
{
    auto* tab = qobject_cast<QWidget*>(sender());
    const int index = tab ? tabWidget->indexOf(tab) : -1;
    if (index < 0)
        return;
    const QString title = tabWidget->tabText(index);
    const QString marked = QueryTabs::markedTitle(title, modified);
    if (marked != title)
        tabWidget->setTabText(index, marked);
}

void MainWindow::handleImportProfiles()
{
    const ProfileTransfer::Imported imported = ProfileTransfer(this).importProfiles();
    if (imported.profiles.isEmpty())
        return;
    const ProfileImportMerge merge(profilesInTreeOrder(), imported.profiles);
    const QStringList groupsBefore = connectionTree->groupNames();
    QList<QTreeWidgetItem*> added;
    for (const ConnectionInfo& info : merge.added())
        added.append(addConnectionItem(info));
    QString error;
    if (!added.isEmpty() && !saveProfiles(&error)) {
        for (QTreeWidgetItem* item : std::as_const(added)) {
            itemProfiles.remove(item);
            delete item;
        }
        dropGroupsNotIn(groupsBefore);
        reportProfileWriteFailure(error);
        return;
    }
    QString status = QStringLiteral("Imported %1 profiles; %2 were already there")
                         .arg(QString::number(added.size()), QString::number(merge.alreadyThere()));
    if (!imported.wasSealed)
        status += QStringLiteral(". The file was not protected by a password: anyone who has it can read the "
                                 "passwords in it.");
    statusBar()->showMessage(status);
}

void MainWindow::handleExportProfiles()
{
    if (itemProfiles.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Export"), QStringLiteral("No profiles to export."), QMessageBox::Ok);
        return;
    }
    if (ProfileTransfer(this).exportProfiles(profilesInTreeOrder()) != ProfileTransfer::ExportResult::Written)
        return;
    const QString done = QStringLiteral("Profiles exported successfully.");
    statusBar()->showMessage(done);
    QMessageBox::information(this, QStringLiteral("Export"), done, QMessageBox::Ok);
}

void MainWindow::handleBackupClicked()
{
    const QString title = QStringLiteral("Backup");
    QTreeWidgetItem* item = connectionTree->currentItem();
    if (!item) {
        QMessageBox::warning(this, title, QStringLiteral("Please select a connection or database first."));
        return;
    }
    DatabaseBridge* bridge = bridgeForItem(item);
    if (!bridge) {
        QMessageBox::warning(this, title, QStringLiteral("Please test/connect to the database first."));
        return;
    }
    QString database;
    QString connectionName;
    if (treeItemKind(item) == DatabaseItemKind) {
        database = item->text(0);
        connectionName = item->parent() ? item->parent()->text(0) : QString();
    } else if (treeItemKind(item) == TableItemKind && item->parent()) {
        database = item->parent()->text(0);
        connectionName = item->parent()->parent() ? item->parent()->parent()->text(0) : QString();
    }
    if (database.isEmpty()) {
        QMessageBox::warning(this, title,
                             QStringLiteral("Please select a database or a table within a database to backup."));
        return;
    }
    BackupDialog dialog(database, connectionName, bridge, this);
    // A restore rewrites the database behind its open data tabs.
    const quint64 connectionId = WorkTabs::identity(WorkTabs::connectionItemOf(item));
    connect(&dialog, &BackupDialog::restoreFinished, this, [this, connectionId, database] {
        reloadTableData(workTabs->itemInTree(connectionId), database, QString());
    });
    dialog.exec();
}

void MainWindow::handleFunctionClicked()
{
    const QString title = QStringLiteral("Function");
    QTreeWidgetItem* item = connectionTree->currentItem();
    DatabaseBridge* bridge = bridgeForItem(item);
    if (!bridge && activeConnectionItem)
        bridge = itemBridges.value(activeConnectionItem);
    if (!bridge) {
        QMessageBox::warning(this, title,
                             item ? QStringLiteral("Please connect to the selected connection first.")
                                  : QStringLiteral("Please select a connection or database first."));
        return;
    }

    QString database;
    if (treeItemKind(item) == DatabaseItemKind)
        database = item->text(0);
    else if (treeItemKind(item) == TableItemKind && item->parent())
        database = item->parent()->text(0);
    if (database.isEmpty()) {
        QMessageBox::warning(this, title, QStringLiteral("Please select a database or a table within a database."));
        return;
    }

    FunctionWizard wizard(database, bridge, this);
    wizard.exec();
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
    switch (treeItemKind(item)) {
    case ConnectionItemKind:
        connectItem(item);
        break;
    case DatabaseItemKind:
        openDatabaseItem(item);
        break;
    case TableItemKind:
        openTableItem(item);
        break;
    default:
        break;
    }
}

void MainWindow::openDatabaseItem(QTreeWidgetItem* item)
{
    DatabaseBridge* bridge = bridgeForItem(item);
    if (!bridge)
        return;
    const QString name = item->text(0);
    item->setIcon(0, QIcon(QStringLiteral(":/icons/database_active.svg")));
    if (item->childCount() > 0) {
        item->setExpanded(!item->isExpanded());
        databasePages->open(item);
        return;
    }

    statusBar()->showMessage(QStringLiteral("Loading tables for ") + name + QStringLiteral("..."));
    relistTables(item, QStringLiteral("Tables loaded."));
    databasePages->open(item);
}

void MainWindow::relistTables(QTreeWidgetItem* databaseItem, const QString& doneMessage)
{
    DatabaseBridge* bridge = bridgeForItem(databaseItem);
    if (!bridge)
        return;
    // The item may be deleted while the names are read (its connection
    // re-listed or disconnected): it is found again by its identity.
    const quint64 itemId = WorkTabs::identity(databaseItem);
    const QPointer<DatabaseBridge> lister(bridge);
    auto* watcher = new QFutureWatcher<QList<QString>>(this);
    connect(watcher, &QFutureWatcher<QList<QString>>::finished, this, [this, watcher, itemId, lister, doneMessage] {
        watcher->deleteLater();
        QTreeWidgetItem* database = workTabs->itemInTree(itemId);
        if (!database || !lister || bridgeForItem(database) != lister.data())
            return;
        const QList<QString> names = watcher->result();
        replaceChildItems(database, names, TableItemKind);
        database->setExpanded(true);
        statusBar()->showMessage(doneMessage.contains(QLatin1String("%1")) ? doneMessage.arg(names.size())
                                                                            : doneMessage);
    });
    watcher->setFuture(bridge->getTables(databaseItem->text(0)));
}

void MainWindow::openTableItem(QTreeWidgetItem* item)
{
    DatabaseBridge* bridge = bridgeForItem(item);
    if (!bridge || !item->parent())
        return;
    openTableTab(item->parent()->text(0), item->text(0), bridge, item, WorkTabs::connectionItemOf(item), true);
}

void MainWindow::openTableTab(const QString& database, const QString& table, DatabaseBridge* bridge,
                              QTreeWidgetItem* tableItem, QTreeWidgetItem* connectionItem, bool reportMetadata)
{
    auto* viewer = new DataTableViewer(database, table, bridge, this);
    connect(viewer, &DataTableViewer::queryExecuted, this,
            [this](const QString& sql) { statusBar()->showMessage(QStringLiteral("[SQL]: ") + sql); });
    connect(viewer, &DataTableViewer::statusMessage, this,
            [this](const QString& message, int timeout) { statusBar()->showMessage(message, timeout); });
    if (reportMetadata) {
        // The statistics go to the page of this tab's own connection.
        const quint64 connectionId = WorkTabs::identity(connectionItem);
        connect(viewer, &DataTableViewer::tableMetadataChanged, this,
                [this, connectionId](const QString& db, const QString& changed) {
                    refreshTableMetadata(workTabs->itemInTree(connectionId), db, changed);
                });
    }
    focusOrAddTab(viewer, table, WorkTabs::kindName(WorkTabKind::TableData), database, table, tableItem, connectionItem);
}

void MainWindow::handleTreeContextMenu(QPoint pos)
{
    QTreeWidgetItem* item = connectionTree->itemAt(pos);
    QMenu menu;
    menu.setObjectName(QStringLiteral("treeContextMenu"));
    menu.setStyleSheet(treeMenuStyleSheet());
    setupRoundedMenu(&menu);
    TreeContextMenu entries(this);
    if (!entries.populate(&menu, item))
        return;
    entries.run(menu.exec(connectionTree->viewport()->mapToGlobal(pos)));
}

// ---- the tree's commands ----

bool MainWindow::reloadConnections()
{
    if (!itemBridges.isEmpty()
        && !askYesNo(QStringLiteral("Refresh"),
                     QStringLiteral("Refreshing will disconnect all active connections. Continue?")))
        return false;

    // Every tab goes, without questions; QTabWidget::clear would only take
    // the pages out.
    while (tabWidget->count() > 0) {
        QWidget* page = tabWidget->widget(0);
        tabWidget->removeTab(0);
        page->deleteLater();
    }
    activeConnectionItem = nullptr;
    // A bridge may still be in use (a connect in flight, a dump, a table
    // copy): each connection ends as a disconnect ends it, and its bridge
    // goes once nothing uses it.
    const QList<QTreeWidgetItem*> connected = itemBridges.keys();
    for (QTreeWidgetItem* item : connected)
        disconnectItem(item);
    itemBridges.clear();
    pendingConnects.clear();
    itemProfiles.clear();
    spinner->stopAll();
    connectionTree->clear();
    loadConnections();
    updateCentralView();
    return true;
}

void MainWindow::renameGroup(QTreeWidgetItem* group)
{
    group->setFlags(group->flags() | Qt::ItemIsEditable);
    connectionTree->editItem(group, 0);
    statusBar()->showMessage(QStringLiteral("Editing group name. Press Enter to confirm or Esc to cancel."));
}

void MainWindow::deleteGroup(QTreeWidgetItem* group)
{
    if (!askYesNo(QStringLiteral("Delete Group"),
                  QStringLiteral("Are you sure you want to delete group '%1' and all its connections?").arg(group->text(0)))
        || !holdsTreeItem(group))
        return;

    // The file goes first: a delete it does not take leaves the tree whole.
    QSet<const QTreeWidgetItem*> leaving;
    for (int i = 0; i < group->childCount(); ++i)
        leaving.insert(group->child(i));
    QString error;
    if (!saveProfiles(&error, leaving)) {
        reportProfileWriteFailure(error);
        return;
    }
    for (int i = 0; i < group->childCount(); ++i) {
        QTreeWidgetItem* child = group->child(i);
        if (itemProfiles.contains(child))
            forgetConnection(child);
    }
    delete group;
    updateCentralView();
    saveGroups();
    statusBar()->showMessage(QStringLiteral("Group deleted."));
}

void MainWindow::connectConnection(QTreeWidgetItem* connectionItem)
{
    handleItemDoubleClicked(connectionItem, 0);
}

void MainWindow::disconnectConnection(QTreeWidgetItem* connectionItem)
{
    const quint64 id = connectionId(connectionItem);
    const QPointer<DatabaseBridge> bridge = itemBridges.value(connectionItem);
    if (!id || !bridge)
        return;
    startConnectSpinner(connectionItem);
    QTimer::singleShot(200, this, [this, id, bridge] {
        // Only the item the command was for, still in the tree and still
        // connected through the same bridge, is disconnected.
        QTreeWidgetItem* item = connectionItemById(id);
        if (!item)
            return;
        stopConnectSpinner(item);
        item->setIcon(0, QIcon(QStringLiteral(":/icons/connection.svg")));
        if (!bridge || itemBridges.value(item) != bridge.data())
            return;
        disconnectItem(item);
        item->setData(0, Qt::ForegroundRole, QVariant());
        closeConnectionTabs(item);
        deleteChildItems(item);
        item->setExpanded(false);
        statusBar()->showMessage(QStringLiteral("Disconnected."));
        updateCentralView();
    });
}

void MainWindow::refreshConnection(QTreeWidgetItem* connectionItem)
{
    if (DatabaseBridge* bridge = itemBridges.value(connectionItem))
        relistDatabases(connectionItem, bridge, QStringLiteral("Refreshed %1 databases"));
}

void MainWindow::deleteConnection(QTreeWidgetItem* connectionItem)
{
    const quint64 id = connectionId(connectionItem);
    if (!askYesNo(QStringLiteral("Delete Connection"),
                  QStringLiteral("Are you sure you want to delete connection '%1'?").arg(connectionItem->text(0))))
        return;
    // The box ran an event loop: the item is looked up again.
    connectionItem = connectionItemById(id);
    if (!connectionItem)
        return;

    QString error;
    if (!saveProfiles(&error, {connectionItem})) {
        reportProfileWriteFailure(error);
        return;
    }
    forgetConnection(connectionItem);
    delete connectionItem;
    updateCentralView();
    statusBar()->showMessage(QStringLiteral("Connection deleted."));
}

void MainWindow::forgetConnection(QTreeWidgetItem* connectionItem)
{
    closeConnectionTabs(connectionItem);
    disconnectItem(connectionItem);
    stopConnectSpinner(connectionItem);
    itemProfiles.remove(connectionItem);
}

void MainWindow::closeConnectionTabs(QTreeWidgetItem* connectionItem)
{
    workTabs->closeTabsOf(connectionItem);
}

void MainWindow::handleTabContextMenu(QPoint pos)
{
    auto* tabBar = qobject_cast<QTabBar*>(sender());
    if (!tabBar)
        return;
    const int index = tabBar->tabAt(pos);
    if (index < 0)
        return;
    // The page may close while the menu runs (its connection dropped).
    const QPointer<QWidget> page = tabWidget->widget(index);
    const bool queryTab = WorkTabs::isKind(page, WorkTabKind::QueryEditor);
    const TabContextMenu::Choice choice =
        TabContextMenu::exec(this, tabBar->mapToGlobal(pos), queryTab, index == tabWidget->count() - 1);

    switch (choice) {
    case TabContextMenu::Choice::SaveQuery:
        saveQueryOfTab(qobject_cast<QueryWidget*>(page.data()));
        return;
    case TabContextMenu::Choice::OpenQuery:
        openQueryInTab(page);
        return;
    default:
        break;
    }
    if (!page || tabWidget->indexOf(page) != index)
        return;
    const QList<int> indices = TabContextMenu::tabsToClose(choice, index, tabWidget->count());
    for (int i : indices)
        emit tabWidget->tabCloseRequested(i);
}

void MainWindow::saveQueryOfTab(QueryWidget* tab)
{
    if (!tab)
        return;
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
    if (!QueryFile::loadOrReport(this, path, &text))
        return;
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
    return databasePages->refreshPage(connectionItem, database);
}

void MainWindow::refreshTableMetadata(QTreeWidgetItem* connectionItem, const QString& dbName,
                                      const QString& tableName)
{
    databasePages->refreshTableMetadata(connectionItem, dbName, tableName);
}

void MainWindow::reloadTableData(QTreeWidgetItem* connectionItem, const QString& dbName, const QString& tableName)
{
    const QList<QWidget*> pages = workTabs->tabsOf({WorkTabKind::TableData}, connectionItem, dbName, tableName);
    for (QWidget* page : pages) {
        if (auto* viewer = qobject_cast<DataTableViewer*>(page))
            viewer->loadData();
    }
}

bool MainWindow::copyTables(const QString& database, const QStringList& tables, DatabaseBridge* bridge)
{
    return tableClipboard->copyTables(database, tables, bridge);
}

bool MainWindow::pasteTables(const QString& database, DatabaseBridge* bridge, const std::function<void()>& onDone)
{
    return thenRun(tableClipboard->pasteTables(database, bridge), onDone);
}

bool MainWindow::clipboardHasTables()
{
    return tableClipboard->clipboardHasTables();
}

bool MainWindow::confirmDropTable(const QString& database, const QString& table, DatabaseBridge* bridge,
                                  const std::function<void()>& onDone)
{
    return thenRun(TableDropper(this, bridge, database).dropTable(table), onDone);
}

bool MainWindow::confirmDropTables(const QString& database, const QStringList& tables, DatabaseBridge* bridge,
                                   const std::function<void()>& onDone)
{
    return thenRun(TableDropper(this, bridge, database).dropTables(tables), onDone);
}

void MainWindow::handleTabCloseRequested(int index)
{
    const QPointer<QWidget> page = tabWidget->widget(index);
    if (!page || !QueryTabs::mayClose(qobject_cast<QueryWidget*>(page.data()), this))
        return;
    // Other tabs may have closed while the question was open.
    index = tabWidget->indexOf(page);
    if (index < 0 || !mayCloseWorkTab(this, tabWidget, index))
        return;
    // The question may have run a save: the tab is looked up again.
    const int now = tabWidget->indexOf(page);
    if (now >= 0)
        workTabs->close(now);
}

void MainWindow::handleTreeItemClicked(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column);
    if (item)
        workTabs->focusTabOf(item);
}

// ---- connecting and disconnecting ----

void MainWindow::connectItem(QTreeWidgetItem* item)
{
    bool found = false;
    ConnectionInfo info = profileOf(item, &found);
    if (!found)
        return; // a placeholder row

    DatabaseBridge* bridge = itemBridges.value(item);
    if (bridge && item->childCount() > 0) {
        item->setExpanded(!item->isExpanded());
        return;
    }
    // One connect at a time per item: the entry lives until the connect's
    // result has been handled.
    if (pendingConnects.value(item))
        return;

    // Secrets the profile does not keep are asked for now and live only in
    // this connection's bridge. The box runs an event loop: the item is
    // looked up again.
    const quint64 id = connectionId(item);
    if (!ConnectSecretPrompt::complete(this, info)) {
        statusBar()->showMessage(QStringLiteral("Connection cancelled."));
        return;
    }
    item = connectionItemById(id);
    if (!item || pendingConnects.value(item))
        return;
    bridge = itemBridges.value(item);

    if (!bridge) {
        bridge = new DatabaseBridge(this);
        itemBridges.insert(item, bridge);
        connect(bridge, &DatabaseBridge::queryExecuted, this, [this](const QString& sql) {
            statusBar()->showMessage(QStringLiteral("[System SQL]: ") + sql);
        });
    }

    statusBar()->showMessage(QStringLiteral("Connecting to ") + info.host + QStringLiteral("..."));
    startConnectSpinner(item);

    const QFuture<bool> future = bridge->connectAsync(info);
    auto* watcher = new QFutureWatcher<bool>(this);
    pendingConnects.insert(item, watcher);
    const QPointer<DatabaseBridge> guarded(bridge);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, item, guarded, watcher] { handleConnectFinished(item, guarded, watcher); });
    watcher->setFuture(future);
}

void MainWindow::handleConnectFinished(QTreeWidgetItem* item, const QPointer<DatabaseBridge>& bridge,
                                       QFutureWatcher<bool>* watcher)
{
    // After a disconnect and a new connect the entry belongs to the new
    // attempt, which keeps it (and the spinner) until its own result.
    if (pendingConnects.value(item) == watcher)
        pendingConnects.remove(item);

    // The item was disconnected (and maybe connected again) meanwhile: the
    // result is nobody's any more. The item may even be gone, so it is only
    // used as a key here.
    if (!bridge || itemBridges.value(item) != bridge.data()) {
        if (!pendingConnects.value(item))
            stopConnectSpinner(item);
        if (bridge)
            bridge->deleteLaterWhenIdle();
        watcher->deleteLater();
        return;
    }

    bool connected = false;
    QString error;
    try {
        connected = watcher->result();
        if (!connected)
            error = bridge->lastError();
    } catch (...) {
        connected = false;
        error = QStringLiteral("Unknown error occurred during connection");
    }

    stopConnectSpinner(item);

    if (connected) {
        statusBar()->showMessage(QStringLiteral("Connected. Loading databases..."));
        activeConnectionItem = item;
        item->setIcon(0, QIcon(QStringLiteral(":/icons/connection_active.svg")));
        // A new connection lists its databases from scratch.
        deleteChildItems(item);
        relistDatabases(item, bridge, QStringLiteral("Databases loaded."));
    } else {
        if (bridge->isCancelled()) {
            statusBar()->showMessage(QStringLiteral("Connection cancelled."));
        } else {
            if (error.isEmpty())
                error = QStringLiteral("Failed to connect to database. Please check your connection settings.");
            QMessageBox::critical(this, QStringLiteral("Connection Error"), error, QMessageBox::Ok);
            statusBar()->showMessage(QStringLiteral("Connection failed."));
        }
        // The box ran an event loop: forget only what is still ours.
        if (bridge && itemBridges.value(item) == bridge.data()) {
            itemBridges.remove(item);
            bridge->deleteLaterWhenIdle();
        }
        if (itemProfiles.contains(item))
            item->setIcon(0, QIcon(QStringLiteral(":/icons/connection.svg")));
    }
    watcher->deleteLater();
}

void MainWindow::disconnectItem(QTreeWidgetItem* connectionItem)
{
    DatabaseBridge* bridge = itemBridges.take(connectionItem);
    if (activeConnectionItem == connectionItem)
        activeConnectionItem = nullptr;
    pendingConnects.remove(connectionItem);
    if (!bridge)
        return;
    bridge->cancelConnection();
    // The connect task, the bridge's other tasks and long tasks of other
    // classes hold uses of the bridge: it goes when the last one has ended.
    bridge->deleteLaterWhenIdle();
}

void MainWindow::startConnectSpinner(QTreeWidgetItem* item)
{
    spinner->start(item);
}

void MainWindow::stopConnectSpinner(QTreeWidgetItem* item)
{
    spinner->stop(item);
}

// ---- events ----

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
    if (keyCommands && keyCommands->handle(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}
