#include "transferdialogtesting.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

namespace PelvorTest {

QString logText(QWidget& window)
{
    auto* log = window.findChild<QTextEdit*>();
    return log ? log->toPlainText() : QString();
}

QString valueBeside(QWidget& window, const QString& caption)
{
    // Each caption label is followed by its value label.
    const QList<QLabel*> labels = window.findChildren<QLabel*>();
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
        if (texts.contains(button->text()))
            return button;
    }
    return nullptr;
}

} // namespace PelvorTest
