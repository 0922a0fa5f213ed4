#pragma once

#include <QString>
#include <QStringList>

class QPushButton;
class QWidget;

namespace PelvorTest {

// What a progress window of a transfer shows: its log, the value beside a
// caption ("Errors:"), and its button with one of the texts.
QString logText(QWidget& window);
QString valueBeside(QWidget& window, const QString& caption);
QPushButton* buttonWithText(QWidget& window, const QStringList& texts);

} // namespace PelvorTest
