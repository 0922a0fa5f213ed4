/*
 * Drives the connection dialog's QML window from C++. Each test opens a fresh window through
 * openDialog, finds items by objectName, writes texts, check states and the initialInfo property,
 * clicks, and reads the map carried by the accepted(QVariant) signal. init makes any warning fail
 * the test, and initTestCase selects the Basic style first, so sizes and control parts are those
 * of that style. The data-driven tests spell out the defaults, the rules that enable OK, and how
 * port texts become numbers.
 */
#include "testmain.h"

#include "fakethemeservice.h"
#include "qmldialogloader.h"
#include "qmlfixture.h"

#include <QQuickItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

namespace {

using PelvorTest::clickItem;
using PelvorTest::openQmlWindow;

const QString dialogUrl = QStringLiteral("qrc:/src/qml/dialogs/ConnectionDialog.qml");

// Keys the accepted map carries beside switchKeys; okEmitsOnceAndCloses compares the sorted union
// with the map's keys.
const QStringList profileKeys = {
    "displayName", "group", "host", "port", "username", "password", "database",
    "useSsh", "sshHost", "sshPort", "sshUser", "sshPassword", "useHttp", "httpUrl",
};

// The dialog's "Save password" switches, beside the profile keys.
const QStringList switchKeys = {"savePassword", "saveSshPassword"};

// The fields in the order of the profile keys above.
const QStringList fieldNames = {
    "nameField", "groupField", "hostField", "portField", "userField", "passField", "dbField",
    "sshCheck", "sshHostField", "sshPortField", "sshUserField", "sshPassField", "httpCheck", "httpUrlField",
};

// The fixture is declared first, so the window is destroyed before the engine that created it.
struct Dialog
{
    QmlFixture fixture;
    std::unique_ptr<QQuickWindow> window;

    // Looks the item up by objectName in the window's content; text and setText use the result
    // directly, so the name must exist.
    QQuickItem* item(const QString& name) const { return QmlFixture::find(window.get(), name); }
    QString text(const QString& field) const { return item(field)->property("text").toString(); }
    void setText(const QString& field, const QString& value) const { item(field)->setProperty("text", value); }
    bool okEnabled() const { return item(QStringLiteral("okButton"))->isEnabled(); }

    // The fields as the profile map would name them: texts, and "true" or
    // "false" for the two check boxes.
    QStringList fieldValues() const
    {
        QStringList values;
        for (const QString& name : fieldNames) {
            QQuickItem* field = item(name);
            // Names ending in "Check" are the two check boxes, at positions 7 and 12; reading in
            // fieldNames order lines the expected lists up with profileKeys.
            values.append(name.endsWith(QLatin1String("Check")) ? (field->property("checked").toBool()
                                                                       ? QStringLiteral("true")
                                                                       : QStringLiteral("false"))
                                                                : field->property("text").toString());
        }
        return values;
    }
};

std::unique_ptr<Dialog> openDialog()
{
    auto dialog = std::make_unique<Dialog>();
    QString errors;
    // On failure a Dialog still comes back, with a null window; the qWarning below also fails the
    // test, because failOnWarning is set in init.
    dialog->window.reset(openQmlWindow(dialog->fixture.engine(), dialogUrl, &errors));
    if (!dialog->window)
        qWarning("%s", qPrintable(errors));
    return dialog;
}

// The map a QML `var` argument carries, as a receiver reads it.
QVariantMap mapOf(const QVariant& argument)
{
    return argument.toMap();
}

} // namespace

// Notes whether a window was still visible when a signal reached it.
class VisibilityProbe : public QObject
{
    Q_OBJECT

public:
    // Keeps the window without owning it; calls counts deliveries, and visibleWhenCalled keeps the
    // state seen at the latest one.
    explicit VisibilityProbe(QWindow* window) : m_window(window) {}
    int calls = 0;
    bool visibleWhenCalled = false;

public slots:
    void record()
    {
        ++calls;
        // With the receiver in the same thread, the connection is direct, so this reads the
        // visibility during the emission itself.
        visibleWhenCalled = m_window->isVisible();
    }

private:
    QWindow* m_window;
};

class TestConnectionDialogQml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void window();
    void openingValues_data();
    void openingValues();
    void loadReplacesTypedText();
    void okEnabled_data();
    void okEnabled();
    void portTexts_data();
    void portTexts();
    void okEmitsOnceAndCloses();
    void cancelEmitsRejected();
    void escapeCancels();
    void savePasswordSwitches_data();
    void savePasswordSwitches();
    void titleBarCloseEmitsNothing();
    void passwordsMasked();
    void tunnelSections_data();
    void tunnelSections();
    void tabsKeepFields();
    void followsTheme();
};

void TestConnectionDialogQml::initTestCase()
{
    // The style has to be chosen before any control is created, so it is set once before the first
    // test.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void TestConnectionDialogQml::init()
{
    // Runs before each test; the pattern matches every message, so any warning, such as a failed
    // binding, fails that test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestConnectionDialogQml::window()
{
    auto dialog = openDialog();
    QVERIFY(dialog->window);
    QQuickWindow* w = dialog->window.get();
    QCOMPARE(w->title(), QStringLiteral("Connection"));
    QCOMPARE(w->size(), QSize(560, 540));
    QCOMPARE(w->minimumSize(), QSize(480, 500));
    QCOMPARE(w->modality(), Qt::ApplicationModal);
    QVERIFY(w->flags().testFlag(Qt::Dialog));
    QVERIFY(w->flags().testFlag(Qt::WindowCloseButtonHint));
    QCOMPARE(dialog->item("titleText")->property("text").toString(), QStringLiteral("Connection"));
    QCOMPARE(dialog->item("connTabBar")->property("currentIndex").toInt(), 0);
    QCOMPARE(dialog->item("connTabBar")->property("count").toInt(), 3);

    // Name and host take what the fixed-width group and port leave, with
    // the spacing of 8 between them; every other field spans the row.
    const qreal rowWidth = dialog->item("userField")->width();
    QCOMPARE(dialog->item("groupField")->width(), qreal(130));
    // With rowWidth at 520, the name field is 520 - 130 - 8 = 382 wide and the host field is 520 -
    // 80 - 8 = 432.
    QCOMPARE(dialog->item("nameField")->width(), rowWidth - 130 - 8);
    QCOMPARE(dialog->item("portField")->width(), qreal(80));
    QCOMPARE(dialog->item("hostField")->width(), rowWidth - 80 - 8);
    QCOMPARE(dialog->item("sshPortField")->width(), qreal(80));
    // The window's 560 minus 20 on each side gives 520.
    QCOMPARE(rowWidth, qreal(560 - 2 * 20));
}

void TestConnectionDialogQml::openingValues_data()
{
    QTest::addColumn<bool>("writeInfo");
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("okEnabled");

    // On an untouched dialog, host, port, user and SSH port show their defaults, and OK stays off
    // because the name is empty.
    QTest::newRow("new, never written")
        << false << QVariantMap()
        << QStringList{"", "", "localhost", "3306", "root", "", "", "false", "", "22", "", "", "false", ""} << false;

    // Keys absent from the map still show their defaults, for example username "root"; a name and
    // a host are enough to enable OK.
    QTest::newRow("new in a group")
        << true
        << QVariantMap{{"displayName", "New Connection"}, {"host", "localhost"}, {"port", 3306}, {"group", "Prod"}}
        << QStringList{"New Connection", "Prod", "localhost", "3306", "root", "", "", "false", "", "22", "", "", "false", ""}
        << true;

    // An empty user and zero ports count as unset and show "root", "3306" and "22".
    QTest::newRow("edit, empty user and zero ports")
        << true
        << QVariantMap{{"displayName", "db1"}, {"host", "db1.example"}, {"port", 0}, {"username", ""},
                       {"useSsh", true}, {"sshPort", 0}}
        << QStringList{"db1", "", "db1.example", "3306", "root", "", "", "true", "", "22", "", "", "false", ""}
        << true;

    QTest::newRow("edit, every key")
        << true
        << QVariantMap{{"displayName", "Shop"}, {"group", "Prod"}, {"host", "10.0.0.5"}, {"port", 3307},
                       {"username", "admin"}, {"password", "pw"}, {"database", "shop"}, {"useSsh", true},
                       {"sshHost", "jump"}, {"sshPort", 2222}, {"sshUser", "ops"}, {"sshPassword", "spw"},
                       {"useHttp", true}, {"httpUrl", "https://h/t.php"}}
        << QStringList{"Shop", "Prod", "10.0.0.5", "3307", "admin", "pw", "shop", "true", "jump", "2222", "ops",
                       "spw", "true", "https://h/t.php"}
        << true;
}

void TestConnectionDialogQml::openingValues()
{
    QFETCH(bool, writeInfo);
    QFETCH(QVariantMap, info);
    QFETCH(QStringList, fields);
    QFETCH(bool, okEnabled);

    auto dialog = openDialog();
    QVERIFY(dialog->window);
    if (writeInfo)
        QVERIFY(dialog->window->setProperty("initialInfo", info));

    // The fields are compared right after the write, with no waiting.
    QCOMPARE(dialog->fieldValues(), fields);
    QCOMPARE(dialog->okEnabled(), okEnabled);
}

void TestConnectionDialogQml::loadReplacesTypedText()
{
    auto dialog = openDialog();
    QVERIFY(dialog->window);
    dialog->setText("nameField", "typed");
    dialog->setText("portField", "1");
    dialog->item("httpCheck")->setProperty("checked", true);

    // Writing initialInfo resets every field: "typed" becomes "", port "1" becomes "3306" and the
    // checked HTTP box unchecks, while the group takes "G".
    dialog->window->setProperty("initialInfo", QVariantMap{{"group", "G"}});
    QCOMPARE(dialog->fieldValues(),
             (QStringList{"", "G", "localhost", "3306", "root", "", "", "false", "", "22", "", "", "false", ""}));
}

void TestConnectionDialogQml::okEnabled_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("enabled");

    // OK needs at least one non-blank character in both name and host; spaces and tabs alone count
    // as empty.
    QTest::newRow("empty name") << "" << "localhost" << false;
    QTest::newRow("blank name") << "   \t" << "localhost" << false;
    QTest::newRow("letter between blanks") << " a " << "localhost" << true;
    QTest::newRow("empty host") << "db" << "" << false;
    QTest::newRow("blank host") << "db" << "  " << false;
    QTest::newRow("host between blanks") << "db" << " h " << true;
}

void TestConnectionDialogQml::okEnabled()
{
    QFETCH(QString, name);
    QFETCH(QString, host);
    QFETCH(bool, enabled);

    auto dialog = openDialog();
    QVERIFY(dialog->window);
    dialog->setText("nameField", name);
    dialog->setText("hostField", host);
    QCOMPARE(dialog->okEnabled(), enabled);

    // Only enabled rows go on to click OK.
    if (!enabled)
        return;
    // Texts come back as they stand, blanks included.
    QSignalSpy accepted(dialog->window.get(), SIGNAL(accepted(QVariant)));
    clickItem(dialog->window.get(), dialog->item("okButton"));
    QCOMPARE(accepted.count(), 1);
    const QVariantMap info = mapOf(accepted.at(0).at(0));
    // " a " comes back with its blanks, untrimmed.
    QCOMPARE(info.value("displayName").toString(), name);
    QCOMPARE(info.value("host").toString(), host);
}

void TestConnectionDialogQml::portTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("sshPort");

    // Empty text, text that starts with letters, and zero all give the defaults 3306 and 22.
    QTest::newRow("empty") << "" << 3306 << 22;
    QTest::newRow("letters first") << "abc12" << 3306 << 22;
    QTest::newRow("zero") << "0" << 3306 << 22;
    // Otherwise the leading number is used: blanks before it and letters after it are ignored,
    // "0x1F" reads as 31, and negative or too-large values pass through unchanged.
    QTest::newRow("leading blanks") << "   3307" << 3307 << 3307;
    QTest::newRow("trailing letters") << "3307abc" << 3307 << 3307;
    QTest::newRow("hexadecimal") << "0x1F" << 31 << 31;
    QTest::newRow("negative") << "-5" << -5 << -5;
    QTest::newRow("out of range") << "99999" << 99999 << 99999;
}

void TestConnectionDialogQml::portTexts()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    QFETCH(int, sshPort);

    auto dialog = openDialog();
    QVERIFY(dialog->window);
    // The host keeps its default "localhost", so a name is all OK needs.
    dialog->setText("nameField", "db");
    // The same text goes into both ports, so one row checks both defaults, 3306 and 22.
    dialog->setText("portField", text);
    dialog->setText("sshPortField", text);

    QSignalSpy accepted(dialog->window.get(), SIGNAL(accepted(QVariant)));
    clickItem(dialog->window.get(), dialog->item("okButton"));
    QCOMPARE(accepted.count(), 1);
    const QVariantMap info = mapOf(accepted.at(0).at(0));
    // canConvert alone would also pass for a string, which is why the typeId checks follow.
    QVERIFY(info.value("port").canConvert<int>());
    QCOMPARE(info.value("port").toInt(), port);
    QCOMPARE(info.value("sshPort").toInt(), sshPort);
    // Numbers, not texts: a receiver reading toInt() must not depend on it.
    QVERIFY(info.value("port").typeId() != QMetaType::QString);
    QVERIFY(info.value("sshPort").typeId() != QMetaType::QString);
}

void TestConnectionDialogQml::okEmitsOnceAndCloses()
{
    auto dialog = openDialog();
    QVERIFY(dialog->window);
    QQuickWindow* w = dialog->window.get();
    // Both tunnels are off yet have values, to show that those values are still returned.
    dialog->window->setProperty(
        "initialInfo", QVariantMap{{"displayName", "Shop"}, {"group", "Prod"}, {"host", "10.0.0.5"}, {"port", 3307},
                                   {"username", "admin"}, {"password", "pw"}, {"database", "shop"},
                                   {"useSsh", false}, {"sshHost", "jump"}, {"sshPort", 2222}, {"sshUser", "ops"},
                                   {"sshPassword", "spw"}, {"useHttp", false}, {"httpUrl", "https://h/t.php"}});

    QSignalSpy accepted(w, SIGNAL(accepted(QVariant)));
    QSignalSpy rejected(w, SIGNAL(rejected()));
    // Still shown while the receiver runs.
    VisibilityProbe probe(w);
    // Connected after the spies, the probe checks that the window was still shown when its slot
    // ran.
    connect(w, SIGNAL(accepted(QVariant)), &probe, SLOT(record()));

    clickItem(w, dialog->item("okButton"));
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(rejected.count(), 0);
    QCOMPARE(probe.calls, 1);
    QVERIFY(probe.visibleWhenCalled);
    // OK emits first and hides the window only afterwards.
    QVERIFY(!w->isVisible());

    const QVariantMap info = mapOf(accepted.at(0).at(0));
    QStringList keys = info.keys();
    QStringList expectedKeys = profileKeys + switchKeys;
    // info.keys() comes back in key order, but expectedKeys does not; sorting both compares them
    // as sets.
    keys.sort();
    expectedKeys.sort();
    QCOMPARE(keys, expectedKeys);
    QCOMPARE(info.value("displayName").toString(), QStringLiteral("Shop"));
    QCOMPARE(info.value("group").toString(), QStringLiteral("Prod"));
    QCOMPARE(info.value("port").toInt(), 3307);
    QCOMPARE(info.value("database").toString(), QStringLiteral("shop"));
    // Check states come back as booleans, not as strings or numbers.
    QCOMPARE(info.value("useSsh").typeId(), QMetaType::Bool);
    QCOMPARE(info.value("useHttp").typeId(), QMetaType::Bool);
    QCOMPARE(info.value("useSsh").toBool(), false);
    // The tunnel values come back even while their tunnel is off.
    QCOMPARE(info.value("sshHost").toString(), QStringLiteral("jump"));
    QCOMPARE(info.value("sshPort").toInt(), 2222);
    QCOMPARE(info.value("sshPassword").toString(), QStringLiteral("spw"));
    QCOMPARE(info.value("httpUrl").toString(), QStringLiteral("https://h/t.php"));
}

void TestConnectionDialogQml::cancelEmitsRejected()
{
    auto dialog = openDialog();
    QVERIFY(dialog->window);
    // A name is set so OK would be enabled; the window and its accepted signal go to the shared
    // helper.
    dialog->setText("nameField", "db");
    PelvorTest::verifyCancelEmitsRejected(dialog->window.get(), SIGNAL(accepted(QVariant)));
}

// Escape is Cancel, as in every other dialog, wherever the focus is.
void TestConnectionDialogQml::escapeCancels()
{
    auto dialog = openDialog();
    QVERIFY(dialog->window);
    QQuickWindow* w = dialog->window.get();
    dialog->setText("nameField", "db");
    w->requestActivate();
    // The key event is sent to the window, so the window must be active before Escape is pressed.
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Focus in the host field checks that a text input does not keep Escape for itself.
    dialog->item("hostField")->forceActiveFocus();
    QSignalSpy accepted(w, SIGNAL(accepted(QVariant)));
    QSignalSpy rejected(w, SIGNAL(rejected()));

    QTest::keyClick(w, Qt::Key_Escape);
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(accepted.count(), 0);
    QVERIFY(!w->isVisible());
}

void TestConnectionDialogQml::savePasswordSwitches_data()
{
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<bool>("savePassword");
    QTest::addColumn<bool>("saveSshPassword");

    // Without the keys both switches default to on; only an explicit false turns one off.
    QTest::newRow("never written") << QVariantMap() << true << true;
    QTest::newRow("keys missing") << QVariantMap{{"displayName", "db"}} << true << true;
    QTest::newRow("password not kept")
        << QVariantMap{{"displayName", "db"}, {"savePassword", false}, {"saveSshPassword", true}} << false << true;
    QTest::newRow("neither kept")
        << QVariantMap{{"displayName", "db"}, {"savePassword", false}, {"saveSshPassword", false}} << false << false;
}

// Each password has a "Save password" box; what it shows comes back in the
// result as a boolean.
void TestConnectionDialogQml::savePasswordSwitches()
{
    QFETCH(QVariantMap, info);
    QFETCH(bool, savePassword);
    QFETCH(bool, saveSshPassword);

    auto dialog = openDialog();
    QVERIFY(dialog->window);
    QQuickWindow* w = dialog->window.get();
    // Rows with an empty map skip the write, so "never written" sees the dialog exactly as it
    // opened.
    if (!info.isEmpty())
        QVERIFY(w->setProperty("initialInfo", info));
    QQuickItem* saveDb = dialog->item("savePassCheck");
    QQuickItem* saveSsh = dialog->item("saveSshPassCheck");
    QVERIFY(saveDb && saveSsh);
    QCOMPARE(saveDb->property("text").toString(), QStringLiteral("Save password"));
    QCOMPARE(saveSsh->property("text").toString(), QStringLiteral("Save password"));
    QCOMPARE(saveDb->property("checked").toBool(), savePassword);
    QCOMPARE(saveSsh->property("checked").toBool(), saveSshPassword);

    dialog->setText("nameField", "db");
    // The click toggles the database switch, so the result must hold its opposite, while the SSH
    // switch keeps its value.
    clickItem(w, saveDb);
    // Created after that click, the spy counts only the OK click.
    QSignalSpy accepted(w, SIGNAL(accepted(QVariant)));
    clickItem(w, dialog->item("okButton"));
    QCOMPARE(accepted.count(), 1);
    const QVariantMap result = mapOf(accepted.at(0).at(0));
    QCOMPARE(result.value("savePassword").typeId(), QMetaType::Bool);
    QCOMPARE(result.value("savePassword").toBool(), !savePassword);
    QCOMPARE(result.value("saveSshPassword").typeId(), QMetaType::Bool);
    QCOMPARE(result.value("saveSshPassword").toBool(), saveSshPassword);
}

void TestConnectionDialogQml::titleBarCloseEmitsNothing()
{
    auto dialog = openDialog();
    QVERIFY(dialog->window);
    // As with Cancel, a name is set so OK would be enabled.
    dialog->setText("nameField", "db");
    PelvorTest::verifyTitleBarCloseEmitsNothing(dialog->window.get(), SIGNAL(accepted(QVariant)));
}

void TestConnectionDialogQml::passwordsMasked()
{
    auto dialog = openDialog();
    QVERIFY(dialog->window);
    for (const char* name : {"passField", "sshPassField"}) {
        QQuickItem* field = dialog->item(QString::fromLatin1(name));
        field->setProperty("text", QStringLiteral("hunter2"));
        QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
        const QString shown = field->property("displayText").toString();
        QVERIFY2(!shown.contains(QLatin1String("hunter2")), name);
        // displayText holds one mask character per typed character: seven for the seven-letter
        // text.
        QCOMPARE(shown.size(), 7);
    }
    // The other fields show what is typed.
    QQuickItem* user = dialog->item("userField");
    user->setProperty("text", QStringLiteral("admin"));
    QCOMPARE(user->property("displayText").toString(), QStringLiteral("admin"));
}

void TestConnectionDialogQml::tunnelSections_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("field");

    QTest::newRow("ssh") << "sshCheck" << "sshSection" << "sshHostField";
    QTest::newRow("http") << "httpCheck" << "httpSection" << "httpUrlField";
}

void TestConnectionDialogQml::tunnelSections()
{
    QFETCH(QString, check);
    QFETCH(QString, section);
    QFETCH(QString, field);

    auto dialog = openDialog();
    QVERIFY(dialog->window);
    QQuickItem* box = dialog->item(check);
    QQuickItem* area = dialog->item(section);
    QQuickItem* input = dialog->item(field);

    // With its box unchecked, a tunnel's section and its field are disabled and dimmed to 0.4
    // opacity, while the box itself stays usable.
    QVERIFY(!area->isEnabled());
    QVERIFY(!input->isEnabled());
    QCOMPARE(area->opacity(), 0.4);
    QVERIFY(box->isEnabled());

    // The box and its label share one middle line.
    QQuickItem* indicator = QmlFixture::item(box, QStringLiteral("indicator"));
    QQuickItem* label = QmlFixture::item(box, QStringLiteral("contentItem"));
    QCOMPARE(indicator->x(), qreal(0));
    // Vertical centres, each the top plus half the height, must be equal for both parts.
    QCOMPARE(indicator->y() + indicator->height() / 2, label->y() + label->height() / 2);

    box->setProperty("checked", true);
    QVERIFY(area->isEnabled());
    QVERIFY(input->isEnabled());
    // QTRY_COMPARE polls, because the opacity need not reach 1.0 at once after checking.
    QTRY_COMPARE(area->opacity(), 1.0);

    input->setProperty("text", QStringLiteral("kept"));
    box->setProperty("checked", false);
    QVERIFY(!input->isEnabled());
    QTRY_COMPARE(area->opacity(), 0.4);
    // Turning the tunnel off disables the field but keeps its text.
    QCOMPARE(input->property("text").toString(), QStringLiteral("kept"));
}

void TestConnectionDialogQml::tabsKeepFields()
{
    auto dialog = openDialog();
    QVERIFY(dialog->window);
    QQuickItem* tabBar = dialog->item("connTabBar");
    dialog->setText("nameField", "kept");

    // Click the third tab: the page stack follows, the fields stay.
    QQuickItem* third = QmlFixture::item(tabBar, QStringLiteral("itemAt(2)"));
    // itemAt(2) is evaluated in the tab bar's scope and gives its third tab button.
    QVERIFY(third);
    clickItem(dialog->window.get(), third);
    // The click moves the bar to index 2 and the page stack follows, showing the HTTP page and
    // hiding the first page's fields.
    QCOMPARE(tabBar->property("currentIndex").toInt(), 2);
    QCOMPARE(dialog->item("pages")->property("currentIndex").toInt(), 2);
    QVERIFY(dialog->item("httpCheck")->isVisible());
    QVERIFY(!dialog->item("nameField")->isVisible());

    QQuickItem* first = QmlFixture::item(tabBar, QStringLiteral("itemAt(0)"));
    clickItem(dialog->window.get(), first);
    // Switching back shows the first page's fields, with the text typed before.
    QCOMPARE(dialog->text("nameField"), QStringLiteral("kept"));
}

void TestConnectionDialogQml::followsTheme()
{
    FakeThemeService service(true);
    auto dialog = std::make_unique<Dialog>();
    // The service is set before the window loads; declared before dialog, it outlives the window.
    dialog->fixture.setThemeService(&service);
    dialog->window.reset(openQmlWindow(dialog->fixture.engine(), dialogUrl));
    QVERIFY(dialog->window);

    QQuickItem* shell = dialog->item("shell");
    // The shell starts dark, because the service was made with true.
    QCOMPARE(shell->property("color").value<QColor>(), QColor("#252526"));
    service.setIsDark(false);
    // The colour changes right after setIsDark, through themeChanged, with no wait.
    QCOMPARE(shell->property("color").value<QColor>(), QColor("#f3f3f3"));
    // color evaluates the expression "color" in the title's scope.
    QCOMPARE(QmlFixture::color(dialog->item("titleText"), "color"), QColor("#1e1e1e"));
    // The window is destroyed here, while the service is still alive.
    dialog->window.reset();
}

PELVOR_TEST_MAIN(TestConnectionDialogQml)
#include "tst_connectiondialogqml.moc"
