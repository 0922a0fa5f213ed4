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

    // A termination request from the session (SIGTERM, SIGINT, SIGHUP) ends
    // the event loop, so the window closes as if the user had closed it.
    QuitSignalHandler::install(&app);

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
    window.showMaximized();
    return app.exec();
}
