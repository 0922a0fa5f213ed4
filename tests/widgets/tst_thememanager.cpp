/*
 * Tests the ThemeManager singleton: loading the stored choice from QSettings, switching through
 * setIsDark(), toggle() and the "isDark" property, the themeChanged signal and context-bound
 * callbacks, the palette and application style sheet that applyTheme() builds, and whether that
 * sheet really paints windows and menus. Because the manager is one instance for the whole process
 * and its choice is kept in QSettings under "ui/darkMode", init() removes the stored key, reloads,
 * and clears qApp's style sheet before every test, so each starts in dark with nothing stored. The
 * expected sheet is built independently from a rule table and a colour table, and the real sheet
 * is cut into rules to compare them one by one.
 */
#include "testmain.h"

#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QDialog>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPalette>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

namespace {

// The settings key read and written by the helpers below.
const QString kKey = QStringLiteral("ui/darkMode");

// The stored text of "ui/darkMode", or "<absent>". Compared as text because
// the settings file hands a bool back as the text "true" or "false".
QString storedDarkMode()
{
    // The tests rely on the manager storing its choice under these same organisation and
    // application names; the toggle tests read its writes back here.
    QSettings settings(QStringLiteral("PelvorTeam"), QStringLiteral("Pelvor"));
    const QVariant value = settings.value(kKey);
    return value.isValid() ? value.toString() : QStringLiteral("<absent>");
}

const QString kAbsent = QStringLiteral("<absent>");

void storeDarkMode(const QVariant& value)
{
    QSettings settings(QStringLiteral("PelvorTeam"), QStringLiteral("Pelvor"));
    // An invalid QVariant removes the key, which stands for "nothing stored".
    if (value.isValid())
        settings.setValue(kKey, value);
    else
        settings.remove(kKey);
}

// Brings the singleton back to the dark theme with nothing stored.
void resetToDark()
{
    // With the key gone, loading gives the dark theme, as the "absent" row of loadAndApply()
    // expects.
    storeDarkMode(QVariant());
    ThemeManager::instance()->loadSettings();
}

// One rule of the application style sheet: selector and declarations, with
// colours written as {name}. The text is written out here independently of
// the code's template.
struct Rule
{
    const char* selector;
    const char* declarations;
};

// The order is the sheet's order: styleSheet() compares the rules one by one at each index and
// then the whole joined text.
const Rule kRules[] = {
    {"QMainWindow", "background-color: {bgBase};"},
    {"QDialog", "background-color: {bgPanel}; color: {textPrimary};"},
    {"QSplitter::handle", "background-color: {border};"},
    {"QScrollBar:vertical", "background: {bgBase}; width: 12px; margin: 0px;"},
    {"QScrollBar::handle:vertical", "background: {border}; min-height: 20px; border-radius: 4px; margin: 2px;"},
    {"QScrollBar::handle:vertical:hover", "background: {borderLight};"},
    {"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical", "height: 0px;"},
    {"QScrollBar:horizontal", "background: {bgBase}; height: 12px; margin: 0px;"},
    {"QScrollBar::handle:horizontal", "background: {border}; min-width: 20px; border-radius: 4px; margin: 2px;"},
    {"QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal", "width: 0px;"},
    {"QToolTip", "color: {textWhite}; background-color: {bgSurface}; border: 1px solid {borderLight};"},
    {"QHeaderView::section", "background-color: {bgSurface}; color: {textMuted}; border: 1px solid {border}; padding: 4px;"},
    {"QMenu", "background-color: {bgPanel}; color: {textPrimary}; border: 1px solid {border};"},
    {"QMenu::item:selected", "background-color: {accent}; color: {textOnAccent};"},
    {"QMenu::item:disabled", "color: {textDisabled};"},
    {"QMessageBox", "background-color: {bgPanel};"},
    {"QMessageBox QLabel", "color: {textPrimary};"},
    {"QMessageBox QPushButton", "background-color: {bgControl}; color: {textPrimary}; border: 1px solid {borderLight}; padding: 4px 12px; min-width: 60px;"},
    {"QMessageBox QPushButton:hover", "background-color: {bgHover};"},
    {"QStatusBar", "background-color: {bgBase}; color: {textMuted}; border-top: 1px solid {border};"},
    {"QStatusBar::item", "border: none;"},
    {"QComboBox", "background-color: {bgControl}; color: {textPrimary}; border: 1px solid {borderLight}; padding: 1px 0px 1px 3px;"},
    {"QComboBox::drop-down", "border: 0px;"},
    {"QComboBox::down-arrow", "image: url(:/icons/down_arrow.png); width: 12px; height: 12px; margin-right: 5px;"},
    {"QComboBox QAbstractItemView", "background-color: {bgControl}; color: {textPrimary}; border: 1px solid {bgHover}; selection-background-color: {selectionBg}; outline: none;"},
    {"QComboBox QAbstractItemView::item", "min-height: 24px; padding: 2px 10px;"},
    {"QComboBox QAbstractItemView::item:selected", "background-color: {selectionBg}; color: {selectionText};"},
    {"QComboBox QAbstractItemView::item:hover", "background-color: {selectionBg}; color: {selectionText};"},
    {"QLineEdit", "background-color: {bgControl}; color: {textPrimary}; border: 1px solid {borderLight}; padding: 1px 3px;"},
    {"QTextEdit", "background-color: {bgControl}; color: {textPrimary}; border: 1px solid {borderLight}; padding: 1px 3px;"},
    {"QTabWidget::pane", "border: 1px solid {border}; background-color: {bgBase};"},
    {"QTabBar::tab", "background-color: {bgSurface}; color: {textMuted}; padding: 4px 12px; border: 1px solid {border}; border-bottom: none; min-width: 80px;"},
    {"QTabBar::tab:selected", "background-color: {bgBase}; color: {textPrimary}; border-bottom: 2px solid {accent};"},
    {"QTabBar::tab:hover", "background-color: {bgControl};"},
    {"QTabBar::close-button", "image: url(:/icons/close.png); subcontrol-position: right; margin: 2px;"},
    {"QTabBar::close-button:hover", "background: {borderLight}; border-radius: 2px;"},
    {"QTableWidget", "background-color: {bgBase}; alternate-background-color: {bgPanel}; color: {textPrimary}; border: 1px solid {border}; gridline-color: {border};"},
    {"QTableWidget::item", "padding: 4px;"},
    {"QTableWidget::item:selected", "background-color: {accent}; color: {textOnAccent};"},
    {"QTreeView", "background-color: {bgBase}; alternate-background-color: {bgPanel}; color: {textPrimary}; border: 1px solid {border};"},
    {"QTreeView::item", "padding: 4px;"},
    {"QTreeView::item:selected", "background-color: {accent}; color: {textOnAccent};"},
    {"QGroupBox", "background-color: {bgPanel}; border: 1px solid {border}; margin-top: 10px;"},
    {"QGroupBox::title", "subcontrol-origin: margin; subcontrol-position: top left; padding: 0 3px; background-color: {bgPanel}; color: {textPrimary};"},
    {"QPushButton", "background-color: {bgControl}; color: {textPrimary}; border: 1px solid {borderLight}; padding: 4px 12px; min-width: 60px; border-radius: 4px;"},
    {"QPushButton:hover", "background-color: {bgHover};"},
    {"QPushButton:pressed", "background-color: {accent}; border-color: {accent};"},
    {"QCheckBox", "color: {textPrimary};"},
    {"QRadioButton", "color: {textPrimary};"},
    {"QMenuBar", "background-color: {bgSurface}; color: {textMuted};"},
    {"QMenuBar::item", "padding: 4px 10px; background: transparent;"},
    {"QMenuBar::item:selected", "background: {accent}; color: {textOnAccent};"},
};

QHash<QString, QString> sheetColours(bool dark)
{
    // Only the names used in kRules; accent and textOnAccent are the same in both themes.
    struct Entry { const char* name; const char* dark; const char* light; };
    const Entry entries[] = {
        {"bgBase", "#1e1e1e", "#ffffff"},
        {"bgPanel", "#252526", "#f3f3f3"},
        {"bgSurface", "#2d2d30", "#e8e8e8"},
        {"bgControl", "#3e3e42", "#d4d4d4"},
        {"bgHover", "#4e4e52", "#c0c0c0"},
        {"selectionBg", "#007acc", "#cce5f7"},
        {"selectionText", "#ffffff", "#1e1e1e"},
        {"textPrimary", "#e0e0e0", "#1e1e1e"},
        {"textMuted", "#888888", "#6e6e6e"},
        {"textDisabled", "#555555", "#999999"},
        {"textWhite", "#ffffff", "#1e1e1e"},
        {"border", "#3c3c3c", "#d0d0d0"},
        {"borderLight", "#555555", "#bbbbbb"},
        {"accent", "#007acc", "#007acc"},
        {"textOnAccent", "#ffffff", "#ffffff"},
    };
    QHash<QString, QString> colours;
    for (const Entry& e : entries)
        colours.insert(QString::fromLatin1(e.name), QString::fromLatin1(dark ? e.dark : e.light));
    return colours;
}

QString fillRule(const Rule& rule, const QHash<QString, QString>& colours)
{
    QString declarations = QString::fromLatin1(rule.declarations);
    // Each {name} found in the hash is replaced; a name missing from it stays in braces and so
    // fails the comparison.
    for (auto it = colours.cbegin(); it != colours.cend(); ++it)
        declarations.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    // Each rule ends in " } ", the same separator splitRules() cuts at, so expected and actual
    // rules line up.
    return QString::fromLatin1(rule.selector) + QStringLiteral(" { ") + declarations
        + QStringLiteral(" } ");
}

// Splits a sheet after every "} " that closes a rule.
QStringList splitRules(const QString& sheet)
{
    QStringList rules;
    int start = 0;
    // For "A { x; } B { y; } " the first "} " is at index 7, giving "A { x; } " (up to index 9),
    // then start moves to 9 and the next cut gives "B { y; } ".
    for (int end = sheet.indexOf(QStringLiteral("} "), start); end >= 0;
         end = sheet.indexOf(QStringLiteral("} "), start)) {
        rules << sheet.mid(start, end + 2 - start);
        start = end + 2;
    }
    // Text after the last "} " becomes one more entry, so stray trailing text shows up in the
    // count.
    if (start < sheet.size())
        rules << sheet.mid(start);
    return rules;
}

} // namespace

class TestThemeManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void loadAndApply_data();
    void loadAndApply();
    void toggleTwice();
    void settingCurrentValueIsSilent();
    void propertyWriteFromQml();
    void callbackFollowsContextLifetime();
    void styleSheet_data();
    void styleSheet();
    void sheetReachesEveryWindow_data();
    void sheetReachesEveryWindow();
    void menuEntriesRead_data();
    void menuEntriesRead();
};

void TestThemeManager::init()
{
    resetToDark();
    // Clearing the sheet means styleSheet() and the painting tests see only what applyTheme() sets
    // in that test.
    qApp->setStyleSheet(QString());
}

void TestThemeManager::cleanupTestCase()
{
    resetToDark();
}

void TestThemeManager::loadAndApply_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("expectDark");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("base");

    // Window is bgPanel and base bgBase for the chosen theme; the text rows cover a bool read back
    // from the settings file as a string.
    QTest::newRow("absent") << QVariant() << true << "#252526" << "#e0e0e0" << "#1e1e1e";
    QTest::newRow("false") << QVariant(false) << false << "#f3f3f3" << "#1e1e1e" << "#ffffff";
    QTest::newRow("true") << QVariant(true) << true << "#252526" << "#e0e0e0" << "#1e1e1e";
    QTest::newRow("text false") << QVariant(QStringLiteral("false")) << false << "#f3f3f3"
                                << "#1e1e1e" << "#ffffff";
    QTest::newRow("text true") << QVariant(QStringLiteral("true")) << true << "#252526"
                               << "#e0e0e0" << "#1e1e1e";
}

void TestThemeManager::loadAndApply()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, expectDark);
    QFETCH(QString, window);
    QFETCH(QString, text);
    QFETCH(QString, base);

    // Start from the opposite theme, so that loading has something to change.
    ThemeManager* manager = ThemeManager::instance();
    manager->setIsDark(!expectDark);
    storeDarkMode(stored);

    QSignalSpy spy(manager, &ThemeManager::themeChanged);
    manager->loadSettings();
    // Loading switches the theme without sending themeChanged, and the global flag read by
    // isDarkThemeActive() follows it.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(manager->isDark(), expectDark);
    QCOMPARE(isDarkThemeActive(), expectDark);
    // Loading writes nothing back.
    QCOMPARE(storedDarkMode(), stored.isValid() ? stored.toString() : kAbsent);

    manager->applyTheme(qApp);
    const QPalette palette = QApplication::palette();
    // Active and Inactive get the same colours; Disabled is checked apart, below.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        QCOMPARE(palette.color(group, QPalette::Window).name(), window);
        QCOMPARE(palette.color(group, QPalette::WindowText).name(), text);
        QCOMPARE(palette.color(group, QPalette::Base).name(), base);
        QCOMPARE(palette.color(group, QPalette::AlternateBase).name(), window);
        QCOMPARE(palette.color(group, QPalette::Button).name(), window);
        QCOMPARE(palette.color(group, QPalette::ButtonText).name(), text);
        QCOMPARE(palette.color(group, QPalette::Text).name(), text);
        QCOMPARE(palette.color(group, QPalette::ToolTipText).name(), text);
        QCOMPARE(palette.color(group, QPalette::ToolTipBase).name(),
                 QString::fromLatin1(expectDark ? "#2d2d30" : "#e8e8e8"));
        // White on the accent in both themes.
        QCOMPARE(palette.color(group, QPalette::HighlightedText).name(), QStringLiteral("#ffffff"));
        QCOMPARE(palette.color(group, QPalette::Highlight).name(), QStringLiteral("#007acc"));
        QCOMPARE(palette.color(group, QPalette::Link).name(), QStringLiteral("#007acc"));
        QCOMPARE(palette.color(group, QPalette::BrightText), QColor(Qt::red));
    }
    // Disabled keeps the Window and Base colours, but its text roles turn Qt::darkGray.
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Window).name(), window);
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        QCOMPARE(palette.color(QPalette::Disabled, role), QColor(Qt::darkGray));
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::Base).name(), base);
}

void TestThemeManager::toggleTwice()
{
    ThemeManager* manager = ThemeManager::instance();
    // init() guarantees this start: dark, with nothing stored.
    QVERIFY(manager->isDark());
    QCOMPARE(storedDarkMode(), kAbsent);

    // Receivers already read the new theme's colours when the signal arrives.
    QStringList seenByReceiver;
    QObject receiver;
    // Reading bgBase inside the receiver shows the flag is already switched when the signal
    // arrives: #ffffff after the switch to light, #1e1e1e after the switch back.
    connect(manager, &ThemeManager::themeChanged, &receiver,
            [&] { seenByReceiver << themeColor(bgBase); });

    QSignalSpy spy(manager, &ThemeManager::themeChanged);
    manager->toggle();
    QCOMPARE(manager->isDark(), false);
    QCOMPARE(isDarkThemeActive(), false);
    // Each real switch is written through to the settings at once.
    QCOMPARE(storedDarkMode(), QStringLiteral("false"));

    manager->toggle();
    QCOMPARE(manager->isDark(), true);
    QCOMPARE(isDarkThemeActive(), true);
    QCOMPARE(storedDarkMode(), QStringLiteral("true"));

    QCOMPARE(spy.count(), 2);
    // The signal's argument carries the new value, not the old one.
    QCOMPARE(spy.at(0).at(0), QVariant(false));
    QCOMPARE(spy.at(1).at(0), QVariant(true));
    QCOMPARE(seenByReceiver, QStringList({QStringLiteral("#ffffff"), QStringLiteral("#1e1e1e")}));
}

void TestThemeManager::settingCurrentValueIsSilent()
{
    ThemeManager* manager = ThemeManager::instance();
    QSignalSpy spy(manager, &ThemeManager::themeChanged);

    // Setting the value already active sends nothing and writes nothing.
    manager->setIsDark(true);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(storedDarkMode(), kAbsent);

    manager->setIsDark(false);
    QCOMPARE(spy.count(), 1);
    storeDarkMode(QVariant()); // forget the write of the real change

    // Repeating false after the key was cleared proves no write happens, not merely that the
    // stored value matches.
    manager->setIsDark(false);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(storedDarkMode(), kAbsent);
    QCOMPARE(isDarkThemeActive(), false);
}

// QML reads and writes the choice as the property "isDark" and calls toggle()
// by name; both must reach the same code as the C++ callers.
void TestThemeManager::propertyWriteFromQml()
{
    ThemeManager* manager = ThemeManager::instance();
    const QMetaObject* meta = manager->metaObject();
    // A missing property gives index -1 and an invalid QMetaProperty, which isValid() catches.
    const QMetaProperty property = meta->property(meta->indexOfProperty("isDark"));
    QVERIFY(property.isValid());
    QVERIFY(property.isWritable());
    QVERIFY(property.hasNotifySignal());
    QCOMPARE(property.notifySignal().methodSignature(), QByteArray("themeChanged(bool)"));

    QSignalSpy spy(manager, &ThemeManager::themeChanged);
    // setProperty() returns true only for a declared property, not for a dynamic one it would
    // create.
    QVERIFY(manager->setProperty("isDark", false));
    QCOMPARE(manager->property("isDark"), QVariant(false));
    QCOMPARE(isDarkThemeActive(), false);
    QCOMPARE(storedDarkMode(), QStringLiteral("false"));

    // Calling by name needs toggle() to be a slot or invokable method.
    QVERIFY(QMetaObject::invokeMethod(manager, "toggle"));
    QCOMPARE(manager->property("isDark"), QVariant(true));
    // Two signals: one for the property write, one for the toggle.
    QCOMPARE(spy.count(), 2);
}

void TestThemeManager::callbackFollowsContextLifetime()
{
    ThemeManager* manager = ThemeManager::instance();
    int kept = 0;
    int dropped = 0;
    QObject keeper;
    auto context = std::make_unique<QObject>();
    // Each callback is tied to a context object; once the context is destroyed its callback no
    // longer runs, while the keeper's goes on.
    ThemeManager::connectThemeChanged(&keeper, [&] { ++kept; });
    ThemeManager::connectThemeChanged(context.get(), [&] { ++dropped; });

    manager->toggle();
    QCOMPARE(kept, 1);
    QCOMPARE(dropped, 1);

    context.reset();
    manager->toggle();
    QCOMPARE(kept, 2);
    QCOMPARE(dropped, 1);

    // Setting the value already active sends nothing, so the kept callback stays at 2.
    manager->setIsDark(manager->isDark());
    QCOMPARE(kept, 2);
}

void TestThemeManager::styleSheet_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

void TestThemeManager::styleSheet()
{
    QFETCH(bool, dark);

    ThemeManager* manager = ThemeManager::instance();
    manager->setIsDark(dark);
    manager->applyTheme(qApp);

    const QHash<QString, QString> colours = sheetColours(dark);
    QStringList expected;
    for (const Rule& rule : kRules)
        expected << fillRule(rule, colours);

    const QString sheet = qApp->styleSheet();
    const QStringList actual = splitRules(sheet);
    // Comparing rule by rule first makes a failure name the first differing rule; the count and
    // the whole text then catch missing, extra or badly joined rules.
    for (int i = 0; i < std::min(actual.size(), expected.size()); ++i)
        QCOMPARE(actual.at(i), expected.at(i));
    QCOMPARE(actual.size(), expected.size());
    QCOMPARE(sheet, expected.join(QString()));

    // Switching back rebuilds the whole sheet for the other theme.
    manager->setIsDark(!dark);
    manager->applyTheme(qApp);
    // The rebuilt sheet must differ for the other theme and have no '%' left unfilled.
    QVERIFY(manager->applicationStyleSheet() != sheet);
    QVERIFY(!manager->applicationStyleSheet().contains(QLatin1Char('%')));
}

void TestThemeManager::sheetReachesEveryWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("the carrying window") << QStringLiteral("carrier");
    QTest::newRow("a dialog of the carrying window") << QStringLiteral("child dialog");
    QTest::newRow("a window of its own, shown after the switch") << QStringLiteral("own, shown after");
    QTest::newRow("a window of its own, on screen during the switch") << QStringLiteral("own, on screen");
    QTest::newRow("a window of its own, hidden and shown again") << QStringLiteral("own, shown again");
}

// The background a window paints, under the application style sheet's
// rules for QMainWindow (bgBase) and QDialog (bgPanel), through two switches.
void TestThemeManager::sheetReachesEveryWindow()
{
    QFETCH(QString, window);

    ThemeManager* manager = ThemeManager::instance();
    manager->applyTheme(qApp);
    // The test itself reapplies the theme on every themeChanged; the scope guard disconnects it on
    // any exit, including the early return of a failed QCOMPARE.
    QMetaObject::Connection applied = connect(manager, &ThemeManager::themeChanged, qApp,
                                              [manager] { manager->applyTheme(qApp); });
    const auto disconnect = qScopeGuard([&applied] { QObject::disconnect(applied); });

    QMainWindow carrier;
    carrier.resize(200, 150);
    // The carrier gets the sheet through carryApplicationSheet(); the other rows check that a
    // child dialog and dialogs without a parent are painted with it too.
    ThemeManager::carryApplicationSheet(&carrier);
    carrier.show();
    QVERIFY(QTest::qWaitForWindowExposed(&carrier));

    std::unique_ptr<QDialog> dialog;
    if (window == QLatin1String("child dialog"))
        dialog = std::make_unique<QDialog>(&carrier);
    else if (window != QLatin1String("carrier"))
        dialog = std::make_unique<QDialog>();
    if (dialog) {
        dialog->resize(120, 80);
        // "own, on screen" stays shown through the switches; "own, shown again" is shown and
        // hidden once before them.
        if (window == QLatin1String("own, on screen") || window == QLatin1String("own, shown again")) {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
            if (window == QLatin1String("own, shown again"))
                dialog->hide();
        }
    }
    QWidget* shown = dialog ? static_cast<QWidget*>(dialog.get()) : &carrier;
    // QDialog rules give bgPanel and QMainWindow rules bgBase.
    const ThemeColorPair& background = dialog ? bgPanel : bgBase;
    const auto painted = [shown] {
        if (!shown->isVisible())
            shown->show();
        // The centre pixel lies away from any border, so it is the background colour.
        return shown->grab().toImage().pixelColor(shown->width() / 2, shown->height() / 2).name();
    };

    // Light first, then dark: from the dark start both calls are real changes that send
    // themeChanged.
    for (bool dark : {false, true}) {
        manager->setIsDark(dark);
        QCOMPARE(painted(), QString::fromLatin1(dark ? background.dark : background.light));
        // Hiding after each check makes painted() show these windows anew after the next switch.
        if (window == QLatin1String("own, shown again") || window == QLatin1String("own, shown after"))
            shown->hide();
    }
}

void TestThemeManager::menuEntriesRead_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

// A menu under the application's rules (a text field's own menu, a menu
// made without a parent) shows an unavailable entry as such, and the entry
// under the pointer in white on the accent, in both themes.
void TestThemeManager::menuEntriesRead()
{
    QFETCH(bool, dark);
    ThemeManager* manager = ThemeManager::instance();
    manager->setIsDark(dark);
    manager->applyTheme(qApp);

    QMenu menu;
    QAction* chosen = menu.addAction(QStringLiteral("Select All"));
    QAction* available = menu.addAction(QStringLiteral("Select All"));
    QAction* unavailable = menu.addAction(QStringLiteral("Select All"));
    unavailable->setEnabled(false);
    // Waiting until the popup is exposed makes grab() render the menu as on screen.
    menu.popup(QPoint(0, 0));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    // Marks the first entry as the one under the pointer, so it is drawn selected.
    menu.setActiveAction(chosen);
    const QImage image = menu.grab().toImage();
    // An entry's background, and the pixel of its text that stands out
    // most from it: the text's own colour where a stroke covers a pixel.
    const auto entry = [&](QAction* action) {
        // The entry's rectangle is shrunk by 2 pixels so frame pixels are left out; the pixel at
        // 1,1 then serves as the background.
        const QImage part = image.copy(menu.actionGeometry(action).adjusted(2, 2, -2, -2));
        const QColor background = part.pixelColor(1, 1);
        QColor ink = background;
        for (int y = 0; y < part.height(); ++y) {
            for (int x = 0; x < part.width(); ++x) {
                const QColor pixel = part.pixelColor(x, y);
                // Keeps the pixel whose lightness is furthest from the background's, which is the
                // text colour where a stroke fully covers a pixel.
                if (qAbs(pixel.lightness() - background.lightness()) > qAbs(ink.lightness() - background.lightness()))
                    ink = pixel;
            }
        }
        return QStringLiteral("%1 on %2").arg(ink.name(), background.name());
    };

    const QString background = themeColor(bgPanel);
    // accent and textOnAccent are plain strings, the same in both themes, so the selected entry
    // reads white on the accent either way.
    QCOMPARE(entry(chosen), QStringLiteral("%1 on %2").arg(QLatin1String(textOnAccent), QLatin1String(accent)));
    QCOMPARE(entry(available), QStringLiteral("%1 on %2").arg(themeColor(textPrimary), background));
    QCOMPARE(entry(unavailable), QStringLiteral("%1 on %2").arg(themeColor(textDisabled), background));
}

PELVOR_TEST_MAIN(TestThemeManager)
#include "tst_thememanager.moc"
