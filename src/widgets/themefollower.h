#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Keeps one widget in the active theme: `restyle` runs on each theme
// change while the widget is shown, and a widget that is hidden then (a
// work tab behind another, a page not on screen) is restyled once when it
// is next shown, before it paints. A switch of the theme thus restyles
// what is on screen only, however many tabs are open. Made through
// ThemeManager::followTheme; it lives as long as the widget.
class ThemeFollower : public QObject
{
    Q_OBJECT

public:
    ThemeFollower(QWidget* widget, std::function<void()> restyle);

    // Whether the widget waits to be restyled when it is next shown.
    bool isStale() const { return m_stale; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void themeChanged();

    QWidget* m_widget;
    std::function<void()> m_restyle;
    bool m_stale = false;
};
