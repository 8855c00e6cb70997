#include "mainwindow.h"
#include "platform.h"
#include "toolkitsetup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    zonedial::prepareToolkit();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrelworks"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kestrelworks.example"));
    QCoreApplication::setApplicationName(QStringLiteral("zonedial"));
    // The desktop entry's name: a Wayland shell finds the window's icon and
    // name through it.
    QGuiApplication::setDesktopFileName(QStringLiteral(ZONEDIAL_APP_ID));
    zonedial::platform::quitOnTerminationRequests();
    zonedial::platform::prepareAccessibility();

    zonedial::MainWindow window;
    window.show();
    return app.exec();
}
