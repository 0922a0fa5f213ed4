/*
 * Pins down the theme colour table: each ThemeColorPair must give its dark or its light hex text
 * according to the global dark-theme flag, both through themeColor() and when converted to
 * QString, while the single colours are fixed strings whatever the theme. The data functions hold
 * the expected values; the tests switch the flag with setDarkThemeActive(), and cleanup() turns
 * dark back on after every test, so each one starts in the dark theme.
 */
#include "testmain.h"

#include "widgets/themecolors.h"

// Lets a data row carry the address of a pair, so the test reads the named pair itself rather than
// a copy of its values.
Q_DECLARE_METATYPE(const ThemeColorPair*)

class TestThemeColors : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void pairs_data();
    void pairs();
    void singles_data();
    void singles();
    void pairFillsTemplates();
};

void TestThemeColors::cleanup()
{
    // pairs() checks first that dark is active, so a test that left the light theme on would fail
    // the next one without this reset.
    setDarkThemeActive(true);
}

void TestThemeColors::pairs_data()
{
    QTest::addColumn<const ThemeColorPair*>("pair");
    QTest::addColumn<QString>("dark");
    QTest::addColumn<QString>("light");

    // The pair is taken by reference and its address stored, so the row points at the global named
    // in the call.
    auto row = [](const char* name, const ThemeColorPair& pair, const char* dark, const char* light) {
        QTest::newRow(name) << &pair << QString::fromLatin1(dark) << QString::fromLatin1(light);
    };
    row("bgDeep", bgDeep, "#121212", "#f0f0f0");
    row("bgBase", bgBase, "#1e1e1e", "#ffffff");
    row("bgPanel", bgPanel, "#252526", "#f3f3f3");
    row("bgSurface", bgSurface, "#2d2d30", "#e8e8e8");
    row("bgControl", bgControl, "#3e3e42", "#d4d4d4");
    row("bgHover", bgHover, "#4e4e52", "#c0c0c0");
    row("selectionBg", selectionBg, "#007acc", "#cce5f7");
    row("selectionText", selectionText, "#ffffff", "#1e1e1e");
    row("accentMuted", accentMuted, "#094771", "#dce9f8");
    row("textPrimary", textPrimary, "#e0e0e0", "#1e1e1e");
    row("textSecondary", textSecondary, "#cccccc", "#333333");
    row("textMuted", textMuted, "#888888", "#6e6e6e");
    row("textDisabled", textDisabled, "#555555", "#999999");
    row("textWhite", textWhite, "#ffffff", "#1e1e1e");
    row("border", border, "#3c3c3c", "#d0d0d0");
    row("borderLight", borderLight, "#555555", "#bbbbbb");
    row("foreignKeyMark", foreignKeyMark, "#edd060", "#c99700");
    row("diagramEdge", diagramEdge, "#569cd6", "#2f6fb0");
    row("syntaxKeyword", syntaxKeyword, "#569cd6", "#0000ff");
    row("syntaxFunction", syntaxFunction, "#dcdcaa", "#795e26");
    row("syntaxNumber", syntaxNumber, "#b5cea8", "#098658");
    row("syntaxString", syntaxString, "#ce9178", "#a31515");
    row("syntaxVar", syntaxVar, "#9cdcfe", "#001080");
    row("syntaxComment", syntaxComment, "#6a9955", "#008000");
}

void TestThemeColors::pairs()
{
    QFETCH(const ThemeColorPair*, pair);
    QFETCH(QString, dark);
    QFETCH(QString, light);

    // For the first row this rests on the program starting in the dark theme; for later rows it
    // rests on cleanup().
    QVERIFY(isDarkThemeActive());
    QCOMPARE(themeColor(*pair), dark);
    // The conversion to QString must follow the same flag as themeColor().
    QCOMPARE(QString(*pair), dark);

    setDarkThemeActive(false);
    QVERIFY(!isDarkThemeActive());
    QCOMPARE(themeColor(*pair), light);
    QCOMPARE(QString(*pair), light);

    // Switching back proves the pair reads the flag on every call rather than once.
    setDarkThemeActive(true);
    QCOMPARE(themeColor(*pair), dark);
}

void TestThemeColors::singles_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    auto row = [](const char* name, const char* value, const char* expected) {
        QTest::newRow(name) << QString::fromLatin1(value) << QString::fromLatin1(expected);
    };
    // These singles convert to const char* and go through fromLatin1, so one expected value covers
    // both themes.
    row("accent", accent, "#007acc");
    row("accentHover", accentHover, "#0097fb");
    row("accentPress", accentPress, "#005f9e");
    row("borderFocus", borderFocus, "#007acc");
    row("success", success, "#2e8b57");
    row("successLight", successLight, "#28a745");
    row("danger", danger, "#d32f2f");
    row("dangerLight", dangerLight, "#e74c3c");
    row("warning", warning, "#f0a500");
    row("runAccent", runAccent, "#4CAF50");
    row("explainAccent", explainAccent, "#00bcd4");
}

void TestThemeColors::singles()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(value, expected);
}

// Style-sheet templates are filled with pairs directly, with one or several
// arguments at a time; the text must follow the theme active at that moment.
void TestThemeColors::pairFillsTemplates()
{
    const QString single = QStringLiteral("QWidget { background: %1; }");
    const QString several = QStringLiteral("a: %1; b: %2; c: %3;");

    // Runs in the dark theme first; the three-argument arg() takes pairs and a single colour
    // alike, and accent stays #007acc after the switch while the pairs change.
    QCOMPARE(single.arg(bgBase), QStringLiteral("QWidget { background: #1e1e1e; }"));
    QCOMPARE(several.arg(bgPanel, textPrimary, accent),
             QStringLiteral("a: #252526; b: #e0e0e0; c: #007acc;"));

    // No switch back is needed here: cleanup() restores the dark theme.
    setDarkThemeActive(false);
    QCOMPARE(single.arg(bgBase), QStringLiteral("QWidget { background: #ffffff; }"));
    QCOMPARE(several.arg(bgPanel, textPrimary, accent),
             QStringLiteral("a: #f3f3f3; b: #1e1e1e; c: #007acc;"));
}

PELVOR_TEST_MAIN(TestThemeColors)
#include "tst_themecolors.moc"
