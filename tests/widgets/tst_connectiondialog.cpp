/*
 * Exercises ConnectionDialog the way a user would. It builds the dialog fresh, loads a
 * ConnectionInfo with setConnectionInfo and reads it back with connectionInfo, and toggles the
 * tunnel boxes and auth method rows. It also follows theme switches and runs Test Connection
 * against a live server or a silent local listener. Widgets are found by object name through
 * child, so renaming a widget in the dialog stops the run at qFatal. Each test that opens a box
 * creates its ModalResponder before the click, then checks the responder's count and last record
 * for title, text and icon.
 */
#include "testmain.h"
#include "profilefields.h"

#include "core/databasebridge.h"
#include "widgets/connectiondialog.h"
#include "widgets/thememanager.h"
#include "modalresponder.h"
#include "testserver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QScopeGuard>
#include <QToolButton>

#include <memory>

// Lets ConnectionInfo be stored in a QTest::addColumn column and read back with QFETCH.
Q_DECLARE_METATYPE(ConnectionInfo)

namespace {

using PelvorTest::fields;

// Searches all descendants, so the widget may sit on any tab page. A missing name aborts the whole
// run instead of failing one test, so callers never check for null.
template<typename T>
T* child(const QWidget& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no child widget %s", name);
    return widget;
}

// The row label that sits beside `field` in its grid.
QLabel* labelBeside(QWidget* field)
{
    // Looks in the grid owned by the field's parent widget and takes whatever sits in column 0 of
    // the field's row. It returns null when that parent has no grid layout or that cell holds no
    // QLabel.
    auto* grid = qobject_cast<QGridLayout*>(field->parentWidget()->layout());
    if (!grid)
        return nullptr;
    const int index = grid->indexOf(field);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    QLayoutItem* item = grid->itemAtPosition(row, 0);
    return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
}

// Sets every field to a value that differs from the default, so a field the dialog drops shows up
// in a round trip. The display name carries non-ASCII text and quotes, and the password carries a
// space and an umlaut. The host keeps its surrounding spaces, and roundTrip expects them back
// untrimmed. The two database fields are set only to show that connectionInfo returns them empty.
ConnectionInfo fullProfile(const QString& method)
{
    ConnectionInfo c;
    c.displayName = QString::fromUtf8("Kho dữ liệu \"chính\"");
    c.host = QStringLiteral(" db.internal ");
    c.port = 3307;
    c.username = QStringLiteral("admin");
    c.password = QString::fromUtf8("pä ss");
    c.database = QStringLiteral("not_edited");
    c.defaultDatabase = QStringLiteral("not_edited_either");
    c.useSsh = true;
    c.sshHost = QStringLiteral("bastion");
    c.sshPort = 2222;
    c.sshUser = QStringLiteral("tunnel");
    c.sshPassword = QStringLiteral("ssh secret");
    c.sshAuthMethod = method;
    c.sshKeyPath = QStringLiteral("/keys/id_ed25519");
    c.sshPassphrase = QStringLiteral("phrase");
    c.useHttp = true;
    c.httpUrl = QStringLiteral("https://tunnel/t.php");
    c.httpUseBase64 = true;
    c.group = QStringLiteral("Work");
    return c;
}

} // namespace

// QtTest runs each private slot as a test function. A slot ending in _data supplies the rows for
// the slot of the same name without that suffix.
class TestConnectionDialog : public QObject
{
    Q_OBJECT

private slots:
    void newDialogDefaults();
    void roundTrip_data();
    void roundTrip();
    void authMethodRows_data();
    void authMethodRows();
    void tunnelSwitchesKeepValues();
    void browseCancelledKeepsPath();
    void themeFollowsChanges_data();
    void themeFollowsChanges();
    void testAgainstServer_data();
    void testAgainstServer();
    void twoTestsEachReleaseTheirBridge();
    void endingDialogDuringTest_data();
    void endingDialogDuringTest();
};

// The expected profile differs from a default ConnectionInfo only in name, host, user and auth
// method. Any other default the dialog changes, such as the port, shows up as a mismatch.
void TestConnectionDialog::newDialogDefaults()
{
    ConnectionDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("New Connection"));

    ConnectionInfo expected;
    expected.displayName = QStringLiteral("Local MySQL");
    expected.host = QStringLiteral("localhost");
    expected.username = QStringLiteral("root");
    expected.sshAuthMethod = QStringLiteral("Password");
    QCOMPARE(fields(dialog.connectionInfo()), fields(expected));

    auto* tabs = child<QTabWidget>(dialog, "connectionTabs");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("General"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("SSH"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("HTTP"));
    QCOMPARE(tabs->currentIndex(), 0);

    // Both tunnel pages start disabled because a new profile has useSsh and useHttp off.
    QVERIFY(!child<QWidget>(dialog, "sshContainer")->isEnabled());
    QVERIFY(!child<QWidget>(dialog, "httpContainer")->isEnabled());
    for (const char* secret : {"passwordEdit", "sshPasswordEdit", "passphraseEdit"})
        QCOMPARE(child<QLineEdit>(dialog, secret)->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>(dialog, "groupEdit")->placeholderText(), QStringLiteral("Optional"));
    QCOMPARE(child<QLineEdit>(dialog, "passwordEdit")->placeholderText(), QStringLiteral("Password"));
    for (const char* spin : {"portSpin", "sshPortSpin"}) {
        QCOMPARE(child<QSpinBox>(dialog, spin)->minimum(), 1);
        QCOMPARE(child<QSpinBox>(dialog, spin)->maximum(), 65535);
    }
    auto* combo = child<QComboBox>(dialog, "authMethodCombo");
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(1), QStringLiteral("Public Key"));
    QCOMPARE(combo->itemText(2), QStringLiteral("Password and Public Key"));
    QCOMPARE(child<QPushButton>(dialog, "testButton")->text(), QStringLiteral("Test Connection"));
    for (const char* name : {"appIcon", "databaseIcon"}) {
        const QPixmap icon = child<QLabel>(dialog, name)->pixmap();
        QVERIFY2(!icon.isNull(), name);
        // Each icon must fit within 48 px on both sides and reach 48 on at least one. For example,
        // 48x32 passes, while 40x40 and 64x48 fail.
        QVERIFY2(icon.width() <= 48 && icon.height() <= 48, name);
        QVERIFY2(icon.width() == 48 || icon.height() == 48, name);
    }
    QCOMPARE(child<QLabel>(dialog, "headerLink")->text(), QStringLiteral("----------------"));

    // The dialog must be shown and active before focus is checked, since focusWidget is null while
    // the window is inactive.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(dialog, "nameEdit"));
}

// The method column holds the auth method the dialog is expected to return. Rows with another
// letter case, an unknown name or an empty name all expect "Password", so matching is exact and
// anything unmatched falls back to Password.
void TestConnectionDialog::roundTrip_data()
{
    QTest::addColumn<ConnectionInfo>("profile");
    QTest::addColumn<QString>("method");

    QTest::newRow("password") << fullProfile(QStringLiteral("Password")) << QStringLiteral("Password");
    QTest::newRow("public key") << fullProfile(QStringLiteral("Public Key")) << QStringLiteral("Public Key");
    QTest::newRow("both") << fullProfile(QStringLiteral("Password and Public Key"))
                          << QStringLiteral("Password and Public Key");
    QTest::newRow("method in other letter case") << fullProfile(QStringLiteral("public key")) << QStringLiteral("Password");
    QTest::newRow("unknown method") << fullProfile(QStringLiteral("Kerberos")) << QStringLiteral("Password");
    QTest::newRow("empty method") << fullProfile(QString()) << QStringLiteral("Password");

    // Leaves user, password and every tunnel field empty, with both tunnels off.
    ConnectionInfo plain;
    plain.displayName = QStringLiteral("plain");
    plain.host = QStringLiteral("10.0.0.1");
    plain.sshAuthMethod = QStringLiteral("Password");
    QTest::newRow("no tunnels, empty texts") << plain << QStringLiteral("Password");

    // The "Save password" and "Save passphrase" boxes carry the choices.
    ConnectionInfo unkept = fullProfile(QStringLiteral("Password and Public Key"));
    unkept.savePassword = false;
    unkept.saveSshPassphrase = false;
    QTest::newRow("password and passphrase not kept") << unkept << QStringLiteral("Password and Public Key");
    // The stream operator copies unkept into the row it adds, so changing it afterwards leaves the
    // previous row unchanged. Here savePassword goes back on and only the SSH password is dropped.
    unkept.savePassword = true;
    unkept.saveSshPassword = false;
    unkept.saveSshPassphrase = true;
    QTest::newRow("SSH password not kept") << unkept << QStringLiteral("Password and Public Key");
}

void TestConnectionDialog::roundTrip()
{
    QFETCH(ConnectionInfo, profile);
    QFETCH(QString, method);

    ConnectionDialog dialog;
    dialog.setConnectionInfo(profile);
    // The title joins the prefix and the display name. The "plain" row expects "Edit Connection -
    // plain".
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit Connection - ") + profile.displayName);
    QCOMPARE(child<QWidget>(dialog, "sshContainer")->isEnabled(), profile.useSsh);
    QCOMPARE(child<QWidget>(dialog, "httpContainer")->isEnabled(), profile.useHttp);
    QCOMPARE(child<QCheckBox>(dialog, "savePasswordCheck")->isChecked(), profile.savePassword);
    QCOMPARE(child<QCheckBox>(dialog, "saveSshPasswordCheck")->isChecked(), profile.saveSshPassword);
    QCOMPARE(child<QCheckBox>(dialog, "savePassphraseCheck")->isChecked(), profile.saveSshPassphrase);

    // The result must equal the input except that both database fields come back empty and the
    // auth method is normalised. The "Kerberos" row, for example, returns "Password".
    ConnectionInfo expected = profile;
    expected.database.clear();
    expected.defaultDatabase.clear();
    expected.sshAuthMethod = method;
    QCOMPARE(fields(dialog.connectionInfo()), fields(expected));
}

// The "PUBLIC KEY" row shows the password row only, because an uppercase name matches no choice
// and is treated as Password.
void TestConnectionDialog::authMethodRows_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("passwordShown");
    QTest::addColumn<bool>("keyShown");

    QTest::newRow("Password") << QStringLiteral("Password") << true << false;
    QTest::newRow("Public Key") << QStringLiteral("Public Key") << false << true;
    QTest::newRow("Password and Public Key") << QStringLiteral("Password and Public Key") << true << true;
    QTest::newRow("PUBLIC KEY") << QStringLiteral("PUBLIC KEY") << true << false;
}

void TestConnectionDialog::authMethodRows()
{
    QFETCH(QString, method);
    QFETCH(bool, passwordShown);
    QFETCH(bool, keyShown);

    ConnectionDialog dialog;
    // Start from the opposite rows, so each row has to change.
    dialog.setConnectionInfo(fullProfile(keyShown && !passwordShown ? QStringLiteral("Password")
                                                                    : QStringLiteral("Public Key")));
    dialog.setConnectionInfo(fullProfile(method));
    dialog.show();
    // The SSH page is not the current tab, so visibility is judged within it.
    QWidget* page = child<QWidget>(dialog, "sshContainer");

    // The passphrase row follows the key row, since a passphrase only applies when a key is used.
    const struct {
        const char* row;
        bool shown;
    } rows[] = {{"sshPasswordRow", passwordShown}, {"keyRow", keyShown}, {"passphraseRow", keyShown}};
    for (const auto& r : rows) {
        QWidget* row = child<QWidget>(dialog, r.row);
        QLabel* label = labelBeside(row);
        QVERIFY2(label, r.row);
        QCOMPARE(row->isVisibleTo(page), r.shown);
        QCOMPARE(label->isVisibleTo(page), r.shown);
    }
    QCOMPARE(labelBeside(child<QWidget>(dialog, "sshPasswordRow"))->text(), QStringLiteral("Password:"));
    QCOMPARE(labelBeside(child<QWidget>(dialog, "keyRow"))->text(), QStringLiteral("Private Key:"));
    QCOMPARE(labelBeside(child<QWidget>(dialog, "passphraseRow"))->text(), QStringLiteral("Passphrase:"));
}

// Clicking the two boxes turns both tunnels off in a profile that had them on. connectionInfo must
// still return every SSH and HTTP value with only the flags cleared, so disabling a page never
// erases its fields.
void TestConnectionDialog::tunnelSwitchesKeepValues()
{
    ConnectionDialog dialog;
    dialog.setConnectionInfo(fullProfile(QStringLiteral("Public Key")));
    dialog.show();

    child<QCheckBox>(dialog, "useSshCheck")->click();
    child<QCheckBox>(dialog, "useHttpCheck")->click();
    QVERIFY(!child<QWidget>(dialog, "sshContainer")->isEnabled());
    QVERIFY(!child<QWidget>(dialog, "httpContainer")->isEnabled());

    ConnectionInfo expected = fullProfile(QStringLiteral("Public Key"));
    expected.database.clear();
    expected.defaultDatabase.clear();
    expected.useSsh = false;
    expected.useHttp = false;
    QCOMPARE(fields(dialog.connectionInfo()), fields(expected));

    // Turning SSH back on leaves HTTP disabled, so each box drives only its own page.
    child<QCheckBox>(dialog, "useSshCheck")->click();
    QVERIFY(child<QWidget>(dialog, "sshContainer")->isEnabled());
    QVERIFY(!child<QWidget>(dialog, "httpContainer")->isEnabled());
}

// Opening the key chooser and closing it without a file must leave the profile's key path in the
// edit.
void TestConnectionDialog::browseCancelledKeepsPath()
{
    ConnectionDialog dialog;
    dialog.setConnectionInfo(fullProfile(QStringLiteral("Public Key")));
    dialog.show();
    // The responder is created after the dialog is shown and before the click, so the chooser the
    // click opens is its first record.
    PelvorTest::ModalResponder responder;
    QTest::mouseClick(child<QToolButton>(dialog, "keyBrowseButton"), Qt::LeftButton);
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.last().title, QStringLiteral("Select Private Key"));
    QCOMPARE(child<QLineEdit>(dialog, "keyPathEdit")->text(), QStringLiteral("/keys/id_ed25519"));
}

// Each rule only has to appear as a substring of the dialog's sheet, and several are just the
// start or end of a longer rule. The two rows expect different down-arrow images but the same
// up-arrow image.
void TestConnectionDialog::themeFollowsChanges_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QStringList>("rules");

    QTest::newRow("dark") << true
                          << QStringList{
                                 "QDialog { background-color: #2d2d30; color: #cccccc; font-family: 'Segoe UI', sans-serif; }",
                                 "QLineEdit, QSpinBox { background-color: #3e3e42; color: #e0e0e0; border: 1px solid #555555;",
                                 "QLineEdit:focus, QSpinBox:focus { border: 1px solid #007acc; }",
                                 "QGroupBox { border: 1px solid #3c3c3c;",
                                 "padding: 0 5px; color: #888888; }",
                                 "QTabBar::tab:selected { color: #e0e0e0; border-bottom: 2px solid #007acc; background: #4e4e52; }",
                                 "QTabBar::tab:hover { background: #4e4e52; }",
                                 "QPushButton:hover { background-color: #4e4e52; border: 1px solid #555555; }",
                                 "QSpinBox::up-arrow { image: url(\":/icons/chevron_up.svg\");",
                                 "QSpinBox::down-arrow { image: url(:/icons/chevron_down.svg); width: 10px; height: 10px; }",
                             };
    QTest::newRow("light") << false
                           << QStringList{
                                  "QDialog { background-color: #e8e8e8; color: #333333;",
                                  "QLineEdit, QSpinBox { background-color: #d4d4d4; color: #1e1e1e; border: 1px solid #bbbbbb;",
                                  "QLineEdit:focus, QSpinBox:focus { border: 1px solid #007acc; }",
                                  "QTabWidget::pane { border: 1px solid #d0d0d0; background: #e8e8e8; top: -1px; }",
                                  "QTabBar::tab { background: #e8e8e8; color: #6e6e6e;",
                                  "QTabBar::tab:hover { background: #c0c0c0; }",
                                  "QPushButton:pressed { background-color: #e8e8e8; }",
                                  "QSpinBox::up-arrow { image: url(\":/icons/chevron_up.svg\");",
                                  "QSpinBox::down-arrow { image: url(:/icons/chevron_down_dark.svg); width: 10px; height: 10px; }",
                              };
}

// The dialog's sheet follows every theme change while it lives; the header
// link and the OK button keep the look they were built with.
void TestConnectionDialog::themeFollowsChanges()
{
    QFETCH(bool, dark);
    QFETCH(QStringList, rules);

    // The theme is set to the opposite of the row before the dialog is built, so the switch below
    // is a real change. The "dark" row therefore builds its dialog under the light theme.
    ThemeManager::instance()->setIsDark(!dark);
    ConnectionDialog dialog;
    const QString okStyle = child<QPushButton>(dialog, "okButton")->styleSheet();
    const QString linkStyle = child<QLabel>(dialog, "headerLink")->styleSheet();
    // The OK button's sheet is the same in both themes. The link's colour depends on the theme the
    // dialog was built under, which is the opposite of the row's name.
    QCOMPARE(okStyle, QStringLiteral("background-color: #007acc; border: none;"));
    QCOMPARE(linkStyle, dark ? QStringLiteral("color: #999999; font-weight: bold;")
                             : QStringLiteral("color: #555555; font-weight: bold;"));

    ThemeManager::instance()->setIsDark(dark);
    const QString sheet = dialog.styleSheet();
    for (const QString& rule : rules)
        QVERIFY2(sheet.contains(rule), qPrintable(rule + QStringLiteral("\n--- in ---\n") + sheet));
    // Any '%' left in the sheet fails the test, which catches an unfilled QString::arg placeholder
    // such as %1.
    QVERIFY2(!sheet.contains(QLatin1Char('%')), qPrintable(sheet));
    QCOMPARE(child<QPushButton>(dialog, "okButton")->styleSheet(), okStyle);
    QCOMPARE(child<QLabel>(dialog, "headerLink")->styleSheet(), linkStyle);

    // A dialog that is gone is not called any more.
    {
        ConnectionDialog shortLived;
    }
    // Switching away and back makes sure at least one change notification goes out after
    // shortLived is destroyed. The row's theme stays in effect after the test.
    ThemeManager::instance()->setIsDark(!dark);
    ThemeManager::instance()->setIsDark(dark);
}

// icon is stored as int because the QMessageBox::Icon value is compared as a plain number.
void TestConnectionDialog::testAgainstServer_data()
{
    QTest::addColumn<bool>("wrongPassword");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("textStart");
    QTest::addColumn<int>("icon");

    QTest::newRow("right credentials") << false << QStringLiteral("Success") << QStringLiteral("Connection successful!")
                                       << int(QMessageBox::Information);
    QTest::newRow("wrong password") << true << QStringLiteral("Error")
                                    << QStringLiteral("Connection failed:\nConnection error: ")
                                    << int(QMessageBox::Critical);
}

void TestConnectionDialog::testAgainstServer()
{
    QFETCH(bool, wrongPassword);
    QFETCH(QString, title);
    QFETCH(QString, textStart);
    QFETCH(int, icon);
    PELVOR_REQUIRE_SERVER();

    ConnectionInfo profile = PelvorTest::serverConnectionInfo();
    // Appending "-wrong" makes the password differ from the server's real one.
    if (wrongPassword)
        profile.password += QStringLiteral("-wrong");
    ConnectionDialog dialog;
    dialog.setConnectionInfo(profile);
    dialog.show();
    PelvorTest::ModalResponder responder;

    auto* button = child<QPushButton>(dialog, "testButton");
    // Straight after the click, before any event runs, the button is already disabled and a bridge
    // is active. The test therefore starts inside the click handler itself.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Testing..."));
    // A QPointer turns null when the bridge object is deleted, so the test can see it released
    // without holding it alive.
    const QPointer<DatabaseBridge> bridge = dialog.activeTestBridge();
    QVERIFY(bridge);

    // Waits up to 20000 ms for the first box.
    QVERIFY(responder.waitForCount(1, 20000));
    QCOMPARE(responder.last().title, title);
    QVERIFY2(responder.last().text.startsWith(textStart), qPrintable(responder.last().text));
    QCOMPARE(int(responder.last().icon), icon);
    // A success box carries exactly the prefix, while an error box adds the server's message after
    // it. For the wrong-password row, text == textStart is false, which equals !true.
    QCOMPARE(responder.last().text == textStart, !wrongPassword);

    // Re-enabling the button and deleting the bridge happen through later events, so the checks
    // poll with QTRY.
    QTRY_VERIFY(button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Test Connection"));
    QTRY_VERIFY2(bridge.isNull(), "the test's bridge is released after its result");
    QVERIFY(dialog.activeTestBridge().isNull());
    // Still one record, so the test showed exactly one box.
    QCOMPARE(responder.count(), 1);
}

void TestConnectionDialog::twoTestsEachReleaseTheirBridge()
{
    PELVOR_REQUIRE_SERVER();
    ConnectionDialog dialog;
    dialog.setConnectionInfo(PelvorTest::serverConnectionInfo());
    dialog.show();
    PelvorTest::ModalResponder responder;
    auto* button = child<QPushButton>(dialog, "testButton");

    // waitForCount takes a running total, so round 1 waits for 1 box and round 2 for 2. Each round
    // gets a new bridge, and the previous one must be gone before the next click.
    for (int round = 1; round <= 2; ++round) {
        QTest::mouseClick(button, Qt::LeftButton);
        const QPointer<DatabaseBridge> bridge = dialog.activeTestBridge();
        QVERIFY(bridge);
        QVERIFY(responder.waitForCount(round, 20000));
        QCOMPARE(responder.last().text, QStringLiteral("Connection successful!"));
        QTRY_VERIFY(bridge.isNull());
        QTRY_VERIFY(button->isEnabled());
    }

    // OK after finished tests ends the dialog and nothing else happens.
    QTest::mouseClick(child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Gives late queued events 100 ms to show another box. The count must stay at 2 after the
    // dialog is accepted.
    QTest::qWait(100);
    QCOMPARE(responder.count(), 2);
}

// how chooses between the Cancel button, the OK button and the Escape key. destroyDialog decides
// whether the dialog object is deleted while the connect is still pending.
void TestConnectionDialog::endingDialogDuringTest_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("destroyDialog");

    QTest::newRow("Cancel, dialog kept") << QStringLiteral("cancel") << false;
    QTest::newRow("Cancel, dialog destroyed") << QStringLiteral("cancel") << true;
    QTest::newRow("OK, dialog destroyed") << QStringLiteral("ok") << true;
    QTest::newRow("Escape, dialog kept") << QStringLiteral("escape") << false;
}

// A listener that accepts and never answers keeps the test's connect waiting
// for the server's greeting. Ending the dialog meanwhile shows no box, and
// the bridge goes once the connect has ended, whether or not the dialog is
// still there.
void TestConnectionDialog::endingDialogDuringTest()
{
    QFETCH(QString, how);
    QFETCH(bool, destroyDialog);

    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // A QPointer, so the guard below sees null if the accepted socket has already been deleted.
    QPointer<QTcpSocket> client;
    // Whatever happens below, the listener hangs up in the end, so no
    // connect task is left waiting.
    const auto hangUp = qScopeGuard([&client] {
        if (client)
            client->abort();
    });

    // Held in a unique_ptr so the dialog can be destroyed partway through with reset.
    auto dialog = std::make_unique<ConnectionDialog>();
    ConnectionInfo profile;
    profile.displayName = QStringLiteral("silent");
    profile.host = QStringLiteral("127.0.0.1");
    // The port comes from the listener, so the dialog's connect goes to this server that never
    // answers.
    profile.port = silent.serverPort();
    profile.username = QStringLiteral("nobody");
    profile.sshAuthMethod = QStringLiteral("Password");
    dialog->setConnectionInfo(profile);
    dialog->show();
    // The window must be active so the Escape key in the last variant reaches the dialog.
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    PelvorTest::ModalResponder responder;

    auto* button = child<QPushButton>(*dialog, "testButton");
    QTest::mouseClick(button, Qt::LeftButton);
    const QPointer<DatabaseBridge> bridge = dialog->activeTestBridge();
    QVERIFY(bridge);
    // Waits until the connect reaches the listener, so the dialog is ended while the connect is in
    // progress rather than before it starts.
    QVERIFY(silent.waitForNewConnection(10000));
    client = silent.nextPendingConnection();
    QVERIFY(client);

    if (how == QLatin1String("cancel"))
        QTest::mouseClick(child<QPushButton>(*dialog, "cancelButton"), Qt::LeftButton);
    else if (how == QLatin1String("ok"))
        QTest::mouseClick(child<QPushButton>(*dialog, "okButton"), Qt::LeftButton);
    else
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
    // Ending the dialog hides it, and the bridge, still alive, reports itself cancelled.
    QVERIFY(!dialog->isVisible());
    QVERIFY2(bridge && bridge->isCancelled(), "ending the dialog cancels the running test");

    if (destroyDialog)
        dialog.reset();
    // The bridge outlives the dialog until its connect ends, even after the dialog has been
    // destroyed.
    QVERIFY(bridge);

    // The silent server hangs up; the connect fails and its task ends.
    client->abort();
    // Once the socket is aborted the connect fails, and the bridge must be deleted within 15000
    // ms.
    QTRY_VERIFY_WITH_TIMEOUT(bridge.isNull(), 15000);
    QTest::qWait(100);
    // A cancelled test reports nothing, so no box appears even after its connect fails.
    QCOMPARE(responder.count(), 0);
    // The button is only checked when the dialog still exists, because after reset the pointer
    // refers to a deleted widget.
    if (!destroyDialog) {
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Test Connection"));
    }
}

PELVOR_TEST_MAIN(TestConnectionDialog)
#include "tst_connectiondialog.moc"
