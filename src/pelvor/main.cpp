#include "app/appcontroller.h"
#include "core/pelvorversion.h"
#include "core/quitsignalhandler.h"
#include "core/taskpool.h"
#include "mainwindow/mainwindow.h"
#include "widgets/thememanager.h"
#include "widgets/wheeleventfilter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QStyleFactory>

int main(int argc, char* argv[])
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    QApplication app(argc, argv);
    configureGlobalTaskPool();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QCoreApplication::setApplicationName(QStringLiteral("Pelvor"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(pelvorVersion));
    QCoreApplication::setOrganizationName(QStringLiteral("PelvorTeam"));

    // A termination request from the session (SIGTERM, SIGINT, SIGHUP)
    // closes the window as its title bar does (see below).
    QuitSignalHandler* quitHandler = QuitSignalHandler::install(&app);

    ThemeManager* theme = ThemeManager::instance();
    theme->loadSettings();
    theme->applyTheme(&app);
    QObject::connect(
        theme, &ThemeManager::themeChanged, theme, [&app](bool) { ThemeManager::instance()->applyTheme(&app); },
        Qt::DirectConnection);

    app.installEventFilter(new WheelEventFilter(&app));

    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));

    MainWindow window;
    AppController controller(&window, window.connectionManager(), nullptr);

    engine.rootContext()->setContextProperty(QStringLiteral("App"), &controller);
    engine.rootContext()->setContextProperty(QStringLiteral("ThemeMgr"), ThemeManager::instance());

    window.setQmlEngine(&engine);
    // The window asks about the user's work that its close would lose and
    // closes once answered, which ends the program; a second request ends
    // it without the question.
    if (quitHandler)
        quitHandler->setCloseRequest([&window] { window.close(); });
    window.showMaximized();
    return app.exec();
}
