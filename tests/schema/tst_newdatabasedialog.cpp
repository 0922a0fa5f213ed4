/*
 * Tests NewDatabaseDialog by finding its editors by type, driving them the way a user does, and
 * comparing what it offers and produces. formOf and items are read-only helpers: formOf collects
 * the name edit, the two combos and the preview, and items turns a combo into a list of its texts.
 * The statement test runs once per statement_data row and compares four results: the collation
 * list, the preview text, the generatedSql text and the databaseName. followsThemeWhileOpen drives
 * the global ThemeManager while a dialog is shown. Because it sets dark first and toggles twice,
 * it leaves the theme dark.
 */
#include "testmain.h"

#include "schema/newdatabasedialog.h"
#include "widgets/themecolors.h"
#include "widgets/thememanager.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTextEdit>

// The widget new-database dialog: what it previews and what it hands its
// owner to run, for a name, a character set and a collation.
class TestNewDatabaseDialog : public QObject
{
    Q_OBJECT

private slots:
    void statement_data();
    void statement();
    // Switches the shared ThemeManager singleton, so it ends on the same dark setting it begins
    // with; a later test sees dark.
    void followsThemeWhileOpen();
};

namespace {

// The dialog's editors found by type. A member stays null when the dialog lacks that editor, and
// statement verifies all four before touching any.
struct Form
{
    QLineEdit* name = nullptr;
    QComboBox* charset = nullptr;
    QComboBox* collation = nullptr;
    QTextEdit* preview = nullptr;
};

Form formOf(NewDatabaseDialog& dialog)
{
    Form form;
    // findChild returns the first QLineEdit child, so this relies on the dialog having only one.
    form.name = dialog.findChild<QLineEdit*>();
    const auto boxes = dialog.findChildren<QComboBox*>();
    // Both combos are taken only when exactly two exist, charset first and collation second in
    // child order. Any other count leaves both null, so the test stops at the QVERIFY instead of
    // driving the wrong box.
    if (boxes.size() == 2) {
        form.charset = boxes.at(0);
        form.collation = boxes.at(1);
    }
    form.preview = dialog.findChild<QTextEdit*>();
    return form;
}

// Texts in index order, so a QStringList comparison checks the order of the offered items as well
// as their presence.
QStringList items(const QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list.append(box->itemText(i));
    return list;
}

} // namespace

void TestNewDatabaseDialog::statement_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("charset");   // empty: left as it starts
    QTest::addColumn<QString>("collation"); // empty: the first offered
    // The collation list as it stands after the edits, compared whole.
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("databaseName");

    // The dialog starts on utf8mb4, so rows that leave the charset empty expect this list and its
    // first entry.
    const QStringList utf8mb4{"utf8mb4_unicode_ci", "utf8mb4_general_ci", "utf8mb4_bin"};
    // With nothing typed, only the preview shows a placeholder name. The SQL quotes an empty name
    // and databaseName is empty.
    QTest::newRow("start state") << "" << "" << "" << utf8mb4
                                 << "CREATE DATABASE `database_name`\nCHARACTER SET utf8mb4\nCOLLATE utf8mb4_unicode_ci;"
                                 << "CREATE DATABASE `` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci" << "";
    // The spaces around the typed name are trimmed in all three results.
    QTest::newRow("blanks around the name") << "  shop  " << "" << "" << utf8mb4
                                            << "CREATE DATABASE `shop`\nCHARACTER SET utf8mb4\nCOLLATE utf8mb4_unicode_ci;"
                                            << "CREATE DATABASE `shop` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
                                            << "shop";
    // Picking a charset rebuilds the collation list and selects its first entry, here
    // ascii_general_ci.
    QTest::newRow("ascii offers two collations") << "shop" << "ascii" << "" << QStringList{"ascii_general_ci", "ascii_bin"}
                                                 << "CREATE DATABASE `shop`\nCHARACTER SET ascii\nCOLLATE ascii_general_ci;"
                                                 << "CREATE DATABASE `shop` CHARACTER SET ascii COLLATE ascii_general_ci"
                                                 << "shop";
    QTest::newRow("another collation") << "shop" << "latin1" << "latin1_bin"
                                       << QStringList{"latin1_swedish_ci", "latin1_general_ci", "latin1_bin"}
                                       << "CREATE DATABASE `shop`\nCHARACTER SET latin1\nCOLLATE latin1_bin;"
                                       << "CREATE DATABASE `shop` CHARACTER SET latin1 COLLATE latin1_bin" << "shop";
    // Each backtick in the name is doubled inside the backtick quotes, so the rest of the text
    // stays part of the identifier. Only the trailing space is trimmed from databaseName.
    QTest::newRow("backtick in the name")
        << "x`; DROP DATABASE prod; -- " << "utf8" << "utf8_bin" << QStringList{"utf8_unicode_ci", "utf8_general_ci", "utf8_bin"}
        << "CREATE DATABASE `x``; DROP DATABASE prod; --`\nCHARACTER SET utf8\nCOLLATE utf8_bin;"
        << "CREATE DATABASE `x``; DROP DATABASE prod; --` CHARACTER SET utf8 COLLATE utf8_bin"
        << "x`; DROP DATABASE prod; --";
    // Only backticks are doubled; the single quote and the backslash pass through unchanged.
    QTest::newRow("quote and backslash") << "a`b'c\\d" << "" << "" << utf8mb4
                                         << "CREATE DATABASE `a``b'c\\d`\nCHARACTER SET utf8mb4\nCOLLATE utf8mb4_unicode_ci;"
                                         << "CREATE DATABASE `a``b'c\\d` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
                                         << "a`b'c\\d";
}

void TestNewDatabaseDialog::statement()
{
    QFETCH(QString, name);
    QFETCH(QString, charset);
    QFETCH(QString, collation);
    QFETCH(QStringList, offered);
    QFETCH(QString, preview);
    QFETCH(QString, sql);
    QFETCH(QString, databaseName);

    // The dialog is never shown; keyClicks and setCurrentText act on hidden widgets as well.
    NewDatabaseDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("New Database"));
    const Form form = formOf(dialog);
    QVERIFY(form.name && form.charset && form.collation && form.preview);
    // The fixed charset order, utf8mb4 first, which is also the one selected at start.
    QCOMPARE(items(form.charset), (QStringList{"utf8mb4", "utf8", "latin1", "ascii"}));

    // Typed key by key, so the dialog gets the same edit signals a user causes. The start-state
    // row types nothing.
    if (!name.isEmpty())
        QTest::keyClicks(form.name, name);
    // The charset is set before the collation because changing it rebuilds the collation list.
    // setCurrentText selects only a text that is already an item.
    if (!charset.isEmpty())
        form.charset->setCurrentText(charset);
    if (!collation.isEmpty())
        form.collation->setCurrentText(collation);

    // Everything is read after all edits, so each result reflects the final charset and collation.
    QCOMPARE(items(form.collation), offered);
    QCOMPARE(form.preview->toPlainText(), preview);
    // generatedSql is one line with no semicolon, while the preview breaks lines and ends with
    // ';'.
    QCOMPARE(dialog.generatedSql(), sql);
    QCOMPARE(dialog.databaseName(), databaseName);
}

void TestNewDatabaseDialog::followsThemeWhileOpen()
{
    // Start from dark, whatever an earlier test left.
    ThemeManager::instance()->setIsDark(true);
    NewDatabaseDialog dialog;
    // Shown so that grab renders the real painting rather than an unpolished widget.
    dialog.show();
    const Form form = formOf(dialog);
    // Kept so the test can prove that the second toggle restores exactly the same sheet text.
    const QString darkSheet = dialog.styleSheet();
    // bgBase and bgDeep come from themecolors.h, each holding a dark and a light colour string.
    // The dialog uses bgBase and its preview uses bgDeep.
    QVERIFY(darkSheet.contains(QLatin1String(bgBase.dark)));
    QVERIFY(form.preview->styleSheet().contains(QLatin1String(bgDeep.dark)));
    // What the user sees: the dialog's own background around the tabs.
    QCOMPARE(dialog.grab().toImage().pixelColor(3, 3), QColor(QLatin1String(bgBase.dark)));

    // The open dialog restyles itself on the toggle, with no reopen.
    ThemeManager::instance()->toggle();
    QVERIFY(dialog.styleSheet().contains(QLatin1String(bgBase.light)));
    QVERIFY(form.preview->styleSheet().contains(QLatin1String(bgDeep.light)));
    QCOMPARE(dialog.grab().toImage().pixelColor(3, 3), QColor(QLatin1String(bgBase.light)));
    ThemeManager::instance()->toggle();
    // The round trip must reproduce the dark sheet character for character.
    QCOMPARE(dialog.styleSheet(), darkSheet);
}

PELVOR_TEST_MAIN(TestNewDatabaseDialog)
#include "tst_newdatabasedialog.moc"
