#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrelworks"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kestrelworks.example"));
    QCoreApplication::setApplicationName(QStringLiteral("zonedial"));

    zonedial::MainWindow window;
    window.show();
    return app.exec();
}
