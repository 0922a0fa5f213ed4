#pragma once

#include <QObject>

#include <functional>

class QApplication;
class QWidget;

// The one process-wide owner of the theme choice: dark (the default) or
// light. It keeps the choice in the settings, announces every change and
// builds the application-wide palette and style sheet.
class ThemeManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isDark READ isDark WRITE setIsDark NOTIFY themeChanged)

public:
    static ThemeManager* instance();

    bool isDark() const;
    void setIsDark(bool value);

    Q_INVOKABLE void toggle();

    // Reads "ui/darkMode" into the choice and the process-wide dark flag,
    // without announcing it.
    void loadSettings();
    void saveSettings();

    // Runs `callback` after every theme change for as long as `context` lives.
    static void connectThemeChanged(QObject* context, std::function<void()> callback);
    // Keeps `widget` in the active theme through `restyle` (see
    // ThemeFollower): at once while it is shown, else when it is next
    // shown. For the parts of the window that are often hidden behind
    // others (work tabs), so that a switch restyles only what is on screen.
    static void followTheme(QWidget* widget, std::function<void()> restyle);

    // Sets the application palette and style sheet of the active theme.
    void applyTheme(QApplication* app);

signals:
    void themeChanged(bool isDark);

private:
    ThemeManager() = default;

    bool m_isDark = true;
};
