#include <QApplication>
#include <QIcon>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelvor"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.9"));
    QApplication::setOrganizationName(QStringLiteral("PelvorTeam"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Pelvor"));
    window.setWindowIcon(QIcon(QStringLiteral(":/icons/app_icon.svg")));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
