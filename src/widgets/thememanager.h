#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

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
    // After the first call a switch gives the sheet to the windows that
    // carry it (carryApplicationSheet) and leaves the application's own
    // copy until a window outside them is shown: Qt restyles every widget
    // of the program, hidden ones included, when the application's sheet
    // changes, but only the window's widgets when a window's sheet does.
    void applyTheme(QApplication* app);
    // The application style sheet of the active theme; empty until
    // applyTheme has run.
    QString applicationStyleSheet() const { return m_sheet; }
    // `window` (a top-level window without a style sheet of its own)
    // carries the application style sheet from now on. Its rules match the
    // application's one by one, so the application's copy underneath,
    // even of the other theme, shows nowhere in it.
    static void carryApplicationSheet(QWidget* window);

signals:
    void themeChanged(bool isDark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThemeManager() = default;

    bool isCarrier(const QWidget* widget) const;
    // Whether a window that does not carry the sheet itself is on screen.
    bool otherWindowShown() const;

    bool m_isDark = true;
    QApplication* m_app = nullptr;
    QString m_sheet;
    // The application's copy is of an earlier theme.
    bool m_applicationSheetStale = false;
    QList<QPointer<QWidget>> m_carriers;
};
