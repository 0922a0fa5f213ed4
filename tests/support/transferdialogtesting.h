#pragma once

#include <QString>
#include <QStringList>

class QLineEdit;
class QPushButton;
class QWidget;

namespace PelvorTest {

// What a progress window of a transfer shows: its log, the value beside a
// caption ("Errors:"), and its button with one of the texts.
QString logText(QWidget& window);
QString valueBeside(QWidget& window, const QString& caption);
QPushButton* buttonWithText(QWidget& window, const QStringList& texts);
// A button whose text is `text` once trimmed ("Next  " is "Next").
QPushButton* buttonTrimmed(QWidget& window, const QString& text);

// The export wizard: its target path (a hidden line edit), its field list
// ("name", or "name-" when unchecked), and Next until the summary page
// shows its Start button (the fields listed first).
QLineEdit* exportPathEdit(QWidget& wizard);
QStringList exportFieldNames(QWidget& wizard);
// The wizard lists its fields off the GUI thread: true once they are in
// (or their listing failed), waited for up to `timeoutMs`. The note under
// the list, when it shows one.
bool exportFieldsListed(QWidget& wizard);
bool waitForExportFields(QWidget& wizard, int timeoutMs = 10000);
QString exportFieldsNote(QWidget& wizard);
bool goToExportSummary(QWidget& wizard);
// Exports through the wizard in `format` (0 workbook, 1 CSV, 2 JSON) to
// `path`: Next to the summary page, Start, and a wait for Close. The log,
// or empty when the export never ended.
QString runExport(QWidget& wizard, int format, const QString& path);

} // namespace PelvorTest
