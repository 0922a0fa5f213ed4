/*
 * Restyles the widget on each theme change while it is visible; otherwise it marks the widget
 * stale, and the event filter restyles it on its next Show.
 */
#include "widgets/themefollower.h"

#include "widgets/thememanager.h"

#include <QEvent>
#include <QWidget>

ThemeFollower::ThemeFollower(QWidget* widget, std::function<void()> restyle)
    : QObject(widget)
    , m_widget(widget)
    , m_restyle(std::move(restyle))
{
    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this, &ThemeFollower::themeChanged);
    widget->installEventFilter(this);
}

void ThemeFollower::themeChanged()
{
    if (!m_widget->isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    m_restyle();
}

bool ThemeFollower::eventFilter(QObject* watched, QEvent* event)
{
    // Show comes before the widget's first paint.
    if (watched == m_widget && event->type() == QEvent::Show && m_stale) {
        m_stale = false;
        m_restyle();
    }
    // The event is only watched, never consumed, so the widget still gets its Show.
    return QObject::eventFilter(watched, event);
}
