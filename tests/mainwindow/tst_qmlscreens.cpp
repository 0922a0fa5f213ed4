/*
 * Exercises the program's QML connection and new-database dialogs end to end under Qt Test, using
 * the main window, controller and QML engine the way start-up builds them. Most tests build a
 * Program and open a dialog, either by calling a MainWindow handler or by clicking the welcome
 * page. They find the dialog among the window's visible QQuickWindow children by title, write item
 * properties by objectName, and click its buttons. They then check the status bar, the connection
 * tree, the stored profiles and, where a server is needed, the server's own catalog. A
 * ModalResponder counts and answers message boxes and prompts so none blocks, and init clears the
 * stored profiles before each test.
 */
#include "testmain.h"

#include "modalresponder.h"
#include "profilefields.h"
#include "qmldialogloader.h"
#include "storedprofiles.h"
#include "testserver.h"
#include "testssh.h"
#include "windowtesting.h"

#include "app/appcontroller.h"
#include "core/connectionmanager.h"
#include "core/databasebridge.h"
#include "mainwindow/connectiondialoghelper.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/newdatabasehelper.h"
#include "mainwindow/treeitemkind.h"
#include "mainwindow/welcomewidget.h"
#include "sqltext/sqlquoting.h"
#include "widgets/connectiondialog.h"
#include "widgets/thememanager.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonObject>
#include <QLineEdit>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeWidget>

#include <memory>

using PelvorTest::settle;

namespace {

using PelvorTest::storedProfile;


// Resource URLs that createQmlObjectMakesBothDialogs and createQmlObjectFailures hand straight to
// MainWindow::createQmlObject.
const QUrl connectionDialogUrl(QStringLiteral("qrc:/src/qml/dialogs/ConnectionDialog.qml"));
const QUrl newDatabaseDialogUrl(QStringLiteral("qrc:/src/qml/dialogs/NewDatabaseDialog.qml"));

// The program's long-lived objects, made and published as start-up does.
struct Program
{
    // Declared first, so it is destroyed after window and app; the window is given a pointer to
    // it, and the controller is published in its root context.
    QQmlApplicationEngine engine;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<AppController> app;

    // Publishes the controller as App and the theme manager as ThemeMgr before the window receives
    // the engine, so QML created afterwards can resolve both names. The qrc:/ import path lets
    // modules packed in resources be imported.
    Program()
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<MainWindow>();
        // The controller is built on the window and on the connection manager the window owns, so
        // both must exist first.
        app = std::make_unique<AppController>(window.get(), window->connectionManager());
        engine.rootContext()->setContextProperty(QStringLiteral("App"), app.get());
        engine.rootContext()->setContextProperty(QStringLiteral("ThemeMgr"), ThemeManager::instance());
        window->setQmlEngine(&engine);
        window->resize(1200, 800);
        // Showing the window is what lets click() and firstCardOpensQmlDialog wait for exposure
        // and deliver real mouse events to the window's dialogs.
        window->show();
    }

    // Destroys the controller before the window it was given, then the window; the engine goes
    // last as the first-declared member.
    ~Program()
    {
        app.reset();
        window.reset();
    }

    // Looked up by objectName on each call, so it is null if the window has no child of that name.
    QTreeWidget* tree() const { return window->findChild<QTreeWidget*>(QStringLiteral("connectionTree")); }
    // Reads only the message now shown; tests that need the sequence of messages use a
    // StatusRecorder instead.
    QString status() const { return window->statusBar()->currentMessage(); }

    // The one visible QML window with this title, or null.
    QQuickWindow* visibleDialog(const QString& title) const
    {
        QQuickWindow* found = nullptr;
        // Only direct children are searched, so a dialog counts only when it is parented to the
        // window; one left with the engine, as createQmlObject does for a null parent, is never
        // found here.
        const auto windows = window->findChildren<QQuickWindow*>(QString(), Qt::FindDirectChildrenOnly);
        for (QQuickWindow* w : windows) {
            if (w->isVisible() && w->title() == title) {
                // A second visible match makes the result null, so two open dialogs with one title
                // count as none and the test's QVERIFY fails.
                if (found)
                    return nullptr;
                found = w;
            }
        }
        return found;
    }

    QTreeWidgetItem* connectionItem(const QString& name) const
    {
        return PelvorTest::connectionItemNamed(tree(), name);
    }
};

// Looks a QML item up by objectName; setText and textOf use the result without a null check, so
// the name must exist in the dialog.
QQuickItem* field(QQuickWindow* dialog, const char* name)
{
    return PelvorTest::findQmlItem(dialog, QString::fromLatin1(name));
}

void setText(QQuickWindow* dialog, const char* name, const QString& text)
{
    // Writes the property directly, so no key events reach the field; the dialog sees only the new
    // text value.
    field(dialog, name)->setProperty("text", text);
}

QString textOf(QQuickWindow* dialog, const char* name)
{
    return field(dialog, name)->property("text").toString();
}

// A failed check returns from this helper only; the calling test carries on, and Qt Test has
// already recorded the failure.
void click(QQuickWindow* dialog, const char* name)
{
    QQuickItem* item = field(dialog, name);
    QVERIFY(item);
    // A disabled button would swallow the click without effect, so its state is checked before
    // clicking.
    QVERIFY(item->isEnabled());
    // The click is delivered as a mouse event at the item's position, which needs the dialog
    // window exposed.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    PelvorTest::clickItem(dialog, item);
}

// Reads the schema's row straight from the server catalog through the admin connection, apart from
// the program's own session. The name goes in as a literal built by sqlNameLiteral, so test names
// holding quotes, backslashes or backticks are matched as written. The result is empty when no
// such database exists; otherwise it is one row of name, default character set and default
// collation, which callers decode with QString::fromUtf8.
QList<PelvorTest::Row> schemata(PelvorTest::AdminConnection& admin, const QString& name)
{
    return admin.query(QStringLiteral("SELECT SCHEMA_NAME, DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME "
                                      "FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = %1")
                           .arg(sqlNameLiteral(name)));
}

} // namespace

// Each private slot is one Qt Test case, and a slot with a matching _data slot runs once per row
// that slot adds.
class TestQmlScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void createQmlObjectMakesBothDialogs_data();
    void createQmlObjectMakesBothDialogs();
    void createQmlObjectFailures();
    void welcomePageInWindow();
    void firstCardOpensQmlDialog();

    void newProfile_data();
    void newProfile();
    void newProfileInGroup();
    void newProfileWithTakenNameRefused();
    void failedWriteIsReported();
    void cancelAndTitleBarClose();
    void widgetDialogWithoutEngine();

    void editKeepsWhatTheDialogDoesNotShow();
    void editChangesGroup_data();
    void editChangesGroup();
    void editOntoAnotherNameRefused();
    void editTheSecondOfTwoImportedCopies();

    void newDatabaseOnServer_data();
    void newDatabaseOnServer();
    void newDatabaseExistingName();
    void newDatabaseRefusesUnofferedCharset();
    void newDatabaseWithoutBridgeOrName();

    void newDatabaseThroughTheTree();
    void relistAfterDisconnectLeavesItemAlone();
    void newSshPasswordProfileConnects_data();
    void newSshPasswordProfileConnects();
};

void TestQmlScreens::initTestCase()
{
    // Qt Quick Controls takes its style only before the first QML using it is loaded, so the style
    // is set once here, ahead of every Program.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void TestQmlScreens::init()
{
    // Every warning fails, except the offscreen platform's note on showing a
    // top-level widget.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
    // Each test starts with no stored profiles, so any name found in the store or tree was put
    // there by that test.
    PelvorTest::clearStoredProfiles();
    // welcomePageInWindow compares the QML window colour against a fixed value that holds under
    // this dark setting.
    ThemeManager::instance()->setIsDark(true);
}

void TestQmlScreens::createQmlObjectMakesBothDialogs_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("title");
    // Each row pairs a dialog URL with the window title that dialog must report.
    QTest::newRow("connection") << connectionDialogUrl << "Connection";
    QTest::newRow("new database") << newDatabaseDialogUrl << "New Database";
}

void TestQmlScreens::createQmlObjectMakesBothDialogs()
{
    QFETCH(QUrl, url);
    QFETCH(QString, title);

    Program program;
    // Given the window as parent, the dialog comes back already visible and owned by the window.
    QObject* object = MainWindow::createQmlObject(&program.engine, url, program.window.get());
    QVERIFY(object);
    auto* dialog = qobject_cast<QQuickWindow*>(object);
    QVERIFY2(dialog, object->metaObject()->className());
    QCOMPARE(dialog->title(), title);
    QVERIFY(dialog->isVisible());
    QCOMPARE(object->parent(), program.window.get());

    // Without a parent the engine keeps it.
    std::unique_ptr<QObject> orphan(MainWindow::createQmlObject(&program.engine, url, nullptr));
    QVERIFY(orphan);
    QCOMPARE(orphan->parent(), &program.engine);
    // The test deletes both objects itself: the orphan through its unique_ptr, and the first one
    // before program leaves scope and would take it down with the window.
    orphan.reset();
    delete object;
}

void TestQmlScreens::createQmlObjectFailures()
{
    Program program;
    // A null engine yields null without any warning, which matters because init fails the test on
    // unexpected warnings.
    QCOMPARE(MainWindow::createQmlObject(nullptr, connectionDialogUrl, program.window.get()), nullptr);

    // The load error is expected, so it is declared ignored first; otherwise the failOnWarning
    // rule from init would fail the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QML component error:.*NoSuchDialog")));
    QCOMPARE(MainWindow::createQmlObject(&program.engine, QUrl(QStringLiteral("qrc:/src/qml/dialogs/NoSuchDialog.qml")),
                                         program.window.get()),
             nullptr);
}

void TestQmlScreens::welcomePageInWindow()
{
    Program program;
    // Lets queued events run so the stack shows its final page before it is inspected.
    settle();
    auto* stack = program.window->findChild<QStackedWidget*>(QStringLiteral("centralStack"));
    QVERIFY(stack);
    auto* view = qobject_cast<QQuickWidget*>(stack->currentWidget());
    QVERIFY(view);
    QCOMPARE(view->status(), QQuickWidget::Ready);
    QCOMPARE(view->resizeMode(), QQuickWidget::SizeRootObjectToView);
    // The dark theme set in init decides this colour.
    QCOMPARE(view->quickWindow()->color(), QColor("#121212"));
    // The widget page is gone, not merely hidden.
    QVERIFY(program.window->findChildren<WelcomeWidget*>().isEmpty());
    // Exactly two pages remain once the widget welcome page has been removed.
    QCOMPARE(stack->count(), 2);

    QQuickItem* root = view->rootObject();
    QVERIFY(root);
    QCOMPARE(root->findChild<QQuickItem*>(QStringLiteral("versionText"))->property("text").toString(),
             QStringLiteral("v1.0.9"));
    // The root item follows the view's size only after resize events are processed, so the
    // comparison is retried until it holds.
    QTRY_COMPARE(root->size(), QSizeF(view->size()));
}

void TestQmlScreens::firstCardOpensQmlDialog()
{
    // Created before the program, so any message box during start-up or the click would be
    // counted; the count must stay zero.
    PelvorTest::ModalResponder responder;
    Program program;
    auto* view = program.window->findChild<QQuickWidget*>(QStringLiteral("qmlWelcomePage"));
    QVERIFY(view);
    QVERIFY(QTest::qWaitForWindowExposed(program.window.get()));
    QQuickItem* card = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("newConnectionCard"));
    QVERIFY(card);
    // The card's centre is mapped from item to scene coordinates, which for a QQuickWidget are the
    // widget's own coordinates that QTest::mouseClick expects.
    const QPoint centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre);

    QQuickWindow* dialog = program.visibleDialog(QStringLiteral("Connection"));
    QVERIFY(dialog);
    // The QML dialog blocks the whole application while it is open.
    QCOMPARE(dialog->modality(), Qt::ApplicationModal);
    // No widget dialog stood in for it.
    QVERIFY(program.window->findChildren<ConnectionDialog*>().isEmpty());
    QCOMPARE(responder.count(), 0);
    // Opened without writing initialInfo: the dialog's own defaults.
    QCOMPARE(textOf(dialog, "nameField"), QString());
    QCOMPARE(textOf(dialog, "hostField"), QStringLiteral("localhost"));
    // One helper exists while the dialog is open, and it is the object that later handles the
    // dialog's result.
    QCOMPARE(program.window->findChildren<ConnectionDialogHelper*>().size(), 1);
}

void TestQmlScreens::newProfile_data()
{
    QTest::addColumn<bool>("useSsh");
    QTest::addColumn<QString>("sshPassword");
    QTest::addColumn<QString>("method");

    // The method column is the SSH authentication method the stored profile must carry; it is
    // Password only when the tunnel is on and a password was typed, and empty otherwise.
    QTest::newRow("no tunnel") << false << "" << "";
    QTest::newRow("tunnel with password") << true << "tunnel-pw" << "Password";
    QTest::newRow("tunnel without password") << true << "" << "";
    // The typed SSH password is stored even with the tunnel off, while the method stays empty.
    QTest::newRow("tunnel off, password kept") << false << "tunnel-pw" << "";
}

void TestQmlScreens::newProfile()
{
    QFETCH(bool, useSsh);
    QFETCH(QString, sshPassword);
    QFETCH(QString, method);

    PelvorTest::ModalResponder responder;
    Program program;
    // With an engine set in Program, this opens the QML dialog, not the widget one.
    program.window->handleNewConnection();
    // Held as a QPointer so the test can later see the dialog deleted instead of holding a
    // dangling pointer.
    QPointer<QQuickWindow> dialog = program.visibleDialog(QStringLiteral("Connection"));
    QVERIFY(dialog);

    setText(dialog, "nameField", QStringLiteral("Fresh"));
    setText(dialog, "hostField", QStringLiteral("db.fresh"));
    setText(dialog, "portField", QStringLiteral("3310"));
    setText(dialog, "userField", QStringLiteral("app"));
    setText(dialog, "passField", QStringLiteral("app-pw"));
    setText(dialog, "dbField", QStringLiteral("fresh_db"));
    // Every row fills the same SSH host and user, so only the check box and the SSH password
    // change the outcome between rows.
    field(dialog, "sshCheck")->setProperty("checked", useSsh);
    setText(dialog, "sshHostField", QStringLiteral("jump"));
    setText(dialog, "sshUserField", QStringLiteral("ops"));
    setText(dialog, "sshPassField", sshPassword);
    // The status is read right after the click, so the profile is saved and the tree updated while
    // the click is handled.
    click(dialog, "okButton");

    QCOMPARE(program.status(), QStringLiteral("Connection 'Fresh' added."));
    QTreeWidgetItem* item = program.connectionItem(QStringLiteral("Fresh"));
    QVERIFY(item);
    // The tree item shows the stored host in its tooltip.
    QCOMPARE(item->toolTip(0), QStringLiteral("Host: db.fresh"));

    const ConnectionInfo stored = storedProfile(QStringLiteral("Fresh"));
    QCOMPARE(stored.host, QStringLiteral("db.fresh"));
    QCOMPARE(stored.port, 3310);
    QCOMPARE(stored.username, QStringLiteral("app"));
    QCOMPARE(stored.password, QStringLiteral("app-pw"));
    QCOMPARE(stored.defaultDatabase, QStringLiteral("fresh_db"));
    QCOMPARE(stored.useSsh, useSsh);
    QCOMPARE(stored.sshPassword, sshPassword);
    QCOMPARE(stored.sshAuthMethod, method);

    // Deletion after an accepted save is deferred, so events are run before checking that the
    // dialog and its helper are gone.
    settle();
    QVERIFY(!dialog);
    QVERIFY(program.window->findChildren<ConnectionDialogHelper*>().isEmpty());
    QCOMPARE(responder.count(), 0);
}

void TestQmlScreens::newProfileInGroup()
{
    Program program;
    program.window->handleNewConnectionWithGroup(QStringLiteral("Staging"));
    QQuickWindow* dialog = program.visibleDialog(QStringLiteral("Connection"));
    QVERIFY(dialog);
    // Opened for a group, the dialog prefills a name, the group, the port and the user.
    QCOMPARE(textOf(dialog, "nameField"), QStringLiteral("New Connection"));
    QCOMPARE(textOf(dialog, "groupField"), QStringLiteral("Staging"));
    QCOMPARE(textOf(dialog, "portField"), QStringLiteral("3306"));
    QCOMPARE(textOf(dialog, "userField"), QStringLiteral("root"));

    click(dialog, "okButton");
    QTreeWidgetItem* item = program.connectionItem(QStringLiteral("New Connection"));
    QVERIFY(item);
    QVERIFY(item->parent());
    QCOMPARE(item->parent()->text(0), QStringLiteral("Staging"));
    // storedProfileNames gives entries as name@group, so this also shows the group was saved with
    // the profile.
    QCOMPARE(PelvorTest::storedProfileNames(), QStringList{QStringLiteral("New Connection@Staging")});
}

void TestQmlScreens::newProfileWithTakenNameRefused()
{
    ConnectionInfo existing = PelvorTest::detailedProfile();
    existing.displayName = QStringLiteral("Shop");
    // Saved before the Program starts, so the program loads this profile into its tree at
    // start-up.
    ConnectionManager().saveConnections({existing});

    PelvorTest::ModalResponder responder;
    Program program;
    program.window->handleNewConnection();
    QPointer<QQuickWindow> dialog = program.visibleDialog(QStringLiteral("Connection"));
    QVERIFY(dialog);
    setText(dialog, "nameField", QStringLiteral("Shop"));
    setText(dialog, "passField", QStringLiteral("other"));
    click(dialog, "okButton");

    // Exactly one box, the warning, and no other message, was shown for the clash.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Duplicate Name"));
    QCOMPARE(responder.last().icon, QMessageBox::Warning);
    QVERIFY(responder.last().text.contains(QLatin1String("'Shop'")));
    // Nothing replaced, nothing added.
    QCOMPARE(PelvorTest::storedProfileNames(), QStringList{QStringLiteral("Shop@Prod")});
    // The password and key path still match the seeded profile, so the clash did not write the
    // dialog's values over it.
    QCOMPARE(storedProfile(QStringLiteral("Shop")).password, existing.password);
    QCOMPARE(storedProfile(QStringLiteral("Shop")).sshKeyPath, existing.sshKeyPath);
    QCOMPARE(program.tree()->findItems(QStringLiteral("Shop"), Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
    QVERIFY(!program.status().contains(QLatin1String("added")));

    // The dialog comes back as the user left it, to pick another name.
    QTRY_VERIFY(dialog && dialog->isVisible());
    QCOMPARE(textOf(dialog, "passField"), QStringLiteral("other"));
    setText(dialog, "nameField", QStringLiteral("Shop 2"));
    click(dialog, "okButton");
    QCOMPARE(program.status(), QStringLiteral("Connection 'Shop 2' added."));
    // An empty group shows as nothing after the @ sign.
    QCOMPARE(PelvorTest::storedProfileNames(), (QStringList{QStringLiteral("Shop@Prod"), QStringLiteral("Shop 2@")}));
    settle();
    QVERIFY(!dialog);
}

void TestQmlScreens::failedWriteIsReported()
{
    PelvorTest::ModalResponder responder;
    Program program;
    // A folder where the file should be: no write can succeed.
    QVERIFY(QDir().mkpath(ConnectionManager::connectionsFilePath()));

    program.window->handleNewConnection();
    QQuickWindow* dialog = program.visibleDialog(QStringLiteral("Connection"));
    QVERIFY(dialog);
    setText(dialog, "nameField", QStringLiteral("Lost"));
    // Whatever warnings the failed write logs are ignored, since the failOnWarning rule from init
    // would otherwise fail the test on them.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    click(dialog, "okButton");

    // The error box may come after the click returns, so the test waits for it instead of checking
    // the count at once.
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QCOMPARE(responder.last().icon, QMessageBox::Critical);
    QVERIFY(responder.last().text.startsWith(QLatin1String("Failed to save the connection profiles")));
    QVERIFY(!program.status().contains(QLatin1String("added")));
}

void TestQmlScreens::cancelAndTitleBarClose()
{
    Program program;
    program.window->handleNewConnection();
    QPointer<QQuickWindow> cancelled = program.visibleDialog(QStringLiteral("Connection"));
    QVERIFY(cancelled);
    setText(cancelled, "nameField", QStringLiteral("Nope"));
    // Cancel deletes the dialog and its helper, and the deletion is seen only after events have
    // run.
    click(cancelled, "cancelButton");
    settle();
    QVERIFY(!cancelled);
    QVERIFY(program.window->findChildren<ConnectionDialogHelper*>().isEmpty());

    program.window->handleNewConnection();
    QPointer<QQuickWindow> closed = program.visibleDialog(QStringLiteral("Connection"));
    QVERIFY(closed);
    setText(closed, "nameField", QStringLiteral("Nope"));
    // close() returns true when the window accepted the close request, as a title-bar close would.
    QVERIFY(closed->close());
    settle();
    // Hidden, kept with its receiver until the window goes.
    QVERIFY(closed);
    QVERIFY(!closed->isVisible());
    // One helper remains with the hidden dialog after a title-bar close.
    QCOMPARE(program.window->findChildren<ConnectionDialogHelper*>().size(), 1);

    // Neither the cancel nor the close stored a profile or added a tree item.
    QVERIFY(PelvorTest::storedProfileNames().isEmpty());
    QVERIFY(!program.connectionItem(QStringLiteral("Nope")));
}

void TestQmlScreens::widgetDialogWithoutEngine()
{
    ConnectionInfo stored = PelvorTest::detailedProfile();
    ConnectionManager().saveConnections({stored});

    // No engine handed over: the widget dialog does the work.
    PelvorTest::ModalResponder responder;
    // This window is never given a QML engine, so its handlers open the widget ConnectionDialog
    // instead.
    MainWindow window;
    window.show();
    // The responder answers the next modal dialog with Accepted, standing for the user pressing
    // OK.
    responder.queueDialogResult(QDialog::Accepted);
    window.handleNewConnectionWithGroup(QStringLiteral("Staging"));
    // One modal was shown, the dialog itself, with no message box after it.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().className, QStringLiteral("ConnectionDialog"));
    // The widget path reports "added and saved." where the QML path reports only "added."
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Connection 'New Connection' added and saved."));
    QCOMPARE(PelvorTest::storedProfileNames(), (QStringList{QStringLiteral("Jump Shop@Prod"), QStringLiteral("New Connection@Staging")}));
    QVERIFY(window.findChildren<QQuickWindow*>().isEmpty());

    // The same name again is refused, not stored over the first.
    responder.queueDialogResult(QDialog::Accepted);
    window.handleNewConnectionWithGroup(QStringLiteral("Other"));
    // The count rises from 1 to 3 because two modals were shown: the accepted dialog and then the
    // Duplicate Name warning.
    QCOMPARE(responder.count(), 3);
    QCOMPARE(responder.last().title, QStringLiteral("Duplicate Name"));
    QCOMPARE(PelvorTest::storedProfileNames(), (QStringList{QStringLiteral("Jump Shop@Prod"), QStringLiteral("New Connection@Staging")}));

    // Editing through the widget dialog keeps every field it shows.
    responder.queueDialogResult(QDialog::Accepted);
    // The seeded profile is found by its display name anywhere in the tree, inside its group as
    // well.
    const auto items = window.findChild<QTreeWidget*>(QStringLiteral("connectionTree"))
                           ->findItems(stored.displayName, Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(items.size(), 1);
    window.handleEditConnection(items.first());
    // One more modal, the edit dialog, with no warning after it.
    QCOMPARE(responder.count(), 4);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Connection 'Jump Shop' updated."));
    const ConnectionInfo after = storedProfile(stored.displayName);
    QCOMPARE(after.sshKeyPath, stored.sshKeyPath);
    QCOMPARE(after.sshAuthMethod, stored.sshAuthMethod);
    QCOMPARE(after.host, stored.host);
}

void TestQmlScreens::editKeepsWhatTheDialogDoesNotShow()
{
    // The checks below show what this seeded profile holds: group Prod, port 3307, default
    // database shop_main, SSH port 2222 and SSH turned on.
    const ConnectionInfo original = PelvorTest::detailedProfile();
    ConnectionManager().saveConnections({original});

    Program program;
    QTreeWidgetItem* item = program.connectionItem(original.displayName);
    QVERIFY(item);
    program.window->handleEditConnection(item);
    QQuickWindow* dialog = program.visibleDialog(QStringLiteral("Connection"));
    QVERIFY(dialog);

    // Filled from the stored profile; the database field is its default
    // database.
    QCOMPARE(textOf(dialog, "nameField"), original.displayName);
    QCOMPARE(textOf(dialog, "groupField"), QStringLiteral("Prod"));
    QCOMPARE(textOf(dialog, "portField"), QStringLiteral("3307"));
    QCOMPARE(textOf(dialog, "dbField"), QStringLiteral("shop_main"));
    QCOMPARE(textOf(dialog, "sshPortField"), QStringLiteral("2222"));
    QVERIFY(field(dialog, "sshCheck")->property("checked").toBool());

    // Only the host and the database field change; every other stored value must come through the
    // save unchanged.
    setText(dialog, "hostField", QStringLiteral("10.9.9.9"));
    setText(dialog, "dbField", QStringLiteral("shop_archive"));
    click(dialog, "okButton");

    QCOMPARE(program.status(), QStringLiteral("Connection 'Jump Shop' updated."));
    QCOMPARE(item->toolTip(0), QStringLiteral("Host: 10.9.9.9"));
    QCOMPARE(PelvorTest::storedProfileNames(), QStringList{QStringLiteral("Jump Shop@Prod")});
    const ConnectionInfo stored = storedProfile(original.displayName);
    QCOMPARE(stored.host, QStringLiteral("10.9.9.9"));
    QCOMPARE(stored.defaultDatabase, QStringLiteral("shop_archive"));
    // These values are compared with the original after the save, so an edit must copy everything
    // it does not edit from the stored profile instead of resetting it.
    QCOMPARE(stored.sshAuthMethod, original.sshAuthMethod);
    QCOMPARE(stored.sshKeyPath, original.sshKeyPath);
    QCOMPARE(stored.sshPassphrase, original.sshPassphrase);
    QCOMPARE(stored.httpUseBase64, true);
    QCOMPARE(stored.sshPort, 2222);
    QCOMPARE(stored.password, original.password);
}

void TestQmlScreens::editChangesGroup_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("tree");

    // Each string is one tree row indented by two spaces per level: a group's item is at the top
    // with its profiles below it, and ungrouped profiles are top-level after the groups. Moving
    // into a new group Archive gives Prod with Other below it, then Archive with Moved below it.
    QTest::newRow("into a new group") << "" << "Archive"
                                      << QStringList{"Prod", "  Other", "Archive", "  Moved"};
    QTest::newRow("into an existing group") << "" << "Prod" << QStringList{"Prod", "  Other", "  Moved"};
    // Moved starts in Prod and ends as a top-level item after the Prod group.
    QTest::newRow("out of its group") << "Prod" << "" << QStringList{"Prod", "  Other", "Moved"};
}

void TestQmlScreens::editChangesGroup()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, tree);

    // Other always stays in Prod; Moved is a copy of it that differs only in name and starting
    // group.
    ConnectionInfo other = PelvorTest::detailedProfile();
    other.displayName = QStringLiteral("Other");
    other.group = QStringLiteral("Prod");
    ConnectionInfo moved = other;
    moved.displayName = QStringLiteral("Moved");
    moved.group = from;
    ConnectionManager().saveConnections({other, moved});

    Program program;
    program.window->handleEditConnection(program.connectionItem(QStringLiteral("Moved")));
    QQuickWindow* dialog = program.visibleDialog(QStringLiteral("Connection"));
    QVERIFY(dialog);
    setText(dialog, "groupField", to);
    click(dialog, "okButton");

    QStringList shown;
    // A named std::function lets the lambda call itself; each row gets depth times two spaces, so
    // a child of a top-level group is recorded as "  Moved".
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        shown.append(QString(depth * 2, QLatin1Char(' ')) + item->text(0));
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < program.tree()->topLevelItemCount(); ++i)
        walk(program.tree()->topLevelItem(i), 0);
    QCOMPARE(shown, tree);

    const QStringList names = PelvorTest::storedProfileNames();
    QCOMPARE(names.size(), 2);
    QVERIFY(names.contains(QStringLiteral("Moved@") + to));
    QVERIFY(names.contains(QStringLiteral("Other@Prod")));
    if (!to.isEmpty()) {
        // A non-empty target group must also be recorded in the groups setting; an empty group
        // names none, so nothing is checked then.
        QVERIFY(PelvorTest::groupsSetting().contains(to));
    }
}

void TestQmlScreens::editOntoAnotherNameRefused()
{
    ConnectionInfo a = PelvorTest::detailedProfile();
    a.displayName = QStringLiteral("A");
    // B is a copy of A that differs only in name and host, so a save over B would show up as a
    // changed host.
    ConnectionInfo b = a;
    b.displayName = QStringLiteral("B");
    b.host = QStringLiteral("b.host");
    ConnectionManager().saveConnections({a, b});

    PelvorTest::ModalResponder responder;
    Program program;
    program.window->handleEditConnection(program.connectionItem(QStringLiteral("A")));
    QQuickWindow* dialog = program.visibleDialog(QStringLiteral("Connection"));
    QVERIFY(dialog);
    setText(dialog, "nameField", QStringLiteral("B"));
    click(dialog, "okButton");

    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.last().title, QStringLiteral("Duplicate Name"));
    QCOMPARE(PelvorTest::storedProfileNames(), (QStringList{QStringLiteral("A@Prod"), QStringLiteral("B@Prod")}));
    QCOMPARE(storedProfile(QStringLiteral("B")).host, QStringLiteral("b.host"));
    // The refused edit leaves A under its own name in the tree.
    QVERIFY(program.connectionItem(QStringLiteral("A")));

    // Keeping its own name is no clash.
    QTRY_VERIFY(dialog->isVisible());
    setText(dialog, "nameField", QStringLiteral("A"));
    setText(dialog, "hostField", QStringLiteral("a.changed"));
    click(dialog, "okButton");
    QCOMPARE(program.status(), QStringLiteral("Connection 'A' updated."));
    QCOMPARE(storedProfile(QStringLiteral("A")).host, QStringLiteral("a.changed"));
}

void TestQmlScreens::editTheSecondOfTwoImportedCopies()
{
    // Two profiles of one name, as an import of the same file twice left
    // them in the connection file before imports skipped what is there.
    ConnectionInfo twin = PelvorTest::detailedProfile();
    // Clearing the group puts both copies at the top level of the tree, one after the other.
    twin.displayName = QStringLiteral("Twin");
    twin.group.clear();
    ConnectionManager().saveConnections({twin, twin});

    PelvorTest::ModalResponder responder;
    Program program;
    QCOMPARE(PelvorTest::treeText(program.tree()), (QStringList{QStringLiteral("Twin"), QStringLiteral("Twin")}));
    // The two item pointers are read again after the save, so the edit must update these items in
    // place. The first copy keeps its name and host, which shows the edit reached the second copy
    // by its position and not by the shared name.
    QTreeWidgetItem* first = program.tree()->topLevelItem(0);
    QTreeWidgetItem* second = program.tree()->topLevelItem(1);

    program.window->handleEditConnection(second);
    QQuickWindow* dialog = program.visibleDialog(QStringLiteral("Connection"));
    QVERIFY(dialog);
    setText(dialog, "nameField", QStringLiteral("Twin renamed"));
    setText(dialog, "hostField", QStringLiteral("second.host"));
    click(dialog, "okButton");

    QCOMPARE(program.status(), QStringLiteral("Connection 'Twin renamed' updated."));
    QCOMPARE(first->text(0), QStringLiteral("Twin"));
    QCOMPARE(first->toolTip(0), QStringLiteral("Host: ") + twin.host);
    QCOMPARE(second->text(0), QStringLiteral("Twin renamed"));
    QCOMPARE(second->toolTip(0), QStringLiteral("Host: second.host"));
    // Both copies stay in the store, with only the second one renamed.
    QCOMPARE(PelvorTest::storedProfileNames(), (QStringList{QStringLiteral("Twin@"), QStringLiteral("Twin renamed@")}));
    QCOMPARE(storedProfile(QStringLiteral("Twin")).host, twin.host);
    QCOMPARE(storedProfile(QStringLiteral("Twin renamed")).host, QStringLiteral("second.host"));
    QCOMPARE(responder.count(), 0);
}

void TestQmlScreens::newDatabaseOnServer_data()
{
    // Each name is a scratch database's name followed by the suffix;
    // "{evil}" stands for a second scratch name, one that must never appear.
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("collation");

    QTest::newRow("plain") << "" << "utf8mb4" << "utf8mb4_bin";
    QTest::newRow("backtick") << "a`b" << "latin1" << "latin1_general_ci";
    // The suffix closes the quoted name and appends a second statement; the test checks that the
    // database named in that statement is never created.
    QTest::newRow("statement in the name") << "x`; CREATE DATABASE {evil}; --" << "ascii" << "ascii_bin";
    QTest::newRow("quote and backslash") << "q'\\" << "utf8mb4" << "utf8mb4_unicode_ci";
}

void TestQmlScreens::newDatabaseOnServer()
{
    QFETCH(QString, suffix);
    QFETCH(QString, charset);
    QFETCH(QString, collation);

    PELVOR_REQUIRE_SERVER();
    // evil and preview only supply names that the test later checks are absent on the server.
    PelvorTest::ScratchDatabase evil(QStringLiteral("evil"), PelvorTest::ScratchDatabase::NameOnly);
    PelvorTest::ScratchDatabase preview(QStringLiteral("preview"), PelvorTest::ScratchDatabase::NameOnly);
    PelvorTest::ScratchDatabase target(QStringLiteral("qml"), PelvorTest::ScratchDatabase::NameOnly,
                                       QString(suffix).replace(QStringLiteral("{evil}"), evil.name()));
    QVERIFY2(target.isValid(), qPrintable(target.error()));
    const QString name = target.name();
    PelvorTest::AdminConnection& admin = target.admin();

    PelvorTest::ModalResponder responder;
    Program program;
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));

    // A plain QObject is handed to the helper as its dialog; its deletion after settle shows the
    // helper disposes of the object it was given once the work is done.
    auto* dialog = new QObject(program.window.get());
    QPointer<QObject> dialogAlive(dialog);
    QPointer<NewDatabaseHelper> helper = new NewDatabaseHelper(program.window->connectionSessions(), dialog, &bridge, nullptr);
    // The preview text the dialog hands over is not what runs.
    helper->onAccepted(name, charset, collation, QStringLiteral("CREATE DATABASE %1;").arg(preview.name()));

    // Creation runs asynchronously, so the status is polled until the helper reports success.
    QTRY_COMPARE(program.status(), QStringLiteral("Database created: ") + name);
    QCOMPARE(responder.count(), 0);
    const QList<PelvorTest::Row> rows = schemata(admin, name);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(QString::fromUtf8(rows.at(0).at(0)), name);
    QCOMPARE(QString::fromUtf8(rows.at(0).at(1)), charset);
    QCOMPARE(QString::fromUtf8(rows.at(0).at(2)), collation);
    // Neither the name hidden in the suffix nor the one in the preview text exists, so only the
    // created name reached the server as a database.
    QVERIFY(schemata(admin, evil.name()).isEmpty());
    QVERIFY(schemata(admin, preview.name()).isEmpty());

    settle();
    // After success and once events have run, the helper and the object it was given as dialog are
    // both gone.
    QVERIFY(!helper);
    QVERIFY(!dialogAlive);
}

void TestQmlScreens::newDatabaseExistingName()
{
    // The scratch database already exists, so creating one of the same name must fail on the
    // server.
    PELVOR_SCRATCH_DATABASE(db);
    PelvorTest::ModalResponder responder;
    Program program;
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    // Recorded before the attempt so the test can show that a failure leaves the status bar
    // untouched.
    const QString before = program.status();

    auto* helper = new NewDatabaseHelper(program.window->connectionSessions(), new QObject(program.window.get()), &bridge, nullptr);
    helper->onAccepted(db.name(), QStringLiteral("utf8mb4"), QStringLiteral("utf8mb4_unicode_ci"), QString());

    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Error"));
    QCOMPARE(responder.last().icon, QMessageBox::Critical);
    // The message carries the server's own error text after a fixed prefix, and that text says the
    // database exists.
    QVERIFY2(responder.last().text.startsWith(QLatin1String("Failed to create database: ")),
             qPrintable(responder.last().text));
    QVERIFY2(responder.last().text.contains(QLatin1String("exists")), qPrintable(responder.last().text));
    QCOMPARE(program.status(), before);
}

void TestQmlScreens::newDatabaseRefusesUnofferedCharset()
{
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ScratchDatabase refused(QStringLiteral("charset"), PelvorTest::ScratchDatabase::NameOnly);
    PelvorTest::ScratchDatabase side(QStringLiteral("side"), PelvorTest::ScratchDatabase::NameOnly);
    QVERIFY2(refused.isValid(), qPrintable(refused.error()));

    PelvorTest::ModalResponder responder;
    Program program;
    DatabaseBridge bridge;
    QVERIFY2(bridge.connectSync(PelvorTest::serverConnectionInfo()), qPrintable(bridge.lastError()));
    auto* helper = new NewDatabaseHelper(program.window->connectionSessions(), new QObject(program.window.get()), &bridge, nullptr);
    // Appending a second statement turns the charset into a value that is not among the offered
    // pairs, so the request is refused.
    helper->onAccepted(refused.name(), QStringLiteral("utf8mb4; CREATE DATABASE ") + side.name(),
                       QStringLiteral("utf8mb4_bin"), QString());

    // The count is checked without waiting, so the refusal is reported while onAccepted is still
    // running.
    QCOMPARE(responder.count(), 1);
    QVERIFY(responder.last().text.startsWith(QLatin1String("Failed to create database: ")));
    QVERIFY(schemata(refused.admin(), refused.name()).isEmpty());
    QVERIFY(schemata(refused.admin(), side.name()).isEmpty());

    // The statement builder itself: only the offered pairs pass.
    QCOMPARE(NewDatabaseHelper::createDatabaseStatement("d", "ascii", "utf8mb4_bin"), QString());
    QCOMPARE(NewDatabaseHelper::createDatabaseStatement("d", "ascii", "ascii_bin"),
             QStringLiteral("CREATE DATABASE `d`\nCHARACTER SET ascii\nCOLLATE ascii_bin;"));
    // A backtick in the name is doubled inside the quotes, so d` becomes `d```, and an empty
    // charset and collation leave out both clauses.
    QCOMPARE(NewDatabaseHelper::createDatabaseStatement("d`", "", ""), QStringLiteral("CREATE DATABASE `d```;"));
}

void TestQmlScreens::newDatabaseWithoutBridgeOrName()
{
    PelvorTest::ModalResponder responder;
    Program program;
    const QString before = program.status();
    // A bridge that is never connected, so only the empty name can stop the second helper.
    DatabaseBridge bridge; // never connected

    // The first helper gets no bridge at all, and the second gets an empty database name.
    auto* noBridge = new NewDatabaseHelper(program.window->connectionSessions(), new QObject(program.window.get()), nullptr, nullptr);
    QPointer<NewDatabaseHelper> first(noBridge);
    noBridge->onAccepted(QStringLiteral("x"), QStringLiteral("utf8mb4"), QStringLiteral("utf8mb4_bin"), QString());
    auto* noName = new NewDatabaseHelper(program.window->connectionSessions(), new QObject(program.window.get()), &bridge, nullptr);
    QPointer<NewDatabaseHelper> second(noName);
    noName->onAccepted(QString(), QStringLiteral("utf8mb4"), QStringLiteral("utf8mb4_bin"), QString());

    // Neither case shows a box or changes the status, and both helpers delete themselves once
    // events have run.
    QCOMPARE(responder.count(), 0);
    QCOMPARE(program.status(), before);
    settle();
    QVERIFY(!first);
    QVERIFY(!second);
}

namespace {

// Stores one profile for the test server under `name` and gives the
// program that starts afterwards.
void storeServerProfile(const QString& name)
{
    ConnectionInfo server = PelvorTest::serverConnectionInfo();
    server.displayName = name;
    PelvorTest::storeProfiles({server});
}

} // namespace

void TestQmlScreens::newDatabaseThroughTheTree()
{
    PELVOR_REQUIRE_SERVER();
    // The suffix begins with a backtick, so the name typed into the dialog also needs quoting.
    PelvorTest::ScratchDatabase created(QStringLiteral("tree"), PelvorTest::ScratchDatabase::NameOnly,
                                        QStringLiteral("`db"));
    QVERIFY2(created.isValid(), qPrintable(created.error()));
    const QString name = created.name();
    storeServerProfile(QStringLiteral("Server"));

    PelvorTest::ModalResponder responder;
    Program program;
    QTreeWidgetItem* item = program.connectionItem(QStringLiteral("Server"));
    QVERIFY(item);
    QVERIFY(PelvorTest::connectAndList(*program.window, item));
    // The name must be absent from the listing before the dialog runs, so finding it later shows
    // the relist picked it up.
    QVERIFY(!PelvorTest::childTexts(item).contains(name));

    program.window->handleNewDatabase(item);
    QPointer<QQuickWindow> dialog = program.visibleDialog(QStringLiteral("New Database"));
    QVERIFY(dialog);
    // The leading spaces are typed into the dialog, but the database is found below under the bare
    // name, so surrounding spaces do not become part of the created name.
    setText(dialog, "nameField", QStringLiteral("  ") + name);
    // The third charset entry, which the checks below expect to be latin1 with its default
    // collation latin1_swedish_ci.
    field(dialog, "charsetCombo")->setProperty("currentIndex", 2);
    // Started just before the click, so it records only the messages that follow from it.
    PelvorTest::StatusRecorder status(*program.window);
    click(dialog, "okButton");

    // The statement ran while the dialog waited; the list follows later.
    QVERIFY(status.waitFor(QStringLiteral("Databases refreshed.")));
    QCOMPARE(status.messages(),
             (QStringList{QStringLiteral("Database created: ") + name, QStringLiteral("Databases refreshed.")}));
    QVERIFY(PelvorTest::childTexts(item).contains(name));
    QVERIFY(item->isExpanded());
    // Every child after the relist is a database item.
    for (int i = 0; i < item->childCount(); ++i)
        QCOMPARE(treeItemKind(item->child(i)), int(DatabaseItemKind));
    const QList<PelvorTest::Row> rows = schemata(created.admin(), name);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(QString::fromUtf8(rows.at(0).at(1)), QStringLiteral("latin1"));
    QCOMPARE(QString::fromUtf8(rows.at(0).at(2)), QStringLiteral("latin1_swedish_ci"));
    QCOMPARE(responder.count(), 0);
    settle();
    QVERIFY(!dialog);
}

void TestQmlScreens::relistAfterDisconnectLeavesItemAlone()
{
    PELVOR_REQUIRE_SERVER();
    PelvorTest::ScratchDatabase created(QStringLiteral("gone"), PelvorTest::ScratchDatabase::NameOnly);
    QVERIFY2(created.isValid(), qPrintable(created.error()));
    storeServerProfile(QStringLiteral("Server"));

    PelvorTest::ModalResponder responder;
    Program program;
    QTreeWidgetItem* item = program.connectionItem(QStringLiteral("Server"));
    QVERIFY(item);
    // Kept as a QPointer so the test can watch for the bridge to be deleted.
    QPointer<DatabaseBridge> bridge = PelvorTest::connectAndList(*program.window, item);
    QVERIFY(bridge);
    program.window->handleNewDatabase(item);
    QQuickWindow* dialog = program.visibleDialog(QStringLiteral("New Database"));
    QVERIFY(dialog);
    setText(dialog, "nameField", created.name());

    // Disconnected the moment the database exists, before its list can
    // arrive: the late list must not fill the item again.
    QStringList afterDisconnect;
    // The handler disconnects the item the moment the creation is announced and snapshots its
    // children; the isEmpty guard stops it from running again once that snapshot holds any text.
    connect(program.window->statusBar(), &QStatusBar::messageChanged, program.window.get(),
            [&](const QString& message) {
                if (message.startsWith(QLatin1String("Database created: ")) && afterDisconnect.isEmpty()) {
                    program.window->disconnectItem(item);
                    afterDisconnect = PelvorTest::childTexts(item);
                }
            });
    PelvorTest::StatusRecorder status(*program.window);
    click(dialog, "okButton");
    QVERIFY(status.waitFor(QStringLiteral("Database created: ") + created.name()));
    QVERIFY(!afterDisconnect.isEmpty());
    // The bridge goes once its listing has ended; nothing is filled, and
    // nothing but the creation was ever announced.
    QTRY_VERIFY_WITH_TIMEOUT(bridge.isNull(), 20000);
    PelvorTest::settle();
    QCOMPARE(PelvorTest::childTexts(item), afterDisconnect);
    // "Databases refreshed." is never announced, because the list arrived after the disconnect and
    // was dropped.
    QCOMPARE(status.messages(), QStringList{QStringLiteral("Database created: ") + created.name()});
    // The database itself exists even though its listing was discarded.
    QCOMPARE(schemata(created.admin(), created.name()).size(), 1);
}

void TestQmlScreens::newSshPasswordProfileConnects_data()
{
    QTest::addColumn<bool>("savePasswords");
    QTest::newRow("passwords saved") << true;
    QTest::newRow("passwords not saved") << false;
}

void TestQmlScreens::newSshPasswordProfileConnects()
{
    QFETCH(bool, savePasswords);
    PELVOR_REQUIRE_SSH();
    PelvorTest::clearStoredProfiles();
    // A test profile whose SSH tunnel uses password authentication; its host, port and credentials
    // are typed into the dialog below.
    const ConnectionInfo target = PelvorTest::sshConnectionInfo(QStringLiteral("Password"));

    Program program;
    program.window->handleNewConnection();
    QQuickWindow* dialog = program.visibleDialog(QStringLiteral("Connection"));
    QVERIFY(dialog);
    setText(dialog, "nameField", QStringLiteral("Through SSH"));
    setText(dialog, "hostField", target.host);
    setText(dialog, "portField", QString::number(target.port));
    setText(dialog, "userField", target.username);
    setText(dialog, "passField", target.password);
    field(dialog, "sshCheck")->setProperty("checked", true);
    setText(dialog, "sshHostField", target.sshHost);
    setText(dialog, "sshPortField", QString::number(target.sshPort));
    setText(dialog, "sshUserField", target.sshUser);
    setText(dialog, "sshPassField", target.sshPassword);
    if (!savePasswords) {
        // The first box is clicked as a user would, and the test waits for the change to reach the
        // property; the SSH box is then set directly.
        click(dialog, "savePassCheck");
        QVERIFY(QTest::qWaitFor([&] { return !field(dialog, "savePassCheck")->property("checked").toBool(); }));
        field(dialog, "saveSshPassCheck")->setProperty("checked", false);
    }
    click(dialog, "okButton");
    QCOMPARE(program.status(), QStringLiteral("Connection 'Through SSH' added."));

    ConnectionInfo stored = storedProfile(QStringLiteral("Through SSH"));
    // The method follows from the tunnel being on with an SSH password typed.
    QCOMPARE(stored.sshAuthMethod, QStringLiteral("Password"));
    // Decoded apart from the store: no password is in the file unless kept.
    const QJsonObject file = PelvorTest::decodedConnectionFile().at(0).toObject();
    QCOMPARE(file.value(QLatin1String("password")).toString(), savePasswords ? target.password : QString());
    QCOMPARE(file.value(QLatin1String("sshPassword")).toString(), savePasswords ? target.sshPassword : QString());
    // The flags the user chose are stored with the profile, whether or not the passwords were
    // kept.
    QCOMPARE(stored.savePassword, savePasswords);
    QCOMPARE(stored.saveSshPassword, savePasswords);

    // Created after the save, so its count covers only the edit and the connect below.
    PelvorTest::ModalResponder responder;
    QTreeWidgetItem* item = program.connectionItem(QStringLiteral("Through SSH"));
    QVERIFY(item);
    if (!savePasswords) {
        // Edited again, the choice shows and stays.
        program.window->handleEditConnection(item);
        QQuickWindow* edit = program.visibleDialog(QStringLiteral("Connection"));
        QVERIFY(edit);
        QVERIFY(!field(edit, "savePassCheck")->property("checked").toBool());
        QVERIFY(!field(edit, "saveSshPassCheck")->property("checked").toBool());
        // No password was kept, so the edit dialog opens with an empty password field.
        QCOMPARE(textOf(edit, "passField"), QString());
        click(edit, "okButton");
        // Reading the file shows that saving the edit kept the choice not to store passwords.
        QCOMPARE(PelvorTest::decodedConnectionFile().at(0).toObject().value(QLatin1String("savePassword")),
                 QJsonValue(false));
        settle();

        // Connecting asks for both, the SSH password first (answers in the
        // other order would not connect).
        for (const QString& secret : {target.sshPassword, target.password}) {
            // Each queued answer fills the prompt's password field and accepts it; the answers are
            // used in the order they were queued.
            responder.queueDialog([secret](QDialog* prompt) {
                prompt->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->setText(secret);
                return int(QDialog::Accepted);
            });
        }
    }

    // A double click on the new item reaches the server through the tunnel.
    QVERIFY2(PelvorTest::connectAndList(*program.window, item),
             qPrintable(program.status() + QLatin1Char(' ') + responder.last().text));
    QVERIFY(item->childCount() > 0);
    // Two prompts appear only when nothing was saved; with saved passwords the connect asks for
    // none.
    QCOMPARE(responder.count(), savePasswords ? 0 : 2);
    if (!savePasswords) {
        QCOMPARE(responder.seen().at(0).className, QStringLiteral("PasswordPromptDialog"));
        QCOMPARE(responder.seen().at(1).className, QStringLiteral("PasswordPromptDialog"));
        // The stored profile holds no passwords in this row, so the typed ones are put back in to
        // match what a user would enter on a later start.
        stored.password = target.password;
        stored.sshPassword = target.sshPassword;
    }

    // So does the stored profile, as a later start reads it (with the
    // passwords typed, when it keeps none).
    DatabaseBridge bridge;
    // A bridge separate from the program connects with the stored profile, showing the saved
    // settings alone are enough to reach the server.
    QVERIFY2(bridge.connectSync(stored), qPrintable(bridge.lastError()));
    const QueryResult result = bridge.programSession()->executeNativeQuerySync(QStringLiteral("SELECT 1"));
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    // The first cell of the first row must be 1, the answer to SELECT 1.
    QCOMPARE(result.rows.value(0).value(0).toInt(), 1);
}

PELVOR_TEST_MAIN(TestQmlScreens)
#include "tst_qmlscreens.moc"
