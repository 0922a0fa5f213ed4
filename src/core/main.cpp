/*
 * Starts the application: sets the Fusion style and its identity, loads and applies the saved
 * theme, and reapplies it on every themeChanged. It then shows the main window and runs the event
 * loop.
 */
#include "core/thememanager.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setApplicationName(QStringLiteral("Pelvor"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.9"));
    QApplication::setOrganizationName(QStringLiteral("PelvorTeam"));

    ThemeManager* theme = ThemeManager::instance();
    theme->loadSettings();
    theme->applyTheme(&app);
    QObject::connect(theme, &ThemeManager::themeChanged, &app, [theme, &app] { theme->applyTheme(&app); });

    MainWindow window;
    window.show();
    return app.exec();
}
