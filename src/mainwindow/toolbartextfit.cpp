/*
 * Switches a bar's tool buttons between text beside icon and icon only whenever the bar is resized
 * or shown. It adds up the width the bar's visible layout widgets need with texts and compares
 * that sum with the bar's width. Text widths are cached per button, because an icon-only button's
 * size hint no longer shows them.
 */
#include "mainwindow/toolbartextfit.h"

#include <QEvent>
#include <QLayout>
#include <QToolButton>
#include <QWidget>

ToolbarTextFit::ToolbarTextFit(QWidget* bar)
    : QObject(bar)
    , m_bar(bar)
{
    bar->installEventFilter(this);
}

bool ToolbarTextFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_bar && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        apply();
    return QObject::eventFilter(watched, event);
}

int ToolbarTextFit::widthWithTexts(QToolButton* button)
{
    if (button->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) {
        button->ensurePolished();
        // A button is measured only while it shows its text. Otherwise the last cached width is
        // used, which is 0 for a button never measured.
        m_textWidths.insert(button, button->sizeHint().width());
    }
    return m_textWidths.value(button);
}

void ToolbarTextFit::apply()
{
    QLayout* layout = m_bar->layout();
    if (!layout)
        return;
    const QMargins margins = layout->contentsMargins();
    int needed = margins.left() + margins.right();
    int shown = 0;
    QList<QToolButton*> buttons;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* widget = layout->itemAt(i)->widget();
        if (!widget || widget->isHidden())
            continue;
        ++shown;
        if (auto* button = qobject_cast<QToolButton*>(widget)) {
            buttons.append(button);
            needed += widthWithTexts(button);
        } else {
            needed += std::max(widget->minimumWidth(), widget->sizeHint().width());
        }
    }
    // One spacing per gap between shown widgets, for example 5 shown widgets with spacing 6 add
    // 24.
    needed += std::max(0, shown - 1) * std::max(0, layout->spacing());
    const Qt::ToolButtonStyle style = needed <= m_bar->width() ? Qt::ToolButtonTextBesideIcon
                                                                : Qt::ToolButtonIconOnly;
    for (QToolButton* button : std::as_const(buttons)) {
        if (button->toolButtonStyle() != style)
            button->setToolButtonStyle(style);
    }
}
