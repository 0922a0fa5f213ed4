/*
 * Finds widgets in transfer windows and the export wizard by type, text or visibility, using an
 * object name only for the fields note, and drives the wizard: format and path, Next to the
 * summary page, Start, a wait for Close, then the log. Where several widgets match, findChildren
 * order decides which one is used.
 */
#include "transferdialogtesting.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>

namespace PelvorTest {

QString logText(QWidget& window)
{
    // The first QTextEdit found is the log; a window without one gives an empty string.
    auto* log = window.findChild<QTextEdit*>();
    return log ? log->toPlainText() : QString();
}

QString valueBeside(QWidget& window, const QString& caption)
{
    // Each caption label is followed by its value label.
    const QList<QLabel*> labels = window.findChildren<QLabel*>();
    // Stopping at size - 1 keeps a caption in the last position from reading past the end; this
    // relies on findChildren listing each caption just before its value.
    for (qsizetype i = 0; i + 1 < labels.size(); ++i) {
        if (labels.at(i)->text() == caption)
            return labels.at(i + 1)->text();
    }
    return QString();
}

QPushButton* buttonWithText(QWidget& window, const QStringList& texts)
{
    const QList<QPushButton*> buttons = window.findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        // The first button in findChildren order whose text is exactly one of `texts` is returned.
        if (texts.contains(button->text()))
            return button;
    }
    return nullptr;
}

QPushButton* buttonTrimmed(QWidget& window, const QString& text)
{
    const QList<QPushButton*> buttons = window.findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        if (button->text().trimmed() == text)
            return button;
    }
    return nullptr;
}

QLineEdit* exportPathEdit(QWidget& wizard)
{
    const QList<QLineEdit*> edits = wizard.findChildren<QLineEdit*>();
    for (QLineEdit* edit : edits) {
        // The first hidden line edit is taken as the path edit; with none hidden the result is
        // null.
        if (edit->isHidden())
            return edit;
    }
    return nullptr;
}

QStringList exportFieldNames(QWidget& wizard)
{
    QStringList names;
    auto* list = wizard.findChild<QListWidget*>();
    for (int i = 0; list && i < list->count(); ++i)
        names << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? QString() : QStringLiteral("-"));
    return names;
}

QString exportFieldsNote(QWidget& wizard)
{
    auto* note = wizard.findChild<QLabel*>(QStringLiteral("exportFieldsNote"));
    // A hidden or missing note gives an empty string.
    return note && !note->isHidden() ? note->text() : QString();
}

bool exportFieldsListed(QWidget& wizard)
{
    // Anything other than the listing text counts as listed, including no note at all or an error
    // note.
    return exportFieldsNote(wizard) != QLatin1String("Listing the fields...");
}

bool waitForExportFields(QWidget& wizard, int timeoutMs)
{
    return QTest::qWaitFor([&] { return exportFieldsListed(wizard); }, timeoutMs);
}

bool goToExportSummary(QWidget& wizard)
{
    auto* pages = wizard.findChild<QStackedWidget*>();
    if (!pages || !waitForExportFields(wizard))
        return false;
    // Index 4 is the summary page. Each Next must advance exactly one page within 5 seconds.
    while (pages->currentIndex() < 4) {
        const int index = pages->currentIndex();
        QPushButton* next = buttonTrimmed(wizard, QStringLiteral("Next"));
        if (!next)
            return false;
        next->click();
        if (!QTest::qWaitFor([&] { return pages->currentIndex() == index + 1; }, 5000))
            return false;
    }
    QPushButton* start = buttonTrimmed(wizard, QStringLiteral("Start"));
    // Reaching the page is not enough; the Start button must also be visible.
    return start && start->isVisible();
}

QString runExport(QWidget& wizard, int format, const QString& path)
{
    const QList<QRadioButton*> formats = wizard.findChildren<QRadioButton*>();
    QLineEdit* pathEdit = exportPathEdit(wizard);
    // `format` indexes the radio buttons in findChildren order; an index past the end, or no path
    // edit, gives an empty result.
    if (format >= formats.size() || !pathEdit)
        return QString();
    formats.at(format)->setChecked(true);
    pathEdit->setText(path);
    if (!goToExportSummary(wizard))
        return QString();
    buttonTrimmed(wizard, QStringLiteral("Start"))->click();
    // The export counts as ended once a Close button exists, waited for up to 30 seconds.
    if (!QTest::qWaitFor([&] { return buttonTrimmed(wizard, QStringLiteral("Close")) != nullptr; }, 30000))
        return QString();
    return logText(wizard);
}

} // namespace PelvorTest
