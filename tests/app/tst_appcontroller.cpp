/*
 * Checks AppController from outside. Its request methods, invoked by name through the meta-object
 * as QML calls them, must reach the matching slot of the window object it is given; here that is a
 * RecordingWindow that logs each call. Other cases check the connections list built from the
 * profiles file (its keys, order, values, and that it is read afresh on every call), the constant
 * version property, the refused database creation, the sidebar filter signal, and the theme toggle
 * through ThemeManager. init deletes the connections file, so every case starts with no stored
 * profiles.
 */
#include "testmain.h"

#include "app/appcontroller.h"
#include "core/connectionmanager.h"
#include "mainwindow/mainwindow.h"
#include "widgets/thememanager.h"

#include <QMetaMethod>
#include <QSettings>
#include <QSignalSpy>

namespace {

// Stands in for the main window: records every slot call it receives by
// name, with its argument.
class RecordingWindow : public QObject
{
    Q_OBJECT

public:
    // Each received slot call in order, as its name, plus the argument for the group slot.
    QStringList calls;

public slots:
    void handleNewConnection() { calls.append(QStringLiteral("handleNewConnection")); }
    void handleNewConnectionWithGroup(QString group)
    {
        // A null QString formats as empty, so an empty group logs as
        // "handleNewConnectionWithGroup()".
        calls.append(QStringLiteral("handleNewConnectionWithGroup(%1)").arg(group));
    }
    void handleImportProfiles() { calls.append(QStringLiteral("handleImportProfiles")); }
    void handleExportProfiles() { calls.append(QStringLiteral("handleExportProfiles")); }
    void handleNewQuery() { calls.append(QStringLiteral("handleNewQuery")); }
    void handleBackupClicked() { calls.append(QStringLiteral("handleBackupClicked")); }
    void handleFunctionClicked() { calls.append(QStringLiteral("handleFunctionClicked")); }
    void showAboutDialog() { calls.append(QStringLiteral("showAboutDialog")); }
};

// Each field is built from name, so connectionsList can rebuild host and username. The password,
// SSH password and passphrase all contain the word that test searches for, and the tunnel host
// holds the other word it looks for.
ConnectionInfo secretProfile(const QString& name, const QString& group, int port)
{
    ConnectionInfo info;
    info.displayName = name;
    info.host = QStringLiteral("db.") + name + QStringLiteral(".example");
    info.port = port;
    info.username = QStringLiteral("user_") + name;
    info.password = QStringLiteral("db-secret-") + name;
    info.defaultDatabase = QStringLiteral("schema_") + name;
    info.useSsh = true;
    info.sshHost = QStringLiteral("jump.example");
    info.sshUser = QStringLiteral("tunnel");
    info.sshPassword = QStringLiteral("ssh-secret-") + name;
    info.sshPassphrase = QStringLiteral("key-secret-") + name;
    info.group = group;
    return info;
}

} // namespace

class TestAppController : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init before each test function, and before each data row.
    void init();

    void forwardsByName_data();
    void forwardsByName();
    void windowOffersEveryForwardedSlot();
    void ignoredCalls();

    void connectionsList();
    void connectionsReadAfresh();
    void connectionsWithoutFile();

    void appVersionIsConstant();
    void createDatabaseIsRefused();
    void filterSidebarEmitsEveryTime();
    void toggleTheme();
};

void TestAppController::init()
{
    // Removing a missing file only returns false, so a clean start is not a failure.
    QFile::remove(ConnectionManager::connectionsFilePath());
}

void TestAppController::forwardsByName_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("expectedCall");

    const QString id = QStringLiteral("Some Connection");
    const QString db = QStringLiteral("shop");
    // Each row gives a controller method, the arguments it is called with, and the single call
    // string RecordingWindow must log.
    QTest::newRow("new connection") << "requestNewConnection" << QVariantList{} << "handleNewConnection";
    QTest::newRow("new connection in group") << "requestNewConnectionInGroup" << QVariantList{QStringLiteral("Prod")}
                                             << "handleNewConnectionWithGroup(Prod)";
    QTest::newRow("new connection, empty group") << "requestNewConnectionInGroup" << QVariantList{QString()}
                                                 << "handleNewConnectionWithGroup()";
    QTest::newRow("import") << "requestImportProfiles" << QVariantList{} << "handleImportProfiles";
    QTest::newRow("export") << "requestExportProfiles" << QVariantList{} << "handleExportProfiles";
    // These methods take a connection name and a database, yet the logged call carries neither:
    // the window slots they reach take no arguments, so only the slot name is checked.
    QTest::newRow("new query") << "openNewQuery" << QVariantList{id, db} << "handleNewQuery";
    QTest::newRow("new query, empty names") << "openNewQuery" << QVariantList{QString(), QString()}
                                            << "handleNewQuery";
    QTest::newRow("backup") << "openBackup" << QVariantList{id, db} << "handleBackupClicked";
    QTest::newRow("function wizard") << "openFunctionWizard" << QVariantList{id, db} << "handleFunctionClicked";
    QTest::newRow("about") << "showAboutDialog" << QVariantList{} << "showAboutDialog";
}

void TestAppController::forwardsByName()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, expectedCall);

    RecordingWindow window;
    ConnectionManager store;
    AppController controller(&window, &store);

    // Called the way QML calls it: by name, through the meta-object.
    QList<QGenericArgument> args;
    // The strings are all stored before any Q_ARG is built, because Q_ARG keeps only a pointer to
    // its value, and later appends could move the earlier strings.
    QList<QString> strings;
    for (const QVariant& a : arguments)
        strings.append(a.toString());
    for (const QString& s : strings)
        args.append(Q_ARG(QString, s));
    // invokeMethod is called with three arguments, and an empty QGenericArgument counts as absent;
    // a row with two strings gets one pad.
    while (args.size() < 3)
        args.append(QGenericArgument());
    // DirectConnection runs the slot before this returns, so calls is complete at the comparison.
    // A name or argument list with no match makes invokeMethod return false.
    QVERIFY(QMetaObject::invokeMethod(&controller, method.toLatin1().constData(), Qt::DirectConnection,
                                      args.at(0), args.at(1), args.at(2)));

    // Exactly one call: nothing extra is forwarded.
    QCOMPARE(window.calls, QStringList{expectedCall});
}

void TestAppController::windowOffersEveryForwardedSlot()
{
    // The controller finds its slots by name only: a renamed window slot
    // would silently break a QML action.
    const char* const names[] = {
        "handleNewConnection()", "handleNewConnectionWithGroup(QString)", "handleImportProfiles()",
        "handleExportProfiles()", "handleNewQuery()", "handleBackupClicked()",
        "handleFunctionClicked()", "showAboutDialog()",
    };
    // The real MainWindow's meta-object is checked, since forwardsByName uses RecordingWindow and
    // would not notice a renamed slot; indexOfMethod takes normalized signatures.
    const QMetaObject& meta = MainWindow::staticMetaObject;
    for (const char* slot : names) {
        const int index = meta.indexOfMethod(slot);
        QVERIFY2(index >= 0, slot);
        QVERIFY2(meta.method(index).methodType() == QMetaMethod::Slot, slot);
    }
}

void TestAppController::ignoredCalls()
{
    RecordingWindow window;
    ConnectionManager store;
    // A profile named "a" exists, so the call is ignored even though its target exists.
    store.saveConnections({secretProfile(QStringLiteral("a"), QString(), 3306)});
    AppController controller(&window, &store);

    // openTable neither reaches the window nor records an error.
    controller.openTable(QStringLiteral("a"), QStringLiteral("shop"), QStringLiteral("orders"));
    QVERIFY(window.calls.isEmpty());
    QCOMPARE(controller.lastError(), QString());
}

void TestAppController::connectionsList()
{
    ConnectionManager store;
    // Two profiles share the name "alpha" in different groups, and each must appear as its own
    // entry.
    QVERIFY(store.saveConnections({
        secretProfile(QStringLiteral("alpha"), QStringLiteral("Prod"), 3307),
        secretProfile(QStringLiteral("beta"), QString(), 3306),
        secretProfile(QStringLiteral("alpha"), QStringLiteral("Test"), 13306),
    }));
    RecordingWindow window;
    AppController controller(&window, &store);

    // Read through the property system, as QML reads it.
    const QVariantList list = controller.property("connections").toList();
    QCOMPARE(list.size(), 3);

    struct Expected { const char* name; const char* group; int port; };
    // Entries are expected in saved order.
    const Expected expected[] = {{"alpha", "Prod", 3307}, {"beta", "", 3306}, {"alpha", "Test", 13306}};
    // The sorted key list must be exactly these six, so no password or tunnel field is present.
    const QStringList keys = {"group", "host", "id", "name", "port", "username"};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap entry = list.at(i).toMap();
        QStringList entryKeys = entry.keys();
        entryKeys.sort();
        QCOMPARE(entryKeys, keys);
        const QString name = QString::fromLatin1(expected[i].name);
        QCOMPARE(entry.value("id").toString(), name);
        QCOMPARE(entry.value("name").toString(), name);
        QCOMPARE(entry.value("group").toString(), QString::fromLatin1(expected[i].group));
        // An empty group still comes back as a QString, not as an invalid variant.
        QCOMPARE(entry.value("group").typeId(), QMetaType::QString);
        QCOMPARE(entry.value("port").typeId(), QMetaType::Int);
        QCOMPARE(entry.value("port").toInt(), expected[i].port);
        QCOMPARE(entry.value("host").toString(), QStringLiteral("db.") + name + QStringLiteral(".example"));
        QCOMPARE(entry.value("username").toString(), QStringLiteral("user_") + name);
        // No secret and no tunnel setting leaves the process this way.
        for (const QVariant& value : entry) {
            QVERIFY2(!value.toString().contains(QLatin1String("secret")), qPrintable(value.toString()));
            QVERIFY(!value.toString().contains(QLatin1String("jump")));
        }
    }
}

void TestAppController::connectionsReadAfresh()
{
    ConnectionManager store;
    RecordingWindow window;
    AppController controller(&window, &store);
    QSignalSpy changed(&controller, &AppController::connectionsChanged);

    QVERIFY(store.saveConnections({secretProfile(QStringLiteral("one"), QString(), 3306)}));
    // The controller sees what its own store object wrote.
    QCOMPARE(controller.connections().size(), 1);

    // Written by another store object, as the window's dialogs do.
    ConnectionManager other;
    // saveConnection adds to the file, so the list grows to two, with "two" second.
    QVERIFY(other.saveConnection(secretProfile(QStringLiteral("two"), QString(), 3306)));
    const QVariantList list = controller.connections();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(1).toMap().value("name").toString(), QStringLiteral("two"));
    // Neither write emits connectionsChanged; the list is fresh only because it is read on each
    // call.
    QCOMPARE(changed.count(), 0);
}

void TestAppController::connectionsWithoutFile()
{
    ConnectionManager store;
    RecordingWindow window;
    AppController controller(&window, &store);
    // With no file, the list is empty.
    QVERIFY(controller.connections().isEmpty());
}

void TestAppController::appVersionIsConstant()
{
    ConnectionManager store;
    // A null window is accepted when no call is forwarded.
    AppController controller(nullptr, &store);
    QCOMPARE(controller.property("appVersion").toString(), QStringLiteral("1.0.9"));
    const QMetaObject* meta = controller.metaObject();
    const QMetaProperty property = meta->property(meta->indexOfProperty("appVersion"));
    // Declared constant and read-only, so QML binds to it once.
    QVERIFY(property.isConstant());
    QVERIFY(!property.isWritable());
}

void TestAppController::createDatabaseIsRefused()
{
    RecordingWindow window;
    ConnectionManager store;
    AppController controller(&window, &store);
    QCOMPARE(controller.lastError(), QString());

    // Starts as true, so the check below proves the call wrote false.
    bool result = true;
    // Invoked by name with a return argument, the way QML receives a bool.
    QVERIFY(QMetaObject::invokeMethod(&controller, "createDatabase", Qt::DirectConnection, Q_RETURN_ARG(bool, result),
                                      Q_ARG(QString, QStringLiteral("conn")), Q_ARG(QString, QStringLiteral("shop")),
                                      Q_ARG(QString, QStringLiteral("utf8mb4")),
                                      Q_ARG(QString, QStringLiteral("utf8mb4_bin"))));
    QVERIFY(!result);
    QVERIFY(controller.lastError().contains(QLatin1String("not supported")));
    // A refused request does not reach the window.
    QVERIFY(window.calls.isEmpty());
}

void TestAppController::filterSidebarEmitsEveryTime()
{
    ConnectionManager store;
    AppController controller(nullptr, &store);
    QSignalSpy spy(&controller, &AppController::sidebarFilterChanged);
    // The same text twice and then an empty filter: every call emits, with no check for repeats.
    controller.filterSidebar(QStringLiteral("prod"));
    controller.filterSidebar(QStringLiteral("prod"));
    controller.filterSidebar(QString());
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("prod"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("prod"));
    QCOMPARE(spy.at(2).at(0).toString(), QString());
}

void TestAppController::toggleTheme()
{
    ConnectionManager store;
    AppController controller(nullptr, &store);
    ThemeManager* theme = ThemeManager::instance();
    // The singleton and the stored setting keep their state across tests, so the starting value is
    // read rather than assumed.
    const bool before = theme->isDark();
    QSignalSpy changed(theme, &ThemeManager::themeChanged);

    controller.toggleTheme();
    QCOMPARE(controller.themeDark(), !before);
    QCOMPARE(theme->isDark(), !before);
    // Read straight from the settings file, showing that the toggle saved the new value under
    // "ui/darkMode".
    QCOMPARE(QSettings(QStringLiteral("PelvorTeam"), QStringLiteral("Pelvor")).value("ui/darkMode").toBool(), !before);

    // Toggled back, so the stored setting and the singleton end as they began.
    controller.toggleTheme();
    QCOMPARE(controller.themeDark(), before);
    // One themeChanged per toggle.
    QCOMPARE(changed.count(), 2);
}

PELVOR_TEST_MAIN(TestAppController)
#include "tst_appcontroller.moc"
