#include "mainwindow.h"
#include "toolkitsetup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    zonedial::prepareToolkit();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrelworks"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kestrelworks.example"));
    QCoreApplication::setApplicationName(QStringLiteral("zonedial"));

    zonedial::MainWindow window;
    window.show();
    return app.exec();
}
