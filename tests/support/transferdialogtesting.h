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
// shows its Start button.
QLineEdit* exportPathEdit(QWidget& wizard);
QStringList exportFieldNames(QWidget& wizard);
bool goToExportSummary(QWidget& wizard);

} // namespace PelvorTest
