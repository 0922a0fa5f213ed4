/*
 * Opens the New Database dialog from its QML resource and checks it through Qt Test. Each test
 * opens a fresh window with openDialog, changes fields by writing QML properties through the
 * Dialog helper, and reads back the window's previewSql property, the combo boxes' models and the
 * OK button's state. Nothing is typed or clicked except OK, the tab and the shared cancel and
 * close helpers. init makes every warning a failure, so a QML error or a failed load reported by
 * openDialog fails the test.
 */
#include "testmain.h"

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

const QString dialogUrl = QStringLiteral("qrc:/src/qml/dialogs/NewDatabaseDialog.qml");

// Holds the fixture and the window loaded through its engine. Members are destroyed in reverse
// order, so the window goes before the fixture that created it.
struct Dialog
{
    QmlFixture fixture;
    std::unique_ptr<QQuickWindow> window;

    // Finds a descendant of the window by objectName.
    QQuickItem* item(const QString& name) const { return QmlFixture::find(window.get(), name); }
    // The statement is a property of the window itself, not of a child item.
    QString preview() const { return window->property("previewSql").toString(); }
    void setName(const QString& text) const { item("nameField")->setProperty("text", text); }
    QString current(const char* combo) const
    {
        return item(QString::fromLatin1(combo))->property("currentText").toString();
    }
    QStringList collations() const
    {
        // Evaluates the combo box's model expression, so the result is the list the current
        // character set has selected.
        return QmlFixture::eval(item("collationCombo"), QStringLiteral("model")).toStringList();
    }
    // Picks an entry as the user does: by its index in the list.
    void choose(const char* combo, int index) const
    {
        item(QString::fromLatin1(combo))->setProperty("currentIndex", index);
    }
};

// Always returns a Dialog. If loading fails, window is null and the load errors are logged as a
// warning, which init turns into a failure. Callers check window before using it.
std::unique_ptr<Dialog> openDialog()
{
    auto dialog = std::make_unique<Dialog>();
    QString errors;
    dialog->window.reset(openQmlWindow(dialog->fixture.engine(), dialogUrl, &errors));
    if (!dialog->window)
        qWarning("%s", qPrintable(errors));
    return dialog;
}

} // namespace

class TestNewDatabaseDialogQml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void opening();
    void preview_data();
    void preview();
    void characterSetChoosesCollations_data();
    void characterSetChoosesCollations();
    void okEmitsOnceAndCloses();
    void cancelEmitsRejected();
    void titleBarCloseEmitsNothing();
    void previewPageShowsCurrentStatement();
};

void TestNewDatabaseDialogQml::initTestCase()
{
    // This is set before any window is created, because a style only takes effect for QML loaded
    // afterwards.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void TestNewDatabaseDialogQml::init()
{
    // The pattern matches every message. Because it is set in init, it applies to each test
    // function.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestNewDatabaseDialogQml::opening()
{
    auto dialog = openDialog();
    QVERIFY(dialog->window);
    QQuickWindow* w = dialog->window.get();
    QCOMPARE(w->title(), QStringLiteral("New Database"));
    QCOMPARE(w->size(), QSize(500, 360));
    QCOMPARE(w->minimumSize(), QSize(420, 320));
    QCOMPARE(w->modality(), Qt::ApplicationModal);
    QVERIFY(w->flags().testFlag(Qt::Dialog));

    // With an empty name, the preview uses a default name, utf8mb4 and the first utf8mb4
    // collation.
    QCOMPARE(dialog->preview(), QStringLiteral("CREATE DATABASE `database_name`\nCHARACTER SET utf8mb4\n"
                                               "COLLATE utf8mb4_unicode_ci;"));
    // OK stays disabled until the name has text.
    QVERIFY(!dialog->item("okButton")->isEnabled());
    QCOMPARE(dialog->item("tabBar")->property("currentIndex").toInt(), 0);
    QCOMPARE(dialog->current("charsetCombo"), QStringLiteral("utf8mb4"));
    QCOMPARE(QmlFixture::eval(dialog->item("charsetCombo"), QStringLiteral("model")).toStringList(),
             (QStringList{"utf8mb4", "utf8", "latin1", "ascii"}));
    QCOMPARE(dialog->collations(), (QStringList{"utf8mb4_unicode_ci", "utf8mb4_general_ci", "utf8mb4_bin"}));
    QCOMPARE(dialog->current("collationCombo"), QStringLiteral("utf8mb4_unicode_ci"));
}

void TestNewDatabaseDialogQml::preview_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("quotedName");
    QTest::addColumn<bool>("okEnabled");

    // quotedName is the text expected after CREATE DATABASE. Blanks, tabs and line breaks are
    // trimmed at both ends but kept inside. For example, "  my shop\t" becomes `my shop`. A name
    // of blanks only falls back to the default and leaves OK disabled.
    QTest::newRow("plain") << "shop" << "`shop`" << true;
    QTest::newRow("blanks only") << "   " << "`database_name`" << false;
    QTest::newRow("blanks around and inside") << "  my shop\t" << "`my shop`" << true;
    QTest::newRow("line breaks around") << "\nshop\n" << "`shop`" << true;
    // A backtick is doubled, so the statement names exactly what was typed.
    QTest::newRow("backtick") << "a`b" << "`a``b`" << true;
    // The backtick is doubled and the trailing blank is trimmed, so the whole text stays one
    // quoted identifier.
    QTest::newRow("statement in the name") << "x`; DROP DATABASE prod; -- " << "`x``; DROP DATABASE prod; --`" << true;
}

void TestNewDatabaseDialogQml::preview()
{
    QFETCH(QString, name);
    QFETCH(QString, quotedName);
    QFETCH(bool, okEnabled);

    auto dialog = openDialog();
    QVERIFY(dialog->window);
    // Writing the text property directly updates the preview through bindings, with no key events.
    dialog->setName(name);
    QCOMPARE(dialog->preview(),
             QStringLiteral("CREATE DATABASE ") + quotedName + QStringLiteral("\nCHARACTER SET utf8mb4\nCOLLATE utf8mb4_unicode_ci;"));
    QCOMPARE(dialog->item("okButton")->isEnabled(), okEnabled);
}

void TestNewDatabaseDialogQml::characterSetChoosesCollations_data()
{
    QTest::addColumn<int>("charsetIndex");
    QTest::addColumn<QStringList>("collations");
    QTest::addColumn<QString>("lastLines");

    QTest::newRow("utf8") << 1 << QStringList{"utf8_unicode_ci", "utf8_general_ci", "utf8_bin"}
                          << "CHARACTER SET utf8\nCOLLATE utf8_unicode_ci;";
    QTest::newRow("latin1") << 2 << QStringList{"latin1_swedish_ci", "latin1_general_ci", "latin1_bin"}
                            << "CHARACTER SET latin1\nCOLLATE latin1_swedish_ci;";
    QTest::newRow("ascii") << 3 << QStringList{"ascii_general_ci", "ascii_bin"}
                           << "CHARACTER SET ascii\nCOLLATE ascii_general_ci;";
}

void TestNewDatabaseDialogQml::characterSetChoosesCollations()
{
    QFETCH(int, charsetIndex);
    QFETCH(QStringList, collations);
    QFETCH(QString, lastLines);

    auto dialog = openDialog();
    QVERIFY(dialog->window);
    dialog->setName("shop");
    // A collation chosen before is forgotten on a change of character set.
    dialog->choose("collationCombo", 2);
    // Index 2 in the utf8mb4 list is utf8mb4_bin, so a non-default collation is in place before
    // the switch.
    QCOMPARE(dialog->current("collationCombo"), QStringLiteral("utf8mb4_bin"));

    // charsetIndex counts into utf8mb4, utf8, latin1, ascii, the order checked in opening.
    dialog->choose("charsetCombo", charsetIndex);
    QCOMPARE(dialog->collations(), collations);
    QCOMPARE(dialog->current("collationCombo"), collations.first());
    QCOMPARE(dialog->preview(), QStringLiteral("CREATE DATABASE `shop`\n") + lastLines);

    // Back to utf8mb4: its first collation again, not the one picked earlier.
    dialog->choose("charsetCombo", 0);
    QCOMPARE(dialog->current("collationCombo"), QStringLiteral("utf8mb4_unicode_ci"));
}

void TestNewDatabaseDialogQml::okEmitsOnceAndCloses()
{
    auto dialog = openDialog();
    QVERIFY(dialog->window);
    QQuickWindow* w = dialog->window.get();
    // Index 2 selects latin1 and then index 1 selects its second collation, latin1_general_ci. The
    // name carries blanks at both ends.
    dialog->setName("  new shop ");
    dialog->choose("charsetCombo", 2);
    dialog->choose("collationCombo", 1);
    const QString expectedSql =
        QStringLiteral("CREATE DATABASE `new shop`\nCHARACTER SET latin1\nCOLLATE latin1_general_ci;");
    QCOMPARE(dialog->preview(), expectedSql);

    // String-based signatures must match the signal exactly. The four arguments are name,
    // character set, collation and statement.
    QSignalSpy accepted(w, SIGNAL(accepted(QString,QString,QString,QString)));
    QSignalSpy rejected(w, SIGNAL(rejected()));
    clickItem(w, dialog->item("okButton"));
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(rejected.count(), 0);
    // The name arrives trimmed, as in the preview.
    QCOMPARE(accepted.at(0).at(0).toString(), QStringLiteral("new shop"));
    QCOMPARE(accepted.at(0).at(1).toString(), QStringLiteral("latin1"));
    QCOMPARE(accepted.at(0).at(2).toString(), QStringLiteral("latin1_general_ci"));
    QCOMPARE(accepted.at(0).at(3).toString(), expectedSql);
    // Accepting hides the window.
    QVERIFY(!w->isVisible());
}

void TestNewDatabaseDialogQml::cancelEmitsRejected()
{
    auto dialog = openDialog();
    QVERIFY(dialog->window);
    dialog->setName("shop");
    PelvorTest::verifyCancelEmitsRejected(dialog->window.get(), SIGNAL(accepted(QString,QString,QString,QString)));
}

void TestNewDatabaseDialogQml::titleBarCloseEmitsNothing()
{
    auto dialog = openDialog();
    QVERIFY(dialog->window);
    dialog->setName("shop");
    PelvorTest::verifyTitleBarCloseEmitsNothing(dialog->window.get(), SIGNAL(accepted(QString,QString,QString,QString)));
}

void TestNewDatabaseDialogQml::previewPageShowsCurrentStatement()
{
    auto dialog = openDialog();
    QVERIFY(dialog->window);
    dialog->setName("later");
    // The second tab is fetched by evaluating itemAtIndex(1) on the tab bar.
    QQuickItem* second = QmlFixture::item(dialog->item("tabBar"), QStringLiteral("itemAt(1)"));
    QVERIFY(second);
    clickItem(dialog->window.get(), second);
    QQuickItem* area = dialog->item("previewArea");
    QVERIFY(area->isVisible());
    // The preview page shows the same text as previewSql and does not allow editing.
    QCOMPARE(area->property("text").toString(), dialog->preview());
    QVERIFY(area->property("readOnly").toBool());
    QVERIFY(area->property("text").toString().startsWith(QLatin1String("CREATE DATABASE `later`")));
}

PELVOR_TEST_MAIN(TestNewDatabaseDialogQml)
#include "tst_newdatabasedialogqml.moc"
