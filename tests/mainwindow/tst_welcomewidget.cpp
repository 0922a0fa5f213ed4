/*
 * Checks the welcome page: each of three card buttons, clicked well off its centre, emits exactly
 * its own request signal, and the page's labels carry a fixed set of texts. Buttons are found by
 * accessible name, and signals are counted with one spy per signal.
 */
#include "testmain.h"

#include "mainwindow/welcomewidget.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

class TestWelcomeWidget : public QObject
{
    Q_OBJECT

private slots:
    void cardsEmitTheirRequest_data();
    void cardsEmitTheirRequest();
    void texts();
};

void TestWelcomeWidget::cardsEmitTheirRequest_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("signal");

    // The second column is the normalized signature that is looked up among the keys of counts.
    QTest::newRow("new") << "New Connection" << "newConnectionRequested()";
    QTest::newRow("import") << "Import Connection" << "importConnectionRequested()";
    QTest::newRow("export") << "Export Connections" << "exportConnectionRequested()";
}

void TestWelcomeWidget::cardsEmitTheirRequest()
{
    QFETCH(QString, card);
    QFETCH(QString, signal);

    WelcomeWidget page;
    page.resize(1000, 700);
    // Showing and exposing the page gives the card its laid-out geometry before the size and click
    // checks.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    QSignalSpy newSpy(&page, &WelcomeWidget::newConnectionRequested);
    QSignalSpy importSpy(&page, &WelcomeWidget::importConnectionRequested);
    QSignalSpy exportSpy(&page, &WelcomeWidget::exportConnectionRequested);

    QPushButton* button = nullptr;
    const auto buttons = page.findChildren<QPushButton*>();
    // The last button whose accessible name equals the card wins; none leaves it null and fails
    // the check.
    for (QPushButton* candidate : buttons) {
        if (candidate->accessibleName() == card)
            button = candidate;
    }
    QVERIFY(button);
    // The button lies over the whole card, so a click anywhere on it counts.
    QWidget* frame = button->parentWidget();
    QCOMPARE(frame->size(), QSize(240, 140));
    QCOMPARE(button->geometry(), frame->rect());
    QCOMPARE(frame->cursor().shape(), Qt::PointingHandCursor);
    // (200, 120) lies inside the 240×140 card but far from its centre, so the click only lands if
    // the button covers the card.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(200, 120));

    const QMap<QString, int> counts{
        {QStringLiteral("newConnectionRequested()"), int(newSpy.count())},
        {QStringLiteral("importConnectionRequested()"), int(importSpy.count())},
        {QStringLiteral("exportConnectionRequested()"), int(exportSpy.count())},
    };
    // Each spy must fire once for the row's signal and zero times otherwise, so a wrong or extra
    // emission fails.
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        QCOMPARE(it.value(), it.key() == signal ? 1 : 0);
}

void TestWelcomeWidget::texts()
{
    WelcomeWidget page;
    QStringList texts;
    const auto labels = page.findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        // Texts are matched whole against the expected list, so a label holding extra words would
        // not match.
        if (!label->text().isEmpty())
            texts.append(label->text());
    }
    for (const char* expected : {"Pelvor", "Native database management, compact, and powerful.", "v1.0.9",
                                 "New Connection", "Start a fresh database session.", "Import Connection",
                                 "Reload existing setup connections.", "Export Connections",
                                 "Backup your connections to a file."})
        QVERIFY2(texts.contains(QLatin1String(expected)), expected);
}

PELVOR_TEST_MAIN(TestWelcomeWidget)
#include "tst_welcomewidget.moc"
