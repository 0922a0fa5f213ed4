/*
 * Exercises the Pelvor module's QML Theme singleton against a table of expected values and against
 * the widget-side colour constants. Each test builds a QmlFixture, may attach a theme service, and
 * reads the singleton's properties through its meta-object. The service is either a fake with a
 * fixed dark flag or the shared ThemeManager instance. The helpers in the anonymous namespace turn
 * the singleton's own properties into a list or a name-to-value map, so whole states can be
 * compared before and after a switch. Because init makes every warning fail the running test, each
 * document here must load silently.
 */
#include "testmain.h"

#include "widgets/themecolors.h"
#include "widgets/thememanager.h"
#include "fakethemeservice.h"
#include "qmlfixture.h"

#include <QFile>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QSignalSpy>

// Generated with the module: registers "Pelvor" 1.0 with the type registry.
void qml_register_types_Pelvor();

// Qt Test runs initTestCase once before everything and init before each test function. Each slot
// ending in _data supplies the rows for the slot of the same name without that suffix.
class TestQmlTheme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void qmldirInResources();
    void moduleImport_data();
    void moduleImport();
    void everyControlLoadsWithoutWarnings();
    void componentsFolderOffersTheSameFiles();

    void darkWithoutThemeService();
    void values_data();
    void values();
    void switchChangesOnlyTwoValuedColours();
    void oneInstanceForEveryDocument();
    void sameValuesAsWidgetColours_data();
    void sameValuesAsWidgetColours();
    void followsThemeManager();
};

namespace {

// One row of the expected table: a property name and the value the singleton must report under the
// dark and the light theme. Rows whose two values are equal describe properties that must not
// change on a switch.
struct ThemeValue
{
    const char* name;
    QVariant dark;
    QVariant light;
};

// Wraps a QColor parsed from hex text in a QVariant, so sameValue takes its colour branch. An
// eight-digit string is read alpha first, so "#80000000" gives alpha 128 and red, green and blue
// 0.
QVariant c(const char* text) { return QColor(QLatin1String(text)); }

// Every property of Theme in declaration order, with its value per theme.
const QList<ThemeValue>& themeTable()
{
    // Built once on first call and returned by reference. Row order must match the singleton's
    // declaration order, because values() compares the two name lists with an order-sensitive
    // QCOMPARE. Integer literals become int variants, while 12.0 becomes a double, which sameValue
    // checks by type.
    static const QList<ThemeValue> table = {
        {"isDark", true, false},
        {"bgDeep", c("#121212"), c("#f0f0f0")},
        {"bgBase", c("#1e1e1e"), c("#ffffff")},
        {"bgPanel", c("#252526"), c("#f3f3f3")},
        {"bgSurface", c("#2d2d30"), c("#e8e8e8")},
        {"bgControl", c("#3e3e42"), c("#d4d4d4")},
        {"bgHover", c("#4e4e52"), c("#c0c0c0")},
        {"bgSelected", c("#094771"), c("#cce4f7")},
        {"selectionBg", c("#007acc"), c("#cce5f7")},
        {"selectionText", c("#ffffff"), c("#1e1e1e")},
        {"accent", c("#007acc"), c("#007acc")},
        {"accentHover", c("#0097fb"), c("#0097fb")},
        {"accentPress", c("#005f9e"), c("#005f9e")},
        {"accentMuted", c("#094771"), c("#dce9f8")},
        {"textPrimary", c("#e0e0e0"), c("#1e1e1e")},
        {"textSecondary", c("#cccccc"), c("#333333")},
        {"textMuted", c("#888888"), c("#6e6e6e")},
        {"textDisabled", c("#555555"), c("#999999")},
        {"textWhite", c("#ffffff"), c("#1e1e1e")},
        {"border", c("#3c3c3c"), c("#d0d0d0")},
        {"borderFocus", c("#007acc"), c("#007acc")},
        {"borderLight", c("#555555"), c("#bbbbbb")},
        {"success", c("#2e8b57"), c("#2e8b57")},
        {"successLight", c("#28a745"), c("#28a745")},
        {"danger", c("#d32f2f"), c("#d32f2f")},
        {"dangerLight", c("#e74c3c"), c("#e74c3c")},
        {"warning", c("#f0a500"), c("#f0a500")},
        {"syntaxKeyword", c("#569cd6"), c("#0000ff")},
        {"syntaxFunction", c("#dcdcaa"), c("#795e26")},
        {"syntaxNumber", c("#b5cea8"), c("#098658")},
        {"syntaxString", c("#ce9178"), c("#a31515")},
        {"syntaxVar", c("#9cdcfe"), c("#001080")},
        {"syntaxComment", c("#6a9955"), c("#008000")},
        {"fontFamily", QStringLiteral("Segoe UI"), QStringLiteral("Segoe UI")},
        {"fontMono", QStringLiteral("Consolas"), QStringLiteral("Consolas")},
        {"fontSizeXs", 10, 10},
        {"fontSizeSm", 11, 11},
        {"fontSizeBase", 12, 12},
        {"fontSizeMd", 13, 13},
        {"fontSizeLg", 15, 15},
        {"fontSizeXl", 18, 18},
        {"fontSizeHero", 32, 32},
        {"spacing", 8, 8},
        {"spacingMd", 12, 12},
        {"spacingLg", 20, 20},
        {"radius", 4, 4},
        {"radiusMd", 6, 6},
        {"radiusLg", 8, 8},
        {"radiusXl", 12, 12},
        {"shadowRadius", 12.0, 12.0},
        {"shadowColor", c("#80000000"), c("#40000000")},
        {"animFast", 120, 120},
        {"animNormal", 200, 200},
        {"animSlow", 350, 350},
    };
    return table;
}

// The properties Theme declares itself, in declaration order.
QList<QMetaProperty> ownProperties(QObject* theme)
{
    QList<QMetaProperty> result;
    const QMetaObject* meta = theme->metaObject();
    // Starting at QObject's property count skips inherited properties such as objectName, so only
    // the properties added below QObject are returned, in meta-object order.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
        result.append(meta->property(i));
    return result;
}

// Maps each own property name to its current value, so two snapshots taken around a switch can be
// compared name by name with QVariant equality.
QVariantMap snapshot(QObject* theme)
{
    QVariantMap values;
    for (const QMetaProperty& property : ownProperties(theme))
        values.insert(QString::fromLatin1(property.name()), property.read(theme));
    return values;
}

// Colours go through sameColor instead of QVariant equality. A double must also be stored as a
// double, so a property holding int 12 fails against the 12.0 shadowRadius row. Bools, ints and
// strings use plain QVariant equality.
bool sameValue(const QVariant& actual, const QVariant& expected)
{
    if (expected.metaType().id() == QMetaType::QColor)
        return sameColor(actual.value<QColor>(), expected.value<QColor>());
    if (expected.metaType().id() == QMetaType::Double)
        return actual.metaType().id() == QMetaType::Double && actual.toDouble() == expected.toDouble();
    return actual == expected;
}

// Instantiates every component the module exports, under the Basic style. The panel binding on
// Theme.bgPanel shows which theme the fixture's service put the singleton in.
const QByteArray everyControlPage = R"(
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pelvor

Item {
    width: 400; height: 300
    property color panel: Theme.bgPanel
    ColumnLayout {
        width: 300
        LabeledField {
            Layout.fillWidth: true
            label: "Name"
            required: true
            input: PvTextField { width: parent.width; placeholderText: "name" }
        }
        LabeledField {
            Layout.fillWidth: true
            label: "Charset"
            input: PvComboBox { width: parent.width; model: ["utf8mb4", "latin1"] }
        }
        PvButton { text: "OK"; primary: true }
        PvButton { text: "Drop"; danger: true }
        PvButton { text: "Flat"; flat: true }
    }
}
)";

} // namespace

void TestQmlTheme::initTestCase()
{
    // The style has to be chosen before Qt Quick Controls are first imported by any engine, and
    // the documents below import QtQuick.Controls.Basic.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void TestQmlTheme::init()
{
    // The pattern matches every message, so any warning fails the running test. Qt Test resets
    // this after each test function, which is why it is set in init rather than once.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestQmlTheme::qmldirInResources()
{
    // The module's qmldir must be reachable both at the resource root and under the module's URI
    // path, with identical contents.
    QFile atRoot(QStringLiteral(":/qmldir"));
    QFile underUri(QStringLiteral(":/Pelvor/qmldir"));
    QVERIFY(atRoot.open(QIODevice::ReadOnly));
    QVERIFY(underUri.open(QIODevice::ReadOnly));
    const QByteArray text = atRoot.readAll();
    QCOMPARE(underUri.readAll(), text);

    // The optional carriage return accepts either line ending, and SkipEmptyParts drops blank
    // lines so that entry 0 is the module line.
    const QStringList lines = QString::fromUtf8(text).split(QRegularExpression(QStringLiteral("\r?\n")),
                                                            Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("module Pelvor"));
    const QStringList needed = {
        QStringLiteral("typeinfo Pelvor.qmltypes"),
        QStringLiteral("prefer :/"),
        QStringLiteral("singleton Theme 1.0 src/qml/Theme.qml"),
        QStringLiteral("LabeledField 1.0 src/qml/components/LabeledField.qml"),
        QStringLiteral("PvButton 1.0 src/qml/components/PvButton.qml"),
        QStringLiteral("PvComboBox 1.0 src/qml/components/PvComboBox.qml"),
        QStringLiteral("PvTextField 1.0 src/qml/components/PvTextField.qml"),
        QStringLiteral("depends QtQuick"),
    };
    for (const QString& line : needed)
        QVERIFY2(lines.contains(line), qPrintable(line));

    // Every type line names a file that is in the resources at that path,
    // and the singleton comes before the components.
    int typeLines = 0;
    // A type line is name, version and path, optionally after the word singleton. For example,
    // "singleton Theme 1.0 src/qml/Theme.qml" yields the entry Theme, 1.0, src/qml/Theme.qml, and
    // :/src/qml/Theme.qml must exist. Lines such as "depends QtQuick" or "prefer :/" have no
    // three-field 1.0 entry and are skipped.
    for (const QString& line : lines) {
        const QStringList parts = line.split(QLatin1Char(' '));
        const bool singleton = parts.value(0) == QLatin1String("singleton");
        const QStringList entry = singleton ? parts.mid(1) : parts;
        if (entry.size() != 3 || entry.at(1) != QLatin1String("1.0"))
            continue;
        QVERIFY2(QFile::exists(QStringLiteral(":/") + entry.at(2)), qPrintable(line));
        // Theme must be exactly the singleton entry, and the singleton must be the first type line
        // seen.
        QCOMPARE(singleton, entry.at(0) == QLatin1String("Theme"));
        if (singleton)
            QCOMPARE(typeLines, 0);
        ++typeLines;
    }
    // Five covers the singleton plus the four component lines required above.
    QVERIFY(typeLines >= 5);
}

void TestQmlTheme::moduleImport_data()
{
    QTest::addColumn<QByteArray>("import");
    QTest::addColumn<bool>("loads");

    // Each row pairs an import line with whether the document must load. The 1.1 and 2.0 imports
    // must fail, reporting the module as not installed.
    QTest::newRow("without version") << QByteArray("import Pelvor") << true;
    QTest::newRow("version 1.0") << QByteArray("import Pelvor 1.0") << true;
    QTest::newRow("version 1.1") << QByteArray("import Pelvor 1.1") << false;
    QTest::newRow("version 2.0") << QByteArray("import Pelvor 2.0") << false;
}

void TestQmlTheme::moduleImport()
{
    QFETCH(QByteArray, import);
    QFETCH(bool, loads);

    // Running the registration function again is harmless and keeps the
    // exported symbol in use.
    qml_register_types_Pelvor();

    QmlFixture fixture;
    // The document reads Theme.bgBase. No service is attached here, so a successful load gives the
    // dark value 0x1e1e1e, as darkWithoutThemeService also expects.
    QObject* object = fixture.create("import QtQuick\n" + import + "\nQtObject { property color c: Theme.bgBase }");
    QCOMPARE(object != nullptr, loads);
    if (loads)
        QVERIFY(sameColor(object->property("c").value<QColor>(), QColor(0x1e, 0x1e, 0x1e)));
    else
        QVERIFY2(fixture.errors().contains(QLatin1String("not installed")), qPrintable(fixture.errors()));
}

void TestQmlTheme::everyControlLoadsWithoutWarnings()
{
    // The fake service is light, so panel must be the light bgPanel 0xf3f3f3 rather than the dark
    // 0x252526. Together with init's warning check, this shows every control loads in the light
    // theme without warnings.
    FakeThemeService service(false);
    QmlFixture fixture;
    fixture.setThemeService(&service);
    QObject* page = fixture.create(everyControlPage);
    QVERIFY2(page, qPrintable(fixture.errors()));
    QVERIFY(sameColor(page->property("panel").value<QColor>(), QColor(0xf3, 0xf3, 0xf3)));
}

void TestQmlTheme::componentsFolderOffersTheSameFiles()
{
    // A document in the dialogs folder reaches the controls through the
    // module and through the folder "../components"; both must give the same
    // compiled file, and having both imports must not make a name ambiguous.
    QmlFixture fixture;
    // Giving the inline document this URL places it in the dialogs folder, so the relative import
    // "../components" resolves against qrc:/src/qml/.
    const QUrl dialogUrl(QStringLiteral("qrc:/src/qml/dialogs/Probe.qml"));
    // Returns the created PvButton's meta-object, or null on any failure. Comparing meta-objects
    // rather than instances shows whether the different import routes resolved to one compiled
    // type. Load errors are printed, and the null is caught by the QVERIFY after the three calls.
    auto createButton = [&](const QByteArray& imports) -> const QMetaObject* {
        QQmlComponent component(&fixture.engine());
        component.setData("import QtQuick\nimport QtQuick.Controls.Basic\n" + imports + R"(
Item {
    property Item button: PvButton { text: "OK" }
    property Item field: LabeledField { label: "Name" }
}
)", dialogUrl);
        if (!component.isReady()) {
            qCritical("%s", qPrintable(component.errorString()));
            return nullptr;
        }
        QScopedPointer<QObject> object(component.create());
        auto* button = object ? object->property("button").value<QObject*>() : nullptr;
        return button ? button->metaObject() : nullptr;
    };

    const QMetaObject* viaModule = createButton("import Pelvor\n");
    const QMetaObject* viaFolder = createButton("import \"../components\"\n");
    const QMetaObject* viaBoth = createButton("import Pelvor\nimport \"../components\"\n");
    QVERIFY(viaModule && viaFolder && viaBoth);
    QCOMPARE(viaFolder, viaModule);
    QCOMPARE(viaBoth, viaModule);
}

// With no service attached, the singleton must report dark: isDark true, bgBase 0x1e1e1e and
// textWhite white.
void TestQmlTheme::darkWithoutThemeService()
{
    QmlFixture fixture;
    QObject* theme = fixture.theme();
    QVERIFY(theme);
    QCOMPARE(theme->property("isDark").toBool(), true);
    QVERIFY(sameColor(theme->property("bgBase").value<QColor>(), QColor(0x1e, 0x1e, 0x1e)));
    QVERIFY(sameColor(theme->property("textWhite").value<QColor>(), Qt::white));
}

void TestQmlTheme::values_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

void TestQmlTheme::values()
{
    QFETCH(bool, dark);

    FakeThemeService service(dark);
    QmlFixture fixture;
    fixture.setThemeService(&service);
    QObject* theme = fixture.theme();
    QVERIFY(theme);

    // Every own property must be read-only, and the declared names must equal the table's names in
    // the same order. Adding, removing or reordering a Theme property therefore also means editing
    // themeTable.
    const QList<QMetaProperty> properties = ownProperties(theme);
    QStringList declared;
    for (const QMetaProperty& property : properties) {
        declared.append(QString::fromLatin1(property.name()));
        QVERIFY2(!property.isWritable(), property.name());
    }
    QStringList expectedNames;
    for (const ThemeValue& value : themeTable())
        expectedNames.append(QString::fromLatin1(value.name));
    QCOMPARE(declared, expectedNames);

    // Each property is checked against the column for the active theme. A failure message carries
    // the name, the actual value and the expected value as text.
    for (const ThemeValue& value : themeTable()) {
        const QVariant actual = theme->property(value.name);
        const QVariant& expected = dark ? value.dark : value.light;
        QVERIFY2(sameValue(actual, expected),
                 qPrintable(QStringLiteral("%1: %2, expected %3")
                                .arg(QLatin1String(value.name), actual.toString(), expected.toString())));
    }

    // Close values that must stay apart.
    const QColor shadow = theme->property("shadowColor").value<QColor>();
    // From the table, the dark "#80000000" has alpha 0x80 = 128 and the light "#40000000" has
    // alpha 0x40 = 64, both with red 0. Channels read in another order would fail these checks.
    QCOMPARE(shadow.alpha(), dark ? 128 : 64);
    QCOMPARE(shadow.red(), 0);
    QVERIFY(theme->property("bgSelected") != theme->property("selectionBg"));
}

void TestQmlTheme::switchChangesOnlyTwoValuedColours()
{
    FakeThemeService service(true);
    QmlFixture fixture;
    fixture.setThemeService(&service);
    QObject* theme = fixture.theme();
    QVERIFY(theme);

    QStringList twoValued;
    // Collects the rows whose dark and light values differ, in table order. The count 25 must be
    // raised whenever a new two-valued row is added.
    for (const ThemeValue& value : themeTable()) {
        if (value.dark != value.light)
            twoValued.append(QString::fromLatin1(value.name));
    }
    QCOMPARE(twoValued.size(), 25); // isDark and the 24 two-valued colours

    // Watch every notify signal.
    QList<QSharedPointer<QSignalSpy>> spies;
    QStringList names;
    for (const QMetaProperty& property : ownProperties(theme)) {
        QVERIFY2(property.hasNotifySignal(), property.name());
        // One spy per own property, built from its notify signal and appended in the same order as
        // names, so spies.at(i) always belongs to names.at(i).
        spies.append(QSharedPointer<QSignalSpy>::create(theme, property.notifySignal()));
        names.append(QString::fromLatin1(property.name()));
    }

    // The service starts dark, so the first pass switches to light and the second back to dark. In
    // both directions exactly the two-valued properties must change and emit notify. Clearing the
    // spies inside the loop keeps counts from carrying over into the next pass.
    for (bool dark : {false, true}) {
        const QVariantMap before = snapshot(theme);
        service.setIsDark(dark);
        const QVariantMap after = snapshot(theme);

        QStringList changed;
        QStringList signalled;
        for (int i = 0; i < names.size(); ++i) {
            // changed and signalled follow property order while twoValued follows table order. The
            // list comparisons below hold only because values() ties those two orders together.
            if (before.value(names.at(i)) != after.value(names.at(i)))
                changed.append(names.at(i));
            if (spies.at(i)->count() > 0)
                signalled.append(names.at(i));
            spies.at(i)->clear();
        }
        QCOMPARE(changed, twoValued);
        QCOMPARE(signalled, twoValued);
        QCOMPARE(theme->property("isDark").toBool(), dark);
    }
}

void TestQmlTheme::oneInstanceForEveryDocument()
{
    // The welcome page and a dialog are separate documents of one engine;
    // one switch restyles both, without reloading either.
    FakeThemeService service(true);
    QmlFixture fixture;
    fixture.setThemeService(&service);
    // Each document stores the singleton object itself. Equal pointers from two documents of one
    // engine show that they share a single instance.
    const QByteArray document = R"(
import QtQuick
import Pelvor
QtObject { property QtObject theme: Theme; property color panel: Theme.bgPanel }
)";
    QObject* welcome = fixture.create(document);
    QObject* dialog = fixture.create(document);
    QVERIFY(welcome && dialog);
    QCOMPARE(welcome->property("theme").value<QObject*>(), dialog->property("theme").value<QObject*>());

    // A single switch to light must update panel in both documents to the light bgPanel, without
    // recreating either.
    service.setIsDark(false);
    for (QObject* screen : {welcome, dialog})
        QVERIFY(sameColor(screen->property("panel").value<QColor>(), QColor(0xf3, 0xf3, 0xf3)));
}

void TestQmlTheme::sameValuesAsWidgetColours_data()
{
    QTest::addColumn<QString>("dark");
    QTest::addColumn<QString>("light");

    // Rows come from the widget-side colour constants. pair takes a constant's dark and light
    // strings, while single repeats one string in both columns. Each row tag is also the QML
    // property name read by the test.
    auto pair = [](const char* name, const ThemeColorPair& colour) {
        QTest::newRow(name) << QString::fromLatin1(colour.dark) << QString::fromLatin1(colour.light);
    };
    auto single = [](const char* name, const char* colour) {
        QTest::newRow(name) << QString::fromLatin1(colour) << QString::fromLatin1(colour);
    };

    pair("bgDeep", bgDeep);
    pair("bgBase", bgBase);
    pair("bgPanel", bgPanel);
    pair("bgSurface", bgSurface);
    pair("bgControl", bgControl);
    pair("bgHover", bgHover);
    pair("selectionBg", selectionBg);
    pair("selectionText", selectionText);
    pair("accentMuted", accentMuted);
    pair("textPrimary", textPrimary);
    pair("textSecondary", textSecondary);
    pair("textMuted", textMuted);
    pair("textDisabled", textDisabled);
    pair("textWhite", textWhite);
    pair("border", border);
    pair("borderLight", borderLight);
    single("accent", accent);
    single("accentHover", accentHover);
    single("accentPress", accentPress);
    single("borderFocus", borderFocus);
    single("success", success);
    single("successLight", successLight);
    single("danger", danger);
    single("dangerLight", dangerLight);
    single("warning", warning);
    pair("syntaxKeyword", syntaxKeyword);
    pair("syntaxFunction", syntaxFunction);
    pair("syntaxNumber", syntaxNumber);
    pair("syntaxString", syntaxString);
    pair("syntaxVar", syntaxVar);
    pair("syntaxComment", syntaxComment);
}

void TestQmlTheme::sameValuesAsWidgetColours()
{
    QFETCH(QString, dark);
    QFETCH(QString, light);
    // The row tag names the Theme property to read, for example "bgPanel".
    const QByteArray name = QTest::currentDataTag();

    // Driven by the real theme service, so the widget side's active colour
    // and the QML side's value are compared in the same theme.
    ThemeManager* service = ThemeManager::instance();
    QmlFixture fixture;
    fixture.setThemeService(service);
    QObject* theme = fixture.theme();
    QVERIFY(theme);

    // Each row switches the shared service to dark and then to light. In both states the widget
    // side's isDarkThemeActive must agree. QColor::name yields lowercase #rrggbb, so the widget
    // string is lowercased before comparing.
    for (bool isDark : {true, false}) {
        service->setIsDark(isDark);
        QCOMPARE(theme->property("isDark").toBool(), isDark);
        const QString expected = isDark ? dark : light;
        QCOMPARE(isDarkThemeActive(), isDark);
        QCOMPARE(theme->property(name.constData()).value<QColor>().name(), expected.toLower());
    }
    // The service is process-wide, so each row leaves it dark on the way out.
    service->setIsDark(true);
}

void TestQmlTheme::followsThemeManager()
{
    ThemeManager* service = ThemeManager::instance();
    // The shared instance may be in any state from earlier tests, so it is set dark before the
    // fixture reads it.
    service->setIsDark(true);
    QmlFixture fixture;
    fixture.setThemeService(service);
    // The watched binding bumps a counter every time it runs, so evaluations counts how often a
    // binding on Theme.bgDeep is re-run. Changing a member of the object held in the var property
    // does not notify, so the increment does not itself re-trigger anything.
    QObject* page = fixture.create(R"(
import QtQuick
import Pelvor
QtObject {
    property QtObject theme: Theme
    property var counter: ({ evaluations: 0 })
    property color watched: { counter.evaluations++; return Theme.bgDeep }
}
)");
    QVERIFY2(page, qPrintable(fixture.errors()));
    auto* theme = page->property("theme").value<QObject*>();
    QVERIFY(theme);
    auto evaluations = [&] { return QmlFixture::eval(page, QStringLiteral("counter.evaluations")).toInt(); };
    QCOMPARE(theme->property("isDark").toBool(), true);
    // One evaluation comes from creating the document.
    QCOMPARE(evaluations(), 1);

    QSignalSpy changes(service, &ThemeManager::themeChanged);
    service->toggle();
    // Toggling from dark emits themeChanged once and yields the light values. shadowColor is read
    // with HexArgb so that its alpha byte is part of the text. Single-valued entries such as
    // accent and fontSizeBase stay as they were.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(theme->property("isDark").toBool(), false);
    QCOMPARE(theme->property("bgDeep").value<QColor>().name(), QStringLiteral("#f0f0f0"));
    QCOMPARE(theme->property("textWhite").value<QColor>().name(), QStringLiteral("#1e1e1e"));
    QCOMPARE(theme->property("shadowColor").value<QColor>().name(QColor::HexArgb), QStringLiteral("#40000000"));
    QCOMPARE(theme->property("accent").value<QColor>().name(), QStringLiteral("#007acc"));
    QCOMPARE(theme->property("fontSizeBase").toInt(), 12);
    QCOMPARE(page->property("watched").value<QColor>().name(), QStringLiteral("#f0f0f0"));
    // The binding reads only bgDeep, so the switch re-runs it exactly once even though many
    // properties changed.
    QCOMPARE(evaluations(), 2);

    // Writing the value it already has announces nothing and re-evaluates
    // nothing.
    service->setIsDark(false);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(evaluations(), 2);

    // Toggling back to dark re-runs the binding once more, giving the dark bgDeep 0x121212 and a
    // count of 3.
    service->toggle();
    QCOMPARE(theme->property("isDark").toBool(), true);
    QCOMPARE(page->property("watched").value<QColor>().name(), QStringLiteral("#121212"));
    QCOMPARE(evaluations(), 3);
}

PELVOR_TEST_MAIN(TestQmlTheme)
#include "tst_qmltheme.moc"
